/*
 * The writers: what a write holds from its open to its finish, header
 * fields written and keywords deleted, whole images and boxes written
 * through CFITSIO or straight to the file's bytes.
 */
#ifndef TEMBRA_WRITERS_H
#define TEMBRA_WRITERS_H

#include "tembra_files.h"

/* ---- Header fields -------------------------------------------------------- */
/* Gives each field of `header` the text of the char field of the same name
 * in `comments` (cardstore's third argument) as its comment, and adds the
 * COMMENT, HISTORY and blank-name cell arrays of texts of `comments` to
 * `header`, marked `from_comments`. */
void tembra_attach_comments(tembra_fields &header, const tembra_fields &comments);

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
/* How a write tile-compresses the image it writes: as a name's request
 * "compress ..." asks (CFITSIO's ffparsecompspec), or as the compressed
 * image it replaces was compressed. */
struct tembra_compression {
    std::string request;   /* the name's request; empty: the fields below */
    int type = 0;          /* CFITSIO's code: RICE_1, GZIP_1, GZIP_2, PLIO_1, HCOMPRESS_1 */
    std::vector<long> tiles; /* empty: whole rows */
    float hcompress_scale = 0;
    int hcompress_smooth = 0;
    int quantized = 0;     /* the image's floating-point values are quantized (ZSCALE) */
    int quantize_method = 0; /* SUBTRACTIVE_DITHER_1 or _2, NO_DITHER */
    float quantize_level = 0; /* NOISEBIT where the header gives it; 0 for CFITSIO's default */
    int dither_offset = 0;    /* ZDITHER0 */
    int floating = 0;         /* the compressed image's BITPIX is negative */
};
/* Lossless: every pixel of an image compressed so (tembra_compression_of)
 * decompresses to what was compressed. Quantized floats, and integers
 * compressed by HCOMPRESS_1 with a scale, are not. */
int tembra_lossless(const tembra_compression &compression);
/* The compression of the tile-compressed image at which an open file
 * stands. */
tembra_compression tembra_compression_of(fitsfile *file);
/* Asks CFITSIO to compress the next image created in a file as
 * `compression` says, for an image of BITPIX `bitpix` and these axes:
 * quantization and dither are kept only between floating-point images. A
 * CFITSIO status: DATA_COMPRESSION_ERR for an image without pixels. */
int tembra_request_compression(fitsfile *file, const tembra_compression &compression, int bitpix,
                               const std::vector<long> &axes, int *status);
/* Refuses at `site`, before any file work, a compression request that
 * CFITSIO's parser does not take; returns 1 when it did. */
int tembra_refuse_compression_request(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure);
/* The cards of the image HDU at which an open file stands that a new HDU
 * replacing it keeps: all but the structural and compression keywords,
 * the checksums and, unless `scaling`, BSCALE, BZERO and BLANK. */
std::vector<std::string> tembra_kept_cards(fitsfile *file, bool scaling);
/* For a PLIO_1 image, checks the stored values that CFITSIO is to
 * compress (`values`, the whole image, of CFITSIO's integer `datatype`):
 * its encoder writes each tile into a buffer of four bytes a pixel, past
 * whose end the encoding of a small tile, or of one whose values jump,
 * runs. DATA_COMPRESSION_ERR in *status for a tile whose encoding would
 * not fit, a value outside 0 to 2^24 - 1, or floating-point values. */
int tembra_check_plio(fitsfile *file, const void *values, int datatype, int *status);
/* Writes the whole image of the array, with CFITSIO's `datatype`, into a
 * tile-compressed HDU that tembra_open_write created for it, with info's
 * scaling unless raw: NaN of a quantized float image become its null
 * pixels. */
void tembra_write_compressed(fitsfile *file, const tembra_array &array, int datatype, const tembra_info *info,
                             tembra_mode mode, int *status);

