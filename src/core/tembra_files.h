/*
 * Names and opens: a name parsed once, the checks of a file made before
 * CFITSIO opens it, the owned CFITSIO handle, the locks between tembra
 * processes, the companions a write keeps beside its file (temporaries and
 * the rollback journal), the hints of a failure, and the positioned
 * transfers and threads the readers and writers share.
 */
#ifndef TEMBRA_FILES_H
#define TEMBRA_FILES_H

#include "tembra_types.h"

#include <sys/stat.h>

#include <functional>

/* ---- Failure reporting -------------------------------------------------- */
/* Closes a file on a failure path. The close's own status is dropped, so the
 * status reported is the first failure's. Does nothing for NULL. */
void tembra_close_quietly(fitsfile *file);
/* The bytes of a file read whole into memory, which CFITSIO's memory
 * driver reads in place of the file. The driver keeps the addresses of both
 * fields while the file is open and writes them back when it closes it. */
struct tembra_held_bytes {
    void *bytes = NULL;
    size_t size = 0;
    bool whole = false; /* the whole file; else its primary header alone, whose data CFITSIO
                           must read from the disk */
    tembra_held_bytes() = default;
    tembra_held_bytes(const tembra_held_bytes &) = delete;
    tembra_held_bytes &operator=(const tembra_held_bytes &) = delete;
    ~tembra_held_bytes() { free(bytes); }
};
/* An open CFITSIO file that closes itself quietly when its owner goes: the
 * handle of a file read for what it says, whose close nobody waits on. A
 * file open in memory holds its image here, released after the close. */
struct tembra_quiet_close {
    std::unique_ptr<tembra_held_bytes> image;
    void operator()(fitsfile *file) const { tembra_close_quietly(file); }
};
typedef std::unique_ptr<fitsfile, tembra_quiet_close> tembra_fits_file;
/* CFITSIO's open of a name (ffopen: fits_open_file) as an owned handle;
 * empty, with the open's status in *status, when it fails. */
tembra_fits_file tembra_open_fits(const char *name, int mode, int *status);
/* CFITSIO's creation of a new file (ffinit: fits_create_file) as an owned
 * handle, the same way. */
tembra_fits_file tembra_create_fits(const char *name, int *status);
/* Closes an owned handle and returns CFITSIO's status of the close, which
 * keeps a failure `status` held before it. */
int tembra_close_fits(tembra_fits_file file, int status);

/* ---- Files, before CFITSIO or the host is called --------------------- */
/* 1 when the file ends before the last pixel of the image of these axes at
 * which an open file stands, or when no file could hold its pixels; 0 for
 * tile-compressed images, whose pixels come from a table. */
int tembra_data_past_end(fitsfile *file, int naxis, const LONGLONG *lengths);
/* Of an image whose data run past the end of the file, how many pixels
 * from the first CFITSIO reads: those of the whole 2880-byte blocks the
 * file holds. */
long long tembra_readable_pixels(fitsfile *file, int naxis, const LONGLONG *lengths);
/* A file name as CFITSIO's parser (ffiurl: fits_parse_input_url) reads it,
 * parsed once for a call. */
struct tembra_name {
    std::string given;     /* as the caller wrote it */
    bool disk = false;     /* CFITSIO opens a disk file for it */
    std::string path;      /* that file, as the name gives it */
    std::string extension; /* the extension part, without its brackets */
    bool creates = false;  /* a part in parentheses names a file that CFITSIO's open would create */
    bool plain = false;    /* the name is the disk file's path and nothing more */
    bool waits = false;    /* the open would wait for data that may never come: the standard
                              input or a stream, a pipe, a device or a socket */
    bool appends = false;  /* the extension part is "+": pixstore's append, which no other function takes */
    bool past_extension_limit = false; /* the extension part numbers an HDU past CFITSIO's 99999 */
    bool linked = false;   /* the disk path was there when the name was parsed, */
    struct stat link_status = {}; /* with this status of its own (lstat) */
};
tembra_name tembra_parse_name(const char *filename);
/* 0 when a name may be handed to CFITSIO's open, else the status it is
 * refused with: FILE_NOT_OPENED for a name with a part in parentheses,
 * which would make CFITSIO create a file; for a disk file,
 * DATA_DECOMPRESSION_ERR when it is compressed and declares an unpacked
 * size its packed data cannot hold, and BAD_NAXIS when its first header
 * declares more axes than CFITSIO's open can take.
 * The headers are read through `descriptor` when it holds the file (the
 * lock's), else from the path. */
