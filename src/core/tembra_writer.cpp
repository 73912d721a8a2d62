/*
 * Writing the image: a host array as the whole image or into a box of it,
 * with the checks of its class, shape and values made before any file is
 * touched. Pixels go to CFITSIO straight from the host array's storage,
 * unless the fast writer puts them in the file itself.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

/* CFITSIO's internal header, for ffc2dd and ffr2e; it declares no C
 * linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <limits.h>
#include <limits>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <strings.h>

#include <string>
#include <type_traits>
#include <vector>

tembra_info_ptr tembra_describe_new_image(const tembra_array &array, tembra_mode mode, tembra_failure *failure)
{
    if (*failure)
        return nullptr;
    /* The physical mode stores the classes of the conventions exactly; the
     * raw mode stores 64-bit integers, which it reads as int64. */
    const tembra_class_type *type = tembra_type_of_data(array.data_class);
    int bitpix = 0;
    if (type && mode == TEMBRA_MODE_PHYSICAL)
        bitpix = type->physical_image_type;
    if (type && mode == TEMBRA_MODE_RAW)
        bitpix = type->raw_bitpix;
    if (type && !bitpix)
        bitpix = type->bitpix;
    if (!bitpix) {
        tembra_fail(failure, TEMBRA_SITE_IMAGE_CLASS);
        return nullptr;
    }

    tembra_info_ptr info(new tembra_info());
    info->naxis = (int)array.dims.size();
    info->bitpix = bitpix;
    for (size_t length : array.dims)
        info->naxes.push_back((int)length);
    return info;
}

/* CFITSIO's datatype for writing an array of a host class in a mode, or 0
 * when the class has no write routine there: int8, int64 and uint64 data
 * are written in the physical mode only, and int64 data in the raw mode. */
static int tembra_write_datatype(tembra_data_class data_class, tembra_mode mode)
{
    const tembra_class_type *type = tembra_type_of_data(data_class);
    if (!type)
        return 0;
    const bool written = type->written || (mode == TEMBRA_MODE_PHYSICAL && type->physical_image_type) ||
                         (mode == TEMBRA_MODE_RAW && type->raw_bitpix);
    return written ? type->datatype : 0;
}

