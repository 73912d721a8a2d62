/*
 * Header cards as text: skipping, splitting into name and value, the
 * comment cut, the forbidden names. Nothing here touches the host or a file.
 */
#include "tembra.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

int tembra_ignore_card(const char *card)
{
    static const char *const skipped[] = {"COMMENT  ", "LONGSTRN=", "EXTEND  =", "SIMPLE  ="};
    for (const char *text : skipped) {
        if (strncmp(card, text, 9) == 0)
            return 1;
    }
    return 0;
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

tembra_record *tembra_parse_card(const char *card)
{
    if (tembra_ignore_card(card))
        return NULL;

    size_t length = strlen(card);
    size_t name_end = strcspn(card, " =");
    size_t start = length;
    if (card[name_end] == '=') {
        start = name_end + 1;
    } else {
        const char *equals = strchr(card + name_end, '=');
        if (equals)
            start = (size_t)(equals - card) + 1;
    }
    if (start < length) {
        while (card[start] == ' ')
            start++;
    }

    tembra_record *record = (tembra_record *)malloc(sizeof *record);
    char *name = (char *)malloc(name_end + 1);
    char *value = (char *)malloc(length - start + 1);
    if (!record || !name || !value) {
        free(record);
        free(name);
        free(value);
        return NULL;
    }
    memcpy(name, card, name_end);
    name[name_end] = '\0';
    memcpy(value, card + start, length - start);
    value[length - start] = '\0';
    tembra_cut_comment(value);

    record->name = name;
    record->value = value;
    return record;
}

/* A quoted value loses its first and its last character, then its trailing
 * blanks unless it is blanks only. */
static void tembra_string_range(const char *value, size_t *start, size_t *length)
{
    size_t total = strlen(value);
    *start = 1;
    *length = total > 1 ? total - 2 : 0;
    size_t kept = *length;
    while (kept > 0 && value[*start + kept - 1] == ' ')
        kept--;
    if (kept > 0)
        *length = kept;
}

tembra_value_kind tembra_classify_value(const char *value, size_t *start, size_t *length)
{
    char first = value[0];
    *start = 0;
    *length = strlen(value);
    if (first == '\0')
        return TEMBRA_VALUE_EMPTY;
    if (first == '\'') {
        tembra_string_range(value, start, length);
        return TEMBRA_VALUE_STRING;
    }
    if (first == 'T' || first == 't')
        return TEMBRA_VALUE_TRUE;
    if (first == 'F' || first == 'f')
        return TEMBRA_VALUE_FALSE;
    if ((first >= '0' && first <= '9') || first == '-' || first == '.')
        return strchr(value, '.') ? TEMBRA_VALUE_REAL : TEMBRA_VALUE_INTEGER;
    return TEMBRA_VALUE_TEXT;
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

void tembra_free_record(tembra_record *record)
{
    if (!record)
        return;
    free(record->name);
    free(record->value);
    free(record);
}

void tembra_free_header(tembra_header *header)
{
    if (!header)
        return;
    for (int i = 0; i < header->count; i++)
        tembra_free_record(header->records[i]);
    free(header->records);
    free(header);
}

/* CFITSIO matches keyword names without regard to case, so the structural
 * names are refused in any case: a lower-case naxis1 would rewrite NAXIS1. */
int tembra_forbidden(const char *name)
{
    return strncasecmp(name, "NAXIS", 5) == 0 || strcasecmp(name, "SIMPLE") == 0 ||
           strcasecmp(name, "_nil_") == 0 || strcasecmp(name, "BITPIX") == 0;
}
