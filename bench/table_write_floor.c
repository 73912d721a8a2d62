/* The floor of the benchmark's table write: the six columns of the table
 * held in memory as a host holds them (native order, one array each),
 * interleaved into big-endian rows a chunk at a time while positioned
 * writes put each chunk into a new file, then fsync; and CFITSIO's
 * fits_write_col of every column into a new file on one thread, then fsync.
 * usage: table_write_floor FILE OUTPUT REPS */
#include <fitsio.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Only differences between two calls mean anything: the monotonic clock is unaffected by changes
   to the system time. */
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Filled once by main before timing starts and only read by both writers. Element k of each array
   belongs to row k; names holds 16 bytes per row, with no terminators between them. */
static long long rows;
static long long *id;
static double *ra, *dec;
static float *flux;
static int *flags;
static unsigned char *names;

/* Going through memcpy and an integer lets one function take both long long and double, at any
   alignment. The swap is unconditional, so the result is big-endian only on a little-endian
   machine. */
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

static double write_rows(const char *output, const unsigned char *header, size_t header_bytes)
{
    double start = now();
    int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pwrite(fd, header, header_bytes, 0);
    /* A chunk is 65536 rows of 48 bytes, 3 MiB. With 100000 rows the loop writes 65536 and then
       34464. */
    const long long step = 1 << 16;
    unsigned char *buffer = malloc(step * 48);
    off_t at = (off_t)header_bytes;
    for (long long first = 0; first < rows; first += step) {
        long long n = rows - first < step ? rows - first : step;
        for (long long r = 0; r < n; r++) {
            /* The offsets follow the column formats of write_columns: K, D and D take 8 bytes
               each, E and J 4 each, 16A 16, which makes 48. */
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
    /* FITS files are made of 2880-byte blocks. With a 5760-byte header and 100 rows, at is 10560,
       1920 past a block boundary, so 960 zero bytes follow; the outer remainder gives 0 when at is
       already on a boundary. */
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
    /* The leading exclamation mark makes CFITSIO replace an existing file. */
    snprintf(name, sizeof name, "!%s", output);
    fitsfile *file = NULL;
    int status = 0;
    char *ttype[] = {"ID", "RA", "DEC", "FLUX", "FLAGS", "NAME"};
    char *tform[] = {"K", "D", "D", "E", "J", "16A"};
    ffinit(&file, name, &status);
    /* An image without axes forms the empty primary HDU, since a binary table can only be an
       extension. */
    ffcrim(file, BYTE_IMG, 0, NULL, &status);
    ffcrtb(file, BINARY_TBL, rows, 6, ttype, tform, NULL, "CATALOG", &status);
    ffpcl(file, TLONGLONG, 1, 1, 1, rows, id, &status);
    ffpcl(file, TDOUBLE, 2, 1, 1, rows, ra, &status);
    ffpcl(file, TDOUBLE, 3, 1, 1, rows, dec, &status);
    ffpcl(file, TFLOAT, 4, 1, 1, rows, flux, &status);
    ffpcl(file, TINT, 5, 1, 1, rows, flags, &status);
    ffpcl(file, TBYTE, 6, 1, 1, rows * 16, names, &status);
    ffclos(file, &status);
    /* CFITSIO has closed its own handle, so the file is reopened to get a descriptor for fsync,
       keeping the flush inside the measured time as in write_rows. */
    int fd = open(output, O_RDONLY);
    fsync(fd);
    close(fd);
    if (status)
        fprintf(stderr, "CFITSIO status %d\n", status);
    return now() - start;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    int reps = atoi(argv[3]);
    fitsfile *file = NULL;
    int status = 0, any = 0;
    char name[FILENAME_MAX];
    /* The suffix selects the first extension, where the table is. */
    snprintf(name, sizeof name, "%s[1]", argv[1]);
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
    /* The headers, as the source file holds them. */
    unsigned char header[2 * 2880];
    FILE *source = fopen(argv[1], "rb");
    size_t got = fread(header, 1, sizeof header, source);
    fclose(source);
    double best_rows = 1e9, best_columns = 1e9;
    /* Round 0 is an untimed warm-up, so 3 repetitions run four rounds. Each output is removed
       after its time is taken, so every write creates a new file. */
    for (int k = 0; k <= reps; k++) {
        double t = write_rows(argv[2], header, got);
        if (k > 0 && t < best_rows)
            best_rows = t;
        unlink(argv[2]);
        t = write_columns(argv[2]);
        if (k > 0 && t < best_columns)
            best_columns = t;
        unlink(argv[2]);
    }
    printf("%-34s %8.3f s\n", "rows interleaved, pwrite + fsync", best_rows);
    printf("%-34s %8.3f s\n", "fits_write_col (one thread) + fsync", best_columns);
    /* Reflects only the loading of the columns; write_columns reports its own status to stderr. */
    return status != 0;
}
