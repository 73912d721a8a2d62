/*
 * Hints after a failed call: what the failure's status says about a file
 * that exists, in words a person can act on. They only add warnings; the
 * failure stays as it was.
 */
#include "tembra_readers.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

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
    case TEMBRA_SITE_TABLE_OPEN:
    case TEMBRA_SITE_IMAGE_READ: return 1;
    default: return 0;
    }
}

/* The sites at which a writer opens an existing file. */
static int tembra_opens_for_writing(tembra_site_id id)
{
    return id == TEMBRA_SITE_DELETE_OPEN || id == TEMBRA_SITE_WRITE_OPEN;
}

/* Whether a file starts as a FITS file does, as far as it goes: its first
 * card is SIMPLE or XTENSION. A file that does is a FITS file cut short;
 * an empty one is none. Compressed files are unpacked by CFITSIO and are
 * not looked at. */
static int tembra_starts_as_fits(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 1;
    char start[9] = {0};
    const size_t count = fread(start, 1, sizeof start, file);
    fclose(file);
    const unsigned char *bytes = (const unsigned char *)start;
    if (count >= 2 && ((bytes[0] == 0x1f && bytes[1] == 0x8b) || (bytes[0] == 'P' && bytes[1] == 'K')))
        return 1;
    return count > 0 && (strncmp(start, "SIMPLE  =", count) == 0 || strncmp(start, "XTENSION=", count) == 0);
}

/* The folder a path names a file in, absolute: a relative one is taken
 * from the current folder, without its "." and ".." where it exists. */
static std::string tembra_absolute_folder(const std::string &path)
{
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    if (!folder.empty() && folder[0] == '/')
        return folder;
    char current[PATH_MAX];
    if (!getcwd(current, sizeof current))
        return folder.empty() ? std::string(".") : folder;
    const std::string joined = folder.empty() ? std::string(current) : std::string(current) + "/" + folder;
    char resolved[PATH_MAX];
    return realpath(joined.c_str(), resolved) ? std::string(resolved) : joined;
}

/* Whether a path names no file, nor one that CFITSIO's open takes in its
 * place: the path with the ending of a compressed file. */
static int tembra_nothing_at(const std::string &path)
{
    static const char *const endings[] = {"", ".gz", ".Z", ".z", ".zip"};
    struct stat file_status;
    for (const char *ending : endings) {
        if (stat((path + ending).c_str(), &file_status) == 0 || (errno != ENOENT && errno != ENOTDIR))
            return 0;
    }
    return 1;
}

/* The hint of a disk file that is not there: its folder holds no such
 * file, or is missing itself. */
static void tembra_hint_missing(const char *filename, const std::string &path, tembra_failure *failure)
{
    if (!tembra_nothing_at(path))
        return;
    const std::string folder = tembra_absolute_folder(path);
    struct stat folder_status;
    if (stat(folder.c_str(), &folder_status) == 0 && S_ISDIR(folder_status.st_mode))
        tembra_hint_part(failure, TEMBRA_SITE_HINT_NO_SUCH_FILE, filename, folder.c_str());
    else
        tembra_hint_part(failure, TEMBRA_SITE_HINT_NO_SUCH_FOLDER, filename, folder.c_str());
}

/* Parses the HDU an extension part selects into *number: its number, or
 * -1 for one selected by name; 0 when CFITSIO does not parse it. ffexts:
 * fits_parse_extspec. */
static int tembra_selected_hdu(const std::string &extension, int *number)
{
    std::string extspec = extension;
    int version = 0;
    int hdutype = ANY_HDU;
    char extname[FLEN_FILENAME] = "";
    char column[FLEN_FILENAME] = "";
    char rows[FLEN_FILENAME] = "";
    int status = 0;
    if (ffexts(&extspec[0], number, extname, &version, &hdutype, column, rows, &status))
        return 0;
    if (extname[0])
        *number = -1;
    return 1;
}

/* The HDUs of the disk file at `path` as a hint says them: "4 HDUs,
 * numbered 0 to 3", when the extension part of a name selects none of
 * them: a number past the last (END_OF_FILE; a writer also refuses with
 * it an HDU that runs past the end of the file), or a name CFITSIO does
 * not find (BAD_HDU_NUM). Empty otherwise, and when they cannot be counted: a
 * header on the way is refused or unreadable, or the file holds more than
 * can be counted at little cost. Only headers are read. ffexts:
 * fits_parse_extspec; ffmahd: fits_movabs_hdu. */
