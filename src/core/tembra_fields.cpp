/*
 * Header fields written as keywords: what the writer does with each field,
 * the widths its values take on a card, the checks made before any file
 * work, and the writing itself.
 */
#include "tembra_core.h"

/* CFITSIO's internal header, for its real formatters ffd2e and ffr2e; it
 * declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <strings.h>

size_t tembra_array::count() const
{
    size_t product = 1;
    for (size_t length : dims)
        product *= length;
    return product;
}

int tembra_is_scalar(const tembra_array &array)
{
    for (size_t length : array.dims) {
        if (length != 1)
            return 0;
    }
    return 1;
}

/* What the writer does with one field. */
typedef enum {
    TEMBRA_FIELD_SKIPPED,     /* never written, or commentary without text */
    TEMBRA_FIELD_COMMENTARY,  /* new COMMENT, HISTORY or blank cards holding the text */
    TEMBRA_FIELD_TEXT,        /* a string keyword */
    TEMBRA_FIELD_SCALAR,      /* a logical or numeric keyword */
    TEMBRA_FIELD_UNSUPPORTED, /* a scalar of a class without keyword type */
    TEMBRA_FIELD_NOT_SCALAR   /* skipped with a warning */
} tembra_field_kind;

/* One field of the header as the writer sees it. */
typedef struct {
    const tembra_field_value *field; /* the field, its name for messages */
    std::string keyword;             /* the keyword it names */
    tembra_field_kind kind;
} tembra_field;

static int tembra_is_float(const tembra_array &value)
{
    return value.data_class == TEMBRA_DATA_DOUBLE || value.data_class == TEMBRA_DATA_SINGLE;
}

static tembra_field_kind tembra_kind_of_field(const char *keyword, const tembra_field_value &field)
{
    if (tembra_never_written(keyword))
        return TEMBRA_FIELD_SKIPPED;
    const tembra_array &value = field.value;
    int text = field.assigned && value.data_class == TEMBRA_DATA_CHAR;
    if (tembra_commentary_keyword(keyword))
        return text ? TEMBRA_FIELD_COMMENTARY : TEMBRA_FIELD_SKIPPED;
    if (text)
        return TEMBRA_FIELD_TEXT;
    if (!field.assigned || !tembra_is_scalar(value))
        return TEMBRA_FIELD_NOT_SCALAR;
    /* Only numbers and logicals have a keyword type. */
    if (value.data_class == TEMBRA_DATA_OTHER)
        return TEMBRA_FIELD_UNSUPPORTED;
    return TEMBRA_FIELD_SCALAR;
}

static void tembra_get_field(const tembra_field_value &value, tembra_field *field)
{
    field->field = &value;
    field->keyword = tembra_keyword_name(value.name.c_str());
    field->kind = tembra_kind_of_field(field->keyword.c_str(), value);
}

/* The real and imaginary parts of a double or single scalar. */
static void tembra_float_parts(const tembra_array &value, double *real, double *imaginary)
{
    const int single = value.data_class == TEMBRA_DATA_SINGLE;
    *real = single ? *(const float *)value.data : *(const double *)value.data;
    *imaginary = 0.0;
    if (value.complex && value.imaginary)
        *imaginary = single ? *(const float *)value.imaginary : *(const double *)value.imaginary;
}

/* An integer scalar of any class, exactly. */
static long long tembra_integer_value(const tembra_array &value, int *beyond_int64)
{
    const void *data = value.data;
    *beyond_int64 = 0;
    switch (value.data_class) {
    case TEMBRA_DATA_INT8: return *(const int8_t *)data;
    case TEMBRA_DATA_UINT8: return *(const uint8_t *)data;
    case TEMBRA_DATA_INT16: return *(const int16_t *)data;
    case TEMBRA_DATA_UINT16: return *(const uint16_t *)data;
    case TEMBRA_DATA_INT32: return *(const int32_t *)data;
    case TEMBRA_DATA_UINT32: return *(const uint32_t *)data;
    case TEMBRA_DATA_INT64: return *(const int64_t *)data;
    default:
        *beyond_int64 = *(const uint64_t *)data > (uint64_t)INT64_MAX;
        return (long long)*(const uint64_t *)data;
    }
}

