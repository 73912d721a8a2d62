/*
 * Images and boxes at the speed of the disk: when an image's data unit
 * holds its pixels as the host stores them but for the byte order (FITS is
 * big-endian), the box's runs of the data unit (one for a whole image or
 * any box contiguous in the file, else one per row) are read straight into
 * the result's storage, on a few threads for a large box, each swapping
 * the bytes of its slice while they are in the cache (and flipping their
 * top bits for the unsigned conventions). Rows a short stride apart are
 * read several at once into a buffer. Scaled integers read as floating
 * point go through a chunk buffer per thread and are scaled on the way.
 * Every other image is left to CFITSIO's readers, whose results these are
 * bit for bit.
 */
#include "tembra_readers.h"

#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

/* Below this many bytes one thread reads the whole data unit: starting
 * more costs more than they save. */
static const size_t tembra_threaded_bytes = (size_t)8 << 20;
static const int tembra_max_threads = 8;
/* Each thread reads its slice in chunks of this size and swaps each chunk
 * while it is still in the cache. */
static const size_t tembra_chunk_bytes = (size_t)1 << 20;
/* Transparent huge pages come in this size. */
static const uintptr_t tembra_huge_page = (uintptr_t)2 << 20;

/* The conversion loops are built three times on x86-64, for AVX-512 (as
 * x86-64-v4 machines have it), for AVX2 and for the SSE2 every such machine
 * has, and the loader picks the version the machine running the module can
 * execute (an ifunc resolved once): the portable build converts as fast as
 * one built for this machine alone. The loops they call are inlined into
 * each version, so that each is vectorised for its instruction set. The
 * ifuncs are glibc's: elsewhere (Windows, macOS, musl) one portable version
 * is built. */
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute)
#if __has_attribute(target_clones) && (defined(__clang__) || __GNUC__ >= 11)
#define TEMBRA_VECTOR_VERSIONS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#elif __has_attribute(target_clones)
/* GCC names the x86-64 levels from version 11 on. */
#define TEMBRA_VECTOR_VERSIONS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef TEMBRA_VECTOR_VERSIONS
#define TEMBRA_VECTOR_VERSIONS
#endif
#define TEMBRA_INLINED inline __attribute__((always_inline))

/* The scaled values round as CFITSIO's do only where `stored * bscale +
 * bzero` is computed as a product and a sum, never contracted into a fused
 * multiply-add, which AVX-512 has and GCC forms by default in C++: not in
 * the conversion loops, whatever the build's options. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

static inline uint8_t tembra_swapped(uint8_t value) { return value; }
static inline uint16_t tembra_swapped(uint16_t value) { return __builtin_bswap16(value); }
static inline uint32_t tembra_swapped(uint32_t value) { return __builtin_bswap32(value); }
static inline uint64_t tembra_swapped(uint64_t value) { return __builtin_bswap64(value); }

/* A stored word as the host holds it: FITS words are big-endian. */
template <typename Word>
static inline Word tembra_host_word(Word stored)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return tembra_swapped(stored);
#else
    return stored;
#endif
}

/* The inner loop has a fixed count so that the compiler vectorises it at
 * -O2; a loop over a run-time count stays scalar, several times slower. */
template <typename Word>
static TEMBRA_INLINED void tembra_swap_words(Word *words, size_t count)
{
    const size_t block = 64;
    size_t k = 0;
    for (; k + block <= count; k += block) {
        for (size_t j = 0; j < block; j++)
            words[k + j] = tembra_swapped(words[k + j]);
    }
    for (; k < count; k++)
        words[k] = tembra_swapped(words[k]);
}

TEMBRA_VECTOR_VERSIONS
static void tembra_swap_versions(void *elements, size_t count, size_t element_size)
{
    switch (element_size) {
    case 2: tembra_swap_words((uint16_t *)elements, count); break;
    case 4: tembra_swap_words((uint32_t *)elements, count); break;
    case 8: tembra_swap_words((uint64_t *)elements, count); break;
    default: break;
    }
}

/* Called from other files through a plain symbol: Clang names the versions
 * of a function, and their ifunc, otherwise than GCC. */
