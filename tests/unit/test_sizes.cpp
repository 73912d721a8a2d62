/*
 * Checks the arithmetic that guards allocations: products of sizes, the bytes of an image, counts
 * in the host's index type, and the unpacked size that a compressed file declares. The arithmetic
 * tests preset the output with a marker value, so they also show that a refusal leaves it alone.
 * The last test builds small gzip and zip files in memory, writes each to a temporary folder and
 * has the name check judge it by path and by descriptor.
 */
#include "tembra.h"
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// 65536 x 65536 bytes are 2^32, which a 4-byte size_t cannot hold, so that row's expectation
// depends on the platform.
const bool wide_size = sizeof(size_t) > 4;

TEST(Sizes, MultiplyRefusesEveryProductBeyondASize)
{
    // Two to the power of half the bits of a size_t, 2^32 where it has 8 bytes. (half - 1) * (half
    // + 1) is then exactly SIZE_MAX and fits, while half * half is one more and would wrap to 0.
    const size_t half = (size_t)1 << (4 * sizeof(size_t));
    const struct {
        size_t a, b;
        bool fits;
    } cases[] = {
        {0, SIZE_MAX, true},
        {SIZE_MAX, 0, true},
        {SIZE_MAX, 1, true},
        {SIZE_MAX / 2, 2, true},
        {SIZE_MAX / 2 + 1, 2, false},
        {half - 1, half + 1, true},
        {half, half, false},
        {SIZE_MAX, SIZE_MAX, false},
    };
    for (const auto &c : cases) {
        size_t product = 12345;
        EXPECT_EQ(tembra_multiply_size(c.a, c.b, &product), c.fits ? 1 : 0) << c.a << " x " << c.b;
        EXPECT_EQ(product, c.fits ? c.a * c.b : 12345u) << "a refused product is not stored";
    }
}

// An image's shape and its expected size; bytes counts only where fits is true.
struct ImageCase {
    const char *behaviour;
    int bitpix;
    std::vector<LONGLONG> lengths;
    bool fits;
    unsigned long long bytes;
};

TEST(Sizes, ImageBytesCountEveryAxisAndTheElementSize)
{
    // The wrapping rows look harmless after overflow: 1263665316 x 1824726041 is 2^61 + 4 pixels,
    // and at 8 bytes each 2^64 + 32, which wraps to 32. No axes must give 0 bytes, although an
    // empty product would be 1.
    const ImageCase cases[] = {
        {"a 100 x 50 image of 16-bit pixels", 16, {100, 50}, true, 10000},
        {"doubles count 8 bytes", -64, {3, 4}, true, 96},
        {"no axes, no pixels", 8, {}, true, 0},
        {"a zero-length axis", -32, {0, 5}, true, 0},
        {"pixels whose bytes wrap to 32 in 64 bits", -64, {1263665316, 1824726041}, false, 0},
        {"a cube whose pixels wrap to 4 MiB", 8, {5242881, 2858, 1231083698}, false, 0},
        {"two axes of 65536 bytes", 8, {65536, 65536}, wide_size, 4294967296ull},
        {"a negative axis", 8, {2, -1}, false, 0},
    };
    for (const auto &c : cases) {
        // No row expects 7 bytes, so a 7 left behind proves that nothing was stored.
        size_t bytes = 7;
        EXPECT_EQ(tembra_image_bytes(c.bitpix, (int)c.lengths.size(), c.lengths.data(), &bytes), c.fits ? 1 : 0)
            << c.behaviour;
        EXPECT_EQ((unsigned long long)bytes, c.fits ? c.bytes : 7u) << c.behaviour;
    }
}

TEST(Sizes, HostCountsFollowItsIndexType)
{
    EXPECT_EQ(tembra_mex_fits_mwsize(0), 1);
    EXPECT_EQ(tembra_mex_fits_mwsize(2147483647u), 1);
    /* The MATLAB build with -compatibleArrayDims has a 32-bit mwSize. */
    EXPECT_EQ(tembra_mex_fits_mwsize(2147483648u), sizeof(mwSize) > 4 ? 1 : 0);
}

