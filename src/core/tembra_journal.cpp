/*
 * The files a write keeps beside its target, and the rollback journal of a
 * write in place. Before a writer changes bytes inside a file, it saves the
 * bytes it will overwrite, with the file's length and identity, to a
 * journal beside the file and makes the journal reach the disk; as the
 * write goes, it adds to the journal what each saved unit is about to hold,
 * before the file holds it; once the file is written and synced the
 * journal goes. A call that finds a journal under its lock finds a write
 * that was cut off, and puts the saved bytes back first, so that the file
 * holds the old content or the new one, never a mix.
 *
 * Whoever may create a file in the folder may put one under the journal's
 * name, so a journal is trusted only when it is provably this file's own
 * unfinished write: a regular file of one link, reached without following
 * a link or blocking, owned by the file's owner, the caller or root and
 * writable by nobody else; taken of this very file (device, inode, and the
 * inode's generation and birth where the file system tells them); and
 * every unit it saved holds, in the file, either its saved bytes or bytes
 * the write announced. Anything else is left where it is, unapplied.
 */
#include "tembra_files.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

/* The journal's first and last bytes; journals of the release before this
 * one start with the old magic, and record neither the file's generation
 * and birth nor what the write put where. */
static const char tembra_journal_magic[8] = {'T', 'E', 'M', 'B', 'J', 'R', 'N', '2'};
static const char tembra_old_journal_magic[8] = {'T', 'E', 'M', 'B', 'J', 'R', 'N', '1'};
/* The start of a batch of what units are about to hold. */
static const char tembra_announce_magic[8] = {'T', 'E', 'M', 'B', 'N', 'E', 'W', '1'};
/* The length of the random part mkostemp gives a temporary's name. */
static const size_t tembra_temporary_random = 6;
/* Saved bytes are checked unit by unit: the part of an extent in one
 * 2880-byte block of the file, the most that one write of CFITSIO's
 * buffers changes at once. */
static const off_t tembra_unit_block = 2880;

/* The identity bits of journal_head::known. */
static const uint64_t tembra_knows_generation = 1;
static const uint64_t tembra_knows_birth = 2;

/* What the journal records of the file it belongs to. */
struct tembra_journal_head {
    char magic[8];
    uint64_t size; /* the file's length before the write */
    uint64_t device;
    uint64_t inode;
    uint64_t generation; /* FS_IOC_GETVERSION */
    int64_t birth_seconds;
    uint64_t birth_nanoseconds;
    uint64_t known; /* which of generation and birth the file system told */
    uint64_t extents;
};
struct tembra_journal_extent {
    uint64_t offset;
    uint64_t length;
    uint64_t unannounced; /* the write may change these bytes without saying what to */
};
struct tembra_old_journal_head {
    char magic[8];
    uint64_t size;
    uint64_t device;
    uint64_t inode;
    uint64_t extents;
};
struct tembra_old_journal_extent {
    uint64_t offset;
    uint64_t length;
};
struct tembra_journal_tail {
    uint32_t crc; /* of every byte before the tail */
    uint32_t unused;
    char magic[8];
};
struct tembra_announce_head {
    char magic[8];
    uint64_t count;
    uint32_t crc; /* of the entries */
    uint32_t unused;
};
struct tembra_announce_entry {
    uint64_t unit;
    uint32_t crc;   /* of the bytes the unit is about to hold */
    uint32_t flags; /* tembra_any_bytes: it may hold anything */
};
static const uint32_t tembra_any_bytes = 1;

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

/* What the file system tells of a file beyond its device and inode, which
 * a file made since in its place may share: the inode's generation, which
 * changes when the inode is used again, and its birth time. */
static void tembra_read_identity(int descriptor, tembra_journal_head *head)
{
    head->generation = 0;
    head->birth_seconds = 0;
    head->birth_nanoseconds = 0;
    head->known = 0;
    int generation = 0;
    if (ioctl(descriptor, FS_IOC_GETVERSION, &generation) == 0) {
        head->generation = (uint32_t)generation;
        head->known |= tembra_knows_generation;
    }
    struct statx born;
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME)) {
        head->birth_seconds = born.stx_btime.tv_sec;
        head->birth_nanoseconds = born.stx_btime.tv_nsec;
        head->known |= tembra_knows_birth;
    }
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

