/*
 * Tests DecodeText and EncodeText, which convert between bytes and wide units under a numeric
 * encoding code. In the tables 0 is ANSI, 1 is UTF-8 and 2 is ISO-2022-JP. Tables fix the results
 * for ordinary and malformed input, two round trips cover large character ranges, and a last test
 * checks that unknown codes give an error and leave the output alone. Decode and Encode wrap the
 * calls and expect success.
 */
#include "foundation/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Units(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}
std::string Bytes(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}

EWideString Decode(const std::string& bytes, std::int32_t encoding) {
    EWideString out;
    EXPECT_EQ(
        DecodeText(out, EString(bytes.data(), static_cast<std::uint32_t>(bytes.size())), encoding),
        kbxErrorSuccess);
    return out;
}

std::string Encode(const std::u16string& units, std::int32_t encoding) {
    EString out;
    EXPECT_EQ(EncodeText(out, EWideString(units.data(), static_cast<std::uint32_t>(units.size())),
                         encoding),
              kbxErrorSuccess);
    return Bytes(out);
}

// A std::string rather than a literal, so that the rows can join it with +. It must be defined
// before the tables, which are initialised in order.
const std::string kEsc = "\x1B";

struct DecodeCase {
    const char* name;
    std::int32_t encoding;
    std::string bytes;
    std::u16string units;
};

// The UTF-8 decoder combines bits without checking them. 1F600 is cut to F600; 80 followed by A
// gives (0 << 6) | 1 = 1; C3 followed by a gives (3 << 6) | 0x21 = E1. A cut-off E3 81 gives (3 <<
// 6) | 1 = C1.
const DecodeCase kDecodeCases[] = {
    {"AnsiUtf8", 0, "\xE3\x81\x82", u"\u3042"},
    {"AnsiFallsBackToShiftJis", 0, "\x82\xA0", u"\u3042"},
    {"Utf8Hiragana", 1, "\xE3\x81\x82", u"\u3042"},
    {"Utf8TwoBytes", 1, "a\xC3\xA9", u"a\u00E9"},
    // Four-byte characters keep the low 16 bits of their value.
    {"Utf8FourBytesTruncated", 1, "\xF0\x9F\x98\x80", u"\uF600"},
    // A stray continuation byte counts as a two-byte lead and takes the next byte.
    {"Utf8StrayContinuation", 1,
     "\x80"
     "A",
     std::u16string(1, char16_t{1})},
    {"Utf8TruncatedAtEnd", 1, "\xE3\x81", u"\u00C1"},
    {"Utf8AllOnesLead", 1, "\xFF", std::u16string(1, char16_t{0})},
    {"Utf8ContinuationTopBitsIgnored", 1, "\xC3\x29", u"\u00E9"},
    // Long ASCII runs around characters, with tails shorter than eight bytes.
    {"Utf8AsciiRunsAroundCharacters", 1, "abcdefghijk\xE3\x81\x82lmnopqrstuvwxyz0123\xC3\xA9xy",
     u"abcdefghijk\u3042lmnopqrstuvwxyz0123\u00E9xy"},
    // A lead byte takes the next byte even when a run of ASCII starts there.
    {"Utf8LeadTakesTheFirstByteOfARun", 1,
     "\xC3"
     "abcdefghij",
     u"\u00E1bcdefghij"},
    {"Iso2022JpHiragana", 2, kEsc + "$B\x24\x22" + kEsc + "(B", u"\u3042"},
    {"Iso2022JpMixed", 2, "a" + kEsc + "$@\x24\x22\x24\x24" + kEsc + "(Jb", u"a\u3042\u3044b"},
    {"Iso2022JpLevelTwoRow", 2, kEsc + "$B\x74\x26" + kEsc + "(B", u"\u7199"},
    {"Iso2022JpUnknownEscapeIsData", 2, kEsc + "(I", u"\x1B(I"},
    {"Iso2022JpHalfCharacterDropped", 2, kEsc + "$B\x24\x22\x24", u"\u3042"},
    {"Iso2022JpShortEscapeIsData", 2, kEsc + "$", u"\x1B$"},
};

class DecodeBytes : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBytes, GivesTheUnits) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Units(Decode(c.bytes, c.encoding)), c.units);
}

