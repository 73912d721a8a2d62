/*
 * Headers through the MEX interface: the struct of a header's records,
 * and the fields of a struct written as keywords.
 */
#include "tembra.h"

/* CFITSIO's internal header, for its real formatters ffd2e and ffr2e; it
 * declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <vector>

static mxArray *tembra_create_scalar(mxClassID class_id, mxComplexity complexity)
{
    const mwSize scalar[2] = {1, 1};
    return mxCreateNumericArray(2, scalar, class_id, complexity);
}

mxArray *tembra_adapt_frecord(const tembra_record *record)
{
    tembra_value typed;
    tembra_type_value(record->value, &typed);
    mxArray *array;
    switch (typed.kind) {
    case TEMBRA_VALUE_STRING:
    case TEMBRA_VALUE_TEXT:
        return mxCreateString(typed.text.c_str());
    case TEMBRA_VALUE_TRUE:
        return mxCreateLogicalScalar(true);
    case TEMBRA_VALUE_FALSE:
        return mxCreateLogicalScalar(false);
    case TEMBRA_VALUE_REAL:
        return mxCreateDoubleScalar(typed.real);
    case TEMBRA_VALUE_INT32:
        array = tembra_create_scalar(mxINT32_CLASS, mxREAL);
        *(int32_t *)mxGetData(array) = (int32_t)typed.integer;
        return array;
    case TEMBRA_VALUE_INT64:
        array = tembra_create_scalar(mxINT64_CLASS, mxREAL);
        *(int64_t *)mxGetData(array) = (int64_t)typed.integer;
        return array;
    case TEMBRA_VALUE_COMPLEX:
        array = tembra_create_scalar(mxDOUBLE_CLASS, mxCOMPLEX);
        *(double *)mxGetData(array) = typed.real;
        *(double *)mxGetImagData(array) = typed.imaginary;
        return array;
    default:
        return mxCreateDoubleScalar(0.0);
    }
}

mxArray *tembra_adapt_fheader(const tembra_header *header)
{
    /* A struct holds each name once. Where cards share a name, the field
     * takes the first card's value, as CFITSIO's keyword look-up finds it. */
    std::vector<int> order((size_t)header->count);
    for (int i = 0; i < header->count; i++)
        order[(size_t)i] = i;
    std::stable_sort(order.begin(), order.end(), [header](int a, int b) {
        return strcmp(header->records[a]->name, header->records[b]->name) < 0;
    });
    std::vector<bool> first_of_name((size_t)header->count, false);
    for (size_t i = 0; i < order.size(); i++) {
        if (i == 0 || strcmp(header->records[order[i - 1]]->name, header->records[order[i]]->name) != 0)
            first_of_name[(size_t)order[i]] = true;
    }

    std::vector<const char *> names;
    std::vector<const tembra_record *> kept;
    for (int i = 0; i < header->count; i++) {
        if (first_of_name[(size_t)i]) {
            names.push_back(header->records[i]->name);
            kept.push_back(header->records[i]);
        }
    }

    mxArray *result = mxCreateStructMatrix(1, 1, (int)names.size(), names.data());
    for (size_t i = 0; i < kept.size(); i++)
        mxSetFieldByNumber(result, 0, (int)i, tembra_adapt_frecord(kept[i]));
    return result;
}

int tembra_is_scalar(const mxArray *array)
{
    size_t ndims = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    for (size_t k = 0; k < ndims; k++) {
        if (dims[k] != 1)
            return 0;
    }
    return 1;
}

/* ---- Writing fields ------------------------------------------------------ */

/* What the writer does with one field. */
typedef enum {
    TEMBRA_FIELD_SKIPPED,     /* never written, or commentary without text */
    TEMBRA_FIELD_COMMENTARY,  /* new COMMENT, HISTORY or blank cards holding the text */
    TEMBRA_FIELD_TEXT,        /* a string keyword */
    TEMBRA_FIELD_SCALAR,      /* a logical or numeric keyword */
    TEMBRA_FIELD_UNSUPPORTED, /* a scalar of a class without keyword type */
    TEMBRA_FIELD_NOT_SCALAR   /* skipped with a warning */
} tembra_field_kind;

/* One field of the header struct as the writer sees it. */
typedef struct {
    const char *name;      /* the field's own name, for messages */
    std::string keyword;   /* the keyword it names */
    const mxArray *value;  /* its value in the first element, or NULL */
    tembra_field_kind kind;
} tembra_field;