int tembra_check_name(const tembra_name &name, int descriptor);
/* What tembra_check_name finds in the file itself, its name aside. */
int tembra_check_file(const tembra_name &name, int descriptor);
/* The same, with the headers of every HDU of the file checked, whatever
 * HDU the name selects: for a call that moves through them all. */
int tembra_check_every_header(const tembra_name &name, int descriptor);
/* What a walk through the HDUs of an open file does on each: given the
 * HDU's type (IMAGE_HDU, ...), 0 to go on, else a status that ends it. */
typedef std::function<int(int hdu_type)> tembra_hdu_visit;
/* Moves `file`, open at its primary HDU, through every HDU CFITSIO can move
 * to (as fits_get_num_hdus counts them) and calls `visit` on each, in
 * turn. With `checked`, the file of a plain name (tembra_name::plain) that
 * tembra_check_name let through: each extension's header is checked as
 * tembra_check_every_header checks it before CFITSIO moves onto it, in the
 * file's image where it is open in memory, each header read once. 0, the
 * status that ended the walk, or BAD_NAXIS for a header that fails the
 * check. *ended becomes CFITSIO's status of the move past the last HDU
 * visited: END_OF_FILE at the file's end. */
int tembra_visit_open_hdus(const tembra_name &name, int descriptor, const tembra_fits_file &file, bool checked,
                           const tembra_hdu_visit &visit, int *ended);
/* Whether the data unit of the HDU at which an open file of `file_size`
 * bytes stands runs past the end of the file: CFITSIO completes the data
 * unit when it closes a file opened for writing, so such a file would grow
 * to whatever its header declares, and a writer refuses it. An image is
 * checked by its last pixel, which also catches a pixel count that
 * overflows CFITSIO's sizes; another HDU by the end of its data unit
 * (ffghadll: fits_get_hduaddrll) against the file's size, where a last
 * block, missing or without its padding, is left to CFITSIO, which writes
 * it: a table whose heap leaves a gap (THEAP) is one block longer to
 * CFITSIO than to the standard. */
int tembra_write_past_end(fitsfile *file, LONGLONG file_size);

/* ---- Locks between tembra processes ------------------------------------- */
/* An advisory lock (flock) on a disk file, held until release or
 * destruction; it waits for the locks of others. Taken only on a regular
 * file that CFITSIO reads from the disk (not one it uncompresses into
 * memory), and on a file that still has a name once the lock is held, so
 * that a file another tembra writer replaced meanwhile is never the one
 * locked. */
