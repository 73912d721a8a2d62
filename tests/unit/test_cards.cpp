/*
 * Checks how FITS header cards are split into name, value and comment, how value texts become
 * typed values, and which keyword names the writer refuses, skips or treats as commentary. The two
 * large tables, card_cases and value_cases, drive parameterized GoogleTest suites, one test per
 * row; the smaller rules are loops over tables local to their tests. The value texts expected of
 * the card parser are the kind of input that the typing tests then start from, quotes and leftover
 * comments included. Tests share no changing state, so they can run in any order.
 */
#include "tembra_readers.h"
#include "tembra_writers.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <ostream>
#include <string>

namespace {

// One card and what is expected of it. For a skipped card the name and value are not looked at. A
// null name stands for the whole card text, as in the row of 80 characters without a blank or an
// equals sign.
struct CardCase {
    const char *behaviour;
    std::string card;
    bool skipped;
    const char *name;
    const char *value;
};

// The rows come in close pairs that mark where a rule ends. SIMPLE in fixed format is skipped, but
// "SIMPLE = T" is kept. A slash cuts "12/4" to "12", but not inside quotes. A quote in the comment
// of a number leaves part of that comment in the value, "0.5 / the image's", which the typing
// table takes up again and reads as 0.5. The behaviour texts also become test names, so they have
// to stay distinct.
const CardCase card_cases[] = {
    {"fixed-format SIMPLE is skipped", "SIMPLE  =                    T / conforms", true, "", ""},
    {"fixed-format EXTEND is skipped", "EXTEND  =                    T", true, "", ""},
    {"LONGSTRN is skipped", "LONGSTRN= 'OGIP 1.0'", true, "", ""},
    {"COMMENT with text from column 10 is skipped", "COMMENT   a comment", true, "", ""},
    {"SIMPLE not in fixed format is kept", "SIMPLE = T", false, "SIMPLE", "T"},
    {"integer value loses its comment", "BITPIX  =                   16 / bits per pixel", false, "BITPIX", "16"},
    {"real value", "BSCALE  =                  1.0", false, "BSCALE", "1.0"},
    {"exponent without a point", "EXPTIME =                  1E3 / seconds", false, "EXPTIME", "1E3"},
    {"value right after the equals sign", "LEVEL   = -.5E2", false, "LEVEL", "-.5E2"},
    {"slash directly after a number cuts it", "RATIO   = 12/4", false, "RATIO", "12"},
    {"quoted string keeps its blanks", "OBJECT  = 'M31     '           / target name", false, "OBJECT", "'M31     '"},
    {"slash and blank inside quotes stay", "NOTE    = 'a b/c   '", false, "NOTE", "'a b/c   '"},
    {"blanks-only string", "BLANKS  = '    '", false, "BLANKS", "'    '"},
    {"null string", "NULLSTR = ''", false, "NULLSTR", "''"},
    {"doubled quotes stay in the value text", "REMARK  = 'can''t'", false, "REMARK", "'can''t'"},
    {"string ends at its closing quote", "ORIGIN  = 'lab' / it's here", false, "ORIGIN", "'lab'"},
    {"quote in the comment after a string", "TARGNAME= 'NGC104  '           / proposer's target name", false,
     "TARGNAME", "'NGC104  '"},
    {"doubled quote before the closing one", "OBSERVER= 'O''Hara' / who's there", false, "OBSERVER", "'O''Hara'"},
    {"quote in the comment of a number keeps the rest for typing", "DATAMIN =  0.5 / the image's minimum",
     false, "DATAMIN", "0.5 / the image's"},
    {"logical true", "GROUPS  =                    T", false, "GROUPS", "T"},
    {"logical false in lower case", "FLAG    =                    f", false, "FLAG", "f"},
    {"undefined value", "UNDEF   =                      / no value", false, "UNDEF", ""},
    {"leading plus", "OFFSET  =                  +5", false, "OFFSET", "+5"},
    {"complex value keeps its blank", "CPLX    =           (1.5, 2.0) / phase", false, "CPLX", "(1.5, 2.0)"},
    {"complex value without its parenthesis is kept whole", "CPLX    = (1.5, 2.0 / open", false, "CPLX",
     "(1.5, 2.0 / open"},
    {"name with a hyphen", "DATE-OBS= '2001-02-03'", false, "DATE-OBS", "'2001-02-03'"},
    {"HIERARCH name is the text before its equals sign", "HIERARCH TEL AIRM = 1.234", false, "TEL AIRM", "1.234"},
    {"HIERARCH name loses outer blanks only", "HIERARCH  ESO DET  CHIP   = -120.5 / C", false, "ESO DET  CHIP",
     "-120.5"},
    {"HIERARCH string may hold an equals sign", "HIERARCH ESO OBS = 'a=b'", false, "ESO OBS", "'a=b'"},
    {"HIERARCH without a name is a plain card", "HIERARCH =  5", false, "HIERARCH", "5"},
    {"HIERARCH without an equals sign", "HIERARCH ESO OBS", false, "HIERARCH", ""},
    {"HISTORY without equals sign", "HISTORY   flat field applied", false, "HISTORY", ""},
    {"HISTORY with an equals sign in its text", "HISTORY   reduced with a=b", false, "HISTORY", ""},
    {"COMMENT with text from column 9 is kept", "COMMENT text from column 9", false, "COMMENT", ""},
    {"COMMENT with a number after an equals sign", "COMMENT exposure = 300 s", false, "COMMENT", ""},
    {"bare COMMENT is kept", "COMMENT", false, "COMMENT", ""},
    {"CONTINUE card", "CONTINUE  'more&'", false, "CONTINUE", ""},
    {"card starting with equals sign has a blank name", "=5", false, "", ""},
    {"blank card", "", false, "", ""},
    {"blank name with text", "        a = 3", false, "", ""},
    {"blank name with text before column 9", "   / LEFT OF COLUMN 9", false, "", ""},
    {"logical followed by a comment", "SIMPLE2 = T / comment", false, "SIMPLE2", "T"},
    {"unterminated string keeps its text", "UNTERM  = 'abc", false, "UNTERM", "'abc"},
    {"unterminated string ending in a doubled quote", "UNTERM  = 'abc'' / x", false, "UNTERM", "'abc''"},
    {"lone quote", "LONE    = '", false, "LONE", "'"},
    {"80 characters without blank or equals", std::string(80, 'X'), false, nullptr, ""},
    {"equals sign at the very end", "TRAIL   =", false, "TRAIL", ""},
};

// GoogleTest finds this overload through the namespace of CardCase, so it has to stay beside the
// type. A failure then shows the card text instead of the bytes of the struct.
void PrintTo(const CardCase &c, std::ostream *os)
{
    *os << '"' << c.card << '"';
}

class CardParsing : public ::testing::TestWithParam<CardCase> {};

// Runs each row through both the skip test and the parser, which have to agree: a skipped card
// gives no record, any other card gives one.
TEST_P(CardParsing, SplitsNameAndCutsValue)
{
    const CardCase &c = GetParam();
    EXPECT_EQ(tembra_ignore_card(c.card.c_str()), c.skipped ? 1 : 0) << c.behaviour;
    const std::unique_ptr<tembra_parsed_card> record = tembra_parse_card(c.card.c_str());
    if (c.skipped) {
        EXPECT_EQ(record, nullptr) << c.behaviour;
        return;
    }
    // Ends the test on a null record, before the lines below would dereference it.
    ASSERT_NE(record, nullptr) << c.behaviour;
    // The conditional yields a std::string because c.card is one, so the contents are compared and
    // not the pointers.
    EXPECT_EQ(record->name, c.name ? c.name : c.card) << c.behaviour;
    EXPECT_EQ(record->value, c.value) << c.behaviour;
    /* The writer finds commentary cards by the same name. */
    EXPECT_EQ(tembra_card_name(c.card.c_str()), record->name) << c.behaviour;
}

TEST(CardComments, TheTextAfterTheValueOrOfACommentaryCard)
{
    // After a value, the comment starts behind the slash with its outer blanks removed. On a
    // commentary card or one with a blank name it is the text from column 9, of which only
    // trailing blanks go: "HISTORY   flat field applied  " keeps two leading blanks. "12/4" has
    // the comment "4", the counterpart of its value "12", and an unterminated string takes in the
    // slash and leaves no comment.
    const struct {
        const char *card;
        const char *comment;
    } cases[] = {
        {"EXPTIME =                 12.5 / exposure time [s]   ", "exposure time [s]"},
        {"OBJECT  = 'M31 / not'          /   spaced comment", "spaced comment"},
        {"ORIGIN  = 'lab' / it's here", "it's here"},
        {"RATIO   = 12/4", "4"},
        {"NOCOMM  =                    3", ""},
        {"HIERARCH ESO DET CHIP = 'x' / chip name", "chip name"},
        {"HISTORY   flat field applied  ", "  flat field applied"},
        {"COMMENT text from column 9", "text from column 9"},
        {"COMMENT", ""},
        {"        a = 3 / not a value", "a = 3 / not a value"},
        {"UNTERM  = 'abc / x", ""},
    };
    for (const auto &c : cases) {
        const std::unique_ptr<tembra_parsed_card> record = tembra_parse_card(c.card);
        ASSERT_NE(record, nullptr) << c.card;
        EXPECT_EQ(record->comment, c.comment) << c.card;
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique
// within the suite. "real value" becomes "real_value"; two behaviours that differ in punctuation
// alone would collide.
std::string behaviour_name(const ::testing::TestParamInfo<CardCase> &info)
{
    std::string name;
    for (const char *c = info.param.behaviour; *c; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, CardParsing, ::testing::ValuesIn(card_cases), behaviour_name);

// The skip of COMMENT hangs on nine characters: the word in capitals and two blanks. With one
// blank, eight characters, the card is kept. This plain test can share the name CardParsing
// because the parameterized suite runs under the prefix WorkedExamples.
TEST(CardParsing, SkipsOnlyOverExactlyNineCharacters)
{
    EXPECT_EQ(tembra_ignore_card("COMMENT "), 0);
    EXPECT_EQ(tembra_ignore_card("COMMENT  "), 1);
    EXPECT_EQ(tembra_ignore_card("comment   lower case"), 0);
}

// One value text with its expected kind. Only the members that belong to the kind are compared;
// the others are filled with 0 or nullptr and never read.
struct ValueCase {
    const char *value;
    tembra_value_kind kind;
    double number;    /* INT32, INT64, REAL, and the real part of COMPLEX */
    double imaginary; /* COMPLEX */
    const char *text; /* STRING, TEXT */
};

void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << '"' << c.value << '"';
}

class ValueTyping : public ::testing::TestWithParam<ValueCase> {};

// Compares the kind first and stops there on a mismatch, since the kind decides which member of
// the typed value is meaningful.
TEST_P(ValueTyping, TypesAsTheRulesSay)
{
    const ValueCase &c = GetParam();
    tembra_value typed;
    tembra_type_value(c.value, &typed);
    ASSERT_EQ(typed.kind, c.kind);
    switch (c.kind) {
    case TEMBRA_VALUE_INT32:
    case TEMBRA_VALUE_INT64:
        // Both signed kinds share the integer member. The comparison is made in double, where
        // 9223372036854775807 and 9223372036854775808 are the same number; the kind, INT64 or
        // UINT64, is what tells these two rows apart.
        EXPECT_EQ((double)typed.integer, c.number);
        break;
    case TEMBRA_VALUE_UINT64:
        EXPECT_EQ((double)typed.natural, c.number);
        break;
    case TEMBRA_VALUE_REAL:
        // Exact equality, with no tolerance: the text has to convert to the same double as the
        // literal in the table, also when its exponent is written with D.
        EXPECT_EQ(typed.real, c.number);
        break;
    case TEMBRA_VALUE_COMPLEX:
        EXPECT_EQ(typed.real, c.number);
        EXPECT_EQ(typed.imaginary, c.imaginary);
        break;
    case TEMBRA_VALUE_STRING:
    case TEMBRA_VALUE_TEXT:
        EXPECT_EQ(typed.text, c.text);
        break;
    // The empty and logical kinds carry nothing beyond the kind, which has been compared already.
    default:
        break;
    }
}

// Neighbouring rows show the limits: 2147483647 is INT32 and one more is INT64. Size picks the
// type only for well-formed integers; "99999999999x" stays INT32 and saturates at 2147483647. A
// lone "-" is the integer 0 while a lone "+" is text. Trailing blanks of a string go, unless it is
// all blanks. In a closed string a doubled quote becomes one, but "'it''s" just loses its end
// characters and gives it''.
const ValueCase value_cases[] = {
    {"", TEMBRA_VALUE_EMPTY, 0, 0, nullptr},
    {"T", TEMBRA_VALUE_TRUE, 0, 0, nullptr},
    {"Tom", TEMBRA_VALUE_TRUE, 0, 0, nullptr},
    {"f", TEMBRA_VALUE_FALSE, 0, 0, nullptr},
    /* Integers: int32 when they fit, int64 beyond, uint64 for positive ones
     * beyond int64, double beyond those. */
    {"16", TEMBRA_VALUE_INT32, 16, 0, nullptr},
    {"+5", TEMBRA_VALUE_INT32, 5, 0, nullptr},
    {"-007", TEMBRA_VALUE_INT32, -7, 0, nullptr},
    {"2147483647", TEMBRA_VALUE_INT32, 2147483647.0, 0, nullptr},
    {"-2147483648", TEMBRA_VALUE_INT32, -2147483648.0, 0, nullptr},
    {"2147483648", TEMBRA_VALUE_INT64, 2147483648.0, 0, nullptr},
    {"149597870691", TEMBRA_VALUE_INT64, 149597870691.0, 0, nullptr},
    {"-99999999999", TEMBRA_VALUE_INT64, -99999999999.0, 0, nullptr},
    {"9223372036854775807", TEMBRA_VALUE_INT64, 9223372036854775807.0, 0, nullptr},
    {"9223372036854775808", TEMBRA_VALUE_UINT64, 9223372036854775808.0, 0, nullptr},
    {"+18446744073709551615", TEMBRA_VALUE_UINT64, 18446744073709551615.0, 0, nullptr},
    {"18446744073709551616", TEMBRA_VALUE_REAL, 18446744073709551616.0, 0, nullptr},
    {"-9223372036854775809", TEMBRA_VALUE_REAL, -9223372036854775809.0, 0, nullptr},
    /* Reals: a point or an exponent, E or D in either case. */
    {"1.0", TEMBRA_VALUE_REAL, 1.0, 0, nullptr},
    {".5", TEMBRA_VALUE_REAL, 0.5, 0, nullptr},
    {"5.", TEMBRA_VALUE_REAL, 5.0, 0, nullptr},
    {"-.5E2", TEMBRA_VALUE_REAL, -50.0, 0, nullptr},
    {"1E3", TEMBRA_VALUE_REAL, 1000.0, 0, nullptr},
    {"-7E-09", TEMBRA_VALUE_REAL, -7e-09, 0, nullptr},
    {"7E10", TEMBRA_VALUE_REAL, 7e10, 0, nullptr},
    {"+2.5e1", TEMBRA_VALUE_REAL, 25.0, 0, nullptr},
    {"7.428703703703703D-4", TEMBRA_VALUE_REAL, 7.428703703703703e-4, 0, nullptr},
    {"1d3", TEMBRA_VALUE_REAL, 1000.0, 0, nullptr},
    {"0.5 / the image's", TEMBRA_VALUE_REAL, 0.5, 0, nullptr},
    {"1E3 / it's", TEMBRA_VALUE_REAL, 1000.0, 0, nullptr},
    {"5 / it's", TEMBRA_VALUE_INT32, 5, 0, nullptr},
    /* Complex values, their parts integers or reals. */
    {"(1.5, 2.0)", TEMBRA_VALUE_COMPLEX, 1.5, 2.0, nullptr},
    {"(1,-2)", TEMBRA_VALUE_COMPLEX, 1.0, -2.0, nullptr},
    {"( 1.5D1 , 2E-1 )", TEMBRA_VALUE_COMPLEX, 15.0, 0.2, nullptr},
    {"(1.5, abc)", TEMBRA_VALUE_TEXT, 0, 0, "(1.5, abc)"},
    {"(1.5, 2.0", TEMBRA_VALUE_TEXT, 0, 0, "(1.5, 2.0"},
    {"(1.5)", TEMBRA_VALUE_TEXT, 0, 0, "(1.5)"},
    {"(1, 2, 3)", TEMBRA_VALUE_TEXT, 0, 0, "(1, 2, 3)"},
    /* Strings end at their closing quote; a doubled quote is one. */
    {"'M31     '", TEMBRA_VALUE_STRING, 0, 0, "M31"},
    {"'  lead'", TEMBRA_VALUE_STRING, 0, 0, "  lead"},
    {"'a b/c   '", TEMBRA_VALUE_STRING, 0, 0, "a b/c"},
    {"'    '", TEMBRA_VALUE_STRING, 0, 0, "    "},
    {"''", TEMBRA_VALUE_STRING, 0, 0, ""},
    {"'can''t'", TEMBRA_VALUE_STRING, 0, 0, "can't"},
    {"'O''Hara'", TEMBRA_VALUE_STRING, 0, 0, "O'Hara"},
    {"''''", TEMBRA_VALUE_STRING, 0, 0, "'"},
    {"'lab'", TEMBRA_VALUE_STRING, 0, 0, "lab"},
    /* Unterminated strings lose their first and last character. */
    {"'", TEMBRA_VALUE_STRING, 0, 0, ""},
    {"'abc", TEMBRA_VALUE_STRING, 0, 0, "ab"},
    {"'it''s", TEMBRA_VALUE_STRING, 0, 0, "it''"},
    {"'''", TEMBRA_VALUE_STRING, 0, 0, "'"},
    /* Malformed values keep the first-character rule. */
    {"12abc", TEMBRA_VALUE_INT32, 12, 0, nullptr},
    {"1E", TEMBRA_VALUE_INT32, 1, 0, nullptr},
    {"99999999999x", TEMBRA_VALUE_INT32, 2147483647.0, 0, nullptr},
    {"-", TEMBRA_VALUE_INT32, 0, 0, nullptr},
    {"1.5x", TEMBRA_VALUE_REAL, 1.5, 0, nullptr},
    {"1.2.3", TEMBRA_VALUE_REAL, 1.2, 0, nullptr},
    {"+abc", TEMBRA_VALUE_TEXT, 0, 0, "+abc"},
    {"+", TEMBRA_VALUE_TEXT, 0, 0, "+"},
    {"abc", TEMBRA_VALUE_TEXT, 0, 0, "abc"},
};

// Names the tests by row index, since value texts may be empty or hold only punctuation. A row
// inserted in the middle renumbers the tests after it.
std::string value_case_name(const ::testing::TestParamInfo<ValueCase> &info)
{
    return "value" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueTyping, ::testing::ValuesIn(value_cases), value_case_name);

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond the range,
// infinities included, stop at INT_MAX or INT_MIN, and NaN gives 0. A plain cast would truncate,
// and is undefined for out-of-range values and NaN.
TEST(ValueTyping, Int32ConversionRoundsAndSaturatesAsTheHost)
{
    const struct {
        double value;
        int expected;
    } cases[] = {
        {0.0, 0},          {1000.0, 1000},   {0.5, 1},          {-0.5, -1},
        {2.5, 3},          {-2.5, -3},       {0.4999, 0},       {2147483646.6, 2147483647},
        {1e11, INT_MAX},   {-1e11, INT_MIN}, {HUGE_VAL, INT_MAX}, {-HUGE_VAL, INT_MIN},
        {NAN, 0},          {-2147483648.0, INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tembra_to_int32(c.value), c.expected) << "value " << c.value;
}

struct NameCase {
    const char *name;
    int forbidden;
};

// Three kinds of match, in any letter case: NAXIS forbids whatever begins with it, even NAXISFOO;
// TFORM and TBCOL need digits up to the end, so TFORM12 is forbidden but TFORM and TFORM1A are
// not; the others match as whole names. END is not forbidden here, though tembra_never_written
// does hold it back.
TEST(ForbiddenNames, StructuralNamesOfEveryHduInAnyCaseOnly)
{
    const NameCase cases[] = {
        {"NAXIS", 1},   {"NAXIS1", 1},  {"NAXISFOO", 1}, {"naxis", 1},  {"Naxis2", 1},
        {"SIMPLE", 1},  {"simple", 1},  {"BITPIX", 1},   {"bitpix", 1}, {"_nil_", 1},
        {"_NIL_", 1},   {"NAXI", 0},    {"SIMPLEX", 0},  {"BITPIX2", 0}, {"EXTEND", 0},
        {"END", 0},     {"", 0},        {"XNAXIS", 0},   {"_nil", 0},
        {"XTENSION", 1}, {"pcount", 1}, {"GCOUNT", 1},   {"TFIELDS", 1}, {"THEAP", 1},
        {"TFORM1", 1},  {"tform12", 1}, {"TBCOL3", 1},   {"TFORM", 0},  {"TFORMAT", 0},
        {"TFORM1A", 0}, {"TTYPE1", 0},  {"TBCOL", 0},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(tembra_forbidden(c.name), c.forbidden) << "name '" << c.name << "'";
}

// HIERARCH is removed only as a word of its own with a name behind it: alone it stays, and
// HIERARCHY is untouched. Blanks inside a name are kept, so "ESO  DET" still has two.
TEST(KeywordNames, OuterBlanksAndHierarchPrefixGo)
{
    const struct {
        const char *field;
        const char *keyword;
    } cases[] = {
        {"BITPIX", "BITPIX"},          {"BITPIX ", "BITPIX"},            {" BITPIX", "BITPIX"},
        {"HIERARCH BITPIX", "BITPIX"}, {"hierarch  ESO DET  ", "ESO DET"}, {"ESO  DET", "ESO  DET"},
        {"HIERARCH", "HIERARCH"},      {" HIERARCH ", "HIERARCH"},       {"HIERARCHY", "HIERARCHY"},
        {"   ", ""},                   {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tembra_keyword_name(c.field), c.keyword) << "field '" << c.field << "'";
}

// The two answers are separate: no row has both set, and an ordinary keyword such as OBJECT has
// neither. The empty keyword counts as commentary. Names match as a whole, so COMMENTS is
// ordinary.
TEST(KeywordNames, WhatTheWriterSkipsAndAddsAsCommentary)
{
    const struct {
        const char *keyword;
        int never_written;
        int commentary;
    } cases[] = {
        {"NAXIS1", 1, 0},   {"bitpix", 1, 0},  {"END", 1, 0},     {"end", 1, 0}, {"CONTINUE", 1, 0},
        {"HIERARCH", 1, 0}, {"COMMENT", 0, 1}, {"history", 0, 1}, {"", 0, 1},    {"OBJECT", 0, 0},
        {"COMMENTS", 0, 0}, {"ESO DET", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tembra_never_written(c.keyword), c.never_written) << "keyword '" << c.keyword << "'";
        EXPECT_EQ(tembra_commentary_keyword(c.keyword), c.commentary) << "keyword '" << c.keyword << "'";
    }
}

TEST(KeywordNames, RefusesWhatCfitsioCannotWriteOnOneCard)
{
    const std::string name45(45, 'N');
    const std::string name46(46, 'N');
    const std::string name76(76, 'N');
    // The width is the room that the value needs. It does not limit a plain keyword, as OBJECT
    // passes with 1000, but it counts for a HIERARCH name: at width 24 a name of 45 characters
    // passes and one of 46 is refused. A name is treated as HIERARCH when it is longer than eight
    // characters or has one outside letters, digits, hyphen and underscore, such as the point in
    // A.B.
    const struct {
        std::string keyword;
        size_t width;
        int hierarch;
        int status;
    } cases[] = {
        {"OBJECT", 1000, 0, 0},       {"DATE-OBS", 24, 0, 0},          {"lower_1", 24, 0, 0},
        {"A.B", 24, 1, 0},            {"ESO DET CHIP TEMP", 24, 1, 0}, {"ABCDEFGHI", 24, 1, 0},
        {name45, 24, 1, 0},           {name46, 24, 1, BAD_KEYCHAR},   {name76, 102, 1, BAD_KEYCHAR},
        {"NAXI?", 1, 1, BAD_KEYCHAR}, {"*", 1, 1, BAD_KEYCHAR},        {"naxi*", 1, 1, BAD_KEYCHAR},
        {"A#", 1, 1, BAD_KEYCHAR},    {"A=B", 1, 1, BAD_KEYCHAR},      {"A\tB", 1, 1, BAD_KEYCHAR},
        {"\xc3\x85ngstr", 1, 1, BAD_KEYCHAR}, {"A~B", 1, 1, 0},        {"", 1, 0, 0},
    };
    for (const auto &c : cases) {
        // Being a HIERARCH name and being writable are checked apart: "A~B" is HIERARCH and
        // accepted, while "A=B", a tab or a non-ASCII byte is HIERARCH and still refused.
        EXPECT_EQ(tembra_is_hierarch_keyword(c.keyword.c_str()), c.hierarch) << "keyword '" << c.keyword << "'";
        EXPECT_EQ(tembra_check_keyword(c.keyword.c_str(), c.width), c.status) << "keyword '" << c.keyword << "'";
    }
}

} // namespace
