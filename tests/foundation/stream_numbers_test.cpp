#include "foundation/stream_wide_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// One text read four ways from a fresh stream each time: the detected radix (and
// where the cursor is after it), the real and the integer with radix detection,
// and where each reader leaves the cursor.
struct NumberCase {
    const char* name;
    const char16_t* text;
    std::int32_t radix;
    double real;
    std::uint32_t realCursor;
    std::int64_t integer;
    std::uint32_t integerCursor;
};

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

const NumberCase kDetectCases[] = {
    {"DecimalWithPoint", u"12.50", 0, 12.5, 5, 12, 2},
    {"SignSpaceDigit", u"+ 3", 0, 3.0, 3, 3, 3},
    {"Negative", u"-7 ", 0, -7.0, 2, -7, 2},
    {"StopsAtComma", u"12,", 0, 12.0, 2, 12, 2},
    {"HexSuffixConsumed", u"0FFH", 16, 255.0, 4, 255, 4},
    {"HexSuffixLowerCase", u"0ffh;", 16, 255.0, 4, 255, 4},
    {"OctalSuffix", u"17o", 8, 15.0, 3, 15, 3},
    // The digit before the suffix is left out of the largest-digit test.
    {"OctalIgnoresLastDigit", u"19O", 8, 1.0, 1, 17, 3},
    {"DecimalSuffix", u"12t", 10, 12.0, 3, 12, 3},
    // The b is a digit to the integer reader, and a suffix to the real reader.
    {"BinarySuffix", u"101b", 2, 5.0, 4, 21, 4},
    {"LeadingPoint", u".5", 0, 0.5, 2, 0, 0},
    {"SecondPointEnds", u"1.2.3", 0, 1.2, 3, 1, 1},
    {"ExponentIsNoNumber", u"1.5e3", -1, 0.0, 0, 0, 0},
    {"HexWithoutSuffixIsNoNumber", u"3f", -1, 0.0, 0, 0, 0},
    {"Letters", u"abc", -1, 0.0, 0, 0, 0},
    {"OnlyPoint", u".", -1, 0.0, 0, 0, 0},
    {"SignAlone", u"-", -1, 0.0, 1, 0, 1},
    {"SignThenLetter", u"-x", -1, 0.0, 0, 0, 0},
    {"Empty", u"", -1, 0.0, 0, 0, 0},
    {"OnlySpaces", u"   ", -1, 0.0, 3, 0, 3},
    {"WrapsModulo2To64", u"99999999999999999999", 0, 1e20, 20, 7766279631452241919, 20},
    {"Smallest64", u"-9223372036854775808", 0, -9223372036854775808.0, 20, kInt64Min, 20},
    {"Wide32", u"4294967296", 0, 4294967296.0, 10, 4294967296, 10},
};

class DetectedNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(DetectedNumbers, ReadWithTheirQuirks) {
    const NumberCase& c = GetParam();
    {
        EStreamWideString s(c.text);
        EXPECT_EQ(s.GetNumberRadix(), c.radix);
        // Looking ahead consumes nothing, unless only spaces were left (then the
        // cursor stays where the real reader, which reads nothing more, leaves it).
        EXPECT_EQ(s.GetCursor(), c.radix == -1 ? c.realCursor : 0u);
    }
    {
        EStreamWideString s(c.text);
        EXPECT_DOUBLE_EQ(s.GetRealNumber(0), c.real);
        EXPECT_EQ(s.GetCursor(), c.realCursor);
    }
    {
        EStreamWideString s(c.text);
        EXPECT_EQ(s.GetInteger64(0), c.integer);
        EXPECT_EQ(s.GetCursor(), c.integerCursor);
    }
    {
        EStreamWideString s(c.text);
        EXPECT_EQ(s.GetInteger(0),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(c.integer)));
    }
}

INSTANTIATE_TEST_SUITE_P(EStreamWideString, DetectedNumbers, testing::ValuesIn(kDetectCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EStreamWideString, ReadsWithAGivenRadix) {
    struct Row {
        const char16_t* text;
        std::int32_t radix;
        double real;
        std::int64_t integer;
        std::int32_t integer32;
    } rows[] = {
        // The integer reader takes every hexadecimal digit whatever the radix.
        {u"3f", 10, 3.0, 45, 45},
        {u"1.5e3", 10, 1.5, 1, 1},
        {u"ff", 16, 255.0, 255, 255},
        {u"101b", 16, 4123.0, 4123, 4123},
        {u"0.8", 16, 0.5, 0, 0},
        {u"7FFFFFFFh", 16, 2147483647.0, 2147483647, 2147483647},
        {u"80000000h", 16, 2147483648.0, 2147483648, std::numeric_limits<std::int32_t>::min()},
        {u"FFFFFFFFFFFFFFFF", 16, 18446744073709551615.0, -1, -1},
        {u"12", 1, 0.0, 3, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text, r.text + std::char_traits<char16_t>::length(r.text)));
        EStreamWideString a(r.text);
        EXPECT_DOUBLE_EQ(a.GetRealNumber(r.radix), r.real);
        EStreamWideString b(r.text);
        EXPECT_EQ(b.GetInteger64(r.radix), r.integer);
        EStreamWideString c(r.text);
        EXPECT_EQ(c.GetInteger(r.radix), r.integer32);
    }
}

TEST(EStreamWideString, ReadsSeveralNumbersInARow) {
    EStreamWideString s(u" 1.5, -2 ,0FFh 7 ");
    EXPECT_DOUBLE_EQ(s.GetRealNumber(0), 1.5);
    EXPECT_EQ(s.TestChar(u","), u',');
    EXPECT_EQ(s.GetInteger(0), -2);
    EXPECT_EQ(s.TestChar(u","), u',');
    EXPECT_EQ(s.GetInteger(0), 255);
    EXPECT_EQ(s.GetInteger(0), 7);
    EXPECT_EQ(s.GetNumberRadix(), -1);
    EXPECT_TRUE(s.IsEnd());
}

} // namespace
