// Feeds arbitrary bytes as a whole FITS file through the image path, for the
// primary image and for the first extension: the header reader, the image
// describer, the extents of a box of at most two pixels along each axis and
// the read of that box, and the read of the whole image when it is small.
#include "fuzz_host.h"

#include <stdlib.h>

#include <vector>

// The bytes a read may take at most, counting 8 a pixel.
static const size_t read_limit = 1 << 20;

// Checks the extents of the box between first and last (both within the
// image), and reads it when it is small: the checks before the read give a
// count of exactly the box's elements, or a failure.
static void read_box(const char *path, const tembra_info *info, long *first, long *last)
{
    std::vector<size_t> extents = tembra_get_region_size(first, last, info->naxis);
    size_t ndims = info->naxis > 2 ? (size_t)info->naxis : 2;
    if (extents.size() != ndims)
        __builtin_trap();
    size_t bytes = 8;
    size_t elements = 1;
    for (size_t k = 0; k < ndims; k++) {
        long expected = (int)k < info->naxis ? last[k] - first[k] + 1 : 1;
        if (extents[k] != (size_t)expected)
            __builtin_trap();
        if (!tembra_multiply_size(bytes, extents[k], &bytes))
            bytes = SIZE_MAX;
        elements *= extents[k];
    }
    if (bytes > read_limit)
        return;
    tembra_failure failure;
    tembra_class class_id;
    size_t count = tembra_prepare_read(path, info, extents, SIZE_MAX, &class_id, &failure);
    if (!failure && count != elements)
        __builtin_trap();
    std::vector<double> pixels(count > 0 ? count : 1);
    long *increments = tembra_create_ones_vector(info->naxis);
    tembra_read_image_impl(path, info, first, last, increments, pixels.data(), count, &failure);
    free(increments);
}

// Describes the image of the HDU that a name selects and reads boxes of it.
static void read_image(const char *path)
{
    tembra_info *info = tembra_fuzz_describe(path);
    int has_pixels = info && info->naxis > 0;
    for (int k = 0; has_pixels && k < info->naxis; k++)
        has_pixels = info->naxes[k] > 0;
    if (has_pixels) {
        long *first = tembra_create_ones_vector(info->naxis);
        long *last = tembra_convert_int2long(info->naxes, info->naxis);
        long *small = tembra_convert_int2long(info->naxes, info->naxis);
        for (int k = 0; k < info->naxis; k++)
            small[k] = last[k] < 2 ? last[k] : 2;
        read_box(path, info, first, small);
        read_box(path, info, first, last);
        free(first);
        free(last);
        free(small);
    }
    tembra_free_info(info);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char path[64];
    char extension[80];
    if (!tembra_fuzz_write(data, size, path, sizeof path))
        return 0;
    read_image(path);
    snprintf(extension, sizeof extension, "%s[1]", path);
    read_image(extension);
    unlink(path);
    return 0;
}