static tembra_field_kind tembra_kind_of_field(const char *keyword, const mxArray *value)
{
    if (tembra_never_written(keyword))
        return TEMBRA_FIELD_SKIPPED;
    int text = value && mxIsChar(value);
    if (tembra_commentary_keyword(keyword))
        return text ? TEMBRA_FIELD_COMMENTARY : TEMBRA_FIELD_SKIPPED;
    if (text)
        return TEMBRA_FIELD_TEXT;
    if (!value || !tembra_is_scalar(value))
        return TEMBRA_FIELD_NOT_SCALAR;
    /* Only these classes have a scalar the host hands over without raising. */
    if (!mxIsNumeric(value) && !mxIsLogical(value))
        return TEMBRA_FIELD_UNSUPPORTED;
    return TEMBRA_FIELD_SCALAR;
}

/* Field i of the header. Its value is NULL when the struct array has no
 * elements (the host does not check the index) or the value was never
 * assigned. */
static void tembra_get_field(const mxArray *header, int i, tembra_field *field)
{
    field->name = mxGetFieldNameByNumber(header, i);
    field->keyword = tembra_keyword_name(field->name);
    field->value = mxGetNumberOfElements(header) > 0 ? mxGetField(header, 0, field->name) : NULL;
    field->kind = tembra_kind_of_field(field->keyword.c_str(), field->value);
}

/* The real and imaginary parts of a double or single scalar. */
static void tembra_float_parts(const mxArray *value, double *real, double *imaginary)
{
    *real = mxGetScalar(value);
    *imaginary = 0.0;
    if (!mxIsComplex(value))
        return;
    const void *parts = mxGetImagData(value);
    *imaginary = mxIsDouble(value) ? *(const double *)parts : *(const float *)parts;
}

/* An integer scalar of any class, exactly. */
static long long tembra_integer_value(const mxArray *value, int *beyond_int64)
{
    const void *data = mxGetData(value);
    *beyond_int64 = 0;
    switch (mxGetClassID(value)) {
    case mxINT8_CLASS: return *(const int8_t *)data;
    case mxUINT8_CLASS: return *(const uint8_t *)data;
    case mxINT16_CLASS: return *(const int16_t *)data;
    case mxUINT16_CLASS: return *(const uint16_t *)data;
    case mxINT32_CLASS: return *(const int32_t *)data;
    case mxUINT32_CLASS: return *(const uint32_t *)data;
    case mxINT64_CLASS: return *(const int64_t *)data;
    default:
        *beyond_int64 = *(const uint64_t *)data > (uint64_t)INT64_MAX;
        return (long long)*(const uint64_t *)data;
    }
}

/* Columns the value of a scalar takes on its card, formatted as the writer
 * formats it: reals with 17 or 9 significant digits (ffd2e, ffr2e), a
 * complex value as "(re, im)", integers in decimal. */
static size_t tembra_scalar_width(const mxArray *value)
{
    if (mxIsLogical(value))
        return 1;
    char text[FLEN_VALUE];
    if (!mxIsDouble(value) && !mxIsSingle(value)) {
        int beyond_int64;
        long long integer = tembra_integer_value(value, &beyond_int64);
        if (beyond_int64)
            return (size_t)snprintf(text, sizeof text, "%llu", (unsigned long long)integer);
        return (size_t)snprintf(text, sizeof text, "%lld", integer);
    }
    double parts[2];
    tembra_float_parts(value, &parts[0], &parts[1]);
    int count = mxIsComplex(value) ? 2 : 1;
    size_t width = count == 2 ? 4 : 0;
    for (int i = 0; i < count; i++) {
        int status = 0;
        if (mxIsDouble(value))
            ffd2e(parts[i], -17, text, &status);
        else
            ffr2e((float)parts[i], -9, text, &status);
        width += strlen(text);
    }
    return width;
}

/* Columns a string takes on its card: its quotes and its text, each quote
 * doubled. CFITSIO needs room for one character even in an empty string. */
static size_t tembra_text_width(const mxArray *value)
{
    size_t count = mxGetNumberOfElements(value);
    const mxChar *chars = mxGetChars(value);
    size_t width = count;
    for (size_t i = 0; i < count; i++) {
        if (chars[i] == '\'')
            width++;
    }
    return 2 + (width > 0 ? width : 1);
}

/* 1 when every character is printable ASCII: CFITSIO would write others
 * as blanks. */
static int tembra_is_printable(const mxArray *value)
{
    size_t count = mxGetNumberOfElements(value);
    const mxChar *chars = mxGetChars(value);
    for (size_t i = 0; i < count; i++) {
        if (chars[i] < 32 || chars[i] > 126)
            return 0;
    }
    return 1;
}

