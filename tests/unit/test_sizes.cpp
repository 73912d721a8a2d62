#include "tembra.h"
#include "tembra_core.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <vector>

namespace {

const bool wide_size = sizeof(size_t) > 4;

TEST(Sizes, MultiplyRefusesEveryProductBeyondASize)
{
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

struct ImageCase {
    const char *behaviour;
    int bitpix;
    std::vector<LONGLONG> lengths;
    bool fits;
    unsigned long long bytes;
};

TEST(Sizes, ImageBytesCountEveryAxisAndTheElementSize)
{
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
        size_t bytes = 7;
        EXPECT_EQ(tembra_image_bytes(c.bitpix, (int)c.lengths.size(), c.lengths.data(), &bytes), c.fits ? 1 : 0)
            << c.behaviour;
        EXPECT_EQ((unsigned long long)bytes, c.fits ? c.bytes : 7u) << c.behaviour;
    }
}

TEST(Sizes, HostCountsFollowItsIndexType)
{
    EXPECT_EQ(tembra_fits_mwsize(0), 1);
    EXPECT_EQ(tembra_fits_mwsize(2147483647u), 1);
    /* The MATLAB build with -compatibleArrayDims has a 32-bit mwSize. */
    EXPECT_EQ(tembra_fits_mwsize(2147483648u), sizeof(mwSize) > 4 ? 1 : 0);
}

} // namespace