void tembra_swap_bytes(void *elements, size_t count, size_t element_size)
{
    tembra_swap_versions(elements, count, element_size);
}

/* Stored words in the host's order with their top bit flipped, in one
 * pass: what BZERO 2^(bits - 1) with BSCALE 1 does to a stored integer of
 * that width, read in the other signedness. */
template <typename Word>
static TEMBRA_INLINED void tembra_flip_words(Word *words, size_t count)
{
    const Word top = (Word)((Word)1 << (sizeof(Word) * 8 - 1));
    const size_t block = 64;
    size_t k = 0;
    for (; k + block <= count; k += block) {
        for (size_t j = 0; j < block; j++)
            words[k + j] = tembra_host_word(words[k + j]) ^ top;
    }
    for (; k < count; k++)
        words[k] = tembra_host_word(words[k]) ^ top;
}

TEMBRA_VECTOR_VERSIONS
static void tembra_flip_to_host(unsigned char *bytes, size_t size, size_t element_size)
{
    switch (element_size) {
    case 1: tembra_flip_words(bytes, size); break;
    case 2: tembra_flip_words((uint16_t *)bytes, size / 2); break;
    case 4: tembra_flip_words((uint32_t *)bytes, size / 4); break;
    case 8: tembra_flip_words((uint64_t *)bytes, size / 8); break;
    default: break;
    }
}

/* How the stored values of the data unit become the pixels of a read: as
 * they are but for the byte order, their top bits flipped, or scaled into
 * floating point with BLANK pixels as NaN, as CFITSIO's readers convert
 * them: (result)(stored * bscale + bzero), computed in double. */
struct tembra_conversion {
    size_t stored_size = 0; /* bytes of a stored value: |BITPIX| / 8 */
    size_t result_size = 0; /* bytes of a pixel of the read */
    int flip = 0;
    int scale = 0;
    double bscale = 1;
    double bzero = 0;
    int has_blank = 0;
    long long blank = 0;
};

/* The loops run over blocks of a fixed count, as the swap's: each block's
 * stored values are put in the host's order, then scaled, and its BLANK
 * pixels are looked for and set afterwards: a select inside the scaling
 * loop, or a run-time count, keeps it scalar. */
template <typename Stored, typename Result>
static TEMBRA_INLINED void tembra_scale_words(const Stored *__restrict stored, Result *__restrict pixels,
                                              size_t count, const tembra_conversion &how)
{
    typedef typename std::make_unsigned<Stored>::type Word;
    const double bscale = how.bscale;
    const double bzero = how.bzero;
    const Stored blank = (Stored)how.blank;
    const Result nan = std::numeric_limits<Result>::quiet_NaN();
    const size_t block = 64;
    size_t k = 0;
    for (; k + block <= count; k += block) {
        Stored values[block];
        for (size_t j = 0; j < block; j++)
            values[j] = (Stored)tembra_host_word((Word)stored[k + j]);
        for (size_t j = 0; j < block; j++)
            pixels[k + j] = (Result)(values[j] * bscale + bzero);
        int blanks = 0;
        for (size_t j = 0; how.has_blank && j < block; j++)
            blanks |= values[j] == blank;
        for (size_t j = 0; blanks && j < block; j++) {
            if (values[j] == blank)
                pixels[k + j] = nan;
        }
    }
    for (; k < count; k++) {
        const Stored value = (Stored)tembra_host_word((Word)stored[k]);
        pixels[k] = how.has_blank && value == blank ? nan : (Result)(value * bscale + bzero);
    }
}

template <typename Result>
static TEMBRA_INLINED void tembra_scale_into(const unsigned char *stored, Result *pixels, size_t count,
                                             const tembra_conversion &how)
{
    switch (how.stored_size) {
    case 1: tembra_scale_words(stored, pixels, count, how); break;
    case 2: tembra_scale_words((const int16_t *)stored, pixels, count, how); break;
    case 4: tembra_scale_words((const int32_t *)stored, pixels, count, how); break;
    case 8: tembra_scale_words((const int64_t *)stored, pixels, count, how); break;
    default: break;
    }
}

