/*
 * The core of tembra: the FITS work on plain C++ values, through CFITSIO,
 * with no host header. The bridges see only tembra_api.h. Card parsing and typing, reading and writing
 * headers, describing images, and the checks of names and sizes made
 * before CFITSIO or the host is called.
 *
 * Failure convention. Every operation that can fail takes a
 * `tembra_failure *failure` (tembra_sites.h) as its last argument, threaded
 * through a sequence of calls the way CFITSIO threads its status: an
 * operation that finds *failure set returns at once and does nothing. At a
 * failure site the operation releases every file and block it holds,
 * records the site's row of the site table with the values its line prints,
 * and returns. The caller releases what it holds in turn; the host bridge
 * prints the line and raises the site's message once nothing is held any
 * more, so that no file stays open and no block is lost when the host
 * unwinds.
 */
#ifndef TEMBRA_CORE_H
#define TEMBRA_CORE_H

#include "tembra_api.h"

#include <fitsio.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* Description of a primary image. */
struct tembra_info {
    int naxis = 0;           /* number of axes, FITS NAXIS */
    std::vector<int> naxes;  /* naxis axis lengths, NAXIS1 first */
    int bitpix = 0;          /* FITS BITPIX of the stored pixels */
    int skip_resize = 0;     /* when set, the image writer keeps the image's size and BITPIX */
    double bscale = 1;       /* the scaling CFITSIO applies to the pixels: value = */
    double bzero = 0;        /* bzero + bscale * stored */
    int truncated = 0;       /* the file ends before the pixels its header declares */
    int compressed = 0;      /* tile-compressed: the pixels are those of a table's tiles */
    long long readable = 0;  /* then the pixels CFITSIO still reads, from the first */
};
/* A description, or none where it could not be had. */
typedef std::unique_ptr<tembra_info> tembra_info_ptr;

/* ---- Header fields -------------------------------------------------------- */
/* Gives each field of `header` the text of the char field of the same name
 * in `comments` (cardstore's third argument) as its comment, and adds the
 * COMMENT, HISTORY and blank-name cell arrays of texts of `comments` to
 * `header`, marked `from_comments`. */
void tembra_attach_comments(tembra_fields &header, const tembra_fields &comments);

/* 1 when every dimension is 1; an array without dimensions counts as one. */
int tembra_is_scalar(const tembra_array &array);
/* Element k of a numeric array as a double; 0 for other classes. */
double tembra_element_value(const tembra_array &array, size_t k);

/* ---- Failure reporting -------------------------------------------------- */
/* Closes a file on a failure path. The close's own status is dropped, so the
 * status reported is the first failure's. Does nothing for NULL. */
void tembra_close_quietly(fitsfile *file);
/* The bytes of a file read whole into memory, which CFITSIO's memory
 * driver reads in place of the file. The driver keeps the addresses of both
 * fields while the file is open and writes them back when it closes it. */
struct tembra_file_image {
    void *bytes = NULL;
    size_t size = 0;
    bool whole = false; /* the whole file; else its primary header alone, whose data CFITSIO
                           must read from the disk */
    tembra_file_image() = default;
    tembra_file_image(const tembra_file_image &) = delete;
    tembra_file_image &operator=(const tembra_file_image &) = delete;
    ~tembra_file_image() { free(bytes); }
};
/* An open CFITSIO file that closes itself quietly when its owner goes: the
 * handle of a file read for what it says, whose close nobody waits on. A
 * file open in memory holds its image here, released after the close. */
struct tembra_quiet_close {
    std::unique_ptr<tembra_file_image> image;
    void operator()(fitsfile *file) const { tembra_close_quietly(file); }
};
typedef std::unique_ptr<fitsfile, tembra_quiet_close> tembra_fits_file;
/* CFITSIO's open of a name (ffopen: fits_open_file) as an owned handle;
 * empty, with the open's status in *status, when it fails. */
tembra_fits_file tembra_open_fits(const char *name, int mode, int *status);
/* Closes an owned handle and returns CFITSIO's status of the close, which
 * keeps a failure `status` held before it. */