/* Refuses data that no write routine can take whole and exactly. */
static void tembra_check_image_data(const tembra_array &array, tembra_mode mode, tembra_failure *failure)
{
    if (*failure)
        return;
    int writable = tembra_write_datatype(array.data_class, mode) != 0;
    /* A sparse array's data block holds only its non-zero elements, a
     * complex array's imaginary parts would be dropped, images have at most
     * nine axes, and their description holds 32-bit lengths. */
    for (size_t length : array.dims) {
        if (length > (size_t)INT_MAX)
            writable = 0;
    }
    if (!writable || array.sparse || array.complex || array.dims.size() > 9)
        tembra_fail(failure, TEMBRA_SITE_DATA_CLASS);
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
 * [low, high]. NaN never does: CFITSIO would store an arbitrary integer.
 * 64-bit integers are compared in long double, which holds them exactly
 * where a double does not beyond 2^53. */
template <typename T>
static int tembra_all_storable(const tembra_array &array, const tembra_info *info, long double low_bound,
                               long double high_bound)
{
    const bool integer = std::numeric_limits<T>::is_integer;
    typedef typename std::conditional<integer && sizeof(T) == 8, long double, double>::type real;
    const real bscale = (real)info->bscale;
    const real bzero = (real)info->bzero;
    const real low = (real)low_bound;
    const real high = (real)high_bound;
    auto stored_outside = [=](real value) {
        real stored = (value - bzero) / bscale;
        return !(stored >= low) | !(stored <= high);
    };
    /* An image that holds both extremes of an integer type holds all of
     * its values: no pass over the data is needed. */
    if (integer && !stored_outside((real)std::numeric_limits<T>::lowest()) &&
        !stored_outside((real)std::numeric_limits<T>::max()))
        return 1;

    const T *values = (const T *)array.data;
    const size_t count = array.count();
    if (!integer || bscale != 1 || bzero != 0)
        return tembra_none_outside(values, count, [=](T value) { return stored_outside((real)value); });
    /* Unscaled integers lie within [low, high] when they lie within the
     * integers there, which T holds: they are compared as T. */
    const T least = (T)std::max(ceill(low), (long double)std::numeric_limits<T>::lowest());
    const T greatest = (T)std::min(floorl(high), (long double)std::numeric_limits<T>::max());
    return tembra_none_outside(values, count, [=](T value) { return (value < least) | (value > greatest); });
}

/* Refuses, before any file is touched and with the line and message of
 * CFITSIO's own refusal, data that the image cannot hold once CFITSIO has
 * scaled them. Only pairs of class and image that can fail pay the pass. */
void tembra_check_image_values(const tembra_array &array, const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    /* CFITSIO converts any value into a floating-point BITPIX. */
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(info->bitpix);
    if (!stored || info->bitpix < 0)
        return;
    const long double low = stored->low;
    const long double high = stored->high;
    int storable;
    switch (array.data_class) {
    case TEMBRA_DATA_DOUBLE: storable = tembra_all_storable<double>(array, info, low, high); break;
    case TEMBRA_DATA_SINGLE: storable = tembra_all_storable<float>(array, info, low, high); break;
    case TEMBRA_DATA_INT8: storable = tembra_all_storable<signed char>(array, info, low, high); break;
    case TEMBRA_DATA_UINT8: storable = tembra_all_storable<unsigned char>(array, info, low, high); break;
    case TEMBRA_DATA_INT16: storable = tembra_all_storable<short>(array, info, low, high); break;
    case TEMBRA_DATA_UINT16: storable = tembra_all_storable<unsigned short>(array, info, low, high); break;
    case TEMBRA_DATA_INT32: storable = tembra_all_storable<int>(array, info, low, high); break;
    case TEMBRA_DATA_UINT32: storable = tembra_all_storable<unsigned int>(array, info, low, high); break;
    case TEMBRA_DATA_INT64: storable = tembra_all_storable<int64_t>(array, info, low, high); break;
    case TEMBRA_DATA_UINT64: storable = tembra_all_storable<uint64_t>(array, info, low, high); break;
    default: return; /* written not at all, or refused before */
    }
    if (!storable)
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, NUM_OVERFLOW, failure);
}

/* Writes data that tembra_check_image_data accepted, with the routine of
 * its class; in the raw mode they are the stored values, unscaled (ffpscl:
 * fits_set_bscale). */
static void tembra_write_pixels_by_cfitsio(fitsfile *file, const tembra_array &array, const tembra_info *info,
                                           tembra_mode mode, long *first, long *last, int *status)
{
    int datatype = tembra_write_datatype(array.data_class, mode);
    if (mode == TEMBRA_MODE_RAW && ffpscl(file, 1.0, 0.0, status))
        return;
    /* CFITSIO converts each element to the image's BITPIX; it does not
     * write through the pointer it is given. */
    void *data = const_cast<void *>(array.data);
    if (tembra_is_whole_image(info, first, last))
        ffppr(file, datatype, 1, (LONGLONG)array.count(), data, status);
    else
        ffpss(file, datatype, first, last, data, status);
}

/* The last field of the header named `keyword` in any case, which the
 * header writer writes to that keyword; NULL when there is none with a
 * value it writes, text or a scalar. */
static const tembra_header_field *tembra_header_value(const tembra_fields &header, const char *keyword)
{
    const tembra_header_field *found = NULL;
    for (const tembra_header_field &field : header) {
        /* The field names the keyword as the header writer names it. */
        if (!field.assigned || strcasecmp(tembra_keyword_name(field.name.c_str()).c_str(), keyword) != 0)
            continue;
        if (field.value.data_class == TEMBRA_DATA_CHAR || tembra_is_scalar(field.value))
            found = &field;
    }
    return found;
}

