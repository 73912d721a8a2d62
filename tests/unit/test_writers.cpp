/* The writers' decisions on plain host values: field widths and checks,
 * the value ranges of images, pixel coordinates. Linked with the core
 * alone, without any host bridge. */
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

/* A host array together with the storage it borrows. */
struct Value {
    // Shared, so that copies of a Value keep the one buffer alive that array.data points into. A
    // plain vector would be duplicated on copying, and the copy's array would still point into the
    // original.
    std::shared_ptr<std::vector<unsigned char>> bytes;
    // Holds bare pointers into bytes and owns nothing; it must not be used after the last Value
    // sharing the buffer is gone.
    tembra_array array;
};

// Copies the values into a fresh byte buffer and describes them as an array of the given class.
// The caller must pair T with the class, for example float with TEMBRA_DATA_SINGLE, since nothing
// here compares the two.
template <typename T>
Value make_value(tembra_data_class data_class, const std::vector<T> &values, std::vector<size_t> dims = {})
{
    Value value;
    // The extra byte keeps data() a real address when there are no values; an empty vector may
    // return null.
    value.bytes = std::make_shared<std::vector<unsigned char>>(values.size() * sizeof(T) + 1);
    if (!values.empty())
        memcpy(value.bytes->data(), values.data(), values.size() * sizeof(T));
    value.array.data_class = data_class;
    // No dims means a row, 1 x n. An empty 0 x 0 array therefore has to name its dims, as
    // doubles({}, {0, 0}) does.
    value.array.dims = dims.empty() ? std::vector<size_t>{1, values.size()} : dims;
    value.array.data = value.bytes->data();
    return value;
}

// Shorthand for the commonest class; with one value it gives a 1 x 1 array, which counts as a
// scalar.
Value doubles(const std::vector<double> &values, std::vector<size_t> dims = {})
{
    return make_value(TEMBRA_DATA_DOUBLE, values, dims);
}

/* A complex scalar: its real part, then its imaginary part. */
template <typename T>
Value complex_scalar(tembra_data_class data_class, T real, T imaginary)
{
    // Both parts share one buffer, with the imaginary one sizeof(T) bytes after the real one.
    // make_value sees two values and sets 1 x 2, so the shape is put back to 1 x 1.
    Value value = make_value(data_class, std::vector<T>{real, imaginary});
    value.array.dims = {1, 1};
    value.array.complex = true;
    value.array.imaginary = value.bytes->data() + sizeof(T);
    return value;
}

// An array of a class the writers do not support. It gets no data, so code under test has to
// decide by class and shape without reading an element.
Value other_value(std::vector<size_t> dims)
{
    Value value;
    value.array.data_class = TEMBRA_DATA_OTHER;
    value.array.dims = dims;
    return value;
}

// The field copies the array's description but takes no share in its buffer, so the Value must
// outlive the field. Header::with sees to that.
tembra_header_field field(const std::string &name, const Value &value)
{
    tembra_header_field result;
    result.name = name;
    result.assigned = true;
    result.value = value.array;
    return result;
}

/* Header fields together with the storage of their values. */
struct Header {
    // Keeps a share of each buffer passed to with(), because the Values made inside a call chain
    // are temporaries that end with the statement. Copying a Header copies these shares too, so
    // its fields stay valid.
    std::vector<Value> storage;
    tembra_fields fields;

    // Appends without looking for an earlier field of the same name, so a test can give a keyword
    // twice. The returned reference lets calls be chained, and a Header initialised from such a
    // chain is a full copy.
    Header &with(const std::string &name, const Value &value)
    {
        storage.push_back(value);
        fields.push_back(field(name, value));
        return *this;
    }
    // Text lives in the field itself and not in storage. The value only records the char class and
    // the length as a 1 x n shape, without character data.
    Header &with_text(const std::string &name, const std::string &text)
    {
        tembra_header_field result;
        result.name = name;
        result.assigned = true;
        result.value.data_class = TEMBRA_DATA_CHAR;
        result.value.dims = {1, text.size()};
        result.text = text;
        fields.push_back(result);
        return *this;
    }
    // Sets nothing but the name, so assigned keeps its default; this stands for a field that was
    // never given a value.
    Header &with_unassigned(const std::string &name)
    {
        tembra_header_field result;
        result.name = name;
        fields.push_back(result);
        return *this;
    }
};

/* ---- Field widths -------------------------------------------------------- */

struct WidthCase {
    // make takes the name as a parameter so that the same value can be tried under a name that
    // just fits and under one that is a character too long.
    const char *behaviour;
    Header (*make)(const std::string &name);
    size_t width; /* columns of the value on its card */
};

