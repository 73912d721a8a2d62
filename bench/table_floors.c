/* The floors of the benchmark's table read: CFITSIO's fits_read_col of
 * every column on one thread, and one positioned read of all the rows.
 * usage: table_floors FILE REPS */
#include <fitsio.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static double read_columns(const char *path)
{
    double start = now();
    fitsfile *file = NULL;
    int status = 0, any = 0;
    char name[FILENAME_MAX];
    snprintf(name, sizeof name, "%s[1]", path);
    ffopen(&file, name, READONLY, &status);
    LONGLONG rows = 0;
    ffgnrwll(file, &rows, &status);
    long long *id = malloc(rows * 8);
    double *ra = malloc(rows * 8), *dec = malloc(rows * 8);
    float *flux = malloc(rows * 4);
    int *flags = malloc(rows * 4);
    unsigned char *names = malloc(rows * 16);
    ffgcv(file, TLONGLONG, 1, 1, 1, rows, NULL, id, &any, &status);
    ffgcv(file, TDOUBLE, 2, 1, 1, rows, NULL, ra, &any, &status);
    ffgcv(file, TDOUBLE, 3, 1, 1, rows, NULL, dec, &any, &status);
    ffgcv(file, TFLOAT, 4, 1, 1, rows, NULL, flux, &any, &status);
    ffgcv(file, TINT, 5, 1, 1, rows, NULL, flags, &any, &status);
    ffgcv(file, TBYTE, 6, 1, 1, rows * 16, NULL, names, &any, &status);
    ffclos(file, &status);
    if (status)
        fprintf(stderr, "CFITSIO status %d\n", status);
    free(id), free(ra), free(dec), free(flux), free(flags), free(names);
    return now() - start;
}

static double read_rows(const char *path)
{
    double start = now();
    int fd = open(path, O_RDONLY);
    off_t size = lseek(fd, 0, SEEK_END) - 5760;
    char *bytes = malloc(size);
    for (off_t done = 0; done < size;) {
        ssize_t got = pread(fd, bytes + done, size - done, 5760 + done);
        if (got <= 0)
            break;
        done += got;
    }
    close(fd);
    free(bytes);
    return now() - start;
}

static double best(double (*read)(const char *), const char *path, int reps)
{
    read(path);
    double least = 1e30;
    for (int k = 0; k < reps; k++) {
        double t = read(path);
        least = t < least ? t : least;
    }
    return least;
}

int main(int argc, char **argv)
{
    int reps = argc > 2 ? atoi(argv[2]) : 3;
    printf("%-20s %-10s %8.3f s\n", "fits_read_col", "whole", best(read_columns, argv[1], reps));
    printf("%-20s %-10s %8.3f s\n", "pread of the rows", "whole", best(read_rows, argv[1], reps));
    return 0;
}
