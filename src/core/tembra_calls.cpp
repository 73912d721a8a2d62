/*
 * The functions' calls: one parse of the name, the reader's lock held for
 * the whole of a read, and the work of the function through the lock's
 * descriptor; the hints of a failure.
 */
#include "tembra_core.h"

tembra_header *tembra_cardload(const char *filename, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_HEADER_OPEN, failure);
    tembra_header *header = tembra_read_header(name, lock.descriptor(), failure);
    tembra_add_hints(filename, failure);
    return header;
}

void tembra_pixload(const char *filename, tembra_mode mode, tembra_storage &storage, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_HEADER_OPEN, failure);
    tembra_read_image(name, lock.descriptor(), mode, storage, failure);
    tembra_add_hints(filename, failure);
}

void tembra_pixloadbox(const char *filename, const tembra_array &first, const tembra_array &last, tembra_mode mode,
                       tembra_storage &storage, tembra_failure *failure)
{
    const tembra_name name = tembra_parse_name(filename);
    tembra_file_lock lock(name, TEMBRA_SITE_INFO_OPEN, failure);
    tembra_read_box(name, lock.descriptor(), first, last, mode, storage, failure);
    tembra_add_hints(filename, failure);
}

void tembra_pixstorebox(const char *filename, const tembra_fields &header, const tembra_array &data,
                        const tembra_array &first, tembra_mode mode, tembra_failure *failure)
{
    /* The write takes the writer's lock itself; the image it writes into
     * keeps its size and BITPIX. */
    tembra_info *info = tembra_read_info(tembra_parse_name(filename), -1, failure);
    if (info)
        info->skip_resize = 1;
    const std::vector<double> last_values = tembra_get_lpixels(first, data, info, failure);
    const tembra_array last = tembra_double_row(last_values);
    tembra_check_coordinate(first, last, info, failure);
    tembra_write_subset(filename, header, data, first, last, info, mode, failure);
    tembra_free_info(info);
    tembra_add_hints(filename, failure);
}

void tembra_cardstore(const char *filename, tembra_fields header, const tembra_fields *comments,
                      tembra_failure *failure)
{
    if (comments)
        tembra_attach_comments(header, *comments);
    tembra_write_header(filename, header, failure);
    tembra_add_hints(filename, failure);
}

void tembra_carddrop(const char *filename, const char *keyword, tembra_failure *failure)
{
    tembra_delete_keyword(filename, keyword, failure);
    tembra_add_hints(filename, failure);
}

void tembra_pixstore(const char *filename, const tembra_fields &header, const tembra_array &data, tembra_mode mode,
                     tembra_failure *failure)
{
    tembra_write_image(filename, header, data, mode, failure);
    tembra_add_hints(filename, failure);
}