// The widths are counted from the longest form the check allows for. Text: 8 characters with 3
// quotes give 8 + 3 + 2 = 13, and an empty string counts as one blank between quotes, 3. Reals:
// 0.1 is 0.10000000000000001, 19 columns, and 1.0 is "1.", 2 columns. A complex value adds two
// parentheses and ", ", so 0.1 and 1.0 make 1 + 19 + 2 + 2 + 1 = 25.
const WidthCase width_cases[] = {
    {"text between its quotes", [](const std::string &n) { return Header().with_text(n, "ab"); }, 4},
    {"each quote doubled", [](const std::string &n) { return Header().with_text(n, "it's 'x'"); }, 13},
    {"an empty string keeps room for one character", [](const std::string &n) { return Header().with_text(n, ""); }, 3},
    {"a double with 17 significant digits", [](const std::string &n) { return Header().with(n, doubles({0.1})); }, 19},
    {"a double that needs no digits after the point",
     [](const std::string &n) { return Header().with(n, doubles({1.0})); }, 2},
    {"a double with an exponent", [](const std::string &n) { return Header().with(n, doubles({-1e300})); }, 24},
    {"a single with 9 significant digits",
     [](const std::string &n) { return Header().with(n, make_value(TEMBRA_DATA_SINGLE, std::vector<float>{0.1f})); }, 11},
    {"a complex double in parentheses",
     [](const std::string &n) { return Header().with(n, complex_scalar(TEMBRA_DATA_DOUBLE, 0.1, 1.0)); }, 25},
    {"a complex single in parentheses",
     [](const std::string &n) { return Header().with(n, complex_scalar(TEMBRA_DATA_SINGLE, 0.1f, -2.0f)); }, 18},
    {"the least int64",
     [](const std::string &n) {
         // -9223372036854775808 has 19 digits and a sign, so 20 columns.
         return Header().with(n, make_value(TEMBRA_DATA_INT64, std::vector<int64_t>{INT64_MIN}));
     },
     20},
    {"a uint64 just beyond int64, unsigned",
     [](const std::string &n) {
         // The cast comes before the addition because INT64_MAX + 1 would overflow a signed type.
         // 2^63 has 19 digits; taken as signed it would need a sign as well.
         return Header().with(n, make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{(uint64_t)INT64_MAX + 1}));
     },
     19},
    {"the greatest uint64, unsigned",
     [](const std::string &n) {
         return Header().with(n, make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{UINT64_MAX}));
     },
     20},
    {"a negative int8 as itself",
     [](const std::string &n) { return Header().with(n, make_value(TEMBRA_DATA_INT8, std::vector<int8_t>{-5})); }, 2},
    {"a logical as T or F",
     [](const std::string &n) { return Header().with(n, make_value(TEMBRA_DATA_LOGICAL, std::vector<uint8_t>{1})); }, 1},
};

/* "HIERARCH ", the name, "= " and the value share the 80 columns: a name
 * that leaves exactly the value's width passes, one character more fails. */
TEST(FieldWidths, HierarchNameLeavesRoomForTheValueExactly)
{
    for (const auto &c : width_cases) {
        // For the value of 13 columns this is 80 - 9 - 2 - 13 = 56. Even the widest value, 25
        // columns, leaves 44, so each name is longer than the 8 characters of an ordinary keyword
        // and needs the HIERARCH form.
        const size_t fitting = 80 - 9 - 2 - c.width;
        tembra_failure fits;
        tembra_check_fields(c.make(std::string(fitting, 'A')).fields, &fits);
        EXPECT_FALSE(fits) << c.behaviour;

        // A second failure object keeps this check apart from the one that has to succeed.
        tembra_failure too_long;
        std::string name(fitting + 1, 'A');
        tembra_check_fields(c.make(name).fields, &too_long);
        // ASSERT and not EXPECT, because the next lines read the failed site, which a success does
        // not provide.
        ASSERT_TRUE(too_long) << c.behaviour;
        EXPECT_EQ(too_long.failed.site->number, 27) << c.behaviour;
        EXPECT_EQ(too_long.failed.numbers[0], BAD_KEYCHAR) << c.behaviour;
        EXPECT_EQ(too_long.failed.name, name) << c.behaviour;
    }
}

TEST(FieldWidths, ShortNamesHoldAnyValueThatFitsItsCard)
{
    tembra_failure failure;
    // An ordinary card spends 10 columns on the keyword and "= ". The 68 characters and their two
    // quotes fill the other 70 exactly, and DATE-OBS uses the full 8 characters of a keyword.
    Header header = Header()
                        .with_text("OBJECT", std::string(68, 'x'))
                        .with("DATE-OBS", make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{UINT64_MAX}));
    tembra_check_fields(header.fields, &failure);
    EXPECT_FALSE(failure);
}

/* ---- Field checks -------------------------------------------------------- */

struct CheckCase {
    // One header and the verdict on it: the site that must refuse it, with the status and the
    // field name that the failure must carry.
    const char *behaviour;
    Header (*make)();
    int site;   /* 0: accepted */
    int status; /* site 27's CFITSIO status */
    // Compared only when a refusal is expected; accepted rows leave it empty.
    const char *name;
};

// These stand at namespace scope so that the tables' lambdas can use them without a capture. A
// lambda with captures would not convert to the plain function pointers that the tables hold.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