/* Columns the value of a scalar takes on its card, formatted as the writer
 * formats it: reals with 17 or 9 significant digits (ffd2e, ffr2e), a
 * complex value as "(re, im)", integers in decimal. */
static size_t tembra_scalar_width(const tembra_array &value)
{
    if (value.data_class == TEMBRA_DATA_LOGICAL)
        return 1;
    char text[FLEN_VALUE];
    if (!tembra_is_float(value)) {
        int beyond_int64;
        long long integer = tembra_integer_value(value, &beyond_int64);
        if (beyond_int64)
            return (size_t)snprintf(text, sizeof text, "%llu", (unsigned long long)integer);
        return (size_t)snprintf(text, sizeof text, "%lld", integer);
    }
    double parts[2];
    tembra_float_parts(value, &parts[0], &parts[1]);
    int count = value.complex ? 2 : 1;
    size_t width = count == 2 ? 4 : 0;
    for (int i = 0; i < count; i++) {
        int status = 0;
        if (value.data_class == TEMBRA_DATA_DOUBLE)
            ffd2e(parts[i], -17, text, &status);
        else
            ffr2e((float)parts[i], -9, text, &status);
        width += strlen(text);
    }
    return width;
}

/* Columns a string takes on its card: its quotes and its text, each quote
 * doubled. CFITSIO needs room for one character even in an empty string. */
static size_t tembra_text_width(const std::string &text)
{
    size_t width = text.size();
    for (char c : text) {
        if (c == '\'')
            width++;
    }
    return 2 + (width > 0 ? width : 1);
}

/* 1 when every character is printable ASCII: CFITSIO would write others
 * as blanks. */
static int tembra_is_printable(const std::string &text)
{
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        if (byte < 32 || byte > 126)
            return 0;
    }
    return 1;
}

/* The CFITSIO status a field would fail with, or 0. */
static int tembra_field_status(const tembra_field *field)
{
    const char *keyword = field->keyword.c_str();
    const tembra_field_value &value = *field->field;
    switch (field->kind) {
    case TEMBRA_FIELD_COMMENTARY:
        return tembra_is_printable(value.text) ? 0 : BAD_KEYCHAR;
    case TEMBRA_FIELD_TEXT:
        return tembra_is_printable(value.text) ? tembra_check_keyword(keyword, tembra_text_width(value.text))
                                               : BAD_KEYCHAR;
    case TEMBRA_FIELD_SCALAR:
        if (tembra_is_float(value.value)) {
            double real;
            double imaginary;
            tembra_float_parts(value.value, &real, &imaginary);
            if (!isfinite(real) || !isfinite(imaginary))
                return BAD_F2C;
        }
        return tembra_check_keyword(keyword, tembra_scalar_width(value.value));
    default:
        return 0;
    }
}

static void tembra_report_field(int status, const char *name, tembra_failure *failure)
{
    tembra_fail(failure, TEMBRA_SITE_FIELD_KEY, status, 0, name);
}

void tembra_check_fields(const tembra_fields &header, tembra_failure *failure)
{
    if (*failure)
        return;
    tembra_field field;
    for (const tembra_field_value &value : header) {
        tembra_get_field(value, &field);
        if (field.kind == TEMBRA_FIELD_UNSUPPORTED) {
            tembra_fail(failure, TEMBRA_SITE_FIELD_CLASS, 0, 0, value.name.c_str());
            return;
        }
        int status = tembra_field_status(&field);
        if (status) {
            tembra_report_field(status, value.name.c_str(), failure);
            return;
        }
    }
}

/* New commentary cards holding the text, long text over several cards as
 * CFITSIO's COMMENT and HISTORY writers (ffpcom, ffphis) split it. */
static void tembra_write_commentary(fitsfile *file, const char *keyword, const char *text, int *status)
{
    if (strcasecmp(keyword, "COMMENT") == 0) {
        ffpcom(file, text, status);
    } else if (strcasecmp(keyword, "HISTORY") == 0) {
        ffphis(file, text, status);
    } else {
        /* A blank keyword: eight blanks, then up to 72 characters. */
        size_t length = strlen(text);
        size_t offset = 0;
        do {
            char card[FLEN_CARD];
            snprintf(card, sizeof card, "        %.72s", text + offset);
            ffprec(file, card, status);
            offset += 72;
        } while (offset < length);
    }
}

