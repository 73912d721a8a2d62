/*
 * Octave-native bridge: printing and raising what a call reported, the
 * file-name arguments, and the struct of a header.
 */
#include "tembra_oct.h"

#include <octave/oct-map.h>
#include <octave/quit.h>

#include <string.h>

void tembra_oct_refuse_args(const char *function, const char *message)
{
    error_with_id(TEMBRA_ARGS_IDENTIFIER, "%s: %s", function, message);
}

void tembra_oct_check_counts(const char *function, bool count_ok, const char *count_message, int nargout,
                             int max_results)
{
    if (!count_ok)
        tembra_oct_refuse_args(function, count_message);
    if (nargout > max_results)
        tembra_oct_refuse_args(function, "Too many output arguments.");
}

static void tembra_oct_print_line(const tembra_line &line)
{
    std::string text = tembra_format_line(line);
    if (!text.empty())
        octave_stdout << text;
}

/* A warning or hint: its line, if any, then the warning after "NAME: ". */
static void tembra_oct_print_warning(const char *function, const tembra_line &warning)
{
    tembra_oct_print_line(warning);
    warning_with_id(warning.site->identifier, "%s: %s", function, tembra_warning_text(warning));
}

/* Octave's handlers of SIGINT and SIGTERM leave these set until the
 * interpreter acts on them, which it does once the call is over. */
static int tembra_oct_interrupted()
{
    return octave_interrupt_state > 0 || octave_signal_caught;
}

tembra_failure tembra_oct_failure()
{
    tembra_failure failure;
    failure.interrupted = tembra_oct_interrupted;
    return failure;
}

const tembra_site *tembra_oct_report(const char *function, const tembra_failure &failure)
{
    for (const tembra_line &warning : failure.warnings)
        tembra_oct_print_warning(function, warning);
    if (!failure)
        return NULL;
    tembra_oct_print_line(failure.failed);
    for (const tembra_line &hint : failure.hints)
        tembra_oct_print_warning(function, hint);
    return failure.failed.site;
}

void tembra_oct_raise(const char *function, const tembra_site *failed)
{
    if (failed)
        error_with_id(failed->identifier, "%s: %s", function, failed->message);
}

bool tembra_oct_copy_string(const octave_value &argument, std::string *text)
{
    const charNDArray chars = argument.char_array_value();
    text->assign(chars.data(), (size_t)chars.numel());
    return text->find('\0') == std::string::npos;
}

std::string tembra_oct_filename(const char *function, const octave_value &argument)
{
    if (!argument.is_string())
        tembra_oct_refuse_args(function, "Input must be a string (filename).");
    std::string filename;
    if (argument.rows() != 1 || !tembra_oct_copy_string(argument, &filename))
        tembra_oct_refuse_args(function, "Input must be a row vector string (filename).");
    return filename;
}

/* A value text as the MEX interface types it: a char row (cut at a NUL, as
 * a C string is), a logical, int32, int64, double or complex scalar. */
static octave_value tembra_oct_record_value(const tembra_record *record)
{
    tembra_value typed;
    tembra_type_value(record->value, &typed);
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
        return octave_value(0.0);
    }
}

static octave_value tembra_oct_text(const char *text)
{
    return octave_value(std::string(text), '\'');
}

octave_value tembra_oct_header_struct(const tembra_header *header, octave_value *comments)
{
    const std::vector<tembra_struct_field> fields = tembra_struct_fields(header);
    octave_scalar_map result;
    for (const tembra_struct_field &field : fields) {
        if (field.in_struct)
            result.setfield(field.record->name, tembra_oct_record_value(field.record));
    }
    if (!comments)
        return octave_value(result);
    octave_scalar_map comment_map;
    for (const tembra_struct_field &field : fields) {
        if (!field.commentary) {
            comment_map.setfield(field.record->name, tembra_oct_text(field.record->comment));
            continue;
        }
        Cell texts((octave_idx_type)field.texts.size(), 1);
        for (size_t k = 0; k < field.texts.size(); k++)
            texts((octave_idx_type)k) = tembra_oct_text(field.texts[k]);
        comment_map.setfield(field.record->name, octave_value(texts));
    }
    *comments = octave_value(comment_map);
    return octave_value(result);
}