/* The BSCALE or BZERO that CFITSIO takes from the card the header writer
 * writes for the header's field of that name, or `absent`. Doubles and
 * integers are written exactly; singles with 9 significant digits (ffr2e),
 * which CFITSIO reads back as a double (ffc2dd). Text and logical values
 * give no scaling. */
static double tembra_header_scaling(const tembra_fields &header, const char *keyword, double absent)
{
    const tembra_header_field *field = tembra_header_value(header, keyword);
    if (!field)
        return absent;
    const tembra_array &value = field->value;
    if (value.data_class == TEMBRA_DATA_CHAR || value.data_class == TEMBRA_DATA_LOGICAL ||
        value.data_class == TEMBRA_DATA_OTHER)
        return absent;
    double number = tembra_element_value(value, 0);
    if (value.data_class != TEMBRA_DATA_SINGLE)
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
static void tembra_drop_old_scaling(fitsfile *file, const tembra_fields &header, int *status)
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

/* CFITSIO's resize of an image of unsigned values writes BSCALE and BZERO
 * with comments of its own: the comments the call's header gives them go
 * back (ffmcom: fits_modify_comment). */
static void tembra_give_scaling_comments(fitsfile *file, const tembra_fields &header, int *status)
{
    for (const tembra_header_field &field : header) {
        const std::string keyword = tembra_keyword_name(field.name.c_str());
        if (*status || !field.has_comment || !tembra_scaling_keyword(keyword.c_str()))
            continue;
        if (ffmcom(file, keyword.c_str(), field.comment.c_str(), status) == KEY_NO_EXIST)
            *status = 0;
    }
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

/* The byte runs of the data unit that a box write of the pixels between
 * first and last changes, from the data unit's start: one per row of the
 * box, with runs less than a block apart joined, so that a box of many
 * short rows keeps a short list. */
static std::vector<tembra_extent> tembra_box_runs(const tembra_info *info, const long *first, const long *last)
{
    const off_t pixel = (off_t)(info->bitpix < 0 ? -info->bitpix : info->bitpix) / 8;
    const off_t gap = 2880;
    std::vector<tembra_extent> runs;
    std::vector<long> at(first, first + info->naxis);
    const off_t row = (off_t)(last[0] - first[0] + 1) * pixel;
    for (;;) {
        off_t index = 0;
        for (int k = info->naxis - 1; k >= 0; k--)
            index = index * info->naxes[k] + (at[k] - 1);
        off_t offset = index * pixel;
        if (!runs.empty() && offset - (runs.back().offset + runs.back().length) <= gap)
            runs.back().length = offset + row - runs.back().offset;
        else
            runs.push_back({offset, row});
        int k = 1;
        while (k < info->naxis && at[k] == last[k]) {
            at[k] = first[k];
            k++;
        }
        if (k >= info->naxis)
            return runs;
        at[k]++;
    }
}

/* The file sequence of both writes: open (or create) the file, write the
 * header fields, resize the image unless it is a box, write the
 * pixels between first and last, close. A failure leaves the write to be
 * abandoned by its owner. */
static void tembra_run_image_write(tembra_writing &writing, const tembra_fields &header,
                                   const tembra_box_write &pixels, tembra_failure *failure)
{
    if (*failure)
        return;
    const tembra_array &array = *pixels.data;
    const tembra_info *info = pixels.info;
    long *first = pixels.first;
    long *last = pixels.last;
    /* One open serves the header fields and the pixels. A missing file is
     * created with the image's final size, so its data are written once. */
    if (pixels.box && info->naxis > 0)
        writing.box = tembra_box_runs(info, first, last);
    writing.bitpix = info->bitpix;
    writing.axes.assign(info->naxes.begin(), info->naxes.end());
    writing.added_cards = tembra_header_cards(header);
    tembra_open_write(&writing, !pixels.box, failure);
    fitsfile *file = writing.file.get();
    int status = 0;
    /* A compressed image is made anew with its final axes, and checksummed. */
    const bool compresses = writing.compresses && !pixels.box;
    if (compresses)
        writing.checksummed = 1;
    if (!*failure && !pixels.box && !compresses && tembra_cannot_resize(file, &status))
        tembra_report_status(TEMBRA_SITE_IMAGE_RESIZE, status, failure);
    writing.checksummed |= tembra_checksum_field(header);
    /* A box is written with the image's scaling, which its header may not
     * change. */
    tembra_write_fields(file, header, pixels.box ? TEMBRA_SCALING_KEPT : TEMBRA_SCALING_WRITTEN, failure);
    if (!*failure && !pixels.box && !compresses) {
        tembra_drop_old_scaling(file, header, &status);
        tembra_resize_image(file, info->bitpix, info->naxis, writing.axes.data(), writing, &status);
        tembra_give_scaling_comments(file, header, &status);
        if (status)
            tembra_report_status(TEMBRA_SITE_IMAGE_RESIZE, status, failure);
    }
    if (*failure)
        return;

    /* An empty array leaves an image without pixels, which is complete. A
     * whole image written anew, or a box, may go straight to its runs of
     * the data unit. */
    if (compresses && array.count() > 0)
        tembra_write_compressed(file, array, tembra_write_datatype(array.data_class, pixels.mode), info, pixels.mode,
                                &status);
    int written = compresses || tembra_fast_write(file, pixels, writing, &status);
    if (array.count() > 0 && !written) {
        /* CFITSIO writes a box in place through its buffers and around
         * them: what they held goes first, and the box's units may then
         * hold anything until the write is done. */
        if (pixels.box && !writing.journal.name.empty() &&
            (tembra_flush_announced(file, writing, &status) || !tembra_announce_unseen(file, writing)))
            status = status ? status : WRITE_ERROR;
        tembra_write_pixels_by_cfitsio(file, array, info, pixels.mode, first, last, &status);
    }
    if (status) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, status, failure);
        return;
    }
    tembra_close_write(&writing, status, TEMBRA_SITE_IMAGE_WRITE_CLOSE, failure);
}