// Site 27 means a value or name that no card can hold: BAD_F2C for NaN and infinity, BAD_KEYCHAR
// for characters such as a tab, 0x7f or 0xe9. Site 25 means a scalar of an unsupported class.
// Fields are judged in order and the first bad one ends the check: "G" is reported although "H"
// holds a NaN. Arrays that are not scalars pass even with a NaN inside, because they are never
// written.
const CheckCase check_cases[] = {
    {"NaN has no keyword value", [] { return Header().with("A", doubles({nan_value})); }, 27, BAD_F2C, "A"},
    {"Inf single has none either",
     [] { return Header().with("B", make_value(TEMBRA_DATA_SINGLE, std::vector<float>{(float)inf_value})); }, 27,
     BAD_F2C, "B"},
    {"a NaN imaginary part", [] { return Header().with("C", complex_scalar(TEMBRA_DATA_DOUBLE, 1.0, nan_value)); },
     27, BAD_F2C, "C"},
    {"text with a tab", [] { return Header().with_text("D", "a\tb"); }, 27, BAD_KEYCHAR, "D"},
    {"text with a wide character the bridge made 0x7f", [] { return Header().with_text("E", "a\x7f"); }, 27,
     BAD_KEYCHAR, "E"},
    {"text with a byte beyond ASCII", [] { return Header().with_text("E2", "caf\xe9"); }, 27, BAD_KEYCHAR, "E2"},
    {"commentary text is checked too", [] { return Header().with_text("history", "\x01"); }, 27, BAD_KEYCHAR,
     "history"},
    {"an equals sign in a name", [] { return Header().with_text("A=B", "x"); }, 27, BAD_KEYCHAR, "A=B"},
    {"a wildcard in a name", [] { return Header().with("A*", doubles({1})); }, 27, BAD_KEYCHAR, "A*"},
    {"a scalar of a class without keyword type", [] { return Header().with("F", other_value({1, 1})); }, 25, 0,
     "F"},
    {"the first failing field is reported",
     [] { return Header().with("OK", doubles({2})).with_text("G", "\n").with("H", doubles({nan_value})); }, 27,
     BAD_KEYCHAR, "G"},
    {"an unsupported class before a later bad value",
     [] { return Header().with("I", other_value({1, 1})).with("J", doubles({nan_value})); }, 25, 0, "I"},
    {"a non-scalar is left to the warning",
     [] { return Header().with("K", doubles({nan_value, 1})).with("L", other_value({1, 2})); }, 0, 0, ""},
    {"an unassigned field is left to the warning", [] { return Header().with_unassigned("M"); }, 0, 0, ""},
    {"skipped names are not checked",
     [] {
         // Each of these would be refused under an ordinary name, for a NaN, a tab and an
         // unsupported class. Passing shows that the name is looked at before the value.
         return Header().with("NAXIS1", doubles({nan_value})).with_text("END", "\t").with("_nil_", other_value({1, 1}));
     },
     0, 0, ""},
    {"a HIERARCH prefix is not part of the keyword",
     [] { return Header().with_text("HIERARCH  ESO DET CHIP", "ok"); }, 0, 0, ""},
    {"no fields", [] { return Header(); }, 0, 0, ""},
};

TEST(FieldChecks, RefuseWhatCannotBeWrittenWholeBeforeAnyFileWork)
{
    for (const auto &c : check_cases) {
        tembra_failure failure;
        tembra_check_fields(c.make().fields, &failure);
        // An accepted row ends here, since there is no failed site to read.
        if (c.site == 0) {
            EXPECT_FALSE(failure) << c.behaviour;
            continue;
        }
        ASSERT_TRUE(failure) << c.behaviour;
        EXPECT_EQ(failure.failed.site->number, c.site) << c.behaviour;
        // Only site 27 carries a CFITSIO status in its first number; the rows for site 25 merely
        // hold a 0 there.
        if (c.site == 27) {
            EXPECT_EQ(failure.failed.numbers[0], c.status) << c.behaviour;
        }
        EXPECT_EQ(failure.failed.name, c.name) << c.behaviour;
        // A refusal must come without warnings, so that the caller gets one message for one cause.
        EXPECT_TRUE(failure.warnings.empty()) << c.behaviour;
    }
}

/* ---- Image values -------------------------------------------------------- */

struct RangeCase {
    // One array and the image it should go into; storable says whether each of its values has a
    // place in that image's range.
    const char *behaviour;
    Value (*make)();
    int bitpix;
    double bscale;
    double bzero;
    bool storable;
};

// 200 values with only the last one of interest, so a check that works in blocks must also look at
// what remains after the last full block.
Value long_row_with_last(double last)
{
    std::vector<double> values(200, 7);
    values.back() = last;
    return doubles(values);
}

