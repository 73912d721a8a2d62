/*
 * MEX bridge: printing and raising what a call reported, the argument
 * conversions that several gateways share, and the validation and
 * conversion of pixel coordinates.
 */
#include "tembra.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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

const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position)
{
    if (nrhs == position + 1) {
        if (mxGetClassID(prhs[position]) != mxSTRUCT_CLASS)
            tembra_refuse_args("The header must be a 1x1 struct array.");
        return prhs[position];
    }
    const mwSize dims[2] = {1, 1};
    const char *names[1] = {"_nil_"};
    return mxCreateStructArray(2, dims, 1, names);
}

int tembra_header_cards(const mxArray *header)
{
    if (mxGetNumberOfElements(header) == 0)
        return 0;
    long long cards = 0;
    int long_text = 0;
    int nfields = mxGetNumberOfFields(header);
    for (int i = 0; i < nfields; i++) {
        const char *name = mxGetFieldNameByNumber(header, i);
        if (tembra_never_written(tembra_keyword_name(name).c_str()))
            continue;
        const mxArray *value = mxGetField(header, 0, name);
        if (value && mxIsChar(value)) {
            size_t length = mxGetNumberOfElements(value);
            cards += tembra_text_cards(length);
            long_text |= length > 68;
        } else {
            cards += 1;
        }
    }
    /* CFITSIO's notice of the long-string convention. */
    if (long_text)
        cards += 4;
    return cards > INT_MAX ? INT_MAX : (int)cards;
}

/* Coordinates may come in any real, full numeric class. */
static int tembra_is_coordinate(const mxArray *coordinate)
{
    return mxIsNumeric(coordinate) && !mxIsComplex(coordinate) && !mxIsSparse(coordinate);
}

/* Element k of a coordinate array of any numeric class, as a double. */
static double tembra_coordinate_value(const mxArray *coordinate, size_t k)
{
    const void *data = mxGetData(coordinate);
    switch (mxGetClassID(coordinate)) {
    case mxDOUBLE_CLASS: return ((const double *)data)[k];
    case mxSINGLE_CLASS: return ((const float *)data)[k];
    case mxINT8_CLASS: return ((const int8_t *)data)[k];
    case mxUINT8_CLASS: return ((const uint8_t *)data)[k];
    case mxINT16_CLASS: return ((const int16_t *)data)[k];
    case mxUINT16_CLASS: return ((const uint16_t *)data)[k];
    case mxINT32_CLASS: return ((const int32_t *)data)[k];
    case mxUINT32_CLASS: return ((const uint32_t *)data)[k];
    case mxINT64_CLASS: return (double)((const int64_t *)data)[k];
    case mxUINT64_CLASS: return (double)((const uint64_t *)data)[k];
    default: return 0.0;
    }
}

void tembra_check_coordinate(const mxArray *first, const mxArray *last,
                             const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    if (!tembra_is_coordinate(first) || !tembra_is_coordinate(last)) {
        tembra_fail(failure, TEMBRA_SITE_COORDINATE_CLASS);
        return;
    }

    const size_t naxis = (size_t)info->naxis;
    const struct {
        bool fails;
        tembra_site_id site;
    } shape_checks[] = {
        {mxGetNumberOfDimensions(first) > 2, TEMBRA_SITE_FIRST_DIMENSIONS},
        {mxGetNumberOfDimensions(last) > 2, TEMBRA_SITE_LAST_DIMENSIONS},
        {mxGetM(first) != 1, TEMBRA_SITE_FIRST_ROWS},
        {mxGetM(last) != 1, TEMBRA_SITE_LAST_ROWS},
        {mxGetN(first) < naxis, TEMBRA_SITE_FIRST_TOO_SHORT},
        {mxGetN(first) > naxis, TEMBRA_SITE_FIRST_TOO_LONG},
        {mxGetN(last) < naxis, TEMBRA_SITE_LAST_TOO_SHORT},
        {mxGetN(last) > naxis, TEMBRA_SITE_LAST_TOO_LONG},
    };
    for (const auto &check : shape_checks) {
        if (check.fails) {
            tembra_fail(failure, check.site, info->naxis);
            return;
        }
    }

    /* The negated comparisons also refuse NaN. */
    for (size_t k = 0; k < naxis; k++) {
        double f = tembra_coordinate_value(first, k);
        double l = tembra_coordinate_value(last, k);
        double length = (double)info->naxes[k];
        int index = (int)k + 1;
        if (!(f >= 1 && f <= length)) {
            tembra_fail(failure, TEMBRA_SITE_FIRST_RANGE, index, tembra_saturate_int32(f));
            return;
        }
        if (!(l >= 1 && l <= length)) {
            tembra_fail(failure, TEMBRA_SITE_LAST_RANGE, index, tembra_saturate_int32(l));
            return;
        }
        if (f > l) {
            tembra_fail(failure, TEMBRA_SITE_REGION_ORDER, index, index);
            return;
        }
    }
}

mxArray *tembra_get_lpixels(const mxArray *first, const mxArray *data,
                            const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return NULL;
    const size_t naxis = (size_t)info->naxis;
    const mwSize dims[2] = {1, (mwSize)naxis};
    mxArray *last = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
    double *values = (double *)mxGetData(last);

    /* A first pixel too short or of the wrong class is refused by the
     * coordinate check that follows; only the values it has are read. */
    size_t available = tembra_is_coordinate(first) ? mxGetNumberOfElements(first) : 0;
    size_t ndims = mxGetNumberOfDimensions(data);
    const mwSize *data_dims = mxGetDimensions(data);
    for (size_t k = 0; k < naxis && k < available; k++) {
        double f = tembra_coordinate_value(first, k);
        values[k] = k < ndims ? (double)data_dims[k] + f - 1 : f;
    }
    return last;
}

long *tembra_convert_dbl2long(const mxArray *coordinate, int count)
{
    long *vector = tembra_new_vector(count);
    for (int k = 0; vector && k < count; k++)
        vector[k] = (long)tembra_coordinate_value(coordinate, (size_t)k);
    return vector;
}
