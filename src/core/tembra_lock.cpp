/*
 * Advisory locks between tembra processes: a writer holds an exclusive
 * lock on the disk file it changes or replaces, a reader a shared one for
 * the whole of its call, so that a reader sees a file either before or
 * after a write, never during one. The locks are flock(2) locks on a
 * descriptor of the file; other programs do not take them.
 */
#include "tembra_files.h"

#include <algorithm>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The first bytes of the compressed files that CFITSIO opens by
 * uncompressing them into memory: gzip, compress, pack, LZH, bzip2 and
 * zip. */
static int tembra_compressed(int descriptor)
{
    unsigned char magic[2] = {0, 0};
    return pread(descriptor, magic, 2, 0) == 2 &&
           ((magic[0] == 0x1f && (magic[1] == 0x8b || magic[1] == 0x9d || magic[1] == 0x1e || magic[1] == 0xa0)) ||
            (magic[0] == 'B' && magic[1] == 'Z') || (magic[0] == 'P' && magic[1] == 'K'));
}

tembra_file_lock::tembra_file_lock(const tembra_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (!name.disk || name.creates || name.waits)
        return;
    if (acquire(name.path.c_str(), 0, failure->interrupted, name.linked ? &name.link_status : NULL) ==
        TEMBRA_LOCK_INTERRUPTED)
        tembra_report_interrupted(name.given.c_str(), site, failure);
    else
        tembra_report_journal(*this, name.given.c_str(), failure);
}

void tembra_report_journal(const tembra_file_lock &lock, const char *filename, tembra_failure *failure)
{
    const char *journal = lock.journal_name().c_str();
    switch (lock.journal()) {
    case TEMBRA_JOURNAL_TORN:
        tembra_report_status(TEMBRA_SITE_JOURNAL_TORN, FILE_NOT_OPENED, failure);
        tembra_hint_part(failure, TEMBRA_SITE_HINT_TORN, filename, journal);
        break;
    case TEMBRA_JOURNAL_FOREIGN: tembra_warn_part(failure, TEMBRA_SITE_HINT_FOREIGN_JOURNAL, filename, journal); break;
    case TEMBRA_JOURNAL_LEFT: tembra_warn_part(failure, TEMBRA_SITE_HINT_JOURNAL_LEFT, filename, journal); break;
    default: break;
    }
}

void tembra_report_interrupted(const char *filename, tembra_site_id site, tembra_failure *failure)
{
    tembra_report_status(site, FILE_NOT_OPENED, failure);
    tembra_hint(failure, TEMBRA_SITE_HINT_INTERRUPTED, filename);
}

/* Takes the lock on a descriptor: 1 when taken, 0 when the file system
 * takes none, TEMBRA_LOCK_INTERRUPTED. Where the host can tell of an
 * interrupt, the wait polls, asking it between tries; a sleep that doubles
 * up to 20 ms keeps the polling cheap and the lock soon taken. */
static int tembra_take_lock(int descriptor, int operation, int (*interrupted)())
{
    if (!interrupted) {
        int taken;
        do
            taken = flock(descriptor, operation);
        while (taken != 0 && errno == EINTR);
        return taken == 0;
    }
    long wait = 1000000;
    for (;;) {
        if (flock(descriptor, operation | LOCK_NB) == 0)
            return 1;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        if (interrupted())
            return TEMBRA_LOCK_INTERRUPTED;
        struct timespec pause = {0, wait};
        nanosleep(&pause, NULL);
        wait = std::min(2 * wait, 20000000L);
    }
}

tembra_file_lock::~tembra_file_lock()
{
    release();
}

/* 1 when a descriptor of this status holds a regular file that CFITSIO
 * reads from the disk, not one it uncompresses into memory. */
static int tembra_plain_file(int descriptor, const struct stat &held)
{
    return S_ISREG(held.st_mode) && !tembra_compressed(descriptor);
}

/* The path of the file a descriptor of status `held` holds, as the kernel
 * knows it (through symbolic links); `path` where /proc does not tell.
 * `named` is the path's own status (lstat) when already asked for, else
 * NULL. */
