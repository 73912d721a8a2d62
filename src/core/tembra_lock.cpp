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
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* The first bytes of the compressed files that CFITSIO opens by
 * uncompressing them into memory: gzip, compress, bzip2 and zip. */
static int tembra_compressed(int descriptor)
{
    unsigned char magic[2] = {0, 0};
    return pread(descriptor, magic, 2, 0) == 2 &&
           ((magic[0] == 0x1f && (magic[1] == 0x8b || magic[1] == 0x9d)) || (magic[0] == 'B' && magic[1] == 'Z') ||
            (magic[0] == 'P' && magic[1] == 'K'));
}

tembra_file_lock::tembra_file_lock(const char *filename)
{
    char path[FLEN_FILENAME];
    char outfile[FLEN_FILENAME];
    char extspec[FLEN_FILENAME];
    if (tembra_disk_path(filename, path, outfile, extspec) && !outfile[0])
        acquire(path, 0);
}

tembra_file_lock::~tembra_file_lock()
{
    release();
}

/* 1 when a descriptor holds a regular file that CFITSIO reads from the
 * disk, not one it uncompresses into memory. */
static int tembra_plain_file(int descriptor)
{
    struct stat held;
    return fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode) && !tembra_compressed(descriptor);
}

int tembra_file_lock::acquire(const char *path, int exclusive)
{
    release();
    /* A writer may replace the file while the lock is awaited: the lock
     * then belongs to a file without a name, since a writer replaces only
     * files of one link and renames its copy over them, and is taken anew
     * on the file that replaced it. The open does not wait for a writer of
     * a FIFO or take a terminal. */
    for (;;) {
        descriptor_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (descriptor_ < 0)
            return -1;
        if (!tembra_plain_file(descriptor_)) {
            release();
            return -1;
        }
        int taken;
        do
            taken = flock(descriptor_, exclusive ? LOCK_EX : LOCK_SH);
        while (taken != 0 && errno == EINTR);
        struct stat held;
        if (taken != 0 || fstat(descriptor_, &held) != 0) {
            release();
            return 0;
        }
        if (held.st_nlink > 0)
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
