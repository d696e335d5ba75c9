/*
 * Pins the observable results of EString and EWideString: capacity growth, appending, number
 * formatting, comparison and path splitting. Tables of cases drive parameterised tests, and the
 * decimal, real and path tables run through both classes, with the wide result converted back to
 * narrow for the comparison. Capacities are checked along with the text, so a change to the growth
 * rule shows up here as failures.
 */
#include "foundation/string.h"
#include "foundation/wide_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

std::string Text(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}

TEST(EString, ReportsItsNameOverABaseThatReportsKBXObject) {
    EString s;
    EXPECT_STREQ(s.GetClassName(), "EString");
    EXPECT_TRUE(s.IsKindOf("KBXObject"));
    EXPECT_FALSE(s.IsKindOf("EWideString"));
    EWideString w;
    EXPECT_FALSE(w.IsKindOf("EString"));
    EXPECT_EQ(w.DynamicCast("EWideString"), &w);
}

// Construction gives n + n/2 + 1; an append that reaches the capacity grows to
// L + L/2 + 1; a copy keeps the source's capacity.
TEST(EString, FollowsTheCapacityRules) {
    EString empty;
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_EQ(empty.GetCapacity(), 1u);
    EXPECT_STREQ(empty.GetText(), "");
    EXPECT_EQ(EString(static_cast<const char*>(nullptr)).GetCapacity(), 1u);

    // Four characters give 4 + 2 + 1 = 7. When 'g' brings the length to 7 it is no longer below
    // the capacity, which becomes 7 + 3 + 1 = 11.
    EString s("abcd");
    EXPECT_EQ(s.GetCapacity(), 7u);
    s += "ef"; // length 6 stays below 7
    EXPECT_EQ(s.GetCapacity(), 7u);
    s += 'g'; // length 7 reaches the capacity
    EXPECT_EQ(s.GetCapacity(), 11u);
    EXPECT_EQ(Text(s), "abcdefg");

    EString copy(s);
    EXPECT_EQ(copy.GetCapacity(), 11u);
    EXPECT_EQ(Text(copy), "abcdefg");

    EString one;
    one += 'x'; // 1 >= 1: 1 + 0 + 1
    EXPECT_EQ(one.GetCapacity(), 2u);
    EXPECT_EQ(Text(one), "x");
}

// Wide number texts are formatted narrow and then converted, so they take the
// capacity of a converted text rather than the narrow 16 or 32.
TEST(EWideString, NumberTextsTakeTheConvertedCapacity) {
    // The three units of 005 give 3 + 1 + 1 = 5; the two units of 2. give 2 + 1 + 1 = 4.
    const EWideString decimal(5, 3);
    EXPECT_EQ(std::u16string(decimal.GetText()), u"005");
    EXPECT_EQ(decimal.GetCapacity(), 5u);
    const EWideString real(2.0, 0);
    EXPECT_EQ(std::u16string(real.GetText()), u"2.");
    EXPECT_EQ(real.GetCapacity(), 4u);
    EWideString copy(real);
    copy += u"5";
    copy += u"0"; // length 4 reaches the capacity: 4 + 2 + 1
    EXPECT_EQ(copy.GetCapacity(), 7u);
    EXPECT_EQ(copy.Find(u'5'), 2);
    EXPECT_EQ(copy.Find(u'5', 3), -1);
    EXPECT_EQ(copy.Find(u'2', 100), -1);
}

TEST(EString, AppendsItselfAndConcatenates) {
    // The source is the string's own buffer. abc has capacity 5 and the doubled length 6 reaches
    // it, so the buffer grows to 10 during the append and the old text must last until it is
    // copied. The second append starts inside the buffer.
    EString s("abc");
    s += s;
    EXPECT_EQ(Text(s), "abcabc");
    s.Append(s.GetText() + 1, 2);
    EXPECT_EQ(Text(s), "abcabcbc");
    EString joined = EString("dir/") + "file";
    EXPECT_EQ(Text(joined), "dir/file");
    EXPECT_EQ(joined.GetAt(3), '/');
    EXPECT_EQ(joined.GetAt(8), 0);
    EXPECT_EQ(joined.GetAt(1000), 0);
}

