/*
 * Reading the primary image through the MEX interface: the host arrays the
 * core's reads fill.
 */
#include "tembra.h"

void *tembra_mex_storage::allocate(tembra_data_class class_id, const std::vector<size_t> &extents, size_t count)
{
    /* The read writes every element, so the storage is taken unzeroed from
     * the host's allocator, which saves a pass over it. */
    const mwSize empty[2] = {0, 0};
    array_ = mxCreateNumericArray(2, empty, tembra_mex_host_class(class_id), mxREAL);
    /* The host may have given the empty array storage of its own. */
    if (count > 0) {
        mxFree(mxGetData(array_));
        mxSetData(array_, mxMalloc(count * mxGetElementSize(array_)));
    }
    std::vector<mwSize> dims(extents.begin(), extents.end());
    mxSetDimensions(array_, dims.data(), (mwSize)dims.size());
    return mxGetData(array_);
}

mxArray *tembra_mex_storage::result(const tembra_failure &failure)
{
    mxArray *array = array_;
    array_ = NULL;
    if (failure && array) {
        mxDestroyArray(array);
        array = NULL;
    }
    return array;
}
