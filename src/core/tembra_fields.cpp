/*
 * Header fields written as keywords: what the writer does with each field,
 * the widths its values take on a card, the checks made before any file
 * work, and the writing itself.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <limits.h>

/* CFITSIO's internal header, for its real formatters ffd2e and ffr2e; it
 * declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <charconv>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>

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
    const tembra_header_field *field; /* the field, its name for messages */
    std::string keyword;             /* the keyword it names */
    tembra_field_kind kind;
} tembra_field;

static int tembra_is_float(const tembra_array &value)
{
    return value.data_class == TEMBRA_DATA_DOUBLE || value.data_class == TEMBRA_DATA_SINGLE;
}

/* 1 for CHECKSUM and DATASUM, in any case. */
static int tembra_checksum_keyword(const char *keyword)
{
    return strcasecmp(keyword, "CHECKSUM") == 0 || strcasecmp(keyword, "DATASUM") == 0;
}

int tembra_checksum_field(const tembra_fields &header)
{
    for (const tembra_header_field &field : header) {
        if (tembra_checksum_keyword(tembra_keyword_name(field.name.c_str()).c_str()))
            return 1;
    }
    return 0;
}

static tembra_field_kind tembra_kind_of_field(const char *keyword, const tembra_header_field &field)
{
    /* The checksums of a header given are those of another HDU, or of this
     * one before the write: they are computed, never copied. */
    if (tembra_never_written(keyword) || tembra_checksum_keyword(keyword))
        return TEMBRA_FIELD_SKIPPED;
    const tembra_array &value = field.value;
    int text = field.assigned && value.data_class == TEMBRA_DATA_CHAR;
    if (tembra_commentary_keyword(keyword))
        return text || field.cell_of_texts ? TEMBRA_FIELD_COMMENTARY : TEMBRA_FIELD_SKIPPED;
    if (text)
        return TEMBRA_FIELD_TEXT;
    if (!field.assigned || !tembra_is_scalar(value))
        return TEMBRA_FIELD_NOT_SCALAR;
    /* Only numbers and logicals have a keyword type. */
    if (value.data_class == TEMBRA_DATA_OTHER)
        return TEMBRA_FIELD_UNSUPPORTED;
    return TEMBRA_FIELD_SCALAR;
}

static void tembra_get_field(const tembra_header_field &value, tembra_field *field)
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

/* An integer scalar of any integer class, exactly; a uint64 beyond int64
 * wrapped, with *beyond_int64 set. */
