/* The floors of the benchmark's table read: CFITSIO's fits_read_col of
 * every column on one thread, and one positioned read of all the rows;
 * given OUTPUT, those of its write instead: the columns in memory, as a
 * host holds them, interleaved into big-endian rows while positioned
 * writes put them into a new file, then fsync; and CFITSIO's
 * fits_write_col of each column on one thread, then fsync.
 * usage: table_floors FILE REPS [OUTPUT] */
#include <fitsio.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* The six columns of the table, as a host holds them: one array each, in
 * the machine's order. */
static long long rows;
static long long *id;
static double *ra, *dec;
static float *flux;
static int *flags;
static unsigned char *names;

/* Reads every column with CFITSIO's fits_read_col into fresh memory. */
static int load_columns(const char *path)
{
    fitsfile *file = NULL;
    int status = 0, any = 0;
    char name[FILENAME_MAX];
    snprintf(name, sizeof name, "%s[1]", path);
    ffopen(&file, name, READONLY, &status);
    ffgnrwll(file, &rows, &status);
    id = malloc(rows * 8), ra = malloc(rows * 8), dec = malloc(rows * 8);
    flux = malloc(rows * 4), flags = malloc(rows * 4), names = malloc(rows * 16);
    ffgcv(file, TLONGLONG, 1, 1, 1, rows, NULL, id, &any, &status);
    ffgcv(file, TDOUBLE, 2, 1, 1, rows, NULL, ra, &any, &status);
    ffgcv(file, TDOUBLE, 3, 1, 1, rows, NULL, dec, &any, &status);
    ffgcv(file, TFLOAT, 4, 1, 1, rows, NULL, flux, &any, &status);
    ffgcv(file, TINT, 5, 1, 1, rows, NULL, flags, &any, &status);
    ffgcv(file, TBYTE, 6, 1, 1, rows * 16, NULL, names, &any, &status);
    ffclos(file, &status);
    if (status)
        fprintf(stderr, "CFITSIO status %d\n", status);
    return status;
}

static void free_columns(void)
{
    free(id), free(ra), free(dec), free(flux), free(flags), free(names);
}

static double read_columns(const char *path)
{
    double start = now();
    load_columns(path);
    free_columns();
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

static void put64(unsigned char *at, const void *value)
{
    uint64_t v;
    memcpy(&v, value, 8);
    v = __builtin_bswap64(v);
    memcpy(at, &v, 8);
}

static void put32(unsigned char *at, const void *value)
{
    uint32_t v;
    memcpy(&v, value, 4);
    v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}

/* The headers of the table, as the source file holds them. */
static unsigned char header[2 * 2880];
static size_t header_bytes;

/* The rows interleaved from the columns 64k rows at a time, big-endian,
 * each chunk put into a new file by a positioned write, then fsync. */
static double write_rows(const char *output)
{
    double start = now();
    int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pwrite(fd, header, header_bytes, 0);
    const long long step = 1 << 16;
    unsigned char *buffer = malloc(step * 48);
    off_t at = (off_t)header_bytes;
    for (long long first = 0; first < rows; first += step) {
        long long n = rows - first < step ? rows - first : step;
        for (long long r = 0; r < n; r++) {
            unsigned char *row = buffer + r * 48;
            long long k = first + r;
            put64(row, &id[k]);
            put64(row + 8, &ra[k]);
            put64(row + 16, &dec[k]);
            put32(row + 24, &flux[k]);
            put32(row + 28, &flags[k]);
            memcpy(row + 32, names + k * 16, 16);
        }
        pwrite(fd, buffer, (size_t)(n * 48), at);
        at += n * 48;
    }
    long long pad = (2880 - at % 2880) % 2880;
    memset(buffer, 0, (size_t)pad);
    pwrite(fd, buffer, (size_t)pad, at);
    fsync(fd);
    close(fd);
    free(buffer);
    return now() - start;
}

static double write_columns(const char *output)
{
    double start = now();
    char name[FILENAME_MAX];
    snprintf(name, sizeof name, "!%s", output);
    fitsfile *file = NULL;
    int status = 0;
    char *ttype[] = {"ID", "RA", "DEC", "FLUX", "FLAGS", "NAME"};
    char *tform[] = {"K", "D", "D", "E", "J", "16A"};
    ffinit(&file, name, &status);
    ffcrim(file, BYTE_IMG, 0, NULL, &status);
    ffcrtb(file, BINARY_TBL, rows, 6, ttype, tform, NULL, "CATALOG", &status);
    ffpcl(file, TLONGLONG, 1, 1, 1, rows, id, &status);
    ffpcl(file, TDOUBLE, 2, 1, 1, rows, ra, &status);
    ffpcl(file, TDOUBLE, 3, 1, 1, rows, dec, &status);
    ffpcl(file, TFLOAT, 4, 1, 1, rows, flux, &status);
    ffpcl(file, TINT, 5, 1, 1, rows, flags, &status);
    ffpcl(file, TBYTE, 6, 1, 1, rows * 16, names, &status);
    ffclos(file, &status);
    int fd = open(output, O_RDONLY);
    fsync(fd);
    close(fd);
    if (status)
        fprintf(stderr, "CFITSIO status %d\n", status);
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

/* The best of REPS writes into OUTPUT, after an untimed one. */
static double best_write(double (*write)(const char *), const char *output, int reps)
{
    double least = 1e30;
    for (int k = 0; k <= reps; k++) {
        double t = write(output);
        unlink(output);
        if (k > 0 && t < least)
            least = t;
    }
    return least;
}

int main(int argc, char **argv)
{
    int reps = argc > 2 ? atoi(argv[2]) : 3;
    if (argc > 3) {
        /* The write floors, from the columns in memory. */
        FILE *source = fopen(argv[1], "rb");
        header_bytes = fread(header, 1, sizeof header, source);
        fclose(source);
        if (load_columns(argv[1]))
            return 1;
        printf("%-44s %8.3f s\n", "rows interleaved, pwrite + fsync", best_write(write_rows, argv[3], reps));
        printf("%-44s %8.3f s\n", "fits_write_col (one thread) + fsync", best_write(write_columns, argv[3], reps));
        free_columns();
        return 0;
    }
    printf("%-20s %-10s %8.3f s\n", "fits_read_col", "whole", best(read_columns, argv[1], reps));
    printf("%-20s %-10s %8.3f s\n", "pread of the rows", "whole", best(read_rows, argv[1], reps));
    return 0;
}