/* A string keyword. One that fits its card goes through CFITSIO's string
 * writer (ffukys), which also removes the CONTINUE cards of a long value
 * before; longer text through its long-string writer (ffukls), which
 * deletes an existing keyword instead of writing an empty string. */
static void tembra_write_text(fitsfile *file, const char *keyword, const std::string &text, int *status)
{
    if (tembra_text_width(text) <= 70)
        ffukys(file, keyword, text.c_str(), NULL, status);
    else
        ffukls(file, keyword, text.c_str(), NULL, status);
}

/* An unsigned integer beyond int64, which no keyword writer of CFITSIO
 * updates: the card is made by CFITSIO's card formatter (ffmkky) and
 * replaces the keyword's card, or is appended (ffucrd). */
static void tembra_write_uint64(fitsfile *file, const char *keyword, unsigned long long value, int *status)
{
    char text[FLEN_VALUE];
    char card[FLEN_CARD];
    snprintf(text, sizeof text, "%llu", value);
    ffmkky(keyword, text, NULL, card, status);
    ffucrd(file, keyword, card, status);
}

/* Writes a logical or numeric scalar with the keyword type of its class,
 * reals with as many digits as they need to read back exactly. */
static void tembra_write_scalar(fitsfile *file, const char *keyword, const tembra_array &value, int *status)
{
    if (value.data_class == TEMBRA_DATA_LOGICAL) {
        ffukyl(file, keyword, *(const unsigned char *)value.data != 0, NULL, status);
    } else if (tembra_is_float(value)) {
        double parts[2];
        tembra_float_parts(value, &parts[0], &parts[1]);
        if (value.data_class == TEMBRA_DATA_DOUBLE && value.complex) {
            ffukym(file, keyword, parts, -17, NULL, status);
        } else if (value.data_class == TEMBRA_DATA_DOUBLE) {
            ffukyd(file, keyword, parts[0], -17, NULL, status);
        } else if (value.complex) {
            float single_parts[2] = {(float)parts[0], (float)parts[1]};
            ffukyc(file, keyword, single_parts, -9, NULL, status);
        } else {
            ffukye(file, keyword, (float)parts[0], -9, NULL, status);
        }
    } else {
        int beyond_int64;
        long long integer = tembra_integer_value(value, &beyond_int64);
        if (beyond_int64)
            tembra_write_uint64(file, keyword, (unsigned long long)integer, status);
        else
            ffukyj(file, keyword, integer, NULL, status);
    }
}

void tembra_write_fields(fitsfile *file, const tembra_fields &header, tembra_failure *failure)
{
    if (*failure)
        return;
    int status = 0;
    tembra_field field;
    for (const tembra_field_value &value : header) {
        tembra_get_field(value, &field);
        const char *keyword = field.keyword.c_str();
        switch (field.kind) {
        case TEMBRA_FIELD_COMMENTARY:
            tembra_write_commentary(file, keyword, value.text.c_str(), &status);
            break;
        case TEMBRA_FIELD_TEXT:
            tembra_write_text(file, keyword, value.text, &status);
            break;
        case TEMBRA_FIELD_SCALAR:
            tembra_write_scalar(file, keyword, value.value, &status);
            break;
        case TEMBRA_FIELD_NOT_SCALAR:
            tembra_warn(failure, TEMBRA_SITE_FIELD_NOT_SCALAR, value.name.c_str());
            break;
        default:
            /* Skipped; unsupported classes were refused by tembra_check_fields. */
            break;
        }
        if (status) {
            tembra_report_field(status, value.name.c_str(), failure);
            tembra_close_quietly(file);
            return;
        }
    }
}

void tembra_write_header(const char *filename, const tembra_fields &header, tembra_failure *failure)
{
    tembra_check_fields(header, failure);
    /* A missing file gets a 1x1 image of unsigned bytes. */
    long axes[2] = {1, 1};
    int checksummed;
    fitsfile *file = tembra_open_header(filename, BYTE_IMG, 2, axes, &checksummed, failure);
    tembra_write_fields(file, header, failure);
    tembra_close_header(file, checksummed, 0, TEMBRA_SITE_HEADER_WRITE_CLOSE, failure);
}
