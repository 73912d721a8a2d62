/*
 * Host bridge: failure reporting, the argument conversions that several
 * gateways share, and the validation and conversion of pixel coordinates.
 */
#include "tembra.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

void tembra_report_status(int site, int status, const char *message, const char **failure)
{
    mexPrintf("%-2d An error occurred: %d\n", site, status);
    *failure = message;
}

int tembra_refuse_name(const char *filename, int writing, int site, const char *message,
                       const char **failure)
{
    int status = tembra_check_name(filename, writing);
    if (status)
        tembra_report_status(site, status, message, failure);
    return status != 0;
}

void tembra_close_quietly(fitsfile *file)
{
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
}

void tembra_raise(const char *failure)
{
    if (failure)
        mexErrMsgTxt(failure);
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
        mexErrMsgTxt("Input must be a string (filename).");
    char *filename = mxGetM(argument) == 1 ? tembra_copy_string(argument) : NULL;
    if (!filename)
        mexErrMsgTxt("Input must be a row vector string (filename).");
    return filename;
}

const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position)
{
    if (nrhs == position + 1) {
        if (mxGetClassID(prhs[position]) != mxSTRUCT_CLASS)
            mexErrMsgTxt("The header must be a 1x1 struct array.");
        return prhs[position];
    }
    const mwSize dims[2] = {1, 1};
    const char *names[1] = {"_nil_"};
    return mxCreateStructArray(2, dims, 1, names);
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
                             const tembra_info *info, const char **failure)
{
    if (*failure)
        return;
    if (!tembra_is_coordinate(first) || !tembra_is_coordinate(last)) {
        *failure = "Invalid coordinate.";
        return;
    }

    const size_t naxis = (size_t)info->naxis;
    const struct {
        bool fails;
        const char *line;
    } shape_checks[] = {
        {mxGetNumberOfDimensions(first) > 2,
         "40 Too many  in your starting pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetNumberOfDimensions(last) > 2,
         "41 Too many dimensions in your ending pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetM(first) != 1,
         "42 Too many rows in your starting pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetM(last) != 1,
         "43 Too many rows in your ending pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetN(first) < naxis,
         "44 Not enough values in row vector defining starting pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetN(first) > naxis,
         "45 Too many values in row vector defining starting pixel coordinate. It must be a 1x%d vector.\n"},
        {mxGetN(last) < naxis,
         "46 Not enough values in row vector defining end pixel coordinate.It must be a 1x%d vector.\n"},
        {mxGetN(last) > naxis,
         "47 Too many values in row vector defining starting pixel coordinate.It must be a 1x%d vector.\n"},
    };
    for (const auto &check : shape_checks) {
        if (check.fails) {
            mexPrintf(check.line, info->naxis);
            *failure = "Invalid coordinate.";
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
            mexPrintf("36 Invalid component at index %d of starting pixel: %d\n", index,
                      tembra_saturate_int32(f));
            *failure = "Starting coordinate out of range.";
            return;
        }
        if (!(l >= 1 && l <= length)) {
            mexPrintf("37 Invalid component at index %d of ending pixel: %d\n", index,
                      tembra_saturate_int32(l));
            *failure = "Ending coordinate out of range.";
            return;
        }
        if (f > l) {
            mexPrintf("38 Component at index %d of starting pixel must beless than or equal to "
                      "component %d of ending pixel.\n",
                      index, index);
            *failure = "Invalid subset (hyper)region.";
            return;
        }
    }
}

mxArray *tembra_get_lpixels(const mxArray *first, const mxArray *data,
                            const tembra_info *info, const char **failure)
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

static long *tembra_new_vector(int count)
{
    return (long *)malloc((count > 0 ? (size_t)count : 1) * sizeof(long));
}

long *tembra_convert_dbl2long(const mxArray *coordinate, int count)
{
    long *vector = tembra_new_vector(count);
    for (int k = 0; vector && k < count; k++)
        vector[k] = (long)tembra_coordinate_value(coordinate, (size_t)k);
    return vector;
}

long *tembra_convert_int2long(const int *values, int count)
{
    long *vector = tembra_new_vector(count);
    for (int k = 0; vector && k < count; k++)
        vector[k] = values[k];
    return vector;
}

long *tembra_create_ones_vector(int count)
{
    long *vector = tembra_new_vector(count);
    for (int k = 0; vector && k < count; k++)
        vector[k] = 1;
    return vector;
}
