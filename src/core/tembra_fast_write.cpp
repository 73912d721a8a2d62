/*
 * Whole images written at the speed of the disk: when the stored values of
 * a new data unit are the host array's elements but for the byte order
 * (and, for the unsigned conventions, their top bits), CFITSIO writes the
 * header and sizes the HDU, and the data unit is then written with
 * positioned writes on a few threads, each putting its slice into FITS
 * order through a chunk buffer of its own while it is in the cache. Only
 * the temporary that replaces the target once complete is written so, so
 * that a write stays as safe as CFITSIO's own. Every other write is left to
 * CFITSIO, whose files these are byte for byte.
 */
#include "tembra_core.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

/* Below this many bytes one thread writes the whole data unit. The kernel
 * takes the writes to one file one at a time: a few threads overlap the
 * conversion of their chunks with the others' writes, and more (measured)
 * only wait for the file. */
static const size_t tembra_threaded_write_bytes = (size_t)8 << 20;
static const int tembra_max_write_threads = 3;
/* Each thread converts and writes its slice in chunks of this size. */
static const size_t tembra_write_chunk_bytes = (size_t)1 << 20;

/* How the host's elements become stored values: as they are but for the
 * byte order, or with their top bits flipped too. */
struct tembra_store {
    size_t element_size = 0;
    bool flip = false;
};

/* Copies words into FITS order, their top bits flipped where `top` has
 * its bit set. The inner loop has a fixed count so that the compiler
 * vectorises it; the copy is swapped while it is in the cache. */
template <typename Word>
static void tembra_store_words(const Word *in, Word *out, size_t count, Word top)
{
    const size_t block = 64;
    size_t k = 0;
    for (; k + block <= count; k += block) {
        for (size_t j = 0; j < block; j++)
            out[k + j] = (Word)(in[k + j] ^ top);
    }
    for (; k < count; k++)
        out[k] = (Word)(in[k] ^ top);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    tembra_swap_bytes(out, count, sizeof(Word));
#endif
}

template <typename Word>
static void tembra_store_typed(const void *in, void *out, size_t count, bool flip)
{
    const Word top = flip ? (Word)((Word)1 << (sizeof(Word) * 8 - 1)) : (Word)0;
    tembra_store_words((const Word *)in, (Word *)out, count, top);
}

static void tembra_store_chunk(const unsigned char *in, unsigned char *out, size_t count, const tembra_store &how)
{
    switch (how.element_size) {
    case 1: tembra_store_typed<uint8_t>(in, out, count, how.flip); break;
    case 2: tembra_store_typed<uint16_t>(in, out, count, how.flip); break;
    case 4: tembra_store_typed<uint32_t>(in, out, count, how.flip); break;
    case 8: tembra_store_typed<uint64_t>(in, out, count, how.flip); break;
    default: break;
    }
}

/* Writes all `size` bytes at `offset`; 0 when the file takes fewer. */
static int tembra_pwrite_all(int fd, const unsigned char *bytes, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        ssize_t put = pwrite(fd, bytes + done, size - done, offset + (off_t)done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 0;
        done += (size_t)put;
    }
    return 1;
}

/* Writes elements [begin, end) of `elements` to their places in the data
 * unit at `data_start`, chunk by chunk through `buffer`; bytes that need
 * no change go from the array itself. */
static int tembra_write_slice(int fd, off_t data_start, const unsigned char *elements, size_t begin, size_t end,
                              const tembra_store &how, unsigned char *buffer)
{
    const size_t chunk = tembra_write_chunk_bytes / how.element_size;
    const bool as_is = how.element_size == 1 && !how.flip;
    for (size_t at = begin; at < end;) {
        size_t count = std::min(chunk, end - at);
        const unsigned char *from = elements + at * how.element_size;
        if (!as_is)
            tembra_store_chunk(from, buffer, count, how);
        if (!tembra_pwrite_all(fd, as_is ? from : buffer, count * how.element_size,
                               data_start + (off_t)(at * how.element_size)))
            return 0;
        at += count;
    }
    return 1;
}

