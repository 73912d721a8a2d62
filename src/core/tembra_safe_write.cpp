/*
 * Writes that lose nothing. A writer locks its file, and a write that would
 * make CFITSIO rewrite the whole image or move a data unit goes to a copy
 * of the file beside it, which replaces the file by a rename once CFITSIO
 * has closed it whole; a new file, or one written anew, is written beside
 * its name and renamed there the same way. Other writes stay in the file,
 * after the bytes they may change have been saved to its journal, and so
 * do rewrites of a file that a rename would change (other links, an owner
 * or attributes the copy cannot have). After every close the file must
 * hold every byte CFITSIO meant to write, and reach the disk.
 */
#include "tembra_writers.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

/* The longest name CFITSIO's open takes: its buffers hold FLEN_FILENAME
 * characters with the end, and it puts its driver's "file://" before a
 * disk file's path. */
static const size_t tembra_cfitsio_name_length = FLEN_FILENAME - 1 - strlen("file://");

tembra_held_folder::~tembra_held_folder()
{
    if (descriptor >= 0)
        close(descriptor);
}

/* The name CFITSIO is handed for `path` of the write's folder with an HDU
 * selection: the path itself, or where that is too long for CFITSIO, the
 * same file through the folder the write holds open, which no length of
 * the path that leads to it can keep from CFITSIO. A relative name that a
 * reader hands CFITSIO as it is may be too long once the writer resolved
 * it. */
static std::string tembra_cfitsio_name(const std::string &path, const std::string &selection,
                                       tembra_writing *writing)
{
    const size_t slash = path.rfind('/');
    if (path.size() + selection.size() <= tembra_cfitsio_name_length)
        return path + selection;
    if (writing->folder.descriptor < 0) {
        const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
        writing->folder.descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (writing->folder.descriptor < 0)
        return path + selection;
    return "/proc/self/fd/" + std::to_string(writing->folder.descriptor) + "/" +
           path.substr(slash == std::string::npos ? 0 : slash + 1) + selection;
}

/* Whether a file can be replaced by a rename that keeps what it is: a
 * regular file of one link, which the caller may write, in a directory the
 * caller may write and, when the directory is sticky, rename over. */
static int tembra_replaceable(const std::string &path, const struct stat &file_status)
{
    std::string directory = path.substr(0, path.rfind('/') + 1);
    struct stat directory_status;
    if (!S_ISREG(file_status.st_mode) || file_status.st_nlink != 1 || access(path.c_str(), W_OK) != 0 ||
        access(directory.c_str(), W_OK | X_OK) != 0 || stat(directory.c_str(), &directory_status) != 0)
        return 0;
    uid_t self = geteuid();
    return !(directory_status.st_mode & S_ISVTX) || self == 0 || directory_status.st_uid == self ||
           file_status.st_uid == self;
}

/* Gives the copy the extended attributes of the file, its ACL among them;
 * 0 when one cannot be given. */
static int tembra_copy_attributes(int source, int target)
{
    ssize_t length = flistxattr(source, NULL, 0);
    if (length < 0)
        return errno == ENOTSUP;
    std::vector<char> names((size_t)length + 1);
    length = flistxattr(source, names.data(), names.size());
    if (length < 0)
        return 0;
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + length; name += strlen(name) + 1) {
        ssize_t size = fgetxattr(source, name, NULL, 0);
        if (size < 0)
            return 0;
        value.resize((size_t)size + 1);
        size = fgetxattr(source, name, value.data(), value.size());
        if (size < 0 || fsetxattr(target, name, value.data(), (size_t)size, 0) != 0)
            return 0;
    }
    return 1;
}

/* Creates a temporary file beside the target (tembra_companion_prefix and
 * six random characters), mode 0600. Returns its descriptor, or -1. */
static int tembra_create_temporary(const std::string &target, std::string *temporary)
{
    std::string name = tembra_companion_prefix(target) + "XXXXXX";
    /* mkostemp replaces the Xs and creates the file. */
    int descriptor = mkostemp(&name[0], O_CLOEXEC);
    if (descriptor >= 0)
        *temporary = name;
    return descriptor;
}

