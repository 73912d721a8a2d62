/*
 * The files a write keeps beside its target, and the rollback journal of a
 * write in place. Before a writer changes bytes inside a file, it saves the
 * bytes it will overwrite, with the file's length, to a journal beside the
 * file and makes the journal reach the disk; once the file is written and
 * synced the journal goes. A call that finds a journal under its lock
 * finds a write that was cut off, and puts the saved bytes back first, so
 * that the file holds the old content or the new one, never a mix.
 */
#include "tembra_core.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

/* The journal's first and last bytes. */
static const char tembra_journal_magic[8] = {'T', 'E', 'M', 'B', 'J', 'R', 'N', '1'};
/* The length of the random part mkostemp gives a temporary's name. */
static const size_t tembra_temporary_random = 6;

/* What the journal records of the file it belongs to. */
struct tembra_journal_head {
    char magic[8];
    uint64_t size;   /* the file's length before the write */
    uint64_t device; /* the file it was taken of */
    uint64_t inode;
    uint64_t extents;
};
struct tembra_journal_extent {
    uint64_t offset;
    uint64_t length;
};
struct tembra_journal_tail {
    uint32_t crc; /* of every byte before the tail */
    uint32_t unused;
    char magic[8];
};

std::string tembra_companion_prefix(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    /* A name too long for a companion's name beside it is replaced by its
     * hash (FNV-1a), so that every target has companions of its own. */
    if (base.size() + 1 + strlen(".tembra-journal") <= NAME_MAX)
        return folder + "." + base + ".tembra-";
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : base)
        hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return folder + ".tembra-" + text + "-";
}

std::string tembra_journal_name(const std::string &path)
{
    return tembra_companion_prefix(path) + "journal";
}

