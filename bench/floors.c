/*
 * The floors of the benchmark: the time CFITSIO itself takes to read or write
 * an image, and the time the machine takes to do the work tembra does with
 * no FITS library at all, which no FITS reader or writer can beat. Prints
 * the median of REPS runs in seconds, after one untimed run.
 *
 * Every read goes into memory allocated inside the timed region (a result
 * needs fresh pages), which is freed outside it. Every write starts from
 * pixels that hold the values of an image file, read before the clock
 * starts (a caller's array exists before the call). A new file's previous
 * one is deleted outside the timed region.
 *
 * usage: floors read FILE REPS           whole-array reader (ffgpv)
 *        floors box FILE REPS FIRST LAST subset reader (ffgsv) of the box from pixel FIRST to
 *                                        LAST, each a comma-separated list (1,1 8192,4000);
 *                                        opens and closes the file each run
 *        floors write FILE REPS LIKE     writes an image shaped like LIKE (ffppr), no sync
 *        floors sync FILE REPS LIKE      the same, then fsync of the new file and of its folder
 *        floors overwrite FILE REPS      writes FILE's image over itself in place (ffppr after
 *                                        ffopen of the file for writing), no sync
 *        floors pread FILE REPS THREADS [huge]
 *                                        pread of the data unit and byte swap on THREADS
 *                                        threads; checked once against ffgpv. With "huge",
 *                                        the memory is first advised to be backed by
 *                                        transparent huge pages, as tembra's reader does
 *        floors scale FILE REPS THREADS  a 'physical' read of a scaled 16-bit image as tembra's reader
 *                                        does it: each thread preads its slice of the data unit in
 *                                        chunks into a buffer of its own, swaps them and scales them
 *                                        (BSCALE, BZERO, BLANK as NaN) into single pixels in memory
 *                                        advised to be huge pages; checked once against ffgpv with
 *                                        NaN as the null value
 *        floors list FILE REPS [walk]    CFITSIO's listing of the HDUs: open, their count
 *                                        (fits_get_num_hdus, which moves through them all), each
 *                                        HDU moved to in turn, its EXTNAME, EXTVER, type and size
 *                                        (axes, or rows and columns) read, close. With "walk", no
 *                                        count: each HDU moved to until the end of the file
 *        floors boxpread FILE REPS FIRST LAST THREADS
 *                                        the box read as tembra's byte reader reads it, with
 *                                        no FITS library: open, pread of each of its runs
 *                                        (the first axes the box holds whole and the next
 *                                        one make a run) into memory from malloc, byte swap,
 *                                        close; a box of one run of 8 MB or more on THREADS
 *                                        threads into memory advised to be huge pages, as
 *                                        tembra's reader does; checked once against ffgsv
 *        floors store FILE REPS LIKE THREADS
 *                                        a new file of LIKE's header and pixels: the pixels
 *                                        swapped and written with pwrite on THREADS threads,
 *                                        then fsync of the file and of its folder
 *        floors replace FILE REPS LIKE THREADS
 *                                        FILE replaced by LIKE's image as a crash-safe
 *                                        replacement does it: FILE's header copied into a
 *                                        new file beside it, LIKE's header and pixels
 *                                        written there (as store), fsync, the rename over
 *                                        FILE and fsync of the folder
 *        floors journal FILE REPS FIRST SIZE
 *                                        a box of SIZE (columns,rows) at FIRST written in
 *                                        place into FILE's 2-D image as a journalled write
 *                                        does it: the old header and the old bytes of each
 *                                        row of the box written to a journal beside FILE,
 *                                        fsync of it and of the folder, the new rows written
 *                                        with pwrite, fsync of FILE, the journal removed and
 *                                        the folder synced again
 */