static std::string tembra_hdu_count_text(const std::string &path, const std::string &extension, int status)
{
    int number = 0;
    int hdutype = ANY_HDU;
    if (!tembra_selected_hdu(extension, &number) || (number < 0 ? status != BAD_HDU_NUM : status != END_OF_FILE))
        return std::string();
    const int most = 1000;
    const tembra_name plain = tembra_parse_name(path.c_str());
    if (!plain.plain || tembra_check_every_header(plain, -1))
        return std::string();
    status = 0;
    const tembra_fits_file opened = tembra_open_fits(path.c_str(), READONLY, &status);
    if (!opened)
        return std::string();
    int count = 1;
    while (count <= most && ffmahd(opened.get(), count + 1, &hdutype, &status) == 0)
        count++;
    if (status != END_OF_FILE || (number >= 0 && number < count))
        return std::string();
    if (count == 1)
        return "1 HDU, numbered 0";
    return std::to_string(count) + " HDUs, numbered 0 to " + std::to_string(count - 1);
}

/* Whether the disk file at `path` is cut short: it ends before the data
 * that the header of its last HDU declares, as far as CFITSIO reaches
 * (tembra_write_past_end), with its HDUs counted into *count. Only
 * headers are read. ffthdu: fits_get_num_hdus; ffmahd: fits_movabs_hdu. */
static int tembra_cut_short(const std::string &path, int *count)
{
    const tembra_name plain = tembra_parse_name(path.c_str());
    struct stat file_status;
    if (!plain.plain || tembra_check_every_header(plain, -1) || stat(path.c_str(), &file_status) != 0)
        return 0;
    int status = 0;
    const tembra_fits_file opened = tembra_open_fits(path.c_str(), READONLY, &status);
    if (!opened || ffthdu(opened.get(), count, &status) || ffmahd(opened.get(), *count, NULL, &status))
        return 0;
    return tembra_write_past_end(opened.get(), (LONGLONG)file_status.st_size);
}

/* The folder of the file at `path`, resolved, and the room left there for
 * the caller, as a hint says them: "'/data/run', which has 12 kB free". */
static std::string tembra_room_text(const std::string &path)
{
    char resolved[PATH_MAX];
    std::string folder = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    folder = tembra_absolute_folder(folder);
    struct statvfs room;
    std::string text = "'" + folder + "'";
    if (statvfs(folder.c_str(), &room) == 0)
        text += ", which has " + std::to_string((unsigned long long)room.f_bavail * room.f_frsize / 1024) +
                " kB free";
    return text;
}

/* The type of the HDU a name selects as hduinfo names it, after its
 * article, when it is a table; empty otherwise. ffghdt: fits_get_hdu_type. */
static std::string tembra_table_type(const char *filename)
{
    int status = 0;
    const tembra_fits_file opened = tembra_open_fits(filename, READONLY, &status);
    int hdutype = IMAGE_HDU;
    if (!opened || ffghdt(opened.get(), &hdutype, &status))
        return std::string();
    return hdutype == BINARY_TBL ? "a binary table" : hdutype == ASCII_TBL ? "an ascii table" : "";
}

/* The sites at which an image function asks for the image, and finds a
 * table there. */
static int tembra_asks_for_image(tembra_site_id id)
{
    switch (id) {
    case TEMBRA_SITE_INFO_BITPIX:
    case TEMBRA_SITE_INFO_NAXIS:
    case TEMBRA_SITE_INFO_AXES:
    case TEMBRA_SITE_IMAGE_RESIZE: return 1;
    default: return 0;
    }
}

/* The hints of a failure on a file that exists: `path` (the name as
 * given where `as_given`, else the disk file of the parsed `name`), of
 * status `file_status`. */
