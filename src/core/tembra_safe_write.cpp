/*
 * Writes that lose nothing. A writer locks its file, and a write that would
 * make CFITSIO rewrite the whole image or move a data unit goes to a copy
 * of the file beside it, which replaces the file by a rename once CFITSIO
 * has closed it whole; other writes stay in the file and change only bytes
 * inside it. After every close the file must hold every byte CFITSIO meant
 * to write, and reach the disk.
 */
#include "tembra_core.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The part of a name after its file: empty, or one HDU selection in
 * brackets, which a copy of the file takes in turn; NULL for a name with
 * filters or anything else that the copy could not take. */
static const char *tembra_hdu_selection(const char *filename)
{
    char root[FLEN_FILENAME];
    int status = 0;
    if (ffrtnm(const_cast<char *>(filename), root, &status))
        return NULL;
    size_t length = strlen(root);
    if (strncmp(filename, root, length) != 0)
        return NULL;
    const char *rest = filename + length;
    if (*rest == '\0')
        return rest;
    const char *close = strchr(rest, ']');
    if (rest[0] != '[' || !close || close[1] != '\0' || strchr(rest + 1, '['))
        return NULL;
    return rest;
}

/* Whether a file can be replaced by a rename that keeps what it is: a
 * regular file of one link, which the caller may write, in a directory the
 * caller may write. */
static int tembra_replaceable(const std::string &path, const struct stat &file_status)
{
    std::string directory = path.substr(0, path.rfind('/') + 1);
    return S_ISREG(file_status.st_mode) && file_status.st_nlink == 1 && access(path.c_str(), W_OK) == 0 &&
           access(directory.c_str(), W_OK | X_OK) == 0;
}

/* Creates the temporary file, .name.tembra-XXXXXX beside the target, with
 * the target's permission bits and, where the caller may give it, its
 * owner. Returns its descriptor, or -1. */