// The stored value is (value - BZERO) / BSCALE, rounded to the nearest integer with halves going
// away from zero. So 32767.49 is stored as 32767, but 32767.5 becomes 32768 and is refused. With
// BSCALE 2, 65534 gives 32767 and fits, while 65535 gives 32767.5 and does not. With BZERO 32768,
// the uint16 range 0 to 65535 maps onto -32768 to 32767, but -1 would become -32769.
// Floating-point images take NaN and infinity as they are.
const RangeCase range_cases[] = {
    {"32767.49 rounds into a short", [] { return doubles({32767.49}); }, SHORT_IMG, 1, 0, true},
    {"32767.5 rounds beyond it", [] { return doubles({32767.5}); }, SHORT_IMG, 1, 0, false},
    {"-32768.49 rounds into a short", [] { return doubles({-32768.49}); }, SHORT_IMG, 1, 0, true},
    {"-32768.5 rounds below it", [] { return doubles({-32768.5}); }, SHORT_IMG, 1, 0, false},
    {"NaN into an integer image", [] { return doubles({1, nan_value}); }, SHORT_IMG, 1, 0, false},
    {"NaN single into bytes", [] { return make_value(TEMBRA_DATA_SINGLE, std::vector<float>{(float)nan_value}); },
     BYTE_IMG, 1, 0, false},
    {"NaN into a floating-point image", [] { return doubles({nan_value, inf_value}); }, FLOAT_IMG, 1, 0, true},
    {"-0.49 and 255.49 round into bytes", [] { return doubles({-0.49, 255.49}); }, BYTE_IMG, 1, 0, true},
    {"a bad value after the full blocks", [] { return long_row_with_last(40000); }, SHORT_IMG, 1, 0, false},
    {"200 values that fit", [] { return long_row_with_last(7); }, SHORT_IMG, 1, 0, true},
    {"uint16 in a short image with BZERO 32768",
     [] { return make_value(TEMBRA_DATA_UINT16, std::vector<uint16_t>{0, 65535}); }, SHORT_IMG, 1, 32768, true},
    {"uint16 beyond a plain short image",
     [] { return make_value(TEMBRA_DATA_UINT16, std::vector<uint16_t>{1, 32768}); }, SHORT_IMG, 1, 0, false},
    {"uint16 that a plain short image holds",
     [] { return make_value(TEMBRA_DATA_UINT16, std::vector<uint16_t>{1, 32767}); }, SHORT_IMG, 1, 0, true},
    {"a negative short with BZERO 32768",
     [] { return make_value(TEMBRA_DATA_INT16, std::vector<int16_t>{-1}); }, SHORT_IMG, 1, 32768, false},
    {"BSCALE 2 halves the stored value", [] { return doubles({65534, -65536}); }, SHORT_IMG, 2, 0, true},
    {"BSCALE 2 and a half beyond", [] { return doubles({65535}); }, SHORT_IMG, 2, 0, false},
    {"a negative short into bytes", [] { return make_value(TEMBRA_DATA_INT16, std::vector<int16_t>{255, -1}); },
     BYTE_IMG, 1, 0, false},
    {"any int32 into a long image",
     [] { return make_value(TEMBRA_DATA_INT32, std::vector<int32_t>{INT32_MIN, INT32_MAX}); }, LONG_IMG, 1, 0,
     true},
    {"uint32 beyond a plain long image",
     [] { return make_value(TEMBRA_DATA_UINT32, std::vector<uint32_t>{UINT32_MAX}); }, LONG_IMG, 1, 0, false},
    {"uint32 in a long image with BZERO 2^31",
     [] { return make_value(TEMBRA_DATA_UINT32, std::vector<uint32_t>{0, UINT32_MAX}); }, LONG_IMG, 1, 2147483648.0,
     true},
    {"no values", [] { return doubles({}, {0, 0}); }, BYTE_IMG, 1, 0, true},
    {"int8 into bytes with BZERO -128",
     [] { return make_value(TEMBRA_DATA_INT8, std::vector<int8_t>{-128, 127}); }, BYTE_IMG, 1, -128, true},
    {"a negative int8 into plain bytes",
     [] { return make_value(TEMBRA_DATA_INT8, std::vector<int8_t>{0, -1}); }, BYTE_IMG, 1, 0, false},
    /* 64-bit integers are compared exactly, also beyond 2^53. */
    {"any int64 into a 64-bit image",
     [] { return make_value(TEMBRA_DATA_INT64, std::vector<int64_t>{INT64_MIN, INT64_MAX}); }, LONGLONG_IMG, 1, 0,
     true},
    {"2^63 beyond a plain 64-bit image",
     [] { return make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{1, (uint64_t)1 << 63}); }, LONGLONG_IMG, 1, 0,
     false},
    {"2^63 - 1 in a plain 64-bit image",
     [] { return make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{(uint64_t)INT64_MAX}); }, LONGLONG_IMG, 1, 0,
     true},
    {"any uint64 with BZERO 2^63",
     [] { return make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{0, UINT64_MAX}); }, LONGLONG_IMG, 1,
     9223372036854775808.0, true},
    {"a negative int64 with BZERO 2^63",
     [] { return make_value(TEMBRA_DATA_INT64, std::vector<int64_t>{5, -1}); }, LONGLONG_IMG, 1,
     9223372036854775808.0, false},
    {"int64 one beyond 2^53 past a 32-bit image's BZERO",
     [] { return make_value(TEMBRA_DATA_INT64, std::vector<int64_t>{((int64_t)1 << 53) + 1}); }, LONG_IMG, 1,
     9007199254740992.0 - 2147483647.0, false},
};