#include <fcntl.h>
#include <fitsio.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#define CHUNK ((size_t)1 << 20)
#define MAX_THREADS 64

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int compare(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

struct image {
    int bitpix, naxis, datatype;
    long naxes[9], count;
    size_t element;
    LONGLONG data_start;
    double bscale, bzero; /* 1 and 0 where the header has none */
    int has_blank;
    long blank;
};

static int describe(const char *name, struct image *image)
{
    fitsfile *file;
    int status = 0;
    LONGLONG header_start, data_end;
    ffopen(&file, name, READONLY, &status);
    ffgidt(file, &image->bitpix, &status);
    ffgidm(file, &image->naxis, &status);
    ffgisz(file, 9, image->naxes, &status);
    ffghadll(file, &header_start, &image->data_start, &data_end, &status); /* fits_get_hduaddrll */
    int missing = 0;
    image->bscale = 1;
    image->bzero = 0;
    ffgky(file, TDOUBLE, "BSCALE", &image->bscale, NULL, &missing);
    missing = 0;
    ffgky(file, TDOUBLE, "BZERO", &image->bzero, NULL, &missing);
    missing = 0;
    image->has_blank = ffgky(file, TLONG, "BLANK", &image->blank, NULL, &missing) == 0;
    ffcmsg();
    ffclos(file, &status);
    image->count = 1;
    for (int k = 0; k < image->naxis; k++)
        image->count *= image->naxes[k];
    switch (image->bitpix) {
    case BYTE_IMG: image->datatype = TBYTE; image->element = 1; break;
    case SHORT_IMG: image->datatype = TSHORT; image->element = 2; break;
    case LONG_IMG: image->datatype = TINT; image->element = 4; break;
    case FLOAT_IMG: image->datatype = TFLOAT; image->element = 4; break;
    default: image->datatype = TDOUBLE; image->element = 8; break;
    }
    return status;
}

/* The image's pixels in host order, as CFITSIO reads them; NULL on failure. */
static void *read_pixels(const char *name, const struct image *image)
{
    size_t bytes = (size_t)image->count * image->element;
    void *pixels = malloc(bytes);
    fitsfile *file;
    int status = 0;
    ffopen(&file, name, READONLY, &status);
    ffgpv(file, image->datatype, 1, image->count, NULL, pixels, NULL, &status);
    ffclos(file, &status);
    if (status) {
        free(pixels);
        return NULL;
    }
    return pixels;
}

/* The bytes before the image's data unit; NULL on failure. */
static unsigned char *read_header(const char *name, const struct image *image)
{
    unsigned char *header = malloc((size_t)image->data_start);
    int fd = open(name, O_RDONLY);
    int read = fd >= 0 && pread(fd, header, (size_t)image->data_start, 0) == (ssize_t)image->data_start;
    if (fd >= 0)
        close(fd);
    if (!read) {
        free(header);
        return NULL;
    }
    return header;
}

/* The inner loops have a fixed count so that the compiler vectorises
 * them, as tembra's reader has them; over a run-time count they stay
 * scalar, several times slower. */
#define SWAP_WORDS(type, swap)                                                                                        \
    do {                                                                                                              \
        type *v = (type *)bytes;                                                                                      \
        size_t k = 0;                                                                                                 \
        for (; k + 64 <= n; k += 64)                                                                                  \
            for (size_t j = 0; j < 64; j++)                                                                           \
                v[k + j] = swap(v[k + j]);                                                                            \
        for (; k < n; k++)                                                                                            \
            v[k] = swap(v[k]);                                                                                        \
    } while (0)

static void swap_bytes(unsigned char *bytes, size_t size, size_t element)
{
    size_t n = size / element;
    if (element == 2)
        SWAP_WORDS(uint16_t, __builtin_bswap16);
    else if (element == 4)
        SWAP_WORDS(uint32_t, __builtin_bswap32);
    else if (element == 8)
        SWAP_WORDS(uint64_t, __builtin_bswap64);
}

/* One thread's share of a threaded read or write: its slice of the data
 * unit, in chunks that are swapped while they are still in the cache. A
 * read swaps in place; a write swaps a copy of the caller's pixels in a
 * chunk buffer of its own, since the caller's array stays as it is. */
struct slice {
    int fd;
    unsigned char *pixels;
    size_t begin, end, element;
    off_t data_start;
    int failed;
    const struct image *image;
};

static void *read_slice(void *argument)
{
    struct slice *s = argument;
    for (size_t at = s->begin; at < s->end; at += CHUNK) {
        size_t size = s->end - at < CHUNK ? s->end - at : CHUNK;
        if (pread(s->fd, s->pixels + at, size, s->data_start + (off_t)at) != (ssize_t)size) {
            s->failed = 1;
            return NULL;
        }
        swap_bytes(s->pixels + at, size, s->element);
    }
    return NULL;
}

/* Scales 16-bit stored values as CFITSIO does, (float)(stored * bscale +
 * bzero) in double, BLANK as NaN; in blocks of a fixed count, the BLANK
 * pixels of a block looked for and set afterwards, so that the loops are
 * vectorised, as tembra's reader has them. */
static void scale_values(const int16_t *restrict stored, float *restrict pixels, size_t n, const struct image *image)
{
    const double bscale = image->bscale, bzero = image->bzero;
    const int16_t blank = (int16_t)image->blank;
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        for (size_t j = 0; j < 64; j++)
            pixels[k + j] = (float)(stored[k + j] * bscale + bzero);
        int blanks = 0;
        for (size_t j = 0; image->has_blank && j < 64; j++)
            blanks |= stored[k + j] == blank;
        for (size_t j = 0; blanks && j < 64; j++)
            if (stored[k + j] == blank)
                pixels[k + j] = NAN;
    }
    for (; k < n; k++)
        pixels[k] = image->has_blank && stored[k] == blank ? NAN : (float)(stored[k] * bscale + bzero);
}