static void tembra_hint_existing(const char *filename, const tembra_name &name, bool as_given, const std::string &path,
                                 const struct stat &file_status, tembra_failure *failure)
{
    const tembra_site_id site = failure->failed.site->id;
    const int status = failure->failed.numbers[0];
    /* CFITSIO reports a directory as a file it could not open (a writer)
     * or read (a reader); a file whose first card is no FITS keyword as an
     * unknown record, and one too short for a header block as one it could
     * not read, or as ending before its first HDU. A file that is cut short
     * is a FITS file. Other names already select what they read. */
    const bool regular = S_ISREG(file_status.st_mode);
    const int writes = tembra_opens_for_writing(site);
    /* A writer refuses a file whose last HDU is cut short where it would
     * write that HDU or, for pixstore, append after it. */
    int hdus = 0;
    int number = 0;
    const bool cut_short = regular && writes && status == END_OF_FILE &&
                           (as_given || name.appends || tembra_selected_hdu(name.extension, &number)) &&
                           number >= 0 && tembra_cut_short(path, &hdus) &&
                           (number < hdus || (number == hdus && site == TEMBRA_SITE_WRITE_OPEN));
    if (regular && status == FILE_NOT_OPENED && access(path.c_str(), writes ? R_OK | W_OK : R_OK) != 0 &&
        errno == EACCES) {
        tembra_hint_part(failure, TEMBRA_SITE_HINT_PERMISSION, filename, writes ? "writing" : "reading");
    } else if (cut_short) {
        tembra_hint(failure, TEMBRA_SITE_HINT_CUT_SHORT, filename);
    } else if (regular && writes && status == WRITE_ERROR) {
        /* A write in place fails at its open only where its journal, or
         * the copy it writes instead, could not be written whole. */
        tembra_hint_part(failure, TEMBRA_SITE_HINT_NO_ROOM, filename, tembra_room_text(path).c_str());
    } else if (!as_given) {
        if (regular && (status == END_OF_FILE || status == BAD_HDU_NUM) && !name.extension.empty()) {
            std::string count = tembra_hdu_count_text(path, name.extension, status);
            if (!count.empty())
                tembra_hint_part(failure, TEMBRA_SITE_HINT_NO_SUCH_HDU, filename, count.c_str());
        }
    } else if (S_ISDIR(file_status.st_mode) && (status == FILE_NOT_OPENED || status == READ_ERROR)) {
        tembra_hint(failure, TEMBRA_SITE_HINT_DIRECTORY, filename);
    } else if (regular && (status == UNKNOWN_REC ||
                           ((status == READ_ERROR || status == END_OF_FILE) && !tembra_starts_as_fits(filename)))) {
        tembra_hint(failure, TEMBRA_SITE_HINT_NOT_FITS, filename);
    } else if (regular && site == TEMBRA_SITE_IMAGE_READ && status == BAD_DIMEN &&
               tembra_primary_is_empty(filename)) {
        int extension = tembra_first_image_extension(filename);
        std::string extension_name = tembra_extension_name(filename, extension);
        if (extension > 0)
            tembra_hint(failure, TEMBRA_SITE_HINT_EXTENSION, filename, extension, extension_name.c_str());
    }
}

void tembra_add_hints(const tembra_name &parsed, tembra_failure *failure)
{
    const char *filename = parsed.given.c_str();
    /* A failure that has its hint (a refused name, an interrupted wait)
     * needs no other. */
    if (!*failure || !failure->hints.empty())
        return;
    const tembra_site_id site = failure->failed.site->id;
    const int status = failure->failed.numbers[0];
    if (status == NOT_IMAGE && tembra_asks_for_image(site)) {
        std::string type = tembra_table_type(filename);
        if (!type.empty())
            tembra_hint_part(failure, TEMBRA_SITE_HINT_NOT_IMAGE, filename, type.c_str());
        return;
    }
    if (!tembra_opens_or_reads(site) && site != TEMBRA_SITE_CREATE_FILE)
        return;

    /* The disk file: the name as given, or the file a name of CFITSIO's
     * extended syntax selects an HDU of. A name with a part in parentheses
     * is refused whatever it names. */
    struct stat file_status;
    const bool as_given = stat(filename, &file_status) == 0;
    const tembra_name name = as_given ? tembra_name() : parsed;
    std::string path = as_given ? std::string(filename) : name.path;
    if (!as_given && !path.empty() && path[0] == '!')
        path.erase(0, 1);
    if (!as_given && (!name.disk || name.creates || path.empty()))
        return;
    if (!as_given && stat(path.c_str(), &file_status) != 0) {
        if ((errno == ENOENT || errno == ENOTDIR) && (status == FILE_NOT_OPENED || status == FILE_NOT_CREATED))
            tembra_hint_missing(filename, path, failure);
        return;
    }
    if (site == TEMBRA_SITE_CREATE_FILE)
        return;

    tembra_hint_existing(filename, name, as_given, path, file_status, failure);
}

void tembra_add_value_hint(const char *filename, const tembra_info *info, tembra_mode mode, int box,
                           tembra_failure *failure)
{
    if (mode != TEMBRA_MODE_DEFAULT || !info)
        return;
    const tembra_site_id hint = box ? TEMBRA_SITE_HINT_PHYSICAL_BOX : TEMBRA_SITE_HINT_PHYSICAL;
    if (!*failure && tembra_rounds_scaled_values(info))
        tembra_warn_about(failure, hint, filename);
    else if (*failure && failure->failed.site->id == TEMBRA_SITE_IMAGE_READ &&
             failure->failed.numbers[0] == NUM_OVERFLOW && tembra_unsigned_convention(info))
        tembra_hint(failure, hint, filename);
}
