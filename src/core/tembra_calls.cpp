/*
 * The functions' calls: one parse of the name, the reader's lock held for
 * the whole of a read, and the work of the function through the lock's
 * descriptor; the hints of a failure.
 */
#include "tembra_columns.h"
#include "tembra_readers.h"
#include "tembra_writers.h"

tembra_header_ptr tembra_cardload(const char *filename, bool stored_cards, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_HEADER_OPEN, failure);
    tembra_header_ptr header = tembra_read_header(name, lock, stored_cards, failure);
    tembra_add_hints(name, failure);
    return header;
}

std::vector<tembra_hdu> tembra_hduinfo(const char *filename, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_HDUS_OPEN, failure);
    std::vector<tembra_hdu> hdus = tembra_read_hdus(name, lock, failure);
    tembra_add_hints(name, failure);
    return hdus;
}

void tembra_pixload(const char *filename, tembra_mode mode, tembra_storage &storage, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_HEADER_OPEN, failure);
    tembra_read_image(name, lock, mode, storage, failure);
    tembra_add_hints(name, failure);
}

void tembra_pixloadbox(const char *filename, const tembra_array &first, const tembra_array &last, tembra_mode mode,
                       tembra_storage &storage, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_INFO_OPEN, failure);
    tembra_read_box(name, lock, first, last, mode, storage, failure);
    tembra_add_hints(name, failure);
}

void tembra_pixstorebox(const char *filename, const tembra_fields &header, const tembra_array &data,
                        const tembra_array &first, tembra_mode mode, tembra_failure *failure)
{
    /* The writer's lock comes before the image is described, and the file
     * opened for the description serves the write's own reading of it;
     * the image keeps its size and BITPIX. A name the writers refuse is
     * described as a reader parses it, and refused by the write. */
    tembra_writing writing(tembra_parse_write_name(filename));
    writing.interrupted = failure->interrupted;
    const tembra_write_name &target = writing.name;
    /* A compression request is refused by the write, as other writers
     * refuse it. */
    const bool writable = tembra_writable_name(target) && target.compression.empty();
    const tembra_name name = writable ? target.parsed : tembra_parse_name(filename);
    if (writable && !target.anew && tembra_lock_target(target, &writing) == TEMBRA_LOCK_INTERRUPTED)
        tembra_report_interrupted(filename, TEMBRA_SITE_WRITE_OPEN, failure);
    else if (writing.lock.journal() == TEMBRA_JOURNAL_TORN)
        tembra_report_journal(writing.lock, filename, failure);
    const tembra_info_ptr info = tembra_read_info(name, writing.lock, &writing.described, failure);
    const std::vector<double> last_values = tembra_box_last_pixels(first, data, info.get(), failure);
    const tembra_array last = tembra_double_row(last_values);
    tembra_check_coordinate(first, last, info.get(), failure);
    tembra_write_box(writing, header, {data, first, last, mode}, info.get(), failure);
    tembra_add_hints(name, failure);
}

void tembra_cardstore(const char *filename, tembra_fields header, const tembra_fields *comments,
                      tembra_failure *failure)
{
    if (comments)
        tembra_attach_comments(header, *comments);
    tembra_writing writing(tembra_parse_write_name(filename));
    tembra_write_header(&writing, header, failure);
    tembra_add_hints(writing.name.parsed, failure);
}

void tembra_carddrop(const char *filename, const char *keyword, tembra_failure *failure)
{
    tembra_writing writing(tembra_parse_write_name(filename));
    tembra_delete_keyword(&writing, keyword, failure);
    tembra_add_hints(writing.name.parsed, failure);
}

void tembra_pixstore(const char *filename, tembra_fields header, const tembra_fields *comments,
                     const tembra_array &data, tembra_mode mode, tembra_failure *failure)
{
    if (comments)
        tembra_attach_comments(header, *comments);
    const tembra_write_name name = tembra_parse_write_name(filename);
    tembra_write_image(name, header, data, mode, failure);
    tembra_add_hints(name.parsed, failure);
}

std::vector<tembra_table_column> tembra_colload(const char *filename, const tembra_column_request &request,
                                               tembra_column_storage &storage, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_TABLE_OPEN, failure);
    std::vector<tembra_table_column> columns = tembra_read_table(name, lock, request, storage, failure);
    tembra_add_hints(name, failure);
    return columns;
}

std::vector<tembra_column_info> tembra_colinfo(const char *filename, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_TABLE_OPEN, failure);
    std::vector<tembra_column_info> columns = tembra_describe_table(name, lock, failure);
    tembra_add_hints(name, failure);
    return columns;
}

void tembra_colstore(const char *filename, const tembra_table_values &table, const tembra_fields &header,
                     tembra_mode mode, tembra_failure *failure)
{
    const tembra_write_name name = tembra_parse_write_name(filename);
    tembra_write_table(name, header, table, mode, failure);
    tembra_add_hints(name.parsed, failure);
}

/* The name of the first binary table of the file a plain name opens, as
 * `name[N]`; the name itself where there is none, which the writer then
 * refuses. ffmahd: fits_movabs_hdu. */
static std::string tembra_first_table_name(const tembra_write_name &name, const char *filename)
{
    /* A file the checks refuse is never opened: the writer refuses it. */
    int status = tembra_check_file(name.parsed, -1);
    tembra_fits_file file = status ? nullptr : tembra_open_fits(filename, READONLY, &status);
    int hdutype = IMAGE_HDU;
    for (int hdu = 2; file && ffmahd(file.get(), hdu, &hdutype, &status) == 0; hdu++) {
        if (hdutype == BINARY_TBL && !fits_is_compressed_image(file.get(), &status))
            return std::string(filename) + "[" + std::to_string(hdu - 1) + "]";
    }
    return filename;
}

void tembra_rowstore(const char *filename, const tembra_table_values &table, const tembra_array &first,
                     tembra_mode mode, tembra_failure *failure)
{
    tembra_write_name name = tembra_parse_write_name(filename);
    if (name.selection.empty() && !name.anew && !name.appends && tembra_writable_name(name))
        name = tembra_parse_write_name(tembra_first_table_name(name, filename).c_str());
    tembra_write_rows(name, table, first, mode, failure);
    tembra_add_hints(name.parsed, failure);
}
