/*
 * tembra: the primary HDU of FITS files as host arrays, through CFITSIO.
 *
 * Failure convention. Every operation that can fail takes `const char
 * **failure` as its last argument, threaded through a sequence of calls the
 * way CFITSIO threads its status: an operation that finds *failure set
 * returns at once and does nothing. At a failure site the operation prints
 * the site's numbered diagnostic line with mexPrintf, releases every file
 * and block it holds, stores the site's error message in *failure and
 * returns. The caller releases what it holds in turn, and the gateway
 * raises the message with tembra_raise once nothing is held any more, so
 * that no file stays open and no block is lost when the host unwinds.
 */
#ifndef TEMBRA_H
#define TEMBRA_H

#include <fitsio.h>
#include <mex.h>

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
} tembra_record;

/* The parsed primary header: its kept records in card order. */
typedef struct {
    tembra_record **records; /* owned */
    int count;
} tembra_header;

/* ---- Failure reporting -------------------------------------------------- */

/* Prints "N  An error occurred: STATUS" for a failed CFITSIO call at site N
 * and records the site's message. */
void tembra_report_status(int site, int status, const char *message, const char **failure);

/* Closes a file on a failure path. The close's own status is dropped, so the
 * status reported is the first failure's. Does nothing for NULL. */
void tembra_close_quietly(fitsfile *file);

/* ---- Files and sizes, before CFITSIO or the host is called -------------- */

/* *product := a * b; 0 when the product exceeds a size_t. */
int tembra_multiply_size(size_t a, size_t b, size_t *product);
/* 1 when `count` elements fit the host's mwSize. */
int tembra_fits_mwsize(size_t count);
/* The bytes of the pixels of an image, into *bytes; 0 when their number
 * exceeds a size_t or an axis length is negative. */
int tembra_image_bytes(int bitpix, int naxis, const LONGLONG *lengths, size_t *bytes);
/* 1 when the file ends before the last pixel of the image of these axes at
 * which an open file stands, or when no file could hold its pixels; 0 for
 * tile-compressed images, whose pixels come from a table. */
int tembra_data_past_end(fitsfile *file, int naxis, const LONGLONG *lengths);
/* 0 when a name may be handed to CFITSIO's open, else the status it is
 * refused with: FILE_NOT_OPENED for a name with a part in parentheses,
 * which would make CFITSIO create a file; for a plain disk file, BAD_NAXIS
 * when its first header declares more axes than CFITSIO's open can take;
 * and, when `writing`, END_OF_FILE when the image the name selects runs past
 * the end of its file, which CFITSIO would fill up on closing it. */
int tembra_check_name(const char *filename, int writing);
/* Refuses at `site`, with its message, a name that tembra_check_name
 * refuses; returns 1 when it did. */
int tembra_refuse_name(const char *filename, int writing, int site, const char *message,
                       const char **failure);

/* ---- Host arguments ---------------------------------------------------- */

/* Raises the message recorded by a failed sequence; does nothing for NULL. */
void tembra_raise(const char *failure);

/* Copies a char array into a host-allocated, NUL-terminated buffer. Returns
 * NULL when the name would reach CFITSIO other than whole: the host's
 * conversion did not fit, or the text holds a NUL character. */
char *tembra_copy_string(const mxArray *text);

/* Checks that a file-name argument is a char row vector and copies it;
 * raises the file-name argument errors otherwise. */
char *tembra_get_filename(const mxArray *argument);

/* The header argument of the image writers: argument `position` (0-based)
 * when exactly position + 1 arguments were given, else the placeholder
 * header, which writes no keyword. Raises when the argument is no struct. */
const mxArray *tembra_get_header_arg(int nrhs, const mxArray *prhs[], int position);

/* ---- Pixel regions ------------------------------------------------------ */

/* Validates a first and a last pixel against an image: class, then shape,
 * then component by component. */
void tembra_check_coordinate(const mxArray *first, const mxArray *last,
                             const tembra_info *info, const char **failure);

/* The last pixel (1 x naxis double) of the box that `data` covers when its
 * first element is placed at `first`. */
mxArray *tembra_get_lpixels(const mxArray *first, const mxArray *data,
                            const tembra_info *info, const char **failure);

/* Pixel vectors of CFITSIO's long type; the caller frees them. */
long *tembra_convert_dbl2long(const mxArray *coordinate, int count);
long *tembra_convert_int2long(const int *values, int count);
long *tembra_create_ones_vector(int count);

/* ---- Header reading ----------------------------------------------------- */