/* What a write holds from tembra_open_write to tembra_close_write: the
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
    bool appends = false;   /* the HDU written is a new extension after the file's last HDU */
    bool makes_table = false; /* the HDU written is a table, which the writer creates itself: a new
                                 file gets an empty primary HDU, and an append no image */
    const tembra_write_name name; /* the writer's name, parsed once for the call */
    int locked = -1;        /* what the lock's acquire returned (tembra_file_lock::acquire) */
    tembra_fits_file described; /* the target open read-only at the HDU, as the image was described
                                   before the write: its layout is read from it */
    tembra_held_folder folder;  /* of the target and the temporary, for names CFITSIO could not take */
    /* A write of a tile-compressed image: a new HDU, made by CFITSIO with
     * the compression asked for, that replaces the HDU selected in a copy
     * holding the HDUs before it, and after which the bytes of the HDUs
     * that followed (`tail`, of the target) are appended at the finish. */
    bool compresses = false;
    tembra_compression compression;
    bool keeps_scaling = false;        /* the new HDU keeps BSCALE, BZERO and BLANK of the one replaced */
    std::vector<std::string> kept_cards; /* of the HDU replaced, written into the new one */
    tembra_extent tail = {0, 0};
    /* What the write asks of its open (tembra_open_write): the image a
     * missing file is created with, or that an append adds, and an upper
     * bound of the cards its fields add. */
    int bitpix = BYTE_IMG;
    std::vector<long> axes = {1, 1};
    int added_cards = 0;
    /* CFITSIO's handle of the file written, open from tembra_open_write to
     * tembra_finish_write; released first, before the temporary, the
     * journal and the lock. */
    tembra_fits_file file;
    explicit tembra_writing(const tembra_write_name &parsed) : name(parsed) {}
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
/* The status tembra_begin_write returns for a compressed image asked of
 * the primary HDU of an existing file, which cannot hold one. */
#define TEMBRA_WRITE_COMPRESSED_PRIMARY (-5)
/* Reports at `site` what tembra_begin_write refused a write with. */
void tembra_report_begin(int status, const tembra_writing &writing, tembra_site_id site, const char *filename,
                         tembra_failure *failure);
/* Prepares the write of a new file, or of an existing one anew (a leading
 * !): CFITSIO creates a temporary beside it, which replaces the name once
 * written whole. Returns a CFITSIO status. */
int tembra_begin_create(const tembra_write_name &name, tembra_writing *writing);
/* Flushes and closes the file CFITSIO wrote (writing->file), checks that
 * the disk holds every byte it meant to write, and makes it reach the
 * disk; a temporary then replaces its target, a journal goes. Releases what
 * the write holds. Returns `status`, WRITE_ERROR for a file not written
 * whole, or FILE_NOT_CREATED for a new file whose name another file took
 * meanwhile. */
int tembra_finish_write(tembra_writing *writing, int status);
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
/* Releases what a write holds, in order: CFITSIO's handle closed without a
 * word, the temporary removed, the journal rolled back, the lock. */
void tembra_abandon_write(tembra_writing *writing);
/* Opens the write's file read-write at the HDU its name selects (the
 * primary one for a plain name) into writing->file, creating a missing
 * file when the name is a plain one, with an image of writing->bitpix and
 * writing->axes and CFITSIO's notice of the long-string convention.
 * `replaces_data` and writing->added_cards tell tembra_begin_write where
 * the write goes. writing->checksummed tells whether the HDU holds
 * CHECKSUM or DATASUM, which tembra_close_write then updates. On a failure
 * the write is abandoned. */
void tembra_open_write(tembra_writing *writing, int replaces_data, tembra_failure *failure);
/* 1 when the HDU at which the file stands holds CHECKSUM or DATASUM. */
int tembra_has_checksum(fitsfile *file);
/* Updates CHECKSUM and DATASUM when asked and `status` (a CFITSIO status
 * of the work before) is 0, closes the file (tembra_finish_write), and
 * reports a non-zero status at `site`. After a failure, or a write that
 * changed nothing, abandons the write. */
void tembra_close_write(tembra_writing *writing, int status, tembra_site_id site, tembra_failure *failure);
/* An upper bound of the cards that a text value of `length` characters
 * takes, over CONTINUE cards or as commentary. */
int tembra_text_cards(size_t length);
/* carddrop's work on the file of its write. */
void tembra_delete_keyword(tembra_writing *writing, const char *keyword, tembra_failure *failure);
/* Refuses, before any file work, the header fields that the writer could
 * not write whole: scalars of a class without keyword type (site 25), NaN
 * and Inf values, text outside printable ASCII and names CFITSIO cannot
 * write (site 27). */
void tembra_check_fields(const tembra_fields &header, tembra_failure *failure);
/* An upper bound of the cards that writing the fields of a header adds:
 * tembra_open_write's `added_cards`. */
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
 * an open file. CHECKSUM and DATASUM fields are skipped, and so are fields
 * whose value and comment the card already holds. Returns the number of
 * fields written. */