// A positive width is the exact length of the result, sign included: -5 in width 3 is -05, and
// 1234 in width 2 keeps only 34. A width of zero or less gives as many characters as the number
// needs.
struct DecimalCase {
    const char* name;
    std::int32_t value;
    std::int32_t width;
    const char* text;
};

// The Smallest rows matter because 2147483648 does not fit a signed 32-bit value, so the digits
// cannot come from a plain negation. In width 12 the sign takes one place and eleven digits
// follow.
const DecimalCase kDecimalCases[] = {
    {"ZeroFilled", 5, 3, "005"},
    {"NegativeZeroFilled", -5, 3, "-05"},
    {"TruncatedToLowDigits", 1234, 2, "34"},
    {"Natural", 1234, 0, "1234"},
    {"NegativeNatural", -1234, -1, "-1234"},
    {"Zero", 0, 0, "0"},
    {"ZeroWidthOne", 0, 1, "0"},
    {"NegativeWidthOneLeavesTheSign", -7, 1, "-"},
    {"Largest", std::numeric_limits<std::int32_t>::max(), 0, "2147483647"},
    {"Smallest", std::numeric_limits<std::int32_t>::min(), 0, "-2147483648"},
    {"SmallestWidth12", std::numeric_limits<std::int32_t>::min(), 12, "-02147483648"},
    {"Wide", 42, 18, "000000000000000042"},
};

class DecimalFormat : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalFormat, WritesDigitsForTheWidth) {
    const DecimalCase& c = GetParam();
    EString s(c.value, c.width);
    EXPECT_EQ(Text(s), c.text);
    // The capacity is 16, or the width once that exceeds 15, provided the text and its NUL fit.
    // The Wide row has 18 digits and needs 19, so only the lower bound applies there.
    const std::uint32_t expected = c.width > 15 ? static_cast<std::uint32_t>(c.width) : 16u;
    EXPECT_GE(s.GetCapacity(), s.GetLength() + 1);
    if (s.GetLength() + 1 <= expected) {
        EXPECT_EQ(s.GetCapacity(), expected);
    }
    EWideString w(c.value, c.width);
    EXPECT_EQ(EString(w.GetText()).GetText(), std::string(c.text));
}

