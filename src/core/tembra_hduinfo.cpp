/*
 * The HDUs of a file as hduinfo lists them: from their headers, without
 * reading a pixel.
 */
#include "tembra_readers.h"

#include <stdio.h>

/* The class a read of the image in the mode gives; '' for an image
 * without axes, which the reads refuse, and for a BITPIX the mode refuses. */
static std::string tembra_read_class(const tembra_info &info, tembra_mode mode)
{
    tembra_read_plan plan;
    if (info.naxis < 1 || !tembra_plan_read(mode, &info, &plan))
        return "";
    return tembra_type_of_data(plan.class_id)->name;
}

/* EXTNAME and EXTVER of the current HDU, as their defaults where the
 * header lacks them. ffgkys: fits_read_key_str; ffgky: fits_read_key. */
static void tembra_read_extension_name(fitsfile *file, tembra_hdu *hdu)
{
    char name[FLEN_VALUE] = "";
    int status = 0;
    if (ffgkys(file, "EXTNAME", name, NULL, &status) == 0)
        hdu->name = name;
    int version = 1;
    status = 0;
    if (ffgky(file, TINT, "EXTVER", &version, NULL, &status) == 0)
        hdu->version = version;
}

/* The type, size and classes of the current HDU of type `hdu_type`
 * (as ffmahd gives it); returns CFITSIO's status. ffgnrwll: fits_get_num_rowsll;
 * ffgncl: fits_get_num_cols. */
static int tembra_describe_hdu(fitsfile *file, int hdu_type, tembra_hdu *hdu, tembra_failure *failure)
{
    int status = 0;
    if (hdu_type != IMAGE_HDU) {
        LONGLONG rows = 0;
        int columns = 0;
        hdu->type = hdu_type == BINARY_TBL ? "binary table" : "ascii table";
        if (ffgnrwll(file, &rows, &status) == 0 && ffgncl(file, &columns, &status) == 0)
            hdu->size = {(double)rows, (double)columns};
        return status;
    }
    /* CFITSIO moves to a tile-compressed image as to an image. */
    hdu->type = fits_is_compressed_image(file, &status) ? "compressed image" : "image";
    const tembra_info_ptr info = tembra_describe_image(file, failure);
    if (!info)
        return 0;
    for (int k = 0; k < info->naxis; k++)
        hdu->size.push_back(info->naxes[(size_t)k]);
    hdu->class_name = tembra_read_class(*info, TEMBRA_MODE_DEFAULT);
    hdu->physical = tembra_read_class(*info, TEMBRA_MODE_PHYSICAL);
    return status;
}

std::vector<tembra_hdu> tembra_read_hdus(const tembra_name &name, const tembra_file_lock &lock,
                                         tembra_failure *failure)
{
    std::vector<tembra_hdu> hdus;
    const int descriptor = lock.descriptor();
    tembra_fits_file file;
    int status = 0;
    if (name.plain) {
        /* The open of a plain name reads the primary header alone, which
         * the open's refusal checked: its extensions are checked on the
         * way through it, each before CFITSIO reads it. */
        file = tembra_open_every_hdu(name, lock, TEMBRA_SITE_HDUS_OPEN, failure);
        if (!file)
            return hdus;
    } else {
        if (*failure || tembra_refuse_name(name, descriptor, TEMBRA_SITE_HDUS_OPEN, failure))
            return hdus;
        status = tembra_check_every_header(name, descriptor);
        if (status) {
            tembra_report_open(TEMBRA_SITE_HDUS_OPEN, status, name.given.c_str(), failure);
            return hdus;
        }
        file = tembra_open_fits(name.given.c_str(), READONLY, &status);
        if (!file) {
            tembra_report_status(TEMBRA_SITE_HDUS_OPEN, status, failure);
            return hdus;
        }
        /* ffmahd: fits_movabs_hdu. The name's HDU aside, the listing
         * starts at the primary HDU. */
        if (ffmahd(file.get(), 1, NULL, &status)) {
            tembra_report_status(TEMBRA_SITE_HDUS_READ, status, failure);
            return {};
        }
    }
    int read_status = 0;
    int ended = 0;
    status = tembra_visit_open_hdus(name, descriptor, file, name.plain, [&](int hdu_type) {
        tembra_hdu hdu;
        hdu.index = (int)hdus.size();
        tembra_read_extension_name(file.get(), &hdu);
        read_status = tembra_describe_hdu(file.get(), hdu_type, &hdu, failure);
        hdus.push_back(hdu);
        return *failure ? -1 : read_status;
    }, &ended);
    if (*failure)
        return {};
    if (read_status) {
        tembra_report_status(TEMBRA_SITE_HDUS_READ, read_status, failure);
        return {};
    }
    if (status) {
        tembra_report_open(TEMBRA_SITE_HDUS_OPEN, status, name.given.c_str(), failure);
        return {};
    }
    status = tembra_close_fits(std::move(file), 0);
    if (status) {
        tembra_report_status(TEMBRA_SITE_READ_CLOSE, status, failure);
        return {};
    }
    /* Bytes after the last HDU that are no HDU (status 252), or an HDU that
     * CFITSIO refuses (222: NAXIS before BITPIX), end the walk as the end
     * of the file does; the listing says so. */
    if (ended && ended != END_OF_FILE) {
        const std::string last = "HDU " + std::to_string(hdus.size() - 1) + " (CFITSIO status " +
                                 std::to_string(ended) + ")";
        tembra_warn_part(failure, TEMBRA_SITE_HINT_LIST_CUT, name.given.c_str(), last.c_str());
    }
    return hdus;
}

/* A size as hduinfo prints it: "100x200", "3R x 4C" for a table. */
static std::string tembra_size_text(const tembra_hdu &hdu)
{
    std::string text;
    bool table = hdu.type.find("table") != std::string::npos;
    for (size_t k = 0; k < hdu.size.size(); k++) {
        char number[32];
        snprintf(number, sizeof number, "%.0f%s", hdu.size[k], table ? (k == 0 ? "R" : "C") : "");
        text += (k == 0 ? "" : table ? " x " : "x") + std::string(number);
    }
    return text.empty() ? "()" : text;
}

/* The class column: the class pixload reads, and where the physical mode
 * reads another, that one too ("int16 (uint16 with 'physical')"). */
static std::string tembra_class_text(const tembra_hdu &hdu)
{
    if (hdu.physical.empty() || hdu.physical == hdu.class_name)
        return hdu.class_name;
    const std::string physical = hdu.physical + " with 'physical'";
    return hdu.class_name.empty() ? physical : hdu.class_name + " (" + physical + ")";
}

std::vector<std::string> tembra_hdu_lines(const std::vector<tembra_hdu> &hdus)
{
    std::vector<std::string> lines;
    char line[256];
    snprintf(line, sizeof line, "%-4s %-10s %-4s %-17s %-15s %s\n", "No.", "Name", "Ver", "Type", "Dimensions",
             "Class");
    lines.push_back(line);
    for (const tembra_hdu &hdu : hdus) {
        std::string name = hdu.name.empty() ? (hdu.index == 0 ? "PRIMARY" : "") : hdu.name;
        snprintf(line, sizeof line, "%-4d %-10s %-4d %-17s %-15s %s\n", hdu.index, name.c_str(), hdu.version,
                 hdu.type.c_str(), tembra_size_text(hdu).c_str(), tembra_class_text(hdu).c_str());
        lines.push_back(line);
    }
    return lines;
}
