// Feeds arbitrary bytes as a whole FITS file through the image path, for the
// primary image and for the first extension: the header reader, the image
// describer, the extents of a box of at most two pixels along each axis and
// the read of that box and of the whole image as pixloadbox reads them, and
// pixload's read of the whole image, when it is small.
#include "fuzz_host.h"

#include <stdlib.h>

#include <vector>

// The bytes a read may take at most, counting 8 a pixel.
static const size_t read_limit = 1 << 20;

// Storage from the heap for reads of at most read_limit bytes; it records
// what it was asked for.
class fuzz_storage final : public tembra_storage {
public:
    void *allocate(tembra_data_class, const std::vector<size_t> &extents, size_t count) override
    {
        asked_extents = extents;
        asked_count = count;
        pixels.assign(count > 0 ? count : 1, 0);
        return pixels.data();
    }
    bool may_raise() const override { return false; }
    size_t max_count() const override { return read_limit / 8; }
    std::vector<size_t> asked_extents;
    size_t asked_count = SIZE_MAX;
    std::vector<double> pixels;
};

// Reads the box between first and last (both within the image): storage
// is asked for exactly the box's extents and elements, or not at all.
static void read_box(const char *path, const tembra_info *info, const std::vector<long> &first,
                     const std::vector<long> &last)
{
    std::vector<size_t> extents = tembra_box_extents(first.data(), last.data(), info->naxis);
    size_t ndims = info->naxis > 2 ? (size_t)info->naxis : 2;
    if (extents.size() != ndims)
        __builtin_trap();
    size_t elements = 1;
    for (size_t k = 0; k < ndims; k++) {
        long expected = (int)k < info->naxis ? last[k] - first[k] + 1 : 1;
        if (extents[k] != (size_t)expected)
            __builtin_trap();
        if (!tembra_multiply_size(elements, extents[k], &elements))
            elements = SIZE_MAX;
    }
    tembra_failure failure;
    fuzz_storage storage;
    const std::vector<double> first_values(first.begin(), first.end());
    const std::vector<double> last_values(last.begin(), last.end());
    tembra_pixloadbox(path, tembra_double_row(first_values), tembra_double_row(last_values), TEMBRA_MODE_DEFAULT,
                      storage, &failure);
    if (!failure && storage.asked_count != elements)
        __builtin_trap();
    if (storage.asked_count != SIZE_MAX && (storage.asked_count != elements || storage.asked_extents != extents))
        __builtin_trap();
}

// pixload's read of the whole image in each mode, with the choice between
// the file's own bytes and CFITSIO's reader.
static void read_whole(const char *path)
{
    for (tembra_mode mode : {TEMBRA_MODE_DEFAULT, TEMBRA_MODE_PHYSICAL, TEMBRA_MODE_RAW}) {
        tembra_failure failure;
        fuzz_storage storage;
        tembra_pixload(path, mode, storage, &failure);
    }
}

// Describes the image of the HDU that a name selects and reads boxes of it.
static void read_image(const char *path)
{
    const tembra_info_ptr info = tembra_fuzz_describe(path);
    int has_pixels = info && info->naxis > 0;
    for (int k = 0; has_pixels && k < info->naxis; k++)
        has_pixels = info->naxes[k] > 0;
    if (has_pixels) {
        std::vector<long> first((size_t)info->naxis, 1);
        std::vector<long> last(info->naxes.begin(), info->naxes.end());
        std::vector<long> small(last);
        for (long &length : small)
            length = length < 2 ? length : 2;
        read_box(path, info.get(), first, small);
        read_box(path, info.get(), first, last);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char path[64];
    char extension[80];
    if (!tembra_fuzz_write(data, size, path, sizeof path))
        return 0;
    read_image(path);
    read_whole(path);
    snprintf(extension, sizeof extension, "%s[1]", path);
    read_image(extension);
    read_whole(extension);
    unlink(path);
    return 0;
}