/* Writes a box into a losslessly compressed image: its stored values, read
 * unscaled, make an uncompressed image in memory, which takes the box
 * through the image's scaling as an uncompressed one would; its stored
 * values become a new HDU compressed as the old one, which keeps the old
 * one's cards and replaces it in a copy of the file. */
static void tembra_write_compressed_box(tembra_writing &writing, const tembra_fields &header,
                                        const tembra_box_write &pixels, const tembra_compression &compression,
                                        tembra_failure *failure)
{
    const tembra_array &array = *pixels.data;
    const tembra_info *info = pixels.info;
    long *first = pixels.first;
    long *last = pixels.last;
    const tembra_mode mode = pixels.mode;
    if (*failure || tembra_refuse_compression(writing.name, TEMBRA_SITE_WRITE_OPEN, failure))
        return;
    int status = 0;
    tembra_fits_file image = tembra_create_fits("mem://", &status);
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(info->bitpix);
    const tembra_class_type *type = stored ? tembra_type_of_data(stored->stored) : NULL;
    size_t count = 1;
    for (int k = 0; k < info->naxis; k++)
        count *= (size_t)info->naxes[k];
    std::vector<unsigned char> values;
    if (image && type) {
        fitsfile *described = writing.described.get();
        std::vector<long> axes(info->naxes.begin(), info->naxes.end());
        values.resize(count * (size_t)abs(info->bitpix) / 8);
        int any_null = 0;
        /* The stored integers are decoded on several threads where the
         * tile reader can; floating-point values by CFITSIO, which keeps
         * every NaN's bits without a null value. */
        const tembra_name &name = writing.name.parsed;
        const bool selects_hdu = name.plain || name.given == name.path + "[" + name.extension + "]";
        std::vector<long> whole_first((size_t)info->naxis, 1);
        tembra_read_plan plan = {};
        ffpscl(described, 1.0, 0.0, &status);
        const tembra_box_read whole = {writing.lock.descriptor(), info, &plan, whole_first.data(), axes.data(),
                                       values.data(), count};
        const int decoded = info->bitpix > 0 && name.disk && selects_hdu && status == 0 &&
                            tembra_plan_read(TEMBRA_MODE_RAW, info, &plan) && plan.datatype == type->datatype &&
                            tembra_tile_read(described, whole, &status);
        if (!decoded)
            ffgpv(described, type->datatype, 1, (LONGLONG)count, NULL, values.data(), &any_null, &status);
        ffcrim(image.get(), info->bitpix, info->naxis, axes.data(), &status);
        ffppr(image.get(), type->datatype, 1, (LONGLONG)count, values.data(), &status);
        ffpscl(image.get(), info->bscale, info->bzero, &status);
        if (array.count() > 0)
            tembra_write_pixels_by_cfitsio(image.get(), array, info, mode, first, last, &status);
        if (ffpscl(image.get(), 1.0, 0.0, &status) == 0)
            ffgpv(image.get(), type->datatype, 1, (LONGLONG)count, NULL, values.data(), &any_null, &status);
    }
    if (!image || !type || status) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, status ? status : DATA_COMPRESSION_ERR, failure);
        return;
    }
    image.reset();
    writing.compresses = true;
    writing.compression = compression;
    writing.keeps_scaling = true;
    writing.bitpix = info->bitpix;
    writing.axes.assign(info->naxes.begin(), info->naxes.end());
    writing.added_cards = tembra_header_cards(header);
    tembra_open_write(&writing, 1, failure);
    fitsfile *file = writing.file.get();
    writing.checksummed = 1;
    tembra_write_fields(file, header, TEMBRA_SCALING_KEPT, failure);
    if (*failure)
        return;
    tembra_check_plio(file, values.data(), type->datatype, &status);
    if (ffpscl(file, 1.0, 0.0, &status) == 0)
        ffppr(file, type->datatype, 1, (LONGLONG)count, values.data(), &status);
    if (status) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, status, failure);
        return;
    }
    tembra_close_write(&writing, status, TEMBRA_SITE_IMAGE_WRITE_CLOSE, failure);
}