TEST(ImageValues, RefusedWhereCfitsioWouldOverflowAfterScaling)
{
    // The last row needs integer arithmetic. Its value 2^53 + 1 less its BZERO is 2147483648, one
    // beyond a long. As a double the value would round to 2^53, the difference would come out as
    // 2147483647, and the overflow would be missed.
    for (const auto &c : range_cases) {
        Value data = c.make();
        // The axes stay 1 x 1 although some rows hold 200 values, so the check has to take the
        // number of values from the array and not from the image.
        tembra_info info = {2, {1, 1}, c.bitpix, c.bscale, c.bzero, 0, 0};
        tembra_failure failure;
        tembra_check_image_values(data.array, &info, &failure);
        EXPECT_EQ((bool)failure, !c.storable) << c.behaviour;
        if (failure) {
            // Site 15 with NUM_OVERFLOW is the one refusal for values out of range, NaN in an
            // integer image included.
            EXPECT_EQ(failure.failed.site->number, 15) << c.behaviour;
            EXPECT_EQ(failure.failed.numbers[0], NUM_OVERFLOW) << c.behaviour;
        }
    }
}

/* A whole-image write takes its scaling from the call's own header; a name
 * in a missing folder shows whether the values passed: they did when the
 * file could not be created. */
TEST(ImageValues, WholeImageTakesTheHeadersScaling)
{
    // Site 15 means that the values were refused, site 20 that they passed and creating the file
    // failed. This works only while the range check runs before the file is created; in the other
    // order each case would end at 20.
    const struct {
        const char *behaviour;
        Header header;
        int site;
    } cases[] = {
        {"no scaling", Header(), 15},
        {"BZERO 32768", Header().with("BZERO", doubles({32768})), 20},
        {"bzero in lower case", Header().with("bzero", make_value(TEMBRA_DATA_INT32, std::vector<int32_t>{32768})), 20},
        {"BZERO as text gives no scaling", Header().with_text("BZERO", "32768"), 15},
        {"the last of two spellings counts",
         Header().with("BZERO", doubles({32768})).with("HIERARCH BZERO", doubles({0})), 15},
    };
    // The two ends of uint16 leave no slack: with BSCALE 1, only BZERO 32768 brings both 0 and
    // 65535 into a short. A scaling that was ignored or misread therefore shows up as site 15.
    Value data = make_value(TEMBRA_DATA_UINT16, std::vector<uint16_t>{0, 65535});
    for (const auto &c : cases) {
        tembra_failure failure;
        tembra_write_image(tembra_parse_write_name("/nonexistent-folder/image.fits"), c.header.fields, data.array,
                           TEMBRA_MODE_DEFAULT, &failure);
        ASSERT_TRUE(failure) << c.behaviour;
        EXPECT_EQ(failure.failed.site->number, c.site) << c.behaviour;
    }
}

TEST(ImageValues, WholeImageBitpixFollowsTheClass)
{
    const tembra_mode D = TEMBRA_MODE_DEFAULT, P = TEMBRA_MODE_PHYSICAL, R = TEMBRA_MODE_RAW;
    // The three modes differ for the same class: uint16 becomes SHORT_IMG by default and in raw
    // mode but USHORT_IMG in physical mode, and int64 is refused by default but stored in the
    // other two.
    const struct {
        tembra_mode mode;
        tembra_data_class data_class;
        int bitpix; /* 0: refused at site 32 */
    } cases[] = {
        {D, TEMBRA_DATA_DOUBLE, DOUBLE_IMG}, {D, TEMBRA_DATA_SINGLE, FLOAT_IMG}, {D, TEMBRA_DATA_INT8, BYTE_IMG},
        {D, TEMBRA_DATA_UINT8, BYTE_IMG},    {D, TEMBRA_DATA_INT16, SHORT_IMG},  {D, TEMBRA_DATA_UINT16, SHORT_IMG},
        {D, TEMBRA_DATA_INT32, LONG_IMG},    {D, TEMBRA_DATA_UINT32, LONG_IMG},  {D, TEMBRA_DATA_INT64, 0},
        {D, TEMBRA_DATA_UINT64, 0},          {D, TEMBRA_DATA_LOGICAL, 0},        {D, TEMBRA_DATA_CHAR, 0},
        {D, TEMBRA_DATA_OTHER, 0},
        /* The physical mode stores the conventions' classes exactly. */
        {P, TEMBRA_DATA_INT8, SBYTE_IMG},    {P, TEMBRA_DATA_UINT16, USHORT_IMG}, {P, TEMBRA_DATA_UINT32, ULONG_IMG},
        {P, TEMBRA_DATA_INT64, LONGLONG_IMG}, {P, TEMBRA_DATA_UINT64, ULONGLONG_IMG},
        {P, TEMBRA_DATA_UINT8, BYTE_IMG},    {P, TEMBRA_DATA_INT16, SHORT_IMG},   {P, TEMBRA_DATA_DOUBLE, DOUBLE_IMG},
        {P, TEMBRA_DATA_LOGICAL, 0},
        /* The raw mode stores int64 as the class of BITPIX 64, no other
         * class beyond the default table. */
        {R, TEMBRA_DATA_INT64, LONGLONG_IMG}, {R, TEMBRA_DATA_UINT16, SHORT_IMG}, {R, TEMBRA_DATA_INT8, BYTE_IMG},
        {R, TEMBRA_DATA_UINT64, 0},
    };
    for (const auto &c : cases) {
        // Only class and shape are set, without any data, so the description must not depend on
        // pixel values.
        tembra_array array;
        array.data_class = c.data_class;
        array.dims = {3, 4, 2};
        tembra_failure failure;
        const tembra_info_ptr info = tembra_describe_new_image(array, c.mode, &failure);
        // A refusal gives a null description as well as a failure, so both are checked before
        // going on.
        if (c.bitpix == 0) {
            EXPECT_EQ(info, nullptr);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure.failed.site->number, 32);
            continue;
        }
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->bitpix, c.bitpix);
        EXPECT_EQ(info->naxis, 3);
        // The axes keep the order of the array's dims, 3, 4, 2, so the third one has length 2.
        EXPECT_EQ(info->naxes[2], 2);
    }
}

