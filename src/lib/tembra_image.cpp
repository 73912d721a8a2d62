/*
 * The primary image through the MEX interface: reading it whole or as a box
 * into a host array. Pixels go from CFITSIO straight into the host array's
 * own storage.
 */
#include "tembra.h"

#include <stdlib.h>

/* The host class of a core class of pixels. */
static mxClassID tembra_host_class(tembra_class class_id)
{
    switch (class_id) {
    case TEMBRA_CLASS_UINT8: return mxUINT8_CLASS;
    case TEMBRA_CLASS_INT16: return mxINT16_CLASS;
    case TEMBRA_CLASS_INT32: return mxINT32_CLASS;
    case TEMBRA_CLASS_SINGLE: return mxSINGLE_CLASS;
    default: return mxDOUBLE_CLASS;
    }
}

mxArray *tembra_create_region_array(tembra_class class_id, const std::vector<size_t> &extents, size_t count)
{
    /* CFITSIO writes every element of the region, so the storage is taken
     * unzeroed from the host's allocator, which saves a pass over it. */
    const mwSize empty[2] = {0, 0};
    mxArray *array = mxCreateNumericArray(2, empty, tembra_host_class(class_id), mxREAL);
    /* The host may have given the empty array storage of its own. */
    if (count > 0) {
        mxFree(mxGetData(array));
        mxSetData(array, mxMalloc(count * mxGetElementSize(array)));
    }
    std::vector<mwSize> dims(extents.begin(), extents.end());
    mxSetDimensions(array, dims.data(), (mwSize)dims.size());
    return array;
}

mxArray *tembra_read_image_array(const char *filename, const tembra_info *info, long *first, long *last,
                                 long *increments, tembra_failure *failure)
{
    tembra_class class_id;
    std::vector<size_t> extents = tembra_get_region_size(first, last, info->naxis);
    size_t count = tembra_prepare_read(filename, info, extents, tembra_max_count(), &class_id, failure);
    if (*failure)
        return NULL;
    /* The array exists before the file is opened: a host that runs out of
     * memory here raises its own error and finds no file to leave open. */
    mxArray *array = tembra_create_region_array(class_id, extents, count);
    tembra_read_image_impl(filename, info, first, last, increments, mxGetData(array), count, failure);
    if (*failure) {
        mxDestroyArray(array);
        return NULL;
    }
    return array;
}

/* Reads the region between first and last and releases the three vectors. */
static mxArray *tembra_read_region(const char *filename, const tembra_info *info, long *first,
                                   long *last, long *increments, tembra_failure *failure)
{
    mxArray *array = NULL;
    if (first && last && increments)
        array = tembra_read_image_array(filename, info, first, last, increments, failure);
    else if (!*failure)
        tembra_report_status(TEMBRA_SITE_IMAGE_OPEN, MEMORY_ALLOCATION, failure);
    free(first);
    free(last);
    free(increments);
    return array;
}

mxArray *tembra_read_image(const char *filename, const tembra_info *info, tembra_failure *failure)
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
                            tembra_failure *failure)
{
    if (*failure)
        return NULL;
    long *first_pixel = tembra_convert_dbl2long(first, info->naxis);
    long *last_pixel = tembra_convert_dbl2long(last, info->naxis);
    long *increments = tembra_create_ones_vector(info->naxis);
    return tembra_read_region(filename, info, first_pixel, last_pixel, increments, failure);
}