/* How a value text is typed in the header struct. */
typedef enum {
    TEMBRA_VALUE_EMPTY,   /* double 0 */
    TEMBRA_VALUE_STRING,  /* char: the quoted text */
    TEMBRA_VALUE_TRUE,    /* logical true */
    TEMBRA_VALUE_FALSE,   /* logical false */
    TEMBRA_VALUE_REAL,    /* double */
    TEMBRA_VALUE_INTEGER, /* int32 through the host's int32 */
    TEMBRA_VALUE_TEXT     /* char: the value text unchanged */
} tembra_value_kind;

int tembra_ignore_card(const char *card);
tembra_record *tembra_parse_card(const char *card);
/* Types a value text by its first character. For a string, *start and
 * *length give the part of the value the char result holds. */
tembra_value_kind tembra_classify_value(const char *value, size_t *start, size_t *length);
/* A number truncated toward zero and kept inside the int32 range; NaN as 0.
 * Coordinates are printed so in diagnostic lines. */
int tembra_saturate_int32(double value);
/* A number converted as the host's int32 converts it: rounded to nearest
 * with halves away from zero, saturated at the int32 limits, NaN as 0. */
int tembra_to_int32(double value);
tembra_header *tembra_read_header(const char *filename, const char **failure);
mxArray *tembra_adapt_frecord(const tembra_record *record);
mxArray *tembra_adapt_fheader(const tembra_header *header);
void tembra_free_record(tembra_record *record);
void tembra_free_header(tembra_header *header);

/* ---- Header writing and keyword deletion -------------------------------- */

/* 1 for the names that are never written or deleted, in any case: every
 * name beginning with NAXIS, and SIMPLE, BITPIX and _nil_. */
int tembra_forbidden(const char *name);
int tembra_is_scalar(const mxArray *array);
double tembra_get_mscalar(const mxArray *array);
/* Opens a file read-write at its primary HDU, creating it when it does not
 * exist with an image of the given BITPIX and axes and CFITSIO's notice of
 * the long-string convention. */
fitsfile *tembra_open_header(const char *filename, int bitpix, int naxis, long *naxes,
                             const char **failure);
/* Writes the fields of the first element of a struct as keywords into an
 * open file; closes the file when it fails. */
void tembra_write_fields(fitsfile *file, const mxArray *header, const char **failure);
/* Opens or creates a file (a 1x1 byte image), writes the fields, closes it. */
void tembra_write_header(const char *filename, const mxArray *header, const char **failure);
void tembra_delete_keyword(const char *filename, const char *keyword, const char **failure);

/* ---- Image reading ------------------------------------------------------ */

tembra_info *tembra_read_info(const char *filename, const char **failure);
void tembra_free_info(tembra_info *info);
/* Extents of a region, one per axis and at least two, from the host's
 * allocator. */
mwSize *tembra_get_region_size(const long *first, const long *last, int naxis);
/* The result array of a region read, of the class BITPIX selects, with
 * storage for the region that the read fills. */
mxArray *tembra_create_region_array(const tembra_info *info, const mwSize *extents,
                                    const char **failure);
void tembra_read_image_execute(const tembra_info *info, mxArray *array, fitsfile *file,
                               long *first, long *last, long *increments, int *status);
mxArray *tembra_read_image_impl(const char *filename, const tembra_info *info,
                                long *first, long *last, long *increments,
                                const char **failure);
mxArray *tembra_read_image(const char *filename, const tembra_info *info,
                           const char **failure);
/* Reads the box between two validated coordinate arguments. */
mxArray *tembra_read_subset(const char *filename, const tembra_info *info,
                            const mxArray *first, const mxArray *last,
                            const char **failure);

/* ---- Image writing ------------------------------------------------------ */

tembra_info *tembra_calc_info(const mxArray *array, const char **failure);
/* Refuses data that no write routine can take whole and exactly. */
void tembra_check_image_data(const mxArray *array, const char **failure);
/* Writes data that tembra_check_image_data accepted, with the routine of
 * its class. */
void tembra_write_image_execute(fitsfile *file, const mxArray *array, const tembra_info *info,
                                long *first, long *last, int *status);
void tembra_write_image_impl(const char *filename, const mxArray *header,
                             const mxArray *array, long *first, long *last,
                             const tembra_info *info, const char **failure);
void tembra_write_image(const char *filename, const mxArray *header,
                        const mxArray *array, const char **failure);
/* Writes `data` into the existing image with its first element at the
 * validated pixel `first`; `last` comes from tembra_get_lpixels. */
void tembra_write_subset(const char *filename, const mxArray *header,
                         const mxArray *data, const mxArray *first,
                         const mxArray *last, const tembra_info *info,
                         const char **failure);

#endif
