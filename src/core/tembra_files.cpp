/*
 * What is settled before CFITSIO is handed a file or the host is asked for
 * memory: which names a call may open, whether CFITSIO's open can take the
 * primary header, whether a file holds the pixels its header declares, and
 * array sizes computed without overflow.
 */
#include "tembra_files.h"

/* CFITSIO's internal header, for ffc2ii; it declares no C linkage itself. */
extern "C" {
#include <fitsio2.h>
}

#include <algorithm>
#include <fcntl.h>
#include <limits.h>
#include <limits>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

int tembra_multiply_size(size_t a, size_t b, size_t *product)
{
    if (a != 0 && b > SIZE_MAX / a)
        return 0;
    *product = a * b;
    return 1;
}

/* The number of pixels of an image of these axes, into *count; 0 when it
 * exceeds a size_t or an axis length is negative. */
static int tembra_pixel_count(int naxis, const LONGLONG *lengths, size_t *count)
{
    size_t pixels = naxis > 0 ? 1 : 0;
    for (int k = 0; k < naxis; k++) {
        if (lengths[k] < 0 || (unsigned long long)lengths[k] > SIZE_MAX ||
            !tembra_multiply_size(pixels, (size_t)lengths[k], &pixels))
            return 0;
    }
    *count = pixels;
    return 1;
}

int tembra_image_bytes(int bitpix, int naxis, const LONGLONG *lengths, size_t *bytes)
{
    size_t pixels = 0;
    size_t pixel_bytes = (size_t)(bitpix < 0 ? -bitpix : bitpix) / 8;
    return tembra_pixel_count(naxis, lengths, &pixels) && tembra_multiply_size(pixels, pixel_bytes, bytes);
}

/* CFITSIO's open copies the NAXISn values of the header into a table of its
 * file structure and writes past its end for more axes than it holds. The
 * standard allows 999. */
static constexpr int tembra_cfitsio_axes = sizeof(FITSfile::imgnaxis) / sizeof(FITSfile::imgnaxis[0]);
static constexpr long tembra_max_naxis = std::min(999, tembra_cfitsio_axes);

/* Whether an extension part is "+", blanks around it aside: pixstore's
 * append. */
static bool tembra_names_append(const char *extspec)
{
    const char *c = extspec + strspn(extspec, " ");
    return *c == '+' && c[1 + strspn(c + 1, " ")] == '\0';
}

/* Whether an extension part is a number, blanks around it aside, beyond
 * the last extension CFITSIO's parser numbers (ffexts refuses it). */
static bool tembra_past_extension_limit(const char *extspec)
{
    const char *digits = extspec + strspn(extspec, " ");
    digits += strspn(digits, "0");
    const size_t length = strspn(digits, "0123456789");
    if (length == 0 || digits[length + strspn(digits + length, " ")] != '\0')
        return false;
    return length > 5;
}

/* A name from the parts CFITSIO's parser found in it. ffrtnm:
 * fits_parse_rootname. */
static tembra_name tembra_name_of_parts(const char *filename, const char *urltype, const char *path,
                                        const char *outfile, const char *extspec)
{
    tembra_name name;
    name.given = filename;
    name.creates = outfile[0] != '\0';
    name.extension = extspec;
    name.appends = tembra_names_append(extspec);
    name.past_extension_limit = tembra_past_extension_limit(extspec);
    name.disk = strcmp(urltype, "file://") == 0;
    if (name.disk)
        name.path = path;
    std::string url(filename);
    char root[FLEN_FILENAME];
    int status = 0;
    name.plain = name.disk && ffrtnm(&url[0], root, &status) == 0 && strcmp(root, filename) == 0;
    /* The path's own status serves the reader's lock as well, which
     * finds a journal beside a path that is no symbolic link. */
    const char *disk_path = path[0] == '!' ? path + 1 : path;
    name.linked = name.disk && lstat(disk_path, &name.link_status) == 0;
    struct stat file_status = name.link_status;
    const bool found = name.linked && (!S_ISLNK(file_status.st_mode) || stat(disk_path, &file_status) == 0);
    name.waits = strcmp(urltype, "stdin://") == 0 || strcmp(urltype, "stream://") == 0 ||
                 (found &&
                  (S_ISFIFO(file_status.st_mode) || S_ISCHR(file_status.st_mode) || S_ISSOCK(file_status.st_mode)));
    return name;
}

tembra_name tembra_parse_name(const char *filename)
{
    std::string url(filename);
    char urltype[FLEN_FILENAME];
    char path[FLEN_FILENAME];
    char outfile[FLEN_FILENAME] = "";
    char extspec[FLEN_FILENAME];
    int status = 0;
    /* A name CFITSIO cannot parse is left to the open, which refuses it
     * with the same status. Its filters are not asked for: ffiurl copies
     * them unbounded. */
    if (ffiurl(&url[0], urltype, path, outfile, extspec, NULL, NULL, NULL, &status)) {
        tembra_name name;
        name.given = filename;
        return name;
    }
    return tembra_name_of_parts(filename, urltype, path, outfile, extspec);
}

