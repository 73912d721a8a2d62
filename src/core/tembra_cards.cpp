/*
 * Header cards as text: skipping, splitting into name and value, the
 * comment cut, typing values, and the keyword names the writers take.
 * Nothing here touches the host or a file.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

int tembra_ignore_card(const char *card)
{
    static const char *const skipped[] = {"COMMENT  ", "LONGSTRN=", "EXTEND  =", "SIMPLE  ="};
    for (const char *text : skipped) {
        if (strncmp(card, text, 9) == 0)
            return 1;
    }
    return 0;
}

/* 1 for the cards that hold text rather than a value: COMMENT, HISTORY,
 * CONTINUE and a blank name. */
static int tembra_is_commentary(const char *name)
{
    return name[0] == '\0' || strcmp(name, "COMMENT") == 0 || strcmp(name, "HISTORY") == 0 ||
           strcmp(name, "CONTINUE") == 0;
}

/* Ends the value at the first blank or '/' after its last quote. */
static void tembra_cut_comment(char *value)
{
    for (size_t i = strlen(value); i > 0; i--) {
        char *c = &value[i - 1];
        if (*c == '\'')
            return;
        if (*c == ' ' || *c == '/')
            *c = '\0';
    }
}

/* Position of the quote that closes a string value, or 0 when the value is
 * no string or its string is not terminated. */
static size_t tembra_closing_quote(const char *value)
{
    if (value[0] != '\'')
        return 0;
    for (size_t i = 1; value[i]; i++) {
        if (value[i] != '\'')
            continue;
        if (value[i + 1] != '\'')
            return i;
        i++; /* a doubled quote is one quote of the text */
    }
    return 0;
}

/* How much of the value text after the equals sign is the value: a string
 * through its closing quote, a complex value through its parenthesis (or
 * all of it when that is missing). Answers 0 for the other values, which
 * the comment cut ends. */
static size_t tembra_delimited_length(const char *text)
{
    size_t close = tembra_closing_quote(text);
    if (close > 0)
        return close + 1;
    if (text[0] == '(') {
        const char *parenthesis = strchr(text, ')');
        return parenthesis ? (size_t)(parenthesis - text) + 1 : strlen(text);
    }
    return 0;
}

static int tembra_is_blank(char c)
{
    return c == ' ';
}

/* The name of a HIERARCH card, the text between "HIERARCH " and its equals
 * sign without outer blanks, as [*start, *start + *length). Answers 0 for
 * any other card and for a HIERARCH card whose name would be empty. */
static int tembra_hierarch_name(const char *card, size_t *start, size_t *length, size_t *equals)
{
    if (strncmp(card, "HIERARCH ", 9) != 0)
        return 0;
    const char *sign = strchr(card + 9, '=');
    if (!sign)
        return 0;
    size_t first = 9;
    size_t end = (size_t)(sign - card);
    while (first < end && tembra_is_blank(card[first]))
        first++;
    while (end > first && tembra_is_blank(card[end - 1]))
        end--;
    if (end == first)
        return 0;
    *start = first;
    *length = end - first;
    *equals = (size_t)(sign - card);
    return 1;
}

/* The comment of a card: for commentary cards their text after the name's
 * eight columns, for others what CFITSIO's value parser (ffpsvc,
 * fits_parse_value) finds after the value's slash, without the blanks
 * around it. */