INSTANTIATE_TEST_SUITE_P(TextEncoding, DecodeBytes, testing::ValuesIn(kDecodeCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct EncodeCase {
    const char* name;
    std::int32_t encoding;
    std::u16string units;
    std::string bytes;
};

// Neighbouring double-byte characters share one opening and one closing escape. Half-width
// katakana go out as a single byte without an escape. Surrogates are encoded one at a time, three
// bytes for each half, unlike the four-byte form the string classes write.
const EncodeCase kEncodeCases[] = {
    {"AnsiIsUtf8Here", 0, u"\u3042", "\xE3\x81\x82"},
    {"Utf8Hiragana", 1, u"\u3042", "\xE3\x81\x82"},
    {"Utf8TwoBytes", 1, u"\u00E9", "\xC3\xA9"},
    {"Utf8SurrogatesOneByOne", 1, u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
    {"Iso2022JpRun", 2, u"a\u3042\u3044b", "a" + kEsc + "$B\x24\x22\x24\x24" + kEsc + "(Bb"},
    {"Iso2022JpLeadE0ToEF", 2, u"\u7199", kEsc + "$B\x74\x26" + kEsc + "(B"},
    {"Iso2022JpLeadE0", 2, u"\u6F3E", kEsc + "$B\x5F\x21" + kEsc + "(B"},
    {"Iso2022JpHalfWidthKatakanaCopied", 2, u"\uFF71", "\xB1"},
    {"Iso2022JpMissingCharacter", 2, u"\u00E9", "?"},
};

class EncodeUnits : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeUnits, GivesTheBytes) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(Encode(c.units, c.encoding), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(TextEncoding, EncodeUnits, testing::ValuesIn(kEncodeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every character of the Shift_JIS double-byte table comes back from ISO-2022-JP.
TEST(TextEncoding, Iso2022JpRoundTripsTheShiftJisTable) {
    std::u16string all;
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        // Leads A0 to DF are skipped because they do not start a pair: in Shift_JIS the half-width
        // katakana lie there as single bytes.
        if (lead > 0x9F && lead < 0xE0) {
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            EWideString unit;
            ASSERT_TRUE(unit.AssignShiftJis(pair, 2));
            // AssignShiftJis can succeed on an undefined pair, so only pairs that give exactly one
            // unit other than U+FFFD are collected.
            if (unit.GetLength() == 1 && unit.GetAt(0) != 0xFFFD) {
                all += unit.GetAt(0);
            }
        }
    }
    // Guards against an almost empty list, with which the round trip would pass without proving
    // anything. The loops try 47 leads with 188 trails, 8836 pairs.
    ASSERT_GT(all.size(), 7000u);
    // (Characters that code page 932 writes with leads from 0xF0 up, the IBM
    // extensions, get rows above 0x7E; they still come back.)
    const std::string jis = Encode(all, 2);
    EXPECT_EQ(Units(Decode(jis, 2)), all);
}

TEST(TextEncoding, Utf8RoundTripsEveryBasicPlaneUnit) {
    std::u16string all;
    // The counter is wider than 16 bits because a char16_t would wrap to 0 after 0xFFFF and the
    // loop would not end.
    for (char32_t u = 1; u <= 0xFFFF; ++u) {
        all += static_cast<char16_t>(u);
    }
    EXPECT_EQ(Units(Decode(Encode(all, 1), 1)), all);
}

TEST(TextEncoding, UnknownCodesAreRefusedWithTheMessage) {
    EWideString wide(u"kept");
    EString narrow("kept");
    // 3 is the first code after the known ones. Both functions must return the same error for it,
    // and the texts set to kept must survive.
    for (std::int32_t code : {3, -1, 100}) {
        const KBXError d = DecodeText(wide, EString("x"), code);
        EXPECT_TRUE(kbxErrorIsMessage(d));
        EXPECT_STREQ(kbxGetErrorMessage(d), "不正な文字エンコーディングが指定されました。");
        const KBXError e = EncodeText(narrow, EWideString(u"x"), code);
        EXPECT_EQ(e, d);
    }
    EXPECT_EQ(Units(wide), u"kept");
    EXPECT_EQ(Bytes(narrow), "kept");
}

} // namespace