/* Writes the data unit on `threads` threads, each its own slice of whole
 * elements with its own buffer; a thread that cannot be started leaves its
 * slice to the calling thread. 0 when a slice could not be written. */
static int tembra_write_data_unit(int fd, off_t data_start, const unsigned char *elements, size_t count,
                                  const tembra_store &how, unsigned char *const *buffers, int threads)
{
    int written[tembra_max_write_threads] = {0};
    bool started[tembra_max_write_threads] = {false};
    std::thread workers[tembra_max_write_threads];
    auto write_slice = [&](int t) {
        size_t begin = count / (size_t)threads * (size_t)t;
        size_t end = t + 1 == threads ? count : begin + count / (size_t)threads;
        written[t] = tembra_write_slice(fd, data_start, elements, begin, end, how, buffers[t]);
    };
    for (int t = 1; t < threads; t++) {
        try {
            workers[t] = std::thread(write_slice, t);
            started[t] = true;
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    write_slice(0);
    for (int t = 1; t < threads; t++) {
        if (started[t])
            workers[t].join();
        else
            write_slice(t);
    }
    return std::all_of(written, written + threads, [](int slice_written) { return slice_written != 0; });
}

/* The BSCALE or BZERO of the open HDU, `absent` without one; *known
 * becomes 0 when it cannot be read. ffgky: fits_read_key; ffpmrk and
 * ffcmrk drop the message of a missing keyword. */
static double tembra_scaling_value(fitsfile *file, const char *keyword, double absent, int *known)
{
    double value = absent;
    int status = 0;
    ffpmrk();
    ffgky(file, TDOUBLE, keyword, &value, NULL, &status);
    ffcmrk();
    if (status != 0 && status != KEY_NO_EXIST)
        *known = 0;
    return status == 0 ? value : absent;
}

/* How CFITSIO would store the array in the sized HDU, when that is the
 * elements' own bits: a class whose values the BITPIX stores unscaled, or
 * the class of its unsigned convention (or signed bytes) with the
 * convention's BZERO and BSCALE 1. 0 when CFITSIO must convert them. The
 * raw mode stores the values as they are, whatever the header's scaling.
 * ffgidt: fits_get_img_type, the stored BITPIX. */
static int tembra_plan_store(fitsfile *file, const tembra_array &array, tembra_mode mode, tembra_store *how)
{
    const tembra_class_type *type = tembra_type_of_data(array.data_class);
    int bitpix = 0;
    int status = 0;
    if (!type || ffgidt(file, &bitpix, &status))
        return 0;
    const tembra_bitpix_type *stored = tembra_type_of_bitpix(bitpix);
    if (!stored || (size_t)std::abs(bitpix) / 8 != type->element_size)
        return 0;
    int known = 1;
    double bscale = 1;
    double bzero = 0;
    if (mode != TEMBRA_MODE_RAW) {
        bscale = tembra_scaling_value(file, "BSCALE", 1, &known);
        bzero = tembra_scaling_value(file, "BZERO", 0, &known);
    }
    if (!known || bscale != 1)
        return 0;
    how->element_size = type->element_size;
    if (type->class_id == stored->stored && bzero == 0)
        return 1;
    how->flip = true;
    return stored->convention_bzero != 0 && bzero == stored->convention_bzero && type->class_id == stored->shifted;
}

/* 1 when pixstore must leave the writing of its data to CFITSIO: for a
 * comparison of the two in the tests. */
static int tembra_cfitsio_writes()
{
    const char *value = getenv("TEMBRA_CFITSIO_WRITES");
    return value && *value;
}

/* A descriptor of the temporary that CFITSIO writes the HDU to, its own or
 * `*own`; -1 when the write is not one to a whole new temporary, or to the
 * primary HDU of a copy: one in place, or of an HDU a name selects in a
 * copy. A new file's temporary may hold the extension appended after its
 * empty primary HDU. ffurlt: fits_url_type. */
static int tembra_temporary_descriptor(fitsfile *file, const tembra_writing &writing, int *own)
{
    char urltype[FLEN_FILENAME];
    int status = 0;
    *own = -1;
    if (writing.temporary.empty() || ffurlt(file, urltype, &status) || strcmp(urltype, "file://") != 0)
        return -1;
    if (writing.open_name == writing.temporary && writing.temporary_descriptor >= 0)
        return writing.temporary_descriptor;
    if (writing.open_name != "!" + writing.temporary)
        return -1;
    *own = open(writing.temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    struct stat file_status;
    if (*own >= 0 && (fstat(*own, &file_status) != 0 || !S_ISREG(file_status.st_mode))) {
        close(*own);
        *own = -1;
    }
    return *own;
}

/* Writes the pixels and the zero fill of the sized HDU's data unit
 * [data_start, data_end) through `fd`; WRITE_ERROR when the file takes
 * fewer bytes. */
static int tembra_write_pixels(int fd, const tembra_array &array, const tembra_store &how, LONGLONG data_start,
                               LONGLONG data_end, unsigned char *const *buffers, int threads)
{
    const size_t bytes = array.count() * how.element_size;
    const unsigned char zeros[2880] = {0};
    const size_t fill = (size_t)(data_end - data_start) - bytes;
    if (!tembra_write_data_unit(fd, (off_t)data_start, (const unsigned char *)array.data, array.count(), how,
                                buffers, threads) ||
        !tembra_pwrite_all(fd, zeros, fill, (off_t)(data_start + (LONGLONG)bytes)))
        return WRITE_ERROR;
    return 0;
}

int tembra_fast_write(fitsfile *file, const tembra_array &array, tembra_mode mode, const tembra_writing &writing,
                      int *status)
{
    tembra_store how;
    size_t bytes;
    if (*status || array.count() == 0 || tembra_cfitsio_writes() || !tembra_plan_store(file, array, mode, &how) ||
        !tembra_multiply_size(array.count(), how.element_size, &bytes))
        return 0;
    /* Flushed and dropped, CFITSIO's buffers hold nothing of the data
     * unit that a later flush would write over the pixels. ffflsh:
     * fits_flush_buffer; ffghadll: fits_get_hduaddrll. */
    LONGLONG header_start;
    LONGLONG data_start;
    LONGLONG data_end;
    int checked = 0;
    if (ffflsh(file, TRUE, &checked) || ffghadll(file, &header_start, &data_start, &data_end, &checked) ||
        data_start < 0 || data_end - data_start != ((LONGLONG)bytes + 2879) / 2880 * 2880 ||
        (unsigned long long)data_end > (unsigned long long)std::numeric_limits<off_t>::max())
        return 0;
    int threads = 1;
    if (bytes >= tembra_threaded_write_bytes)
        threads = (int)std::max(1u, std::min((unsigned)tembra_max_write_threads, std::thread::hardware_concurrency()));
    std::unique_ptr<unsigned char[]> owned[tembra_max_write_threads];
    unsigned char *buffers[tembra_max_write_threads] = {NULL};
    for (int t = 0; t < threads; t++) {
        owned[t].reset(new (std::nothrow) unsigned char[tembra_write_chunk_bytes]);
        buffers[t] = owned[t].get();
        if (!buffers[t])
            return 0;
    }
    int own;
    int fd = tembra_temporary_descriptor(file, writing, &own);
    if (fd < 0)
        return 0;
    *status = tembra_write_pixels(fd, array, how, data_start, data_end, buffers, threads);
    if (own >= 0)
        close(own);
    /* CFITSIO knows the file's size from its own writes only. Told that it
     * holds the data unit, its close reads the fill back and finds it
     * right, rather than writing zeros from its old end over the pixels;
     * tembra_finish_write then expects the file to end there. */
    if (*status == 0) {
        file->Fptr->filesize = std::max(file->Fptr->filesize, data_end);
        file->Fptr->logfilesize = std::max(file->Fptr->logfilesize, data_end);
    }
    return 1;
}