#define TEMBRA_LOCK_INTERRUPTED (-2)
/* What a call finds under the journal's name beside the file it locked. */
typedef enum {
    TEMBRA_JOURNAL_NONE,    /* nothing, or the file's own journal, put back and removed */
    TEMBRA_JOURNAL_FOREIGN, /* something that is not the unfinished write of this file: left as it is */
    TEMBRA_JOURNAL_LEFT,    /* the file's own, which the caller cannot remove; the file holds its old bytes */
    TEMBRA_JOURNAL_TORN     /* the file's own, which the caller cannot put back: the file is torn */
} tembra_journal_state;
class tembra_file_lock {
public:
    tembra_file_lock() = default;
    /* A reader's shared lock on the disk file a name opens; none for
     * other names. A wait the user interrupts (failure->interrupted) is a
     * failure at `site`, the reader's open. */
    tembra_file_lock(const tembra_name &name, tembra_site_id site, tembra_failure *failure);
    ~tembra_file_lock();
    tembra_file_lock(const tembra_file_lock &) = delete;
    tembra_file_lock &operator=(const tembra_file_lock &) = delete;
    /* 1 when the lock is taken, exclusive or shared, after a write cut off
     * has been rolled back (tembra_recover_journal); 0 when the file system
     * takes no locks, with the descriptor held all the same and a journal
     * rolled back as well; -1 when the
     * path names no regular file that CFITSIO reads from the disk;
     * TEMBRA_LOCK_INTERRUPTED when `interrupted` (may be NULL) said the
     * user interrupted the wait. `named` is the path's own status (lstat),
     * where the caller has it. */
    int acquire(const char *path, int exclusive, int (*interrupted)() = NULL, const struct stat *named = NULL);
    void release();
    /* The read-only descriptor of the locked file; -1 when none is held. */
    int descriptor() const { return descriptor_; }
    /* The status of the locked file once the lock was taken, while a
     * descriptor is held. */
    const struct stat &held() const { return held_; }
    /* What the lock found under the name of the file's journal, and that
     * name. */
    tembra_journal_state journal() const { return journal_; }
    const std::string &journal_name() const { return journal_name_; }

private:
    int recover(const char *path, int exclusive, int (*interrupted)(), const struct stat *named);
    int descriptor_ = -1;
    struct stat held_ = {};
    tembra_journal_state journal_ = TEMBRA_JOURNAL_NONE;
    std::string journal_name_;
};
/* Reports what a reader's lock found of the file's journal: a torn file
 * that the journal cannot put back is a failure, and a journal left
 * unapplied a warning that names it. */
void tembra_report_journal(const tembra_file_lock &lock, const char *filename, tembra_failure *failure);
/* ---- Companions of a written file: temporaries and the journal --------- */
/* The start of the names of the files a write keeps beside `path`:
 * ".NAME.tembra-" in its folder, or for a name too long to take more,
 * ".tembra-HASH-". */
std::string tembra_companion_prefix(const std::string &path);
/* The rollback journal of writes in place into `path`. */
std::string tembra_journal_name(const std::string &path);
/* Removes the temporaries of writes into `path` that were cut off; only
 * under the exclusive lock, which every living writer of it holds. */
void tembra_remove_stale_temporaries(const std::string &path);
/* fsync of the folder that holds `path`; 1 when it succeeded. */
int tembra_sync_folder(const std::string &path);
/* Bytes [offset, offset + length) of a file. */
struct tembra_extent {
    off_t offset;
    off_t length;
};
/* A range of a file that a write in place saves to its journal first. */
struct tembra_saved_extent {
    off_t offset;
    off_t length;
    bool unannounced; /* CFITSIO may write it without the writer seeing the bytes first */
};
/* The journal of a write in place, while the write holds it: its name,
 * the descriptor it grows through as the write announces what it puts
 * where, and the units of the file it saved (tembra_announcement). Closed,
 * not removed, when it goes: what becomes of it is the write's to say. */
struct tembra_journal {
    std::string name;                 /* empty for none */
    int descriptor = -1;
    std::vector<tembra_extent> units; /* in file order, each inside one 2880-byte block */
    tembra_journal() = default;
    tembra_journal(const tembra_journal &) = delete;
    tembra_journal &operator=(const tembra_journal &) = delete;
    ~tembra_journal();
};
/* Creates the journal `name`, which must not exist, holding the bytes of
 * these extents of the file behind `source` (of status `file_status`), its
 * length and identity, and makes it reach the disk; 1 when it did, with
 * the journal held in *journal; 0 with no journal made. */
int tembra_write_journal(tembra_journal *journal, const std::string &name, int source, const struct stat &file_status,
                         const std::vector<tembra_saved_extent> &extents);
/* What a write is about to put into the saved units of the file: each unit
 * that lies wholly in a range added is announced with a checksum of its new
 * bytes, and send() puts them all on the disk in one batch before the
 * write lets the file hold any of them. Does nothing without a journal. */
