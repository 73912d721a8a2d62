#include "tembra.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <ostream>
#include <string>

namespace {

struct CardCase {
    const char *behaviour;
    std::string card;
    bool skipped;
    const char *name;
    const char *value;
};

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
    {"doubled quotes stay doubled", "REMARK  = 'can''t'", false, "REMARK", "'can''t'"},
    {"quote in the comment ends the cut", "ORIGIN  = 'lab' / it's here", false, "ORIGIN", "'lab' / it's"},
    {"logical true", "GROUPS  =                    T", false, "GROUPS", "T"},
    {"logical false in lower case", "FLAG    =                    f", false, "FLAG", "f"},
    {"undefined value", "UNDEF   =                      / no value", false, "UNDEF", ""},
    {"leading plus", "OFFSET  =                  +5", false, "OFFSET", "+5"},
    {"complex value is cut at its blank", "CPLX    =           (1.5, 2.0)", false, "CPLX", "(1.5,"},
    {"name with a hyphen", "DATE-OBS= '2001-02-03'", false, "DATE-OBS", "'2001-02-03'"},
    {"HIERARCH keeps only its first word", "HIERARCH TEL AIRM = 1.234", false, "HIERARCH", "1.234"},
    {"HISTORY without equals sign", "HISTORY   flat field applied", false, "HISTORY", ""},
    {"HISTORY with an equals sign in its text", "HISTORY   reduced with a=b", false, "HISTORY", "b"},
    {"COMMENT with text from column 9 is kept", "COMMENT text from column 9", false, "COMMENT", ""},
    {"bare COMMENT is kept", "COMMENT", false, "COMMENT", ""},
    {"CONTINUE card", "CONTINUE  'more&'", false, "CONTINUE", ""},
    {"card starting with equals sign", "=5", false, "", "5"},
    {"blank card", "", false, "", ""},
    {"logical followed by a comment", "SIMPLE2 = T / comment", false, "SIMPLE2", "T"},
    {"unterminated string keeps its text", "UNTERM  = 'abc", false, "UNTERM", "'abc"},
    {"lone quote", "LONE    = '", false, "LONE", "'"},
    {"80 characters without blank or equals", std::string(80, 'X'), false, nullptr, ""},
    {"equals sign at the very end", "TRAIL   =", false, "TRAIL", ""},
};

void PrintTo(const CardCase &c, std::ostream *os)
{
    *os << '"' << c.card << '"';
}

class CardParsing : public ::testing::TestWithParam<CardCase> {};

TEST_P(CardParsing, SplitsNameAndCutsValue)
{
    const CardCase &c = GetParam();
    EXPECT_EQ(tembra_ignore_card(c.card.c_str()), c.skipped ? 1 : 0) << c.behaviour;
    tembra_record *record = tembra_parse_card(c.card.c_str());
    if (c.skipped) {
        EXPECT_EQ(record, nullptr) << c.behaviour;
        return;
    }
    ASSERT_NE(record, nullptr) << c.behaviour;
    EXPECT_STREQ(record->name, c.name ? c.name : c.card.c_str()) << c.behaviour;
    EXPECT_STREQ(record->value, c.value) << c.behaviour;
    tembra_free_record(record);
}

std::string behaviour_name(const ::testing::TestParamInfo<CardCase> &info)
{
    std::string name;
    for (const char *c = info.param.behaviour; *c; c++)
        name += isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, CardParsing, ::testing::ValuesIn(card_cases), behaviour_name);

TEST(CardParsing, SkipsOnlyOverExactlyNineCharacters)
{
    EXPECT_EQ(tembra_ignore_card("COMMENT "), 0);
    EXPECT_EQ(tembra_ignore_card("COMMENT  "), 1);
    EXPECT_EQ(tembra_ignore_card("comment   lower case"), 0);
}

struct ValueCase {
    const char *value;
    tembra_value_kind kind;
    const char *text; /* the char result, for strings */
};

TEST(ValueTyping, FirstCharacterDecides)
{
    const ValueCase cases[] = {
        {"", TEMBRA_VALUE_EMPTY, nullptr},
        {"16", TEMBRA_VALUE_INTEGER, nullptr},
        {"1E3", TEMBRA_VALUE_INTEGER, nullptr},
        {"12abc", TEMBRA_VALUE_INTEGER, nullptr},
        {"1.0", TEMBRA_VALUE_REAL, nullptr},
        {"-.5E2", TEMBRA_VALUE_REAL, nullptr},
        {".5", TEMBRA_VALUE_REAL, nullptr},
        {"T", TEMBRA_VALUE_TRUE, nullptr},
        {"Tom", TEMBRA_VALUE_TRUE, nullptr},
        {"f", TEMBRA_VALUE_FALSE, nullptr},
        {"+5", TEMBRA_VALUE_TEXT, nullptr},
        {"(1.5,", TEMBRA_VALUE_TEXT, nullptr},
        {"'M31     '", TEMBRA_VALUE_STRING, "M31"},
        {"'a b/c   '", TEMBRA_VALUE_STRING, "a b/c"},
        {"'    '", TEMBRA_VALUE_STRING, "    "},
        {"''", TEMBRA_VALUE_STRING, ""},
        {"'", TEMBRA_VALUE_STRING, ""},
        {"'can''t'", TEMBRA_VALUE_STRING, "can''t"},
        {"'lab' / it's", TEMBRA_VALUE_STRING, "lab' / it'"},
        {"'abc", TEMBRA_VALUE_STRING, "ab"},
    };
    for (const ValueCase &c : cases) {
        size_t start = 0;
        size_t length = 0;
        EXPECT_EQ(tembra_classify_value(c.value, &start, &length), c.kind) << "value " << c.value;
        if (c.text) {
            EXPECT_EQ(std::string(c.value + start, length), c.text) << "value " << c.value;
        }
    }
}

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

TEST(ForbiddenNames, StructuralNamesInAnyCaseOnly)
{
    const NameCase cases[] = {
        {"NAXIS", 1},   {"NAXIS1", 1},  {"NAXISFOO", 1}, {"naxis", 1},  {"Naxis2", 1},
        {"SIMPLE", 1},  {"simple", 1},  {"BITPIX", 1},   {"bitpix", 1}, {"_nil_", 1},
        {"_NIL_", 1},   {"NAXI", 0},    {"SIMPLEX", 0},  {"BITPIX2", 0}, {"EXTEND", 0},
        {"END", 0},     {"", 0},        {"XNAXIS", 0},   {"_nil", 0},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(tembra_forbidden(c.name), c.forbidden) << "name '" << c.name << "'";
}

TEST(HeaderRelease, FreesNullAndEmpty)
{
    tembra_free_record(nullptr);
    tembra_free_header(nullptr);
}

} // namespace