/* The bytes of a disk file as CFITSIO's open reads them: a gzip file's
 * unpacked through zlib, as CFITSIO unpacks them; any other file's as they
 * are, by positioned reads of its descriptor. The data of Unix compress
 * (.Z) and the other packings are read packed, and their headers are left
 * unchecked. The first cards, which hold the kind of packing and the
 * primary NAXIS, are read once. */
class tembra_opened_bytes {
public:
    /* Of the file a descriptor holds, or of its image where it is held in
     * memory (never packed). */
    tembra_opened_bytes(int descriptor, const tembra_held_bytes *image) : descriptor_(descriptor), image_(image)
    {
        if (image) {
            head_length_ = std::min(image->size, sizeof head_);
            memcpy(head_, image->bytes, head_length_);
            return;
        }
        const ssize_t length = pread(descriptor, head_, sizeof head_, 0);
        head_length_ = length > 0 ? (size_t)length : 0;
        if (head_length_ < 2 || head_[0] != 0x1f || head_[1] != 0x8b)
            return;
        gzipped_ = true;
        /* Through a descriptor of its own, as zlib closes the one it reads. */
        int copy = dup(descriptor);
        stream_ = copy >= 0 ? gzdopen(copy, "rb") : NULL;
        if (!stream_ && copy >= 0)
            close(copy);
    }
    ~tembra_opened_bytes()
    {
        if (stream_)
            gzclose(stream_);
    }
    tembra_opened_bytes(const tembra_opened_bytes &) = delete;
    tembra_opened_bytes &operator=(const tembra_opened_bytes &) = delete;

    /* The first two bytes of the file as stored, packed or not; NULL for a
     * shorter file. */
    const unsigned char *magic() const { return head_length_ >= 2 ? head_ : NULL; }

    /* Reads `count` bytes at `offset`; false where the file holds fewer. */
    bool read(long long offset, char *bytes, unsigned count)
    {
        if (offset < 0)
            return false;
        if (!gzipped_ && (unsigned long long)offset + count <= head_length_) {
            memcpy(bytes, head_ + offset, count);
            return true;
        }
        if (image_) {
            if ((unsigned long long)offset + count > image_->size)
                return false;
            memcpy(bytes, (const char *)image_->bytes + offset, count);
            return true;
        }
        if (!gzipped_)
            return read_through_window(offset, bytes, count);
        return stream_ && offset <= (long long)std::numeric_limits<z_off_t>::max() &&
               gzseek(stream_, (z_off_t)offset, SEEK_SET) == (z_off_t)offset &&
               gzread(stream_, bytes, count) == (int)count;
    }

private:
    /* A walk reads a header after each data unit: those of small HDUs
     * come from one read of the disk file's bytes into a window. */
    static const size_t window_bytes = 16 * 2880;

    bool read_through_window(long long offset, char *bytes, unsigned count)
    {
        if (count > window_bytes)
            return pread(descriptor_, bytes, count, (off_t)offset) == (ssize_t)count;
        if (offset < window_start_ || (unsigned long long)(offset - window_start_) + count > window_length_) {
            window_.resize(window_bytes);
            const ssize_t got = pread(descriptor_, window_.data(), window_bytes, (off_t)offset);
            window_start_ = offset;
            window_length_ = got > 0 ? (size_t)got : 0;
            if (count > window_length_)
                return false;
        }
        memcpy(bytes, window_.data() + (offset - window_start_), count);
        return true;
    }

    int descriptor_;
    const tembra_held_bytes *image_;
    unsigned char head_[3 * 80];
    size_t head_length_ = 0;
    bool gzipped_ = false;
    gzFile stream_ = NULL;
    std::vector<char> window_;
    long long window_start_ = 0;
    size_t window_length_ = 0;
};

/* The value of a header's third card, where CFITSIO reads NAXIS; 0 when
 * that card is no NAXIS card of an integer value, which CFITSIO's open
 * refuses itself. */
static long tembra_card_naxis(const char *third_card)
{
    char card[FLEN_CARD];
    memcpy(card, third_card, 80);
    card[80] = '\0';

    char name[FLEN_KEYWORD];
    char value[FLEN_VALUE];
    int length = 0;
    int status = 0;
    long naxis = 0;
    /* ffgknm: fits_get_keyname; ffpsvc: fits_parse_value; ffc2ii: the
     * integer conversion CFITSIO applies to the value. */
    ffgknm(card, name, &length, &status);
    if (status || strcmp(name, "NAXIS") != 0)
        return 0;
    ffpsvc(card, value, NULL, &status);
    ffc2ii(value, &naxis, &status);
    return status ? 0 : naxis;
}

/* The NAXIS of the header at `offset` in the file (tembra_card_naxis); 0
 * too when the file cannot be read there. */
static long tembra_header_naxis(tembra_opened_bytes &file, long long offset)
{
    char card[80];
    if (offset < 0 || !file.read(offset + 2 * 80, card, 80))
        return 0;
    return tembra_card_naxis(card);
}

