/*
 * The core of tembra: the FITS work on plain C++ values, through CFITSIO,
 * with no host header. Card parsing and typing, reading and writing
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

#include "tembra_sites.h"

#include <fitsio.h>

#include <string>
#include <vector>

/* Description of a primary image. */
typedef struct {
    int naxis;       /* number of axes, FITS NAXIS */
    int *naxes;      /* naxis axis lengths, NAXIS1 first; owned */
    int bitpix;      /* FITS BITPIX of the stored pixels */
    int skip_resize; /* when set, the image writer keeps the image's size and BITPIX */
    double bscale;   /* the scaling CFITSIO applies to the pixels: value = */
    double bzero;    /* bzero + bscale * stored */
    int truncated;   /* the file ends before the pixels its header declares */
} tembra_info;
/* One parsed header card. */
typedef struct {
    char *name;  /* keyword name, possibly empty; owned */
    char *value; /* value text after the comment cut; owned */
    char *comment; /* the card's comment, or a commentary card's text; owned */
} tembra_record;
/* The parsed primary header: its kept records in card order. */
typedef struct {
    tembra_record **records; /* owned */
    int count;
} tembra_header;

/* ---- Failure reporting -------------------------------------------------- */
/* Closes a file on a failure path. The close's own status is dropped, so the
 * status reported is the first failure's. Does nothing for NULL. */
void tembra_close_quietly(fitsfile *file);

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
/* 0 when a name may be handed to CFITSIO's open, else the status it is
 * refused with: FILE_NOT_OPENED for a name with a part in parentheses,
 * which would make CFITSIO create a file; for a disk file, BAD_NAXIS
 * when its first header declares more axes than CFITSIO's open can take;
 * and, when `writing`, END_OF_FILE when the image the name selects runs past
 * the end of its file, which CFITSIO would fill up on closing it. */
int tembra_check_name(const char *filename, int writing);
/* Refuses at `site` a name that tembra_check_name refuses; returns 1 when
 * it did. */
int tembra_refuse_name(const char *filename, int writing, tembra_site_id site,
                       tembra_failure *failure);

/* ---- Header reading ----------------------------------------------------- */
/* How a value text is typed in the header struct. */
typedef enum {
    TEMBRA_VALUE_EMPTY,   /* double 0 */
    TEMBRA_VALUE_STRING,  /* char: the string's text */
    TEMBRA_VALUE_TRUE,    /* logical true */
    TEMBRA_VALUE_FALSE,   /* logical false */
    TEMBRA_VALUE_REAL,    /* double */
    TEMBRA_VALUE_INT32,   /* int32 */
    TEMBRA_VALUE_INT64,   /* int64: an integer beyond int32 */
    TEMBRA_VALUE_COMPLEX, /* complex double */
    TEMBRA_VALUE_TEXT     /* char: the value text unchanged */
} tembra_value_kind;
/* A typed value text. */
typedef struct {
    tembra_value_kind kind;
    long long integer; /* INT32, INT64 */
    double real;       /* REAL, and the real part of COMPLEX */
    double imaginary;  /* COMPLEX */
    std::string text;  /* STRING, TEXT: the char result */
} tembra_value;
int tembra_ignore_card(const char *card);
tembra_record *tembra_parse_card(const char *card);
/* Types a value text: strings, logicals, integers, reals, complex values;
 * malformed values are typed by their first character. */
void tembra_type_value(const char *value, tembra_value *typed);
/* A number truncated toward zero and kept inside the int32 range; NaN as 0.
 * Coordinates are printed so in diagnostic lines. */
int tembra_saturate_int32(double value);
/* A number converted as the host's int32 converts it: rounded to nearest
 * with halves away from zero, saturated at the int32 limits, NaN as 0. */
int tembra_to_int32(double value);
/* Reads the cards of the header at which the open leaves the file. */
tembra_header *tembra_read_header(const char *filename, tembra_failure *failure);
void tembra_free_record(tembra_record *record);
void tembra_free_header(tembra_header *header);

/* ---- Header writing and keyword deletion -------------------------------- */
/* 1 for the names that are never written or deleted, in any case: every
 * name beginning with NAXIS, SIMPLE, BITPIX and _nil_, and the structural
 * keywords of extensions: XTENSION, PCOUNT, GCOUNT, TFIELDS, TFORMn, TBCOLn
 * and THEAP. */
int tembra_forbidden(const char *name);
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
/* Opens a file read-write at the HDU its name selects (the primary one for
 * a plain name), creating a missing file when the name is a plain one,
 * with an image of the given BITPIX and axes and CFITSIO's notice of the
 * long-string convention. *checksummed tells whether the HDU holds
 * CHECKSUM or DATASUM, which tembra_close_header then updates. */