static void *scale_slice(void *argument)
{
    struct slice *s = argument;
    unsigned char *buffer = malloc(CHUNK);
    s->failed = buffer == NULL;
    for (size_t at = s->begin; !s->failed && at < s->end; at += CHUNK) {
        size_t size = s->end - at < CHUNK ? s->end - at : CHUNK;
        if (pread(s->fd, buffer, size, s->data_start + (off_t)at) != (ssize_t)size) {
            s->failed = 1;
            break;
        }
        swap_bytes(buffer, size, 2);
        scale_values((const int16_t *)buffer, (float *)s->pixels + at / 2, size / 2, s->image);
    }
    free(buffer);
    return NULL;
}

static void *write_slice(void *argument)
{
    struct slice *s = argument;
    unsigned char *buffer = malloc(CHUNK);
    s->failed = buffer == NULL;
    for (size_t at = s->begin; !s->failed && at < s->end; at += CHUNK) {
        size_t size = s->end - at < CHUNK ? s->end - at : CHUNK;
        memcpy(buffer, s->pixels + at, size);
        swap_bytes(buffer, size, s->element);
        s->failed = pwrite(s->fd, buffer, size, s->data_start + (off_t)at) != (ssize_t)size;
    }
    free(buffer);
    return NULL;
}

/* Runs `work` over the data unit on `threads` threads; 0 when every slice
 * was done. */
static int on_threads(void *(*work)(void *), int fd, const struct image *image, int threads, unsigned char *pixels)
{
    struct slice slices[MAX_THREADS];
    pthread_t ids[MAX_THREADS];
    for (int t = 0; t < threads; t++) {
        /* Slice boundaries fall on whole elements. */
        size_t begin = (size_t)image->count * t / threads * image->element;
        size_t end = (size_t)image->count * (t + 1) / threads * image->element;
        slices[t] = (struct slice){fd, pixels, begin, end, image->element, (off_t)image->data_start, 0, image};
    }
    for (int t = 1; t < threads; t++)
        pthread_create(&ids[t], NULL, work, &slices[t]);
    work(&slices[0]);
    int failed = slices[0].failed;
    for (int t = 1; t < threads; t++) {
        pthread_join(ids[t], NULL);
        failed |= slices[t].failed;
    }
    return failed;
}

/* Runs `work` (read_slice, scale_slice) over the data unit of the file
 * `name`; 0 when done. */
static int read_image(void *(*work)(void *), const char *name, const struct image *image, int threads,
                      unsigned char *pixels)
{
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        return 1;
    int failed = on_threads(work, fd, image, threads, pixels);
    close(fd);
    return failed;
}

/* The listing of `list`, counting the HDUs first unless `walk`; CFITSIO's
 * status. */