int tembra_write_fields(fitsfile *file, const tembra_fields &header, tembra_scaling_fields scaling,
                        tembra_failure *failure);
/* Checks the fields, opens or creates the file of the write (a 1x1 byte
 * image), writes the fields and closes it. */
void tembra_write_header(tembra_writing *writing, const tembra_fields &header, tembra_failure *failure);

/* ---- Images and boxes written straight to the file's bytes ------------ */
/* The pixels of one image write: the data, written in the mode as the box
 * between `first` and `last` (one pixel per axis, from 1) of the image
 * `info` describes. */
struct tembra_box_write {
    const tembra_array *data = NULL;
    const tembra_info *info = NULL;
    long *first = NULL; /* not const: CFITSIO's writers take them so */
    long *last = NULL;
    tembra_mode mode = TEMBRA_MODE_DEFAULT;
    bool box = false; /* into the image the file holds, whose size and BITPIX stay */
};
/* Writes the pixels of `pixels` to the HDU that tembra_open_write created
 * or resized for the array (the whole image),
 * or opened for a box write (pixels.box, writing.box set), when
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
int tembra_fast_write(fitsfile *file, const tembra_box_write &pixels, const tembra_writing &writing, int *status);
/* 1 when TEMBRA_CFITSIO_WRITES asks that CFITSIO write every data unit. */
int tembra_cfitsio_writes();
/* A descriptor of the file that a whole new data unit is written to, its
 * own or `*own`: the temporary that replaces the target (a new file, one
 * written anew, or a copy, at any HDU), or the target itself where an HDU
 * is appended to it under its journal. -1 for a write in place over an
 * existing data unit, or where CFITSIO must write it. */
int tembra_data_unit_descriptor(fitsfile *file, const tembra_writing &writing, int *own);
/* Tells CFITSIO that the open file holds the data unit written past its
 * back, up to data_end. */
void tembra_data_unit_written(fitsfile *file, LONGLONG data_end);
/* ffrsim of the HDU a whole image replaces: in the copy that replaces a
 * file, the data unit is given its new length as a hole, which the pixels
 * then fill, and the HDUs after it are moved in 1 MB chunks, rather than
 * CFITSIO filling the data unit with zeros that are written again and
 * moving what follows record by record. */
int tembra_resize_image(fitsfile *file, int image_type, int naxis, long *naxes, const tembra_writing &writing,
                        int *status);
/* ---- Image writing ------------------------------------------------------ */
/* The description of a whole-image write of the array in a mode: its axes
 * and the BITPIX of its class (site 32 for a class without one). In the
 * physical mode int8, uint16, uint32, int64 and uint64 take CFITSIO's image
 * types of their conventions (SBYTE_IMG, USHORT_IMG, ULONG_IMG,
 * LONGLONG_IMG, ULONGLONG_IMG), for which CFITSIO writes BITPIX, BZERO and
 * BSCALE 1; in the raw mode int64 takes BITPIX 64. */
tembra_info_ptr tembra_describe_new_image(const tembra_array &array, tembra_mode mode, tembra_failure *failure);
/* Refuses at site 15, with CFITSIO's NUM_OVERFLOW, data that an image of
 * info's BITPIX, bscale and bzero cannot hold once CFITSIO has scaled them. */
void tembra_check_image_values(const tembra_array &array, const tembra_info *info, tembra_failure *failure);
/* Writes the array as the whole image in a mode (tembra_describe_new_image); in the
 * raw mode its values are stored as they are, whatever scaling the header
 * sets. The placeholder header of the image writers without header is an
 * empty tembra_fields. */
void tembra_write_image(const tembra_write_name &name, const tembra_fields &header, const tembra_array &data,
                        tembra_mode mode, tembra_failure *failure);
/* A box as pixstorebox is given it: its pixels, the checked pixel of the
 * first, the last (from tembra_box_last_pixels) and the mode. */
struct tembra_box_given {
    const tembra_array &data;
    const tembra_array &first;
    const tembra_array &last;
    tembra_mode mode;
};
/* Writes the box's data into the existing image described by `info`. In
 * the physical mode int8, int64 and uint64 data are taken too, converted
 * through the image's scaling; in the raw mode int64 data too, and the
 * values are stored unscaled. */
void tembra_write_box(tembra_writing &writing, const tembra_fields &header, const tembra_box_given &box,
                      const tembra_info *info, tembra_failure *failure);

#endif