/* Whether the column keywords of the header at `offset` hold values that
 * CFITSIO's description of a table column has room for: its reading of a
 * TTYPEn, TUNITn or TDISPn of 70 characters or more, or of an ASCII
 * table's TNULLn of 20 or more, writes past the end of its buffers. A
 * header that cannot be read is left to CFITSIO, which refuses it. Its
 * first block is `block`, read from there; the blocks after it are read
 * into it. ffc2s: the string conversion CFITSIO applies to the value. */
static int tembra_column_values_fit(tembra_opened_bytes &file, long long offset, char *block)
{
    static const struct {
        const char *prefix;
        size_t room;
    } columns[] = {{"TTYPE", 70}, {"TUNIT", 70}, {"TDISP", 70}, {"TNULL", 20}};
    for (long long at = offset; at == offset || file.read(at, block, 2880); at += 2880) {
        for (size_t k = 0; k < 2880; k += 80) {
            const char *card = block + k;
            if (memcmp(card, "END     ", 8) == 0)
                return 1;
            for (const auto &column : columns) {
                if (memcmp(card, column.prefix, 5) != 0 || card[5] < '0' || card[5] > '9')
                    continue;
                char text[FLEN_CARD];
                memcpy(text, card, 80);
                text[80] = '\0';
                char value[FLEN_VALUE] = "";
                char converted[FLEN_VALUE] = "";
                int status = 0;
                ffpsvc(text, value, NULL, &status);
                if (value[0] == '\'')
                    ffc2s(value, converted, &status);
                else
                    strcpy(converted, value);
                if (strlen(converted) >= column.room)
                    return 0;
            }
        }
    }
    return 1;
}

/* An extension part of a name, as CFITSIO parses it (ffexts:
 * fits_parse_extspec). */
struct tembra_extension {
    int number = 0;
    int version = 0;
    int hdutype = 0;
    char name[FLEN_FILENAME];
    char image_column[FLEN_FILENAME]; /* an image in a table cell */
    char row_expression[FLEN_FILENAME];
};

static int tembra_parse_extension(char *extspec, tembra_extension *extension)
{
    int status = 0;
    return ffexts(extspec, &extension->number, extension->name, &extension->version, &extension->hdutype,
                  extension->image_column, extension->row_expression, &status);
}

/* Whether the header at `offset` declares no more axes than CFITSIO's open
 * can take and holds column keywords it can read (tembra_column_values_fit),
 * its first block read once for both. */
static int tembra_header_fits(tembra_opened_bytes &bytes, long long offset)
{
    char block[2880];
    if (offset < 0 || !bytes.read(offset, block, sizeof block))
        return tembra_header_naxis(bytes, offset) <= tembra_max_naxis;
    return tembra_card_naxis(block + 2 * 80) <= tembra_max_naxis && tembra_column_values_fit(bytes, offset, block);
}

/* Whether the headers of the extensions up to extension `last`, or of
 * every extension for 0, fit CFITSIO's open (tembra_header_fits), with
 * `bytes`; without, none is checked. Each extension's header starts where
 * the data of the HDU before it end, and is checked before CFITSIO is
 * moved onto it. `visit`, where given, is called on each HDU CFITSIO stands
 * on, the first included, with its type, before the header after it is
 * checked; a nonzero status it returns, in *visited, ends the walk, as does
 * the first HDU CFITSIO cannot move to. ffghdt: fits_get_hdu_type;
 * ffghadll: fits_get_hduaddrll; ffmrhd: fits_movrel_hdu. */
static int tembra_walk_fits(fitsfile *file, int last, tembra_opened_bytes *bytes, const tembra_hdu_visit &visit,
                            int *visited, int *ended = NULL)
{
    int status = 0;
    int fits = 1;
    int hdu_type = ANY_HDU;
    if (visit)
        ffghdt(file, &hdu_type, &status);
    for (int hdu = 1; fits && status == 0 && (last == 0 || hdu <= last); hdu++) {
        if (visit && (*visited = visit(hdu_type)) != 0)
            break;
        LONGLONG header_start;
        LONGLONG data_start;
        LONGLONG data_end;
        if (ffghadll(file, &header_start, &data_start, &data_end, &status))
            break;
        fits = !bytes || tembra_header_fits(*bytes, data_end);
        if (!fits || ffmrhd(file, 1, &hdu_type, &status))
            break;
    }
    if (ended)
        *ended = status;
    return fits;
}

/* tembra_walk_fits through a file of its own: the image in memory where
 * one is held. ffomem: fits_open_memfile. */
static int tembra_extensions_fit(const char *path, int last, tembra_opened_bytes &bytes, tembra_held_bytes *image)
{
    fitsfile *opened = NULL;
    int status = 0;
    /* Owned at once: CFITSIO's failed open may leave a file to close. */
    if (image)
        ffomem(&opened, path, READONLY, &image->bytes, &image->size, 0, NULL, &status);
    else
        ffopen(&opened, path, READONLY, &status);
    const tembra_fits_file file(opened);
    int visited = 0;
    return status ? 1 : tembra_walk_fits(file.get(), last, &bytes, nullptr, &visited);
}

/* The file CFITSIO's open reads for a disk path: the path itself, or for a
 * missing one the first of the compressed names it tries in its place. */