static int list_hdus(const char *name, int walk)
{
    fitsfile *file;
    int status = 0, count = 0;
    if (ffopen(&file, name, READONLY, &status) || (!walk && ffthdu(file, &count, &status)))
        return status;
    for (int k = 1; (walk || k <= count) && ffmahd(file, k, NULL, &status) == 0; k++) {
        char extname[FLEN_VALUE];
        int version = 1, type = 0, bitpix = 0, naxis = 0, columns = 0, ignored = 0;
        LONGLONG naxes[9], rows = 0;
        ffgkys(file, "EXTNAME", extname, NULL, &ignored);
        ignored = 0;
        ffgky(file, TINT, "EXTVER", &version, NULL, &ignored);
        ignored = 0;
        ffghdt(file, &type, &ignored);
        if (type == IMAGE_HDU) {
            ffgidt(file, &bitpix, &ignored);
            ffgidm(file, &naxis, &ignored);
            ffgiszll(file, 9, naxes, &ignored);
        } else {
            ffgnrwll(file, &rows, &ignored);
            ffgncl(file, &columns, &ignored);
        }
    }
    if (status == END_OF_FILE)
        status = 0;
    ffcmsg();
    ffclos(file, &status);
    return status;
}

/* The scaled read must deliver what CFITSIO delivers, bit for bit. */
static int same_scaled_as_cfitsio(const char *name, const struct image *image, const unsigned char *pixels)
{
    float *expected = malloc((size_t)image->count * sizeof *expected);
    float null = NAN;
    fitsfile *file = NULL;
    int status = expected == NULL;
    ffopen(&file, name, READONLY, &status);
    ffgpv(file, TFLOAT, 1, image->count, &null, expected, NULL, &status);
    ffclos(file, &status);
    int same = status == 0 && memcmp(expected, pixels, (size_t)image->count * sizeof *expected) == 0;
    free(expected);
    return same;
}

/* The box from `first` to `last` as runs: the byte offset of the first in
 * the file and their length, with the extents and byte strides of the
 * axes along which the other runs follow. Returns the number of runs. */
struct runs {
    off_t start;
    size_t length;
    int axes;
    long extents[9];
    off_t strides[9];
};

static long box_runs(const struct image *image, const long *first, const long *last, struct runs *runs)
{
    off_t stride = (off_t)image->element;
    long count = 1;
    int k = 0;
    runs->start = (off_t)image->data_start;
    runs->length = image->element;
    runs->axes = 0;
    for (int whole = 1; k < image->naxis && whole; k++) {
        whole = first[k] == 1 && last[k] == image->naxes[k];
        runs->length *= (size_t)(last[k] - first[k] + 1);
        runs->start += (first[k] - 1) * stride;
        stride *= image->naxes[k];
    }
    for (; k < image->naxis; k++) {
        runs->extents[runs->axes] = last[k] - first[k] + 1;
        runs->strides[runs->axes++] = stride;
        runs->start += (first[k] - 1) * stride;
        count *= last[k] - first[k] + 1;
        stride *= image->naxes[k];
    }
    return count;
}

static int pread_box(const char *name, const struct image *image, const long *first, const long *last, int threads,
                     unsigned char *pixels)
{
    struct runs runs;
    long count = box_runs(image, first, last, &runs);
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        return 1;
    int failed = 0;
    if (count == 1 && runs.length >= ((size_t)8 << 20)) {
        struct image run = *image;
        run.count = (long)(runs.length / image->element);
        run.data_start = (LONGLONG)runs.start;
        failed = on_threads(read_slice, fd, &run, threads, pixels);
    } else {
        for (long r = 0; r < count && !failed; r++) {
            off_t offset = runs.start;
            long rest = r;
            for (int a = 0; a < runs.axes; a++) {
                offset += (rest % runs.extents[a]) * runs.strides[a];
                rest /= runs.extents[a];
            }
            unsigned char *into = pixels + (size_t)r * runs.length;
            failed = pread(fd, into, runs.length, offset) != (ssize_t)runs.length;
            swap_bytes(into, runs.length, image->element);
        }
    }
    close(fd);
    return failed;
}

