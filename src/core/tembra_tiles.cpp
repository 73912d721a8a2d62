/*
 * Tile-compressed images on several threads: the tiles a box touches are
 * read from the heap by positioned reads of the locked descriptor, decoded
 * by CFITSIO's own decoders (Rice, gzip) and converted by its own
 * conversion loops, each tile on a thread and into its own part of the
 * result. What CFITSIO keeps to itself is written here as it does it: the
 * unshuffling of GZIP_2, the scaling and null value each tile takes from
 * the table's columns or keywords, and the unquantizing of dithered floats
 * (the sequence of 10000 random values and the code of exact zeros). Every
 * other layout is left to CFITSIO's reader, whose results these are bit for
 * bit; this file is compiled without floating-point contraction so that
 * the unquantizing rounds as CFITSIO's does.
 */
#include "tembra_readers.h"

/* CFITSIO's internal header: its decoders and conversion loops. */
extern "C" {
#include <fitsio2.h>
}

#include <limits.h>
#include <sched.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <thread>
#include <vector>

/* The unquantizing of compressed floats rounds as CFITSIO's does only
 * without contraction into fused multiply-adds, whatever the build's
 * options (the MATLAB and package builds pass none). */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

/* CFITSIO's quantize level of floats compressed without loss, its code of
 * pixels that were exactly zero under SUBTRACTIVE_DITHER_2, and the length
 * of its dither sequence. */
static const float tembra_no_quantize = 9999;
static const int tembra_zero_value = -2147483646;
static const int tembra_random_count = 10000;
/* Below this many pixels of the tiles a read decodes (about a
 * millisecond's work) one thread decodes them all. */
static const size_t tembra_threaded_tile_pixels = (size_t)1 << 18;
static const unsigned tembra_max_tile_threads = 32;

/* What the reads of every tile share: the table's description of the
 * image as CFITSIO's open parsed it, the heap's place in the file, the
 * descriptors and per-tile columns, the box and the result. */
struct tembra_tiling {
    const FITSfile *table = nullptr;
    int naxis = 0;
    long tiles[9] = {0};       /* tiles along each axis */
    int datatype = 0;          /* of the result, CFITSIO's code */
    size_t element_size = 0;
    int nullcheck = 0;         /* 1: null pixels become NaN */
    off_t heap = 0;            /* the heap's offset in the file */
    long base_row = 1;         /* the first row of the table read, from 1 */
    std::vector<LONGLONG> lengths; /* of the rows from base_row on */
    std::vector<LONGLONG> offsets;
    std::vector<double> zscale;
    std::vector<double> zzero;
    std::vector<int> zblank;
    std::vector<float> randoms;
    const long *first = nullptr;
    const long *last = nullptr;
    unsigned char *pixels = nullptr;
};

/* The buffers of one thread: the tile's bytes, padded, its decoded values
 * and their conversion. */
struct tembra_tile_buffers {
    std::vector<unsigned char> packed;
    std::vector<double> decoded;
    std::vector<double> unshuffled;
    std::vector<double> converted;
};

/* CFITSIO's dither sequence (fits_init_randoms), which it keeps in a
 * global filled on first use; here each read has its own. */
static std::vector<float> tembra_dither_sequence()
{
    std::vector<float> values((size_t)tembra_random_count);
    const double a = 16807.0;
    const double m = 2147483647.0;
    double seed = 1;
    for (int k = 0; k < tembra_random_count; k++) {
        const double temp = a * seed;
        seed = temp - m * ((int)(temp / m));
        values[(size_t)k] = (float)(seed / m);
    }
    return values;
}

/* The scaling and null value of a tile, as CFITSIO's decompression of it
 * takes them. */
struct tembra_tile_scaling {
    double bscale = 1;
    double bzero = 0;
    int nullcheck = 0;
    int tnull = 0;
};

/* CFITSIO's unquantize_i1r4 .. unquantize_i4r8: the stored integers of a
 * dithered float tile of table row `row`, with its scaling, back to
 * floats, the nulls as `nullval`. */
