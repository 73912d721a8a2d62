/*
 * Hints after a failed call: what the failure's status says about a file
 * that exists, in words a person can act on. They only add warnings; the
 * failure stays as it was.
 */
#include "tembra_core.h"

#include <string>
#include <sys/stat.h>

/* The extensions looked at for an image. Each one is reached by a name
 * that selects it, whose headers on the way tembra_check_name checks. */
static const int tembra_hint_extensions = 100;

/* What the HDU that a name selects holds: into *naxis its NAXIS, -1 when
 * it is no image (a tile-compressed image is one: CFITSIO reads it as an
 * image), and into *pixels whether the readers get pixels from it (CFITSIO's
 * readers take at most nine axes). Returns 0 when the name does not open.
 * ffghdt: fits_get_hdu_type; ffgiprll: fits_get_img_paramll. */
static int tembra_hdu_image(const char *name, int *naxis, int *pixels)
{
    int status = 0;
    const tembra_fits_file opened = tembra_open_fits(name, READONLY, &status);
    fitsfile *file = opened.get();
    if (!file)
        return 0;
    int hdutype = ANY_HDU;
    int bitpix = 0;
    LONGLONG lengths[9] = {0};
    if (ffghdt(file, &hdutype, &status) || hdutype != IMAGE_HDU ||
        ffgiprll(file, 9, &bitpix, naxis, lengths, &status))
        *naxis = -1;
    *pixels = *naxis > 0 && *naxis <= 9;
    for (int k = 0; *pixels && k < *naxis; k++)
        *pixels = lengths[k] > 0;
    return 1;
}

/* The name that selects an extension of a file. */
static std::string tembra_extension_name(const char *filename, int extension)
{
    return std::string(filename) + "[" + std::to_string(extension) + "]";
}

/* The number of the first extension of a file that holds an image with
 * pixels; 0 when none does up to the first that cannot be reached: the
 * file has no more, or a header on the way is refused. */
static int tembra_first_image_extension(const char *filename)
{
    for (int extension = 1; extension <= tembra_hint_extensions; extension++) {
        std::string name = tembra_extension_name(filename, extension);
        if (tembra_check_name(tembra_parse_name(name.c_str()), -1))
            return 0;
        int naxis = -1;
        int pixels = 0;
        if (!tembra_hdu_image(name.c_str(), &naxis, &pixels))
            return 0;
        if (pixels)
            return extension;
    }
    return 0;
}

/* Whether the primary HDU of a file holds no image: NAXIS is 0. The name
 * is a plain one, which selects the primary HDU. */
static int tembra_primary_is_empty(const char *filename)
{
    int naxis = -1;
    int pixels = 0;
    return tembra_hdu_image(filename, &naxis, &pixels) && naxis == 0;
}

/* The sites of the opens, and of the read of the pixels. */
static int tembra_opens_or_reads(tembra_site_id id)
{
    switch (id) {
    case TEMBRA_SITE_HEADER_OPEN:
    case TEMBRA_SITE_INFO_OPEN:
    case TEMBRA_SITE_IMAGE_OPEN:
    case TEMBRA_SITE_DELETE_OPEN:
    case TEMBRA_SITE_WRITE_OPEN:
    case TEMBRA_SITE_HDUS_OPEN:
    case TEMBRA_SITE_IMAGE_READ: return 1;
    default: return 0;
    }
}

void tembra_add_hints(const char *filename, tembra_failure *failure)
{
    struct stat file_status;
    /* Only a name that is a file as given: a missing file needs no hint,
     * and a name of CFITSIO's extended syntax already selects what it reads. */
    if (!*failure || stat(filename, &file_status) != 0)
        return;
    const tembra_site_id site = failure->failed.site->id;
    const int status = failure->failed.numbers[0];
    if (!tembra_opens_or_reads(site))
        return;

    /* CFITSIO reports a directory as a file it could not open (a writer)
     * or read (a reader); a file whose first card is no FITS keyword as an
     * unknown record. A file that is cut short is a FITS file. */
    if (S_ISDIR(file_status.st_mode) && (status == FILE_NOT_OPENED || status == READ_ERROR)) {
        tembra_hint(failure, TEMBRA_SITE_HINT_DIRECTORY, filename);
    } else if (S_ISREG(file_status.st_mode) && status == UNKNOWN_REC) {
        tembra_hint(failure, TEMBRA_SITE_HINT_NOT_FITS, filename);
    } else if (S_ISREG(file_status.st_mode) && site == TEMBRA_SITE_IMAGE_READ && status == BAD_DIMEN &&
               tembra_primary_is_empty(filename)) {
        int extension = tembra_first_image_extension(filename);
        std::string name = tembra_extension_name(filename, extension);
        if (extension > 0)
            tembra_hint(failure, TEMBRA_SITE_HINT_EXTENSION, filename, extension, name.c_str());
    }
}

void tembra_add_value_hint(const char *filename, const tembra_info *info, tembra_mode mode,
                           tembra_failure *failure)
{
    if (mode != TEMBRA_MODE_DEFAULT || !info)
        return;
    if (!*failure && tembra_rounds_scaled_values(info))
        tembra_warn_about(failure, TEMBRA_SITE_HINT_PHYSICAL, filename);
    else if (*failure && failure->failed.site->id == TEMBRA_SITE_IMAGE_READ &&
             failure->failed.numbers[0] == NUM_OVERFLOW && tembra_unsigned_convention(info))
        tembra_hint(failure, TEMBRA_SITE_HINT_PHYSICAL, filename);
}