/* The header a whole image of the array is written with: for floating-point
 * data, without BSCALE, BZERO and BLANK, which would make CFITSIO store
 * the values shifted and scaled in floating point and read them back
 * changed; those of the image replaced go too (tembra_drop_old_scaling). */
static tembra_fields tembra_image_header(const tembra_fields &header, const tembra_array &data)
{
    if (data.data_class != TEMBRA_DATA_DOUBLE && data.data_class != TEMBRA_DATA_SINGLE)
        return header;
    tembra_fields kept;
    for (const tembra_header_field &field : header) {
        if (!tembra_scaling_keyword(tembra_keyword_name(field.name.c_str()).c_str()))
            kept.push_back(field);
    }
    return kept;
}

/* A positive integer value of a numeric scalar field, or 0. */
static long tembra_field_length(const tembra_header_field *field)
{
    if (!field || field->value.data_class == TEMBRA_DATA_CHAR || field->value.data_class == TEMBRA_DATA_LOGICAL ||
        field->value.data_class == TEMBRA_DATA_OTHER || field->value.complex)
        return 0;
    double value = tembra_element_value(field->value, 0);
    return value >= 1 && value <= INT_MAX && value == floor(value) ? (long)value : 0;
}

/* Gives the image the axes of the call's header where its NAXIS and NAXISn
 * agree with the array's: the same lengths, and beyond the shorter list
 * lengths of 1 only. The host drops trailing axes of length 1 (and gives a
 * vector two axes), so a one-axis image stays one axis and a cube whose
 * last axis has length 1 keeps it. At most nine axes, as the readers take. */
