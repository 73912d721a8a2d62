/*
 * The core's types and their arithmetic: the description of an image, the
 * table of classes and BITPIX, sizes, and the box and coordinate
 * vocabulary, on plain C++ values with no host header. The core of tembra
 * does the FITS work through CFITSIO; the bridges see only tembra_api.h.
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
#ifndef TEMBRA_TYPES_H
#define TEMBRA_TYPES_H

#include "tembra_api.h"

#include <fitsio.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

/* Description of a primary image. */
struct tembra_info {
    int naxis = 0;           /* number of axes, FITS NAXIS */
    std::vector<int> naxes;  /* naxis axis lengths, NAXIS1 first */
    int bitpix = 0;          /* FITS BITPIX of the stored pixels */
    double bscale = 1;       /* the scaling CFITSIO applies to the pixels: value = */
    double bzero = 0;        /* bzero + bscale * stored */
    int truncated = 0;       /* the file ends before the pixels its header declares */
    int compressed = 0;      /* tile-compressed: the pixels are those of a table's tiles */
    long long readable = 0;  /* then the pixels CFITSIO still reads, from the first */
};
/* A description, or none where it could not be had. */
typedef std::unique_ptr<tembra_info> tembra_info_ptr;

/* 1 when every dimension is 1; an array without dimensions counts as one. */
int tembra_is_scalar(const tembra_array &array);
/* Element k of a numeric array as a double; 0 for other classes. */
double tembra_element_value(const tembra_array &array, size_t k);

/* ---- Sizes, before CFITSIO or the host is called ---------------------- */
/* *product := a * b; 0 when the product exceeds a size_t. */
int tembra_multiply_size(size_t a, size_t b, size_t *product);
/* The bytes of the pixels of an image, into *bytes; 0 when their number
 * exceeds a size_t or an axis length is negative. */
int tembra_image_bytes(int bitpix, int naxis, const LONGLONG *lengths, size_t *bytes);
/* ---- Pixel types ---------------------------------------------------------- */
/* What a class of pixels is to CFITSIO and to the writers. */
struct tembra_class_type {
    tembra_data_class data_class;
    int datatype;                 /* CFITSIO's datatype of its elements */
    size_t element_size;
    int bitpix;                   /* the BITPIX pixstore writes it as without a mode; 0 for none */
    bool written;                 /* pixstore writes it without a mode */
    int raw_bitpix;               /* the raw mode's BITPIX, where that mode writes it otherwise; else 0 */
    int physical_image_type;      /* the physical mode's CFITSIO image type (SBYTE_IMG, USHORT_IMG, ...),
                                     which stores it exactly with its convention's BZERO; else 0 */
    const char *name;             /* the class as the host names it */
    /* Element k of an array of the class, as a double and, exactly for
     * the integer classes (uint64 beyond int64 wrapped), as a long long. */
    double (*value_at)(const void *data, size_t k);
    long long (*integer_at)(const void *data, size_t k);
};
/* What the stored values of a BITPIX are. */
struct tembra_bitpix_type {
    int bitpix;
    tembra_data_class stored;          /* the class of the stored values */
    bool read;                    /* the default mode reads it in that class */
    long long least, greatest;    /* the range of the stored integers */
    long double low, high;        /* that range with the margins CFITSIO allows for its rounding */
    double convention_bzero;      /* the BZERO that shifts the stored values into another integer class
                                     with BSCALE 1 (the unsigned conventions, and signed bytes) */
    tembra_data_class shifted;         /* that class */
    tembra_data_class scaled;          /* the class of other scaled values: wide enough for the stored ones */
};
/* The row of a class (NULL for logical, char and other values: a class
 * has a row exactly when it is numeric), and of a BITPIX (NULL for none). */
const tembra_class_type *tembra_type_of_data(tembra_data_class data_class);
const tembra_bitpix_type *tembra_type_of_bitpix(int bitpix);
/* A row of a class that a writer stores as a CFITSIO image type, a BITPIX
 * or a convention's type (USHORT_IMG): its element size is the image's
 * pixel size. NULL for none. */
const tembra_class_type *tembra_type_of_image_type(int image_type);

/* ---- Pixel coordinates -------------------------------------------------- */
/* Validates a first and a last pixel of any class against an image: class,
 * then shape, then component by component. */
void tembra_check_coordinate(const tembra_array &first, const tembra_array &last,
                             const tembra_info *info, tembra_failure *failure);
/* The last pixel of the box that data covers from first, as a 1 x naxis double row. */
std::vector<double> tembra_box_last_pixels(const tembra_array &first, const tembra_array &data,
                                           const tembra_info *info, tembra_failure *failure);
/* A borrowed 1 x n double row over values (for the result of tembra_box_last_pixels). */
tembra_array tembra_double_row(const std::vector<double> &values);
/* Checked coordinates as CFITSIO pixel vectors (1-based, naxis values). */
std::vector<long> tembra_pixel_vector(const tembra_array &coordinate, int naxis);

#endif
