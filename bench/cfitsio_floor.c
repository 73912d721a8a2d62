/*
 * The CFITSIO floor: the time CFITSIO itself takes to read or write a whole
 * primary image with one call, into or out of plain memory, file open and
 * close included. Prints the median of REPS runs in seconds.
 *
 * usage: cfitsio_floor read FILE REPS        whole-array reader (ffgpv)
 *        cfitsio_floor readsubset FILE REPS  subset reader over the whole image (ffgsv)
 *        cfitsio_floor write FILE REPS LIKE  writes an image shaped like LIKE (ffppr)
 */
#include <fitsio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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
};

static int describe(const char *name, struct image *image)
{
    fitsfile *file;
    int status = 0;
    ffopen(&file, name, READONLY, &status);
    ffgidt(file, &image->bitpix, &status);
    ffgidm(file, &image->naxis, &status);
    ffgisz(file, 9, image->naxes, &status);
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

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const char *mode = argv[1], *name = argv[2];
    int reps = atoi(argv[3]);
    struct image image;
    if (describe(strcmp(mode, "write") == 0 ? argv[4] : name, &image))
        return 1;
    void *pixels = calloc((size_t)image.count, image.element);
    double *times = malloc(reps * sizeof *times);
    long first[9], increments[9];
    for (int k = 0; k < 9; k++)
        first[k] = increments[k] = 1;

    for (int r = 0; r < reps; r++) {
        fitsfile *file;
        int status = 0;
        double start = now();
        if (strcmp(mode, "write") == 0) {
            char created[4096];
            snprintf(created, sizeof created, "!%s", name);
            ffinit(&file, created, &status);
            ffcrim(file, image.bitpix, image.naxis, image.naxes, &status);
            ffppr(file, image.datatype, 1, image.count, pixels, &status);
        } else {
            ffopen(&file, name, READONLY, &status);
            if (strcmp(mode, "read") == 0)
                ffgpv(file, image.datatype, 1, image.count, NULL, pixels, NULL, &status);
            else
                ffgsv(file, image.datatype, first, image.naxes, increments, NULL, pixels, NULL, &status);
        }
        ffclos(file, &status);
        times[r] = now() - start;
        if (status) {
            fprintf(stderr, "CFITSIO status %d\n", status);
            return 1;
        }
    }
    qsort(times, reps, sizeof *times, compare);
    printf("%.6f\n", times[reps / 2]);
    free(pixels);
    free(times);
    return 0;
}
