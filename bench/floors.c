/*
 * The floors of the benchmark: the time CFITSIO itself takes to read or write
 * a whole primary image with one call, and the time the machine takes to
 * read the image's data unit into fresh memory and swap its bytes, which no
 * FITS reader can beat. Prints the median of REPS runs in seconds.
 *
 * Every read goes into memory allocated inside the timed region (a result
 * needs fresh pages), which is freed outside it. A write replaces the file:
 * the previous one is deleted outside the timed region; an overwrite writes
 * the pixels over those of the existing file.
 *
 * usage: floors read FILE REPS           whole-array reader (ffgpv)
 *        floors readsubset FILE REPS     subset reader over the whole image (ffgsv)
 *        floors write FILE REPS LIKE     writes an image shaped like LIKE (ffppr)
 *        floors sync FILE REPS LIKE      the same, then fsync of the new file and of its
 *                                        folder: what a crash-safe replacement pays at least
 *        floors overwrite FILE REPS      writes FILE's image over itself in place (ffppr
 *                                        after ffopen of the file for writing)
 *        floors pread FILE REPS THREADS [huge]
 *                                        pread of the data unit and byte swap on
 *                                        THREADS threads; checked once against ffgpv.
 *                                        With "huge", the memory is advised to be
 *                                        backed by transparent huge pages first.
 */
#include <fcntl.h>
#include <fitsio.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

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

/* One thread's share of the pread floor: its slice of the data unit, read in
 * chunks that are swapped while they are still in the cache. */
struct slice {
    int fd;
    unsigned char *pixels;
    size_t begin, end, element;
    off_t data_start;
    int failed;
};

static void swap_bytes(unsigned char *bytes, size_t size, size_t element)
{
    size_t n = size / element;
    if (element == 2) {
        uint16_t *v = (uint16_t *)bytes;
        for (size_t k = 0; k < n; k++)
            v[k] = __builtin_bswap16(v[k]);
    } else if (element == 4) {
        uint32_t *v = (uint32_t *)bytes;
        for (size_t k = 0; k < n; k++)
            v[k] = __builtin_bswap32(v[k]);
    } else if (element == 8) {
        uint64_t *v = (uint64_t *)bytes;
        for (size_t k = 0; k < n; k++)
            v[k] = __builtin_bswap64(v[k]);
    }
}

static void *read_slice(void *argument)
{
    struct slice *s = argument;
    const size_t chunk = (size_t)1 << 20;
    for (size_t at = s->begin; at < s->end; at += chunk) {
        size_t size = s->end - at < chunk ? s->end - at : chunk;
        if (pread(s->fd, s->pixels + at, size, s->data_start + (off_t)at) != (ssize_t)size) {
            s->failed = 1;
            return NULL;
        }
        swap_bytes(s->pixels + at, size, s->element);
    }
    return NULL;
}

static int pread_image(const char *name, const struct image *image, int threads, unsigned char *pixels)
{
    struct slice slices[64];
    pthread_t ids[64];
    int fd = open(name, O_RDONLY);
    if (fd < 0)
        return 1;
    for (int t = 0; t < threads; t++) {
        /* Slice boundaries fall on whole elements. */
        size_t begin = (size_t)image->count * t / threads * image->element;
        size_t end = (size_t)image->count * (t + 1) / threads * image->element;
        slices[t] = (struct slice){fd, pixels, begin, end, image->element, (off_t)image->data_start, 0};
    }
    for (int t = 1; t < threads; t++)
        pthread_create(&ids[t], NULL, read_slice, &slices[t]);
    read_slice(&slices[0]);
    int failed = slices[0].failed;
    for (int t = 1; t < threads; t++) {
        pthread_join(ids[t], NULL);
        failed |= slices[t].failed;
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
    size_t bytes = (size_t)image->count * image->element;
    unsigned char *expected = malloc(bytes);
    fitsfile *file;
    int status = 0;
    ffopen(&file, name, READONLY, &status);
    ffgpv(file, image->datatype, 1, image->count, NULL, expected, NULL, &status);
    ffclos(file, &status);
    int same = status == 0 && memcmp(expected, pixels, bytes) == 0;
    free(expected);
    return same;
}

/* fsync of a file and of the folder holding it; 0 when both succeed. */
static int sync_file_and_folder(const char *name)
{
    char folder[4096];
    const char *slash = strrchr(name, '/');
    snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - name + 1) : 1, slash ? name : ".");
    int file = open(name, O_RDONLY);
    int directory = open(folder, O_RDONLY | O_DIRECTORY);
    int failed = file < 0 || directory < 0 || fsync(file) != 0 || fsync(directory) != 0;
    if (file >= 0)
        close(file);
    if (directory >= 0)
        close(directory);
    return failed;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const char *mode = argv[1], *name = argv[2];
    int reps = atoi(argv[3]);
    int syncing = strcmp(mode, "sync") == 0, overwriting = strcmp(mode, "overwrite") == 0;
    int writing = syncing || strcmp(mode, "write") == 0, preading = strcmp(mode, "pread") == 0;
    if ((writing || preading) && argc < 5)
        return 2;
    int threads = preading ? atoi(argv[4]) : 1;
    int huge = preading && argc > 5 && strcmp(argv[5], "huge") == 0;
    struct image image;
    if (reps < 1 || threads < 1 || threads > 64 || describe(writing ? argv[4] : name, &image))
        return 2;
    size_t bytes = (size_t)image.count * image.element;
    void *source = writing || overwriting ? calloc(bytes, 1) : NULL;
    double *times = malloc(reps * sizeof *times);
    long first[9], increments[9];
    for (int k = 0; k < 9; k++)
        first[k] = increments[k] = 1;

    for (int r = 0; r < reps; r++) {
        fitsfile *file;
        int status = 0;
        void *pixels = NULL;
        if (writing)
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
        } else if (preading) {
            pixels = malloc(bytes);
            if (pixels != NULL && huge)
                advise_huge_pages(pixels, bytes);
            status = pixels == NULL || pread_image(name, &image, threads, pixels);
        } else {
            pixels = malloc(bytes);
            ffopen(&file, name, READONLY, &status);
            if (strcmp(mode, "read") == 0)
                ffgpv(file, image.datatype, 1, image.count, NULL, pixels, NULL, &status);
            else
                ffgsv(file, image.datatype, first, image.naxes, increments, NULL, pixels, NULL, &status);
            ffclos(file, &status);
        }
        times[r] = now() - start;
        if (status) {
            fprintf(stderr, "%s failed: %d\n", mode, status);
            return 1;
        }
        if (preading && r == reps - 1 && !same_as_cfitsio(name, &image, pixels)) {
            fprintf(stderr, "pread floor differs from CFITSIO's reader\n");
            return 1;
        }
        free(pixels);
    }
    qsort(times, reps, sizeof *times, compare);
    printf("%.6f\n", times[reps / 2]);
    free(source);
    free(times);
    return 0;
}
