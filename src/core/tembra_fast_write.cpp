/*
 * Images and boxes written at the speed of the disk: when the stored
 * values are the host array's elements but for the byte order (and, for
 * the unsigned conventions, their top bits), CFITSIO writes the header and
 * sizes the HDU, and the pixels then go to their runs of the data unit by
 * positioned writes, on a few threads for a large array, each putting its
 * slice into FITS order through a chunk buffer of its own while it is in
 * the cache. A whole data unit is written so only to the temporary that
 * replaces the target once complete, or after the end of a file whose
 * journal puts its length back; a box, to the copy that replaces it or to
 * the file itself once its journal holds the runs the box changes.
 * A write stays as safe as CFITSIO's own. Every other write is left to
 * CFITSIO, whose files these are byte for byte.
 */
#include "tembra_writers.h"

#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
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

/* Where the array's elements go: runs of `run` elements, the first at
 * byte `start` of the file and the others, in the array's order, along the
 * axes after the run's with their extents and strides in bytes. A whole
 * data unit, or a box of whole rows of whole planes, is one run. */
struct tembra_runs {
    off_t start = 0;
    size_t run = 0;
    std::vector<size_t> extents;
    std::vector<off_t> strides;
};

/* The place in the file of run `r`. */
static off_t tembra_run_offset(const tembra_runs &runs, size_t r)
{
    off_t offset = runs.start;
    for (size_t k = 0; k < runs.extents.size(); k++) {
        offset += (off_t)(r % runs.extents[k]) * runs.strides[k];
        r /= runs.extents[k];
    }
    return offset;
}

/* The runs of the box between `first` and `last` of an image of
 * `element_size`-byte pixels whose data unit starts at `data_start`: its
 * first axes that the image holds whole and the next one make a run. */
static tembra_runs tembra_box_runs_of(const tembra_info *info, const long *first, const long *last,
                                      size_t element_size, off_t data_start)
{
    tembra_runs runs;
    runs.start = data_start;
    runs.run = 1;
    off_t stride = (off_t)element_size;
    int k = 0;
    for (bool whole = true; k < info->naxis && whole; k++) {
        whole = first[k] == 1 && last[k] == info->naxes[k];
        runs.run *= (size_t)(last[k] - first[k] + 1);
        runs.start += (off_t)(first[k] - 1) * stride;
        stride *= info->naxes[k];
    }
    for (; k < info->naxis; k++) {
        runs.extents.push_back((size_t)(last[k] - first[k] + 1));
        runs.strides.push_back(stride);
        runs.start += (off_t)(first[k] - 1) * stride;
        stride *= info->naxes[k];
    }
    return runs;
}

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

/* Hands `put` elements [begin, end) of `elements` in FITS order, chunk by
 * chunk through `buffer`, with the place in the file of each; bytes that
 * need no change come from the array itself. 0 when a chunk's put failed. */
template <typename Put>
static int tembra_for_each_chunk(const tembra_runs &runs, const unsigned char *elements, size_t begin, size_t end,
                                 const tembra_store &how, unsigned char *buffer, Put put)
{
    const size_t chunk = tembra_write_chunk_bytes / how.element_size;
    const bool as_is = how.element_size == 1 && !how.flip;
    for (size_t at = begin; at < end;) {
        size_t within = at % runs.run;
        size_t count = std::min(std::min(chunk, end - at), runs.run - within);
        const unsigned char *from = elements + at * how.element_size;
        if (!as_is)
            tembra_store_chunk(from, buffer, count, how);
        off_t offset = tembra_run_offset(runs, at / runs.run) + (off_t)(within * how.element_size);
        if (!put(offset, as_is ? from : buffer, count * how.element_size))
            return 0;
        at += count;
    }
    return 1;
}

/* What the threads of a write share: the descriptor written through, the
 * runs the `count` elements of `elements` go to, how they are stored, and
 * a buffer for each of the `threads` threads. */
struct tembra_run_writer {
    int fd;
    const tembra_runs &runs;
    const unsigned char *elements;
    size_t count;
    const tembra_store &how;
    unsigned char *const *buffers;
    int threads;
};

