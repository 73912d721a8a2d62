/*
 * The primary image through the MEX interface: writing a host array as the
 * whole image or into a box. Pixels go from the host array's own storage
 * to CFITSIO.
 */
#include "tembra.h"

/* CFITSIO's internal header, for the value ranges of its conversions and
 * for ffc2dd and ffr2e; it declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <limits.h>
#include <limits>
#include <math.h>
#include <stdlib.h>
#include <strings.h>

/* ---- Writing ------------------------------------------------------------- */

tembra_info *tembra_calc_info(const mxArray *array, tembra_failure *failure)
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
        tembra_fail(failure, TEMBRA_SITE_IMAGE_CLASS);
        return NULL;
    }

    int naxis = (int)mxGetNumberOfDimensions(array);
    const mwSize *dims = mxGetDimensions(array);
    tembra_info *info = (tembra_info *)calloc(1, sizeof *info);
    if (info)
        info->naxes = (int *)malloc((size_t)naxis * sizeof(int));
    if (!info || !info->naxes) {
        tembra_free_info(info);
        tembra_report_status(TEMBRA_SITE_IMAGE_CLASS_STATUS, MEMORY_ALLOCATION, failure);
        return NULL;
    }
    info->naxis = naxis;
    info->bitpix = bitpix;
    info->skip_resize = 0;
    info->bscale = 1;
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

void tembra_check_image_data(const mxArray *array, tembra_failure *failure)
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
        tembra_fail(failure, TEMBRA_SITE_DATA_CLASS);
    }
}

/* The range of stored values of an integer BITPIX, with the margins CFITSIO
 * allows for its rounding; 0 for the floating-point BITPIX, into which
 * CFITSIO converts any value. */
static int tembra_stored_range(int bitpix, double *low, double *high)
{
    switch (bitpix) {
    case BYTE_IMG: *low = DUCHAR_MIN; *high = DUCHAR_MAX; return 1;
    case SHORT_IMG: *low = DSHRT_MIN; *high = DSHRT_MAX; return 1;
    case LONG_IMG: *low = DINT_MIN; *high = DINT_MAX; return 1;
    case LONGLONG_IMG: *low = DLONGLONG_MIN; *high = DLONGLONG_MAX; return 1;
    default: return 0;
    }
}

/* 1 when `outside` holds for none of the values. They are tested in blocks
 * of a constant length, which the compiler vectorises, up to the first
 * block that holds one. */
template <typename T, typename Test>
static int tembra_none_outside(const T *values, size_t count, Test outside)
{
    const size_t block = 64;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        int any = 0;
        for (size_t j = 0; j < block; j++)
            any |= outside(values[i + j]);
        if (any)
            return 0;
    }
    for (; i < count; i++) {
        if (outside(values[i]))
            return 0;
    }
    return 1;
}

/* Whether every element of an array of type T, stored as CFITSIO stores it
 * with the image's scaling, (value - bzero) / bscale, lies within
 * [low, high]. NaN never does: CFITSIO would store an arbitrary integer. */
template <typename T>
static int tembra_all_storable(const mxArray *array, const tembra_info *info, double low, double high)
{
    const double bscale = info->bscale;
    const double bzero = info->bzero;
    auto stored_outside = [=](double value) {
        double stored = (value - bzero) / bscale;
        return !(stored >= low) | !(stored <= high);
    };
    /* An image that holds both extremes of an integer type holds all of
     * its values: no pass over the data is needed. */
    const bool integer = std::numeric_limits<T>::is_integer;
    if (integer && !stored_outside((double)std::numeric_limits<T>::lowest()) &&
        !stored_outside((double)std::numeric_limits<T>::max()))
        return 1;

    const T *values = (const T *)mxGetData(array);
    const size_t count = mxGetNumberOfElements(array);
    if (!integer || bscale != 1 || bzero != 0)
        return tembra_none_outside(values, count, [=](T value) { return stored_outside((double)value); });
    /* Unscaled integers lie within [low, high] when they lie within the
     * integers there, which T holds: they are compared as T. */
    const T least = (T)std::max(ceil(low), (double)std::numeric_limits<T>::lowest());
    const T greatest = (T)std::min(floor(high), (double)std::numeric_limits<T>::max());
    return tembra_none_outside(values, count, [=](T value) { return (value < least) | (value > greatest); });
}

