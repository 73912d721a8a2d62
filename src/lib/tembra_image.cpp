/*
 * The primary image: its description, reading it whole or as a box into a
 * host array, and writing a host array as the whole image or into a box.
 * Pixels go between CFITSIO and the host array's own storage.
 */
#include "tembra.h"

#include <limits.h>
#include <stdlib.h>

tembra_info *tembra_read_info(const char *filename, const char **failure)
{
    if (*failure)
        return NULL;
    fitsfile *file = NULL;
    int status = 0;

    if (ffopen(&file, filename, READONLY, &status)) {
        tembra_report_status(5, status, "Could not open file for reading.", failure);
        return NULL;
    }
    tembra_info *info = (tembra_info *)calloc(1, sizeof *info);
    if (!info) {
        tembra_report_status(5, MEMORY_ALLOCATION, "Could not open file for reading.", failure);
        tembra_close_quietly(file);
        return NULL;
    }
    if (ffgidt(file, &info->bitpix, &status)) {
        tembra_report_status(6, status, "Could not retrieve BITPIX keyword.", failure);
        tembra_free_info(info);
        tembra_close_quietly(file);
        return NULL;
    }
    if (ffgidm(file, &info->naxis, &status)) {
        tembra_report_status(7, status, "Could not retrieve NAXIS, total number of dimensions.", failure);
        tembra_free_info(info);
        tembra_close_quietly(file);
        return NULL;
    }

    size_t count = info->naxis > 0 ? (size_t)info->naxis : 1;
    long *lengths = (long *)malloc(count * sizeof(long));
    info->naxes = (int *)malloc(count * sizeof(int));
    if (!lengths || !info->naxes)
        status = MEMORY_ALLOCATION;
    ffgisz(file, info->naxis, lengths, &status);
    /* The description and the host's dimensions hold 32-bit lengths. */
    for (int k = 0; status == 0 && k < info->naxis; k++) {
        if (lengths[k] < 0 || lengths[k] > INT_MAX)
            status = BAD_NAXES;
        else
            info->naxes[k] = (int)lengths[k];
    }
    free(lengths);
    if (status) {
        tembra_report_status(8, status, "Could not open file for reading.", failure);
        tembra_free_info(info);
        tembra_close_quietly(file);
        return NULL;
    }

    if (ffclos(file, &status)) {
        tembra_report_status(4, status, "Could not close file.", failure);
        tembra_free_info(info);
        return NULL;
    }
    return info;
}

void tembra_free_info(tembra_info *info)
{
    if (!info)
        return;
    free(info->naxes);
    free(info);
}

/* The host takes at least two dimensions: a one-axis region is a column. */
static int tembra_region_ndims(int naxis)
{
    return naxis > 2 ? naxis : 2;
}

mwSize *tembra_get_region_size(const long *first, const long *last, int naxis)
{
    int ndims = tembra_region_ndims(naxis);
    mwSize *extents = (mwSize *)mxCalloc((size_t)ndims, sizeof(mwSize));
    for (int k = 0; k < ndims; k++)
        extents[k] = k < naxis ? (mwSize)(last[k] - first[k] + 1) : 1;
    return extents;
}

/* The region covers the whole image, at most nine axes: CFITSIO's
 * whole-array routines then do the work of its subset routines, faster. */
static int tembra_is_whole_image(const tembra_info *info, const long *first, const long *last)
{
    if (info->naxis < 1 || info->naxis > 9)
        return 0;
    for (int k = 0; k < info->naxis; k++) {
        if (first[k] != 1 || last[k] != info->naxes[k])
            return 0;
    }
    return 1;
}

/* CFITSIO's datatype for reading an image of a BITPIX, and the host class
 * of the result; 0 for a BITPIX that is not read. */
