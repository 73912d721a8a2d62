/*
 * MEX bridge: the call of a gateway, the host's output, warnings and errors
 * for what the call reported and its arguments converted, and host arrays
 * and header structs as the core's plain values.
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

/* The host's class of each class of the core's. */
static const struct {
    tembra_data_class data_class;
    mxClassID host_class;
} tembra_mex_classes[] = {
    {TEMBRA_DATA_DOUBLE, mxDOUBLE_CLASS}, {TEMBRA_DATA_SINGLE, mxSINGLE_CLASS},
    {TEMBRA_DATA_INT8, mxINT8_CLASS},     {TEMBRA_DATA_UINT8, mxUINT8_CLASS},
    {TEMBRA_DATA_INT16, mxINT16_CLASS},   {TEMBRA_DATA_UINT16, mxUINT16_CLASS},
    {TEMBRA_DATA_INT32, mxINT32_CLASS},   {TEMBRA_DATA_UINT32, mxUINT32_CLASS},
    {TEMBRA_DATA_INT64, mxINT64_CLASS},   {TEMBRA_DATA_UINT64, mxUINT64_CLASS},
    {TEMBRA_DATA_LOGICAL, mxLOGICAL_CLASS}, {TEMBRA_DATA_CHAR, mxCHAR_CLASS},
};

static tembra_data_class tembra_mex_data_class_of(const mxArray *array)
{
    const mxClassID host_class = mxGetClassID(array);
    for (const auto &row : tembra_mex_classes) {
        if (row.host_class == host_class)
            return row.data_class;
    }
    return TEMBRA_DATA_OTHER;
}

mxClassID tembra_mex_host_class(tembra_data_class class_id)
{
    for (const auto &row : tembra_mex_classes) {
        if (row.data_class == class_id)
            return row.host_class;
    }
    return mxDOUBLE_CLASS;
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
static void tembra_mex_cell_texts(const mxArray *cells, tembra_header_field *field)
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

const char *tembra_mex_call::whole_text(int position) const
{
    return tembra_mex_copy_string(prhs_[position]);
}

void tembra_mex_call::print(const std::string &text) const
{
    mexPrintf("%s", text.c_str());
}

void tembra_mex_call::warn(const char *identifier, const char *text) const
{
    mexWarnMsgIdAndTxt(identifier, "%s", text);
}

void tembra_mex_call::raise_error(const char *identifier, const char *message) const
{
    mexErrMsgIdAndTxt(identifier, "%s", message);
}

int (*tembra_mex_call::interruption())()
{
#if !defined(MATLAB_MEX_FILE)
    return tembra_mex_interrupted;
#else
    return NULL;
#endif
}

bool tembra_mex_call::is_text(int position) const
{
    return mxIsChar(prhs_[position]);
}

bool tembra_mex_call::is_struct(int position) const
{
    return mxGetClassID(prhs_[position]) == mxSTRUCT_CLASS;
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
        tembra_header_field &field = fields[(size_t)i];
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

void tembra_mex_call::return_header(const tembra_header *header)
{
    plhs_[0] = tembra_mex_header_struct(header, outputs() > 1 ? &plhs_[1] : NULL);
    if (outputs() > 2)
        plhs_[2] = tembra_mex_card_matrix(header->cards);
}

void tembra_mex_call::return_read(storage &read, const tembra_failure &failure)
{
    plhs_[0] = read.result(failure);
}

void tembra_mex_call::return_hdus(const std::vector<tembra_hdu> &hdus)
{
    if (outputs() > 0) {
        plhs_[0] = tembra_mex_hdu_struct(hdus);
        return;
    }
    for (const std::string &line : tembra_hdu_lines(hdus))
        mexPrintf("%s", line.c_str());
}