/* Writes elements [begin, end) to their places in the runs, one positioned
 * write per chunk through `buffer`. */
static int tembra_write_slice(const tembra_run_writer &writer, size_t begin, size_t end, unsigned char *buffer)
{
    const int fd = writer.fd;
    return tembra_for_each_chunk(writer.runs, writer.elements, begin, end, writer.how, buffer,
                                 [fd](off_t offset, const unsigned char *bytes, size_t length) {
                                     return tembra_pwrite_all(fd, bytes, length, offset);
                                 });
}

/* Writes the elements to their runs on the threads, each its own slice of
 * whole elements with its own buffer. 0 when a slice could not be
 * written. */
static int tembra_write_runs(const tembra_run_writer &writer)
{
    const size_t count = writer.count;
    const int threads = writer.threads;
    return tembra_on_threads(threads, [&](int t) {
        size_t begin = count / (size_t)threads * (size_t)t;
        size_t end = t + 1 == threads ? count : begin + count / (size_t)threads;
        return tembra_write_slice(writer, begin, end, writer.buffers[t]);
    });
}

/* Announces to the journal of a write in place what its saved units hold
 * after each of the writes that tembra_write_slice makes of the box's
 * `count` elements on one thread; the rest of each unit as the locked file
 * (`file`) holds it. 0 when the journal could not take it. */
static int tembra_announce_runs(const tembra_journal &journal, int file, const tembra_runs &runs,
                                const unsigned char *elements, size_t count, const tembra_store &how,
                                unsigned char *buffer)
{
    tembra_announcement announcement(journal);
    return tembra_for_each_chunk(runs, elements, 0, count, how, buffer,
                                 [&](off_t offset, const unsigned char *bytes, size_t length) {
                                     return announcement.overlay(offset, bytes, length, file);
                                 }) &&
           announcement.send();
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
    if (type->data_class == stored->stored && bzero == 0)
        return 1;
    how->flip = true;
    return stored->convention_bzero != 0 && bzero == stored->convention_bzero && type->data_class == stored->shifted;
}

/* 1 when pixstore must leave the writing of its data to CFITSIO: for a
 * comparison of the two in the tests. */
int tembra_cfitsio_writes()
{
    const char *value = getenv("TEMBRA_CFITSIO_WRITES");
    return value && *value;
}

/* 1 when CFITSIO writes the open file on the disk itself, not in memory.
 * ffurlt: fits_url_type. */
static int tembra_disk_file(fitsfile *file)
{
    char urltype[FLEN_FILENAME];
    int status = 0;
    return ffurlt(file, urltype, &status) == 0 && strcmp(urltype, "file://") == 0;
}

/* The descriptor of the copy that replaces the target, when CFITSIO writes
 * to it, at any HDU; -1 for any other write. */
static int tembra_copy_descriptor(const tembra_writing &writing)
{
    if (writing.temporary.empty() || writing.open_name.compare(0, writing.temporary.size(), writing.temporary) != 0)
        return -1;
    return writing.temporary_descriptor;
}

/* A descriptor of the file a box write in place goes to, the write's own
 * once its journal is made, or of the copy that replaces it; -1 when the
 * file is not the one locked, or a write in place has no journal to put
 * it back. Borrowed: *own is -1. */
static int tembra_box_descriptor(fitsfile *file, const tembra_writing &writing, int *own)
{
    *own = -1;
    if (writing.anew || !tembra_disk_file(file))
        return -1;
    if (!writing.temporary.empty())
        return tembra_copy_descriptor(writing);
    return writing.journal.name.empty() ? -1 : writing.write_descriptor;
}

