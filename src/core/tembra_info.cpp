/*
 * The description of an image: BITPIX, its axes, its scaling, and whether
 * the file holds its pixels.
 */
#include "tembra_readers.h"

/* CFITSIO's internal header, for ffc2dd; it declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <limits.h>

#include <vector>

/* A scaling keyword as CFITSIO's open takes it: its value text read as a
 * number, or `absent` where the header lacks it or holds no number there
 * (text, a logical). ffgkey: fits_read_keyword; ffc2dd: CFITSIO's
 * conversion of a value text to a double. */
static double tembra_read_scaling(fitsfile *file, const char *keyword, double absent)
{
    char value[FLEN_VALUE];
    double number = absent;
    int status = 0;
    if (ffgkey(file, keyword, value, NULL, &status) || ffc2dd(value, &number, &status))
        return absent;
    return number;
}

tembra_info_ptr tembra_describe_image(fitsfile *file, tembra_failure *failure)
{
    if (*failure)
        return nullptr;
    int status = 0;
    tembra_info_ptr info(new tembra_info());
    if (ffgidt(file, &info->bitpix, &status)) {
        tembra_report_status(TEMBRA_SITE_INFO_BITPIX, status, failure);
        return nullptr;
    }
    if (ffgidm(file, &info->naxis, &status)) {
        tembra_report_status(TEMBRA_SITE_INFO_NAXIS, status, failure);
        return nullptr;
    }

    const size_t count = info->naxis > 0 ? (size_t)info->naxis : 1;
    std::vector<LONGLONG> lengths(count);
    info->naxes.resize(count);
    /* ffgiszll: fits_get_img_sizell, whose lengths are 64 bits wide also
     * where a long is not. */
    ffgiszll(file, info->naxis, lengths.data(), &status);
    /* The description and the host's dimensions hold 32-bit lengths. */
    for (int k = 0; status == 0 && k < info->naxis; k++) {
        if (lengths[k] < 0 || lengths[k] > INT_MAX)
            status = BAD_NAXES;
        else
            info->naxes[k] = (int)lengths[k];
    }
    /* Neither a host array nor a file holds more bytes than a size_t counts. */
    size_t bytes = 0;
    if (status == 0 && !tembra_image_bytes(info->bitpix, info->naxis, lengths.data(), &bytes))
        status = ARRAY_TOO_BIG;
    if (status == 0)
        info->truncated = tembra_data_past_end(file, info->naxis, lengths.data());
    if (status == 0 && info->truncated)
        info->readable = tembra_readable_pixels(file, info->naxis, lengths.data());
    if (status) {
        tembra_report_status(TEMBRA_SITE_INFO_AXES, status, failure);
        return nullptr;
    }
    info->compressed = fits_is_compressed_image(file, &status);
    info->bscale = tembra_read_scaling(file, "BSCALE", 1);
    info->bzero = tembra_read_scaling(file, "BZERO", 0);
    return info;
}

tembra_info_ptr tembra_read_info(const tembra_name &name, const tembra_file_lock &lock, tembra_fits_file *kept,
                                 tembra_failure *failure)
{
    if (*failure || tembra_refuse_name(name, lock.descriptor(), TEMBRA_SITE_INFO_OPEN, failure))
        return nullptr;
    int status = 0;
    tembra_fits_file file = tembra_open_held_bytes(name, lock);
    if (!file)
        file = tembra_open_fits(name.given.c_str(), READONLY, &status);
    if (!file) {
        tembra_report_status(TEMBRA_SITE_INFO_OPEN, status, failure);
        return nullptr;
    }
    tembra_info_ptr info = tembra_describe_image(file.get(), failure);
    if (!info)
        return nullptr;
    if (kept) {
        *kept = std::move(file);
        return info;
    }
    status = tembra_close_fits(std::move(file), 0);
    if (status) {
        tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
        return nullptr;
    }
    return info;
}
