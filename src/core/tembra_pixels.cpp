/*
 * Boxes of an image and reading them into storage the host provides:
 * the extents of a box, the class and datatype that BITPIX selects, the
 * checks made before any storage is asked for, and the reads of pixload
 * and pixloadbox.
 */
#include "tembra_readers.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

/* The host takes at least two dimensions: a one-axis box is a column. */
static int tembra_box_ndims(int naxis)
{
    return naxis > 2 ? naxis : 2;
}

std::vector<size_t> tembra_box_extents(const long *first, const long *last, int naxis)
{
    std::vector<size_t> extents((size_t)tembra_box_ndims(naxis), 1);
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

/* The number of the box's last pixel in the file's order, from 1: no
 * pixel of the box lies further into the data. LLONG_MAX for one
 * beyond what a long long counts, which no file holds. */
static long long tembra_last_pixel_number(const tembra_info *info, const long *last)
{
    long long number = 1;
    long long stride = 1;
    for (int k = 0; k < info->naxis; k++) {
        long long offset = 0;
        if (__builtin_mul_overflow((long long)(last[k] - 1), stride, &offset) ||
            __builtin_add_overflow(number, offset, &number))
            return LLONG_MAX;
        /* The stride past the last axis is not needed, and may not fit. */
        if (k + 1 < info->naxis && __builtin_mul_overflow(stride, (long long)info->naxes[k], &stride))
            return LLONG_MAX;
    }
    return number;
}

/* What is checked before storage for a box is asked for: the BITPIX, a
 * box that reaches past the pixels a cut-short file holds, and a count
 * of elements beyond `max_count` (the host's limit) or bytes beyond a
 * size_t. Returns the box's element count and sets the plan of its read
 * in the mode. */
static size_t tembra_prepare_read(const tembra_info *info, tembra_mode mode, const long *last,
                                  const std::vector<size_t> &extents, size_t max_count, tembra_read_plan *plan,
                                  tembra_failure *failure)
{
    if (*failure)
        return 0;
    if (!tembra_plan_read(mode, info, plan)) {
        tembra_fail(failure, TEMBRA_SITE_READ_BITPIX, info->bitpix);
        return 0;
    }
    /* Pixels the file does not hold are not read, however many its header
     * declares, and no storage is asked for them. */
    if (info->truncated && (info->naxis < 1 || tembra_last_pixel_number(info, last) > info->readable)) {
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, END_OF_FILE, failure);
        return 0;
    }
    size_t count = 1;
    size_t bytes = 0;
    int fits = 1;
    for (size_t k = 0; fits && k < extents.size(); k++)
        fits = tembra_multiply_size(count, extents[k], &count);
    if (!fits || count > max_count || !tembra_multiply_size(count, plan->element_size, &bytes)) {
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, ARRAY_TOO_BIG, failure);
        return 0;
    }
    return count;
}

/* Storage for the `count` elements of a box from `storage`; NULL, with
 * the failure recorded, when there is none. An empty box needs none. */
static void *tembra_allocate_box(tembra_storage &storage, tembra_data_class class_id,
                                    const std::vector<size_t> &extents, size_t count, tembra_failure *failure)
{
    if (*failure)
        return NULL;
    void *pixels = storage.allocate(class_id, extents, count);
    if (!pixels && count > 0)
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, MEMORY_ALLOCATION, failure);
    return pixels;
}

/* Sets the scaling the plan reads with on the open file; 1 when it
 * failed. An HDU without axes has no scaling to set, and CFITSIO's ffpscl
 * would write through its missing column description; its read fails as in
 * the default mode. ffpscl: fits_set_bscale. */
static int tembra_set_scaling(fitsfile *file, const tembra_info *info, const tembra_read_plan &plan, int *status)
{
    return plan.unscaled && info->naxis > 0 && ffpscl(file, 1.0, 0.0, status);
}

/* 1 when an open file holds the headers of its disk file alone: the pixels
 * must come from the disk. */
static int tembra_headers_alone(const tembra_fits_file &file)
{
    return file.get_deleter().image && !file.get_deleter().image->whole;
}

/* Reads the box of `read` from the open file. A box of a plain name comes
 * straight from the file's bytes, through the lock's descriptor, where
 * they are its pixels as the plan wants them, and the tiles of a
 * compressed image are decoded on several threads where they can be;
 * CFITSIO reads the others, from the disk file where the open one holds
 * its headers alone. */
static void tembra_read_pixels(tembra_fits_file &file, const tembra_name &name, const tembra_box_read &read,
                               int *status)
{
    const tembra_info *info = read.info;
    const tembra_read_plan &plan = *read.plan;
    /* An image with a zero-length axis has no pixels to read; CFITSIO would
     * still write into the empty storage. */
    if (info->naxis > 0 && read.count == 0)
        return;
    if (tembra_set_scaling(file.get(), info, plan, status))
        return;

    /* Without a null value BLANK pixels come as CFITSIO scales them and NaN
     * pixels stay NaN; with NaN as null value BLANK pixels become NaN, and
     * CFITSIO then tells whether there were any. */
    float float_nan = NAN;
    double double_nan = NAN;
    void *null_value = NULL;
    if (plan.blank_as_nan)
        null_value = plan.datatype == TFLOAT ? (void *)&float_nan : (void *)&double_nan;
    int any_null = 0;
    std::vector<long> increments((size_t)std::max(info->naxis, 1), 1);
    if (name.plain && tembra_fast_read(file.get(), read, status))
        return;
    if (tembra_headers_alone(file)) {
        file = tembra_open_fits(name.given.c_str(), READONLY, status);
        if (!file || tembra_set_scaling(file.get(), info, plan, status))
            return;
    }
    /* A tile-compressed image is decoded on several threads under a name
     * that selects its HDU of the disk file and nothing more. */
    const bool selects_hdu = name.plain || name.given == name.path + "[" + name.extension + "]";
    if (info->compressed && name.disk && selects_hdu && tembra_tile_read(file.get(), read, status))
        return;
    if (!tembra_is_whole_image(info, read.first, read.last))
        ffgsv(file.get(), plan.datatype, const_cast<long *>(read.first), const_cast<long *>(read.last),
              increments.data(), null_value, read.pixels, &any_null, status);
    else
        ffgpv(file.get(), plan.datatype, 1, (LONGLONG)read.count, null_value, read.pixels, &any_null, status);
}