static std::string tembra_opened_path(const char *path)
{
    static const char *const suffixes[] = {"", ".gz", ".Z", ".z"};
    for (const char *suffix : suffixes) {
        std::string candidate = std::string(path) + suffix;
        if (access(candidate.c_str(), F_OK) == 0)
            return candidate;
    }
    return path;
}

/* Whether the headers of a disk file that CFITSIO's open reads for a name
 * with this extension part fit its open, or with `every_hdu` all its
 * headers: up to the numbered extension, or through the whole file for one
 * selected by its name. ffexts: fits_parse_extspec. */
static int tembra_headers_fit(const char *path, char *extspec, tembra_opened_bytes &bytes, bool every_hdu,
                              tembra_held_bytes *image)
{
    if (tembra_header_naxis(bytes, 0) > tembra_max_naxis)
        return 0;
    if (every_hdu)
        return tembra_extensions_fit(path, 0, bytes, image);
    tembra_extension selected;
    if (extspec[0] == '\0' || tembra_parse_extension(extspec, &selected))
        return 1;
    /* `a.fits[0]` names the primary HDU, which was checked above. */
    if (selected.number == 0 && selected.name[0] == '\0')
        return 1;
    return tembra_extensions_fit(path, selected.number, bytes, image);
}

int tembra_data_past_end(fitsfile *file, int naxis, const LONGLONG *lengths)
{
    int status = 0;
    size_t pixels = 0;
    if (!tembra_pixel_count(naxis, lengths, &pixels))
        return 1;
    /* Reading a tile-compressed image's last pixel would decompress a tile. */
    if (pixels == 0 || fits_is_compressed_image(file, &status))
        return 0;
    /* CFITSIO numbers pixels with a LONGLONG; where a size_t is as wide,
     * it counts further. */
    const unsigned long long largest_pixel = LLONG_MAX;
    if ((unsigned long long)pixels > largest_pixel)
        return 1;
    /* Where CFITSIO's read of the last pixel stops, from any kind of file:
     * at END_OF_FILE when the block holding the pixel starts at or past the
     * end of the file as CFITSIO knows it. A last block cut short, or
     * without its padding, is left to the read. Worked out, not read, so
     * that CFITSIO's buffers hold nothing a fresh open would not. ffgidt:
     * fits_get_img_type; ffghadll: fits_get_hduaddrll. */
    int bitpix = 0;
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    if (ffgidt(file, &bitpix, &status) || ffghadll(file, &header_start, &data_start, NULL, &status) || bitpix == 0)
        return 0;
    const LONGLONG element = (bitpix < 0 ? -bitpix : bitpix) / 8;
    /* A byte CFITSIO cannot number is beyond any file. */
    if ((LONGLONG)(pixels - 1) > (LLONG_MAX - data_start) / element)
        return 1;
    const LONGLONG last_byte = data_start + (LONGLONG)(pixels - 1) * element;
    return last_byte / 2880 * 2880 >= file->Fptr->logfilesize;
}

long long tembra_readable_pixels(fitsfile *file, int naxis, const LONGLONG *lengths)
{
    size_t pixels = 0;
    int status = 0;
    int bitpix = 0;
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    /* ffgidt: fits_get_img_type; ffghadll: fits_get_hduaddrll. */
    if (!tembra_pixel_count(naxis, lengths, &pixels) || ffgidt(file, &bitpix, &status) ||
        ffghadll(file, &header_start, &data_start, NULL, &status) || bitpix == 0)
        return 0;
    /* CFITSIO reads the file in blocks of 2880 bytes, and fails on a block
     * the file holds only in part: what it reads are the pixels of the
     * whole blocks, of the file's size as CFITSIO knows it. */
    const LONGLONG held = file->Fptr->logfilesize - data_start;
    if (held <= 0)
        return 0;
    const LONGLONG readable = held / 2880 * 2880 / ((bitpix < 0 ? -bitpix : bitpix) / 8);
    return std::min((long long)readable, (long long)std::min(pixels, (size_t)LLONG_MAX));
}

int tembra_write_past_end(fitsfile *file, LONGLONG file_size)
{
    int status = 0;
    int hdutype = IMAGE_HDU;
    /* ffghdt: fits_get_hdu_type; ffgiprll: fits_get_img_paramll. */
    if (ffghdt(file, &hdutype, &status) == 0 && hdutype == IMAGE_HDU) {
        int bitpix = 0;
        int naxis = 0;
        LONGLONG lengths[tembra_cfitsio_axes];
        ffgiprll(file, tembra_cfitsio_axes, &bitpix, &naxis, lengths, &status);
        return status == 0 && naxis <= tembra_cfitsio_axes && tembra_data_past_end(file, naxis, lengths);
    }
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    ffghadll(file, &header_start, &data_start, &data_end, &status);
    return status == 0 && (data_end < data_start || data_end - file_size > 2880);
}

/* The unpacked size that CFITSIO's open reads from a compressed file and
 * asks memory for before it unpacks a byte: a gzip file's last four bytes
 * (ISIZE, the size modulo 2^32, which CFITSIO raises by 2^32 while it is
 * below the packed size of a file past 10000 bytes), or the size in a zip
 * file's first local header. 0 for other files, whose unpacked size
 * CFITSIO estimates from the packed one. */
