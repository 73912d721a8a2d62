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
#include <random>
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

/* Where the header the name selects stands: its free card slots and its
 * data unit, from CFITSIO's own reading. ffghsp: fits_get_hdrspace;
 * ffghadll: fits_get_hduaddrll. */
static int tembra_hdu_layout(const char *filename, int *free_cards, LONGLONG *data_start, LONGLONG *data_end)
{
    fitsfile *file = NULL;
    int status = 0;
    int cards = 0;
    LONGLONG header_start = 0;
    if (ffopen(&file, filename, READONLY, &status) == 0) {
        ffghsp(file, &cards, free_cards, &status);
        ffghadll(file, &header_start, data_start, data_end, &status);
    }
    tembra_close_quietly(file);
    return status == 0;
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
    std::string stem = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tembra-";
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = stem;
        for (int k = 0; k < 6; k++)
            name += letters[random() % (sizeof letters - 1)];
        int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST)
            continue;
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
    return -1;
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

/* Copies the target into the temporary, bytes for bytes, but for the
 * data unit [hole_start, hole_end), which the write replaces: it is left
 * as a hole that reads as zeros and costs neither reading nor writing. */
static int tembra_copy_file(const char *target, int temporary, off_t size, off_t hole_start, off_t hole_end)
{
    int source = open(target, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return 0;
    hole_end = std::min(hole_end, size);
    hole_start = std::min(hole_start, hole_end);
    int copied = ftruncate(temporary, size) == 0 && tembra_copy_range(source, temporary, 0, hole_start) &&
                 tembra_copy_range(source, temporary, hole_end, size);
    close(source);
    return copied;
}

int tembra_begin_write(const char *filename, int replaces_data, int added_cards, tembra_writing *writing)
{
    writing->open_name = filename;
    std::string path = tembra_disk_file(filename);
    char real[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), real))
        return 0;
    /* The lock comes before anything of the file is read, so that the
     * decision below holds for the file as it is written. */
    writing->lock.acquire(real, 1);
    if (!replaces_data && added_cards == 0)
        return 0;

    int free_cards = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    const char *selection = tembra_hdu_selection(filename);
    if (!selection || !tembra_hdu_layout(filename, &free_cards, &data_start, &data_end))
        return 0;
    /* Cards beyond the header's free slots make CFITSIO insert a block and
     * move every byte after it. */
    if (!replaces_data && added_cards <= free_cards)
        return 0;
    struct stat target_status;
    if (stat(real, &target_status) != 0 || !tembra_replaceable(real, target_status))
        return 0;
    int descriptor = tembra_create_temporary(real, target_status, &writing->temporary);
    if (descriptor < 0)
        return 0;
    writing->temporary_descriptor = descriptor;
    writing->target = real;
    writing->open_name = writing->temporary + selection;
    if (!replaces_data)
        data_start = data_end = 0;
    if (!tembra_copy_file(real, descriptor, target_status.st_size, (off_t)data_start, (off_t)data_end)) {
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
        int descriptor = writing->temporary_descriptor;
        int own = -1;
        if (descriptor < 0) {
            /* In place, or a file CFITSIO has just created. */
            std::string path = tembra_disk_file(writing->open_name.c_str());
            own = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