std::string tembra_commentary_text(const char *card)
{
    std::string text = strlen(card) > 8 ? card + 8 : "";
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

static std::string tembra_card_comment(const char *card, const char *name)
{
    if (tembra_is_commentary(name))
        return tembra_commentary_text(card);
    char value[FLEN_VALUE];
    char text[FLEN_COMMENT];
    int status = 0;
    std::string copy(card);
    if (ffpsvc(&copy[0], value, text, &status) != 0)
        return "";
    return tembra_trim_comment(text);
}

std::string tembra_trim_comment(const char *comment)
{
    std::string trimmed(comment + strspn(comment, " "));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return trimmed;
}

/* Where a card's name stands, [*start, *start + *length): the characters
 * before its first blank or equals sign, or a HIERARCH card's own name,
 * whose equals sign is then at *equals (the answer is 1). */
static int tembra_name_extent(const char *card, size_t *start, size_t *length, size_t *equals)
{
    *start = 0;
    *length = strcspn(card, " =");
    return tembra_hierarch_name(card, start, length, equals);
}

std::string tembra_card_name(const char *card)
{
    size_t start;
    size_t length;
    size_t equals;
    tembra_name_extent(card, &start, &length, &equals);
    return std::string(card + start, length);
}

static std::unique_ptr<tembra_parsed_card> tembra_split_card(const char *card, int in_struct)
{
    size_t length = strlen(card);
    size_t name_start;
    size_t name_length;
    size_t start = length;
    size_t equals;
    if (tembra_name_extent(card, &name_start, &name_length, &equals)) {
        start = equals + 1;
    } else if (card[name_length] == '=') {
        start = name_length + 1;
    } else {
        const char *sign = strchr(card + name_length, '=');
        if (sign)
            start = (size_t)(sign - card) + 1;
    }
    if (start < length) {
        while (card[start] == ' ')
            start++;
    }

    std::unique_ptr<tembra_parsed_card> record(new tembra_parsed_card());
    record->name.assign(card + name_start, name_length);
    record->comment = tembra_card_comment(card, record->name.c_str());
    record->in_struct = in_struct;

    /* Commentary cards hold text, never a value. */
    const size_t value_length = tembra_is_commentary(record->name.c_str()) ? 0 : length - start;
    std::string value(card + start, value_length);
    size_t delimited = tembra_delimited_length(value.c_str());
    if (delimited > 0)
        value.resize(delimited);
    else
        tembra_cut_comment(&value[0]);
    record->value = value.c_str();
    return record;
}

std::unique_ptr<tembra_parsed_card> tembra_parse_card(const char *card)
{
    return tembra_ignore_card(card) ? nullptr : tembra_split_card(card, 1);
}

int tembra_is_skipped_comment(const char *card)
{
    return strncmp(card, "COMMENT  ", 9) == 0;
}

std::unique_ptr<tembra_parsed_card> tembra_parse_skipped_comment(const char *card)
{
    return tembra_split_card(card, 0);
}

/* ---- Typing values -------------------------------------------------------- */

static int tembra_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* What text[0, length) is as a FITS number: an integer (an optional sign
 * and digits), a real (a point or an exponent E, e, D or d), or neither. */
typedef enum { TEMBRA_NOT_A_NUMBER, TEMBRA_INTEGER_NUMBER, TEMBRA_REAL_NUMBER } tembra_number;

/* Moves *i over an optional sign, then over digits; returns how many. */
static size_t tembra_skip_digits(const char *text, size_t length, size_t *i, int sign)
{
    if (sign && *i < length && (text[*i] == '+' || text[*i] == '-'))
        (*i)++;
    size_t digits = 0;
    while (*i < length && tembra_is_digit(text[*i])) {
        (*i)++;
        digits++;
    }
    return digits;
}

static tembra_number tembra_scan_number(const char *text, size_t length)
{
    size_t i = 0;
    size_t digits = tembra_skip_digits(text, length, &i, 1);
    int real = 0;
    if (i < length && text[i] == '.') {
        real = 1;
        i++;
        digits += tembra_skip_digits(text, length, &i, 0);
    }
    if (digits == 0)
        return TEMBRA_NOT_A_NUMBER;
    if (i < length && strchr("EeDd", text[i])) {
        real = 1;
        i++;
        if (tembra_skip_digits(text, length, &i, 1) == 0)
            return TEMBRA_NOT_A_NUMBER;
    }
    if (i != length)
        return TEMBRA_NOT_A_NUMBER;
    return real ? TEMBRA_REAL_NUMBER : TEMBRA_INTEGER_NUMBER;
}

/* A real in FITS notation; D exponents are read as E. */
static double tembra_real_number(const char *text, size_t length)
{
    std::string copy(text, length);
    for (char &c : copy) {
        if (c == 'D' || c == 'd')
            c = 'E';
    }
    return strtod(copy.c_str(), NULL);
}

/* An integer of int32, int64 or (positive, beyond int64) uint64 width, or
 * a double beyond those: BZERO 9223372036854775808 of unsigned 64-bit
 * images reads back exactly. */
static void tembra_type_integer(const char *text, size_t length, tembra_value *typed)
{
    std::string copy(text, length);
    errno = 0;
    long long integer = strtoll(copy.c_str(), NULL, 10);
    if (errno == ERANGE && copy[0] != '-') {
        errno = 0;
        unsigned long long natural = strtoull(copy.c_str(), NULL, 10);
        if (errno != ERANGE) {
            typed->kind = TEMBRA_VALUE_UINT64;
            typed->natural = natural;
            return;
        }
    }
    if (errno == ERANGE) {
        typed->kind = TEMBRA_VALUE_REAL;
        typed->real = strtod(copy.c_str(), NULL);
    } else {
        typed->kind = integer >= INT_MIN && integer <= INT_MAX ? TEMBRA_VALUE_INT32 : TEMBRA_VALUE_INT64;
        typed->integer = integer;
    }
}

/* Types a number, answering 0 when the text is not one. */
static int tembra_type_number(const char *text, size_t length, tembra_value *typed)
{
    switch (tembra_scan_number(text, length)) {
    case TEMBRA_INTEGER_NUMBER:
        tembra_type_integer(text, length, typed);
        return 1;
    case TEMBRA_REAL_NUMBER:
        typed->kind = TEMBRA_VALUE_REAL;
        typed->real = tembra_real_number(text, length);
        return 1;
    default:
        return 0;
    }
}

/* One part of a complex value, from *at to the next comma or parenthesis,
 * without outer blanks; moves *at to that delimiter. */
static int tembra_complex_part(const char *value, size_t *at, char delimiter, double *part)
{
    const char *begin = value + *at;
    const char *end = strchr(begin, delimiter);
    if (!end)
        return 0;
    *at = (size_t)(end - value) + 1;
    while (begin < end && tembra_is_blank(*begin))
        begin++;
    while (end > begin && tembra_is_blank(end[-1]))
        end--;
    size_t length = (size_t)(end - begin);
    if (tembra_scan_number(begin, length) == TEMBRA_NOT_A_NUMBER)
        return 0;
    *part = tembra_real_number(begin, length);
    return 1;
}

/* "(real, imaginary)", the whole value. */
static int tembra_type_complex(const char *value, tembra_value *typed)
{
    size_t at = 1;
    double real;
    double imaginary;
    if (!tembra_complex_part(value, &at, ',', &real) || !tembra_complex_part(value, &at, ')', &imaginary) ||
        value[at] != '\0')
        return 0;
    typed->kind = TEMBRA_VALUE_COMPLEX;
    typed->real = real;
    typed->imaginary = imaginary;
    return 1;
}

/* Drops trailing blanks, unless the text is blanks only. */
static void tembra_trim_string(std::string &text)
{
    size_t kept = text.find_last_not_of(' ');
    if (kept != std::string::npos)
        text.erase(kept + 1);
}

/* A terminated string: the text between its quotes, each doubled quote
 * read as one. An unterminated one loses its first and its last character
 * and keeps doubled quotes doubled. */
static void tembra_type_string(const char *value, tembra_value *typed)
{
    typed->kind = TEMBRA_VALUE_STRING;
    size_t close = tembra_closing_quote(value);
    if (close > 0) {
        for (size_t i = 1; i < close; i++) {
            typed->text += value[i];
            if (value[i] == '\'')
                i++;
        }
    } else {
        size_t total = strlen(value);
        typed->text.assign(value + 1, total > 1 ? total - 2 : 0);
    }
    tembra_trim_string(typed->text);
}

void tembra_type_value(const char *value, tembra_value *typed)
{
    typed->integer = 0;
    typed->real = 0.0;
    typed->imaginary = 0.0;
    typed->text.clear();
    char first = value[0];
    if (first == '\0') {
        typed->kind = TEMBRA_VALUE_EMPTY;
        return;
    }
    if (first == '\'') {
        tembra_type_string(value, typed);
        return;
    }
    if (first == 'T' || first == 't') {
        typed->kind = TEMBRA_VALUE_TRUE;
        return;
    }
    if (first == 'F' || first == 'f') {
        typed->kind = TEMBRA_VALUE_FALSE;
        return;
    }
    if (first == '(' && tembra_type_complex(value, typed))
        return;
    /* A number ends at a blank or slash: a comment holding a quote stops
     * the comment cut early. */
    if (tembra_type_number(value, strcspn(value, " /"), typed))
        return;
    /* Malformed numbers: the part that reads as a decimal, real when the
     * text holds a point. */
    if (tembra_is_digit(first) || first == '-' || first == '.') {
        double number = strtod(value, NULL);
        if (strchr(value, '.')) {
            typed->kind = TEMBRA_VALUE_REAL;
            typed->real = number;
        } else {
            typed->kind = TEMBRA_VALUE_INT32;
            typed->integer = tembra_to_int32(number);
        }
        return;
    }
    typed->kind = TEMBRA_VALUE_TEXT;
    typed->text = value;
}

int tembra_saturate_int32(double value)
{
    if (isnan(value))
        return 0;
    if (value >= (double)INT_MAX)
        return INT_MAX;
    if (value <= (double)INT_MIN)
        return INT_MIN;
    return (int)value;
}

int tembra_to_int32(double value)
{
    return tembra_saturate_int32(round(value));
}

std::vector<tembra_read_field> tembra_read_fields(const tembra_header *header)
{
    /* Records of one name are found together in a stable sort by name,
     * which keeps their card order. */
    const std::vector<tembra_parsed_card> &records = header->records;
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < records.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&records](size_t a, size_t b) { return records[a].name < records[b].name; });
    /* Per record, the index of its field when it is the record the field
     * stands at: the first of its name that the struct holds, or the first
     * of its name when the struct holds none. */
    std::vector<int> field_of(records.size(), -1);
    std::vector<std::vector<const char *>> texts;
    std::vector<bool> in_struct;
    size_t run = 0;
    for (size_t i = 0; i < order.size(); i++) {
        const tembra_parsed_card *record = &records[order[i]];
        if (i == 0 || records[order[i - 1]].name != record->name) {
            run = i;
            texts.emplace_back();
            in_struct.push_back(false);
        }
        texts.back().push_back(record->comment.c_str());
        if (record->in_struct && !in_struct.back()) {
            in_struct.back() = true;
            field_of[order[i]] = (int)texts.size() - 1;
        }
        const bool last_of_name = i + 1 == order.size() || records[order[i + 1]].name != record->name;
        if (last_of_name && !in_struct.back())
            field_of[order[run]] = (int)texts.size() - 1;
    }

    std::vector<tembra_read_field> fields;
    for (size_t i = 0; i < records.size(); i++) {
        const int field = field_of[i];
        if (field < 0)
            continue;
        const tembra_parsed_card *record = &records[i];
        /* A CONTINUE card that continues nothing is kept as a keyword. */
        bool commentary = tembra_is_commentary(record->name.c_str()) && record->name != "CONTINUE";
        fields.push_back({record, commentary, in_struct[(size_t)field], {}});
        if (commentary)
            fields.back().texts = std::move(texts[(size_t)field]);
    }
    return fields;
}