static int tembra_read_datatype(int bitpix, mxClassID *class_id)
{
    switch (bitpix) {
    case BYTE_IMG: *class_id = mxUINT8_CLASS; return TBYTE;
    case SHORT_IMG: *class_id = mxINT16_CLASS; return TSHORT;
    case LONG_IMG: *class_id = mxINT32_CLASS; return TINT;
    case FLOAT_IMG: *class_id = mxSINGLE_CLASS; return TFLOAT;
    case DOUBLE_IMG: *class_id = mxDOUBLE_CLASS; return TDOUBLE;
    default: return 0;
    }
}

mxArray *tembra_create_region_array(const tembra_info *info, const mwSize *extents,
                                    const char **failure)
{
    mxClassID class_id;
    if (!tembra_read_datatype(info->bitpix, &class_id)) {
        mexPrintf("52 Unsupported input BITPIX: %d\n", info->bitpix);
        *failure = "Cannot continue.";
        return NULL;
    }
    /* CFITSIO writes every element of the region, so the storage is taken
     * unzeroed from the host's allocator, which saves a pass over it. */
    const mwSize empty[2] = {0, 0};
    mxArray *array = mxCreateNumericArray(2, empty, class_id, mxREAL);
    int ndims = tembra_region_ndims(info->naxis);
    size_t count = 1;
    for (int k = 0; k < ndims; k++)
        count *= (size_t)extents[k];
    if (count > 0)
        mxSetData(array, mxMalloc(count * mxGetElementSize(array)));
    mxSetDimensions(array, extents, (mwSize)ndims);
    return array;
}

void tembra_read_image_execute(const tembra_info *info, mxArray *array, fitsfile *file,
                               long *first, long *last, long *increments, int *status)
{
    mxClassID class_id;
    int datatype = tembra_read_datatype(info->bitpix, &class_id);
    size_t count = mxGetNumberOfElements(array);
    /* An image with a zero-length axis has no pixels to read; CFITSIO would
     * still write into the empty array's storage. */
    if (info->naxis > 0 && count == 0)
        return;

    /* No null value: BLANK pixels come as stored, NaN pixels stay NaN. */
    void *pixels = mxGetData(array);
    if (tembra_is_whole_image(info, first, last))
        ffgpv(file, datatype, 1, (LONGLONG)count, NULL, pixels, NULL, status);
    else
        ffgsv(file, datatype, first, last, increments, NULL, pixels, NULL, status);
}

mxArray *tembra_read_image_impl(const char *filename, const tembra_info *info,
                                long *first, long *last, long *increments,
                                const char **failure)
{
    if (*failure)
        return NULL;
    fitsfile *file = NULL;
    int status = 0;

    /* The array exists before the file is opened: a host that runs out of
     * memory here raises its own error and finds no file to leave open. */
    mwSize *extents = tembra_get_region_size(first, last, info->naxis);
    mxArray *array = tembra_create_region_array(info, extents, failure);
    mxFree(extents);
    if (*failure)
        return NULL;

    if (ffopen(&file, filename, READONLY, &status)) {
        tembra_report_status(9, status, "Could not open file for reading.", failure);
        mxDestroyArray(array);
        return NULL;
    }
    tembra_read_image_execute(info, array, file, first, last, increments, &status);

    /* A failed read leaves its status, which the close keeps. */
    if (ffclos(file, &status)) {
        tembra_report_status(12, status, "Could not close file.", failure);
        mxDestroyArray(array);
        return NULL;
    }
    return array;
}

/* Reads the region between first and last and releases the three vectors. */
static mxArray *tembra_read_region(const char *filename, const tembra_info *info, long *first,
                                   long *last, long *increments, const char **failure)
{
    mxArray *array = NULL;
    if (first && last && increments)
        array = tembra_read_image_impl(filename, info, first, last, increments, failure);
    else if (!*failure)
        tembra_report_status(9, MEMORY_ALLOCATION, "Could not open file for reading.", failure);
    free(first);
    free(last);
    free(increments);
    return array;
}

mxArray *tembra_read_image(const char *filename, const tembra_info *info, const char **failure)
{
    if (*failure)
        return NULL;
    long *first = tembra_create_ones_vector(info->naxis);
    long *last = tembra_convert_int2long(info->naxes, info->naxis);
    long *increments = tembra_create_ones_vector(info->naxis);
    return tembra_read_region(filename, info, first, last, increments, failure);
}