int tembra_close_fits(tembra_fits_file file, int status);

/* ---- Files and sizes, before CFITSIO or the host is called -------------- */
/* *product := a * b; 0 when the product exceeds a size_t. */
int tembra_multiply_size(size_t a, size_t b, size_t *product);
/* The bytes of the pixels of an image, into *bytes; 0 when their number
 * exceeds a size_t or an axis length is negative. */
int tembra_image_bytes(int bitpix, int naxis, const LONGLONG *lengths, size_t *bytes);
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
/* The same for the extensions of a plain name (tembra_name::plain) that
 * tembra_check_name let through, whose file CFITSIO has open at its
 * primary HDU: each header is checked before CFITSIO moves onto it, on the
 * way through that file, which is left at its primary HDU. */
int tembra_check_open_extensions(const tembra_name &name, int descriptor, fitsfile *file);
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
    const tembra_journal &journal_;
    size_t next_ = 0;    /* the unit overlay() is at */
    bool pending_ = false;
    std::vector<char> unit_bytes_;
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
tembra_fits_file tembra_open_held_image(const tembra_name &name, const tembra_file_lock &lock);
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
    tembra_name parsed;     /* the name as the readers parse it, whose file the writer checks once locked */
};
/* Parses a writer's name into *name; refuses at `site`, with status
 * FILE_NOT_OPENED, a name that does not write a disk file, with a hint
 * naming the part at fault: another driver (mem://, shmem://, stdin,
 * http://, ...), an image section or any other filter, or a leading ! with
 * an HDU selection; and without a hint, a name with an output file. A name
 * whose open would wait for data is refused as by tembra_refuse_name. The
 * file itself is not looked at. Returns 1 when it refused. */
int tembra_refuse_write_name(const char *filename, tembra_site_id site, tembra_write_name *name,
                             tembra_failure *failure);
/* 1 when tembra_refuse_write_name would take the name, parsed into *name;
 * nothing is reported. */
int tembra_writable_name(const char *filename, tembra_write_name *name);
/* Refuses at `site`, with status FILE_NOT_OPENED and the hint that says
 * so, a name of pixstore's append ("[+]") given to a function that does
 * not append; returns 1 when it did. */
int tembra_refuse_append(const tembra_name &name, tembra_site_id site, tembra_failure *failure);

/* ---- Hints ------------------------------------------------------------- */
/* After the work of a call on `filename` failed, adds the hints of its
 * failure: a file or folder that is not there, a file its permissions keep
 * closed, a name that is a directory or a file that is not FITS, an HDU
 * the file does not hold or a table given for an image, and a primary HDU
 * without image when an extension holds one. Does nothing when the work
 * did not fail. */
void tembra_add_hints(const char *filename, tembra_failure *failure);


/* ---- Header reading ----------------------------------------------------- */
int tembra_ignore_card(const char *card);
/* A comment as CFITSIO's value parser gives it, without the blanks around it. */
std::string tembra_trim_comment(const char *comment);
/* A card as a record; none for a card the header struct and the comments
 * skip (tembra_ignore_card). */
std::unique_ptr<tembra_record> tembra_parse_card(const char *card);
/* The text of a commentary card as cardload gives it: after the name's
 * eight columns, without trailing blanks. */
std::string tembra_commentary_text(const char *card);
/* The name of the record a card gives (tembra_parse_card). */
std::string tembra_card_name(const char *card);
/* 1 for a COMMENT card that tembra_ignore_card skips (text from column 10
 * on): the header struct skips it, the comments hold its text. */
int tembra_is_skipped_comment(const char *card);
/* Such a card as a record that only the comments hold. */
std::unique_ptr<tembra_record> tembra_parse_skipped_comment(const char *card);
/* A number truncated toward zero and kept inside the int32 range; NaN as 0.
 * Coordinates are printed so in diagnostic lines. */
int tembra_saturate_int32(double value);
/* A number converted as the host's int32 converts it: rounded to nearest
 * with halves away from zero, saturated at the int32 limits, NaN as 0. */