template <typename Stored, typename Result>
static void tembra_unquantize(const tembra_tiling &tiling, long row, const tembra_tile_scaling &scaling,
                              const Stored *input, long count, Result nullval, Result *output)
{
    const std::vector<float> &randoms = tiling.randoms;
    const int method = tiling.table->quantize_method;
    const double scale = scaling.bscale;
    const double zero = scaling.bzero;
    const int nullcheck = scaling.nullcheck;
    const Stored tnull = (Stored)scaling.tnull;
    const long dither_row = row + tiling.table->dither_seed - 1;
    int seed = (int)((dither_row - 1) % tembra_random_count);
    int next = (int)(randoms[(size_t)seed] * 500);
    for (long k = 0; k < count; k++) {
        if (nullcheck && input[k] == tnull)
            output[k] = nullval;
        else if (method == SUBTRACTIVE_DITHER_2 && (long long)input[k] == tembra_zero_value)
            output[k] = 0.0;
        else
            output[k] = (Result)(((double)input[k] - randoms[(size_t)next] + 0.5) * scale + zero);
        next++;
        if (next == tembra_random_count) {
            seed++;
            if (seed == tembra_random_count)
                seed = 0;
            next = (int)(randoms[(size_t)seed] * 500);
        }
    }
}

/* GZIP_2's shuffle undone and the values put in the host's order in one
 * pass: the tile's bytes hold the first (most significant) byte of every
 * value, then every second byte, and so on. */
template <typename Word>
static void tembra_unshuffle(const unsigned char *bytes, size_t count, Word *values)
{
    for (size_t k = 0; k < count; k++) {
        Word value = 0;
        for (size_t b = 0; b < sizeof(Word); b++)
            value = (Word)(value << 8) | bytes[b * count + k];
        values[k] = value;
    }
}

/* CFITSIO's conversion loops from each type a tile decodes to (bytes,
 * shorts, ints, and for a floating result floats and doubles) into one
 * result type. */
template <typename Out>
struct tembra_converters {
    int (*from_i1)(unsigned char *, long, double, double, int, unsigned char, Out, char *, int *, Out *, int *);
    int (*from_i2)(short *, long, double, double, int, short, Out, char *, int *, Out *, int *);
    int (*from_i4)(INT32BIT *, long, double, double, int, INT32BIT, Out, char *, int *, Out *, int *);
    int (*from_r4)(float *, long, double, double, int, Out, char *, int *, Out *, int *);
    int (*from_r8)(double *, long, double, double, int, Out, char *, int *, Out *, int *);
};


static tembra_tile_scaling tembra_scaling_of(const tembra_tiling &tiling, long row)
{
    const FITSfile *table = tiling.table;
    tembra_tile_scaling scaling;
    if (table->cn_zscale == -1) {
        scaling.bscale = table->zscale;
        scaling.bzero = table->zzero;
    } else if (table->cn_zscale > 0) {
        scaling.bscale = tiling.zscale[(size_t)(row - tiling.base_row)];
        scaling.bzero = tiling.zzero[(size_t)(row - tiling.base_row)];
        /* A float image's BSCALE and BZERO apply after the tile's own. */
        if ((table->zbitpix == FLOAT_IMG || table->zbitpix == DOUBLE_IMG) &&
            (table->cn_bscale != 1.0 || table->cn_bzero != 0.0)) {
            scaling.bscale = scaling.bscale * table->cn_bscale;
            scaling.bzero = scaling.bzero * table->cn_bscale + table->cn_bzero;
        }
    }
    if (scaling.bscale == 1.0 && scaling.bzero == 0.0) {
        scaling.bscale = table->cn_bscale;
        scaling.bzero = table->cn_bzero;
    }
    scaling.nullcheck = table->cn_zblank == 0 ? 0 : tiling.nullcheck;
    scaling.tnull = table->cn_zblank == -1 ? table->zblank : table->cn_zblank > 0 ? tiling.zblank[(size_t)(row - tiling.base_row)] : 0;
    return scaling;
}

/* Converts a decoded tile of `tiletype` into `out`, as CFITSIO's
 * decompression of a tile does for the result type; DATA_DECOMPRESSION_ERR
 * for a tile type it has no conversion of. */