int tembra_data_unit_descriptor(fitsfile *file, const tembra_writing &writing, int *own)
{
    *own = -1;
    if (!tembra_disk_file(file))
        return -1;
    if (writing.appends && writing.temporary.empty())
        return tembra_box_descriptor(file, writing, own);
    if (tembra_copy_descriptor(writing) >= 0)
        return tembra_copy_descriptor(writing);
    if (writing.temporary.empty() || writing.open_name != "!" + writing.temporary)
        return -1;
    *own = open(writing.temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    struct stat file_status;
    if (*own >= 0 && (fstat(*own, &file_status) != 0 || !S_ISREG(file_status.st_mode))) {
        close(*own);
        *own = -1;
    }
    return *own;
}

/* Writes the pixels and, for a new data unit, its zero fill to
 * [data_end - fill, data_end) through the writer's descriptor; WRITE_ERROR
 * when the file takes fewer bytes. */
static int tembra_write_pixels(const tembra_run_writer &writer, LONGLONG data_end, size_t fill)
{
    const unsigned char zeros[2880] = {0};
    if (!tembra_write_runs(writer) || !tembra_pwrite_all(writer.fd, zeros, fill, (off_t)(data_end - (LONGLONG)fill)))
        return WRITE_ERROR;
    return 0;
}

/* Sizes the copy's HDU for the new image itself: its data unit becomes a
 * hole of the new length, the HDUs after it move to its new end, and its
 * size keywords are first changed so that they declare that length, which
 * ffrsim then finds and neither fills nor moves; its own changes of the
 * keywords then leave the header as they would have. Any other write is
 * left to ffrsim as it is. ffghprll:
 * fits_get_img_paramll with the random groups' counts; ffmkyj:
 * fits_modify_key_lng, "&" keeping the comment. */
static void tembra_size_copied_hdu(fitsfile *file, int image_type, int naxis, const long *naxes,
                                   const tembra_writing &writing, int *status)
{
    int simple, old_bitpix, old_naxis, extend;
    LONGLONG old_naxes[9];
    long pcount, gcount;
    int checked = 0;
    const tembra_class_type *type = tembra_type_of_image_type(image_type);
    const int fd = tembra_copy_descriptor(writing);
    if (writing.anew || fd < 0 || tembra_cfitsio_writes() || !type || !tembra_disk_file(file) ||
        ffghprll(file, 9, &simple, &old_bitpix, &old_naxis, old_naxes, &pcount, &gcount, &extend, &checked) ||
        old_naxis < 1 || old_naxis > 9 || pcount != 0 || gcount != 1)
        return;
    /* The old lengths come from the file: a product they overflow is left
     * to ffrsim. */
    LONGLONG bytes = naxis == 0 ? 0 : (LONGLONG)type->element_size;
    LONGLONG old_bytes = std::abs(old_bitpix) / 8;
    bool overflows = false;
    for (int k = 0; k < naxis; k++)
        overflows |= __builtin_mul_overflow(bytes, (LONGLONG)naxes[k], &bytes);
    for (int k = 0; k < old_naxis; k++)
        overflows |= __builtin_mul_overflow(old_bytes, old_naxes[k], &old_bytes);
    if (overflows || bytes > LLONG_MAX - 2879 || old_bytes > LLONG_MAX - 2879 ||
        (bytes + 2879) / 2880 == (old_bytes + 2879) / 2880)
        return;
    /* What follows the data unit in the copy, flushed, is the HDUs after
     * it; the buffers dropped hold nothing of the bytes moved. A last HDU
     * may end short of its data unit's end. ffflsh: fits_flush_buffer;
     * ffghadll: fits_get_hduaddrll. */
    LONGLONG header_start, data_start, data_end;
    struct stat copy_status;
    if (ffflsh(file, TRUE, &checked) || ffghadll(file, &header_start, &data_start, &data_end, &checked) ||
        fstat(fd, &copy_status) != 0)
        return;
    const LONGLONG copy_end = (LONGLONG)copy_status.st_size;
    const LONGLONG following = copy_end > data_end ? copy_end - data_end : 0;
    if ((following > 0 && file->Fptr->logfilesize != copy_end) || file->Fptr->logfilesize > std::max(copy_end, data_end))
        return;
    const LONGLONG new_end = data_start + (bytes + 2879) / 2880 * 2880;
    if ((following > 0 && !tembra_move_bytes(fd, (off_t)data_end, (off_t)copy_end, (off_t)new_end)) ||
        ftruncate(fd, (off_t)(new_end + following)) != 0) {
        *status = WRITE_ERROR;
        return;
    }
    file->Fptr->filesize = new_end + following;
    file->Fptr->logfilesize = new_end + following;
    ffmkyj(file, "BITPIX", BYTE_IMG, "&", status);
    for (int k = 0; k < old_naxis; k++) {
        char keyword[FLEN_KEYWORD];
        ffkeyn("NAXIS", k + 1, keyword, status);
        ffmkyj(file, keyword, k == 0 ? bytes : 1, "&", status);
    }
}

int tembra_resize_image(fitsfile *file, int image_type, int naxis, long *naxes, const tembra_writing &writing,
                        int *status)
{
    if (*status == 0)
        tembra_size_copied_hdu(file, image_type, naxis, naxes, writing, status);
    return ffrsim(file, image_type, naxis, naxes, status);
}

int tembra_fast_write(fitsfile *file, const tembra_box_write &pixels, const tembra_writing &writing, int *status)
{
    const tembra_array &array = *pixels.data;
    const tembra_info *info = pixels.info;
    tembra_store how;
    size_t bytes;
    size_t image_bytes = 1;
    int sized = 1;
    for (int k = 0; k < info->naxis; k++)
        sized = sized && tembra_multiply_size(image_bytes, (size_t)info->naxes[k], &image_bytes);
    const bool box = pixels.box;
    if (*status || array.count() == 0 || tembra_cfitsio_writes() || (box && writing.box.empty()) ||
        !tembra_plan_store(file, array, pixels.mode, &how) ||
        !tembra_multiply_size(array.count(), how.element_size, &bytes) || !sized || !tembra_multiply_size(image_bytes, how.element_size, &image_bytes) || image_bytes < bytes)
        return 0;
    /* Flushed and dropped, CFITSIO's buffers hold nothing of the data
     * unit that a later flush, or its close, would write over the pixels.
     * ffflsh: fits_flush_buffer; ffghadll: fits_get_hduaddrll. */
    LONGLONG header_start;
    LONGLONG data_start;
    LONGLONG data_end;
    int checked = 0;
    if (box && !tembra_announce_buffers(file, writing.journal)) {
        *status = WRITE_ERROR;
        return 1;
    }
    if (ffflsh(file, TRUE, &checked) || ffghadll(file, &header_start, &data_start, &data_end, &checked) ||
        data_start < 0 || data_end - data_start != ((LONGLONG)image_bytes + 2879) / 2880 * 2880 ||
        (unsigned long long)data_end > (unsigned long long)std::numeric_limits<off_t>::max() ||
        (box && data_end > file->Fptr->logfilesize))
        return 0;
    /* A box in place is written on one thread, in the order its journal
     * announces. */
    int threads = 1;
    if (bytes >= tembra_threaded_write_bytes && writing.journal.name.empty())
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
    int fd = box ? tembra_box_descriptor(file, writing, &own) : tembra_data_unit_descriptor(file, writing, &own);
    if (fd < 0)
        return 0;
    const tembra_runs runs =
        tembra_box_runs_of(info, pixels.first, pixels.last, how.element_size, (off_t)data_start);
    const size_t fill = box ? 0 : (size_t)(data_end - data_start) - bytes;
    if (box && !tembra_announce_runs(writing.journal, writing.lock.descriptor(), runs,
                                     (const unsigned char *)array.data, array.count(), how, buffers[0]))
        *status = WRITE_ERROR;
    const tembra_run_writer writer = {fd, runs, (const unsigned char *)array.data, array.count(), how, buffers,
                                      threads};
    if (*status == 0)
        *status = tembra_write_pixels(writer, data_end, fill);
    if (own >= 0)
        close(own);
    if (*status == 0)
        tembra_data_unit_written(file, data_end);
    return 1;
}

void tembra_data_unit_written(fitsfile *file, LONGLONG data_end)
{
    /* CFITSIO knows the file's size from its own writes only. Told that it
     * holds the new data unit, its close reads the fill back and finds it
     * right, rather than writing zeros from its old end over the data;
     * tembra_finish_write then expects the file to end there. */
    file->Fptr->filesize = std::max(file->Fptr->filesize, data_end);
    file->Fptr->logfilesize = std::max(file->Fptr->logfilesize, data_end);
}