fitsfile *tembra_open_header(const char *filename, int bitpix, int naxis, long *naxes,
                             int *checksummed, tembra_failure *failure);
/* Updates CHECKSUM and DATASUM when asked and `status` (a CFITSIO status
 * of the work before) is 0, closes the file, and reports a non-zero status
 * at `site`. */
void tembra_close_header(fitsfile *file, int checksummed, int status, tembra_site_id site,
                         tembra_failure *failure);
void tembra_delete_keyword(const char *filename, const char *keyword, tembra_failure *failure);

/* ---- Image reading ------------------------------------------------------ */
tembra_info *tembra_read_info(const char *filename, tembra_failure *failure);
void tembra_free_info(tembra_info *info);

/* ---- Regions and reading pixels ----------------------------------------- */

/* The classes of the pixels a read gives. */
typedef enum {
    TEMBRA_CLASS_UINT8,
    TEMBRA_CLASS_INT16,
    TEMBRA_CLASS_INT32,
    TEMBRA_CLASS_SINGLE,
    TEMBRA_CLASS_DOUBLE,
    TEMBRA_CLASS_INT8,
    TEMBRA_CLASS_UINT16,
    TEMBRA_CLASS_UINT32,
    TEMBRA_CLASS_INT64,
    TEMBRA_CLASS_UINT64
} tembra_class;

/* Pixel vectors of CFITSIO's long type, room for at least one value; the
 * caller frees them. */
long *tembra_new_vector(int count);
long *tembra_convert_int2long(const int *values, int count);
long *tembra_create_ones_vector(int count);
/* Extents of a region, one per axis and at least two. */
std::vector<size_t> tembra_get_region_size(const long *first, const long *last, int naxis);
/* The region covers the whole image, at most nine axes: CFITSIO's
 * whole-array routines then do the work of its subset routines, faster. */
int tembra_is_whole_image(const tembra_info *info, const long *first, const long *last);
/* CFITSIO's datatype for reading an image of a BITPIX, with the class and
 * element size of the pixels; 0 for a BITPIX that is not read. */
int tembra_read_datatype(int bitpix, tembra_class *class_id, size_t *element_size);
/* What is checked before storage for a region is asked for: the name, the
 * BITPIX, a file that ends before the pixels, and a count of elements
 * beyond `max_count` (the host's limit) or bytes beyond a size_t. Returns
 * the region's element count and sets its class. */
size_t tembra_prepare_read(const char *filename, const tembra_info *info, const std::vector<size_t> &extents,
                           size_t max_count, tembra_class *class_id, tembra_failure *failure);
/* Reads the region into `pixels`, storage for the `count` elements that
 * tembra_prepare_read gave. */
void tembra_read_image_execute(const tembra_info *info, void *pixels, size_t count, fitsfile *file,
                               long *first, long *last, long *increments, int *status);
/* Opens the file, reads the region into `pixels` and closes the file. */
void tembra_read_image_impl(const char *filename, const tembra_info *info, long *first, long *last,
                            long *increments, void *pixels, size_t count, tembra_failure *failure);

/* ---- Value modes of the image functions ---------------------------------- */
typedef enum {
    TEMBRA_MODE_DEFAULT,  /* the class BITPIX selects, values as CFITSIO scales them */
    TEMBRA_MODE_PHYSICAL, /* the values the header means, in a class that holds them */
    TEMBRA_MODE_RAW       /* the stored values, unscaled */
} tembra_mode;
/* 1 and *mode for a mode's name, in any case; 0 for another text. */
int tembra_parse_mode(const char *text, tembra_mode *mode);
/* How a read in a mode asks CFITSIO for an image's pixels. */
typedef struct {
    int datatype;        /* CFITSIO's datatype of the result */
    tembra_class class_id;
    size_t element_size;
    int unscaled;        /* BSCALE and BZERO are not applied */
    int blank_as_nan;    /* BLANK pixels of an integer image come back as NaN */
} tembra_read_plan;
/* The plan of a read of the described image in a mode; 0 for a BITPIX
 * that the mode does not read. */
int tembra_plan_read(tembra_mode mode, const tembra_info *info, tembra_read_plan *plan);
/* CFITSIO's datatype and the element size of a class of pixels. */
int tembra_class_datatype(tembra_class class_id, size_t *element_size);
/* 1 for an integer image whose BZERO (with BSCALE 1) shifts its values into
 * another integer type: unsigned 16, 32 and 64 bits, signed bytes. */
int tembra_unsigned_convention(const tembra_info *info);
/* 1 for an integer image that the default mode returns in an integer class
 * while its BSCALE or BZERO is not an integer: its values are rounded. */
int tembra_rounds_scaled_values(const tembra_info *info);

#endif