class tembra_announcement {
public:
    explicit tembra_announcement(const tembra_journal &journal);
    void add(off_t offset, const void *bytes, size_t length);
    /* The units in a range that CFITSIO writes without the writer seeing
     * the bytes first: they may hold anything. */
    void add_unseen(off_t offset, off_t length);
    /* Bytes that one write will put at [offset, offset + length), given
     * write by write in file order: each unit they reach is announced with
     * what it holds after that write, its other bytes as the file behind
     * `file` holds them before the first. 0 when the file could not be
     * read. */
    int overlay(off_t offset, const void *bytes, size_t length, int file);
    /* 1 when the batch reached the disk (or there was none). */
    int send();

private:
    void put(size_t unit, uint32_t crc, uint32_t flags);
    void finish_unit();
    int read_ahead(size_t unit, int file);
    const tembra_journal &journal_;
    size_t next_ = 0;    /* the unit overlay() is at */
    bool pending_ = false;
    std::vector<char> unit_bytes_;
    off_t ahead_at_ = 0; /* the file's bytes from there, read ahead */
    std::vector<char> ahead_;
    std::vector<char> entries_;
};
/* Looks at the journal `name` of the file locked exclusively at the
 * descriptor `locked` (status `held`, at `path`) and puts it back when it
 * is provably the file's own unfinished write, through a descriptor of
 * the locked file open for writing. */
tembra_journal_state tembra_recover_journal(const std::string &name, int locked, const char *path,
                                            const struct stat &held);
/* A write descriptor of the file the lock holds; -1 when the caller may
 * not write it. */
int tembra_open_target_for_writing(const tembra_file_lock &lock, const char *path);
/* Puts back a write's own journal into the file through `target` (open
 * for writing) and removes it; 1 when no journal is left. */
int tembra_roll_back(tembra_journal *journal, int target);
/* Removes a write's own journal once the file is whole; 1 when done. */
int tembra_remove_journal(tembra_journal *journal);

/* Reports at `site` a wait for a lock that the user interrupted: status
 * FILE_NOT_OPENED and the hint that says so. */
void tembra_report_interrupted(const char *filename, tembra_site_id site, tembra_failure *failure);
/* Refuses at `site` a name whose open would wait for data, with the hint
 * that says so, or that tembra_check_name refuses; returns 1 when it did.
 * A name of pixstore's append ("[+]") is refused too: CFITSIO would look
 * for an extension named '+'. */
int tembra_refuse_name(const tembra_name &name, int descriptor, tembra_site_id site, tembra_failure *failure);
/* A reader's open of the file a name selects, read-only, after
 * tembra_refuse_name with the lock's descriptor; empty, with the failure at
 * `site`, when the name is refused or the file does not open. A small
 * locked file is read through the lock once and opened in memory, where
 * what CFITSIO reads of it, and every status, are what its open of the
 * disk file would give; of a larger one the primary header alone, for a
 * plain name, whose pixels the caller reads from the disk where it does
 * not read them through the lock itself. */
tembra_fits_file tembra_open_reader(const tembra_name &name, const tembra_file_lock &lock, tembra_site_id site,
                                    tembra_failure *failure);
/* CFITSIO's open, read-only, of what tembra_open_reader holds in memory of
 * the locked file (the whole of a small one, the primary header of a
 * larger one), at the HDU the name selects, for a writer that reads the
 * description and layout of the file it has checked; empty where the disk
 * file must be opened instead. */
tembra_fits_file tembra_open_held_bytes(const tembra_name &name, const tembra_file_lock &lock);
/* The same as tembra_open_reader for a call that moves through every HDU of
 * the file: a larger file is opened from the disk. */
tembra_fits_file tembra_open_every_hdu(const tembra_name &name, const tembra_file_lock &lock, tembra_site_id site,
                                       tembra_failure *failure);