/* ---- Keyword names of the writers ---------------------------------------- */

/* A name that is `prefix` followed by one or more digits, in any case. */
static int tembra_numbered_keyword(const char *name, const char *prefix)
{
    size_t length = strlen(prefix);
    if (strncasecmp(name, prefix, length) != 0 || name[length] == '\0')
        return 0;
    return strspn(name + length, "0123456789") == strlen(name + length);
}

/* CFITSIO matches keyword names without regard to case, so the structural
 * names are refused in any case: a lower-case naxis1 would rewrite NAXIS1.
 * The writers reach extensions too, whose structure XTENSION, PCOUNT,
 * GCOUNT, and in tables TFIELDS, TFORMn, TBCOLn and THEAP describe:
 * changing one makes the HDU unreadable. */
int tembra_forbidden(const char *name)
{
    static const char *const structural[] = {"SIMPLE", "BITPIX", "_nil_", "XTENSION",
                                             "PCOUNT", "GCOUNT", "TFIELDS", "THEAP"};
    for (const char *keyword : structural) {
        if (strcasecmp(name, keyword) == 0)
            return 1;
    }
    return strncasecmp(name, "NAXIS", 5) == 0 || tembra_numbered_keyword(name, "TFORM") ||
           tembra_numbered_keyword(name, "TBCOL");
}