static void tembra_take_header_axes(const tembra_fields &header, const tembra_array &data, tembra_info *info)
{
    long naxis = tembra_field_length(tembra_header_value(header, "NAXIS"));
    if (!info || naxis < 1 || naxis > 9 || naxis == info->naxis || data.count() == 0)
        return;
    std::vector<int> lengths((size_t)naxis);
    for (long k = 0; k < naxis; k++) {
        std::string name = "NAXIS" + std::to_string(k + 1);
        lengths[(size_t)k] = (int)tembra_field_length(tembra_header_value(header, name.c_str()));
        if (lengths[(size_t)k] == 0)
            return;
    }
    for (long k = 0; k < std::max<long>(naxis, info->naxis); k++) {
        int declared = k < naxis ? lengths[(size_t)k] : 1;
        int held = k < info->naxis ? info->naxes[k] : 1;
        if (declared != held)
            return;
    }
    info->naxes = lengths;
    info->naxis = (int)naxis;
}

/* The description of the image that pixstore writes of the data and
 * header in a mode, once the data are checked against it. */
static tembra_info_ptr tembra_checked_image(const tembra_fields &header, const tembra_array &data,
                                            tembra_mode mode, tembra_failure *failure)
{
    tembra_info_ptr info = tembra_describe_new_image(data, mode, failure);
    tembra_take_header_axes(header, data, info.get());
    tembra_check_image_data(data, mode, failure);
    tembra_check_fields(header, failure);
    /* The image takes the scaling that the call's own header sets, and no
     * other (tembra_drop_old_scaling). */
    if (info && mode != TEMBRA_MODE_RAW) {
        info->bscale = tembra_header_scaling(header, "BSCALE", 1);
        info->bzero = tembra_header_scaling(header, "BZERO", 0);
    }
    tembra_check_image_values(data, info.get(), failure);
    return info;
}

/* Whether a default write refused the data as the default mode has no
 * BITPIX (32) or write routine (51) for their class, or as the image
 * cannot hold them (412). */
static int tembra_refused_data(tembra_mode mode, const tembra_failure *failure)
{
    const tembra_site_id site = failure->failed.site->id;
    return mode == TEMBRA_MODE_DEFAULT &&
           (site == TEMBRA_SITE_IMAGE_CLASS || site == TEMBRA_SITE_DATA_CLASS ||
            (site == TEMBRA_SITE_IMAGE_WRITE && failure->failed.numbers[0] == NUM_OVERFLOW));
}

/* How many times an append to a missing file is tried, each lost to a
 * file that another program created in its place. */
static const int tembra_append_tries = 16;

void tembra_write_image(const tembra_write_name &name, const tembra_fields &given, const tembra_array &data,
                        tembra_mode mode, tembra_failure *failure)
{
    const char *filename = name.parsed.given.c_str();
    const tembra_fields header = tembra_image_header(given, data);
    const tembra_info_ptr info = tembra_checked_image(header, data, mode, failure);
    if (*failure) {
        /* The physical mode stores unsigned and signed-byte data in the
         * conventions' BITPIX and BZERO. */
        tembra_failure physical;
        if (tembra_refused_data(mode, failure)) {
            tembra_checked_image(header, data, TEMBRA_MODE_PHYSICAL, &physical);
            if (!physical)
                tembra_hint_part(failure, TEMBRA_SITE_HINT_PHYSICAL_WRITE, filename, "pixstore");
        }
        return;
    }
    std::vector<long> first((size_t)info->naxis, 1);
    std::vector<long> last(info->naxes.begin(), info->naxes.end());
    /* An append that created a missing file finds, at the rename, that
     * another program has created it meanwhile: it is written again, as
     * an append to that file. Each try that loses so found a new file. */
    const bool appends = tembra_writable_name(name) && name.appends;
    for (int tries = 0;; tries++) {
        tembra_failure attempt = *failure;
        tembra_writing writing(name);
        const tembra_box_write pixels = {&data, info.get(), first.data(), last.data(), mode, false};
        tembra_run_image_write(writing, header, pixels, &attempt);
        const bool lost_name = attempt && attempt.failed.site->id == TEMBRA_SITE_IMAGE_WRITE_CLOSE &&
                               attempt.failed.numbers[0] == FILE_NOT_CREATED && writing.creates;
        if (!appends || !lost_name || tries + 1 == tembra_append_tries) {
            *failure = attempt;
            break;
        }
    }
}