/* Reports at `site` the status an open was refused or failed with, and for
 * a compressed file that cannot hold what it declares, the hint that says
 * so. */
void tembra_report_open(tembra_site_id site, int status, const char *filename, tembra_failure *failure);
/* A writer's name, parsed once: the disk file it writes and the HDU. */
struct tembra_write_name {
    bool anew = false;      /* a leading !: the file is written anew */
    std::string path;       /* the disk file, as named */
    std::string selection;  /* the HDU selection as "[...]"; empty for the primary HDU */
    int number = -1;        /* the N of a selection "[N]" by number; -1 for none or one by name */
    bool appends = false;   /* "[+]": a new image extension after the file's last HDU, however many
                               the file holds when the write takes its lock; no selection */
    std::string compression; /* pixstore's "[compress ...]" without its brackets, as CFITSIO reads it
                                (ffparsecompspec); empty for none */
    tembra_name parsed;     /* the name as the readers parse it, whose file the writer checks once locked */
    std::string unwritable; /* the part of the name that writes no disk file, as its hint names it;
                               empty for a name a writer takes */
};
/* A writer's name, parsed once for its call; nothing is reported. */
tembra_write_name tembra_parse_write_name(const char *filename);
/* Refuses at `site`, with status FILE_NOT_OPENED, a writer's name that
 * does not write a disk file, with a hint naming the part at fault: another
 * driver (mem://, shmem://, stdin, http://, ...), an image section or any
 * other filter, or a leading ! with an HDU selection; and without a hint, a
 * name with an output file. A name whose open would wait for data is
 * refused as by tembra_refuse_name. The file itself is not looked at.
 * Returns 1 when it refused. */
int tembra_refuse_write_name(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure);
/* Refuses at `site`, with status FILE_NOT_OPENED and the hint of a name
 * the writers cannot write through, a compression request given to a
 * writer that writes no whole image; returns 1 when it did. */
int tembra_refuse_compression(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure);
/* 1 when tembra_refuse_write_name would take the name; nothing is
 * reported. */
int tembra_writable_name(const tembra_write_name &name);
/* Refuses at `site`, with status FILE_NOT_OPENED and the hint that says
 * so, a name of pixstore's append ("[+]") given to a function that does
 * not append; returns 1 when it did. */
int tembra_refuse_append(const tembra_name &name, tembra_site_id site, tembra_failure *failure);

/* ---- Hints ------------------------------------------------------------- */
/* After the work of a call on a name (parsed once for the call) failed,
 * adds the hints of its
 * failure: a file or folder that is not there, a file its permissions keep
 * closed, a name that is a directory or a file that is not FITS, an HDU
 * the file does not hold or a table given for an image, and a primary HDU
 * without image when an extension holds one. Does nothing when the work
 * did not fail. */
void tembra_add_hints(const tembra_name &parsed, tembra_failure *failure);


/* ---- Positioned transfers and threads ----------------------------------- */
/* Runs slice(0) .. slice(threads - 1), each on a thread of its own but the
 * first, which runs on the calling thread as does any slice whose thread
 * cannot be started; all are done when it returns. 1 when every slice
 * returned non-zero. */
int tembra_on_threads(int threads, const std::function<int(int)> &slice);
/* Reads or writes all `size` bytes at `offset` of a descriptor, through
 * short transfers and interruptions; 0 when the file gives or takes fewer. */
int tembra_pread_all(int descriptor, void *bytes, size_t size, off_t offset);
int tembra_pwrite_all(int descriptor, const void *bytes, size_t size, off_t offset);
/* Moves bytes [from, to) of a descriptor to `at` in the same file, the two
 * places possibly overlapping; 0 when they could not all be moved. */
int tembra_move_bytes(int descriptor, off_t from, off_t to, off_t at);
/* Reverses the bytes of each of `count` elements of `element_size` bytes
 * (1, 2, 4 or 8; 1 leaves them). */
void tembra_swap_bytes(void *elements, size_t count, size_t element_size);

#endif
