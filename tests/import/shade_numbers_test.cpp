/*
 * Turns text into numbers and doubles into 32-bit integers, and compares the results with tables
 * of cases. The text cases go through a stream into an array of four doubles; the count returned
 * is asserted first, because only that many entries are compared. A further test takes the way
 * through an element's attribute, and the conversion cases run each value through both truncation
 * and rounding.
 */
#include "import/shade_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/description.h"
#include "foundation/stream_wide_string.h"

namespace {

struct NumbersCase {
    const char* name;
    const char16_t* text;
    std::vector<double> expected; // what is read when asking for up to four
};

// Where reading stops matters as much as what is read. In "1.2.3" the second point ends 1.2 and is
// consumed like a separator, so 3 follows as a number of its own. In "1 ,2" the blank has already
// ended the 1, and the comma cannot start a number, so the 2 is never reached.
const NumbersCase kNumbersCases[] = {
    {"Blanks", u"1 2 3", {1, 2, 3}},
    {"CommasAfterNumbers", u"1,2,-3", {1, 2, -3}},
    {"ExponentScales", u"1.5e2 2E-1", {150, 0.2}},
    // The exponent's own end is not consumed: only blanks may follow it.
    {"ExponentEndsTheNumber", u"2e1 5", {20, 5}},
    {"SeparatorAfterExponentStops", u"2e1,5", {20}},
    {"SignedExponent", u"1.0e+01 -25e-1", {10, -2.5}},
    {"EmptyExponentIsZero", u"7e", {7}},
    {"SignsAndSpaces", u"  + 4  - 5", {4, -5}},
    {"LeadingPointIsNoNumber", u".5 1", {}},
    {"SignThenPointIsNoNumber", u"-.5", {}},
    {"SecondPointEndsTheNumber", u"1.2.3", {1.2, 3}},
    {"SpaceBeforeSeparatorStops", u"1 ,2", {1}},
    {"LetterStops", u"3 x 4", {3}},
    {"FractionDigits", u"0.125 10.5", {0.125, 10.5}},
    {"AtMostFour", u"1 2 3 4 5", {1, 2, 3, 4}},
    {"Empty", u"", {}},
    {"OnlySign", u"-", {}},
};

class ShadeNumbers : public testing::TestWithParam<NumbersCase> {};

TEST_P(ShadeNumbers, ReadsWhatTheTextHolds) {
    const NumbersCase& c = GetParam();
    EStreamWideString stream(c.text);
    double out[4] = {};
    const std::uint32_t n = ReadShadeNumbers(stream, out, 4);
    ASSERT_EQ(n, c.expected.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i], c.expected[i], 1e-12) << "number " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ShadeNumbers, testing::ValuesIn(kNumbersCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ShadeNumberAttribute, MissingElementOrAttributeReadsNothing) {
    EDescription point(u"point", 5);
    ASSERT_TRUE(point.SetAttrString("vec3", u"1 2 3"));
    double out[3];
    EXPECT_EQ(ReadShadeAttribute(nullptr, u"vec3", out, 3), 0u);
    EXPECT_EQ(ReadShadeAttribute(&point, u"VEC3", out, 3), 0u) << "attribute names are exact";
    ASSERT_EQ(ReadShadeAttribute(&point, u"vec3", out, 3), 3u);
    EXPECT_EQ(out[2], 3.0);
}

struct ConversionCase {
    const char* name;
    double value;
    std::int32_t truncated;
    std::int32_t rounded;
};

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. Whatever does not fit gives
// INT32_MIN, even when it is too large.
const ConversionCase kConversionCases[] = {
    {"Positive", 2.7, 2, 3},
    {"Negative", -2.7, -2, -3},
    {"HalfToEven", 2.5, 2, 2},
    {"OddHalfUp", 3.5, 3, 4},
    {"Largest", 2147483647.0, INT32_MAX, INT32_MAX},
    {"TooLarge", 1e10, INT32_MIN, INT32_MIN},
    {"TooSmall", -1e10, INT32_MIN, INT32_MIN},
    {"Infinite", std::numeric_limits<double>::infinity(), INT32_MIN, INT32_MIN},
    {"NotANumber", std::nan(""), INT32_MIN, INT32_MIN},
};

class ShadeConversion : public testing::TestWithParam<ConversionCase> {};

// A plain C++ cast of a value outside the integer's range is undefined, so these results must come
// from an explicit rule.
TEST_P(ShadeConversion, HasOneDefinedResult) {
    EXPECT_EQ(ShadeTruncate(GetParam().value), GetParam().truncated);
    EXPECT_EQ(ShadeRound(GetParam().value), GetParam().rounded);
}

INSTANTIATE_TEST_SUITE_P(Values, ShadeConversion, testing::ValuesIn(kConversionCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