int tembra_to_int32(double value);
/* The comment of a string keyword whose card is card n, joined over the
 * CONTINUE cards that carry its value on, as cardload gives it. */
std::string tembra_long_comment(fitsfile *file, int n);
/* Reads the cards of the header at which the open leaves the file, and
 * where `stored_cards` asks for them the cards as stored. */
tembra_header_ptr tembra_read_header(const tembra_name &name, const tembra_file_lock &lock, bool stored_cards,
                                     tembra_failure *failure);
/* The same on a file that is open at the header; the caller closes it. */
tembra_header_ptr tembra_read_cards(fitsfile *file, tembra_failure *failure);

/* ---- Header writing and keyword deletion -------------------------------- */
/* 1 for the names that are never written or deleted, in any case: every
 * name beginning with NAXIS, SIMPLE, BITPIX and _nil_, and the structural
 * keywords of extensions: XTENSION, PCOUNT, GCOUNT, TFIELDS, TFORMn, TBCOLn
 * and THEAP. */
int tembra_forbidden(const char *name);
/* 1 for the keywords by which the table of a tile-compressed image
 * describes itself and the image it holds, in any case: the image's header
 * shows none of them, and the writers leave them alone. */
int tembra_compression_keyword(const char *name);
/* The keyword a field or argument names: without outer blanks and without
 * a HIERARCH prefix. */
std::string tembra_keyword_name(const char *name);
/* 1 for COMMENT, HISTORY and the blank keyword, in any case. */
int tembra_commentary_keyword(const char *keyword);
/* 1 for CONTINUE and a bare HIERARCH, which belong to the syntax of other
 * cards: writing or deleting them damages the keyword they go with. */
int tembra_syntax_keyword(const char *keyword);
/* 1 for the keywords the header writer skips: the forbidden names, END and
 * the syntax keywords. */
int tembra_never_written(const char *keyword);
/* 1 for a keyword that CFITSIO writes in HIERARCH form: longer than eight
 * characters, or holding a character other than letters, digits, - and _. */
int tembra_is_hierarch_keyword(const char *keyword);
/* 0 when CFITSIO can write the keyword with a value of value_width
 * characters on one card, else BAD_KEYCHAR: a character outside printable
 * ASCII, a wildcard (?, *, #) or an equals sign, or a HIERARCH name that
 * leaves no room for the value. */
int tembra_check_keyword(const char *keyword, size_t value_width);
/* The folder of a write's files, held open so that CFITSIO is handed a
 * name through it (/proc/self/fd/N/NAME) where the path itself is too
 * long for CFITSIO's parser; closed when its owner goes. */
struct tembra_held_folder {
    int descriptor = -1;
    tembra_held_folder() = default;
    tembra_held_folder(const tembra_held_folder &) = delete;
    tembra_held_folder &operator=(const tembra_held_folder &) = delete;
    ~tembra_held_folder();
};
/* What a write holds from tembra_open_header to tembra_close_header: the
 * writer's exclusive lock on its file; for a write that replaces the file
 * or creates it, the temporary beside it that CFITSIO writes instead; for
 * a write in place, the journal of the bytes it may change. Whatever is
 * still held when it goes is released: the temporary removed, the journal
 * rolled back, an existing file left as it was. */