/* Only the 2 MB-aligned interior of a block can be huge pages. */
static void advise_huge_pages(void *memory, size_t size)
{
    const uintptr_t huge = (uintptr_t)2 << 20;
    uintptr_t begin = ((uintptr_t)memory + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)memory + size) & ~(huge - 1);
    if (end > begin)
        madvise((void *)begin, end - begin, MADV_HUGEPAGE);
}

/* The pread floor must deliver what CFITSIO delivers, bit for bit. */
static int same_as_cfitsio(const char *name, const struct image *image, const unsigned char *pixels)
{
    void *expected = read_pixels(name, image);
    int same = expected != NULL && memcmp(expected, pixels, (size_t)image->count * image->element) == 0;
    free(expected);
    return same;
}

static int same_box_as_cfitsio(const char *name, const struct image *image, const long *first, const long *last,
                               long count, const unsigned char *pixels)
{
    long increments[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    void *expected = malloc((size_t)count * image->element);
    fitsfile *file = NULL;
    int status = expected == NULL;
    ffopen(&file, name, READONLY, &status);
    ffgsv(file, image->datatype, (long *)first, (long *)last, increments, NULL, expected, NULL, &status);
    ffclos(file, &status);
    int same = status == 0 && memcmp(expected, pixels, (size_t)count * image->element) == 0;
    free(expected);
    return same;
}

/* fsync of the folder holding a file; 0 when it succeeds. */
static int sync_folder(const char *name)
{
    char folder[4096];
    const char *slash = strrchr(name, '/');
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - name + 1) : 1, slash ? name : ".");
    int directory = open(folder, O_RDONLY | O_DIRECTORY);
    int failed = directory < 0 || fsync(directory) != 0;
    if (directory >= 0)
        close(directory);
    return failed;
}

/* fsync of a file and of the folder holding it; 0 when both succeed. */
static int sync_file_and_folder(const char *name)
{
    int file = open(name, O_RDONLY);
    int failed = file < 0 || fsync(file) != 0;
    if (file >= 0)
        close(file);
    return failed || sync_folder(name);
}

/* Writes a whole FITS file to an open descriptor: the header, the pixels
 * on `threads` threads and the zeros that end the last block; then its
 * fsync. 0 when done. */
static int write_file(int fd, const unsigned char *header, const struct image *image, int threads,
                      unsigned char *pixels)
{
    size_t bytes = (size_t)image->count * image->element;
    size_t padding = (2880 - bytes % 2880) % 2880;
    static const unsigned char zeros[2880];
    int failed = pwrite(fd, header, (size_t)image->data_start, 0) != (ssize_t)image->data_start;
    failed = failed || on_threads(write_slice, fd, image, threads, pixels);
    failed = failed || pwrite(fd, zeros, padding, image->data_start + (off_t)bytes) != (ssize_t)padding;
    return failed || fsync(fd) != 0;
}

/* The new file of `store`; 0 when done. */
static int store(const char *name, const unsigned char *header, const struct image *image, int threads,
                 unsigned char *pixels)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return 1;
    int failed = write_file(fd, header, image, threads, pixels);
    return close(fd) != 0 || failed || sync_folder(name);
}

/* The replacement of `replace`; 0 when done. */
static int replace(const char *name, const unsigned char *header, const struct image *image, int threads,
                   unsigned char *pixels)
{
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.floor-copy", name);
    struct image old;
    if (describe(name, &old))
        return 1;
    unsigned char *old_header = read_header(name, &old);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    int failed = old_header == NULL || fd < 0 ||
                 pwrite(fd, old_header, (size_t)old.data_start, 0) != (ssize_t)old.data_start;
    free(old_header);
    failed = failed || write_file(fd, header, image, threads, pixels);
    if (fd >= 0)
        failed = close(fd) != 0 || failed;
    failed = failed || rename(temporary, name) != 0 || sync_folder(name);
    if (failed)
        unlink(temporary);
    return failed;
}

/* The journalled box write of `journal`; 0 when done. The box's pixels
 * are `pixels`, a column-major array of size[0] x size[1] in host order;
 * `buffer` holds one row. */