static int tembra_create_temporary(const std::string &target, const struct stat &target_status,
                                   std::string *temporary)
{
    size_t slash = target.rfind('/');
    std::string name = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tembra-XXXXXX";
    /* mkostemp replaces the Xs and creates the file, mode 0600. */
    int descriptor = mkostemp(&name[0], O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (fchmod(descriptor, target_status.st_mode & 07777) != 0) {
        close(descriptor);
        unlink(name.c_str());
        return -1;
    }
    /* Only the superuser may give a file away; others keep their own. */
    if (fchown(descriptor, target_status.st_uid, target_status.st_gid) != 0)
        errno = 0;
    *temporary = name;
    return descriptor;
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
            for (ssize_t done = 0; done < got;) {
                ssize_t put = pwrite(target, buffer + done, (size_t)(got - done), (off_t)(out + done));
                if (put <= 0)
                    return 0;
                done += put;
            }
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
    int past_end = 0;        /* tembra_write_past_end */
    int known = 0;           /* the members below were read */
    int free_cards = 0;      /* free card slots of its header */
    LONGLONG data_start = 0; /* its data unit */
    LONGLONG data_end = 0;
};

/* Reads the layout of the HDU a name of a `file_size`-byte disk file
 * selects; 0 when CFITSIO cannot open it read-only, which the writer's own
 * open then reports. ffghsp: fits_get_hdrspace; ffghadll:
 * fits_get_hduaddrll. */
static int tembra_read_layout(const char *filename, LONGLONG file_size, tembra_hdu_layout *layout)
{
    fitsfile *file = NULL;
    int status = 0;
    int cards = 0;
    LONGLONG header_start = 0;
    if (ffopen(&file, filename, READONLY, &status))
        return 0;
    layout->past_end = tembra_write_past_end(file, file_size);
    ffghsp(file, &cards, &layout->free_cards, &status);
    ffghadll(file, &header_start, &layout->data_start, &layout->data_end, &status);
    layout->known = status == 0;
    tembra_close_quietly(file);
    return 1;
}

int tembra_begin_write(const char *filename, int replaces_data, int added_cards, tembra_writing *writing)
{
    writing->open_name = filename;
    char path[FLEN_FILENAME];
    char outfile[FLEN_FILENAME];
    char extspec[FLEN_FILENAME];
    if (!tembra_disk_path(filename, path, outfile, extspec) || outfile[0])
        return 0;
    /* The lock comes before anything of the file is read, so that the
     * decisions below hold for the file as it is written. A file without
     * the lock (compressed, or no regular file) is still checked. */
    int locked = writing->lock.acquire(path, 1);
    struct stat target_status;
    int exists = locked >= 0 ? fstat(writing->lock.descriptor(), &target_status) == 0
                             : stat(path, &target_status) == 0;
    tembra_hdu_layout layout;
    if (!exists || !tembra_read_layout(filename, (LONGLONG)target_status.st_size, &layout))
        return 0;
    if (layout.past_end)
        return END_OF_FILE;
    /* Cards beyond the header's free slots make CFITSIO insert a block and
     * move every byte after it. */
    if (locked < 0 || !layout.known || (!replaces_data && added_cards <= layout.free_cards))
        return 0;
    const char *selection = tembra_hdu_selection(filename);
    char real[PATH_MAX];
    if (!selection || !realpath(path, real) || !tembra_replaceable(real, target_status))
        return 0;
    int descriptor = tembra_create_temporary(real, target_status, &writing->temporary);
    if (descriptor < 0)
        return 0;
    writing->temporary_descriptor = descriptor;
    writing->target = real;
    writing->open_name = writing->temporary + selection;
    off_t hole_start = replaces_data ? (off_t)layout.data_start : 0;
    off_t hole_end = replaces_data ? (off_t)layout.data_end : 0;
    if (!tembra_copy_file(writing->lock.descriptor(), descriptor, target_status.st_size, hole_start, hole_end)) {
        tembra_abandon_write(writing);
        return WRITE_ERROR;
    }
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

/* Renames the temporary over the target and makes the rename reach the
 * disk through the directory. */
static int tembra_replace_target(tembra_writing *writing)
{
    if (rename(writing->temporary.c_str(), writing->target.c_str()) != 0)
        return 0;
    writing->temporary.clear();
    std::string directory = writing->target.substr(0, writing->target.rfind('/') + 1);
    int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    int synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

/* A read-only descriptor of the regular disk file that a name CFITSIO has
 * written opens; -1 for other names and files. */
static int tembra_open_written(const char *filename)
{
    char path[FLEN_FILENAME];
    char outfile[FLEN_FILENAME];
    char extspec[FLEN_FILENAME];
    if (!tembra_disk_path(filename, path, outfile, extspec) || outfile[0])
        return -1;
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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
    /* A file CFITSIO opened in memory (a filtered or compressed one) has
     * no bytes of its own on the disk. ffurlt: fits_url_type. */
    char urltype[FLEN_FILENAME];
    int ignored = 0;
    int on_disk = ffurlt(file, urltype, &ignored) == 0 && strcmp(urltype, "file://") == 0;
    ffclos(file, &status);
    if (status == 0 && on_disk) {
        /* The copy, or the file written in place under its lock; a file
         * CFITSIO has just created, or one written without the lock, is
         * opened by its name. */
        int descriptor = writing->temporary_descriptor;
        if (descriptor < 0)
            descriptor = writing->lock.descriptor();
        int own = -1;
        if (descriptor < 0) {
            own = tembra_open_written(writing->open_name.c_str());
            descriptor = own;
        }
        if (descriptor >= 0 && !tembra_file_complete(descriptor, expected))
            status = WRITE_ERROR;
        if (own >= 0)
            close(own);
    }
    if (status == 0 && !writing->temporary.empty() && !tembra_replace_target(writing))
        status = WRITE_ERROR;
    if (status == 0)
        writing->created.clear();
    tembra_abandon_write(writing);
    return status;
}

void tembra_abandon_write(tembra_writing *writing)
{
    if (writing->temporary_descriptor >= 0)
        close(writing->temporary_descriptor);
    writing->temporary_descriptor = -1;
    if (!writing->temporary.empty())
        unlink(writing->temporary.c_str());
    writing->temporary.clear();
    if (!writing->created.empty())
        unlink(writing->created.c_str());
    writing->created.clear();
    writing->lock.release();
}

tembra_writing::~tembra_writing()
{
    tembra_abandon_write(this);
}