struct tembra_writing {
    int checksummed = 0;    /* the HDU holds CHECKSUM or DATASUM */
    tembra_file_lock lock;  /* on the file written or replaced */
    std::string open_name;  /* the name CFITSIO opens, or for a new file creates */
    std::string target;     /* the disk file written, or that the temporary replaces */
    std::string temporary;  /* the copy or the new file; empty for a write in place */
    bool creates = false;   /* the target did not exist: the temporary replaces no file */
    int temporary_descriptor = -1;
    tembra_journal journal; /* of a write in place; none for others */
    int write_descriptor = -1; /* the file written in place, open for writing before its journal is made */
    std::string journal_taken; /* the journal's name, where something not the write's own holds it */
    std::vector<tembra_extent> box; /* the runs of the data unit a box write changes,
                                       from its start; set before the open */
    int replaces_data = 0;  /* the data unit is written anew: checksums are computed afresh */
    int box_summed = 0;     /* box_sum holds the ones' complement sum of the box's words */
    uint64_t box_sum = 0;   /* before the write, for the update of DATASUM */
    int (*interrupted)() = NULL; /* ends a wait for the lock: tembra_failure::interrupted */
    bool anew = false;      /* the file is new, or written anew */
    bool changes = true;    /* false: the write changed nothing, and the file is left as it was */
    bool resolved = false;  /* tembra_lock_target has resolved the target and taken its lock */
    bool appends = false;   /* the HDU written is a new image extension after the file's last HDU */
    bool named = false;     /* `name` holds the writer's name, parsed and writable */
    tembra_write_name name;
    int locked = -1;        /* what the lock's acquire returned (tembra_file_lock::acquire) */
    tembra_fits_file described; /* the target open read-only at the HDU, as the image was described
                                   before the write: its layout is read from it */
    tembra_held_folder folder;  /* of the target and the temporary, for names CFITSIO could not take */
    tembra_writing() = default;
    tembra_writing(const tembra_writing &) = delete;
    tembra_writing &operator=(const tembra_writing &) = delete;
    ~tembra_writing();
};
/* Resolves the disk file a name writes, through its links, into
 * writing->target and takes the writer's lock on it; returns what the
 * lock's acquire returned, -1 when the name resolves to no file. Done by
 * tembra_begin_write unless done before. */
int tembra_lock_target(const tembra_write_name &name, tembra_writing *writing);
/* Locks the existing disk file a name writes and decides where the write
 * goes. A write that replaces the HDU's data unit, or whose added cards
 * (an upper bound) may not fit the free card slots of its header, goes to
 * a copy of the file in its directory when the file can be replaced by a
 * rename that keeps its owner, group, mode and extended attributes; every
 * other write goes to the file itself, whose bytes that it may change are
 * first saved to its journal. Returns a CFITSIO status: what
 * tembra_check_file finds in the locked file, END_OF_FILE for an
 * HDU that runs past the end of its file (tembra_write_past_end),
 * FILE_NOT_OPENED for a name that is no regular file, or WRITE_ERROR when
 * the copy or the journal could not be made whole. */
int tembra_begin_write(const tembra_write_name &name, int replaces_data, int added_cards, tembra_writing *writing);
/* The status tembra_begin_write and tembra_begin_create return when the
 * user interrupted the wait for the lock. */
#define TEMBRA_WRITE_INTERRUPTED (-3)
/* The status tembra_begin_write returns for a file left torn by a write
 * that was cut off, whose journal the caller cannot put back. */
#define TEMBRA_WRITE_TORN (-4)
/* Reports at `site` what tembra_begin_write refused a write with. */
void tembra_report_begin(int status, const tembra_writing &writing, tembra_site_id site, const char *filename,
                         tembra_failure *failure);
/* Prepares the write of a new file, or of an existing one anew (a leading
 * !): CFITSIO creates a temporary beside it, which replaces the name once
 * written whole. Returns a CFITSIO status. */
int tembra_begin_create(const tembra_write_name &name, tembra_writing *writing);
/* Flushes and closes the file CFITSIO wrote, checks that the disk holds
 * every byte it meant to write, and makes it reach the disk; a temporary
 * then replaces its target, a journal goes. Releases what the write holds.
 * Returns `status`, WRITE_ERROR for a file not written whole, or
 * FILE_NOT_CREATED for a new file whose name another file took meanwhile. */
int tembra_finish_write(fitsfile *file, tembra_writing *writing, int status);
/* What CFITSIO's buffers hold that it has not written, announced to the
 * write's journal (tembra_announcement); 1 when done or without one. */
int tembra_announce_buffers(fitsfile *file, const tembra_journal &journal);
/* CFITSIO's flush (ffflus: fits_flush_file) of a file a write holds, with
 * what it writes announced first to the journal of a write in place;
 * WRITE_ERROR in *status when the journal could not take it. */