/* The CFITSIO status a field would fail with, or 0. */
static int tembra_field_status(const tembra_field *field)
{
    const char *keyword = field->keyword.c_str();
    const mxArray *value = field->value;
    switch (field->kind) {
    case TEMBRA_FIELD_COMMENTARY:
        return tembra_is_printable(value) ? 0 : BAD_KEYCHAR;
    case TEMBRA_FIELD_TEXT:
        return tembra_is_printable(value) ? tembra_check_keyword(keyword, tembra_text_width(value)) : BAD_KEYCHAR;
    case TEMBRA_FIELD_SCALAR:
        if (mxIsDouble(value) || mxIsSingle(value)) {
            double real;
            double imaginary;
            tembra_float_parts(value, &real, &imaginary);
            if (!isfinite(real) || !isfinite(imaginary))
                return BAD_F2C;
        }
        return tembra_check_keyword(keyword, tembra_scalar_width(value));
    default:
        return 0;
    }
}

static void tembra_report_field(int status, const char *name, tembra_failure *failure)
{
    tembra_fail(failure, TEMBRA_SITE_FIELD_KEY, status, 0, name);
}

void tembra_check_fields(const mxArray *header, tembra_failure *failure)
{
    if (*failure)
        return;
    int nfields = mxGetNumberOfFields(header);
    tembra_field field;
    for (int i = 0; i < nfields; i++) {
        tembra_get_field(header, i, &field);
        if (field.kind == TEMBRA_FIELD_UNSUPPORTED) {
            tembra_fail(failure, TEMBRA_SITE_FIELD_CLASS, 0, 0, field.name);
            return;
        }
        int status = tembra_field_status(&field);
        if (status) {
            tembra_report_field(status, field.name, failure);
            return;
        }
    }
}

/* The whole text of a char array, column by column, from the ordinary heap. */
static char *tembra_field_text(const mxArray *value, int *status)
{
    size_t length = mxGetNumberOfElements(value) + 1;
    char *buffer = (char *)calloc(length, 1);
    if (!buffer)
        *status = MEMORY_ALLOCATION;
    else
        *status = mxGetString(value, buffer, (mwSize)length);
    return buffer;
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
static void tembra_write_text(fitsfile *file, const char *keyword, const mxArray *value, const char *text,
                              int *status)
{
    if (tembra_text_width(value) <= 70)
        ffukys(file, keyword, text, NULL, status);
    else
        ffukls(file, keyword, text, NULL, status);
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
static void tembra_write_scalar(fitsfile *file, const char *keyword, const mxArray *value, int *status)
{
    if (mxIsLogical(value)) {
        ffukyl(file, keyword, mxGetScalar(value) != 0.0, NULL, status);
    } else if (mxIsDouble(value) || mxIsSingle(value)) {
        double parts[2];
        tembra_float_parts(value, &parts[0], &parts[1]);
        if (mxIsDouble(value) && mxIsComplex(value)) {
            ffukym(file, keyword, parts, -17, NULL, status);
        } else if (mxIsDouble(value)) {
            ffukyd(file, keyword, parts[0], -17, NULL, status);
        } else if (mxIsComplex(value)) {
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

void tembra_write_fields(fitsfile *file, const mxArray *header, tembra_failure *failure)
{
    if (*failure)
        return;
    int status = 0;
    int nfields = mxGetNumberOfFields(header);
    tembra_field field;
    for (int i = 0; i < nfields; i++) {
        tembra_get_field(header, i, &field);
        const char *keyword = field.keyword.c_str();
        switch (field.kind) {
        case TEMBRA_FIELD_COMMENTARY:
        case TEMBRA_FIELD_TEXT: {
            /* A failed copy leaves its status, so CFITSIO writes nothing. */
            char *text = tembra_field_text(field.value, &status);
            if (field.kind == TEMBRA_FIELD_COMMENTARY)
                tembra_write_commentary(file, keyword, text, &status);
            else
                tembra_write_text(file, keyword, field.value, text, &status);
            free(text);
            break;
        }
        case TEMBRA_FIELD_SCALAR:
            tembra_write_scalar(file, keyword, field.value, &status);
            break;
        case TEMBRA_FIELD_NOT_SCALAR:
            tembra_warn(failure, TEMBRA_SITE_FIELD_NOT_SCALAR, field.name);
            break;
        default:
            /* Skipped; unsupported classes were refused by tembra_check_fields. */
            break;
        }
        if (status) {
            tembra_report_field(status, field.name, failure);
            tembra_close_quietly(file);
            return;
        }
    }
}

void tembra_write_header(const char *filename, const mxArray *header, tembra_failure *failure)
{
    tembra_check_fields(header, failure);
    /* A missing file gets a 1x1 image of unsigned bytes. */
    long axes[2] = {1, 1};
    tembra_writing writing;
    fitsfile *file = tembra_open_header(filename, BYTE_IMG, 2, axes, 0, tembra_header_cards(header), &writing, failure);
    tembra_write_fields(file, header, failure);
    tembra_close_header(file, &writing, 0, TEMBRA_SITE_HEADER_WRITE_CLOSE, failure);
}