/* Scales `count` stored values, in the file's byte order, into as many
 * pixels of the conversion's floating-point type at `pixels`. */
TEMBRA_VECTOR_VERSIONS
static void tembra_scale_stored(const unsigned char *stored, unsigned char *pixels, size_t count,
                                const tembra_conversion &how)
{
    if (how.result_size == 4)
        tembra_scale_into(stored, (float *)pixels, count, how);
    else
        tembra_scale_into(stored, (double *)pixels, count, how);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

/* FITS pixels to the host's byte order. */
static void tembra_to_host_order(unsigned char *bytes, size_t size, size_t element_size)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    tembra_swap_bytes(bytes, size / element_size, element_size);
#else
    (void)bytes;
    (void)size;
    (void)element_size;
#endif
}

/* Converts `count` stored values read into `stored` into pixels [at, at +
 * count) of `out`: in place when `stored` is where they go, else copied or
 * scaled there, each in one pass. The stored values may be changed. A
 * conversion flips or scales, never both. */
static void tembra_convert(unsigned char *stored, unsigned char *out, size_t at, size_t count,
                           const tembra_conversion &how)
{
    const size_t size = count * how.stored_size;
    if (how.scale) {
        tembra_scale_stored(stored, out + at * how.result_size, count, how);
        return;
    }
    if (how.flip)
        tembra_flip_to_host(stored, size, how.stored_size);
    else
        tembra_to_host_order(stored, size, how.stored_size);
    if (stored != out + at * how.stored_size)
        memcpy(out + at * how.stored_size, stored, size);
}

/* Where the pixels of a box lie in the data unit, counted in stored values:
 * runs of `run` values, each contiguous in the file, the first at
 * `origin`, following each other over the outer axes the box crosses,
 * `extents[j]` runs `strides[j]` apart along outer axis j. A whole image,
 * or any box contiguous in the file, is one run. Runs whose row stride is
 * at most `tembra_gather_bytes` are `gathered`: several are read at once,
 * gaps included, since so short a gap costs less to read than a call. */
struct tembra_box_layout {
    size_t run = 0;
    size_t origin = 0;
    int outer = 0;
    size_t extents[9] = {0};
    size_t strides[9] = {0};
    int gathered = 0;
};

static const size_t tembra_gather_bytes = 4096;
/* Each read of a gathered box fills at most this much: a larger buffer
 * is mapped afresh for each call, and its page faults cost a small box
 * more than the reads it saves. */
static const size_t tembra_gather_buffer_bytes = 65536;

/* The layout of the box between `first` and `last` (from 1, within the
 * image) of an image of at most nine axes. */
static tembra_box_layout tembra_layout_box(const tembra_info *info, const long *first, const long *last,
                                           size_t stored_size)
{
    tembra_box_layout box;
    box.run = 1;
    size_t stride = 1;
    int k = 0;
    /* The run takes the axes the box spans whole, and the next one. */
    for (; k < info->naxis; k++) {
        const size_t extent = (size_t)(last[k] - first[k] + 1);
        box.origin += (size_t)(first[k] - 1) * stride;
        box.run *= extent;
        stride *= (size_t)info->naxes[(size_t)k];
        if (extent != (size_t)info->naxes[(size_t)k]) {
            k++;
            break;
        }
    }
    for (; k < info->naxis; k++) {
        const size_t extent = (size_t)(last[k] - first[k] + 1);
        box.origin += (size_t)(first[k] - 1) * stride;
        if (extent > 1) {
            box.extents[box.outer] = extent;
            box.strides[box.outer] = stride;
            box.outer++;
        }
        stride *= (size_t)info->naxes[(size_t)k];
    }
    box.gathered = box.outer > 0 && box.strides[0] * stored_size <= tembra_gather_bytes;
    return box;
}

/* The position in the data unit of the first stored value of run `r`. */
static size_t tembra_run_start(const tembra_box_layout &box, size_t r)
{
    size_t position = box.origin;
    for (int j = 0; j < box.outer; j++) {
        position += r % box.extents[j] * box.strides[j];
        r /= box.extents[j];
    }
    return position;
}

