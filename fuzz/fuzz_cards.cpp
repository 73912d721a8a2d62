// Feeds arbitrary bytes, cut into cards of at most 80 characters as CFITSIO
// delivers them, through skipping, splitting, the comment cut and typing.
#include "tembra.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (size_t offset = 0; offset < size; offset += 80) {
        char card[FLEN_CARD];
        size_t length = size - offset < 80 ? size - offset : 80;
        memcpy(card, data + offset, length);
        card[length] = '\0';
        tembra_record *record = tembra_parse_card(card);
        if (!record)
            continue;
        size_t start = 0;
        size_t text_length = 0;
        if (tembra_classify_value(record->value, &start, &text_length) == TEMBRA_VALUE_STRING &&
            start + text_length > strlen(record->value))
            __builtin_trap();
        tembra_free_record(record);
    }
    return 0;
}