template <typename Out>
static int tembra_convert_tile(const tembra_tiling &tiling, const tembra_converters<Out> &to, long row,
                               int tiletype, void *decoded, long count, Out *out)
{
    const FITSfile *table = tiling.table;
    const tembra_tile_scaling s = tembra_scaling_of(tiling, row);
    const Out nullval = s.nullcheck ? std::numeric_limits<Out>::quiet_NaN() : (Out)0;
    const int floating = tiling.datatype == TFLOAT || tiling.datatype == TDOUBLE;
    char flag = 0;
    int any = 0;
    int status = 0;
    if (floating && table->quantize_level == tembra_no_quantize) {
        /* Floats compressed without loss. */
        if (tiletype == TINT)
            to.from_r4((float *)decoded, count, s.bscale, s.bzero, s.nullcheck, nullval, &flag, &any, out, &status);
        else if (tiletype == TDOUBLE)
            to.from_r8((double *)decoded, count, s.bscale, s.bzero, s.nullcheck, nullval, &flag, &any, out, &status);
        else
            return DATA_DECOMPRESSION_ERR;
    } else if (floating && table->quantize_level != tembra_no_quantize &&
               (table->quantize_method == SUBTRACTIVE_DITHER_1 || table->quantize_method == SUBTRACTIVE_DITHER_2)) {
        if (tiletype == TINT)
            tembra_unquantize(tiling, row, s, (const int *)decoded, count, nullval, out);
        else if (tiletype == TSHORT)
            tembra_unquantize(tiling, row, s, (const short *)decoded, count, nullval, out);
        else if (tiletype == TBYTE)
            tembra_unquantize(tiling, row, s, (const unsigned char *)decoded, count, nullval, out);
        else
            return DATA_DECOMPRESSION_ERR;
    } else if (!floating && table->quantize_level == tembra_no_quantize) {
        /* CFITSIO would convert floats into integers; rare enough to leave
         * as a failure rather than port. */
        return DATA_DECOMPRESSION_ERR;
    } else if (tiletype == TINT) {
        to.from_i4((INT32BIT *)decoded, count, s.bscale, s.bzero, s.nullcheck, s.tnull, nullval, &flag, &any, out,
                   &status);
    } else if (tiletype == TSHORT) {
        to.from_i2((short *)decoded, count, s.bscale, s.bzero, s.nullcheck, (short)s.tnull, nullval, &flag, &any, out,
                   &status);
    } else if (tiletype == TBYTE) {
        to.from_i1((unsigned char *)decoded, count, s.bscale, s.bzero, s.nullcheck, (unsigned char)s.tnull, nullval,
                   &flag, &any, out, &status);
    } else {
        return DATA_DECOMPRESSION_ERR;
    }
    return status;
}

/* The conversion into the result's type. */
static int tembra_convert_any(const tembra_tiling &tiling, long row, int tiletype, void *decoded, long count,
                              void *out)
{
    switch (tiling.datatype) {
    case TBYTE: {
        static const tembra_converters<unsigned char> to = {fffi1i1, fffi2i1, fffi4i1, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (unsigned char *)out);
    }
    case TSBYTE: {
        static const tembra_converters<signed char> to = {fffi1s1, fffi2s1, fffi4s1, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (signed char *)out);
    }
    case TSHORT: {
        static const tembra_converters<short> to = {fffi1i2, fffi2i2, fffi4i2, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (short *)out);
    }
    case TUSHORT: {
        static const tembra_converters<unsigned short> to = {fffi1u2, fffi2u2, fffi4u2, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (unsigned short *)out);
    }
    case TINT: {
        static const tembra_converters<int> to = {fffi1int, fffi2int, fffi4int, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (int *)out);
    }
    case TUINT: {
        static const tembra_converters<unsigned int> to = {fffi1uint, fffi2uint, fffi4uint, nullptr, nullptr};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (unsigned int *)out);
    }
    case TFLOAT: {
        static const tembra_converters<float> to = {fffi1r4, fffi2r4, fffi4r4, fffr4r4, fffr8r4};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (float *)out);
    }
    case TDOUBLE: {
        static const tembra_converters<double> to = {fffi1r8, fffi2r8, fffi4r8, fffr4r8, fffr8r8};
        return tembra_convert_tile(tiling, to, row, tiletype, decoded, count, (double *)out);
    }
    default:
        return BAD_DATATYPE;
    }
}