/* ---- Coordinates --------------------------------------------------------- */

struct CoordinateCase {
    // A pair of corners, first and last pixel, with the expected verdict. Both are made by
    // functions, so each row gets fresh storage.
    const char *behaviour;
    Value (*first)();
    Value (*last)();
    // -1 stands for the refusal of a class, which is recognised by its id and not by a number.
    int site; /* 0: accepted */
    // For sites 36 and 37 these are the axis, counted from 1, and the coordinate as it is printed;
    // for site 38 the axis appears twice.
    int numbers[2];
};

// Ranges and order are compared on the fractions, and only the printed number is an integer. So
// 100.5 lies beyond an axis of 100 yet prints as 100, and 2.7 before 2.2 is out of order although
// both lie in pixel 2. A NaN prints as 0 and 1e10 as INT_MAX. The shapes of both corners are
// checked before their lengths: a first with one element and a last that is a column give site 43,
// not 44.
const CoordinateCase coordinate_cases[] = {
    {"the whole image", [] { return doubles({1, 1}); }, [] { return doubles({100, 50}); }, 0, {0, 0}},
    {"a fraction within the axis", [] { return doubles({1.9, 1}); }, [] { return doubles({100, 50}); }, 0, {0, 0}},
    {"one pixel", [] { return doubles({7, 7}); }, [] { return doubles({7, 7}); }, 0, {0, 0}},
    {"fractions of one pixel in order", [] { return doubles({2.2, 1}); }, [] { return doubles({2.7, 1}); }, 0,
     {0, 0}},
    {"integer classes", [] { return make_value(TEMBRA_DATA_UINT8, std::vector<uint8_t>{1, 2}); },
     [] { return make_value(TEMBRA_DATA_INT64, std::vector<int64_t>{100, 50}); }, 0, {0, 0}},
    {"first below the axis", [] { return doubles({0, 1}); }, [] { return doubles({100, 50}); }, 36, {1, 0}},
    {"first beyond the second axis", [] { return doubles({1, 51}); }, [] { return doubles({100, 50}); }, 36,
     {2, 51}},
    {"a NaN first prints as 0", [] { return doubles({nan_value, 1}); }, [] { return doubles({100, 50}); }, 36,
     {1, 0}},
    {"a huge first prints saturated", [] { return doubles({1e10, 1}); }, [] { return doubles({100, 50}); }, 36,
     {1, INT_MAX}},
    {"last half a pixel beyond", [] { return doubles({1, 1}); }, [] { return doubles({100.5, 50}); }, 37,
     {1, 100}},
    {"a NaN last", [] { return doubles({1, 1}); }, [] { return doubles({100, nan_value}); }, 37, {2, 0}},
    {"out of order on the first axis", [] { return doubles({30, 5}); }, [] { return doubles({20, 6}); }, 38,
     {1, 1}},
    {"out of order on the second axis", [] { return doubles({20, 6}); }, [] { return doubles({30, 5}); }, 38,
     {2, 2}},
    {"fractions of one pixel out of order", [] { return doubles({2.7, 1}); }, [] { return doubles({2.2, 1}); }, 38,
     {1, 1}},
    {"a three-dimensional first", [] { return doubles({1, 1}, {1, 2, 1}); }, [] { return doubles({1, 1}); }, 40,
     {2, 0}},
    {"a three-dimensional last", [] { return doubles({1, 1}); }, [] { return doubles({1, 1}, {1, 1, 2}); }, 41,
     {2, 0}},
    {"a column first", [] { return doubles({1, 1}, {2, 1}); }, [] { return doubles({1, 1}); }, 42, {2, 0}},
    {"an empty first", [] { return doubles({}, {0, 0}); }, [] { return doubles({1, 1}); }, 42, {2, 0}},
    {"a column last", [] { return doubles({1, 1}); }, [] { return doubles({1, 1}, {2, 1}); }, 43, {2, 0}},
    {"a short first", [] { return doubles({1}); }, [] { return doubles({1, 1}); }, 44, {2, 0}},
    {"a long first", [] { return doubles({1, 1, 1}); }, [] { return doubles({1, 1}); }, 45, {2, 0}},
    {"a short last", [] { return doubles({1, 1}); }, [] { return doubles({1}); }, 46, {2, 0}},
    {"a long last", [] { return doubles({1, 1}); }, [] { return doubles({1, 1, 1}); }, 47, {2, 0}},
    {"only the first failure of both", [] { return doubles({1}); }, [] { return doubles({1, 1}, {2, 1}); }, 43,
     {2, 0}},
    {"logical coordinates", [] { return make_value(TEMBRA_DATA_LOGICAL, std::vector<uint8_t>{1, 1}); },
     [] { return doubles({1, 1}); }, -1, {0, 0}},
    {"a complex last", [] { return doubles({1, 1}); },
     [] {
         // One element is also too short for two axes, which alone would be site 46. Expecting the
         // class refusal shows that the class is checked before the shape.
         Value value = complex_scalar(TEMBRA_DATA_DOUBLE, 1.0, 2.0);
         value.array.dims = {1, 1};
         return value;
     },
     -1, {0, 0}},
    {"a sparse first",
     [] {
         // The values and the shape are valid, so the sparse flag alone causes the refusal.
         Value value = doubles({1, 1});
         value.array.sparse = true;
         return value;
     },
     [] { return doubles({1, 1}); }, -1, {0, 0}},
    {"text coordinates", [] { return make_value(TEMBRA_DATA_CHAR, std::vector<char>{'1', '1'}); },
     [] { return doubles({1, 1}); }, -1, {0, 0}},
};