/* Splits an extent into its units, added to `units`. */
static void tembra_add_units(off_t offset, off_t length, std::vector<tembra_extent> *units)
{
    for (off_t at = offset; at < offset + length;) {
        off_t end = std::min(offset + length, (at / tembra_unit_block + 1) * tembra_unit_block);
        units->push_back({at, end - at});
        at = end;
    }
}

/* The journal's body: each extent and the file's bytes there, read through
 * `source` with one read per extent (or per MB of a long one) and written
 * in MB batches. Extents past the file's end hold what there is. */
static int tembra_write_extents(int journal, int source, off_t size, const std::vector<tembra_saved_extent> &extents,
                                std::vector<tembra_extent> *units, uLong *crc)
{
    const size_t batch = (size_t)1 << 20;
    std::vector<char> pending;
    pending.reserve(batch + sizeof(tembra_journal_extent));
    for (const tembra_saved_extent &extent : extents) {
        off_t start = std::min<off_t>(extent.offset, size);
        off_t end = std::min<off_t>(extent.offset + extent.length, size);
        tembra_journal_extent record = {(uint64_t)start, (uint64_t)(end - start), extent.unannounced ? 1u : 0u};
        const char *raw = (const char *)&record;
        pending.insert(pending.end(), raw, raw + sizeof record);
        tembra_add_units(start, end - start, units);
        for (off_t at = start; at < end;) {
            if (pending.size() >= batch) {
                if (!tembra_write_all(journal, pending.data(), pending.size(), crc))
                    return 0;
                pending.clear();
            }
            const size_t held = pending.size();
            const size_t length = (size_t)std::min<off_t>(end - at, (off_t)(batch - held));
            pending.resize(held + length);
            if (!tembra_pread_all(source, pending.data() + held, length, at))
                return 0;
            at += (off_t)length;
        }
    }
    return tembra_write_all(journal, pending.data(), pending.size(), crc);
}

tembra_journal::~tembra_journal()
{
    if (descriptor >= 0)
        close(descriptor);
}

int tembra_write_journal(tembra_journal *journal, const std::string &name, int source, const struct stat &file_status,
                         const std::vector<tembra_saved_extent> &extents)
{
    /* Created here or not at all: whatever holds the name already is not
     * this write's to write through. */
    int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return 0;
    tembra_journal_head head;
    memcpy(head.magic, tembra_journal_magic, sizeof head.magic);
    head.size = (uint64_t)file_status.st_size;
    head.device = (uint64_t)file_status.st_dev;
    head.inode = (uint64_t)file_status.st_ino;
    tembra_read_identity(source, &head);
    head.extents = extents.size();
    uLong crc = crc32_z(0, Z_NULL, 0);
    tembra_journal_tail tail = {0, 0, {0}};
    std::vector<tembra_extent> units;
    int written = tembra_write_all(descriptor, &head, sizeof head, &crc) &&
                  tembra_write_extents(descriptor, source, file_status.st_size, extents, &units, &crc);
    tail.crc = (uint32_t)crc;
    memcpy(tail.magic, tembra_journal_magic, sizeof tail.magic);
    written = written && tembra_write_all(descriptor, &tail, sizeof tail, &crc) && fsync(descriptor) == 0 &&
              tembra_sync_folder(name);
    if (!written) {
        close(descriptor);
        unlink(name.c_str());
        return 0;
    }
    journal->name = name;
    journal->descriptor = descriptor;
    journal->units = std::move(units);
    return 1;
}

tembra_announcement::tembra_announcement(const tembra_journal &journal) : journal_(journal) {}

/* The units that lie wholly in [offset, offset + length): the units lie in
 * file order, each inside one block. */
static std::pair<size_t, size_t> tembra_units_within(const std::vector<tembra_extent> &units, off_t offset,
                                                     off_t length)
{
    auto first = std::lower_bound(units.begin(), units.end(), offset,
                                  [](const tembra_extent &known, off_t at) { return known.offset < at; });
    auto last = first;
    while (last != units.end() && last->offset + last->length <= offset + length)
        ++last;
    return {(size_t)(first - units.begin()), (size_t)(last - units.begin())};
}