int tembra_flush_announced(fitsfile *file, const tembra_writing &writing, int *status);
/* Announces the runs of a box that CFITSIO writes itself as units that may
 * hold anything; 1 when done or without a journal. */
int tembra_announce_unseen(fitsfile *file, const tembra_writing &writing);
/* Releases what a write holds: the temporary removed, the journal rolled back. */
void tembra_abandon_write(tembra_writing *writing);
/* Opens a file read-write at the HDU its name selects (the primary one for
 * a plain name), creating a missing file when the name is a plain one,
 * with an image of the given BITPIX and axes and CFITSIO's notice of the
 * long-string convention. `replaces_data` and `added_cards` tell
 * tembra_begin_write where the write goes. writing->checksummed tells
 * whether the HDU holds CHECKSUM or DATASUM, which tembra_close_header
 * then updates. */
fitsfile *tembra_open_header(const char *filename, int bitpix, int naxis, long *naxes, int replaces_data,
                             int added_cards, tembra_writing *writing, tembra_failure *failure);
/* Updates CHECKSUM and DATASUM when asked and `status` (a CFITSIO status
 * of the work before) is 0, closes the file (tembra_finish_write), and
 * reports a non-zero status at `site`. After a failure, when the writer has
 * closed the file itself, releases what the write holds. */
void tembra_close_header(fitsfile *file, tembra_writing *writing, int status, tembra_site_id site,
                         tembra_failure *failure);
/* An upper bound of the cards that a text value of `length` characters
 * takes, over CONTINUE cards or as commentary. */
int tembra_text_cards(size_t length);
void tembra_delete_keyword(const char *filename, const char *keyword, tembra_failure *failure);
/* Refuses, before any file work, the header fields that the writer could
 * not write whole: scalars of a class without keyword type (site 25), NaN
 * and Inf values, text outside printable ASCII and names CFITSIO cannot
 * write (site 27). */
void tembra_check_fields(const tembra_fields &header, tembra_failure *failure);
/* An upper bound of the cards that writing the fields of a header adds:
 * tembra_open_header's `added_cards`. */
int tembra_header_cards(const tembra_fields &header);
/* What the header writer does with fields named BSCALE, BZERO or BLANK. */
typedef enum {
    TEMBRA_SCALING_WRITTEN, /* written as any field: an image written whole with its scaling */
    TEMBRA_SCALING_KEPT     /* skipped with the warning tembra:scalingKept where they would
                               change the scaling of an HDU that holds pixels */
} tembra_scaling_fields;
/* 1 for BSCALE, BZERO and BLANK, in any case. */
int tembra_scaling_keyword(const char *keyword);
/* 1 when a field of the header names CHECKSUM or DATASUM. Such fields are
 * never written as given: the writer computes the HDU's checksums instead. */
int tembra_checksum_field(const tembra_fields &header);
/* Writes the fields, which tembra_check_fields accepted, as keywords into
 * an open file; closes the file when it fails. CHECKSUM and DATASUM fields
 * are skipped, and so are fields whose value and comment the card already
 * holds. Returns the number of fields written. */
int tembra_write_fields(fitsfile *file, const tembra_fields &header, tembra_scaling_fields scaling,
                        tembra_failure *failure);
/* Checks the fields, opens or creates the file (a 1x1 byte image), writes
 * the fields and closes it. */
void tembra_write_header(const char *filename, const tembra_fields &header, tembra_failure *failure);

/* ---- Image reading ------------------------------------------------------ */
/* The description of the image a name selects, read through `descriptor`
 * where it holds the file (tembra_refuse_name); with `kept`, the file is
 * left open there, at the image, for a write that reads its layout next;
 * NULL closes it. */
tembra_info_ptr tembra_read_info(const tembra_name &name, const tembra_file_lock &lock, tembra_fits_file *kept,
                                 tembra_failure *failure);
/* The same on a file that is open at the image; the caller closes it. */
tembra_info_ptr tembra_describe_image(fitsfile *file, tembra_failure *failure);
/* The HDUs of the file a name opens, from their headers, refused and
 * opened at site 60 as the readers refuse and open a name (the headers
 * checked through `descriptor` where it holds the file). */