static long long tembra_integer_value(const tembra_array &value, int *beyond_int64)
{
    *beyond_int64 = value.data_class == TEMBRA_DATA_UINT64 && *(const uint64_t *)value.data > (uint64_t)INT64_MAX;
    return tembra_type_of_data(value.data_class)->integer_at(value.data, 0);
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

/* The texts a commentary field writes, each over one card or more: a char
 * row as it is, the rows of a char matrix without the blanks that pad them,
 * the cells of a cell array of char rows. */
static std::vector<std::string> tembra_commentary_texts(const tembra_header_field &field)
{
    if (field.cell_of_texts)
        return field.cells;
    const size_t rows = field.value.dims.empty() ? 1 : field.value.dims[0];
    if (rows <= 1)
        return {field.text};
    /* The text is stored column by column. */
    const size_t columns = field.text.size() / rows;
    std::vector<std::string> texts(rows);
    for (size_t row = 0; row < rows; row++) {
        for (size_t column = 0; column < columns; column++)
            texts[row] += field.text[column * rows + row];
        texts[row].erase(texts[row].find_last_not_of(' ') + 1);
    }
    return texts;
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
    const tembra_header_field &value = *field->field;
    switch (field->kind) {
    case TEMBRA_FIELD_COMMENTARY:
        for (const std::string &text : tembra_commentary_texts(value)) {
            if (!tembra_is_printable(text))
                return BAD_KEYCHAR;
        }
        return 0;
    case TEMBRA_FIELD_TEXT:
        if (!tembra_is_printable(value.comment))
            return BAD_KEYCHAR;
        return tembra_is_printable(value.text) ? tembra_check_keyword(keyword, tembra_text_width(value.text))
                                               : BAD_KEYCHAR;
    case TEMBRA_FIELD_SCALAR:
        if (!tembra_is_printable(value.comment))
            return BAD_KEYCHAR;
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
    for (const tembra_header_field &value : header) {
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

int tembra_comments_refused(const tembra_fields &comments, char *message, size_t size)
{
    for (const tembra_header_field &comment : comments) {
        const tembra_array &value = comment.value;
        const bool text = comment.assigned && value.data_class == TEMBRA_DATA_CHAR;
        const bool row = text && (value.count() == 0 || (value.dims.size() == 2 && value.dims[0] == 1));
        const bool commentary = tembra_commentary_keyword(tembra_keyword_name(comment.name.c_str()).c_str());
        if (row || (commentary && (text || comment.cell_of_texts)))
            continue;
        snprintf(message, size, TEMBRA_COMMENT_TEXT_REFUSAL, comment.name.c_str());
        return 1;
    }
    return 0;
}

/* A keyword name as CFITSIO's look-up (ffgcrd) compares names: in upper case. */
static std::string tembra_upper_name(const char *name)
{
    std::string upper(name);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    }
    return upper;
}

void tembra_attach_comments(tembra_fields &header, const tembra_fields &comments)
{
    std::unordered_map<std::string, const tembra_header_field *> by_name;
    for (const tembra_header_field &comment : comments) {
        if (comment.assigned && comment.value.data_class == TEMBRA_DATA_CHAR)
            by_name.emplace(comment.name, &comment);
    }
    for (tembra_header_field &field : header) {
        auto found = by_name.find(field.name);
        if (found == by_name.end())
            continue;
        field.has_comment = true;
        field.comment = found->second->text;
    }
    /* The texts of commentary cards, as cardload's comments give them: a
     * cell array of texts. */
    std::unordered_set<std::string> copied;
    for (const tembra_header_field &comment : comments) {
        const std::string keyword = tembra_keyword_name(comment.name.c_str());
        if (!comment.cell_of_texts || !tembra_commentary_keyword(keyword.c_str()))
            continue;
        header.push_back(comment);
        header.back().from_comments = true;
        header.back().has_comment = false;
        copied.insert(tembra_upper_name(keyword.c_str()));
    }
    /* A text the header adds to commentary the comments copy goes after
     * the copied texts. */
    std::stable_partition(header.begin(), header.end(), [&copied](const tembra_header_field &field) {
        const std::string keyword = tembra_keyword_name(field.name.c_str());
        return field.from_comments || !tembra_commentary_keyword(keyword.c_str()) ||
               !copied.count(tembra_upper_name(keyword.c_str()));
    });
}

/* The first eight columns of a commentary card of the keyword. */
static const char *tembra_commentary_name(const char *keyword)
{
    if (strcasecmp(keyword, "COMMENT") == 0)
        return "COMMENT ";
    if (strcasecmp(keyword, "HISTORY") == 0)
        return "HISTORY ";
    return "        ";
}

/* The cards that hold a text: 72 characters each after the name, as
 * CFITSIO's COMMENT and HISTORY writers (ffpcom, ffphis) split it, and one
 * card for an empty text. */
static std::vector<std::string> tembra_commentary_cards(const char *name, const std::string &text)
{
    std::vector<std::string> cards;
    size_t offset = 0;
    do {
        cards.push_back(name + text.substr(offset, 72));
        offset += 72;
    } while (offset < text.size());
    return cards;
}

/* Writes the texts of a commentary field after the last card of its name
 * (and the CONTINUE cards that follow it), at the end of the header when
 * there is none, as astropy's add_history and
 * add_comment place them. Texts of the comments argument skip the leading
 * run that the header already holds in order, each text as the cards it
 * would be written as, so that storing back what cardload gave adds
 * nothing. Returns the number of cards written. */
static int tembra_write_commentary(fitsfile *file, const char *keyword, const tembra_header_field &field, int *status)
{
    const char *name = tembra_commentary_name(keyword);
    const std::string card_name = tembra_card_name(name);
    int count = 0;
    ffghsp(file, &count, NULL, status);
    std::vector<std::string> held;
    int last = 0;
    char card[FLEN_CARD];
    for (int n = 1; *status == 0 && n <= count; n++) {
        if (ffgrec(file, n, card, status) != 0)
            break;
        /* The cards of the name as cardload reads them: a blank card, or
         * a COMMENT card without text, is shorter than the name's eight
         * columns. */
        if (tembra_card_name(card) == card_name) {
            held.push_back(tembra_commentary_text(card));
            last = n;
        } else if (last == n - 1 && strncmp(card, "CONTINUE", 8) == 0) {
            /* A CONTINUE card goes with the card before it. */
            last = n;
        }
    }
    const std::vector<std::string> texts = tembra_commentary_texts(field);
    size_t first_new = 0;
    if (field.from_comments) {
        size_t at = 0;
        for (; first_new < texts.size(); first_new++) {
            std::vector<std::string> wanted;
            for (const std::string &piece : tembra_commentary_cards(name, texts[first_new]))
                wanted.push_back(tembra_commentary_text(piece.c_str()));
            auto found = std::search(held.begin() + (std::ptrdiff_t)at, held.end(), wanted.begin(), wanted.end());
            if (found == held.end())
                break;
            at = (size_t)(found - held.begin()) + wanted.size();
        }
    }
    if (last == 0)
        last = count;
    int written = 0;
    for (size_t i = first_new; *status == 0 && i < texts.size(); i++) {
        for (const std::string &piece : tembra_commentary_cards(name, texts[i])) {
            /* Each card goes after the one before; after the header's last
             * card it is appended. ffprec: fits_write_record; ffirec:
             * fits_insert_record. */
            if (last == count + written)
                ffprec(file, piece.c_str(), status);
            else
                ffirec(file, last + 1, piece.c_str(), status);
            last++;
            written++;
        }
    }
    return written;
}

/*
 * The keyword writers. CFITSIO's update of a card (ffucrd, as its update
 * writers ffuky*) looks the keyword up through the whole header and
 * appends it when it is missing, which for many new keywords costs a scan
 * of the header each. A keyword known to be missing is appended at once
 * (ffprec, as the writers ffpky*), with the card the update would write.
 */

/* The card of a keyword as CFITSIO's formatter (ffmkky) lays it out: a
 * number right-aligned to column 30, a string padded to column 30. Where
 * that layout would cut the comment, the value follows the equals sign at
 * once, as the free format of FITS allows, so that the comment stays whole
 * whenever it fits the card. */
static void tembra_make_card(const char *keyword, const char *value, const char *comment, char *card, int *status)
{
    ffmkky(keyword, const_cast<char *>(value), comment, card, status);
    if (*status || !comment || !comment[0])
        return;
    const size_t length = strlen(card);
    const size_t wanted = strlen(comment);
    if (length >= wanted && strcmp(card + length - wanted, comment) == 0)
        return;
    const char *equals = strchr(card, '=');
    if (!equals)
        return;
    std::string compact(card, (size_t)(equals - card) + 1);
    compact += ' ';
    compact += value;
    compact += " / ";
    compact += comment;
    if (compact.size() < FLEN_CARD)
        snprintf(card, FLEN_CARD, "%s", compact.c_str());
}

/* A keyword of one card holding this value text: appended (ffprec) or
 * replacing the keyword's card (ffucrd), keeping its comment when the
 * field has none (ffgkey: fits_read_keyword, from where the look-up of the
 * update starts). CFITSIO's keyword writers make the same cards, without
 * the care for the comment. */
static void tembra_write_card(fitsfile *file, const char *keyword, const char *value, const char *comment,
                              bool missing, int *status)
{
    char card[FLEN_CARD];
    char old_value[FLEN_VALUE];
    char old_comment[FLEN_COMMENT] = "";
    if (*status)
        return;
    if (!comment && !missing) {
        int local = 0;
        int count = 0;
        int position = 1;
        ffghps(file, &count, &position, &local);
        if (ffgkey(file, keyword, old_value, old_comment, &local) == 0)
            comment = old_comment;
        local = 0;
        ffmaky(file, position, &local);
    }
    tembra_make_card(keyword, value, comment, card, status);
    if (missing)
        ffprec(file, card, status);
    else
        ffucrd(file, keyword, card, status);
}

/* Removes the CONTINUE cards that carry on the string value of an existing
 * keyword, the last one first, leaving the keyword's own card. CFITSIO's
 * update removes them first to last, moving every card after them once for
 * each card removed: a time that grows with the square of their number.
 * The cards are those CFITSIO's long-string reader assembles. ffgcrd:
 * fits_read_card; ffghps: fits_get_hdrpos; ffpsvc: fits_parse_value; ffc2s:
 * the string of a value; ffgcnt: the value of the CONTINUE card after the
 * one read; ffdrec: fits_delete_record. */
static void tembra_drop_continuations(fitsfile *file, const char *keyword, int *status)
{
    char card[FLEN_CARD];
    char value[FLEN_VALUE];
    char text[FLEN_VALUE] = "";
    int local = 0;
    int cards = 0;
    int start = 0;
    int next = 0;
    /* CFITSIO looks a keyword up from the card it read last on; the update
     * after this one must look from where it would have. ffmaky:
     * fits_read_record's position, set. */
    ffghps(file, &cards, &start, &local);
    if (*status || local || ffgcrd(file, keyword, card, &local) || ffghps(file, &cards, &next, &local) ||
        ffpsvc(card, value, NULL, &local)) {
        local = 0;
        ffmaky(file, start, &local);
        return;
    }
    ffc2s(value, text, &local);
    int continued = 0;
    size_t length = strlen(text);
    while (local == 0 && length > 0 && text[length - 1] == '&') {
        ffgcnt(file, text, NULL, &local);
        if (!text[0])
            break;
        continued++;
        length = strlen(text);
    }
    for (int k = next + continued - 1; k >= next; k--)
        ffdrec(file, k, status);
    /* Cards after those removed have moved up; the removed ones' place is
     * the card after the keyword's. */
    if (start >= next + continued)
        start -= continued;
    else if (start > next)
        start = next;
    local = 0;
    ffmaky(file, start, &local);
}

/* A string keyword. One that fits its card is quoted and written as one
 * card, the update also removing the CONTINUE cards of a long value
 * before; longer text goes through CFITSIO's long-string writers (ffukls,
 * ffpkls), whose update deletes an existing keyword instead of writing an
 * empty string. */
static void tembra_write_text(fitsfile *file, const char *keyword, const std::string &text, const char *comment,
                              bool missing, int *status)
{
    const char *value = text.c_str();
    if (!missing)
        tembra_drop_continuations(file, keyword, status);
    if (tembra_text_width(text) <= 70) {
        /* ffs2c quotes the text as CFITSIO's string writers do. */
        char quoted[FLEN_VALUE];
        ffs2c(value, quoted, status);
        tembra_write_card(file, keyword, quoted, comment, missing, status);
    } else if (missing) {
        ffpkls(file, keyword, value, comment, status);
    } else {
        ffukls(file, keyword, value, comment, status);
    }
}

/* The shortest text that reads back as the same double or single
 * (std::to_chars), as FITS writes a real: with a point or an E exponent,
 * so that it is read as a real again. */
template <typename Real>
static std::string tembra_shortest_real(Real value)
{
    char text[64];
    std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    std::string real(text, written.ptr);
    size_t exponent = real.find('e');
    if (exponent != std::string::npos)
        real[exponent] = 'E';
    else
        exponent = real.size();
    if (real.find('.') == std::string::npos)
        real.insert(exponent, ".0");
    return real;
}

/* Whether the FITS standard gives a keyword integer values only, which a
 * host writes as doubles more often than not. */
static bool tembra_integer_keyword(const char *keyword)
{
    static const char *const integer_keywords[] = {"EXTVER", "EXTLEVEL", "BLANK", "WCSAXES"};
    for (const char *name : integer_keywords) {
        if (strcasecmp(keyword, name) == 0)
            return true;
    }
    return false;
}

/* Writes a logical or numeric scalar with the keyword type of its class,
 * reals in the shortest form that reads back exactly; a whole double of a
 * keyword of integer values as an integer. */
static void tembra_write_scalar(fitsfile *file, const char *keyword, const tembra_array &value,
                                const char *comment, bool missing, int *status)
{
    if (value.data_class == TEMBRA_DATA_LOGICAL) {
        const bool truth = *(const unsigned char *)value.data != 0;
        tembra_write_card(file, keyword, truth ? "T" : "F", comment, missing, status);
    } else if (tembra_is_float(value)) {
        double parts[2];
        tembra_float_parts(value, &parts[0], &parts[1]);
        float single_parts[2] = {(float)parts[0], (float)parts[1]};
        const bool is_double = value.data_class == TEMBRA_DATA_DOUBLE;
        if (is_double && value.complex) {
            if (missing)
                ffpkym(file, keyword, parts, -17, comment, status);
            else
                ffukym(file, keyword, parts, -17, comment, status);
        } else if (is_double && tembra_integer_keyword(keyword) && parts[0] == floor(parts[0]) &&
                   fabs(parts[0]) < 9e15) {
            tembra_write_card(file, keyword, std::to_string((long long)parts[0]).c_str(), comment, missing, status);
        } else if (is_double) {
            tembra_write_card(file, keyword, tembra_shortest_real(parts[0]).c_str(), comment, missing, status);
        } else if (value.complex) {
            if (missing)
                ffpkyc(file, keyword, single_parts, -9, comment, status);
            else
                ffukyc(file, keyword, single_parts, -9, comment, status);
        } else {
            tembra_write_card(file, keyword, tembra_shortest_real(single_parts[0]).c_str(), comment, missing, status);
        }
    } else {
        /* An unsigned integer beyond int64 too, which no keyword writer of
         * CFITSIO takes. */
        int beyond_int64;
        long long integer = tembra_integer_value(value, &beyond_int64);
        char text[FLEN_VALUE];
        if (beyond_int64)
            snprintf(text, sizeof text, "%llu", (unsigned long long)integer);
        else
            snprintf(text, sizeof text, "%lld", integer);
        tembra_write_card(file, keyword, text, comment, missing, status);
    }
}

/* Whether a field holds what cardload reads of a card without value: a
 * real double 0, bit for bit. */
static int tembra_undefined_value(const tembra_array &value)
{
    const double zero = 0.0;
    return value.data_class == TEMBRA_DATA_DOUBLE && !value.complex &&
           memcmp(value.data, &zero, sizeof zero) == 0;
}

/* Whether a typed card value is the value of a scalar field, as cardload
 * reads the card: reals bit for bit, the class aside; a card without value
 * holds what cardload reads of it. */
static int tembra_same_value(const tembra_value &typed, const tembra_header_field &field)
{
    const tembra_array &value = field.value;
    if (typed.kind == TEMBRA_VALUE_EMPTY)
        return tembra_undefined_value(value);
    if (value.data_class == TEMBRA_DATA_LOGICAL)
        return typed.kind == (*(const unsigned char *)value.data ? TEMBRA_VALUE_TRUE : TEMBRA_VALUE_FALSE);
    if (tembra_is_float(value)) {
        double parts[2];
        tembra_float_parts(value, &parts[0], &parts[1]);
        double held[2] = {typed.real, typed.kind == TEMBRA_VALUE_COMPLEX ? typed.imaginary : 0.0};
        if (typed.kind == TEMBRA_VALUE_INT32 || typed.kind == TEMBRA_VALUE_INT64)
            held[0] = (double)typed.integer;
        else if (typed.kind == TEMBRA_VALUE_UINT64)
            held[0] = (double)typed.natural;
        else if (typed.kind != TEMBRA_VALUE_REAL && typed.kind != TEMBRA_VALUE_COMPLEX)
            return 0;
        return (typed.kind == TEMBRA_VALUE_COMPLEX) == value.complex && memcmp(held, parts, sizeof held) == 0;
    }
    int beyond_int64 = 0;
    long long integer = tembra_integer_value(value, &beyond_int64);
    switch (typed.kind) {
    case TEMBRA_VALUE_INT32:
    case TEMBRA_VALUE_INT64: return !beyond_int64 && typed.integer == integer;
    case TEMBRA_VALUE_UINT64: return beyond_int64 && typed.natural == (unsigned long long)integer;
    case TEMBRA_VALUE_REAL:
        return !beyond_int64 && typed.real == (double)integer && typed.real >= -9.2e18 && typed.real <= 9.2e18 &&
               (long long)typed.real == integer;
    default: return 0;
    }
}

/* Whether the card of an existing keyword, the one CFITSIO's update would
 * change, already holds the field's value and, where the field gives one,
 * its comment: the card then stays as it is, byte for byte. */
static int tembra_card_holds(fitsfile *file, const char *keyword, const tembra_header_field &value,
                             tembra_field_kind kind, bool *undefined)
{
    *undefined = false;
    char card[FLEN_CARD];
    int status = 0;
    int count = 0;
    int position = 1;
    ffghps(file, &count, &position, &status);
    int found = ffgcrd(file, keyword, card, &status) == 0;
    /* Where the update would leave the look-up: after the card. */
    int after = position;
    ffghps(file, &count, &after, &status);
    const std::unique_ptr<tembra_parsed_card> record = found ? tembra_parse_card(card) : nullptr;
    if (!record) {
        status = 0;
        ffmaky(file, position, &status);
        return 0;
    }
    tembra_value typed;
    tembra_type_value(record->value.c_str(), &typed);
    std::string comment = record->comment;
    int same;
    if (kind != TEMBRA_FIELD_TEXT) {
        same = tembra_same_value(typed, value);
        *undefined = same && typed.kind == TEMBRA_VALUE_EMPTY;
    } else if (typed.kind != TEMBRA_VALUE_STRING) {
        same = 0;
    } else if (typed.text.empty() || typed.text.back() != '&') {
        same = value.text == typed.text;
    } else {
        /* A string that may go on is compared as CFITSIO's long-string
         * reader (ffgkls: fits_read_key_longstr) assembles it over its
         * CONTINUE cards, with the comment joined over them. */
        char *whole = NULL;
        ffmaky(file, position, &status);
        same = ffgkls(file, keyword, &whole, NULL, &status) == 0;
        if (same) {
            /* As cardload reads it: trailing blanks go, unless there is
             * nothing else. */
            std::string text = whole;
            size_t end = text.find_last_not_of(' ');
            if (end != std::string::npos)
                text.erase(end + 1);
            same = value.text == text;
        }
        if (whole)
            fffree(whole, &status);
        if (same && value.has_comment)
            comment = tembra_trim_comment(tembra_long_comment(file, after - 1).c_str());
    }
    int holds = same && (!value.has_comment || value.comment == comment);
    status = 0;
    /* A card left as it is leaves the look-up of the next field where an
     * update would have: fields in card order are then found at once. */
    ffmaky(file, holds ? after : position, &status);
    return holds;
}

/* The names of the keywords of the open header, as CFITSIO reads them off
 * its cards (ffgknm: fits_get_keyname) and compares them. Returns 0 when a
 * card could not be read: no name is then known to be missing. CFITSIO's
 * look-up starts where the last one ended, which matters for keywords the
 * header holds twice, so the reading position is put back (ffghps:
 * fits_get_hdrpos; ffmaky: fits_movabs_key). */
static int tembra_header_names(fitsfile *file, std::unordered_set<std::string> *names)
{
    int status = 0;
    int count = 0;
    int position = 1;
    ffghps(file, &count, &position, &status);
    char card[FLEN_CARD];
    char name[FLEN_CARD];
    for (int n = 1; status == 0 && n <= count; n++) {
        int length = 0;
        if (ffgrec(file, n, card, &status) == 0 && ffgknm(card, name, &length, &status) == 0)
            names->insert(tembra_upper_name(name));
    }
    int read = status == 0;
    status = 0;
    ffmaky(file, position, &status);
    return read;
}

/* Whether the open HDU holds pixels: an image, tile-compressed or not, of
 * at least one axis and no axis of length 0. ffgidm: fits_get_img_dim;
 * ffgiszll: fits_get_img_sizell. */
static int tembra_holds_pixels(fitsfile *file)
{
    int status = 0;
    int hdutype = ANY_HDU;
    int naxis = 0;
    LONGLONG lengths[99];
    if (ffghdt(file, &hdutype, &status) ||
        (hdutype != IMAGE_HDU && !fits_is_compressed_image(file, &status)) || ffgidm(file, &naxis, &status) ||
        naxis <= 0 || naxis > 99 || ffgiszll(file, naxis, lengths, &status))
        return 0;
    for (int k = 0; k < naxis; k++) {
        if (lengths[k] <= 0)
            return 0;
    }
    return 1;
}

/* Whether writing a scaling field would change what the HDU's stored
 * values mean: the HDU holds pixels, and the keyword is missing or holds
 * another value than the field's. Text and logical fields always would.
 * ffgkyd: fits_read_key_dbl. */
static int tembra_changes_scaling(fitsfile *file, const char *keyword, const tembra_header_field &value)
{
    double held = 0;
    int status = 0;
    char card[FLEN_CARD];
    if (!tembra_holds_pixels(file))
        return 0;
    /* ffgcrd and ffgkyd look up from the last card read: the reading
     * position is put back after. */
    int count = 0;
    int position = 1;
    ffghps(file, &count, &position, &status);
    int changes = ffgcrd(file, keyword, card, &status) || ffgkyd(file, keyword, &held, NULL, &status) ||
                  value.value.data_class == TEMBRA_DATA_CHAR || value.value.data_class == TEMBRA_DATA_LOGICAL ||
                  value.value.complex || tembra_element_value(value.value, 0) != held;
    status = 0;
    ffmaky(file, position, &status);
    return changes;
}

/* Writes one field of a kind, its card missing from the header or not
 * (`undefined`: a card without value that only takes a new comment); the
 * number of cards it counts as written. */
static int tembra_write_field(fitsfile *file, const tembra_field &field, const tembra_header_field &value, bool missing,
                              bool undefined, int *status, tembra_failure *failure)
{
    const char *keyword = field.keyword.c_str();
    /* Without a comment of its own an updated keyword keeps its old one. */
    const char *comment = value.has_comment ? value.comment.c_str() : NULL;
    switch (field.kind) {
    case TEMBRA_FIELD_COMMENTARY: return tembra_write_commentary(file, keyword, value, status);
    case TEMBRA_FIELD_TEXT: tembra_write_text(file, keyword, value.text, comment, missing, status); return 1;
    case TEMBRA_FIELD_SCALAR:
        /* A card without value that only takes a new comment stays without
         * value (ffukyu: fits_update_key_null). */
        if (undefined)
            ffukyu(file, keyword, comment, status);
        else
            tembra_write_scalar(file, keyword, value.value, comment, missing, status);
        return 1;
    case TEMBRA_FIELD_NOT_SCALAR: tembra_warn(failure, TEMBRA_SITE_FIELD_NOT_SCALAR, value.name.c_str()); return 0;
    default: return 0; /* skipped; unsupported classes were refused by tembra_check_fields */
    }
}

int tembra_write_fields(fitsfile *file, const tembra_fields &header, tembra_scaling_fields scaling,
                        tembra_failure *failure)
{
    int written = 0;
    if (*failure)
        return written;
    /* Names are added as their keywords are written, so a later field that
     * names the same keyword in another spelling updates it. */
    std::unordered_set<std::string> names;
    const bool names_known = !header.empty() && tembra_header_names(file, &names);
    int status = 0;
    /* The header of a tile-compressed image is its table's: the keywords
     * the table describes itself by are not the image's to write. */
    const bool compressed = fits_is_compressed_image(file, &status);
    status = 0;
    tembra_field field;
    for (const tembra_header_field &value : header) {
        tembra_get_field(value, &field);
        const char *keyword = field.keyword.c_str();
        if (compressed && tembra_compression_keyword(keyword))
            continue;
        if (scaling == TEMBRA_SCALING_KEPT && (field.kind == TEMBRA_FIELD_TEXT || field.kind == TEMBRA_FIELD_SCALAR) &&
            tembra_scaling_keyword(keyword) && tembra_changes_scaling(file, keyword, value)) {
            tembra_warn_about(failure, TEMBRA_SITE_SCALING_KEPT, value.name.c_str());
            continue;
        }
        bool missing = false;
        if (names_known && (field.kind == TEMBRA_FIELD_TEXT || field.kind == TEMBRA_FIELD_SCALAR))
            missing = names.insert(tembra_upper_name(keyword)).second;
        /* A value the card already holds is not written again: rewriting
         * would change its form and could cut its comment. */
        bool undefined = false;
        if (!missing && (field.kind == TEMBRA_FIELD_TEXT || field.kind == TEMBRA_FIELD_SCALAR) &&
            tembra_card_holds(file, keyword, value, field.kind, &undefined))
            continue;
        written += tembra_write_field(file, field, value, missing, undefined, &status, failure);
        if (status) {
            tembra_report_field(status, value.name.c_str(), failure);
            return written;
        }
    }
    return written;
}

int tembra_header_cards(const tembra_fields &header)
{
    long long cards = 0;
    int long_text = 0;
    for (const tembra_header_field &field : header) {
        if (tembra_never_written(tembra_keyword_name(field.name.c_str()).c_str()))
            continue;
        if (field.cell_of_texts) {
            for (const std::string &text : field.cells)
                cards += tembra_text_cards(text.size());
        } else if (field.assigned && field.value.data_class == TEMBRA_DATA_CHAR) {
            cards += tembra_text_cards(field.text.size());
            long_text |= field.text.size() > 68;
        } else {
            cards += 1;
        }
    }
    /* CFITSIO's notice of the long-string convention. */
    if (long_text)
        cards += 4;
    return cards > INT_MAX ? INT_MAX : (int)cards;
}

void tembra_write_header(tembra_writing *writing, const tembra_fields &header, tembra_failure *failure)
{
    tembra_check_fields(header, failure);
    /* A missing file gets a 1x1 image of unsigned bytes. */
    writing->added_cards = tembra_header_cards(header);
    tembra_open_write(writing, 0, failure);
    writing->checksummed |= tembra_checksum_field(header);
    /* A header that gains no card is left as it was: CFITSIO's close of a
     * file opened for writing would still rewrite its end. */
    writing->changes = tembra_write_fields(writing->file.get(), header, TEMBRA_SCALING_KEPT, failure) > 0 ||
                       writing->anew;
    tembra_close_write(writing, 0, TEMBRA_SITE_HEADER_WRITE_CLOSE, failure);
}