static unsigned long long tembra_declared_unpacked_size(int descriptor, const unsigned char *magic,
                                                        unsigned long long packed)
{
    unsigned char field[4] = {0, 0, 0, 0};
    if (!magic)
        return 0;
    off_t field_at;
    if (magic[0] == 0x1f && magic[1] == 0x8b)
        field_at = packed >= 4 ? (off_t)packed - 4 : 0;
    else if (magic[0] == 'P' && magic[1] == 'K')
        field_at = 22;
    else
        return 0;
    /* A file too short for the field leaves CFITSIO's read of it short, and
     * the bytes it did not read as they were: a size of at most 2^32 - 1,
     * counted here at its largest. */
    if (pread(descriptor, field, 4, field_at) != 4)
        return 0xffffffffULL;
    unsigned long long size = (unsigned long long)field[0] | (unsigned long long)field[1] << 8 |
                              (unsigned long long)field[2] << 16 | (unsigned long long)field[3] << 24;
    if (magic[0] == 0x1f && packed > 10000)
        while (size < packed)
            size += 1ULL << 32;
    return size;
}

/* Whether the first `packed` bytes of a descriptor are gzip data whole,
 * one member or several, followed by zero bytes alone: the padding of a
 * tape block or of a disk image, which gzip -t accepts and CFITSIO's
 * unpacking, which stops at the end of the first member, never reads.
 * Each member is unpacked, to its check of CRC and length, into a buffer
 * that is dropped. */
static int tembra_gzip_padded(int descriptor, unsigned long long packed)
{
    z_stream stream = {};
    /* 16 + 15: gzip framing around the deflate data, the largest window. */
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return 0;
    std::vector<unsigned char> input(1 << 16);
    std::vector<unsigned char> output(1 << 16);
    unsigned long long offset = 0;
    int result = Z_OK;
    bool padding = false;
    bool whole = true;
    while (whole && offset < packed) {
        const size_t wanted = (size_t)std::min<unsigned long long>(input.size(), packed - offset);
        const ssize_t got = pread(descriptor, input.data(), wanted, (off_t)offset);
        if (got <= 0) {
            whole = false;
            break;
        }
        stream.next_in = input.data();
        stream.avail_in = (uInt)got;
        while (whole && stream.avail_in > 0) {
            if (padding) {
                whole = std::all_of(stream.next_in, stream.next_in + stream.avail_in,
                                    [](unsigned char byte) { return byte == 0; });
                stream.avail_in = 0;
                break;
            }
            if (result == Z_STREAM_END) {
                /* What follows a member is another member, or padding. */
                padding = stream.next_in[0] != 0x1f;
                if (!padding)
                    result = inflateReset(&stream);
                continue;
            }
            stream.next_out = output.data();
            stream.avail_out = (uInt)output.size();
            result = inflate(&stream, Z_NO_FLUSH);
            whole = result == Z_OK || result == Z_STREAM_END;
        }
        offset += (unsigned long long)got;
    }
    inflateEnd(&stream);
    return whole && (padding || result == Z_STREAM_END);
}

/* Whether a compressed disk file of `packed` bytes can hold the unpacked
 * size it declares. Deflate packs at most 1032 bytes into one (a match of
 * 258 bytes coded in two bits), so a file that declares more is damaged,
 * and CFITSIO's open would ask for all of it: a 4-byte file for 4 GB. A
 * gzip file padded with zeros after its end declares a size of zero,
 * which CFITSIO raises by 2^32 as it raises any: such a file is read
 * where its data unpack whole and nothing but zeros follows them. */
static int tembra_unpacked_size_fits(int descriptor, const unsigned char *magic, unsigned long long packed)
{
    if (tembra_declared_unpacked_size(descriptor, magic, packed) <= 1032ULL * packed)
        return 1;
    unsigned char last = 1;
    return magic[0] == 0x1f && magic[1] == 0x8b && pread(descriptor, &last, 1, (off_t)packed - 1) == 1 && last == 0 &&
           tembra_gzip_padded(descriptor, packed);
}

/* The descriptor of the file CFITSIO's open reads for a disk path (see
 * tembra_opened_path), opened here. */