TEST(Coordinates, CheckedForClassShapeRangeAndOrder)
{
    // An image of 100 x 50 pixels; the coordinates and axis lengths in the table refer to it.
    const tembra_info info = {2, {100, 50}, SHORT_IMG, 1, 0, 0, 0};
    for (const auto &c : coordinate_cases) {
        Value first = c.first();
        Value last = c.last();
        tembra_failure failure;
        tembra_check_coordinate(first.array, last.array, &info, &failure);
        if (c.site == 0) {
            EXPECT_FALSE(failure) << c.behaviour;
            continue;
        }
        ASSERT_TRUE(failure) << c.behaviour;
        const tembra_site *site = failure.failed.site;
        // This has to come before the comparison of numbers, where -1 would match no site.
        if (c.site < 0) {
            /* The class refusal prints no line. */
            EXPECT_EQ(site->id, TEMBRA_SITE_COORDINATE_CLASS) << c.behaviour;
            continue;
        }
        EXPECT_EQ(site->number, c.site) << c.behaviour;
        // From site 40 on, the first number is the count of the image's axes, which a corner
        // should have had as elements; here that is 2.
        int expected = c.site >= 40 ? 2 : c.numbers[0];
        EXPECT_EQ(failure.failed.numbers[0], expected) << c.behaviour;
        // Shape and length refusals have no second number to compare.
        if (c.site < 40) {
            EXPECT_EQ(failure.failed.numbers[1], c.numbers[1]) << c.behaviour;
        }
    }
}

TEST(Coordinates, LastPixelOfTheDataBox)
{
    // On each axis the last pixel is first + length - 1: 5 + 10 - 1 = 14 and 7 + 20 - 1 = 26. An
    // axis the data lack counts as length 1, so 3 stays 3. Fractions survive, 1.5 + 10 - 1 = 10.5.
    // The result has one element for each image axis, and it is 0 where first has no usable
    // coordinate.
    const struct {
        const char *behaviour;
        std::vector<int> naxes;
        std::vector<size_t> data_dims;
        Value (*first)();
        std::vector<double> last;
    } cases[] = {
        {"axes the data lack stay one pixel thick", {100, 100, 10}, {10, 20}, [] { return doubles({5, 7, 3}); },
         {14, 26, 3}},
        {"a fraction is kept", {100, 100}, {10, 1}, [] { return doubles({1.5, 2}); }, {10.5, 2}},
        {"data dimensions beyond the axes are not read", {100}, {5, 1}, [] { return doubles({3}); }, {7}},
        {"a short first leaves the rest unread", {100, 100, 10}, {2, 2}, [] { return doubles({4}); }, {5, 0, 0}},
        {"a first of the wrong class is not read", {100, 100}, {2, 2},
         [] { return make_value(TEMBRA_DATA_LOGICAL, std::vector<uint8_t>{1, 1}); }, {0, 0}},
        {"integer classes", {100, 100}, {3, 3},
         [] { return make_value(TEMBRA_DATA_INT16, std::vector<int16_t>{10, 20}); }, {12, 22}},
    };
    for (const auto &c : cases) {
        tembra_info info = {(int)c.naxes.size(), c.naxes, SHORT_IMG, 1, 0, 0, 0};
        // Only the shape of the data matters for the box, so no values are attached.
        tembra_array data;
        data.data_class = TEMBRA_DATA_DOUBLE;
        data.dims = c.data_dims;
        Value first = c.first();
        tembra_failure failure;
        std::vector<double> last = tembra_box_last_pixels(first.array, data, &info, &failure);
        // Also expected for a first that is too short or of the wrong class. The box only
        // computes; refusing such a corner is the work of tembra_check_coordinate, at site 44 or
        // as a class refusal.
        EXPECT_FALSE(failure) << c.behaviour;
        EXPECT_EQ(last, c.last) << c.behaviour;

        // The row borrows the vector's storage, as the comparison of the pointers below shows, so
        // the vector has to stay alive and unchanged while the row is in use. Its 1 x n shape is
        // the one the coordinate check accepts; a column would be refused.
        tembra_array row = tembra_double_row(last);
        EXPECT_EQ(row.data_class, TEMBRA_DATA_DOUBLE) << c.behaviour;
        EXPECT_EQ(row.dims, (std::vector<size_t>{1, last.size()})) << c.behaviour;
        EXPECT_EQ(row.data, (const void *)last.data()) << c.behaviour;
    }
}

