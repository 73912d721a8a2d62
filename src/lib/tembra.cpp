/*
 * MEX bridge: the call of a gateway, which prints and raises what the call
 * reported and converts its arguments, and host arrays and header structs
 * as the core's plain values.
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

static void tembra_mex_print_line(const tembra_line &line)
{
    std::string text = tembra_format_line(line);
    if (!text.empty())
        mexPrintf("%s", text.c_str());
}

/* A warning or hint: its line, if any, then the host's warning. */
static void tembra_mex_print_warning(const tembra_line &warning)
{
    tembra_mex_print_line(warning);
    mexWarnMsgIdAndTxt(warning.site->identifier, "%s", tembra_warning_text(warning));
}

/* Copies a char array into a host-allocated, NUL-terminated buffer. Returns
 * NULL when the name would reach CFITSIO other than whole: the host's
 * conversion did not fit, or the text holds a NUL character. */
static char *tembra_mex_copy_string(const mxArray *text)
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

/* ---- Host values as core values ------------------------------------------ */

static tembra_data_class tembra_mex_data_class_of(const mxArray *array)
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

tembra_array tembra_mex_array(const mxArray *array)
{
    tembra_array value;
    value.data_class = tembra_mex_data_class_of(array);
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
std::string tembra_get_text(const mxArray *text)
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
static void tembra_mex_cell_texts(const mxArray *cells, tembra_field_value *field)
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

/* ---- The call ------------------------------------------------------------- */

tembra_mode tembra_mex_call::mode(const tembra_mode_form &form)
{
    tembra_mode mode = TEMBRA_MODE_DEFAULT;
    const int at = form.comments_position;
    const int comments = at >= 0 && at < nrhs_ && mxGetClassID(prhs_[at]) == mxSTRUCT_CLASS;
    if (nrhs_ < 1 || !tembra_mode_given(form, nrhs_, mxIsChar(prhs_[nrhs_ - 1]), comments))
        return mode;
    const mxArray *argument = prhs_[nrhs_ - 1];
    char *text = mxIsChar(argument) ? tembra_mex_copy_string(argument) : NULL;
    int known = tembra_argument_mode(tembra_mex_array(argument), text, &mode);
    mxFree(text);
    if (!known)
        refuse(TEMBRA_MODE_REFUSAL);
    nrhs_ -= 1;
    return mode;
}

void tembra_mex_call::check_counts(bool inputs_ok, const char *inputs_message, int max_results) const
{
    if (!inputs_ok)
        refuse(inputs_message);
    if (nlhs_ > max_results)
        refuse("Too many output arguments.");
}

void tembra_mex_call::refuse(const char *message) const
{
    mexErrMsgIdAndTxt(TEMBRA_ARGS_IDENTIFIER, "%s", message);
}

bool tembra_mex_call::is_text(int position) const
{
    return mxIsChar(prhs_[position]);
}

const char *tembra_mex_call::text_row(int position) const
{
    return mxGetM(prhs_[position]) == 1 ? tembra_mex_copy_string(prhs_[position]) : NULL;
}

const char *tembra_mex_call::filename(int position) const
{
    if (!is_text(position))
        refuse("Input must be a string (filename).");
    const char *filename = text_row(position);
    if (!filename)
        refuse("Input must be a row vector string (filename).");
    return filename;
}

const mxArray *tembra_mex_call::header_arg(int position) const
{
    if (mxGetClassID(prhs_[position]) != mxSTRUCT_CLASS)
        refuse("The header must be a 1x1 struct array.");
    return prhs_[position];
}

bool tembra_mex_call::is_struct(int position) const
{
    return mxGetClassID(prhs_[position]) == mxSTRUCT_CLASS;
}

const mxArray *tembra_mex_call::comments_arg(int position) const
{
    const mxArray *comments = prhs_[position];
    if (mxGetClassID(comments) != mxSTRUCT_CLASS || mxGetNumberOfElements(comments) != 1)
        refuse(TEMBRA_COMMENTS_REFUSAL);
    return comments;
}

tembra_fields tembra_mex_call::fields(const mxArray *header) const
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
        field.value = tembra_mex_array(value);
        if (field.value.data_class == TEMBRA_DATA_CHAR)
            field.text = tembra_get_text(value);
        if (mxIsCell(value))
            tembra_mex_cell_texts(value, &field);
    }
    return fields;
}

tembra_array tembra_mex_call::array(int position) const
{
    return tembra_mex_array(prhs_[position]);
}

tembra_failure tembra_mex_call::failure() const
{
    tembra_failure failure;
#if !defined(MATLAB_MEX_FILE)
    failure.interrupted = tembra_mex_interrupted;
#endif
    return failure;
}

const tembra_site *tembra_mex_call::report(const tembra_failure &failure) const
{
    for (const tembra_line &warning : failure.warnings)
        tembra_mex_print_warning(warning);
    if (!failure)
        return NULL;
    tembra_mex_print_line(failure.failed);
    for (const tembra_line &hint : failure.hints)
        tembra_mex_print_warning(hint);
    return failure.failed.site;
}

void tembra_mex_call::raise(const tembra_site *failed) const
{
    if (failed)
        mexErrMsgIdAndTxt(failed->identifier, "%s", failed->message);
}

void tembra_mex_call::return_header(const tembra_header *header)
{
    plhs_[0] = tembra_mex_header_struct(header, nlhs_ > 1 ? &plhs_[1] : NULL);
    if (nlhs_ > 2)
        plhs_[2] = tembra_mex_card_matrix(header->cards);
}

void tembra_mex_call::return_read(storage &read, const tembra_failure &failure)
{
    plhs_[0] = read.result(failure);
}

void tembra_mex_call::return_hdus(const std::vector<tembra_hdu> &hdus)
{
    if (nlhs_ > 0) {
        plhs_[0] = tembra_mex_hdu_struct(hdus);
        return;
    }
    for (const std::string &line : tembra_hdu_lines(hdus))
        mexPrintf("%s", line.c_str());
}