void tembra_announcement::put(size_t unit, uint32_t crc, uint32_t flags)
{
    tembra_announce_entry entry = {unit, crc, flags};
    const char *raw = (const char *)&entry;
    entries_.insert(entries_.end(), raw, raw + sizeof entry);
}

void tembra_announcement::add(off_t offset, const void *bytes, size_t length)
{
    if (journal_.descriptor < 0)
        return;
    const std::vector<tembra_extent> &units = journal_.units;
    std::pair<size_t, size_t> within = tembra_units_within(units, offset, (off_t)length);
    for (size_t unit = within.first; unit < within.second; unit++) {
        const Bytef *from = (const Bytef *)bytes + (units[unit].offset - offset);
        put(unit, (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), from, (size_t)units[unit].length), 0);
    }
}

void tembra_announcement::add_unseen(off_t offset, off_t length)
{
    if (journal_.descriptor < 0)
        return;
    std::pair<size_t, size_t> within = tembra_units_within(journal_.units, offset, length);
    for (size_t unit = within.first; unit < within.second; unit++)
        put(unit, 0, tembra_any_bytes);
}

int tembra_announcement::overlay(off_t offset, const void *bytes, size_t length, int file)
{
    if (journal_.descriptor < 0)
        return 1;
    const std::vector<tembra_extent> &units = journal_.units;
    const off_t end = offset + (off_t)length;
    while (next_ < units.size() && units[next_].offset + units[next_].length <= offset) {
        finish_unit();
        next_++;
    }
    for (size_t unit = next_; unit < units.size() && units[unit].offset < end; unit++) {
        if (unit != next_) {
            finish_unit();
            next_ = unit;
        }
        const tembra_extent &known = units[unit];
        if (!pending_) {
            /* What the write leaves of the unit is what the file holds. */
            if (!read_ahead(unit, file))
                return 0;
            const char *held = ahead_.data() + (known.offset - ahead_at_);
            unit_bytes_.assign(held, held + known.length);
            pending_ = true;
        }
        const off_t from = std::max(offset, known.offset);
        const off_t to = std::min(end, known.offset + known.length);
        memcpy(unit_bytes_.data() + (from - known.offset), (const char *)bytes + (from - offset), (size_t)(to - from));
        /* Each write leaves the unit in a state of its own. */
        put(unit, (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), (const Bytef *)unit_bytes_.data(), unit_bytes_.size()), 0);
    }
    return 1;
}

/* Makes ahead_ hold the file's bytes of `unit`, read with those of the
 * units that follow it without a gap, up to a MB, in one read. */
int tembra_announcement::read_ahead(size_t unit, int file)
{
    const std::vector<tembra_extent> &units = journal_.units;
    const tembra_extent &known = units[unit];
    if (known.offset >= ahead_at_ && known.offset + known.length <= ahead_at_ + (off_t)ahead_.size())
        return 1;
    off_t end = known.offset + known.length;
    for (size_t next = unit + 1; next < units.size() && units[next].offset == end &&
                                 end + units[next].length - known.offset <= ((off_t)1 << 20);
         next++)
        end += units[next].length;
    ahead_at_ = known.offset;
    ahead_.resize((size_t)(end - known.offset));
    return tembra_pread_all(file, ahead_.data(), ahead_.size(), ahead_at_);
}

void tembra_announcement::finish_unit()
{
    pending_ = false;
}

int tembra_announcement::send()
{
    finish_unit();
    if (journal_.descriptor < 0 || entries_.empty())
        return 1;
    tembra_announce_head head;
    memcpy(head.magic, tembra_announce_magic, sizeof head.magic);
    head.count = entries_.size() / sizeof(tembra_announce_entry);
    head.crc = (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), (const Bytef *)entries_.data(), entries_.size());
    head.unused = 0;
    uLong ignored = 0;
    /* On the disk before the file holds any of it. */
    int sent = tembra_write_all(journal_.descriptor, &head, sizeof head, &ignored) &&
               tembra_write_all(journal_.descriptor, entries_.data(), entries_.size(), &ignored) &&
               fdatasync(journal_.descriptor) == 0;
    entries_.clear();
    return sent;
}

/* ---- Reading a journal back ---------------------------------------------- */

/* A journal as read back: its head, and of each unit where the saved bytes
 * lie in the journal and what the file may hold there. */