std::vector<tembra_hdu> tembra_read_hdus(const tembra_name &name, const tembra_file_lock &lock,
                                         tembra_failure *failure);

/* ---- Pixel types ---------------------------------------------------------- */
/* What a class of pixels is to CFITSIO and to the writers. */
struct tembra_class_type {
    tembra_class class_id;
    tembra_data_class data_class; /* the same class as the bridges hand it over */
    int datatype;                 /* CFITSIO's datatype of its elements */
    size_t element_size;
    int bitpix;                   /* the BITPIX pixstore writes it as without a mode; 0 for none */
    bool written;                 /* pixstore writes it without a mode */
    int raw_bitpix;               /* the raw mode's BITPIX, where that mode writes it otherwise; else 0 */
    int physical_image_type;      /* the physical mode's CFITSIO image type (SBYTE_IMG, USHORT_IMG, ...),
                                     which stores it exactly with its convention's BZERO; else 0 */
    const char *name;             /* the class as the host names it */
};
/* What the stored values of a BITPIX are. */
struct tembra_bitpix_type {
    int bitpix;
    tembra_class stored;          /* the class of the stored values */
    bool read;                    /* the default mode reads it in that class */
    long long least, greatest;    /* the range of the stored integers */
    long double low, high;        /* that range with the margins CFITSIO allows for its rounding */
    double convention_bzero;      /* the BZERO that shifts the stored values into another integer class
                                     with BSCALE 1 (the unsigned conventions, and signed bytes) */
    tembra_class shifted;         /* that class */
    tembra_class scaled;          /* the class of other scaled values: wide enough for the stored ones */
};
/* The row of a class, of a class as the bridges hand it over (NULL for
 * logical, char and other values), and of a BITPIX (NULL for none). */
const tembra_class_type *tembra_type_of_class(tembra_class class_id);
const tembra_class_type *tembra_type_of_data(tembra_data_class data_class);
const tembra_bitpix_type *tembra_type_of_bitpix(int bitpix);
/* A row of a class that a writer stores as a CFITSIO image type, a BITPIX
 * or a convention's type (USHORT_IMG): its element size is the image's
 * pixel size. NULL for none. */
const tembra_class_type *tembra_type_of_image_type(int image_type);

/* ---- Boxes and reading pixels ----------------------------------------- */
/* How a read in a mode asks CFITSIO for an image's pixels. */
typedef struct {
    int datatype;        /* CFITSIO's datatype of the result */
    tembra_class class_id;
    size_t element_size;
    int unscaled;        /* BSCALE and BZERO are not applied */
    int blank_as_nan;    /* BLANK pixels of an integer image come back as NaN */
    int flips_sign;      /* BZERO and BSCALE 1 of an unsigned convention: the values
                            are the stored ones, their top bit flipped */
} tembra_read_plan;
/* The plan of a read of the described image in a mode; 0 for a BITPIX
 * that the mode does not read. */
int tembra_plan_read(tembra_mode mode, const tembra_info *info, tembra_read_plan *plan);
/* 1 for an integer image whose BZERO (with BSCALE 1) shifts its values into
 * another integer type: unsigned 16, 32 and 64 bits, signed bytes. */
int tembra_unsigned_convention(const tembra_info *info);
/* 1 for an integer image that the default mode returns in an integer class
 * while its BSCALE or BZERO is not an integer: its values are rounded. */
int tembra_rounds_scaled_values(const tembra_info *info);
/* After a read of `filename` in a mode, the warning that the physical mode
 * reads its values exactly, for a default read that failed with CFITSIO's
 * overflow on an image of unsigned or signed-byte values
 * (tembra_unsigned_convention) or that returned rounded values
 * (tembra_rounds_scaled_values). On a failure it is a hint. It names
 * pixloadbox's form for a read of a box. */
void tembra_add_value_hint(const char *filename, const tembra_info *info, tembra_mode mode, int box,
                           tembra_failure *failure);