static int journal(const char *name, const struct image *image, const long *first, const long *size,
                   const unsigned char *pixels, unsigned char *buffer)
{
    char journal_name[4096];
    snprintf(journal_name, sizeof journal_name, "%s.floor-journal", name);
    size_t row = (size_t)size[0] * image->element;
    int fd = open(name, O_RDWR);
    int saved = open(journal_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int failed = fd < 0 || saved < 0;
    unsigned char *header = failed ? NULL : read_header(name, image);
    failed = failed || header == NULL ||
             write(saved, header, (size_t)image->data_start) != (ssize_t)image->data_start;
    free(header);
    for (long r = 0; !failed && r < size[1]; r++) {
        off_t at = image->data_start +
                   (off_t)(((first[1] - 1 + r) * image->naxes[0] + first[0] - 1) * (long)image->element);
        failed = pread(fd, buffer, row, at) != (ssize_t)row || write(saved, buffer, row) != (ssize_t)row;
    }
    failed = failed || fsync(saved) != 0;
    if (saved >= 0)
        failed = close(saved) != 0 || failed;
    failed = failed || sync_folder(journal_name);
    for (long r = 0; !failed && r < size[1]; r++) {
        off_t at = image->data_start +
                   (off_t)(((first[1] - 1 + r) * image->naxes[0] + first[0] - 1) * (long)image->element);
        memcpy(buffer, pixels + (size_t)r * row, row);
        swap_bytes(buffer, row, image->element);
        failed = pwrite(fd, buffer, row, at) != (ssize_t)row;
    }
    failed = failed || fsync(fd) != 0;
    if (fd >= 0)
        failed = close(fd) != 0 || failed;
    return failed || unlink(journal_name) != 0 || sync_folder(journal_name);
}

/* A comma-separated list of up to 9 numbers; their count. */
static int parse_list(const char *text, long *values)
{
    int n = 0;
    char *end;
    while (n < 9 && *text) {
        values[n++] = strtol(text, &end, 10);
        if (*end != ',')
            break;
        text = end + 1;
    }
    return n;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const char *mode = argv[1], *name = argv[2];
    int reps = atoi(argv[3]);
    int syncing = strcmp(mode, "sync") == 0, overwriting = strcmp(mode, "overwrite") == 0;
    int storing = strcmp(mode, "store") == 0, replacing = strcmp(mode, "replace") == 0;
    int writing = syncing || strcmp(mode, "write") == 0, preading = strcmp(mode, "pread") == 0;
    int boxing = strcmp(mode, "box") == 0, journalling = strcmp(mode, "journal") == 0;
    int box_preading = strcmp(mode, "boxpread") == 0;
    int scaling = strcmp(mode, "scale") == 0, listing = strcmp(mode, "list") == 0;
    int threaded_write = storing || replacing;
    if ((writing || preading || boxing || box_preading || journalling || scaling) && argc < 5)
        return 2;
    if ((threaded_write || boxing || box_preading || journalling) && argc < 6)
        return 2;
    if (box_preading && argc < 7)
        return 2;
    int threads = preading || scaling ? atoi(argv[4]) : threaded_write ? atoi(argv[5]) : box_preading ? atoi(argv[6]) : 1;
    int huge = preading && argc > 5 && strcmp(argv[5], "huge") == 0;
    const char *like = writing || threaded_write ? argv[4] : name;
    struct image image;
    if (reps < 1 || threads < 1 || threads > MAX_THREADS || (!listing && describe(like, &image)))
        return 2;
    if (scaling && image.bitpix != SHORT_IMG)
        return 2;
    size_t bytes = (size_t)image.count * image.element;
    long first[9], last[9], increments[9];
    for (int k = 0; k < 9; k++)
        first[k] = last[k] = increments[k] = 1;
    if ((boxing || box_preading || journalling) &&
        (parse_list(argv[4], first) != image.naxis || parse_list(argv[5], last) != image.naxis))
        return 2;
    long box_count = 1;
    for (int k = 0; (boxing || box_preading) && k < image.naxis; k++)
        box_count *= last[k] - first[k] + 1;
    const size_t box_bytes = (size_t)box_count * image.element;
    if (journalling) {
        /* last holds the box's size; its pixels are the image's own. */
        if (image.naxis != 2 || first[0] + last[0] - 1 > image.naxes[0] || first[1] + last[1] - 1 > image.naxes[1])
            return 2;
        box_count = last[0] * last[1];
    }
    void *source = writing || overwriting || threaded_write || journalling ? read_pixels(like, &image) : NULL;
    unsigned char *header = threaded_write ? read_header(like, &image) : NULL;
    unsigned char *row = journalling ? malloc((size_t)last[0] * image.element) : NULL;
    if ((writing || overwriting || threaded_write || journalling) && source == NULL)
        return 2;
    if (threaded_write && header == NULL)
        return 2;
    double *times = malloc(reps * sizeof *times);

    /* Run -1 is the warm-up, untimed, as the other rows' first call. */
    for (int r = -1; r < reps; r++) {
        fitsfile *file;
        int status = 0;
        void *pixels = NULL;
        if (writing || storing)
            unlink(name);
        double start = now();
        if (writing) {
            ffinit(&file, name, &status);
            ffcrim(file, image.bitpix, image.naxis, image.naxes, &status);
            ffppr(file, image.datatype, 1, image.count, source, &status);
            ffclos(file, &status);
            if (syncing)
                status = status || sync_file_and_folder(name);
        } else if (overwriting) {
            ffopen(&file, name, READWRITE, &status);
            ffppr(file, image.datatype, 1, image.count, source, &status);
            ffclos(file, &status);
        } else if (storing) {
            status = store(name, header, &image, threads, source);
        } else if (replacing) {
            status = replace(name, header, &image, threads, source);
        } else if (journalling) {
            status = journal(name, &image, first, last, source, row);
        } else if (preading) {
            pixels = malloc(bytes);
            if (pixels != NULL && huge)
                advise_huge_pages(pixels, bytes);
            status = pixels == NULL || read_image(read_slice, name, &image, threads, pixels);
        } else if (scaling) {
            pixels = malloc((size_t)image.count * sizeof(float));
            if (pixels != NULL)
                advise_huge_pages(pixels, (size_t)image.count * sizeof(float));
            status = pixels == NULL || read_image(scale_slice, name, &image, threads, pixels);
        } else if (listing) {
            status = list_hdus(name, argc > 4 && strcmp(argv[4], "walk") == 0);
        } else if (box_preading) {
            pixels = malloc(box_bytes);
            if (pixels != NULL && box_bytes >= ((size_t)8 << 20))
                advise_huge_pages(pixels, box_bytes);
            status = pixels == NULL || pread_box(name, &image, first, last, threads, pixels);
        } else if (boxing) {
            pixels = malloc(box_bytes);
            ffopen(&file, name, READONLY, &status);
            ffgsv(file, image.datatype, first, last, increments, NULL, pixels, NULL, &status);
            ffclos(file, &status);
        } else if (strcmp(mode, "read") == 0) {
            pixels = malloc(bytes);
            ffopen(&file, name, READONLY, &status);
            ffgpv(file, image.datatype, 1, image.count, NULL, pixels, NULL, &status);
            ffclos(file, &status);
        } else {
            return 2;
        }
        if (r >= 0)
            times[r] = now() - start;
        if (status) {
            fprintf(stderr, "%s failed: %d\n", mode, status);
            return 1;
        }
        if (preading && r == reps - 1 && !same_as_cfitsio(name, &image, pixels)) {
            fprintf(stderr, "pread floor differs from CFITSIO's reader\n");
            return 1;
        }
        if (scaling && r == reps - 1 && !same_scaled_as_cfitsio(name, &image, pixels)) {
            fprintf(stderr, "scaled floor differs from CFITSIO's reader\n");
            return 1;
        }
        if (box_preading && r == reps - 1 && !same_box_as_cfitsio(name, &image, first, last, box_count, pixels)) {
            fprintf(stderr, "box pread floor differs from CFITSIO's subset reader\n");
            return 1;
        }
        free(pixels);
    }
    if (threaded_write && !same_as_cfitsio(name, &image, source)) {
        fprintf(stderr, "%s floor wrote other pixels than the source's\n", mode);
        return 1;
    }
    qsort(times, reps, sizeof *times, compare);
    printf("%.6f\n", times[reps / 2]);
    free(source);
    free(header);
    free(row);
    free(times);
    return 0;
}