/* Opens the file for the pixels unless it is open, reads the box, and
 * closes the file. */
static void tembra_read_box_pixels(tembra_fits_file file, const tembra_name &name, const tembra_box_read &read,
                                   tembra_failure *failure)
{
    int status = 0;
    if (!file)
        file = tembra_open_fits(name.given.c_str(), READONLY, &status);
    if (!file) {
        tembra_report_status(TEMBRA_SITE_IMAGE_OPEN, status, failure);
        return;
    }
    tembra_read_pixels(file, name, read, &status);
    /* A failed read leaves its status, which the close keeps. */
    status = tembra_close_fits(std::move(file), status);
    if (status)
        tembra_report_status(TEMBRA_SITE_IMAGE_READ, status, failure);
}

/* Boxes of up to this many bytes are read, when the host's storage may
 * raise, into a buffer of the core while the file is open and copied into
 * the storage once it is closed: so small a copy costs less than opening
 * the file again. */
static const size_t tembra_buffered_read_bytes = 65536;

/* Reads the box of `read` (its descriptor, image and pixels from first to
 * last; the rest is set here) from the open file into storage from
 * `storage`, in the mode, and releases the file; `box` for pixloadbox's
 * read, whose hints name it. When the host may raise while it allocates,
 * it allocates only once the file is closed: a small box is read first
 * and copied, a larger one read on a fresh open. */
static void tembra_read_described(tembra_fits_file file, const tembra_name &name, tembra_box_read read,
                                  tembra_mode mode, int box, tembra_storage &storage, tembra_failure *failure)
{
    const tembra_info *info = read.info;
    tembra_read_plan plan = {};
    read.plan = &plan;
    std::vector<size_t> extents;
    if (!*failure) {
        extents = tembra_box_extents(read.first, read.last, info->naxis);
        read.count = tembra_prepare_read(info, mode, read.last, extents, storage.max_count(), &plan, failure);
    }
    const size_t count = read.count;
    const size_t bytes = count * plan.element_size;
    const bool buffered = storage.may_raise() && count > 0 && bytes <= tembra_buffered_read_bytes;
    if (*failure) {
        file.reset();
    } else if (buffered) {
        double buffer[tembra_buffered_read_bytes / sizeof(double)];
        read.pixels = buffer;
        tembra_read_box_pixels(std::move(file), name, read, failure);
        void *pixels = tembra_allocate_box(storage, plan.class_id, extents, count, failure);
        if (pixels)
            memcpy(pixels, buffer, bytes);
    } else {
        if (storage.may_raise()) {
            int status = tembra_close_fits(std::move(file), 0);
            if (status)
                tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
        }
        read.pixels = tembra_allocate_box(storage, plan.class_id, extents, count, failure);
        if (*failure)
            file.reset();
        else
            tembra_read_box_pixels(std::move(file), name, read, failure);
    }
    tembra_add_value_hint(name.given.c_str(), info, mode, box, failure);
}

void tembra_read_box(const tembra_name &name, const tembra_file_lock &lock, const tembra_array &first_pixel,
                     const tembra_array &last_pixel, tembra_mode mode, tembra_storage &storage,
                     tembra_failure *failure)
{
    tembra_fits_file file = tembra_open_reader(name, lock, TEMBRA_SITE_INFO_OPEN, failure);
    if (!file)
        return;
    const tembra_info_ptr info = tembra_describe_image(file.get(), failure);
    tembra_check_coordinate(first_pixel, last_pixel, info.get(), failure);
    std::vector<long> first;
    std::vector<long> last;
    if (!*failure) {
        first = tembra_pixel_vector(first_pixel, info->naxis);
        last = tembra_pixel_vector(last_pixel, info->naxis);
    }
    const tembra_box_read read = {lock.descriptor(), info.get(), NULL, first.data(), last.data(), NULL, 0};
    tembra_read_described(std::move(file), name, read, mode, 1, storage, failure);
}

void tembra_read_image(const tembra_name &name, const tembra_file_lock &lock, tembra_mode mode,
                       tembra_storage &storage, tembra_failure *failure)
{
    tembra_fits_file file = tembra_open_reader(name, lock, TEMBRA_SITE_HEADER_OPEN, failure);
    if (!file)
        return;
    /* The header is read only so that an unreadable one stops the call
     * before the image is looked at; it is released at once. */
    tembra_read_cards(file.get(), failure);
    const tembra_info_ptr info = tembra_describe_image(file.get(), failure);
    std::vector<long> first;
    std::vector<long> last;
    if (!*failure) {
        first.assign((size_t)(info->naxis > 0 ? info->naxis : 1), 1);
        last = first;
        for (int k = 0; k < info->naxis; k++)
            last[(size_t)k] = info->naxes[k];
    }
    const tembra_box_read read = {lock.descriptor(), info.get(), NULL, first.data(), last.data(), NULL, 0};
    tembra_read_described(std::move(file), name, read, mode, 0, storage, failure);
}