/* Refuses, before any file is touched and with the line and message of
 * CFITSIO's own refusal, data that the image cannot hold once CFITSIO has
 * scaled them. Only pairs of class and image that can fail pay the pass. */
static void tembra_check_image_values(const mxArray *array, const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    double low;
    double high;
    if (!tembra_stored_range(info->bitpix, &low, &high))
        return;
    int storable;
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: storable = tembra_all_storable<double>(array, info, low, high); break;
    case mxSINGLE_CLASS: storable = tembra_all_storable<float>(array, info, low, high); break;
    case mxUINT8_CLASS: storable = tembra_all_storable<unsigned char>(array, info, low, high); break;
    case mxINT16_CLASS: storable = tembra_all_storable<short>(array, info, low, high); break;
    case mxUINT16_CLASS: storable = tembra_all_storable<unsigned short>(array, info, low, high); break;
    case mxINT32_CLASS: storable = tembra_all_storable<int>(array, info, low, high); break;
    case mxUINT32_CLASS: storable = tembra_all_storable<unsigned int>(array, info, low, high); break;
    default: return; /* written not at all, or refused before */
    }
    if (!storable)
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, NUM_OVERFLOW, failure);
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

/* The value of the last field of the header named `keyword` in any case,
 * which the header writer writes to that keyword; NULL when there is none
 * with a value it writes, text or a scalar. */
static const mxArray *tembra_header_value(const mxArray *header, const char *keyword)
{
    const mxArray *found = NULL;
    if (mxGetNumberOfElements(header) == 0)
        return NULL;
    int nfields = mxGetNumberOfFields(header);
    for (int i = 0; i < nfields; i++) {
        /* The field names the keyword as the header writer names it. */
        const char *name = mxGetFieldNameByNumber(header, i);
        int names_keyword = strcasecmp(tembra_keyword_name(name).c_str(), keyword) == 0;
        const mxArray *value = names_keyword ? mxGetField(header, 0, name) : NULL;
        if (value && (mxIsChar(value) || tembra_is_scalar(value)))
            found = value;
    }
    return found;
}

/* The BSCALE or BZERO that CFITSIO takes from the card the header writer
 * writes for the header's field of that name, or `absent`. Doubles and
 * integers are written exactly; singles with 9 significant digits (ffr2e),
 * which CFITSIO reads back as a double (ffc2dd). Text and logical values
 * give no scaling. */
static double tembra_header_scaling(const mxArray *header, const char *keyword, double absent)
{
    const mxArray *value = tembra_header_value(header, keyword);
    if (!value || !mxIsNumeric(value))
        return absent;
    double number = mxGetScalar(value);
    if (mxGetClassID(value) != mxSINGLE_CLASS)
        return number;
    char text[FLEN_VALUE];
    int status = 0;
    ffr2e((float)number, -9, text, &status);
    if (ffc2dd(text, &number, &status))
        return absent;
    return number;
}

/* Removes the BSCALE, BZERO and BLANK of an image being replaced that the
 * call's header does not set: they describe the old pixels, and CFITSIO
 * would apply them to the new ones. Every card of each name goes, and
 * CFITSIO then reads the header's scaling anew (ffdkey: fits_delete_key;
 * ffrdef: fits_set_hdustruc). */
static void tembra_drop_old_scaling(fitsfile *file, const mxArray *header, int *status)
{
    static const char *const keywords[] = {"BSCALE", "BZERO", "BLANK"};
    int dropped = 0;
    for (const char *keyword : keywords) {
        if (tembra_header_value(header, keyword))
            continue;
        while (*status == 0 && ffdkey(file, keyword, status) == 0)
            dropped = 1;
        if (*status == KEY_NO_EXIST)
            *status = 0;
    }
    if (dropped)
        ffrdef(file, status);
}

/* Whether CFITSIO cannot give the open HDU a new size and BITPIX: a table,
 * or a tile-compressed image. Told before the header fields are written, so
 * that such a call changes nothing; *status gets CFITSIO's reason. ffghdt:
 * fits_get_hdu_type. */
