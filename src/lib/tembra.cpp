/*
 * MEX bridge: printing and raising what a call reported, the argument
 * conversions that several gateways share, and host arrays and header
 * structs as the core's plain values.
 */
#include "tembra.h"

#include <algorithm>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>

#if !defined(MATLAB_MEX_FILE)
/* Octave's own header beside its mex.h. */
#include <quit.h>

/* Octave's handlers of SIGINT and SIGTERM leave these set until the
 * interpreter acts on them, which it does once the call is over. */
static int tembra_mex_interrupted()
{
    return octave_interrupt_state > 0 || octave_signal_caught;
}
#endif

tembra_failure tembra_mex_failure()
{
    tembra_failure failure;
#if !defined(MATLAB_MEX_FILE)
    failure.interrupted = tembra_mex_interrupted;
#endif
    return failure;
}

static void tembra_print_line(const tembra_line &line)
{
    std::string text = tembra_format_line(line);
    if (!text.empty())
        mexPrintf("%s", text.c_str());
}

/* A warning or hint: its line, if any, then the host's warning. */
static void tembra_print_warning(const tembra_line &warning)
{
    tembra_print_line(warning);
    mexWarnMsgIdAndTxt(warning.site->identifier, "%s", tembra_warning_text(warning));
}

const tembra_site *tembra_report(const tembra_failure &failure)
{
    for (const tembra_line &warning : failure.warnings)
        tembra_print_warning(warning);
    if (!failure)
        return NULL;
    tembra_print_line(failure.failed);
    for (const tembra_line &hint : failure.hints)
        tembra_print_warning(hint);
    return failure.failed.site;
}

void tembra_raise(const tembra_site *failed)
{
    if (failed)
        mexErrMsgIdAndTxt(failed->identifier, "%s", failed->message);
}

void tembra_refuse_args(const char *message)
{
    mexErrMsgIdAndTxt(TEMBRA_ARGS_IDENTIFIER, "%s", message);
}

char *tembra_copy_string(const mxArray *text)
{
    size_t count = mxGetNumberOfElements(text);
    const mxChar *chars = mxGetChars(text);
    for (size_t i = 0; i < count; i++) {
        if (chars[i] == 0)
            return NULL;
    }
    /* Room for the host's widest conversion of a character to bytes. */
    size_t length = 4 * count + 1;
    char *buffer = (char *)mxCalloc(length, 1);
    if (mxGetString(text, buffer, (mwSize)length) != 0) {
        mxFree(buffer);
        return NULL;
    }
    return buffer;
}

char *tembra_get_filename(const mxArray *argument)
{
    if (!mxIsChar(argument))
        tembra_refuse_args("Input must be a string (filename).");
    char *filename = mxGetM(argument) == 1 ? tembra_copy_string(argument) : NULL;
    if (!filename)
        tembra_refuse_args("Input must be a row vector string (filename).");
    return filename;
}

tembra_mode tembra_get_mode(const char *function, int *nrhs, const mxArray *prhs[])
{
    tembra_mode mode = TEMBRA_MODE_DEFAULT;
    if (*nrhs < 1 || !tembra_mode_given(function, *nrhs, mxIsChar(prhs[*nrhs - 1])))
        return mode;
    const mxArray *argument = prhs[*nrhs - 1];
    char *text = mxIsChar(argument) ? tembra_copy_string(argument) : NULL;
    int known = tembra_argument_mode(tembra_get_array(argument), text, &mode);
    mxFree(text);
    if (!known)
        tembra_refuse_args(TEMBRA_MODE_REFUSAL);
    *nrhs -= 1;
    return mode;
}

const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position)
{
    if (nrhs != position + 1)
        return NULL;
    if (mxGetClassID(prhs[position]) != mxSTRUCT_CLASS)
        tembra_refuse_args("The header must be a 1x1 struct array.");
    return prhs[position];
}

const mxArray *tembra_get_comments_arg(const mxArray *comments)
{
    if (mxGetClassID(comments) != mxSTRUCT_CLASS || mxGetNumberOfElements(comments) != 1)
        tembra_refuse_args(TEMBRA_COMMENTS_REFUSAL);
    return comments;
}

