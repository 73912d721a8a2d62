/*
 * Checks three pure decisions of the reader: how an image will be read, which mode a word names,
 * and what hint a scaled image deserves. The tests fill a tembra_info by hand with BITPIX, BSCALE
 * and BZERO, so no file is opened. tembra_plan_read turns that description and a mode into a
 * tembra_read_plan, and the tables fix the resulting datatype, class and flags. A return of 0
 * means that the combination or the word is refused.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <gtest/gtest.h>

namespace {

// One row of the plan tables: mode to bzero are the input, and the fields from datatype on are
// what the plan must hold.
struct PlanCase {
    tembra_mode mode;
    int bitpix;
    double bscale, bzero;
    int datatype;
    tembra_data_class class_id;
    int unscaled, blank_as_nan;
};

TEST(Modes, ClassOfEveryStoredTypeAndScaling)
{
    const tembra_mode P = TEMBRA_MODE_PHYSICAL, R = TEMBRA_MODE_RAW, D = TEMBRA_MODE_DEFAULT;
    // Physical mode takes an offset as the unsigned convention only if BSCALE is 1 and BZERO
    // matches exactly: 16 bits with 32768 give TUSHORT, while 32767, or 32768 with BSCALE 2, give
    // TFLOAT. Scaled 8 and 16-bit integers fit a single's 24-bit significand; 32 and 64-bit ones
    // need a double.
    const PlanCase cases[] = {
        {P, 8, 1, 0, TBYTE, TEMBRA_DATA_UINT8, 0, 0},
        {P, 8, 1, -128, TSBYTE, TEMBRA_DATA_INT8, 0, 0},
        {P, 16, 1, 0, TSHORT, TEMBRA_DATA_INT16, 0, 0},
        {P, 16, 1, 32768, TUSHORT, TEMBRA_DATA_UINT16, 0, 0},
        {P, 32, 1, 0, TINT, TEMBRA_DATA_INT32, 0, 0},
        {P, 32, 1, 2147483648.0, TUINT, TEMBRA_DATA_UINT32, 0, 0},
        {P, 64, 1, 0, TLONGLONG, TEMBRA_DATA_INT64, 0, 0},
        {P, 64, 1, 9223372036854775808.0, TULONGLONG, TEMBRA_DATA_UINT64, 0, 0},
        {P, 8, 2, 0, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {P, 16, 0.01, 100, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {P, 16, 1, 32767, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {P, 16, 2, 32768, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {P, 32, 1.1e-7, 0, TDOUBLE, TEMBRA_DATA_DOUBLE, 0, 1},
        {P, 64, 1, 5, TDOUBLE, TEMBRA_DATA_DOUBLE, 0, 1},
        {P, -32, 2, 1, TFLOAT, TEMBRA_DATA_SINGLE, 0, 0},
        {P, -64, 1, 0, TDOUBLE, TEMBRA_DATA_DOUBLE, 0, 0},
        {R, 8, 1, -128, TBYTE, TEMBRA_DATA_UINT8, 1, 0},
        {R, 16, 1, 32768, TSHORT, TEMBRA_DATA_INT16, 1, 0},
        {R, 32, 0.5, 3, TINT, TEMBRA_DATA_INT32, 1, 0},
        {R, 64, 1, 0, TLONGLONG, TEMBRA_DATA_INT64, 1, 0},
        {R, -32, 2, 1, TFLOAT, TEMBRA_DATA_SINGLE, 1, 0},
        {D, 16, 1, 32768, TSHORT, TEMBRA_DATA_INT16, 0, 0},
        {D, -64, 2, 0, TDOUBLE, TEMBRA_DATA_DOUBLE, 0, 0},
    };
    for (const auto &c : cases) {
        tembra_info info{};
        info.bitpix = c.bitpix;
        info.bscale = c.bscale;
        info.bzero = c.bzero;
        tembra_read_plan plan;
        // ASSERT leaves the test on a refusal, so the plan is compared only after a return of 1.
        ASSERT_EQ(tembra_plan_read(c.mode, &info, &plan), 1) << c.mode << " " << c.bitpix;
        EXPECT_EQ(plan.datatype, c.datatype) << c.mode << " " << c.bitpix << " " << c.bscale << " " << c.bzero;
        EXPECT_EQ(plan.class_id, c.class_id) << c.mode << " " << c.bitpix << " " << c.bzero;
        EXPECT_EQ(plan.unscaled, c.unscaled) << c.mode << " " << c.bitpix;
        EXPECT_EQ(plan.blank_as_nan, c.blank_as_nan) << c.mode << " " << c.bitpix << " " << c.bscale;
    }
}

TEST(Modes, NullPixelsOfCompressedImagesAreNaNWhereTheClassIsFloating)
{
    const tembra_mode P = TEMBRA_MODE_PHYSICAL, R = TEMBRA_MODE_RAW, D = TEMBRA_MODE_DEFAULT;
    // The floating rows expect blank_as_nan even in raw mode, while the integer classes have no
    // NaN and expect 0. The datatype column is not compared in this test.
    const PlanCase cases[] = {
        {D, -32, 1, 0, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {P, -32, 1, 0, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {R, -32, 1, 0, TFLOAT, TEMBRA_DATA_SINGLE, 1, 1},
        {R, -64, 1, 0, TDOUBLE, TEMBRA_DATA_DOUBLE, 1, 1},
        {P, 16, 0.5, 10, TFLOAT, TEMBRA_DATA_SINGLE, 0, 1},
        {D, 16, 0.5, 10, TSHORT, TEMBRA_DATA_INT16, 0, 0},
        {R, 16, 0.5, 10, TSHORT, TEMBRA_DATA_INT16, 1, 0},
        {P, 16, 1, 32768, TUSHORT, TEMBRA_DATA_UINT16, 0, 0},
    };
    for (const auto &c : cases) {
        tembra_info info{};
        info.bitpix = c.bitpix;
        info.bscale = c.bscale;
        info.bzero = c.bzero;
        info.compressed = 1;
        tembra_read_plan plan;
        ASSERT_EQ(tembra_plan_read(c.mode, &info, &plan), 1) << c.mode << " " << c.bitpix;
        EXPECT_EQ(plan.class_id, c.class_id) << c.mode << " " << c.bitpix;
        EXPECT_EQ(plan.unscaled, c.unscaled) << c.mode << " " << c.bitpix;
        EXPECT_EQ(plan.blank_as_nan, c.blank_as_nan) << c.mode << " " << c.bitpix;
    }
}

TEST(Modes, DefaultModeKeepsRefusingSixtyFourBitIntegers)
{
    tembra_info info{};
    // With BSCALE 1 and BZERO still 0 this is a plain 64-bit image, which the first table reads in
    // the physical and raw modes.
    info.bitpix = 64;
    info.bscale = 1;
    tembra_read_plan plan;
    EXPECT_EQ(tembra_plan_read(TEMBRA_MODE_DEFAULT, &info, &plan), 0);
    // 12 is no BITPIX of the FITS standard, so the modes that do read 64 bits refuse it too.
    info.bitpix = 12;
    EXPECT_EQ(tembra_plan_read(TEMBRA_MODE_PHYSICAL, &info, &plan), 0);
    EXPECT_EQ(tembra_plan_read(TEMBRA_MODE_RAW, &info, &plan), 0);
}

TEST(Modes, NamesInAnyCase)
{
    tembra_mode mode = TEMBRA_MODE_DEFAULT;
    EXPECT_EQ(tembra_parse_mode("Physical", &mode), 1);
    EXPECT_EQ(mode, TEMBRA_MODE_PHYSICAL);
    EXPECT_EQ(tembra_parse_mode("RAW", &mode), 1);
    EXPECT_EQ(mode, TEMBRA_MODE_RAW);
    // Only the whole word counts: a prefix or a trailing space is refused, and the default mode
    // has no name here.
    for (const char *other : {"", "phys", "raw ", "default"})
        EXPECT_EQ(tembra_parse_mode(other, &mode), 0) << other;
}

TEST(Modes, HintsForScaledAndUnsignedImages)
{
    // A whole scale and offset keep integers whole, so nothing is rounded: stored 3 with BSCALE 2
    // and BZERO 10 is 16. With BZERO 0.5 it is 3.5, which an integer class must round.
    const struct {
        int bitpix;
        double bscale, bzero;
        int unsigned_convention, rounds;
    } cases[] = {
        {16, 1, 32768, 1, 0}, {8, 1, -128, 1, 0}, {32, 1, 2147483648.0, 1, 0},
        {16, 0.01, 100, 0, 1}, {16, 1, 0.5, 0, 1}, {16, 2, 10, 0, 0},
        {-32, 0.5, 0, 0, 0},  {16, 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        tembra_info info{};
        info.bitpix = c.bitpix;
        info.bscale = c.bscale;
        info.bzero = c.bzero;
        EXPECT_EQ(tembra_unsigned_convention(&info), c.unsigned_convention) << c.bitpix << " " << c.bzero;
        EXPECT_EQ(tembra_rounds_scaled_values(&info), c.rounds) << c.bitpix << " " << c.bscale << " " << c.bzero;
    }
}

} // namespace
