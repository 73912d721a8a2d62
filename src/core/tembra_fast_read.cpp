/*
 * Whole images at the speed of the disk: when an image's data unit holds
 * its pixels as the host stores them but for the byte order (FITS is
 * big-endian), the data unit is read straight into the result's storage
 * on a few threads, each swapping the bytes of its slice while they are in
 * the cache (and flipping their top bits for the unsigned conventions).
 * Scaled integers read as floating point go through a chunk buffer per
 * thread and are scaled on the way. Every other image is left to CFITSIO's reader, whose results
 * these are bit for bit.
 */
#include "tembra_core.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

/* Below this many bytes one thread reads the whole data unit: starting
 * more costs more than they save. */
static const size_t tembra_threaded_bytes = (size_t)8 << 20;
static const int tembra_max_threads = 8;
/* Each thread reads its slice in chunks of this size and swaps each chunk
 * while it is still in the cache. */
static const size_t tembra_chunk_bytes = (size_t)1 << 20;
/* Transparent huge pages come in this size. */
static const uintptr_t tembra_huge_page = (uintptr_t)2 << 20;

static inline uint16_t tembra_swapped(uint16_t value) { return __builtin_bswap16(value); }
static inline uint32_t tembra_swapped(uint32_t value) { return __builtin_bswap32(value); }
static inline uint64_t tembra_swapped(uint64_t value) { return __builtin_bswap64(value); }

/* The inner loop has a fixed count so that the compiler vectorises it at
 * -O2; a loop over a run-time count stays scalar, several times slower. */
template <typename Word>
static void tembra_swap_words(Word *words, size_t count)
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

void tembra_swap_bytes(void *elements, size_t count, size_t element_size)
{
    switch (element_size) {
    case 2: tembra_swap_words((uint16_t *)elements, count); break;
    case 4: tembra_swap_words((uint32_t *)elements, count); break;
    case 8: tembra_swap_words((uint64_t *)elements, count); break;
    default: break;
    }
}

/* Flips the top bit of each word: what BZERO 2^(bits - 1) with BSCALE 1
 * does to a stored integer of that width, read in the other signedness. */
template <typename Word>
static void tembra_flip_words(Word *words, size_t count)
{
    const Word top = (Word)((Word)1 << (sizeof(Word) * 8 - 1));
    const size_t block = 64;
    size_t k = 0;
    for (; k + block <= count; k += block) {
        for (size_t j = 0; j < block; j++)
            words[k + j] ^= top;
    }
    for (; k < count; k++)
        words[k] ^= top;
}

static void tembra_flip_sign(unsigned char *bytes, size_t size, size_t element_size)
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

template <typename Stored, typename Result>
static void tembra_scale_words(const Stored *stored, Result *pixels, size_t count, const tembra_conversion &how)
{
    const double bscale = how.bscale;
    const double bzero = how.bzero;
    if (!how.has_blank) {
        for (size_t k = 0; k < count; k++)
            pixels[k] = (Result)(stored[k] * bscale + bzero);
        return;
    }
    const Stored blank = (Stored)how.blank;
    const Result nan = std::numeric_limits<Result>::quiet_NaN();
    for (size_t k = 0; k < count; k++)
        pixels[k] = stored[k] == blank ? nan : (Result)(stored[k] * bscale + bzero);
}