int tembra_scaling_keyword(const char *keyword)
{
    return strcasecmp(keyword, "BSCALE") == 0 || strcasecmp(keyword, "BZERO") == 0 || strcasecmp(keyword, "BLANK") == 0;
}

int tembra_compression_keyword(const char *name)
{
    static const char *const fixed[] = {"ZIMAGE",   "ZCMPTYPE", "ZBITPIX",  "ZNAXIS",   "ZSIMPLE",  "ZTENSION",
                                        "ZEXTEND",  "ZBLOCKED", "ZPCOUNT",  "ZGCOUNT",  "ZHECKSUM", "ZDATASUM",
                                        "ZQUANTIZ", "ZDITHER0", "ZMASKCMP", "TFIELDS",  "THEAP"};
    static const char *const numbered[] = {"ZNAXIS", "ZTILE", "ZNAME", "ZVAL",  "TTYPE", "TFORM", "TUNIT",
                                           "TSCAL",  "TZERO", "TNULL", "TDISP", "TDIM",  "TBCOL"};
    for (const char *keyword : fixed) {
        if (strcasecmp(name, keyword) == 0)
            return 1;
    }
    for (const char *prefix : numbered) {
        if (tembra_numbered_keyword(name, prefix))
            return 1;
    }
    return 0;
}