void tembra_remove_stale_temporaries(const std::string &path)
{
    std::string prefix = tembra_companion_prefix(path);
    size_t slash = prefix.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : prefix.substr(0, slash + 1);
    std::string start = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return;
    while (const struct dirent *entry = readdir(listing)) {
        size_t length = strlen(entry->d_name);
        if (length == start.size() + tembra_temporary_random && strncmp(entry->d_name, start.c_str(), start.size()) == 0)
            unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

int tembra_sync_folder(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    int synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

static int tembra_write_all(int descriptor, const void *bytes, size_t length, uLong *crc)
{
    const char *next = (const char *)bytes;
    *crc = crc32_z(*crc, (const Bytef *)bytes, length);
    while (length > 0) {
        ssize_t written = write(descriptor, next, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return 0;
        next += written;
        length -= (size_t)written;
    }
    return 1;
}

/* The journal's body: each extent and the file's bytes there, read through
 * `source` in blocks. Extents past the file's end hold what there is. */
static int tembra_write_extents(int journal, int source, off_t size, const std::vector<tembra_extent> &extents,
                                uLong *crc)
{
    std::vector<char> buffer(1 << 20);
    for (const tembra_extent &extent : extents) {
        off_t start = std::min<off_t>(extent.offset, size);
        off_t end = std::min<off_t>(extent.offset + extent.length, size);
        tembra_journal_extent record = {(uint64_t)start, (uint64_t)(end - start)};
        if (!tembra_write_all(journal, &record, sizeof record, crc))
            return 0;
        for (off_t at = start; at < end;) {
            size_t length = (size_t)std::min<off_t>(end - at, (off_t)buffer.size());
            if (!tembra_pread_all(source, buffer.data(), length, at) ||
                !tembra_write_all(journal, buffer.data(), length, crc))
                return 0;
            at += (off_t)length;
        }
    }
    return 1;
}

int tembra_write_journal(const std::string &journal, int source, const struct stat &file_status,
                         const std::vector<tembra_extent> &extents)
{
    int descriptor = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return 0;
    tembra_journal_head head;
    memcpy(head.magic, tembra_journal_magic, sizeof head.magic);
    head.size = (uint64_t)file_status.st_size;
    head.device = (uint64_t)file_status.st_dev;
    head.inode = (uint64_t)file_status.st_ino;
    head.extents = extents.size();
    uLong crc = crc32_z(0, Z_NULL, 0);
    tembra_journal_tail tail = {0, 0, {0}};
    int written = tembra_write_all(descriptor, &head, sizeof head, &crc) &&
                  tembra_write_extents(descriptor, source, file_status.st_size, extents, &crc);
    tail.crc = (uint32_t)crc;
    memcpy(tail.magic, tembra_journal_magic, sizeof tail.magic);
    written = written && tembra_write_all(descriptor, &tail, sizeof tail, &crc) && fsync(descriptor) == 0;
    written = close(descriptor) == 0 && written && tembra_sync_folder(journal);
    if (!written)
        unlink(journal.c_str());
    return written;
}

/* Whether a journal was written whole, for the file behind `target`: its
 * tail's CRC matches every byte before it. */
static int tembra_journal_whole(int journal, const struct stat &target, tembra_journal_head *head)
{
    struct stat journal_status;
    if (fstat(journal, &journal_status) != 0 || journal_status.st_size < (off_t)(sizeof *head + sizeof(tembra_journal_tail)) ||
        !tembra_pread_all(journal, head, sizeof *head, 0) ||
        memcmp(head->magic, tembra_journal_magic, sizeof head->magic) != 0 ||
        head->device != (uint64_t)target.st_dev || head->inode != (uint64_t)target.st_ino)
        return 0;
    off_t body_end = journal_status.st_size - (off_t)sizeof(tembra_journal_tail);
    tembra_journal_tail tail;
    if (!tembra_pread_all(journal, &tail, sizeof tail, body_end) ||
        memcmp(tail.magic, tembra_journal_magic, sizeof tail.magic) != 0)
        return 0;
    std::vector<char> buffer(1 << 20);
    uLong crc = crc32_z(0, Z_NULL, 0);
    for (off_t at = 0; at < body_end;) {
        size_t length = (size_t)std::min<off_t>(body_end - at, (off_t)buffer.size());
        if (!tembra_pread_all(journal, buffer.data(), length, at))
            return 0;
        crc = crc32_z(crc, (const Bytef *)buffer.data(), length);
        at += (off_t)length;
    }
    return (uint32_t)crc == tail.crc;
}

/* Puts the journal's bytes back into the file and gives it its old length. */
static int tembra_apply_journal(int journal, const tembra_journal_head &head, int target)
{
    std::vector<char> buffer(1 << 20);
    off_t at = sizeof head;
    for (uint64_t k = 0; k < head.extents; k++) {
        tembra_journal_extent extent;
        if (!tembra_pread_all(journal, &extent, sizeof extent, at))
            return 0;
        at += (off_t)sizeof extent;
        for (uint64_t done = 0; done < extent.length;) {
            size_t length = (size_t)std::min<uint64_t>(extent.length - done, buffer.size());
            if (!tembra_pread_all(journal, buffer.data(), length, at))
                return 0;
            if (!tembra_pwrite_all(target, buffer.data(), length, (off_t)(extent.offset + done)))
                return 0;
            done += length;
            at += (off_t)length;
        }
    }
    return ftruncate(target, (off_t)head.size) == 0 && fsync(target) == 0;
}

int tembra_roll_back(const std::string &journal, const char *path)
{
    int descriptor = open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == ENOENT;
    int target = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat target_status;
    int done = 0;
    if (target >= 0 && fstat(target, &target_status) == 0) {
        tembra_journal_head head;
        /* A journal cut short was being written when its writer stopped,
         * before the file was touched; one of another file is stale. */
        done = !tembra_journal_whole(descriptor, target_status, &head) || tembra_apply_journal(descriptor, head, target);
    }
    if (target >= 0)
        close(target);
    close(descriptor);
    if (done)
        done = unlink(journal.c_str()) == 0 && tembra_sync_folder(journal);
    return done;
}