static tembra_data_class tembra_data_class_of(const mxArray *array)
{
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: return TEMBRA_DATA_DOUBLE;
    case mxSINGLE_CLASS: return TEMBRA_DATA_SINGLE;
    case mxINT8_CLASS: return TEMBRA_DATA_INT8;
    case mxUINT8_CLASS: return TEMBRA_DATA_UINT8;
    case mxINT16_CLASS: return TEMBRA_DATA_INT16;
    case mxUINT16_CLASS: return TEMBRA_DATA_UINT16;
    case mxINT32_CLASS: return TEMBRA_DATA_INT32;
    case mxUINT32_CLASS: return TEMBRA_DATA_UINT32;
    case mxINT64_CLASS: return TEMBRA_DATA_INT64;
    case mxUINT64_CLASS: return TEMBRA_DATA_UINT64;
    case mxLOGICAL_CLASS: return TEMBRA_DATA_LOGICAL;
    case mxCHAR_CLASS: return TEMBRA_DATA_CHAR;
    default: return TEMBRA_DATA_OTHER;
    }
}

tembra_array tembra_get_array(const mxArray *array)
{
    tembra_array value;
    value.data_class = tembra_data_class_of(array);
    const mwSize *dims = mxGetDimensions(array);
    value.dims.assign(dims, dims + mxGetNumberOfDimensions(array));
    value.complex = mxIsComplex(array);
    value.sparse = mxIsSparse(array);
    if (value.data_class != TEMBRA_DATA_CHAR && value.data_class != TEMBRA_DATA_OTHER) {
        value.data = mxGetData(array);
        if (value.complex)
            value.imaginary = mxGetImagData(array);
    }
    /* A sparse array stores only its non-zero elements: a scalar that
     * stores none is a zero, which the host's scalar value gives as well. */
    static const double zero_parts[2] = {0.0, 0.0};
    if (value.sparse && (mxGetN(array) == 0 || mxGetJc(array)[1] == 0)) {
        value.data = zero_parts;
        value.imaginary = value.complex ? &zero_parts[1] : NULL;
    }
    return value;
}

/* The text of a char array column by column, one byte a character; a
 * character beyond 8 bits becomes 0x7f, which the core refuses. */
static std::string tembra_get_text(const mxArray *text)
{
    /* The host's characters are 8 bits wide (GNU Octave) or 16 (MATLAB). */
    typedef std::make_unsigned<mxChar>::type code;
    size_t count = mxGetNumberOfElements(text);
    const mxChar *chars = mxGetChars(text);
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; i++) {
        unsigned int c = (code)chars[i];
        bytes[i] = (char)(c > 255 ? 0x7f : c);
    }
    return bytes;
}

/* The texts of a cell array whose every cell is a char row or empty. */
static void tembra_get_cell_texts(const mxArray *cells, tembra_field_value *field)
{
    size_t count = mxGetNumberOfElements(cells);
    std::vector<std::string> texts;
    for (size_t k = 0; k < count; k++) {
        const mxArray *cell = mxGetCell(cells, (mwIndex)k);
        if (!cell || !mxIsChar(cell) ||
            (mxGetNumberOfElements(cell) > 0 && (mxGetNumberOfDimensions(cell) != 2 || mxGetM(cell) != 1)))
            return;
        texts.push_back(tembra_get_text(cell));
    }
    field->cell_of_texts = true;
    field->cells = std::move(texts);
}

tembra_fields tembra_get_fields(const mxArray *header)
{
    tembra_fields fields;
    if (!header)
        return fields;
    int nfields = mxGetNumberOfFields(header);
    /* A struct array without elements has no values; the host does not
     * check the index. */
    bool has_element = mxGetNumberOfElements(header) > 0;
    fields.resize((size_t)(nfields > 0 ? nfields : 0));
    for (int i = 0; i < nfields; i++) {
        tembra_field_value &field = fields[(size_t)i];
        field.name = mxGetFieldNameByNumber(header, i);
        const mxArray *value = has_element ? mxGetField(header, 0, field.name.c_str()) : NULL;
        field.assigned = value != NULL;
        if (!value)
            continue;
        field.value = tembra_get_array(value);
        if (field.value.data_class == TEMBRA_DATA_CHAR)
            field.text = tembra_get_text(value);
        if (mxIsCell(value))
            tembra_get_cell_texts(value, &field);
    }
    return fields;
}
