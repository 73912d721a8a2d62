/*
 * Regions of an image and reading them into storage the caller provides:
 * the extents of a region, the class and datatype that BITPIX selects, the
 * checks made before any storage is asked for, and the read itself.
 */
#include "tembra_core.h"

#include <stdlib.h>

/* The host takes at least two dimensions: a one-axis region is a column. */
static int tembra_region_ndims(int naxis)
{
    return naxis > 2 ? naxis : 2;
}

std::vector<size_t> tembra_get_region_size(const long *first, const long *last, int naxis)
{
    std::vector<size_t> extents((size_t)tembra_region_ndims(naxis), 1);
    for (int k = 0; k < naxis; k++)
        extents[(size_t)k] = (size_t)(last[k] - first[k] + 1);
    return extents;
}

int tembra_is_whole_image(const tembra_info *info, const long *first, const long *last)
{
    if (info->naxis < 1 || info->naxis > 9)
        return 0;
    for (int k = 0; k < info->naxis; k++) {
        if (first[k] != 1 || last[k] != info->naxes[k])
            return 0;
    }
    return 1;
}

int tembra_read_datatype(int bitpix, tembra_class *class_id, size_t *element_size)
{
    switch (bitpix) {
    case BYTE_IMG: *class_id = TEMBRA_CLASS_UINT8; *element_size = 1; return TBYTE;
    case SHORT_IMG: *class_id = TEMBRA_CLASS_INT16; *element_size = 2; return TSHORT;
    case LONG_IMG: *class_id = TEMBRA_CLASS_INT32; *element_size = 4; return TINT;
    case FLOAT_IMG: *class_id = TEMBRA_CLASS_SINGLE; *element_size = 4; return TFLOAT;
    case DOUBLE_IMG: *class_id = TEMBRA_CLASS_DOUBLE; *element_size = 8; return TDOUBLE;
    default: return 0;
    }
}

size_t tembra_prepare_read(const char *filename, const tembra_info *info, const std::vector<size_t> &extents,
                           size_t max_count, tembra_class *class_id, tembra_failure *failure)
{
    if (*failure || tembra_refuse_name(filename, 0, TEMBRA_SITE_IMAGE_OPEN, failure))
        return 0;
    size_t element_size;
    if (!tembra_read_datatype(info->bitpix, class_id, &element_size)) {
        tembra_fail(failure, TEMBRA_SITE_READ_BITPIX, info->bitpix);
        return 0;
    }
    /* Pixels the file does not hold are not read, however many its header
     * declares, and no storage is asked for them. */
    if (info->truncated) {
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, END_OF_FILE, failure);
        return 0;
    }
    size_t count = 1;
    size_t bytes = 0;
    int fits = 1;
    for (size_t k = 0; fits && k < extents.size(); k++)
        fits = tembra_multiply_size(count, extents[k], &count);
    if (!fits || count > max_count || !tembra_multiply_size(count, element_size, &bytes)) {
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, ARRAY_TOO_BIG, failure);
        return 0;
    }
    return count;
}

void tembra_read_image_execute(const tembra_info *info, void *pixels, size_t count, fitsfile *file,
                               long *first, long *last, long *increments, int *status)
{
    tembra_class class_id;
    size_t element_size;
    int datatype = tembra_read_datatype(info->bitpix, &class_id, &element_size);
    /* An image with a zero-length axis has no pixels to read; CFITSIO would
     * still write into the empty storage. */
    if (info->naxis > 0 && count == 0)
        return;

    /* No null value: BLANK pixels come as stored, NaN pixels stay NaN. */
    if (tembra_is_whole_image(info, first, last))
        ffgpv(file, datatype, 1, (LONGLONG)count, NULL, pixels, NULL, status);
    else
        ffgsv(file, datatype, first, last, increments, NULL, pixels, NULL, status);
}

void tembra_read_image_impl(const char *filename, const tembra_info *info, long *first, long *last,
                            long *increments, void *pixels, size_t count, tembra_failure *failure)
{
    if (*failure)
        return;
    fitsfile *file = NULL;
    int status = 0;
    if (ffopen(&file, filename, READONLY, &status)) {
        tembra_report_status(TEMBRA_SITE_IMAGE_OPEN, status, failure);
        return;
    }
    tembra_read_image_execute(info, pixels, count, file, first, last, increments, &status);
    /* A failed read leaves its status, which the close keeps. */
    if (ffclos(file, &status))
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, status, failure);
}

long *tembra_new_vector(int count)
{
    return (long *)malloc((count > 0 ? (size_t)count : 1) * sizeof(long));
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