TEST(Coordinates, PixelVectorsTruncateTowardZero)
{
    // Truncating and not rounding keeps a fraction within its pixel: 99.999 is pixel 99, and
    // rounding would move it to 100. The count is passed in by the caller, and a count of 0 gives
    // an empty vector.
    EXPECT_EQ(tembra_pixel_vector(doubles({1.9, 2.0, 99.999}).array, 3), (std::vector<long>{1, 2, 99}));
    // 65535 must not turn into -1, as it would if the element were read as a signed short.
    EXPECT_EQ(tembra_pixel_vector(make_value(TEMBRA_DATA_UINT16, std::vector<uint16_t>{65535, 7}).array, 2),
              (std::vector<long>{65535, 7}));
    EXPECT_TRUE(tembra_pixel_vector(doubles({}, {1, 0}).array, 0).empty());
}

/* ---- Writing through the core alone -------------------------------------- */

/* The cards of a file's primary header, read with CFITSIO. */
std::vector<std::string> header_cards(const char *path)
{
    // Stays empty when the file cannot be opened or its header cannot be counted, so the caller's
    // comparison fails and the test does not crash.
    std::vector<std::string> cards;
    fitsfile *file = NULL;
    int status = 0;
    int count = 0;
    if (ffopen(&file, path, READONLY, &status) || ffghsp(file, &count, NULL, &status))
        return cards;
    char card[FLEN_CARD];
    // CFITSIO numbers its cards from 1, and the count from ffghsp leaves out the END card. The
    // first read error ends the loop.
    for (int n = 1; n <= count && ffgrec(file, n, card, &status) == 0; n++)
        cards.push_back(card);
    ffclos(file, &status);
    return cards;
}

TEST(CoreWriters, WriteAHeaderWithoutAnyHostBridge)
{
    // mkstemp fills in the X's and creates the file, but only a free name is wanted. The file is
    // removed again so that the writer starts without an existing one.
    char path[] = "/tmp/tembra-core-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    unlink(path);

    tembra_failure failure;
    // Covers three behaviours in one header: a quote in text, a value that is no scalar and is
    // left out with a warning, and a keyword given twice in different case.
    Header header = Header()
                        .with_text("OBJECT", "it's")
                        .with("EXPOSURE", doubles({0.1}))
                        .with("big", doubles({1, 2}))
                        .with("object", make_value(TEMBRA_DATA_UINT64, std::vector<uint64_t>{UINT64_MAX}));
    // This object is still in scope when the cards are read back below, so the file has to be
    // complete once tembra_write_header returns; nothing may wait for the destructor.
    tembra_writing writing(tembra_parse_write_name(path));
    tembra_write_header(&writing, header.fields, &failure);
    EXPECT_FALSE(failure);
    // ASSERT, because the next lines index the first warning. Site 26 reports the skipped field
    // while the write as a whole succeeds.
    ASSERT_EQ(failure.warnings.size(), 1u);
    EXPECT_EQ(failure.warnings[0].site->number, 26);
    EXPECT_EQ(failure.warnings[0].name, "big");

    std::vector<std::string> cards = header_cards(path);
    // Removed before the comparison, so a failing expectation leaves no file behind.
    unlink(path);
    /* The second field naming OBJECT replaces its card. */
    std::vector<std::string> written;
    // Drops the cards the file needs for itself, such as SIMPLE and BITPIX, and keeps the two
    // under test. The blanks after OBJECT fill the 8 columns of a keyword, so a longer name with
    // the same start would not match. OBJECT is expected before EXPOSURE, which shows that the
    // later value took over the old card's place and was not appended.
    for (const std::string &card : cards) {
        if (card.compare(0, 8, "OBJECT  ") == 0 || card.compare(0, 8, "EXPOSURE") == 0)
            written.push_back(card);
    }
    /* Reals in the shortest form that reads back the same double. */
    EXPECT_EQ(written, (std::vector<std::string>{"OBJECT  = 18446744073709551615",
                                                 "EXPOSURE=                  0.1"}));
}

} // namespace