/* Pixel vectors of CFITSIO's long type, room for at least one value; the
 * caller frees them. */
long *tembra_new_vector(int count);
long *tembra_convert_int2long(const int *values, int count);
long *tembra_create_ones_vector(int count);
/* Extents of a box, one per axis and at least two. */
std::vector<size_t> tembra_box_extents(const long *first, const long *last, int naxis);
/* The box covers the whole image, at most nine axes: CFITSIO's
 * whole-array routines then do the work of its subset routines, faster. */
int tembra_is_whole_image(const tembra_info *info, const long *first, const long *last);

/* pixload's work: the header is read (an unreadable one stops the call), the
 * image described and read whole in the mode (tembra_plan_read) into
 * storage from `storage`. One open of the file when the storage cannot
 * raise; otherwise the file is closed before allocate and opened again for
 * the pixels. A default read of scaled or unsigned values that overflows,
 * or that rounds them, adds the warning of the physical mode. */
void tembra_read_image(const tembra_name &name, const tembra_file_lock &lock, tembra_mode mode,
                       tembra_storage &storage, tembra_failure *failure);
/* pixloadbox's work: the image described, the two pixels checked against
 * it (tembra_check_coordinate), and the box between them read in the mode,
 * with one open as tembra_read_image. */
void tembra_read_box(const tembra_name &name, const tembra_file_lock &lock, const tembra_array &first,
                     const tembra_array &last, tembra_mode mode, tembra_storage &storage, tembra_failure *failure);


/* ---- Images and boxes straight from the file's bytes ------------------ */
/* Reads the box between `first` and `last` (one pixel per axis, from 1) of
 * the image of `file`, open at it under a plain disk-file name whose file
 * `fd` holds (the lock's descriptor; -1 for none, and then nothing is
 * read), into `pixels` (its `count` elements of the plan's class) by
 * reading its runs of the data unit and putting the bytes in the host's
 * order, when the data unit holds the pixels exactly as the plan asks for
 * them: an uncompressed image of 1 to 9 axes and at least one pixel, read
 * in the class of its stored values, either unscaled by the plan or without
 * scaling, or in the class of an unsigned convention; and the scaled
 * integer images that the physical mode reads as single or double,
 * converted as CFITSIO converts them. Returns 0, having read nothing, when
 * CFITSIO must do the read; 1 when it did it, with *status READ_ERROR when
 * the file gave fewer bytes than its size promised. */
int tembra_fast_read(fitsfile *file, int fd, const tembra_info *info, const tembra_read_plan &plan,
                     const long *first, const long *last, void *pixels, size_t count, int *status);
/* Asks for huge pages on the 2 MB-aligned interior of storage of 8 MB or
 * more before it is first touched: the kernel then maps it with a fraction
 * of the page faults. A hint only; its failure changes nothing. */
void tembra_advise_huge_pages(void *pixels, size_t bytes);
/* Reads the box between `first` and `last` of the tile-compressed image
 * of `file`, open at it under a name whose disk file `fd` holds (the
 * lock's descriptor), into `pixels` (its `count` elements of the plan's
 * class), decoding the tiles the box touches on several threads, as
 * CFITSIO's reader with the plan's null value would: RICE_1, GZIP_1 and
 * GZIP_2 tiles whose table has a COMPRESSED_DATA entry for each. Returns 0,
 * having read nothing, when CFITSIO must do the read; 1 when it did it,
 * with *status DATA_DECOMPRESSION_ERR for a damaged table or tile (a
 * descriptor outside the heap, a tile that decodes short or wrong) and
 * READ_ERROR when the file gave fewer bytes than its size promised. */
int tembra_tile_read(fitsfile *file, int fd, const tembra_info *info, const tembra_read_plan &plan,
                     const long *first, const long *last, void *pixels, size_t count, int *status);
