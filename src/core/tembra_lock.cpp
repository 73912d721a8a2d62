/*
 * Advisory locks between tembra processes: a writer holds an exclusive
 * lock on the disk file it changes or replaces, a reader a shared one for
 * the whole of its call, so that a reader sees a file either before or
 * after a write, never during one. The locks are flock(2) locks on a
 * descriptor of the file; other programs do not take them.
 */
#include "tembra_core.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* The first bytes of the compressed files that CFITSIO opens by
 * uncompressing them into memory: gzip, compress, bzip2 and zip. */
static int tembra_compressed(const char *path)
{
    unsigned char magic[2] = {0, 0};
    FILE *stream = fopen(path, "rb");
    if (!stream)
        return 0;
    size_t got = fread(magic, 1, 2, stream);
    fclose(stream);
    return got == 2 && ((magic[0] == 0x1f && (magic[1] == 0x8b || magic[1] == 0x9d)) ||
                        (magic[0] == 'B' && magic[1] == 'Z') || (magic[0] == 'P' && magic[1] == 'K'));
}

std::string tembra_disk_file(const char *filename)
{
    char path[FLEN_FILENAME];
    char outfile[FLEN_FILENAME];
    char extspec[FLEN_FILENAME];
    if (!tembra_disk_path(filename, path, outfile, extspec) || outfile[0])
        return std::string();
    struct stat file_status;
    if (stat(path, &file_status) != 0 || !S_ISREG(file_status.st_mode) || tembra_compressed(path))
        return std::string();
    return path;
}

tembra_file_lock::tembra_file_lock(const char *filename)
{
    std::string path = tembra_disk_file(filename);
    if (!path.empty())
        acquire(path.c_str(), 0);
}

tembra_file_lock::~tembra_file_lock()
{
    release();
}

/* 1 when the descriptor and the path name the same file. */
static int tembra_same_file(int descriptor, const char *path)
{
    struct stat held;
    struct stat named;
    return fstat(descriptor, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int tembra_file_lock::acquire(const char *path, int exclusive)
{
    release();
    /* A writer may replace the file while the lock is awaited: the lock
     * then belongs to a file the path no longer names, and is taken anew
     * on the file that replaced it. */
    for (;;) {
        descriptor_ = open(path, O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0)
            return 0;
        int taken;
        do
            taken = flock(descriptor_, exclusive ? LOCK_EX : LOCK_SH);
        while (taken != 0 && errno == EINTR);
        if (taken != 0) {
            release();
            return 0;
        }
        if (tembra_same_file(descriptor_, path))
            return 1;
        release();
    }
}

void tembra_file_lock::release()
{
    /* Closing the descriptor releases its lock. */
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}