/* A primary header of no axes, and the same gzipped with its trailer's
 * unpacked size (ISIZE, little-endian) replaced when `isize` is given. */
std::string primary_header()
{
    // FITS cards have 80 columns and headers fill blocks of 2880 bytes: four cards make 320 bytes,
    // and 2560 blanks follow.
    std::string cards;
    for (const char *card : {"SIMPLE  =                    T", "BITPIX  =                    8",
                             "NAXIS   =                    0", "END"})
        cards += std::string(card) + std::string(80 - strlen(card), ' ');
    return cards + std::string(2880 - cards.size(), ' ');
}

std::string gzipped(const std::string &bytes, const unsigned char *isize = nullptr)
{
    // The extra 32 bytes leave room for gzip's header and trailer, which are longer than zlib's
    // own, so a single deflate call with Z_FINISH can complete.
    uLongf room = compressBound((uLong)bytes.size()) + 32;
    std::string packed(room, '\0');
    z_stream stream = {};
    // Adding 16 to the 15 window bits makes zlib write a gzip wrapper; its default wrapper has no
    // ISIZE.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = (Bytef *)bytes.data();
    stream.avail_in = (uInt)bytes.size();
    stream.next_out = (Bytef *)&packed[0];
    stream.avail_out = (uInt)room;
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    // ISIZE is the last four bytes of a gzip file, so the packed data before it stays valid.
    if (isize)
        packed.replace(packed.size() - 4, 4, (const char *)isize, 4);
    return packed;
}

TEST(Sizes, CompressedFilesHoldTheUnpackedSizeTheyDeclare)
{
    // Read as little-endian this is 0xfffffff0, or 4294967280 bytes.
    const unsigned char four_gb[4] = {0xf0, 0xff, 0xff, 0xff};
    const unsigned char honest_size[4] = {0x40, 0x0b, 0, 0}; /* 2880 */
    // A zip local header holds the unpacked size at offset 22, after the 4-byte signature and 18
    // further bytes, hence the padding. It is little-endian too: 0x40 0x0b declares 2880.
    const struct {
        const char *behaviour;
        std::string bytes;
        int status;
    } cases[] = {
        {"a 4-byte gzip file whose bytes are its ISIZE of 3.9 GB", std::string("\x1f\x8b\x7e\xe8", 4),
         DATA_DECOMPRESSION_ERR},
        {"a gzip file too short for its ISIZE", std::string("\x1f\x8b\x08", 3), DATA_DECOMPRESSION_ERR},
        {"a gzipped header whose trailer declares 4 GB", gzipped(primary_header(), four_gb), DATA_DECOMPRESSION_ERR},
        {"a zip file whose local header declares 4 GB",
         std::string("PK\x03\x04", 4) + std::string(18, '\0') + "\xff\xff\xff\xf0" + std::string(4, '\0'),
         DATA_DECOMPRESSION_ERR},
        {"a zip file too short for its declared size", "PK\x03\x04", DATA_DECOMPRESSION_ERR},
        {"a gzipped header", gzipped(primary_header()), 0},
        {"a gzipped header whose trailer says what it holds", gzipped(primary_header(), honest_size), 0},
        {"a zip file of a small declared size", std::string("PK\x03\x04", 4) + std::string(18, '\0') + "\x40\x0b" +
                                                     std::string(6, '\0'),
         0},
        {"a plain header", primary_header(), 0},
    };
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char directory[] = "/tmp/tembra-sizes-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/packed.fits";
    for (const auto &c : cases) {
        // Opening with "wb" empties the file, so a short case keeps no tail of a longer one before
        // it.
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        fclose(file);
        /* From the path, and through a descriptor of the file. */
        EXPECT_EQ(tembra_check_name(tembra_parse_name(path.c_str()), -1), c.status) << c.behaviour;
        int descriptor = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(tembra_check_name(tembra_parse_name(path.c_str()), descriptor), c.status) << c.behaviour;
        close(descriptor);
    }
    // rmdir removes only an empty directory, so the file has to go first.
    unlink(path.c_str());
    rmdir(directory);
}

} // namespace