struct tembra_saved_unit {
    off_t offset;        /* in the file */
    off_t length;
    off_t saved_at;      /* in the journal */
    bool unannounced;    /* the write may have changed it without saying to what */
    std::vector<uint32_t> announced;
};
struct tembra_read_journal {
    tembra_journal_head head;
    std::vector<tembra_saved_unit> units;
};

static int tembra_crc_of(int descriptor, off_t offset, off_t length, std::vector<char> &buffer, uint32_t *crc)
{
    buffer.resize((size_t)length);
    if (!tembra_pread_all(descriptor, buffer.data(), (size_t)length, offset))
        return 0;
    *crc = (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), (const Bytef *)buffer.data(), (size_t)length);
    return 1;
}

/* Whether the journal's body was written whole: its tail's CRC matches
 * every byte before it. *body_end is where the tail starts. */
static int tembra_body_whole(int journal, off_t body_end)
{
    tembra_journal_tail tail;
    if (!tembra_pread_all(journal, &tail, sizeof tail, body_end) ||
        (memcmp(tail.magic, tembra_journal_magic, sizeof tail.magic) != 0 &&
         memcmp(tail.magic, tembra_old_journal_magic, sizeof tail.magic) != 0))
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

/* Reads the extents of a journal into its units; *at is then where the
 * body ends. 0 for a body that does not hold what its head says. */
static int tembra_read_extents(int journal, off_t size, bool old_format, uint64_t count, off_t *at,
                               tembra_read_journal *read)
{
    for (uint64_t k = 0; k < count; k++) {
        tembra_journal_extent extent = {0, 0, 0};
        if (old_format) {
            tembra_old_journal_extent old;
            if (!tembra_pread_all(journal, &old, sizeof old, *at))
                return 0;
            extent.offset = old.offset;
            extent.length = old.length;
            *at += (off_t)sizeof old;
        } else {
            if (!tembra_pread_all(journal, &extent, sizeof extent, *at))
                return 0;
            *at += (off_t)sizeof extent;
        }
        if (extent.length > (uint64_t)size || extent.offset > (uint64_t)INT64_MAX - extent.length ||
            *at > size - (off_t)extent.length)
            return 0;
        std::vector<tembra_extent> pieces;
        tembra_add_units((off_t)extent.offset, (off_t)extent.length, &pieces);
        for (const tembra_extent &piece : pieces) {
            tembra_saved_unit unit = {piece.offset, piece.length, *at + (piece.offset - (off_t)extent.offset),
                                      extent.unannounced != 0, {}};
            read->units.push_back(unit);
        }
        *at += (off_t)extent.length;
    }
    return 1;
}

/* Reads the batches the write announced after the tail, up to the first
 * that is cut short: a batch reaches the disk before its bytes do. */
static void tembra_read_announced(int journal, off_t at, off_t size, tembra_read_journal *read)
{
    for (;;) {
        tembra_announce_head head;
        if (size - at < (off_t)sizeof head || !tembra_pread_all(journal, &head, sizeof head, at) ||
            memcmp(head.magic, tembra_announce_magic, sizeof head.magic) != 0 ||
            head.count > (uint64_t)(size - at - (off_t)sizeof head) / sizeof(tembra_announce_entry))
            return;
        std::vector<tembra_announce_entry> entries((size_t)head.count);
        const size_t bytes = entries.size() * sizeof(tembra_announce_entry);
        if (!tembra_pread_all(journal, entries.data(), bytes, at + (off_t)sizeof head) ||
            (uint32_t)crc32_z(crc32_z(0, Z_NULL, 0), (const Bytef *)entries.data(), bytes) != head.crc)
            return;
        for (const tembra_announce_entry &entry : entries) {
            if (entry.unit >= read->units.size())
                continue;
            tembra_saved_unit &unit = read->units[(size_t)entry.unit];
            if (entry.flags & tembra_any_bytes)
                unit.unannounced = true;
            else
                unit.announced.push_back(entry.crc);
        }
        at += (off_t)(sizeof head + bytes);
    }
}

/* Reads a journal written whole; 0 for one cut short (its writer stopped
 * before the file was touched) or that is no journal. */
static int tembra_read_journal_file(int journal, tembra_read_journal *read)
{
    struct stat journal_status;
    tembra_journal_head &head = read->head;
    if (fstat(journal, &journal_status) != 0 || journal_status.st_size < (off_t)sizeof(tembra_old_journal_head))
        return 0;
    const off_t size = journal_status.st_size;
    char magic[8];
    if (!tembra_pread_all(journal, magic, sizeof magic, 0))
        return 0;
    const bool old_format = memcmp(magic, tembra_old_journal_magic, sizeof magic) == 0;
    off_t at = 0;
    if (old_format) {
        tembra_old_journal_head old;
        if (!tembra_pread_all(journal, &old, sizeof old, 0))
            return 0;
        memset(&head, 0, sizeof head);
        head.size = old.size;
        head.device = old.device;
        head.inode = old.inode;
        head.extents = old.extents;
        at = (off_t)sizeof old;
    } else {
        if (memcmp(magic, tembra_journal_magic, sizeof magic) != 0 || size < (off_t)sizeof head ||
            !tembra_pread_all(journal, &head, sizeof head, 0))
            return 0;
        at = (off_t)sizeof head;
    }
    if (!tembra_read_extents(journal, size, old_format, head.extents, &at, read) ||
        size - at < (off_t)sizeof(tembra_journal_tail) || !tembra_body_whole(journal, at))
        return 0;
    if (!old_format)
        tembra_read_announced(journal, at + (off_t)sizeof(tembra_journal_tail), size, read);
    return 1;
}

/* Whether a journal, open at `journal` with status `status`, may be
 * trusted to be a journal at all, for the file of status `target`: a
 * regular file of one link, owned by the file's owner, the caller or root,
 * and writable by nobody else. */
static int tembra_trusted_file(const struct stat &status, const struct stat &target)
{
    uid_t owner = status.st_uid;
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (owner == target.st_uid || owner == geteuid() || owner == 0);
}

/* Whether the journal was taken of the file open at `target`. */
static int tembra_same_file(const tembra_journal_head &head, int target, const struct stat &target_status)
{
    if (head.device != (uint64_t)target_status.st_dev || head.inode != (uint64_t)target_status.st_ino)
        return 0;
    tembra_journal_head now;
    tembra_read_identity(target, &now);
    if ((head.known & tembra_knows_generation) &&
        (!(now.known & tembra_knows_generation) || now.generation != head.generation))
        return 0;
    return !(head.known & tembra_knows_birth) || ((now.known & tembra_knows_birth) &&
                                                  now.birth_seconds == head.birth_seconds &&
                                                  now.birth_nanoseconds == head.birth_nanoseconds);
}

/* Compares the file with what the journal says it may hold, unit by unit:
 * TEMBRA_JOURNAL_FOREIGN when a unit holds something else, so that the
 * journal is not this write's; else whether every unit holds its saved
 * bytes (*old). */
static int tembra_units_match(int journal, int target, const tembra_read_journal &read, off_t file_size, bool *old)
{
    std::vector<char> buffer;
    *old = file_size == (off_t)read.head.size;
    if (file_size < (off_t)read.head.size)
        return 0;
    for (const tembra_saved_unit &unit : read.units) {
        uint32_t saved = 0;
        uint32_t held = 0;
        if (unit.offset + unit.length > file_size || !tembra_crc_of(journal, unit.saved_at, unit.length, buffer, &saved) ||
            !tembra_crc_of(target, unit.offset, unit.length, buffer, &held))
            return 0;
        if (held == saved)
            continue;
        *old = false;
        if (!unit.unannounced && std::find(unit.announced.begin(), unit.announced.end(), held) == unit.announced.end())
            return 0;
    }
    return 1;
}

/* Puts the saved bytes back into the file through `target` and gives it
 * its old length. */
static int tembra_put_back(int journal, const tembra_read_journal &read, int target)
{
    std::vector<char> buffer;
    for (const tembra_saved_unit &unit : read.units) {
        buffer.resize((size_t)unit.length);
        if (!tembra_pread_all(journal, buffer.data(), buffer.size(), unit.saved_at) ||
            !tembra_pwrite_all(target, buffer.data(), buffer.size(), unit.offset))
            return 0;
    }
    return ftruncate(target, (off_t)read.head.size) == 0 && fsync(target) == 0;
}

/* A descriptor open for writing on the file that `locked` holds (the
 * lock's read-only descriptor of status `held`), through /proc where it
 * can, else through `path` when that still names the same file; -1 when
 * the caller may not write it. */
static int tembra_open_for_writing(int locked, const char *path, const struct stat &held)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", locked);
    int descriptor = open(link, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0 && (errno == ENOENT || errno == ENOTDIR))
        descriptor = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat opened;
    if (descriptor >= 0 &&
        (fstat(descriptor, &opened) != 0 || opened.st_dev != held.st_dev || opened.st_ino != held.st_ino)) {
        close(descriptor);
        descriptor = -1;
    }
    return descriptor;
}