INSTANTIATE_TEST_SUITE_P(EString, DecimalFormat, testing::ValuesIn(kDecimalCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The unsigned type of value matters: it selects the hexadecimal constructor, while the same call
// with the int32_t of DecimalCase selects the decimal one.
struct HexCase {
    const char* name;
    std::uint32_t value;
    std::int32_t width;
    const char* text;
};

const HexCase kHexCases[] = {
    {"Natural", 0xFF, 0, "FF"},
    {"ZeroFilled", 0xFF, 4, "00FF"},
    {"TruncatedToLowDigits", 0x12345678, 2, "78"},
    {"Zero", 0, 0, "0"},
    {"AllBits", 0xFFFFFFFF, -1, "FFFFFFFF"},
    {"UpperCase", 0xABCDEF, 0, "ABCDEF"},
    {"Wide", 0xA, 17, "0000000000000000A"},
};

class HexFormat : public testing::TestWithParam<HexCase> {};

TEST_P(HexFormat, WritesUpperCaseDigits) {
    const HexCase& c = GetParam();
    EString s(c.value, c.width);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_GE(s.GetCapacity(), s.GetLength() + 1);
    EXPECT_GE(s.GetCapacity(), 16u);
}

INSTANTIATE_TEST_SUITE_P(EString, HexFormat, testing::ValuesIn(kHexCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RealCase {
    const char* name;
    double value;
    std::int32_t decimals;
    const char* text;
};

// Values too large to format, infinities and NaN give 0.0 whatever the count, with the sign kept
// for -1e30. The last row scaled by nine places is 9e18, just below the signed 64-bit limit.
const RealCase kRealCases[] = {
    {"WholeNumberKeepsOnlyThePoint", 2.0, 0, "2."},
    {"NegativeFixed", -0.25, 3, "-0.250"},
    {"FixedPadsZeros", 2.5, 2, "2.50"},
    {"FreeHalf", 0.5, 0, "0.5"},
    {"FreeTrimsZeros", 12.5, -1, "12.5"},
    {"FreeNineDigits", 1.0 / 3.0, 0, "0.333333333"},
    {"RoundsUpIntoTheIntegerPart", 2.999, 2, "3.00"},
    {"RoundsDown", 2.994, 2, "2.99"},
    {"OneDecimal", 123.456, 1, "123.5"},
    {"TinyFree", 1e-10, 0, "0."},
    {"TooLarge", 1e30, 2, "0.0"},
    {"TooLargeNegative", -1e30, 2, "-0.0"},
    {"NotANumber", std::nan(""), 2, "0.0"},
    {"Infinity", std::numeric_limits<double>::infinity(), 0, "0.0"},
    {"DecimalsCappedAt18", 1.0, 25, "1.000000000000000000"},
    {"LargestScaledFree", 9000000000.0, 0, "9000000000."},
};

class RealFormat : public testing::TestWithParam<RealCase> {};

TEST_P(RealFormat, WritesFixedPoint) {
    const RealCase& c = GetParam();
    EString s(c.value, c.decimals);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_GE(s.GetCapacity(), 32u);
    EWideString w(c.value, c.decimals);
    EXPECT_EQ(std::string(EString(w.GetText()).GetText()), c.text);
}

INSTANTIATE_TEST_SUITE_P(EString, RealFormat, testing::ValuesIn(kRealCases),
                         [](const auto& row) { return std::string(row.param.name); });

// expected is the exact difference of the first differing characters, not just its sign, so
// callers' view of the magnitude is fixed too.
struct CompareCase {
    const char* name;
    const char* string;
    const char* text;
    int expected;
};

// Letters are upper-cased before subtracting: a against [ is 65 - 91 = -26, where the raw codes
// would give +6. When the string ends first, the text's character is taken as it is, hence -'c'.
// 0xE3 and 0xC3 differ by 0x20 like a letter pair but must not be folded.
const CompareCase kCompareCases[] = {
    {"EqualIgnoringCase", "abc", "ABC", 0},
    {"LowerThan", "abc", "abd", 'C' - 'D'},
    {"UpperCasedBeforeDiffering", "ABC", "abd", ('C' - 'D')},
    {"TextEndsFirst", "abc", "ab", 'C'},
    {"StringEndsFirst", "ab", "abc", -'c'},
    {"BothEmpty", "", "", 0},
    {"EmptyString", "", "x", -'x'},
    {"BracketsAreNotLetters", "[", "{", ('[' - '{')},
    {"LetterAgainstBracket", "a", "[", ('A' - '[')},
    {"HighBytesUnsignedAndUnchanged", "\xE3", "\xC3", (0xE3 - 0xC3)},
};

class CompareNoCase : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareNoCase, ComparesLettersWithoutCase) {
    const CompareCase& c = GetParam();
    const int r = EString(c.string).CompareNoCase(c.text);
    EXPECT_EQ(r, c.expected);
}

INSTANTIATE_TEST_SUITE_P(EString, CompareNoCase, testing::ValuesIn(kCompareCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EString, ComparesWithNullAndCarriedNul) {
    EXPECT_EQ(EString("").CompareNoCase(nullptr), -1);
    EXPECT_EQ(EString("a").CompareNoCase(nullptr), 0);
    // A NUL inside the string must not lead the compare past the text's end.
    EString withNul("a\0b", 3);
    EXPECT_GT(withNul.CompareNoCase("a"), 0);
    EXPECT_EQ(EWideString(u"ABC").CompareNoCase(u"abc"), 0);
    EXPECT_LT(EWideString(u"ab").CompareNoCase(u"abc"), 0);
}

TEST(EWideString, ComparesUnitByUnit) {
    EXPECT_EQ(EWideString(u"abc").Compare(u"abc"), 0);
    EXPECT_LT(EWideString(u"ab").Compare(u"abc"), 0); // a prefix sorts first
    EXPECT_GT(EWideString(u"abc").Compare(u"ab"), 0);
    EXPECT_LT(EWideString(u"B").Compare(u"a"), 0);      // case-sensitive
    EXPECT_GT(EWideString(u"\u3042").Compare(u"z"), 0); // units unsigned
    EXPECT_EQ(EWideString().Compare(nullptr), 0);
    EXPECT_GT(EWideString(u"a").Compare(nullptr), 0);
}

// Null equals empty here, and null against a non-empty text gives a plain -1 or 1. Otherwise the
// result is the byte difference, so a leftover b counts as 'b' - 0 = 98.
TEST(kbxCompareString, OrdersNullEmptyAndUnsignedBytes) {
    EXPECT_EQ(kbxCompareString(nullptr, nullptr), 0);
    EXPECT_EQ(kbxCompareString(nullptr, ""), 0);
    EXPECT_EQ(kbxCompareString("", nullptr), 0);
    EXPECT_EQ(kbxCompareString(nullptr, "a"), -1);
    EXPECT_EQ(kbxCompareString("a", nullptr), 1);
    EXPECT_EQ(kbxCompareString("abc", "abc"), 0);
    EXPECT_EQ(kbxCompareString("a", "b"), -1);
    EXPECT_EQ(kbxCompareString("\xFF", "a"), 0xFF - 'a');
    EXPECT_EQ(kbxCompareString("ab", "a"), 'b');
    EXPECT_EQ(kbxCompareString("A", "a"), 'A' - 'a');
}

// The directory keeps its last separator, either slash or backslash. The extension starts after
// the last dot of the name alone, so the dot in /home/u/a.b/c gives none.
struct PathCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

const PathCase kPathCases[] = {
    {"C:\\data\\model.mdf", "C:\\data\\", "model.mdf", "mdf"},
    {"/home/u/a.b/c", "/home/u/a.b/", "c", ""},
    {"noext", "", "noext", ""},
    {"a/b.tar.gz", "a/", "b.tar.gz", "gz"},
    {"dir/", "dir/", "", ""},
    {".hidden", "", ".hidden", "hidden"},
    {"mixed\\x/y.z", "mixed\\x/", "y.z", "z"},
    {"", "", "", ""},
    // A UTF-8 name whose bytes hold 0x5C only as the real separator.
    {"\xE8\xA1\xA8\\\xE8\xA1\xA8.txt", "\xE8\xA1\xA8\\", "\xE8\xA1\xA8.txt", "txt"},
};

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitAtEitherSeparator) {
    const PathCase& c = GetParam();
    const EString path(c.path);
    EXPECT_EQ(Text(path.GetDirectory()), c.directory);
    EXPECT_STREQ(path.GetFileName(), c.name);
    EXPECT_STREQ(path.GetFileExtension(), c.extension);
    // The parts point into the string itself.
    EXPECT_GE(path.GetFileName(), path.GetText());
    // An empty extension must also point into the string, at the latest at its terminating NUL.
    EXPECT_LE(path.GetFileExtension(), path.GetText() + path.GetLength());

    const EWideString wide(c.path);
    EXPECT_EQ(Text(EString(wide.GetDirectory().GetText())), c.directory);
    EXPECT_EQ(Text(EString(wide.GetFileName())), c.name);
    EXPECT_EQ(Text(EString(wide.GetFileExtension())), c.extension);
}

// No name generator is given because paths hold characters gtest does not allow in test names; the
// rows are numbered by position.
INSTANTIATE_TEST_SUITE_P(EString, PathParts, testing::ValuesIn(kPathCases));

} // namespace