/* Writes the pixels between `first` and `last` of the HDU that
 * tembra_open_header created or resized for the array (the whole image),
 * or opened for a box write (info->skip_resize, writing.box set), when
 * CFITSIO would store its elements as they are but for the byte order and
 * the top bits of an unsigned convention: with positioned writes of their
 * runs, on a few threads, after CFITSIO has written the header and dropped
 * its buffers. A whole data unit is written so to a new temporary, to any
 * HDU of a copy, or after the end of a file that an image is appended to
 * under its journal, and CFITSIO then takes the file as holding it; a box,
 * to the copy or to the file itself under its lock once the journal holds
 * what it changes. Returns 0, having written nothing, when CFITSIO
 * must write the pixels; 1 when it wrote them, with *status WRITE_ERROR
 * when the file took fewer bytes. The environment variable
 * TEMBRA_CFITSIO_WRITES, set, leaves every write to CFITSIO. */
int tembra_fast_write(fitsfile *file, const tembra_array &array, const tembra_info *info, const long *first,
                      const long *last, tembra_mode mode, const tembra_writing &writing, int *status);
/* ffrsim of the HDU a whole image replaces: in the copy that replaces a
 * file, the data unit is given its new length as a hole, which the pixels
 * then fill, and the HDUs after it are moved in 1 MB chunks, rather than
 * CFITSIO filling the data unit with zeros that are written again and
 * moving what follows record by record. */
int tembra_resize_image(fitsfile *file, int image_type, int naxis, long *naxes, const tembra_writing &writing,
                        int *status);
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


/* ---- Pixel coordinates -------------------------------------------------- */
/* Validates a first and a last pixel of any class against an image: class,
 * then shape, then component by component. */
void tembra_check_coordinate(const tembra_array &first, const tembra_array &last,
                             const tembra_info *info, tembra_failure *failure);
/* The last pixel of the box that data covers from first, as a 1 x naxis double row. */
std::vector<double> tembra_get_lpixels(const tembra_array &first, const tembra_array &data,
                                       const tembra_info *info, tembra_failure *failure);
/* A borrowed 1 x n double row over values (for the result of tembra_get_lpixels). */
tembra_array tembra_double_row(const std::vector<double> &values);
/* Checked coordinates as CFITSIO pixel vectors (1-based, naxis values). */
std::vector<long> tembra_pixel_vector(const tembra_array &coordinate, int naxis);

/* ---- Image writing ------------------------------------------------------ */
/* The description of a whole-image write of the array in a mode: its axes
 * and the BITPIX of its class (site 32 for a class without one). In the
 * physical mode int8, uint16, uint32, int64 and uint64 take CFITSIO's image
 * types of their conventions (SBYTE_IMG, USHORT_IMG, ULONG_IMG,
 * LONGLONG_IMG, ULONGLONG_IMG), for which CFITSIO writes BITPIX, BZERO and
 * BSCALE 1; in the raw mode int64 takes BITPIX 64. */
tembra_info_ptr tembra_calc_info(const tembra_array &array, tembra_mode mode, tembra_failure *failure);
/* Refuses at site 15, with CFITSIO's NUM_OVERFLOW, data that an image of
 * info's BITPIX, bscale and bzero cannot hold once CFITSIO has scaled them. */
void tembra_check_image_values(const tembra_array &array, const tembra_info *info, tembra_failure *failure);
/* Writes the array as the whole image in a mode (tembra_calc_info); in the
 * raw mode its values are stored as they are, whatever scaling the header
 * sets. The placeholder header of the image writers without header is an
 * empty tembra_fields. */
void tembra_write_image(const char *filename, const tembra_fields &header, const tembra_array &data,
                        tembra_mode mode, tembra_failure *failure);
/* Writes `data` into the existing image with its first element at the
 * checked pixel `first`; `last` comes from tembra_get_lpixels. In the
 * physical mode int8, int64 and uint64 data are taken too, converted
 * through the image's scaling; in the raw mode int64 data too, and the
 * values are stored unscaled. */
void tembra_write_subset(const char *filename, const tembra_fields &header, const tembra_array &data,
                         const tembra_array &first, const tembra_array &last, const tembra_info *info,
                         tembra_mode mode, tembra_writing &writing, tembra_failure *failure);

#endif