template <typename Result>
static void tembra_scale_stored(const unsigned char *stored, Result *pixels, size_t count,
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

/* Reads stored values [begin, end) of the data unit at `data_start` of the
 * file `fd` in chunks and converts each chunk into the same pixels of
 * `out` while it is in the cache: in place when a pixel is as wide as its
 * stored value, else through `buffer`, which holds a chunk. 0 when the file
 * ends early or cannot be read. */
static int tembra_read_slice(int fd, off_t data_start, unsigned char *out, size_t begin, size_t end,
                             const tembra_conversion &how, unsigned char *buffer)
{
    const size_t chunk = tembra_chunk_bytes / how.stored_size;
    for (size_t at = begin; at < end;) {
        size_t count = std::min(chunk, end - at);
        size_t size = count * how.stored_size;
        unsigned char *stored = how.scale ? buffer : out + at * how.stored_size;
        size_t done = 0;
        while (done < size) {
            off_t offset = data_start + (off_t)(at * how.stored_size + done);
            ssize_t got = pread(fd, stored + done, size - done, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return 0;
            done += (size_t)got;
        }
        tembra_to_host_order(stored, size, how.stored_size);
        if (how.flip)
            tembra_flip_sign(stored, size, how.stored_size);
        if (how.scale && how.result_size == 4)
            tembra_scale_stored(stored, (float *)out + at, count, how);
        else if (how.scale)
            tembra_scale_stored(stored, (double *)out + at, count, how);
        at += count;
    }
    return 1;
}

/* Reads the data unit on `threads` threads, each its own slice of whole
 * elements and, for a scaling conversion, its own buffer of `buffers`; 0
 * when a slice could not be read. A thread that cannot be started leaves
 * its slice to the calling thread. Every thread is joined before the
 * function returns. */
static int tembra_read_data_unit(int fd, off_t data_start, unsigned char *out, size_t count,
                                 const tembra_conversion &how, unsigned char *const *buffers, int threads)
{
    int read[tembra_max_threads] = {0};
    bool started[tembra_max_threads] = {false};
    std::thread workers[tembra_max_threads];
    auto read_slice = [&](int t) {
        size_t begin = count / (size_t)threads * (size_t)t;
        size_t end = t + 1 == threads ? count : begin + count / (size_t)threads;
        read[t] = tembra_read_slice(fd, data_start, out, begin, end, how, buffers[t]);
    };
    for (int t = 1; t < threads; t++) {
        try {
            workers[t] = std::thread(read_slice, t);
            started[t] = true;
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    read_slice(0);
    for (int t = 1; t < threads; t++) {
        if (started[t])
            workers[t].join();
        else
            read_slice(t);
    }
    return std::all_of(read, read + threads, [](int slice_read) { return slice_read != 0; });
}

/* Asks for huge pages on the 2 MB-aligned interior of large storage before
 * it is first touched: the kernel then maps it with a fraction of the page
 * faults. A hint only; its failure changes nothing. */
static void tembra_advise_huge_pages(void *pixels, size_t bytes)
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
    /* Compressed or in-memory files are CFITSIO's. */
    if (ffurlt(file, urltype, &status) || strcmp(urltype, "file://") != 0)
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

int tembra_fast_read(fitsfile *file, int fd, const tembra_info *info, const tembra_read_plan &plan, void *pixels,
                     size_t count, int *status)
{
    /* Without scaling, or with that of the unsigned conventions, BLANK
     * changes nothing: no null value is asked for. */
    tembra_conversion how;
    size_t bytes;
    size_t pixel_bytes;
    if (*status || !tembra_plan_conversion(file, info, plan, &how) ||
        !tembra_multiply_size(count, how.stored_size, &bytes) ||
        !tembra_multiply_size(count, how.result_size, &pixel_bytes))
        return 0;
    if (fd < 0)
        return 0;
    LONGLONG data_start = tembra_plain_data_start(file, info, count, bytes);
    if (data_start < 0)
        return 0;
    /* A file that ends before the last block of the pixels is complete,
     * padding included, is left to CFITSIO: it reads whole blocks, and
     * reports such a file in its own way. */
    unsigned long long blocks_end = (unsigned long long)data_start + (bytes + 2879) / 2880 * 2880;
    struct stat file_status;
    if (fstat(fd, &file_status) != 0 || !S_ISREG(file_status.st_mode) ||
        (unsigned long long)file_status.st_size < blocks_end)
        return 0;
    int threads = 1;
    if (bytes >= tembra_threaded_bytes)
        threads = (int)std::max(1u, std::min((unsigned)tembra_max_threads, std::thread::hardware_concurrency()));
    /* Each thread of a scaling conversion reads its chunks into a buffer
     * of its own; without them CFITSIO does the read. */
    std::unique_ptr<unsigned char[]> owned[tembra_max_threads];
    unsigned char *buffers[tembra_max_threads] = {NULL};
    for (int t = 0; how.scale && t < threads; t++) {
        owned[t].reset(new (std::nothrow) unsigned char[tembra_chunk_bytes]);
        buffers[t] = owned[t].get();
        if (!buffers[t])
            return 0;
    }
    tembra_advise_huge_pages(pixels, pixel_bytes);
    /* CFITSIO's reader reports a data unit that ends early so. */
    if (!tembra_read_data_unit(fd, (off_t)data_start, (unsigned char *)pixels, count, how, buffers, threads))
        *status = READ_ERROR;
    return 1;
}