/* Gives the copy everything of the target that a rename would otherwise
 * lose: permission bits, owner and group, extended attributes. 0 when it
 * cannot have them all: the write then goes in place. */
static int tembra_keep_identity(int source, int copy, const struct stat &target_status)
{
    struct stat copy_status;
    /* Only the superuser may give a file away; others keep their own. */
    if (fchown(copy, target_status.st_uid, target_status.st_gid) != 0)
        errno = 0;
    return fchmod(copy, target_status.st_mode & 07777) == 0 && fstat(copy, &copy_status) == 0 &&
           copy_status.st_uid == target_status.st_uid && copy_status.st_gid == target_status.st_gid &&
           tembra_copy_attributes(source, copy);
}

/* Copies bytes [from, to) of one descriptor to `at` in another. */
static int tembra_copy_range(int source, int target, off_t from, off_t to, off_t at)
{
    loff_t in = from;
    loff_t out = at;
    while (in < to) {
        ssize_t copied = copy_file_range(source, &in, target, &out, (size_t)(to - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return 0;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return 0;
        /* A filesystem without the kernel's copy: through a buffer. */
        char buffer[1 << 16];
        while (in < to) {
            ssize_t got = pread(source, buffer, (size_t)std::min<loff_t>(to - in, sizeof buffer), (off_t)in);
            if (got <= 0)
                return 0;
            if (!tembra_pwrite_all(target, buffer, (size_t)got, (off_t)out))
                return 0;
            in += got;
            out += got;
        }
    }
    return 1;
}

/* Copies the target, read through `source`, into the temporary, byte for
 * byte, but for the data unit [hole_start, hole_end), which the write
 * replaces: it is left as a hole that reads as zeros and costs neither
 * reading nor writing. */
static int tembra_copy_file(int source, int temporary, off_t size, off_t hole_start, off_t hole_end)
{
    hole_end = std::min(hole_end, size);
    hole_start = std::min(hole_start, hole_end);
    return ftruncate(temporary, size) == 0 && tembra_copy_range(source, temporary, 0, hole_start, 0) &&
           tembra_copy_range(source, temporary, hole_end, size, hole_end);
}

/* What the writer needs to know of the HDU a name selects, read once
 * through CFITSIO under the writer's lock. */
struct tembra_hdu_layout {
    int past_end = 0;          /* tembra_write_past_end */
    int known = 0;             /* the members below were read */
    int free_cards = 0;        /* free card slots of its header */
    LONGLONG header_start = 0; /* its header */
    LONGLONG data_start = 0;   /* its data unit */
    LONGLONG data_end = 0;
    int hdu = 1;               /* its number, the primary HDU's 1 (ffghdn) */
    int image = 0;             /* an image, */
    int compressed = 0;        /* or a tile-compressed one, */
    tembra_compression compression; /* compressed so */
    std::vector<std::string> kept_cards; /* of a compressed write that replaces it */
    /* What CFITSIO rewrites of the HDUs it passes on its way, and of the
     * HDU written, when it leaves them in a file open for writing: a
     * header's END and blank fill, and a data unit's fill, where they are
     * not as it would write them (ffwend, ffpdfl). */
    std::vector<tembra_saved_extent> mended;
};

/* A header written in place whose blocks are more than CFITSIO's buffers
 * hold may reach the file before the writer sees them. */
static const LONGLONG tembra_buffered_header_blocks = NIOBUF / 2;

/* 1 when `count` bytes at `offset` of the file behind `descriptor` hold
 * `fill` or blank cards and an END card at `end_card` (for the END and
 * blank fill of a header, end_card >= 0) or `fill` alone. */
static int tembra_holds_fill(int descriptor, off_t offset, off_t count, char fill, off_t end_card)
{
    std::vector<char> bytes((size_t)std::max<off_t>(count, 0));
    if (count <= 0 || !tembra_pread_all(descriptor, bytes.data(), bytes.size(), offset))
        return count <= 0;
    static const char end[] = "END";
    for (off_t card = 0; card < count; card += 80) {
        const char *at = bytes.data() + card;
        size_t length = (size_t)std::min<off_t>(80, count - card);
        bool is_end = end_card >= 0 && offset + card == end_card;
        for (size_t k = 0; k < length; k++)
            if (at[k] != (is_end && k < 3 ? end[k] : fill))
                return 0;
    }
    return 1;
}

/* Adds to layout->mended what CFITSIO would rewrite of the HDU at which an
 * open file stands when it leaves it for writing: the END card and blank
 * fill of the header (all of the header when `whole`), and the fill of the
 * data unit. */
static void tembra_add_mended(fitsfile *file, int descriptor, bool whole, tembra_hdu_layout *layout)
{
    const FITSfile *open = file->Fptr;
    const LONGLONG end_card = std::max(open->headend, open->datastart - 2880);
    if (!whole && !tembra_holds_fill(descriptor, (off_t)open->headend, (off_t)(open->datastart - open->headend), ' ',
                                     (off_t)end_card))
        layout->mended.push_back({(off_t)open->headend, (off_t)(open->datastart - open->headend), true});
    const LONGLONG fill_start = open->datastart + open->heapstart + open->heapsize;
    const LONGLONG fill_end = (fill_start + 2879) / 2880 * 2880;
    const char fill = open->hdutype == ASCII_TBL ? ' ' : 0;
    if (open->heapstart > 0 && !tembra_holds_fill(descriptor, (off_t)fill_start, (off_t)(fill_end - fill_start), fill, -1))
        layout->mended.push_back({(off_t)fill_start, (off_t)(fill_end - fill_start), true});
}

/* Reads the layout of the HDU a name of a `file_size`-byte disk file
 * selects, from `described` where the file is open there already, else
 * from what a reader would hold of it in memory through `lock` (the
 * writer's name, parsed once), else from CFITSIO's open of `filename`, and
 * closes it; 0 when CFITSIO cannot open it read-only, which the writer's
 * own open then reports. ffghsp: fits_get_hdrspace; ffghadll: fits_get_hduaddrll. */
static int tembra_read_layout(tembra_fits_file described, LONGLONG file_size, const tembra_writing &writing,
                              int replaces_data, tembra_hdu_layout *layout)
{
    const tembra_file_lock &lock = writing.lock;
    int status = 0;
    int cards = 0;
    if (!described)
        described = tembra_open_held_bytes(writing.name.parsed, lock);
    if (!described)
        described = tembra_open_fits(writing.open_name.c_str(), READONLY, &status);
    if (!described)
        return 0;
    fitsfile *file = described.get();
    layout->past_end = tembra_write_past_end(file, file_size);
    ffghsp(file, &cards, &layout->free_cards, &status);
    ffghadll(file, &layout->header_start, &layout->data_start, &layout->data_end, &status);
    /* ffghdn: fits_get_hdu_num; ffmahd: fits_movabs_hdu; ffghdt:
     * fits_get_hdu_type. */
    int target = 1;
    ffghdn(file, &target);
    layout->hdu = target;
    int hdutype = IMAGE_HDU;
    ffghdt(file, &hdutype, &status);
    layout->image = hdutype == IMAGE_HDU;
    layout->compressed = fits_is_compressed_image(file, &status);
    if (layout->compressed)
        layout->compression = tembra_compression_of(file);
    if (replaces_data && (layout->compressed || writing.compresses))
        layout->kept_cards = tembra_kept_cards(file, writing.keeps_scaling);
    if (status == 0)
        tembra_add_mended(file, lock.descriptor(), true, layout);
    for (int hdu = 1; status == 0 && hdu < target; hdu++)
        if (ffmahd(file, hdu, NULL, &status) == 0)
            tembra_add_mended(file, lock.descriptor(), false, layout);
    layout->known = status == 0;
    return 1;
}

/* The bytes a write in place may change: what CFITSIO mends on its way,
 * the HDU's header and the runs of its data unit that a box write names,
 * or everything from the header on for a write that moves what follows
 * it. CFITSIO moves data, and writes large headers, without the writer
 * seeing the bytes first. In file order, as the journal keeps them. */
static std::vector<tembra_saved_extent> tembra_changed_extents(const tembra_hdu_layout &layout, off_t file_size,
                                                               int moves_data, const std::vector<tembra_extent> &box)
{
    std::vector<tembra_saved_extent> extents = layout.mended;
    off_t header_start = (off_t)layout.header_start;
    if (moves_data) {
        extents.push_back({header_start, file_size - header_start, true});
    } else {
        const off_t header_length = (off_t)(layout.data_start - layout.header_start);
        extents.push_back({header_start, header_length, header_length / 2880 > tembra_buffered_header_blocks});
        for (const tembra_extent &run : box)
            extents.push_back({(off_t)layout.data_start + run.offset, run.length, false});
    }
    /* The fill mended of the HDU written lies after its header and box. */
    std::sort(extents.begin(), extents.end(),
              [](const tembra_saved_extent &a, const tembra_saved_extent &b) { return a.offset < b.offset; });
    /* Overlaps merge into one extent: a moved tail covers the fill. */
    std::vector<tembra_saved_extent> merged;
    for (const tembra_saved_extent &extent : extents) {
        if (!merged.empty() && extent.offset < merged.back().offset + merged.back().length) {
            tembra_saved_extent &last = merged.back();
            last.length = std::max(last.offset + last.length, extent.offset + extent.length) - last.offset;
            last.unannounced = last.unannounced || extent.unannounced;
        } else {
            merged.push_back(extent);
        }
    }
    return merged;
}

/* Closes and removes the temporary, if any. */
static void tembra_drop_temporary(tembra_writing *writing)
{
    if (writing->temporary_descriptor >= 0)
        close(writing->temporary_descriptor);
    writing->temporary_descriptor = -1;
    if (!writing->temporary.empty())
        unlink(writing->temporary.c_str());
    writing->temporary.clear();
}

/* Makes the copy that a write replacing its target goes to, from the
 * target's bytes but for the data unit it replaces; 0 when the target
 * cannot be replaced so, and the write goes in place; WRITE_ERROR when
 * the copy could not be made whole. */
static int tembra_make_copy(const tembra_write_name &name, const struct stat &target_status,
                            const tembra_hdu_layout &layout, int replaces_data, tembra_writing *writing, int *made)
{
    *made = 0;
    if (!tembra_replaceable(writing->target, target_status))
        return 0;
    int source = writing->lock.descriptor();
    int descriptor = tembra_create_temporary(writing->target, &writing->temporary);
    if (descriptor < 0)
        return 0;
    writing->temporary_descriptor = descriptor;
    if (!tembra_keep_identity(source, descriptor, target_status)) {
        tembra_drop_temporary(writing);
        return 0;
    }
    writing->open_name = tembra_cfitsio_name(writing->temporary, name.selection, writing);
    off_t hole_start = replaces_data ? (off_t)layout.data_start : 0;
    off_t hole_end = replaces_data ? (off_t)layout.data_end : 0;
    if (!tembra_copy_file(source, descriptor, target_status.st_size, hole_start, hole_end))
        return WRITE_ERROR;
    *made = 1;
    return 0;
}

/* Makes the copy that a compressed image replacing an HDU goes to: the
 * target's bytes before that HDU, after whose last HDU CFITSIO then
 * appends the new one (writing->appends), and the bytes of the HDUs after
 * it, which tembra_finish_write appends to the copy (writing->tail). A
 * table that grows as its tiles are written cannot replace an HDU in
 * place: where the target cannot be replaced by a rename, the write is
 * refused (FILE_NOT_OPENED), and WRITE_ERROR where the copy could not be
 * made. */
static int tembra_make_compressed_copy(const struct stat &target_status, const tembra_hdu_layout &layout,
                                       tembra_writing *writing)
{
    if (!tembra_replaceable(writing->target, target_status))
        return FILE_NOT_OPENED;
    int source = writing->lock.descriptor();
    int descriptor = tembra_create_temporary(writing->target, &writing->temporary);
    if (descriptor < 0)
        return WRITE_ERROR;
    writing->temporary_descriptor = descriptor;
    if (!tembra_keep_identity(source, descriptor, target_status))
        return FILE_NOT_OPENED;
    const off_t start = (off_t)layout.header_start;
    if (!tembra_copy_file(source, descriptor, start, start, start))
        return WRITE_ERROR;
    /* CFITSIO numbers extensions from 0 for the primary HDU. */
    writing->open_name = tembra_cfitsio_name(writing->temporary, "[" + std::to_string(layout.hdu - 2) + "]", writing);
    writing->tail = {(off_t)layout.data_end, target_status.st_size - (off_t)layout.data_end};
    writing->appends = true;
    return 0;
}

int tembra_lock_target(const tembra_write_name &name, tembra_writing *writing)
{
    /* The name is resolved once: the file locked is the one copied, read
     * and renamed over, whatever its links do meanwhile. */
    char real[PATH_MAX];
    writing->resolved = true;
    writing->open_name = name.path + name.selection;
    if (!realpath(name.path.c_str(), real))
        return writing->locked = -1;
    writing->target = real;
    writing->open_name = tembra_cfitsio_name(writing->target, name.selection, writing);
    return writing->locked = writing->lock.acquire(real, 1, writing->interrupted);
}

/* For a whole image written to `name.fits[N]`, the target open read-only
 * at the HDU written: HDU N where the file holds it, or its last HDU where
 * it holds N HDUs, and the image is appended after it (writing->appends).
 * NULL where neither is so, and the writer's open reports what is wrong.
 * For `name.fits[+]` the image is appended after the last HDU, however
 * many the file holds now that the writer holds its lock; NULL, with the
 * status of CFITSIO's read-only open in *status, where they cannot be
 * counted. ffmahd: fits_movabs_hdu, which numbers the primary HDU 1;
 * ffthdu: fits_get_num_hdus. */
static tembra_fits_file tembra_open_numbered(const tembra_write_name &name, tembra_writing *writing, int *status)
{
    *status = 0;
    const std::string opened = tembra_cfitsio_name(writing->target, "", writing);
    tembra_fits_file file = tembra_open_fits(opened.c_str(), READONLY, status);
    int last = name.number;
    if (name.appends) {
        if (!file || ffthdu(file.get(), &last, status) || ffmahd(file.get(), last, NULL, status))
            return NULL;
    } else {
        if (!file || ffmahd(file.get(), name.number + 1, NULL, status) == 0)
            return file;
        if (*status != END_OF_FILE)
            return NULL;
        *status = 0;
        if (ffmahd(file.get(), name.number, NULL, status) != 0)
            return NULL;
    }
    writing->appends = true;
    writing->open_name = tembra_cfitsio_name(writing->target, "[" + std::to_string(last - 1) + "]", writing);
    return file;
}

/* A write in place: the bytes it may change are saved first, once the
 * file is open for writing, to a journal made here. Where the folder takes
 * no journal, the write goes in place without one; where its name holds
 * anything else, it does not go in place. A CFITSIO status. */
static int tembra_begin_in_place(const tembra_hdu_layout &layout, const struct stat &target_status, int moves_data,
                                 tembra_writing *writing)
{
    std::string folder = writing->target.substr(0, writing->target.rfind('/') + 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return 0;
    std::string journal = tembra_journal_name(writing->target);
    struct stat journal_status;
    if (lstat(journal.c_str(), &journal_status) == 0 || errno != ENOENT) {
        writing->journal_taken = journal;
        return FILE_NOT_OPENED;
    }
    writing->write_descriptor = tembra_open_target_for_writing(writing->lock, writing->target.c_str());
    if (writing->write_descriptor < 0)
        return FILE_NOT_OPENED;
    std::vector<tembra_saved_extent> extents =
        tembra_changed_extents(layout, target_status.st_size, moves_data, writing->box);
    if (!tembra_write_journal(&writing->journal, journal, writing->lock.descriptor(), target_status, extents))
        return WRITE_ERROR;
    return 0;
}

/* tembra_begin_write where the file could not be locked: a compressed
 * file is left to CFITSIO, which opens it read-only; anything but a regular
 * file is refused before it could block. */
static int tembra_begin_unlocked(const tembra_write_name &name, tembra_writing *writing)
{
    struct stat target_status;
    if (stat(writing->target.c_str(), &target_status) == 0 && !S_ISREG(target_status.st_mode))
        return FILE_NOT_OPENED;
    int status = tembra_check_file(name.parsed, -1);
    if (status == 0 && name.appends)
        tembra_open_numbered(name, writing, &status);
    return status;
}

/* tembra_begin_write of an image that replaces the HDU of `layout` in a
 * copy, compressed as the name asks or else as that HDU was. */
static int tembra_begin_compressed_copy(const tembra_hdu_layout &layout, const struct stat &target_status,
                                        tembra_writing *writing)
{
    if (layout.hdu <= 1)
        return TEMBRA_WRITE_COMPRESSED_PRIMARY;
    if (!layout.image && !layout.compressed)
        return NOT_IMAGE;
    if (!writing->compresses)
        writing->compression = layout.compression;
    writing->compresses = true;
    writing->kept_cards = layout.kept_cards;
    return tembra_make_compressed_copy(target_status, layout, writing);
}

int tembra_begin_write(const tembra_write_name &name, int replaces_data, int added_cards, tembra_writing *writing)
{
    /* Closed on every way out, before the writer's own open. */
    tembra_fits_file described = std::move(writing->described);
    /* The lock comes before anything of the file is read, so that the
     * decisions below hold for the file as it is written. */
    if (!writing->resolved)
        tembra_lock_target(name, writing);
    /* An append opens the file at the HDU it goes after, or not at all. */
    if (writing->target.empty())
        return name.appends ? FILE_NOT_OPENED : tembra_check_file(name.parsed, -1);
    const int locked = writing->locked;
    if (locked == TEMBRA_LOCK_INTERRUPTED)
        return TEMBRA_WRITE_INTERRUPTED;
    if (locked < 0)
        return tembra_begin_unlocked(name, writing);
    struct stat target_status;
    int status = 0;
    /* A file torn by a write that was cut off, whose journal could not be
     * put back, is neither copied nor written in place. */
    if (writing->lock.journal() == TEMBRA_JOURNAL_TORN)
        return TEMBRA_WRITE_TORN;
    /* A file described under the lock was checked then. */
    int refused = described ? 0 : tembra_check_file(name.parsed, writing->lock.descriptor());
    if (refused)
        return refused;
    if (!described && replaces_data && (name.number >= 1 || name.appends)) {
        described = tembra_open_numbered(name, writing, &status);
        if (!described && name.appends)
            return status;
    }
    tembra_hdu_layout layout;
    if (fstat(writing->lock.descriptor(), &target_status) != 0 ||
        !tembra_read_layout(std::move(described), (LONGLONG)target_status.st_size, *writing, replaces_data, &layout))
        return 0;
    if (layout.past_end)
        return END_OF_FILE;
    if (!layout.known)
        return 0;
    if (locked)
        tembra_remove_stale_temporaries(writing->target);
    /* An image written over a compressed one is compressed the same way,
     * unless the name asks otherwise; a table is refused there. */
    if (replaces_data && !writing->appends && !writing->makes_table && (layout.compressed || writing->compresses))
        return tembra_begin_compressed_copy(layout, target_status, writing);
    /* Cards beyond the header's free slots make CFITSIO insert a block and
     * move every byte after it. An appended image moves nothing: what it
     * adds goes after the file's end, which the journal's length restores. */
    int moves_data = !writing->appends && (replaces_data || added_cards > layout.free_cards);
    if (moves_data) {
        int made = 0;
        status = tembra_make_copy(name, target_status, layout, replaces_data, writing, &made);
        if (status || made)
            return status;
    }
    return tembra_begin_in_place(layout, target_status, moves_data, writing);
}

void tembra_report_begin(int status, const tembra_writing &writing, tembra_site_id site, const char *filename,
                         tembra_failure *failure)
{
    if (status == TEMBRA_WRITE_INTERRUPTED) {
        tembra_report_interrupted(filename, site, failure);
    } else if (status == TEMBRA_WRITE_TORN) {
        tembra_report_journal(writing.lock, filename, failure);
    } else if (status == TEMBRA_WRITE_COMPRESSED_PRIMARY) {
        tembra_report_status(site, FILE_NOT_OPENED, failure);
        tembra_hint_part(failure, TEMBRA_SITE_HINT_WRITE_NAME, filename,
                         "a compression request into the primary HDU, which holds no tile-compressed image "
                         "('[+][compress]' appends one as an extension)");
    } else {
        tembra_report_open(site, status, filename, failure);
        if (!writing.journal_taken.empty())
            tembra_hint_part(failure, TEMBRA_SITE_HINT_JOURNAL_TAKEN, filename, writing.journal_taken.c_str());
    }
}

int tembra_begin_create(const tembra_write_name &name, tembra_writing *writing)
{
    struct stat target_status;
    writing->target = name.path;
    writing->anew = true;
    /* A name that is not written anew names a missing file: one that
     * another program creates meanwhile is never replaced. */
    writing->creates = !name.anew || stat(name.path.c_str(), &target_status) != 0;
    /* Written anew, an existing file is replaced under its lock, as a copy
     * would replace it. */
    int locked = writing->creates ? 0 : writing->lock.acquire(name.path.c_str(), 1, writing->interrupted);
    if (locked == TEMBRA_LOCK_INTERRUPTED)
        return TEMBRA_WRITE_INTERRUPTED;
    if (locked == 1)
        tembra_remove_stale_temporaries(name.path);
    int descriptor = tembra_create_temporary(name.path, &writing->temporary);
    if (descriptor < 0)
        return FILE_NOT_CREATED;
    /* CFITSIO creates the file anew in the temporary's place, with the
     * permissions of a new file. */
    close(descriptor);
    writing->open_name = "!" + tembra_cfitsio_name(writing->temporary, "", writing);
    return 0;
}

int tembra_announce_buffers(fitsfile *file, const tembra_journal &journal)
{
    tembra_announcement announcement(journal);
    const FITSfile *open = file->Fptr;
    for (int k = 0; k < NIOBUF; k++)
        if (open->dirty[k] && open->bufrecnum[k] >= 0)
            announcement.add((off_t)open->bufrecnum[k] * IOBUFLEN, open->iobuffer + (size_t)k * IOBUFLEN, IOBUFLEN);
    return announcement.send();
}

int tembra_flush_announced(fitsfile *file, const tembra_writing &writing, int *status)
{
    /* ffrdef: fits_set_hdustruc, which ends the header anew (ffflus does
     * it first, and then finds nothing more to write). */
    if (!writing.journal.name.empty() && ffrdef(file, status) == 0 &&
        !tembra_announce_buffers(file, writing.journal))
        *status = WRITE_ERROR;
    return ffflus(file, status);
}

int tembra_announce_unseen(fitsfile *file, const tembra_writing &writing)
{
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    int status = 0;
    if (writing.journal.name.empty())
        return 1;
    if (ffghadll(file, &header_start, &data_start, NULL, &status))
        return 0;
    tembra_announcement announcement(writing.journal);
    for (const tembra_extent &run : writing.box)
        announcement.add_unseen((off_t)data_start + run.offset, run.length);
    return announcement.send();
}

/* Appends to the copy behind `descriptor`, once CFITSIO has closed it, the
 * HDUs of the target that followed the HDU a compressed image replaced,
 * and adds them to the `expected` bytes; 1 when done or when there are
 * none. */
static int tembra_append_tail(const tembra_writing &writing, int descriptor, LONGLONG *expected)
{
    struct stat file_status;
    if (writing.tail.length <= 0)
        return 1;
    if (fstat(descriptor, &file_status) != 0 || file_status.st_size % 2880 != 0 ||
        (LONGLONG)file_status.st_size < *expected)
        return 0;
    const off_t at = file_status.st_size;
    if (!tembra_copy_range(writing.lock.descriptor(), descriptor, writing.tail.offset,
                           writing.tail.offset + writing.tail.length, at))
        return 0;
    *expected = (LONGLONG)(at + writing.tail.length);
    return 1;
}

/* Makes the file behind a descriptor reach the disk, and checks that it
 * holds the `expected` bytes CFITSIO had written when flushed. Its close
 * may add the padding of a last block that lacked it, and no more. */
static int tembra_file_complete(int descriptor, LONGLONG expected)
{
    struct stat file_status;
    if (fsync(descriptor) != 0 || fstat(descriptor, &file_status) != 0)
        return 0;
    LONGLONG size = (LONGLONG)file_status.st_size;
    return size == expected || (size > expected && size % 2880 == 0 && size - expected < 2880);
}

/* Puts the temporary in the target's place: over it, or for a file the
 * write creates, only where no file has appeared meanwhile; the rename
 * then reaches the disk through the directory. A status, 0 when done. */
static int tembra_replace_target(tembra_writing *writing)
{
    const char *from = writing->temporary.c_str();
    const char *to = writing->target.c_str();
    int renamed = writing->creates ? renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
                                   : rename(from, to);
    /* File systems without the kernel's no-replace rename get a link, which
     * fails as well on an existing name. */
    if (renamed != 0 && writing->creates && (errno == EINVAL || errno == ENOSYS)) {
        renamed = link(from, to);
        if (renamed == 0)
            unlink(from);
    }
    if (renamed != 0)
        return errno == EEXIST ? FILE_NOT_CREATED : WRITE_ERROR;
    writing->temporary.clear();
    return tembra_sync_folder(writing->target) ? 0 : WRITE_ERROR;
}

/* A read-only descriptor of the regular disk file at `path`; -1 when
 * there is none. */
static int tembra_open_written(const std::string &path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    struct stat file_status;
    if (descriptor >= 0 && (fstat(descriptor, &file_status) != 0 || !S_ISREG(file_status.st_mode))) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

int tembra_finish_write(tembra_writing *writing, int status)
{
    /* CFITSIO's close drops the failure of its last flush; flushing first
     * (ffflus: fits_flush_file) reports it, and leaves the size the file
     * must have when CFITSIO has written everything. */
    fitsfile *file = writing->file.get();
    tembra_flush_announced(file, *writing, &status);
    LONGLONG expected = file->Fptr->logfilesize;
    status = tembra_close_fits(std::move(writing->file), status);
    if (status == 0) {
        /* The copy, the file written in place under its lock, or the new
         * file CFITSIO created in the temporary's place. */
        int descriptor = writing->temporary_descriptor;
        if (descriptor < 0 && writing->temporary.empty())
            descriptor = writing->lock.descriptor();
        int own = -1;
        if (descriptor < 0) {
            own = tembra_open_written(writing->temporary.empty() ? writing->target : writing->temporary);
            descriptor = own;
        }
        if (descriptor < 0 || !tembra_append_tail(*writing, descriptor, &expected) ||
            !tembra_file_complete(descriptor, expected))
            status = WRITE_ERROR;
        if (own >= 0)
            close(own);
    }
    if (status == 0 && !writing->temporary.empty())
        status = tembra_replace_target(writing);
    /* Written whole and on the disk, the file needs its journal no more. */
    if (status == 0 && !writing->journal.name.empty() && !tembra_remove_journal(&writing->journal))
        status = WRITE_ERROR;
    tembra_abandon_write(writing);
    return status;
}

void tembra_abandon_write(tembra_writing *writing)
{
    writing->file.reset();
    writing->described.reset();
    tembra_drop_temporary(writing);
    /* A write in place that failed puts back what it changed; CFITSIO has
     * closed the file by now. A journal that cannot be put back stays for
     * the next call. */
    if (!writing->journal.name.empty())
        tembra_roll_back(&writing->journal, writing->write_descriptor);
    if (writing->write_descriptor >= 0)
        close(writing->write_descriptor);
    writing->write_descriptor = -1;
    writing->lock.release();
}

tembra_writing::~tembra_writing()
{
    tembra_abandon_write(this);
}