mxArray *tembra_read_subset(const char *filename, const tembra_info *info,
                            const mxArray *first, const mxArray *last,
                            const char **failure)
{
    if (*failure)
        return NULL;
    long *first_pixel = tembra_convert_dbl2long(first, info->naxis);
    long *last_pixel = tembra_convert_dbl2long(last, info->naxis);
    long *increments = tembra_create_ones_vector(info->naxis);
    return tembra_read_region(filename, info, first_pixel, last_pixel, increments, failure);
}

/* ---- Writing ------------------------------------------------------------- */

tembra_info *tembra_calc_info(const mxArray *array, const char **failure)
{
    if (*failure)
        return NULL;
    int bitpix;
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: bitpix = DOUBLE_IMG; break;
    case mxSINGLE_CLASS: bitpix = FLOAT_IMG; break;
    case mxINT8_CLASS:
    case mxUINT8_CLASS: bitpix = BYTE_IMG; break;
    case mxINT16_CLASS:
    case mxUINT16_CLASS: bitpix = SHORT_IMG; break;
    case mxINT32_CLASS:
    case mxUINT32_CLASS: bitpix = LONG_IMG; break;
    default:
        mexPrintf("32 Unsupported data type for header image.\n");
        *failure = "Cannot continue.";
        return NULL;
    }

    int naxis = (int)mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    tembra_info *info = (tembra_info *)calloc(1, sizeof *info);
    if (info)
        info->naxes = (int *)malloc((size_t)naxis * sizeof(int));
    if (!info || !info->naxes) {
        tembra_free_info(info);
        mexPrintf("32 Unsupported data type for header image.\n");
        *failure = "Cannot continue.";
        return NULL;
    }
    info->naxis = naxis;
    info->bitpix = bitpix;
    info->skip_resize = 0;
    for (int k = 0; k < naxis; k++)
        info->naxes[k] = (int)dims[k];
    return info;
}

/* CFITSIO's datatype for writing an array of a host class, or 0 when the
 * class has no write routine. */
static int tembra_write_datatype(mxClassID class_id)
{
    switch (class_id) {
    case mxDOUBLE_CLASS: return TDOUBLE;
    case mxSINGLE_CLASS: return TFLOAT;
    case mxUINT8_CLASS: return TBYTE;
    case mxINT16_CLASS: return TSHORT;
    case mxUINT16_CLASS: return TUSHORT;
    case mxINT32_CLASS: return TINT;
    case mxUINT32_CLASS: return TUINT;
    default: return 0;
    }
}

void tembra_check_image_data(const mxArray *array, const char **failure)
{
    if (*failure)
        return;
    int writable = tembra_write_datatype(mxGetClassID(array)) != 0;
    /* A sparse array's data block holds only its non-zero elements, a
     * complex array's imaginary parts would be dropped, images have at most
     * nine axes, and their description holds 32-bit lengths. */
    size_t ndims = mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    for (size_t k = 0; k < ndims; k++) {
        if ((size_t)dims[k] > (size_t)INT_MAX)
            writable = 0;
    }
    if (!writable || mxIsSparse(array) || mxIsComplex(array) || ndims > 9) {
        mexPrintf("51 Unsupported data type for image.\n");
        *failure = "Cannot continue.";
    }
}

void tembra_write_image_execute(fitsfile *file, const mxArray *array, const tembra_info *info,
                                long *first, long *last, int *status)
{
    int datatype = tembra_write_datatype(mxGetClassID(array));
    /* CFITSIO converts each element to the image's BITPIX. */
    void *data = mxGetData(array);
    if (tembra_is_whole_image(info, first, last))
        ffppr(file, datatype, 1, (LONGLONG)mxGetNumberOfElements(array), data, status);
    else
        ffpss(file, datatype, first, last, data, status);
}

