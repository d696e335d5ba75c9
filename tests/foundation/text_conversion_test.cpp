/*
 * Checks the conversions between narrow and wide strings. Narrow bytes are decoded as UTF-8 when
 * they are valid as a whole and as Shift_JIS otherwise, while wide text is encoded as UTF-8.
 * AssignShiftJis bypasses that choice in both directions, and kbxIsValidUtf8 is tested on the
 * malformed sequences that decide it.
 */
#include "foundation/string.h"
#include "foundation/text_conversion.h"
#include "foundation/wide_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Units(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}
std::string Bytes(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}

struct NarrowCase {
    const char* name;
    const char* bytes;
    std::int32_t length; // -1: up to the NUL
    const char16_t* units;
};

// C0 AF would be an overlong slash in UTF-8. It is refused there and read as two single-byte
// Shift_JIS characters, U+FF80 and U+FF6F. The character at 95 5C has a trail byte equal to a
// backslash, which must stay part of the pair.
const NarrowCase kNarrowCases[] = {
    {"Ascii", "model.mdf", -1, u"model.mdf"},
    {"Utf8Hiragana", "\xE3\x81\x82", -1, u"\u3042"},
    {"Utf8FourBytesGiveAPair", "\xF0\x9F\x98\x80", -1, u"\U0001F600"},
    {"ShiftJisFallback", "\x82\xA0", -1, u"\u3042"},
    {"ShiftJisMixedWithAscii",
     "a\x82\xA0"
     "b",
     -1, u"a\u3042b"},
    {"ShiftJisTrailByteIsBackslash", "\x95\x5C", -1, u"\u8868"},
    {"OverlongUtf8IsHalfWidthKatakana", "\xC0\xAF", -1, u"\uFF80\uFF6F"},
    {"UndefinedInBoth", "\x80", -1, u"\uFFFD"},
    {"TruncatedShiftJisPair", "a\x82", -1, u"a\uFFFD"},
    {"ExplicitLengthKeepsNul", "a\0b", 3, u"a\0b"},
    {"ExplicitLengthCuts", "abcdef", 2, u"ab"},
    {"Empty", "", -1, u""},
};

class NarrowToWide : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowToWide, DecodesUtf8OrFallsBackToShiftJis) {
    const NarrowCase& c = GetParam();
    const EWideString w(c.bytes, c.length);
    // With an explicit length the byte count doubles as the unit count, which holds because those
    // rows are plain ASCII. A multi-byte row with an explicit length would need its own unit
    // count.
    const std::size_t n = c.length < 0 ? std::char_traits<char16_t>::length(c.units)
                                       : static_cast<std::size_t>(c.length);
    EXPECT_EQ(Units(w), std::u16string(c.units, n));
    EXPECT_EQ(w.GetCapacity(), w.GetLength() + w.GetLength() / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(EWideString, NarrowToWide, testing::ValuesIn(kNarrowCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct WideCase {
    const char* name;
    const char16_t* units;
    const char* utf8;
};

// U+1F600 is the pair D83D DE00 and becomes one four-byte sequence. A surrogate without its
// partner becomes U+FFFD, the bytes EF BF BD, so those rows cannot be converted back.
const WideCase kWideCases[] = {
    {"Ascii", u"abc", "abc"},
    {"TwoBytes", u"\u00E9", "\xC3\xA9"},
    {"ThreeBytes", u"\u3042", "\xE3\x81\x82"},
    {"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"LoneHighSurrogate",
     u"a\xD83D"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"LoneLowSurrogate", u"\xDE00", "\xEF\xBF\xBD"},
};

class WideToNarrow : public testing::TestWithParam<WideCase> {};

TEST_P(WideToNarrow, EncodesUtf8) {
    const WideCase& c = GetParam();
    EXPECT_EQ(Bytes(EString(c.units)), c.utf8);
    EString assigned("old");
    assigned = c.units;
    EXPECT_EQ(Bytes(assigned), c.utf8);
    // And back again, where the text was well-formed.
    if (std::string(c.name).find("Lone") == std::string::npos) {
        EXPECT_EQ(Units(EWideString(c.utf8)), c.units);
    }
}

INSTANTIATE_TEST_SUITE_P(EString, WideToNarrow, testing::ValuesIn(kWideCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextConversion, WideLengthsAndNullTexts) {
    EXPECT_EQ(Bytes(EString(u"abcdef", 3)), "abc");
    EXPECT_EQ(Bytes(EString(static_cast<const char16_t*>(nullptr))), "");
    EString s("x");
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(s.GetLength(), 0u);
    EWideString w(u"x");
    w = static_cast<const char*>(nullptr);
    EXPECT_EQ(w.GetLength(), 0u);
    EXPECT_EQ(w.GetCapacity(), 1u);
}

TEST(TextConversion, ShiftJisBothWays) {
    EString bytes;
    // The call returns true even though one character is replaced by a question mark: a missing
    // mapping is not a failure.
    ASSERT_TRUE(bytes.AssignShiftJis(u"\u3042A\u8868\u00E9"));
    // U+00E9 has no Shift_JIS form.
    EXPECT_EQ(Bytes(bytes), "\x82\xA0"
                            "A\x95\x5C?");

    EWideString units;
    // The literal is split so that the letter A is not read as part of the escape \xA0. Two pairs
    // and one letter make five bytes.
    ASSERT_TRUE(units.AssignShiftJis("\x82\xA0"
                                     "A\x95\x5C",
                                     5));
    EXPECT_EQ(Units(units), u"\u3042A\u8868");
    // Valid UTF-8 is still read as Shift_JIS here: E3 81 is a Shift_JIS pair.
    ASSERT_TRUE(units.AssignShiftJis("\xE3\x81\x82", 3));
    EXPECT_NE(Units(units), u"\u3042");
    // Three bytes give two units: one for the pair E3 81 and one for the 82 left over.
    EXPECT_EQ(units.GetLength(), 2u);
}

TEST(TextConversion, Utf8ValidityTest) {
    EXPECT_TRUE(kbxIsValidUtf8("", 0));
    EXPECT_TRUE(kbxIsValidUtf8("\xE3\x81\x82", 3));
    EXPECT_FALSE(kbxIsValidUtf8("\xE3\x81", 2));         // truncated
    EXPECT_FALSE(kbxIsValidUtf8("\xED\xA0\x80", 3));     // encoded surrogate
    EXPECT_FALSE(kbxIsValidUtf8("\xF4\x90\x80\x80", 4)); // beyond U+10FFFF
    EXPECT_FALSE(kbxIsValidUtf8("\xE0\x80\xAF", 3));     // overlong
    // 0x82 starts a pair in the Shift_JIS rows above, yet it is not reported as an ANSI lead byte.
    EXPECT_FALSE(kbxIsAnsiLeadByte(0x82));
}

} // namespace