static int tembra_cannot_resize(fitsfile *file, int *status)
{
    int hdutype = IMAGE_HDU;
    ffghdt(file, &hdutype, status);
    if (*status)
        return 1;
    if (hdutype != IMAGE_HDU)
        *status = NOT_IMAGE;
    else if (fits_is_compressed_image(file, status))
        *status = DATA_COMPRESSION_ERR;
    return *status != 0;
}

void tembra_write_image_impl(const char *filename, const mxArray *header,
                             const mxArray *array, long *first, long *last,
                             const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    long *axis_lengths = tembra_convert_int2long(info->naxes, info->naxis);
    if (!axis_lengths) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, MEMORY_ALLOCATION, failure);
        return;
    }
    /* One open serves the header fields and the pixels. A missing file is
     * created with the image's final size, so its data are written once. */
    tembra_writing writing;
    fitsfile *file = tembra_open_header(filename, info->bitpix, info->naxis, axis_lengths, !info->skip_resize,
                                        tembra_header_cards(header), &writing, failure);
    int status = 0;
    if (!*failure && !info->skip_resize && tembra_cannot_resize(file, &status)) {
        tembra_report_status(TEMBRA_SITE_IMAGE_RESIZE, status, failure);
        tembra_close_quietly(file);
    }
    tembra_write_fields(file, header, failure);
    if (!*failure && !info->skip_resize) {
        tembra_drop_old_scaling(file, header, &status);
        ffrsim(file, info->bitpix, info->naxis, axis_lengths, &status);
        if (status) {
            tembra_report_status(TEMBRA_SITE_IMAGE_RESIZE, status, failure);
            tembra_close_quietly(file);
        }
    }
    free(axis_lengths);
    if (*failure)
        return;

    /* An empty array leaves an image without pixels, which is complete. */
    if (mxGetNumberOfElements(array) > 0)
        tembra_write_image_execute(file, array, info, first, last, &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, status, failure);
        tembra_close_quietly(file);
        return;
    }
    tembra_close_header(file, &writing, status, TEMBRA_SITE_IMAGE_WRITE_CLOSE, failure);
}

/* Writes the region between the two vectors and releases them. */
static void tembra_write_region(const char *filename, const mxArray *header, const mxArray *array,
                                long *first, long *last, const tembra_info *info,
                                tembra_failure *failure)
{
    if (first && last)
        tembra_write_image_impl(filename, header, array, first, last, info, failure);
    else if (!*failure)
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, MEMORY_ALLOCATION, failure);
    free(first);
    free(last);
}

void tembra_write_image(const char *filename, const mxArray *header,
                        const mxArray *array, tembra_failure *failure)
{
    tembra_info *info = tembra_calc_info(array, failure);
    tembra_check_image_data(array, failure);
    tembra_check_fields(header, failure);
    /* The image takes the scaling that the call's own header sets, and no
     * other (tembra_drop_old_scaling). */
    if (info) {
        info->bscale = tembra_header_scaling(header, "BSCALE", 1);
        info->bzero = tembra_header_scaling(header, "BZERO", 0);
    }
    tembra_check_image_values(array, info, failure);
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
static void tembra_check_extra_dims(const mxArray *data, const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    size_t ndims = mxGetNumberOfDimensions(data);
    const mwSize *dims = mxGetDimensions(data);
    for (size_t k = (size_t)info->naxis; k < ndims; k++) {
        if (dims[k] != 1) {
            tembra_fail(failure, TEMBRA_SITE_LAST_RANGE, (int)k + 1, dims[k] > INT_MAX ? INT_MAX : (int)dims[k]);
            return;
        }
    }
}

void tembra_write_subset(const char *filename, const mxArray *header,
                         const mxArray *data, const mxArray *first,
                         const mxArray *last, const tembra_info *info,
                         tembra_failure *failure)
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
    if (first_pixel && last_pixel && info->naxis > 7 && !tembra_is_whole_image(info, first_pixel, last_pixel))
        tembra_report_status(TEMBRA_SITE_DATA_AXES, BAD_DIMEN, failure);
    /* The pixels are written with the scaling the file held when it was
     * opened: CFITSIO does not apply the header's fields before it reads
     * the header anew. */
    tembra_check_image_values(data, info, failure);
    tembra_write_region(filename, header, data, first_pixel, last_pixel, info, failure);
}