/* What the threads of a read share: the file's descriptor and where its
 * data unit starts, the pixels the box's runs go to, the box's layout and
 * how its stored values become pixels, and the bytes of each thread's
 * buffer. */
struct tembra_run_reader {
    int fd;
    off_t data_start;
    unsigned char *out;
    const tembra_box_layout &box;
    const tembra_conversion &how;
    size_t buffer_bytes;
};

/* Reads pixels [begin, end) of the box, in the box's order, run by run in
 * chunks, and converts each chunk into the same pixels of `out` while it
 * is in the cache: in place when a pixel is as wide as its stored value,
 * else through `buffer`, which holds a chunk. 0 when the file ends early or
 * cannot be read. */
static int tembra_read_slice(const tembra_run_reader &reader, size_t begin, size_t end, unsigned char *buffer)
{
    const tembra_box_layout &box = reader.box;
    const tembra_conversion &how = reader.how;
    const size_t chunk = tembra_chunk_bytes / how.stored_size;
    for (size_t at = begin; at < end;) {
        const size_t within = at % box.run;
        const size_t count = std::min(std::min(chunk, box.run - within), end - at);
        const size_t position = tembra_run_start(box, at / box.run) + within;
        unsigned char *stored = how.scale ? buffer : reader.out + at * how.stored_size;
        if (!tembra_pread_all(reader.fd, stored, count * how.stored_size,
                              reader.data_start + (off_t)(position * how.stored_size)))
            return 0;
        tembra_convert(stored, reader.out, at, count, how);
        at += count;
    }
    return 1;
}

/* Reads runs [begin, end) of a gathered box: as many consecutive runs of
 * outer axis 0 as `buffer` holds in one read, each then converted into its
 * pixels of `out`. 0 as tembra_read_slice. */
static int tembra_read_gathered(const tembra_run_reader &reader, size_t begin, size_t end, unsigned char *buffer)
{
    const tembra_box_layout &box = reader.box;
    const tembra_conversion &how = reader.how;
    const size_t stride = box.strides[0];
    const size_t most = (reader.buffer_bytes / how.stored_size - box.run) / stride + 1;
    for (size_t r = begin; r < end;) {
        const size_t count = std::min(std::min(box.extents[0] - r % box.extents[0], end - r), most);
        const size_t span = (count - 1) * stride + box.run;
        const size_t position = tembra_run_start(box, r);
        if (!tembra_pread_all(reader.fd, buffer, span * how.stored_size,
                              reader.data_start + (off_t)(position * how.stored_size)))
            return 0;
        for (size_t g = 0; g < count; g++)
            tembra_convert(buffer + g * stride * how.stored_size, reader.out, (r + g) * box.run, box.run, how);
        r += count;
    }
    return 1;
}

/* Reads the box's `count` pixels on `threads` threads, each its own slice
 * (of whole runs for a gathered box) and its own buffer of `buffers`; 0
 * when a slice could not be read. */
static int tembra_read_box_runs(const tembra_run_reader &reader, size_t count, unsigned char *const *buffers,
                                int threads)
{
    const size_t units = reader.box.gathered ? count / reader.box.run : count;
    return tembra_on_threads(threads, [&](int t) {
        size_t begin = units / (size_t)threads * (size_t)t;
        size_t end = t + 1 == threads ? units : begin + units / (size_t)threads;
        if (reader.box.gathered)
            return tembra_read_gathered(reader, begin, end, buffers[t]);
        return tembra_read_slice(reader, begin, end, buffers[t]);
    });
}

void tembra_advise_huge_pages(void *pixels, size_t bytes)
{
    if (bytes < tembra_threaded_bytes)
        return;
    uintptr_t begin = ((uintptr_t)pixels + tembra_huge_page - 1) & ~(tembra_huge_page - 1);
    uintptr_t end = ((uintptr_t)pixels + bytes) & ~(tembra_huge_page - 1);
    if (end > begin)
        madvise((void *)begin, end - begin, MADV_HUGEPAGE);
}

