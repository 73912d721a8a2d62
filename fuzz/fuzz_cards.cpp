// Feeds arbitrary bytes, cut into cards of at most 80 characters as CFITSIO
// delivers them, through skipping, splitting, the comment cut and typing,
// and through the checks of keyword names.
#include "tembra_readers.h"
#include "tembra_writers.h"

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
        std::string keyword = tembra_keyword_name(card);
        if (keyword.size() > strlen(card))
            __builtin_trap();
        tembra_check_keyword(keyword.c_str(), 24);
        const std::unique_ptr<tembra_parsed_card> record = tembra_parse_card(card);
        if (!record)
            continue;
        tembra_value typed;
        tembra_type_value(record->value.c_str(), &typed);
        // The char result is never longer than the value it comes from.
        if ((typed.kind == TEMBRA_VALUE_STRING || typed.kind == TEMBRA_VALUE_TEXT) &&
            typed.text.size() > record->value.size())
            __builtin_trap();
    }
    return 0;
}