void tembra_write_image_impl(const char *filename, const mxArray *header,
                             const mxArray *array, long *first, long *last,
                             const tembra_info *info, const char **failure)
{
    if (*failure)
        return;
    long *axis_lengths = tembra_convert_int2long(info->naxes, info->naxis);
    if (!axis_lengths) {
        tembra_report_status(20, MEMORY_ALLOCATION, "Could not create new FITS file.", failure);
        return;
    }
    /* One open serves the header fields and the pixels. A missing file is
     * created with the image's final size, so its data are written once. */
    int checksummed;
    fitsfile *file = tembra_open_header(filename, info->bitpix, info->naxis, axis_lengths, &checksummed, failure);
    tembra_write_fields(file, header, failure);
    int status = 0;
    if (!*failure && !info->skip_resize && ffrsim(file, info->bitpix, info->naxis, axis_lengths, &status)) {
        tembra_report_status(14, status, "Could not resize FITS file image.", failure);
        tembra_close_quietly(file);
    }
    free(axis_lengths);
    if (*failure)
        return;

    /* An empty array leaves an image without pixels, which is complete. */
    if (mxGetNumberOfElements(array) > 0)
        tembra_write_image_execute(file, array, info, first, last, &status);
    if (status) {
        tembra_report_status(15, status, "Could not write the image to the FITS file.", failure);
        tembra_close_quietly(file);
        return;
    }
    tembra_close_header(file, checksummed, status, 39, "Could not close file.", failure);
}

/* Writes the region between the two vectors and releases them. */
static void tembra_write_region(const char *filename, const mxArray *header, const mxArray *array,
                                long *first, long *last, const tembra_info *info,
                                const char **failure)
{
    if (first && last)
        tembra_write_image_impl(filename, header, array, first, last, info, failure);
    else if (!*failure)
        tembra_report_status(20, MEMORY_ALLOCATION, "Could not create new FITS file.", failure);
    free(first);
    free(last);
}

void tembra_write_image(const char *filename, const mxArray *header,
                        const mxArray *array, const char **failure)
{
    tembra_info *info = tembra_calc_info(array, failure);
    tembra_check_image_data(array, failure);
    tembra_check_fields(header, failure);
    if (*failure) {
        tembra_free_info(info);
        return;
    }
    long *first = tembra_create_ones_vector(info->naxis);
    long *last = tembra_convert_int2long(info->naxes, info->naxis);
    tembra_write_region(filename, header, array, first, last, info, failure);
    tembra_free_info(info);
}

/* Data dimensions beyond the image's axes must have length 1: the box is
 * as long as the data along each of them, and the image has no room. */
static void tembra_check_extra_dims(const mxArray *data, const tembra_info *info, const char **failure)
{
    if (*failure)
        return;
    size_t ndims = mxGetNumberOfDimensions(data);
    const mwSize *dims = mxGetDimensions(data);
    for (size_t k = (size_t)info->naxis; k < ndims; k++) {
        if (dims[k] != 1) {
            mexPrintf("37 Invalid component at index %d of ending pixel: %d\n", (int)k + 1,
                      dims[k] > INT_MAX ? INT_MAX : (int)dims[k]);
            *failure = "Ending coordinate out of range.";
            return;
        }
    }
}

void tembra_write_subset(const char *filename, const mxArray *header,
                         const mxArray *data, const mxArray *first,
                         const mxArray *last, const tembra_info *info,
                         const char **failure)
{
    tembra_check_extra_dims(data, info, failure);
    tembra_check_image_data(data, failure);
    tembra_check_fields(header, failure);
    if (*failure)
        return;
    long *first_pixel = tembra_convert_dbl2long(first, info->naxis);
    long *last_pixel = tembra_convert_dbl2long(last, info->naxis);
    /* CFITSIO's subset writer takes at most seven axes; a box of an image
     * with more must be the whole image. */
    if (first_pixel && last_pixel && info->naxis > 7 && !tembra_is_whole_image(info, first_pixel, last_pixel)) {
        mexPrintf("51 Unsupported data type for image.\n");
        *failure = "Cannot continue.";
    }
    tembra_write_region(filename, header, data, first_pixel, last_pixel, info, failure);
}
