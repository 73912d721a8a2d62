/*
 * The readers: header cards into records, the description of an image and
 * of every HDU, and pixels read whole or as a box, through CFITSIO or
 * straight from the file's bytes.
 */
#ifndef TEMBRA_READERS_H
#define TEMBRA_READERS_H

#include "tembra_files.h"

/* ---- Header reading ----------------------------------------------------- */
int tembra_ignore_card(const char *card);
/* A comment as CFITSIO's value parser gives it, without the blanks around it. */
std::string tembra_trim_comment(const char *comment);
/* A card as a record; none for a card the header struct and the comments
 * skip (tembra_ignore_card). */
std::unique_ptr<tembra_parsed_card> tembra_parse_card(const char *card);
/* The text of a commentary card as cardload gives it: after the name's
 * eight columns, without trailing blanks. */
std::string tembra_commentary_text(const char *card);
/* The name of the record a card gives (tembra_parse_card). */
std::string tembra_card_name(const char *card);
/* 1 for a COMMENT card that tembra_ignore_card skips (text from column 10
 * on): the header struct skips it, the comments hold its text. */
int tembra_is_skipped_comment(const char *card);
/* Such a card as a record that only the comments hold. */
std::unique_ptr<tembra_parsed_card> tembra_parse_skipped_comment(const char *card);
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

/* ---- Boxes and reading pixels ----------------------------------------- */
/* How a read in a mode asks CFITSIO for an image's pixels. */
typedef struct {
    int datatype;        /* CFITSIO's datatype of the result */
    tembra_data_class class_id;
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
/* One read of a box of an image: the box between `first` and `last` (one
 * pixel per axis, from 1) of the described image, read as the plan asks
 * into `pixels`, storage for its `count` elements of the plan's class.
 * `fd` is the lock's descriptor of the disk file, -1 for none. */
struct tembra_box_read {
    int fd = -1;
    const tembra_info *info = NULL;
    const tembra_read_plan *plan = NULL;
    const long *first = NULL;
    const long *last = NULL;
    void *pixels = NULL;
    size_t count = 0;
};
/* Reads the box of `read` from the image of `file`, open at it under a
 * plain disk-file name whose file `read.fd` holds (with -1 nothing is
 * read), by reading its runs of the data unit and putting the bytes in the host's
 * order, when the data unit holds the pixels exactly as the plan asks for
 * them: an uncompressed image of 1 to 9 axes and at least one pixel, read
 * in the class of its stored values, either unscaled by the plan or without
 * scaling, or in the class of an unsigned convention; and the scaled
 * integer images that the physical mode reads as single or double,
 * converted as CFITSIO converts them. Returns 0, having read nothing, when
 * CFITSIO must do the read; 1 when it did it, with *status READ_ERROR when
 * the file gave fewer bytes than its size promised. */
int tembra_fast_read(fitsfile *file, const tembra_box_read &read, int *status);
/* Asks for huge pages on the 2 MB-aligned interior of storage of 8 MB or
 * more before it is first touched: the kernel then maps it with a fraction
 * of the page faults. A hint only; its failure changes nothing. */
void tembra_advise_huge_pages(void *pixels, size_t bytes);
/* Reads the box of `read` from the tile-compressed image of `file`, open
 * at it under a name whose disk file `read.fd` holds, decoding the tiles
 * the box touches on several threads, as
 * CFITSIO's reader with the plan's null value would: RICE_1, GZIP_1 and
 * GZIP_2 tiles whose table has a COMPRESSED_DATA entry for each. Returns 0,
 * having read nothing, when CFITSIO must do the read; 1 when it did it,
 * with *status DATA_DECOMPRESSION_ERR for a damaged table or tile (a
 * descriptor outside the heap, a tile that decodes short or wrong) and
 * READ_ERROR when the file gave fewer bytes than its size promised. */
int tembra_tile_read(fitsfile *file, const tembra_box_read &read, int *status);

#endif