static void tembra_trim_blanks(std::string &text)
{
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
}

std::string tembra_keyword_name(const char *name)
{
    std::string keyword(name);
    tembra_trim_blanks(keyword);
    if (strncasecmp(keyword.c_str(), "HIERARCH ", 9) == 0) {
        keyword.erase(0, 9);
        tembra_trim_blanks(keyword);
    }
    return keyword;
}

int tembra_commentary_keyword(const char *keyword)
{
    return keyword[0] == '\0' || strcasecmp(keyword, "COMMENT") == 0 || strcasecmp(keyword, "HISTORY") == 0;
}

/* A CONTINUE card breaks the long string before it; CFITSIO's look-up of a
 * bare HIERARCH finds the first HIERARCH keyword. */
int tembra_syntax_keyword(const char *keyword)
{
    return strcasecmp(keyword, "CONTINUE") == 0 || strcasecmp(keyword, "HIERARCH") == 0;
}

/* END would be written as a value card and end the header early. */
int tembra_never_written(const char *keyword)
{
    return tembra_forbidden(keyword) || tembra_syntax_keyword(keyword) || strcasecmp(keyword, "END") == 0;
}

int tembra_is_hierarch_keyword(const char *keyword)
{
    size_t length = strlen(keyword);
    if (length > 8)
        return 1;
    for (size_t i = 0; i < length; i++) {
        char c = keyword[i];
        if (!(tembra_is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'))
            return 1;
    }
    return 0;
}

int tembra_check_keyword(const char *keyword, size_t value_width)
{
    for (const char *c = keyword; *c; c++) {
        /* CFITSIO reads ?, * and # as wildcards when it looks a name up. */
        if (*c < 32 || *c > 126 || *c == '=' || *c == '?' || *c == '*' || *c == '#')
            return BAD_KEYCHAR;
    }
    /* "HIERARCH ", the name, "= " and the value share the 80 columns. */
    if (tembra_is_hierarch_keyword(keyword) && 9 + strlen(keyword) + 2 + value_width > 80)
        return BAD_KEYCHAR;
    return 0;
}