/* Decodes the `size` compressed bytes in the buffers' `packed` (padded) of
 * a tile of `count` pixels into their `decoded` (room for `count`
 * doubles), or for GZIP_2 into their `unshuffled` (as much room), setting
 * where the values are and the type CFITSIO takes them for; 0 or the
 * failure's status. */
static int tembra_decode_tile(const tembra_tiling &tiling, tembra_tile_buffers &buffers, size_t size, long count,
                              void **values, int *tiletype)
{
    unsigned char *packed = buffers.packed.data();
    void *decoded = buffers.decoded.data();
    void *scratch = buffers.unshuffled.data();
    const FITSfile *table = tiling.table;
    *values = decoded;
    if (size > INT_MAX)
        return DATA_DECOMPRESSION_ERR;
    if (table->compress_type == RICE_1) {
        int failed;
        if (table->rice_bytepix == 1) {
            failed = fits_rdecomp_byte(packed, (int)size, (unsigned char *)decoded, (int)count, table->rice_blocksize);
            *tiletype = TBYTE;
        } else if (table->rice_bytepix == 2) {
            failed = fits_rdecomp_short(packed, (int)size, (unsigned short *)decoded, (int)count,
                                        table->rice_blocksize);
            *tiletype = TSHORT;
        } else {
            failed = fits_rdecomp(packed, (int)size, (unsigned int *)decoded, (int)count, table->rice_blocksize);
            *tiletype = TINT;
        }
        return failed ? DATA_DECOMPRESSION_ERR : 0;
    }
    /* GZIP_1 and GZIP_2: the size of what unpacks tells the type. */
    char *out = (char *)decoded;
    size_t room = (size_t)count * sizeof(double);
    size_t unpacked = 0;
    int status = 0;
    if (uncompress2mem_from_mem((char *)packed, size, &out, &room, NULL, &unpacked, &status))
        return DATA_DECOMPRESSION_ERR;
    size_t width = 0;
    if (unpacked == (size_t)count * 2) {
        *tiletype = TSHORT;
        width = 2;
    } else if (unpacked == (size_t)count * 4) {
        *tiletype = TINT;
        width = 4;
    } else if (unpacked == (size_t)count * 8) {
        *tiletype = TDOUBLE;
        width = 8;
    } else if (unpacked == (size_t)count) {
        *tiletype = TBYTE;
        return 0;
    } else {
        return DATA_DECOMPRESSION_ERR;
    }
    if (table->compress_type == GZIP_2) {
        const unsigned char *bytes = (const unsigned char *)decoded;
        if (width == 2)
            tembra_unshuffle(bytes, (size_t)count, (uint16_t *)scratch);
        else if (width == 4)
            tembra_unshuffle(bytes, (size_t)count, (uint32_t *)scratch);
        else
            tembra_unshuffle(bytes, (size_t)count, (uint64_t *)scratch);
        *values = scratch;
        return 0;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    tembra_swap_bytes(decoded, (size_t)count, width);
#endif
    return 0;
}

/* The bytes past a tile's that its buffer holds: the Rice decoder reads a
 * whole block of pixels past the end of bad data before it looks, and at
 * most 5 bytes a pixel there, its padding of ones ending each read. */
static size_t tembra_tile_padding(const FITSfile *table, long count)
{
    const long block = std::max(1L, std::min((long)table->rice_blocksize, count));
    return (size_t)block * 8 + 64;
}

/* The cores this process may run on: a process bound to a few (taskset)
 * gains nothing from more threads than those. */
static unsigned tembra_usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

/* Decodes the tile of table row `row` (from 1), whose position on each
 * axis is `index`, and copies the part the box holds into the result; 0
 * or the failure's status. */
static int tembra_read_tile(const tembra_tiling &tiling, int fd, long row, const long *index,
                            tembra_tile_buffers &buffers)
{
    const FITSfile *table = tiling.table;
    long origin[9];
    long extent[9];
    long count = 1;
    for (int k = 0; k < tiling.naxis; k++) {
        origin[k] = index[k] * table->tilesize[k];
        extent[k] = std::min(table->tilesize[k], table->znaxis[k] - origin[k]);
        count *= extent[k];
    }
    /* The overlap of tile and box. A tile inside the box whose pixels
     * follow each other there too is converted in place; the others
     * through a buffer, copied run by run along the first axis. */
    long low[9] = {0};
    long high[9] = {0};
    size_t box_stride[9];
    size_t tile_stride[9];
    size_t box_step = 1;
    size_t tile_step = 1;
    bool inside = true;
    bool contiguous = true;
    bool spans = true; /* the tile spans the box along every axis so far */
    for (int k = 0; k < tiling.naxis; k++) {
        low[k] = std::max(origin[k], tiling.first[k] - 1);
        high[k] = std::min(origin[k] + extent[k], (long)tiling.last[k]);
        const long box_extent = tiling.last[k] - tiling.first[k] + 1;
        inside = inside && low[k] == origin[k] && high[k] == origin[k] + extent[k];
        contiguous = contiguous && (spans || extent[k] == 1);
        spans = spans && extent[k] == box_extent;
        box_stride[k] = box_step;
        tile_stride[k] = tile_step;
        box_step *= (size_t)box_extent;
        tile_step *= (size_t)extent[k];
    }
    const bool in_place = inside && contiguous;

    const size_t size = (size_t)tiling.lengths[(size_t)(row - tiling.base_row)];
    const size_t padded = size + tembra_tile_padding(table, count);
    try {
        if (buffers.packed.size() < padded)
            buffers.packed.resize(padded);
        if (buffers.decoded.size() < (size_t)count)
            buffers.decoded.resize((size_t)count);
        if (table->compress_type == GZIP_2 && buffers.unshuffled.size() < (size_t)count)
            buffers.unshuffled.resize((size_t)count);
        if (!in_place && buffers.converted.size() < (size_t)count)
            buffers.converted.resize((size_t)count);
    } catch (const std::bad_alloc &) {
        return MEMORY_ALLOCATION;
    }
    unsigned char *packed = buffers.packed.data();
    if (!tembra_pread_all(fd, packed, size, tiling.heap + (off_t)tiling.offsets[(size_t)(row - tiling.base_row)]))
        return READ_ERROR;
    memset(packed + size, 0xff, padded - size);
    size_t origin_at = 0;
    for (int k = 0; k < tiling.naxis; k++)
        origin_at += (size_t)(origin[k] - (tiling.first[k] - 1)) * box_stride[k];
    unsigned char *converted =
        in_place ? tiling.pixels + origin_at * tiling.element_size : (unsigned char *)buffers.converted.data();
    int tiletype = 0;
    void *values = NULL;
    int status = tembra_decode_tile(tiling, buffers, size, count, &values, &tiletype);
    if (status == 0)
        status = tembra_convert_any(tiling, row, tiletype, values, count, converted);
    /* A value the class cannot hold is a warning of CFITSIO's conversion,
     * which it saturates and reads on. */
    if (status > 0 || in_place)
        return status;

    const size_t run = (size_t)(high[0] - low[0]) * tiling.element_size;
    long at[9];
    std::copy(low, low + tiling.naxis, at);
    while (true) {
        size_t to = 0;
        size_t from = 0;
        for (int k = 0; k < tiling.naxis; k++) {
            to += (size_t)(at[k] - (tiling.first[k] - 1)) * box_stride[k];
            from += (size_t)(at[k] - origin[k]) * tile_stride[k];
        }
        memcpy(tiling.pixels + to * tiling.element_size, converted + from * tiling.element_size, run);
        int k = 1;
        for (; k < tiling.naxis; k++) {
            if (++at[k] < high[k])
                break;
            at[k] = low[k];
        }
        if (k >= tiling.naxis)
            return status;
    }
}

/* Reads a column of one value a row over `rows` rows of the table from
 * `base`; 0 when it cannot. ffgcvd: fits_read_col_dbl. */
static int tembra_read_tile_column(fitsfile *file, int column, long base, long rows, std::vector<double> *values)
{
    int status = 0;
    values->resize((size_t)rows);
    return ffgcvd(file, column, base, 1, rows, 0, values->data(), NULL, &status) == 0;
}

/* The description of the open compressed image that the threads read
 * with, or 0 where CFITSIO must read it (and *status is left), or 1 with
 * *status set where the table is damaged. */
static int tembra_describe_tiles(fitsfile *file, const tembra_info *info, const tembra_read_plan &plan,
                                 tembra_tiling *tiling, int *status)
{
    const FITSfile *table = file->Fptr;
    char urltype[FLEN_FILENAME];
    int local = 0;
    if (ffurlt(file, urltype, &local) || (strcmp(urltype, "file://") != 0 && strcmp(urltype, "memkeep://") != 0))
        return 0;
    if (!fits_is_compressed_image(file, &local) || local || info->naxis < 1 || info->naxis > 9 ||
        table->zndim != info->naxis || table->cn_compressed < 1)
        return 0;
    if (table->compress_type != RICE_1 && table->compress_type != GZIP_1 && table->compress_type != GZIP_2)
        return 0;
    switch (plan.datatype) {
    case TBYTE: case TSBYTE: case TSHORT: case TUSHORT: case TINT: case TUINT: case TFLOAT: case TDOUBLE: break;
    default: return 0;
    }
    tiling->table = table;
    tiling->naxis = info->naxis;
    tiling->datatype = plan.datatype;
    tiling->element_size = plan.element_size;
    tiling->nullcheck = plan.blank_as_nan;
    LONGLONG rows = 1;
    for (int k = 0; k < info->naxis; k++) {
        if (table->tilesize[k] < 1 || table->znaxis[k] != info->naxes[(size_t)k])
            return 0;
        tiling->tiles[k] = (table->znaxis[k] - 1) / table->tilesize[k] + 1;
        rows *= tiling->tiles[k];
    }
    /* A table with fewer rows than tiles, or tiles too large for CFITSIO's
     * decoders, is CFITSIO's to report. */
    if (rows > table->numrows || table->maxtilelen > INT_MAX)
        return 0;
    if (table->compress_type == RICE_1 && table->rice_blocksize < 1) {
        *status = DATA_DECOMPRESSION_ERR;
        return 1;
    }
    const LONGLONG heap = table->datastart + table->heapstart;
    if (heap < 0 || (unsigned long long)heap + (unsigned long long)table->heapsize >
                        (unsigned long long)std::numeric_limits<off_t>::max())
        return 0;
    tiling->heap = (off_t)heap;
    if (table->quantize_method == SUBTRACTIVE_DITHER_1 || table->quantize_method == SUBTRACTIVE_DITHER_2)
        tiling->randoms = tembra_dither_sequence();
    return 1;
}

/* Reads the descriptors and per-tile columns of the `rows` rows of the
 * table from `base` (from 1); 0 when CFITSIO cannot, and must do the read.
 * ffgdessll: fits_read_descriptsll; ffgcvk: fits_read_col_int. */
static int tembra_read_tile_rows(fitsfile *file, long base, long rows, tembra_tiling *tiling)
{
    const FITSfile *table = tiling->table;
    int status = 0;
    tiling->base_row = base;
    tiling->lengths.resize((size_t)rows);
    tiling->offsets.resize((size_t)rows);
    if (ffgdessll(file, table->cn_compressed, base, rows, tiling->lengths.data(), tiling->offsets.data(), &status))
        return 0;
    if (table->cn_zscale > 0 &&
        (!tembra_read_tile_column(file, table->cn_zscale, base, rows, &tiling->zscale) ||
         !tembra_read_tile_column(file, table->cn_zzero, base, rows, &tiling->zzero)))
        return 0;
    if (table->cn_zblank > 0) {
        tiling->zblank.resize((size_t)rows);
        if (ffgcvk(file, table->cn_zblank, base, 1, rows, 0, tiling->zblank.data(), NULL, &status))
            return 0;
    }
    return 1;
}

/* tembra_tile_read, but for the storage it may not have. */
static int tembra_read_tiles(fitsfile *file, const tembra_box_read &read, int *status)
{
    const int fd = read.fd;
    const tembra_read_plan &plan = *read.plan;
    const long *first = read.first;
    const long *last = read.last;
    const size_t count = read.count;
    tembra_tiling tiling;
    if (*status || fd < 0 || count == 0 || !tembra_describe_tiles(file, read.info, plan, &tiling, status))
        return 0;
    if (*status)
        return 1;
    tiling.first = first;
    tiling.last = last;
    tiling.pixels = (unsigned char *)read.pixels;

    /* The tiles the box touches, in the table's order. */
    long low[9];
    long high[9];
    size_t touched = 1;
    for (int k = 0; k < tiling.naxis; k++) {
        low[k] = (first[k] - 1) / tiling.table->tilesize[k];
        high[k] = (last[k] - 1) / tiling.table->tilesize[k];
        touched *= (size_t)(high[k] - low[k] + 1);
    }
    std::vector<long> rows;
    std::vector<long> indices;
    rows.reserve(touched);
    indices.reserve(touched * (size_t)tiling.naxis);
    long at[9];
    std::copy(low, low + tiling.naxis, at);
    for (size_t t = 0; t < touched; t++) {
        long row = 0;
        for (int k = tiling.naxis - 1; k >= 0; k--)
            row = row * tiling.tiles[k] + at[k];
        rows.push_back(row + 1);
        indices.insert(indices.end(), at, at + tiling.naxis);
        for (int k = 0; k < tiling.naxis && ++at[k] > high[k]; k++)
            at[k] = low[k];
    }

    /* The rows of the tiles touched rise in the table's order. */
    if (!tembra_read_tile_rows(file, rows.front(), rows.back() - rows.front() + 1, &tiling))
        return 0;
    /* A tile not compressed normally is in a fallback column, CFITSIO's to
     * read; one outside the heap is damage. */
    const FITSfile *table = tiling.table;
    for (long row : rows) {
        const LONGLONG length = tiling.lengths[(size_t)(row - tiling.base_row)];
        const LONGLONG offset = tiling.offsets[(size_t)(row - tiling.base_row)];
        if (length == 0)
            return 0;
        if (length < 0 || offset < 0 || offset > table->heapsize || length > table->heapsize - offset) {
            *status = DATA_DECOMPRESSION_ERR;
            return 1;
        }
    }

    unsigned threads = 1;
    if (touched * (size_t)tiling.table->maxtilelen >= tembra_threaded_tile_pixels)
        threads = std::max(1u, std::min({tembra_max_tile_threads, tembra_usable_cores(),
                                         (unsigned)std::min(touched, (size_t)UINT_MAX)}));
    /* Each thread takes the next tile; a failure stops them all, and the
     * first failure in the table's order of the tiles read is reported. */
    tembra_advise_huge_pages(read.pixels, count * plan.element_size);
    std::atomic<size_t> next(0);
    std::atomic<bool> failed(false);
    std::vector<int> statuses(touched, 0);
    tembra_on_threads((int)threads, [&](int) {
        tembra_tile_buffers buffers;
        for (size_t t = next++; t < touched && !failed; t = next++) {
            statuses[t] = tembra_read_tile(tiling, fd, rows[t], &indices[t * (size_t)tiling.naxis], buffers);
            if (statuses[t] > 0)
                failed = true;
        }
        return 1;
    });
    /* CFITSIO reports a conversion that saturated once every tile is read. */
    bool saturated = false;
    for (size_t t = 0; t < touched && !*status; t++) {
        if (statuses[t] > 0)
            *status = statuses[t];
        saturated = saturated || statuses[t] == OVERFLOW_ERR;
    }
    if (!*status && saturated)
        *status = NUM_OVERFLOW;
    return 1;
}

int tembra_tile_read(fitsfile *file, const tembra_box_read &read, int *status)
{
    /* Storage runs short before any tile is decoded (each thread's own
     * shortage is its tile's failure). */
    try {
        return tembra_read_tiles(file, read, status);
    } catch (const std::bad_alloc &) {
        *status = MEMORY_ALLOCATION;
        return 1;
    }
}