static int tembra_open_opened_path(const tembra_name &name)
{
    return open(tembra_opened_path(name.path.c_str()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

/* tembra_check_file, of every header with `every_hdu`; with `image`, of the
 * file's image in memory, which is never packed. */
static int tembra_check_headers(const tembra_name &name, int descriptor, bool every_hdu, tembra_held_bytes *image)
{
    if (!name.disk)
        return 0;
    std::string extspec = name.extension;
    if (image) {
        tembra_opened_bytes bytes(-1, image);
        return tembra_headers_fit(name.path.c_str(), &extspec[0], bytes, every_hdu, image) ? 0 : BAD_NAXIS;
    }
    int own = -1;
    if (descriptor < 0)
        descriptor = own = tembra_open_opened_path(name);
    struct stat held;
    int status = 0;
    /* What is no regular file is left to CFITSIO's open. */
    if (descriptor >= 0 && fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode)) {
        tembra_opened_bytes bytes(descriptor, NULL);
        if (!tembra_unpacked_size_fits(descriptor, bytes.magic(), (unsigned long long)held.st_size))
            status = DATA_DECOMPRESSION_ERR;
        else if (!tembra_headers_fit(name.path.c_str(), &extspec[0], bytes, every_hdu, NULL))
            status = BAD_NAXIS;
    }
    if (own >= 0)
        close(own);
    return status;
}

/* tembra_check_name, of the file's image where one is held. */
static int tembra_check_named(const tembra_name &name, int descriptor, tembra_held_bytes *image)
{
    /* A part in parentheses names a file that CFITSIO's open would create,
     * a copy of the input, or that its create would take as a template. */
    if (name.creates)
        return FILE_NOT_OPENED;
    return tembra_check_headers(name, descriptor, false, image);
}

int tembra_check_name(const tembra_name &name, int descriptor)
{
    return tembra_check_named(name, descriptor, NULL);
}

int tembra_check_file(const tembra_name &name, int descriptor)
{
    return tembra_check_headers(name, descriptor, false, NULL);
}

int tembra_check_every_header(const tembra_name &name, int descriptor)
{
    return tembra_check_headers(name, descriptor, true, NULL);
}

int tembra_visit_open_hdus(const tembra_name &name, int descriptor, const tembra_fits_file &file, bool checked,
                           const tembra_hdu_visit &visit, int *ended)
{
    int visited = 0;
    int fits = 1;
    const tembra_held_bytes *image = file.get_deleter().image.get();
    if (checked && image) {
        /* A file open in memory is checked in its image there. */
        tembra_opened_bytes bytes(-1, image);
        fits = tembra_walk_fits(file.get(), 0, &bytes, visit, &visited, ended);
        return fits ? visited : BAD_NAXIS;
    }
    int own = -1;
    if (checked && name.disk && descriptor < 0)
        descriptor = own = tembra_open_opened_path(name);
    struct stat held;
    /* What is no regular file is left to CFITSIO's open. */
    if (checked && name.disk && descriptor >= 0 && fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode)) {
        tembra_opened_bytes bytes(descriptor, NULL);
        fits = tembra_walk_fits(file.get(), 0, &bytes, visit, &visited, ended);
    } else {
        fits = tembra_walk_fits(file.get(), 0, NULL, visit, &visited, ended);
    }
    if (own >= 0)
        close(own);
    return fits ? visited : BAD_NAXIS;
}

/* The part of a name that a writer cannot write through, in words; empty
 * for a name it can, whose file and HDU selection go to *name. */
static std::string tembra_unwritable_part(const char *filename, tembra_write_name *name)
{
    std::string url(filename);
    char urltype[FLEN_FILENAME];
    char infile[FLEN_FILENAME];
    char outfile[FLEN_FILENAME];
    char extspec[FLEN_FILENAME];
    char rowfilter[FLEN_FILENAME];
    char binspec[FLEN_FILENAME];
    char colspec[FLEN_FILENAME];
    char pixfilter[FLEN_FILENAME];
    char compspec[FLEN_FILENAME];
    int status = 0;
    /* ffifile2: fits_parse_input_filename, which refuses names longer
     * than its buffers hold. */
    if (ffifile2(&url[0], urltype, infile, outfile, extspec, rowfilter, binspec, colspec, pixfilter, compspec,
                 &status))
        return "a name CFITSIO cannot parse";
    name->parsed = tembra_name_of_parts(filename, urltype, infile, outfile, extspec);
    if (strcmp(urltype, "file://") != 0)
        return std::string("the ") + urltype + " driver";
    /* Image sections and filters make CFITSIO write to a copy in memory.
     * CFITSIO tells an image section from a row filter by its first
     * character. */
    const struct {
        const char *text;
        const char *what;
    } filters[] = {
        {rowfilter, rowfilter[0] && strchr("0123456789*-", rowfilter[0]) ? "the image section" : "the row filter"},
        {binspec, "the binning"},
        {colspec, "the column filter"},
        {pixfilter, "the pixel filter"},
    };
    for (const auto &filter : filters) {
        if (filter.text[0])
            return std::string(filter.what) + " '[" + filter.text + "]'";
    }
    /* An image in a table cell is a filter too. An append selects no
     * HDU: it makes one. */
    tembra_extension selected;
    name->appends = name->parsed.appends;
    if (!name->appends && extspec[0] &&
        (tembra_parse_extension(extspec, &selected) || selected.image_column[0] || selected.row_expression[0]))
        return std::string("the selection '[") + extspec + "]'";
    if (!name->appends && extspec[0] && selected.name[0] == '\0')
        name->number = selected.number;
    name->anew = infile[0] == '!';
    name->path = infile + (name->anew ? 1 : 0);
    name->compression = compspec;
    name->selection = extspec[0] && !name->appends ? std::string("[") + extspec + "]" : std::string();
    if (name->anew && extspec[0])
        return name->appends ? "a leading '!' with an append '[+]'" : "a leading '!' with an HDU selection";
    if (name->path.empty())
        return "a name without a file";
    return std::string();
}

/* Refuses at `site`, with CFITSIO's status and the hint that says so, a
 * name that selects an extension past the last CFITSIO numbers; returns 1
 * when it did. */
static int tembra_refuse_past_limit(const tembra_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (!name.past_extension_limit)
        return 0;
    tembra_report_status(site, URL_PARSE_ERROR, failure);
    tembra_hint(failure, TEMBRA_SITE_HINT_EXTENSION_LIMIT, name.given.c_str());
    return 1;
}

/* Refuses at `site` a name whose open would wait for data, with the hint
 * that says so; returns 1 when it did. */
static int tembra_refuse_waiting(const tembra_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (!name.waits)
        return 0;
    tembra_report_status(site, FILE_NOT_OPENED, failure);
    tembra_hint(failure, TEMBRA_SITE_HINT_NOT_REGULAR, name.given.c_str());
    return 1;
}

tembra_write_name tembra_parse_write_name(const char *filename)
{
    tembra_write_name name;
    /* Of a name CFITSIO cannot parse, what the hints need. */
    name.parsed.given = filename;
    name.unwritable = tembra_unwritable_part(filename, &name);
    return name;
}

int tembra_refuse_write_name(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (tembra_refuse_past_limit(name.parsed, site, failure))
        return 1;
    if (!name.unwritable.empty()) {
        tembra_report_status(site, FILE_NOT_OPENED, failure);
        tembra_hint_part(failure, TEMBRA_SITE_HINT_WRITE_NAME, name.parsed.given.c_str(), name.unwritable.c_str());
        return 1;
    }
    if (tembra_refuse_waiting(name.parsed, site, failure))
        return 1;
    if (name.parsed.creates) {
        tembra_report_status(site, FILE_NOT_OPENED, failure);
        return 1;
    }
    return 0;
}

int tembra_refuse_compression(const tembra_write_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (name.compression.empty())
        return 0;
    const std::string part = "the compression request '[" + name.compression + "]'";
    tembra_report_status(site, FILE_NOT_OPENED, failure);
    tembra_hint_part(failure, TEMBRA_SITE_HINT_WRITE_NAME, name.parsed.given.c_str(), part.c_str());
    return 1;
}

int tembra_writable_name(const tembra_write_name &name)
{
    return name.unwritable.empty() && !name.parsed.waits && !name.parsed.creates;
}

int tembra_refuse_append(const tembra_name &name, tembra_site_id site, tembra_failure *failure)
{
    if (!name.appends)
        return 0;
    tembra_report_status(site, FILE_NOT_OPENED, failure);
    tembra_hint(failure, TEMBRA_SITE_HINT_APPEND_NAME, name.given.c_str());
    return 1;
}

/* tembra_refuse_name, of the file's image where one is held. */
static int tembra_refuse_named(const tembra_name &name, int descriptor, tembra_held_bytes *image,
                               tembra_site_id site, tembra_failure *failure)
{
    if (tembra_refuse_waiting(name, site, failure) || tembra_refuse_append(name, site, failure) ||
        tembra_refuse_past_limit(name, site, failure))
        return 1;
    int status = tembra_check_named(name, descriptor, image);
    if (status)
        tembra_report_open(site, status, name.given.c_str(), failure);
    return status != 0;
}

int tembra_refuse_name(const tembra_name &name, int descriptor, tembra_site_id site, tembra_failure *failure)
{
    return tembra_refuse_named(name, descriptor, NULL, site, failure);
}

/* Files of up to this many bytes are read whole by a reader and opened in
 * memory: one read costs less than CFITSIO's two opens of the path, the
 * first of which only looks for a packed file. Of a larger file, the
 * primary header is read: the first blocks, then up to this size where its
 * END card is not among them. */
static const off_t tembra_held_file_bytes = 22 * 2880;
static const off_t tembra_first_header_bytes = 4 * 2880;

/* 1 when the blocks hold the END card of the header they start. */
static int tembra_holds_end(const char *bytes, size_t size)
{
    for (size_t at = 0; at + 80 <= size; at += 80) {
        if (memcmp(bytes + at, "END     ", 8) == 0)
            return 1;
    }
    return 0;
}

/* The image of the locked file for a reader's open of `name`, or none
 * where memory would not read as the disk does. The memory driver parses a
 * name for its HDU selection and nothing else, so a name with more is left
 * to the disk. A read reaching past the end of a file is END_OF_FILE from
 * memory and READ_ERROR from the disk, and CFITSIO reads in blocks of 2880
 * bytes: only files of whole blocks are held. A larger file's primary
 * header is held for a plain name alone. */
static std::unique_ptr<tembra_held_bytes> tembra_hold_file(const tembra_name &name, const tembra_file_lock &lock,
                                                           bool whole)
{
    const off_t size = lock.held().st_size;
    if (lock.descriptor() < 0 || !name.disk || size <= 0 || size % 2880 != 0 ||
        ((whole || !name.plain) && size > tembra_held_file_bytes) ||
        (!name.plain && name.given != name.path + "[" + name.extension + "]"))
        return nullptr;
    std::unique_ptr<tembra_held_bytes> image(new tembra_held_bytes);
    image->whole = size <= tembra_held_file_bytes;
    const size_t held = (size_t)std::min(size, tembra_held_file_bytes);
    const size_t first = image->whole ? held : (size_t)tembra_first_header_bytes;
    image->bytes = malloc(held);
    char *bytes = (char *)image->bytes;
    if (!bytes || !tembra_pread_all(lock.descriptor(), bytes, first, 0))
        return nullptr;
    image->size = first;
    if (image->whole || tembra_holds_end(bytes, first))
        return image;
    if (!tembra_pread_all(lock.descriptor(), bytes + first, held - first, (off_t)first) ||
        !tembra_holds_end(bytes + first, held - first))
        return nullptr;
    image->size = held;
    return image;
}

/* CFITSIO's open of a file's image in memory at the HDU the name selects,
 * kept where the disk file would read the same: an image HDU whose data
 * unit the file of `file_size` bytes holds whole. A tile-compressed image
 * reads a heap, and a table rows, that a damaged header can place past the
 * end; and where the last HDU a memory file's open visits runs past its
 * end, CFITSIO takes the file to be as long as the HDU declares (which the
 * primary header alone always does). Empty otherwise, and when the open
 * fails, which the disk's open then reports in its own words. ffomem:
 * fits_open_memfile; ffghdt: fits_get_hdu_type; ffghadll:
 * fits_get_hduaddrll. */
static tembra_fits_file tembra_open_image(const tembra_name &name, std::unique_ptr<tembra_held_bytes> image,
                                          off_t file_size)
{
    fitsfile *opened = NULL;
    int status = 0;
    ffomem(&opened, name.given.c_str(), READONLY, &image->bytes, &image->size, 0, NULL, &status);
    tembra_fits_file file(opened);
    file.get_deleter().image = std::move(image);
    int hdutype = ANY_HDU;
    LONGLONG header_start = 0;
    LONGLONG data_start = 0;
    LONGLONG data_end = 0;
    if (status || ffghdt(opened, &hdutype, &status) || hdutype != IMAGE_HDU ||
        fits_is_compressed_image(opened, &status) ||
        ffghadll(opened, &header_start, &data_start, &data_end, &status) || data_end > (LONGLONG)file_size)
        return nullptr;
    return file;
}

/* tembra_open_reader, of a whole image alone with `whole`. */
static tembra_fits_file tembra_open_held(const tembra_name &name, const tembra_file_lock &lock, bool whole,
                                         tembra_site_id site, tembra_failure *failure)
{
    if (*failure)
        return nullptr;
    std::unique_ptr<tembra_held_bytes> image = tembra_hold_file(name, lock, whole);
    if (tembra_refuse_named(name, lock.descriptor(), image.get(), site, failure))
        return nullptr;
    tembra_fits_file file = image ? tembra_open_image(name, std::move(image), lock.held().st_size) : nullptr;
    int status = 0;
    if (!file)
        file = tembra_open_fits(name.given.c_str(), READONLY, &status);
    if (!file)
        tembra_report_status(site, status, failure);
    return file;
}

tembra_fits_file tembra_open_reader(const tembra_name &name, const tembra_file_lock &lock, tembra_site_id site,
                                    tembra_failure *failure)
{
    return tembra_open_held(name, lock, false, site, failure);
}

tembra_fits_file tembra_open_held_bytes(const tembra_name &name, const tembra_file_lock &lock)
{
    std::unique_ptr<tembra_held_bytes> image = tembra_hold_file(name, lock, false);
    return image ? tembra_open_image(name, std::move(image), lock.held().st_size) : nullptr;
}

tembra_fits_file tembra_open_every_hdu(const tembra_name &name, const tembra_file_lock &lock, tembra_site_id site,
                                       tembra_failure *failure)
{
    return tembra_open_held(name, lock, true, site, failure);
}

void tembra_report_open(tembra_site_id site, int status, const char *filename, tembra_failure *failure)
{
    tembra_report_status(site, status, failure);
    if (status == DATA_DECOMPRESSION_ERR)
        tembra_hint(failure, TEMBRA_SITE_HINT_UNPACKED_SIZE, filename);
}

tembra_fits_file tembra_open_fits(const char *name, int mode, int *status)
{
    fitsfile *file = NULL;
    ffopen(&file, name, mode, status);
    return tembra_fits_file(*status ? NULL : file);
}

tembra_fits_file tembra_create_fits(const char *name, int *status)
{
    fitsfile *file = NULL;
    ffinit(&file, name, status);
    return tembra_fits_file(*status ? NULL : file);
}

int tembra_close_fits(tembra_fits_file file, int status)
{
    /* CFITSIO's close of no file would replace the status with its own. */
    if (file)
        ffclos(file.release(), &status);
    return status;
}

void tembra_close_quietly(fitsfile *file)
{
    int ignored = 0;
    if (file)
        ffclos(file, &ignored);
}