/* Data dimensions beyond the image's axes must have length 1: the box is
 * as long as the data along each of them, and the image has no room. */
static void tembra_check_extra_dims(const tembra_array &data, const tembra_info *info, tembra_failure *failure)
{
    if (*failure)
        return;
    for (size_t k = (size_t)info->naxis; k < data.dims.size(); k++) {
        size_t length = data.dims[k];
        if (length != 1) {
            tembra_fail(failure, TEMBRA_SITE_LAST_RANGE, (int)k + 1, length > INT_MAX ? INT_MAX : (int)length);
            return;
        }
    }
}

void tembra_write_box(tembra_writing &writing, const tembra_fields &header, const tembra_box_given &box,
                      const tembra_info *info, tembra_failure *failure)
{
    const tembra_array &data = box.data;
    const tembra_mode mode = box.mode;
    const char *filename = writing.name.parsed.given.c_str();
    tembra_check_extra_dims(data, info, failure);
    tembra_check_image_data(data, mode, failure);
    tembra_check_fields(header, failure);
    if (*failure) {
        /* The physical mode writes int8, int64 and uint64 data into the
         * image, scaled as it is, where they fit. */
        tembra_failure physical;
        if (tembra_refused_data(mode, failure)) {
            tembra_check_image_data(data, TEMBRA_MODE_PHYSICAL, &physical);
            tembra_check_image_values(data, info, &physical);
            if (!physical)
                tembra_hint_part(failure, TEMBRA_SITE_HINT_PHYSICAL_WRITE, filename, "pixstorebox");
        }
        return;
    }
    /* CFITSIO would write the box into the tiles it holds uncompressed
     * while it is open, and compress them anew into the table, which it
     * cannot grow in place: the image comes out damaged. A lossless image
     * is written anew instead; recompressed, quantized tiles would change
     * pixels outside the box. */
    const tembra_compression compression =
        info->compressed && writing.described ? tembra_compression_of(writing.described.get()) : tembra_compression();
    if (info->compressed && (!writing.described || !tembra_lossless(compression))) {
        tembra_report_status(TEMBRA_SITE_IMAGE_WRITE, DATA_COMPRESSION_ERR, failure);
        tembra_hint(failure, TEMBRA_SITE_HINT_COMPRESSED_IMAGE, filename);
        return;
    }
    std::vector<long> first_pixel = tembra_pixel_vector(box.first, info->naxis);
    std::vector<long> last_pixel = tembra_pixel_vector(box.last, info->naxis);
    /* CFITSIO's subset writer takes at most seven axes; a box of an image
     * with more must be the whole image. */
    if (info->naxis > 7 && !tembra_is_whole_image(info, first_pixel.data(), last_pixel.data()))
        tembra_report_status(TEMBRA_SITE_DATA_AXES, BAD_DIMEN, failure);
    /* The pixels are written with the scaling the file held when it was
     * opened: CFITSIO does not apply the header's fields before it reads
     * the header anew. Raw values are stored as they are. */
    tembra_info stored = *info;
    if (mode == TEMBRA_MODE_RAW) {
        stored.bscale = 1;
        stored.bzero = 0;
    }
    tembra_check_image_values(data, &stored, failure);
    const tembra_box_write pixels = {&data, info, first_pixel.data(), last_pixel.data(), mode, true};
    if (info->compressed)
        tembra_write_compressed_box(writing, header, pixels, compression, failure);
    else
        tembra_run_image_write(writing, header, pixels, failure);
}
