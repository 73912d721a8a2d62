/*
 * Octave-native bridge: Octave's output, warnings and errors for what a
 * call reported, the struct of a header and the struct array of a file's
 * HDUs as results.
 */
#include "tembra_oct.h"

#include <octave/oct-map.h>
#include <octave/quit.h>

#include <string.h>

// Hands the outcome of a call to Octave: text printed, warnings and errors raised under the
// function's name, and headers and HDU listings left in m_results. A header's values are typed by
// tembra_type_value and its fields listed by tembra_read_fields, as in the MEX interface, so a
// change to classes or field order in one calls for the same in the other. The number of outputs
// decides how much is built and whether a listing is printed instead.
void tembra_oct_call::print(const std::string &text) const
{
    octave_stdout << text;
}

/* A warning after "NAME: ". */
void tembra_oct_call::warn(const char *identifier, const char *text) const
{
    warning_with_id(identifier, "%s: %s", function(), text);
}

/* An error after "NAME: ". */
void tembra_oct_call::raise_error(const char *identifier, const char *message) const
{
    // Octave throws from here, so control does not come back to the caller. The message is an
    // argument, not the format, and may hold percent signs.
    error_with_id(identifier, "%s: %s", function(), message);
}

/* Octave's handlers of SIGINT and SIGTERM leave these set until the
 * interpreter acts on them, which it does once the call is over. */
static int tembra_oct_interrupted()
{
    // The flags are only read. Clearing them here would keep the interpreter from acting on the
    // signal afterwards.
    return octave_interrupt_state > 0 || octave_signal_caught;
}

// Returns a pointer to a function without arguments, whose nonzero result means that an interrupt
// or other caught signal is pending.
int (*tembra_oct_call::interruption())()
{
    return tembra_oct_interrupted;
}

/* A value text as the MEX interface types it: a char row (cut at a NUL, as
 * a C string is), a logical, int32, int64, double or complex scalar. */
static octave_value tembra_oct_record_value(const tembra_parsed_card *record)
{
    tembra_value typed;
    tembra_type_value(record->value.c_str(), &typed);
    switch (typed.kind) {
    case TEMBRA_VALUE_STRING:
    case TEMBRA_VALUE_TEXT:
        return octave_value(std::string(typed.text.c_str()), '\'');
    case TEMBRA_VALUE_TRUE:
        return octave_value(true);
    case TEMBRA_VALUE_FALSE:
        return octave_value(false);
    case TEMBRA_VALUE_REAL:
        return octave_value(typed.real);
    case TEMBRA_VALUE_INT32:
        return octave_value(octave_int32(typed.integer));
    case TEMBRA_VALUE_INT64:
        return octave_value(octave_int64(typed.integer));
    case TEMBRA_VALUE_UINT64:
        return octave_value(octave_uint64(typed.natural));
    case TEMBRA_VALUE_COMPLEX:
        return octave_value(Complex(typed.real, typed.imaginary));
    default:
        // Kinds without a case of their own give a double zero, as the MEX interface does.
        return octave_value(0.0);
    }
}

// Takes a C string, so a text ends at its first NUL; the quote character makes the value a
// single-quoted string.
static octave_value tembra_oct_text(const char *text)
{
    return octave_value(std::string(text), '\'');
}

void tembra_oct_call::return_header(const tembra_header *header)
{
    const std::vector<tembra_read_field> fields = tembra_read_fields(header);
    octave_scalar_map result;
    for (const tembra_read_field &field : fields) {
        if (field.in_struct)
            result.setfield(field.record->name, tembra_oct_record_value(field.record));
    }
    // Covers a call with no output too: the struct is still returned, which lets Octave show it as
    // ans.
    if (outputs() <= 1) {
        m_results = ovl(result);
        return;
    }
    octave_scalar_map comment_map;
    for (const tembra_read_field &field : fields) {
        // This loop does not test in_struct, so the comments struct may have fields that the
        // header struct lacks.
        if (!field.commentary) {
            comment_map.setfield(field.record->name, tembra_oct_text(field.record->comment.c_str()));
            continue;
        }
        Cell texts((octave_idx_type)field.texts.size(), 1);
        for (size_t k = 0; k < field.texts.size(); k++)
            texts((octave_idx_type)k) = tembra_oct_text(field.texts[k]);
        comment_map.setfield(field.record->name, octave_value(texts));
    }
    if (outputs() <= 2) {
        m_results = ovl(result, comment_map);
        return;
    }
    // Filled with blanks first, so a card shorter than TEMBRA_CARD_COLUMNS is padded to the full
    // width. A longer one would not fit its row.
    charMatrix cards((octave_idx_type)header->cards.size(), TEMBRA_CARD_COLUMNS, ' ');
    for (size_t k = 0; k < header->cards.size(); k++)
        cards.insert(header->cards[k].c_str(), (octave_idx_type)k, 0);
    m_results = ovl(result, comment_map, octave_value(cards, '\''));
}

octave_value tembra_oct_double_row(const std::vector<double> &values)
{
    // The row count is 0 for an empty list, giving 0x0 and not 1x0; two values give 1x2.
    Matrix row(values.empty() ? 0 : 1, (octave_idx_type)values.size());
    for (size_t k = 0; k < values.size(); k++)
        row((octave_idx_type)k) = values[k];
    return octave_value(row);
}

void tembra_oct_call::return_hdus(const std::vector<tembra_hdu> &hdus)
{
    // With no result asked for, only the listing is printed and m_results stays as it was.
    if (outputs() < 1) {
        for (const std::string &line : tembra_hdu_lines(hdus))
            octave_stdout << line;
        return;
    }
    // The map and every cell array share these dimensions, because setfield accepts only values of
    // the map's own size. No HDUs give a 1x0 struct array that keeps its fields.
    const dim_vector dims(1, (octave_idx_type)hdus.size());
    Cell index(dims), name(dims), version(dims), type(dims), size(dims), class_name(dims), physical(dims);
    for (size_t k = 0; k < hdus.size(); k++) {
        const tembra_hdu &hdu = hdus[k];
        const octave_idx_type i = (octave_idx_type)k;
        index(i) = octave_value((double)hdu.index);
        name(i) = tembra_oct_text(hdu.name.c_str());
        version(i) = octave_value((double)hdu.version);
        type(i) = tembra_oct_text(hdu.type.c_str());
        size(i) = tembra_oct_double_row(hdu.size);
        class_name(i) = tembra_oct_text(hdu.class_name.c_str());
        physical(i) = tembra_oct_text(hdu.physical.c_str());
    }
    octave_map result(dims);
    // Fields appear in the order they are set, which matches the names array of
    // tembra_mex_hdu_struct.
    result.setfield("index", index);
    result.setfield("name", name);
    result.setfield("version", version);
    result.setfield("type", type);
    result.setfield("size", size);
    result.setfield("class", class_name);
    result.setfield("physical", physical);
    m_results = ovl(result);
}