/* Reads a keyword of the open HDU that may be missing, which leaves *value
 * and sets *present to 0; 0 when it cannot be read. ffgky: fits_read_key;
 * ffpmrk and ffcmrk: fits_write_errmark and fits_clear_errmark, which drop
 * the message of a missing keyword from CFITSIO's error stack. */
static int tembra_optional_key(fitsfile *file, int datatype, const char *keyword, void *value, int *present)
{
    int status = 0;
    ffpmrk();
    ffgky(file, datatype, keyword, value, NULL, &status);
    ffcmrk();
    *present = status == 0;
    return status == 0 || status == KEY_NO_EXIST;
}

/* 1 when a scaling keyword of the open HDU is absent or holds exactly the
 * value that leaves the pixels as stored. */
static int tembra_unscaled(fitsfile *file, const char *keyword, double identity)
{
    double value = identity;
    int present;
    return tembra_optional_key(file, TDOUBLE, keyword, &value, &present) && value == identity;
}

/* The conversion of the stored values of the open HDU into the pixels the
 * plan asks for: the stored values where the plan does not scale or the
 * image has no scaling, the unsigned conventions' with their top bits
 * flipped, and scaled floating-point pixels of an integer image whose BLANK
 * (if any) its stored type holds. 0 when CFITSIO must convert them. */
static int tembra_plan_conversion(fitsfile *file, const tembra_info *info, const tembra_read_plan &plan,
                                  tembra_conversion *how)
{
    how->stored_size = (size_t)(info->bitpix < 0 ? -info->bitpix : info->bitpix) / 8;
    how->result_size = plan.element_size;
    how->flip = plan.flips_sign;
    if (plan.unscaled || plan.flips_sign || (tembra_unscaled(file, "BSCALE", 1) && tembra_unscaled(file, "BZERO", 0)))
        return how->stored_size == how->result_size;
    if (!plan.blank_as_nan)
        return 0;
    how->scale = 1;
    int has_bscale;
    int has_bzero;
    if (!tembra_optional_key(file, TDOUBLE, "BSCALE", &how->bscale, &has_bscale) ||
        !tembra_optional_key(file, TDOUBLE, "BZERO", &how->bzero, &has_bzero))
        return 0;
    /* CFITSIO takes a BLANK written as an integer, and ignores any other.
     * ffgkey: fits_read_keyword, the value as the card holds it. */
    char blank_text[FLEN_VALUE] = "";
    int status = 0;
    ffpmrk();
    ffgkey(file, "BLANK", blank_text, NULL, &status);
    ffcmrk();
    if (status != 0 && status != KEY_NO_EXIST)
        return 0;
    how->has_blank = status == 0;
    tembra_value blank;
    tembra_type_value(blank_text, &blank);
    how->has_blank = how->has_blank && (blank.kind == TEMBRA_VALUE_INT32 || blank.kind == TEMBRA_VALUE_INT64);
    how->blank = blank.integer;
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(info->bitpix);
    return !how->has_blank || (stored && how->blank >= stored->least && how->blank <= stored->greatest);
}

/* The offset of the data unit of the open HDU when the disk file holds its
 * `bytes` of stored values, which the fast reader converts; -1 when the
 * image must be read by CFITSIO. ffurlt: fits_url_type; ffghdt:
 * fits_get_hdu_type; ffghadll: fits_get_hduaddrll. */
static LONGLONG tembra_plain_data_start(fitsfile *file, const tembra_info *info, size_t count, size_t bytes)
{
    char urltype[FLEN_FILENAME];
    int hdutype = -1;
    int status = 0;
    /* Compressed or in-memory files are CFITSIO's, but for the image of a
     * small disk file that a reader holds in memory (memkeep://), whose
     * bytes the locked descriptor reads as well. */
    if (ffurlt(file, urltype, &status) || (strcmp(urltype, "file://") != 0 && strcmp(urltype, "memkeep://") != 0))
        return -1;
    if (ffghdt(file, &hdutype, &status) || hdutype != IMAGE_HDU || fits_is_compressed_image(file, &status) ||
        status)
        return -1;
    if (info->naxis < 1 || info->naxis > 9 || count < 1)
        return -1;
    LONGLONG header_start;
    LONGLONG data_start;
    LONGLONG data_end;
    if (ffghadll(file, &header_start, &data_start, &data_end, &status) || data_start < 0 ||
        (unsigned long long)(data_end - data_start) < (unsigned long long)bytes)
        return -1;
    /* pread's offsets are off_t, 32 bits wide in some builds. */
    if ((unsigned long long)data_start + bytes > (unsigned long long)std::numeric_limits<off_t>::max())
        return -1;
    return data_start;
}