int tembra_open_target_for_writing(const tembra_file_lock &lock, const char *path)
{
    return tembra_open_for_writing(lock.descriptor(), path, lock.held());
}

tembra_journal_state tembra_recover_journal(const std::string &name, int locked, const char *path,
                                            const struct stat &held)
{
    struct stat named;
    if (lstat(name.c_str(), &named) != 0)
        return errno == ENOENT ? TEMBRA_JOURNAL_NONE : TEMBRA_JOURNAL_FOREIGN;
    /* Neither a link followed, nor a FIFO waited on, nor a device opened. */
    if (!S_ISREG(named.st_mode))
        return TEMBRA_JOURNAL_FOREIGN;
    int journal = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    /* A journal that would be trusted, but that this user may not read,
     * may hold what the file needs: nothing of the file is read. */
    if (journal < 0 && errno == EACCES && tembra_trusted_file(named, held))
        return TEMBRA_JOURNAL_TORN;
    if (journal < 0)
        return errno == ENOENT ? TEMBRA_JOURNAL_NONE : TEMBRA_JOURNAL_FOREIGN;
    struct stat journal_status;
    tembra_read_journal read;
    tembra_journal_state state = TEMBRA_JOURNAL_FOREIGN;
    bool old = false;
    int target = -1;
    if (fstat(journal, &journal_status) == 0 && tembra_trusted_file(journal_status, held)) {
        /* A journal cut short was being written when its writer stopped,
         * before the file was touched: it is its writer's own to remove. */
        if (!tembra_read_journal_file(journal, &read)) {
            close(journal);
            return unlink(name.c_str()) == 0 || errno == ENOENT ? TEMBRA_JOURNAL_NONE : TEMBRA_JOURNAL_LEFT;
        }
        if (tembra_same_file(read.head, locked, held) && tembra_units_match(journal, locked, read, held.st_size, &old)) {
            target = tembra_open_for_writing(locked, path, held);
            if (target < 0)
                state = old ? TEMBRA_JOURNAL_LEFT : TEMBRA_JOURNAL_TORN;
            else if (!tembra_put_back(journal, read, target))
                state = TEMBRA_JOURNAL_TORN;
            else
                state = TEMBRA_JOURNAL_NONE;
        }
    }
    if (target >= 0)
        close(target);
    close(journal);
    if (state == TEMBRA_JOURNAL_NONE && (unlink(name.c_str()) != 0 || !tembra_sync_folder(name)))
        state = TEMBRA_JOURNAL_LEFT;
    return state;
}

int tembra_roll_back(tembra_journal *journal, int target)
{
    if (journal->name.empty())
        return 1;
    tembra_read_journal read;
    int done = 0;
    if (journal->descriptor >= 0) {
        close(journal->descriptor);
        journal->descriptor = -1;
    }
    /* Read back through a descriptor of its own, the one it was written
     * through being open for writing only. */
    int descriptor = open(journal->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor >= 0 && target >= 0 && tembra_read_journal_file(descriptor, &read))
        done = tembra_put_back(descriptor, read, target);
    if (descriptor >= 0)
        close(descriptor);
    if (done)
        done = unlink(journal->name.c_str()) == 0 && tembra_sync_folder(journal->name);
    if (done)
        journal->name.clear();
    return done;
}

int tembra_remove_journal(tembra_journal *journal)
{
    if (journal->descriptor >= 0)
        close(journal->descriptor);
    journal->descriptor = -1;
    int removed = unlink(journal->name.c_str()) == 0 && tembra_sync_folder(journal->name);
    journal->name.clear();
    return removed;
}