static std::string tembra_held_path(int descriptor, const char *path, const struct stat &held,
                                    const struct stat *named)
{
    /* A path whose last part is the file itself, no symbolic link, names
     * the folder the file is in, whatever links lead there: the journal
     * beside it is found through it, without asking /proc. */
    struct stat asked;
    if (!named && lstat(path, &asked) == 0)
        named = &asked;
    if (named && S_ISREG(named->st_mode) && named->st_dev == held.st_dev && named->st_ino == held.st_ino)
        return path;
    char link[64];
    char resolved[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    ssize_t length = readlink(link, resolved, sizeof resolved - 1);
    if (length <= 0 || resolved[0] != '/')
        return path;
    return std::string(resolved, (size_t)length);
}

/* A journal beside the locked file may be that of a write cut off: its
 * bytes go back before the file is read or written. Only the holder of the
 * exclusive lock may write, so a shared lock is changed to one while the
 * journal is looked at. The change lets other calls in between, so the
 * file is then looked at again: where the name no longer holds it, the
 * lock must be taken anew on the file that does (0). 1 when done;
 * TEMBRA_LOCK_INTERRUPTED when the user ended a wait. */
int tembra_file_lock::recover(const char *path, int exclusive, int (*interrupted)(), const struct stat *named)
{
    journal_ = TEMBRA_JOURNAL_NONE;
    journal_name_ = tembra_journal_name(tembra_held_path(descriptor_, path, held_, named));
    struct stat journal_status;
    if (lstat(journal_name_.c_str(), &journal_status) != 0 && errno == ENOENT)
        return 1;
    if (!exclusive) {
        int taken = tembra_take_lock(descriptor_, LOCK_EX, interrupted);
        if (taken == TEMBRA_LOCK_INTERRUPTED)
            return taken;
        struct stat now;
        if (fstat(descriptor_, &held_) != 0 || held_.st_nlink == 0 || stat(path, &now) != 0 ||
            now.st_dev != held_.st_dev || now.st_ino != held_.st_ino)
            return 0;
    }
    journal_ = tembra_recover_journal(journal_name_, descriptor_, path, held_);
    /* The rollback may have changed the file's length. */
    fstat(descriptor_, &held_);
    if (!exclusive && tembra_take_lock(descriptor_, LOCK_SH, interrupted) == TEMBRA_LOCK_INTERRUPTED)
        return TEMBRA_LOCK_INTERRUPTED;
    return 1;
}

int tembra_file_lock::acquire(const char *path, int exclusive, int (*interrupted)(), const struct stat *named)
{
    release();
    /* A writer may replace the file while the lock is awaited: the lock
     * then belongs to a file without a name, since a writer replaces only
     * files of one link and renames its copy over them, and is taken anew
     * on the file that replaced it. The open does not wait for a writer of
     * a FIFO or take a terminal. What the descriptor holds is looked at
     * once the lock is taken, when it can no longer change under a
     * writer. */
    for (;;) {
        descriptor_ = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (descriptor_ < 0)
            return -1;
        int taken = tembra_take_lock(descriptor_, exclusive ? LOCK_EX : LOCK_SH, interrupted);
        if (taken == TEMBRA_LOCK_INTERRUPTED) {
            release();
            return taken;
        }
        if (fstat(descriptor_, &held_) != 0 || !tembra_plain_file(descriptor_, held_)) {
            release();
            return -1;
        }
        /* A file system without locks (ENOLCK, ENOSYS: NFS without its lock
         * service) leaves the descriptor, unlocked. A journal found there
         * is rolled back all the same: the next write would otherwise
         * replace it and keep a torn file. */
        int recovered = held_.st_nlink > 0 || taken == 0 ? recover(path, exclusive || taken == 0, interrupted, named) : 0;
        if (recovered == TEMBRA_LOCK_INTERRUPTED) {
            release();
            return recovered;
        }
        if (recovered)
            return taken;
        /* Looked at anew: the name's own status may be another file's now. */
        named = NULL;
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