/* The count of pixels of the image, 0 when it has none or more than a
 * size_t counts; 0 too for a box not within it. */
static size_t tembra_image_count(const tembra_info *info, const long *first, const long *last)
{
    size_t count = 1;
    for (int k = 0; k < info->naxis; k++) {
        const long length = info->naxes[(size_t)k];
        if (first[k] < 1 || last[k] < first[k] || last[k] > length ||
            !tembra_multiply_size(count, (size_t)length, &count))
            return 0;
    }
    return count;
}

int tembra_fast_read(fitsfile *file, const tembra_box_read &read, int *status)
{
    const tembra_info *info = read.info;
    const long *first = read.first;
    const long *last = read.last;
    const size_t count = read.count;
    /* Without scaling, or with that of the unsigned conventions, BLANK
     * changes nothing: no null value is asked for. */
    tembra_conversion how;
    size_t bytes;
    size_t pixel_bytes;
    size_t image_bytes;
    if (*status || read.fd < 0 || info->naxis < 1 || info->naxis > 9 ||
        !tembra_plan_conversion(file, info, *read.plan, &how) ||
        !tembra_multiply_size(count, how.stored_size, &bytes) ||
        !tembra_multiply_size(count, how.result_size, &pixel_bytes))
        return 0;
    const size_t image_count = tembra_image_count(info, first, last);
    if (!tembra_multiply_size(image_count, how.stored_size, &image_bytes))
        return 0;
    LONGLONG data_start = tembra_plain_data_start(file, info, image_count, image_bytes);
    if (data_start < 0)
        return 0;
    /* A file that ends before the last block of the pixels is complete,
     * padding included, is left to CFITSIO: it reads whole blocks, and
     * reports such a file in its own way. Its size is the one CFITSIO's
     * open found, under the lock `fd` holds. */
    unsigned long long blocks_end = (unsigned long long)data_start + (image_bytes + 2879) / 2880 * 2880;
    if ((unsigned long long)file->Fptr->logfilesize < blocks_end)
        return 0;
    const tembra_box_layout box = tembra_layout_box(info, first, last, how.stored_size);
    int threads = 1;
    if (bytes >= tembra_threaded_bytes)
        threads = (int)std::max(1u, std::min((unsigned)tembra_max_threads, std::thread::hardware_concurrency()));
    /* Each thread of a scaling conversion reads its chunks into a buffer
     * of its own, as each thread of a gathered box its spans of runs. */
    size_t buffer_bytes = 0;
    if (box.gathered)
        buffer_bytes = std::min(tembra_gather_buffer_bytes,
                                ((box.extents[0] - 1) * box.strides[0] + box.run) * how.stored_size);
    else if (how.scale)
        buffer_bytes = std::min(tembra_chunk_bytes, bytes);
    std::unique_ptr<unsigned char[]> owned[tembra_max_threads];
    unsigned char *buffers[tembra_max_threads] = {NULL};
    for (int t = 0; buffer_bytes > 0 && t < threads; t++) {
        owned[t].reset(new (std::nothrow) unsigned char[buffer_bytes]);
        buffers[t] = owned[t].get();
        if (!buffers[t])
            return 0;
    }
    tembra_advise_huge_pages(read.pixels, pixel_bytes);
    const tembra_run_reader reader = {read.fd, (off_t)data_start, (unsigned char *)read.pixels, box, how, buffer_bytes};
    /* CFITSIO's reader reports a data unit that ends early so. */
    if (!tembra_read_box_runs(reader, count, buffers, threads))
        *status = READ_ERROR;
    return 1;
}
