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
#include "tembra_core.h"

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

/* Copies bytes [from, to) of one descriptor to the same place in another. */
static int tembra_copy_range(int source, int target, off_t from, off_t to)
{
    loff_t in = from;
    loff_t out = from;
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
    return ftruncate(temporary, size) == 0 && tembra_copy_range(source, temporary, 0, hole_start) &&
           tembra_copy_range(source, temporary, hole_end, size);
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
    /* The headers of the HDUs before it, which CFITSIO passes on its way
     * and, in a file open for writing, ends anew when it leaves them. */
    std::vector<tembra_extent> passed_headers;
};

/* Reads the layout of the HDU a name of a `file_size`-byte disk file
 * selects, from `described` where the file is open there already, else
 * from what a reader would hold of it in memory through `lock`, and closes
 * it; 0 when CFITSIO cannot open it read-only, which the writer's own open
 * then reports. ffghsp: fits_get_hdrspace; ffghadll: fits_get_hduaddrll. */
static int tembra_read_layout(tembra_fits_file described, const char *filename, LONGLONG file_size,
                              const tembra_file_lock &lock, tembra_hdu_layout *layout)
{
    int status = 0;
    int cards = 0;
    if (!described)
        described = tembra_open_held_image(tembra_parse_name(filename), lock);
    if (!described)
        described = tembra_open_fits(filename, READONLY, &status);
    if (!described)
        return 0;
    fitsfile *file = described.get();
    layout->past_end = tembra_write_past_end(file, file_size);
    ffghsp(file, &cards, &layout->free_cards, &status);
    ffghadll(file, &layout->header_start, &layout->data_start, &layout->data_end, &status);
    /* ffghdn: fits_get_hdu_num; ffmahd: fits_movabs_hdu. */
    int target = 1;
    ffghdn(file, &target);
    for (int hdu = 1; status == 0 && hdu < target; hdu++) {
        LONGLONG header_start = 0;
        LONGLONG data_start = 0;
        if (ffmahd(file, hdu, NULL, &status) == 0 && ffghadll(file, &header_start, &data_start, NULL, &status) == 0)
            layout->passed_headers.push_back({(off_t)header_start, (off_t)(data_start - header_start)});
    }
    layout->known = status == 0;
    return 1;
}

/* The bytes a write in place may change: the headers CFITSIO passes, the
 * HDU's header and the runs of its data unit that a box write names, or
 * everything from the header on for a write that moves what follows it. */
static std::vector<tembra_extent> tembra_changed_extents(const tembra_hdu_layout &layout, off_t file_size,
                                                         int moves_data, const std::vector<tembra_extent> &box)
{
    std::vector<tembra_extent> extents = layout.passed_headers;
    off_t header_start = (off_t)layout.header_start;
    if (moves_data) {
        extents.push_back({header_start, file_size - header_start});
        return extents;
    }
    extents.push_back({header_start, (off_t)(layout.data_start - layout.header_start)});
    for (const tembra_extent &run : box)
        extents.push_back({(off_t)layout.data_start + run.offset, run.length});
    return extents;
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
    struct stat target_status;
    int status = 0;
    if (locked < 0) {
        /* A compressed file is left to CFITSIO, which opens it read-only;
         * anything but a regular file is refused before it could block. */
        if (stat(writing->target.c_str(), &target_status) == 0 && !S_ISREG(target_status.st_mode))
            return FILE_NOT_OPENED;
        status = tembra_check_file(name.parsed, -1);
        if (status == 0 && name.appends)
            tembra_open_numbered(name, writing, &status);
        return status;
    }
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
        !tembra_read_layout(std::move(described), writing->open_name.c_str(), (LONGLONG)target_status.st_size,
                            writing->lock, &layout))
        return 0;
    if (layout.past_end)
        return END_OF_FILE;
    if (!layout.known)
        return 0;
    if (locked)
        tembra_remove_stale_temporaries(writing->target);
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
    /* In place: the bytes the write may change are saved first. Where the
     * folder takes no journal, the write goes in place without one. */
    std::string folder = writing->target.substr(0, writing->target.rfind('/') + 1);
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return 0;
    std::vector<tembra_extent> extents = tembra_changed_extents(layout, target_status.st_size, moves_data, writing->box);
    std::string journal = tembra_journal_name(writing->target);
    if (!tembra_write_journal(journal, writing->lock.descriptor(), target_status, extents))
        return WRITE_ERROR;
    writing->journal = journal;
    return 0;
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

int tembra_finish_write(fitsfile *file, tembra_writing *writing, int status)
{
    /* CFITSIO's close drops the failure of its last flush; flushing first
     * (ffflus: fits_flush_file) reports it, and leaves the size the file
     * must have when CFITSIO has written everything. */
    ffflus(file, &status);
    LONGLONG expected = file->Fptr->logfilesize;
    ffclos(file, &status);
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
        if (descriptor < 0 || !tembra_file_complete(descriptor, expected))
            status = WRITE_ERROR;
        if (own >= 0)
            close(own);
    }
    if (status == 0 && !writing->temporary.empty())
        status = tembra_replace_target(writing);
    /* Written whole and on the disk, the file needs its journal no more. */
    if (status == 0 && !writing->journal.empty()) {
        if (unlink(writing->journal.c_str()) != 0 || !tembra_sync_folder(writing->journal))
            status = WRITE_ERROR;
        writing->journal.clear();
    }
    tembra_abandon_write(writing);
    return status;
}

void tembra_abandon_write(tembra_writing *writing)
{
    writing->described.reset();
    tembra_drop_temporary(writing);
    /* A write in place that failed puts back what it changed; CFITSIO has
     * closed the file by now. */
    if (!writing->journal.empty())
        tembra_roll_back(writing->journal, writing->target.c_str());
    writing->journal.clear();
    writing->lock.release();
}

tembra_writing::~tembra_writing()
{
    tembra_abandon_write(this);
}
