/*
 * Checks how EStreamWideString reads a wide text through a cursor and how it fills itself from a
 * file. Token reading rests on two 128-bit character sets, one for delimiters and one for
 * characters that stand alone. Skips, words, strings and tested characters move the same cursor,
 * so the expectations within a test depend on their order. Loading takes bytes from an
 * EMemoryFile, looks for a little-endian byte order mark, and replaces the text; ShortFile
 * shortens its reads to reach the failure results.
 */
#include "foundation/memory_file.h"
#include "foundation/stream_wide_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::u16string Units(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

TEST(EStreamWideString, IsAWideStringOfItsOwnName) {
    EStreamWideString s;
    EXPECT_STREQ(s.GetClassName(), "EStreamWideString");
    EXPECT_TRUE(s.IsKindOf("EWideString"));
    EXPECT_TRUE(s.IsKindOf("KBXObject"));
    EXPECT_FALSE(s.IsKindOf("EString"));
}

// The default sets as the character classes they stand for.
TEST(EStreamWideString, DefaultSetsHoldTheListedCharacters) {
    EStreamWideString s;
    // The sets hold one bit for each code from 0 to 127, so the loop covers them completely. 0x80
    // and 0x3042 below lie past the last bit and must not count as delimiters.
    for (char16_t c = 0; c < 128; ++c) {
        const bool delimiter =
            c <= 47 || (c >= 58 && c <= 62) || (c >= 91 && c <= 94) || c == 96 || c >= 123;
        const bool single = c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == ';' ||
                            c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
        EXPECT_EQ(s.IsDelimiter(c), delimiter) << int(c);
        EXPECT_EQ(s.IsSingleCharacter(c), single) << int(c);
    }
    EXPECT_FALSE(s.IsDelimiter(u'?'));
    EXPECT_FALSE(s.IsDelimiter(u'@'));
    EXPECT_FALSE(s.IsDelimiter(u'_'));
    EXPECT_FALSE(s.IsDelimiter(0x3042));
    EXPECT_FALSE(s.IsDelimiter(0x80));
}

// The number with a token is its kind: 0 for a word, 1 for a run of delimiters, 2 for a single
// character, -1 at the end. In the Tag row < and > are 2 and shade is 0.
struct TokenCase {
    const char* name;
    const char16_t* text;
    std::vector<std::pair<std::u16string, int>> tokens; // ends with ("", -1)
};

// The names become part of the gtest names, so they must be unique and hold only letters, digits
// or underscores.
const TokenCase kTokenCases[] = {
    {"Tag", u"<shade>", {{u"<", 2}, {u"shade", 0}, {u">", 2}, {u"", -1}}},
    {"SymbolRunThenWord", u"=+x", {{u"=+", 1}, {u"x", 0}, {u"", -1}}},
    {"Assignment", u" a == b ", {{u"a", 0}, {u"==", 1}, {u"b", 0}, {u"", -1}}},
    {"SinglesNeverJoin",
     u"((a,b))",
     {{u"(", 2}, {u"(", 2}, {u"a", 0}, {u",", 2}, {u"b", 0}, {u")", 2}, {u")", 2}, {u"", -1}}},
    {"SymbolRunStopsAtSingle", u"=<", {{u"=", 1}, {u"<", 2}, {u"", -1}}},
    {"WordCharacters", u"a_b?c@d \u3042\u3044", {{u"a_b?c@d", 0}, {u"\u3042\u3044", 0}, {u"", -1}}},
    {"NumberSplitsAtPoint", u"1.5", {{u"1", 0}, {u".", 1}, {u"5", 0}, {u"", -1}}},
    {"WordEndsAtControl", u"ab\tcd", {{u"ab", 0}, {u"cd", 0}, {u"", -1}}},
    {"Empty", u"", {{u"", -1}}},
    {"OnlySpaces", u" \r\n\t ", {{u"", -1}}},
};

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, SplitWithTheDefaultSets) {
    const TokenCase& c = GetParam();
    EStreamWideString s(c.text);
    for (const auto& [text, kind] : c.tokens) {
        // 99 is no token kind, so a call that leaves the output unwritten fails the check below.
        std::int32_t got = 99;
        EXPECT_EQ(Units(s.GetToken(&got)), text);
        EXPECT_EQ(got, kind);
    }
}

INSTANTIATE_TEST_SUITE_P(EStreamWideString, Tokens, testing::ValuesIn(kTokenCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EStreamWideString, TokensFollowChangedSets) {
    EStreamWideString s(u"1.5 == x");
    std::uint32_t delimiters[4];
    std::memcpy(delimiters, EStreamWideString::kDefaultDelimiters, sizeof(delimiters));
    // The code divided by 32 picks the word and the remainder picks the bit. '.' is 46, so bit 14
    // of word 1 is cleared and 1.5 stays one token.
    delimiters['.' / 32] &= ~(1u << ('.' % 32)); // '.' becomes a word character
    s.SetDelimiters(delimiters);
    std::uint32_t singles[4];
    std::memcpy(singles, EStreamWideString::kDefaultSingles, sizeof(singles));
    // '=' is 61, bit 29 of word 1. It also remains a delimiter, and == now comes back as two
    // tokens of kind 2 instead of one of kind 1.
    singles['=' / 32] |= 1u << ('=' % 32);
    s.SetSingleCharacters(singles);
    std::int32_t kind;
    EXPECT_EQ(Units(s.GetToken(&kind)), u"1.5");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(Units(s.GetToken(&kind)), u"=");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(Units(s.GetToken(&kind)), u"=");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(Units(s.GetToken(nullptr)), u"x");
}

TEST(EStreamWideString, SkipsLinesSpacesAndToCharacters) {
    // CR LF and LF CR each count as one break, so the first two skips land on b and c. The result
    // is 0 while text remains and 1 once the cursor is at the end.
    EStreamWideString s(u"a\r\nb\n\rc\n\nd");
    EXPECT_EQ(s.SkipLine(), 0);
    EXPECT_EQ(s.PeekUnit(), u'b');
    EXPECT_EQ(s.SkipLine(), 0);
    EXPECT_EQ(s.PeekUnit(), u'c');
    EXPECT_EQ(s.SkipLine(), 0); // LF LF is two breaks
    EXPECT_EQ(s.PeekUnit(), u'\n');
    EXPECT_EQ(s.SkipLine(), 0);
    EXPECT_EQ(s.PeekUnit(), u'd');
    EXPECT_EQ(s.SkipLine(), 1); // no break: the end
    EXPECT_TRUE(s.IsEnd());

    EStreamWideString t(u"x\n");
    EXPECT_EQ(t.SkipLine(), 1); // the break is the last unit

    EStreamWideString u(u"  key=value; rest");
    EXPECT_EQ(u.SkipSpace(), 0);
    EXPECT_EQ(u.SkipToChar(u'='), 0);
    EXPECT_EQ(u.GetCursor(), 5u);
    EXPECT_EQ(u.SkipToSpace(), 0);
    EXPECT_EQ(u.PeekUnit(), u' ');
    EXPECT_EQ(u.SkipToChar(u'#'), 1);
}

TEST(EStreamWideString, ReadsWordsStringsAndTestedCharacters) {
    EStreamWideString s(u"  name=\"a b\"  <tail");
    // GetStringUntil keeps leading spaces and steps over the end unit, which is why the next call
    // meets the quote directly.
    EXPECT_EQ(Units(s.GetStringUntil(u'=')), u"  name");
    EXPECT_EQ(s.TestChar(u"'\""), u'"');
    EXPECT_EQ(Units(s.GetStringUntil(u'"')), u"a b");
    EXPECT_EQ(s.TestChar(u">"), 0);
    EXPECT_EQ(s.PeekUnit(), u'<'); // only the spaces went
    EXPECT_EQ(Units(s.GetWord()), u"<tail");
    EXPECT_EQ(Units(s.GetWord()), u"");
    EXPECT_EQ(Units(s.GetStringUntil(u'x')), u"");
    EXPECT_EQ(s.TestChar(u"x"), 0);

    EStreamWideString open(u"abc");
    EXPECT_EQ(Units(open.GetStringUntil(u';')), u"abc");
    EXPECT_TRUE(open.IsEnd());
}

// A subclass that changes how the end of a string is found, as the XML text
// stream does: GetStringUntil must find it through the overridden slot.
class EscapingStream : public EStreamWideString {
public:
    using EStreamWideString::EStreamWideString;
    // In mode 1 a backslash and the unit after it are passed over together. The check on cursor_ +
    // 1 keeps a backslash in last place from moving the cursor beyond length_. The result is 1 at
    // the end and 0 on a match.
    int SkipToChar(char16_t unit, std::int32_t mode) override {
        while (cursor_ < length_ && storage_[cursor_] != unit) {
            if (mode == 1 && storage_[cursor_] == u'\\' && cursor_ + 1 < length_) {
                ++cursor_;
            }
            ++cursor_;
        }
        return cursor_ >= length_ ? 1 : 0;
    }
};

TEST(EStreamWideString, GetStringUntilUsesTheSkipSlot) {
    // Units 1 and 2 are the backslash and the escaped quote. Mode 1 passes both and stops at index
    // 4, giving four units with the backslash kept; in the default mode the quote at index 2 ends
    // the string.
    EscapingStream s(u"a\\\"b\" rest");
    EXPECT_EQ(Units(s.GetStringUntil(u'"', 1)), u"a\\\"b");
    EXPECT_EQ(s.PeekUnit(), u' ');
    EscapingStream plain(u"a\\\"b\" rest");
    EXPECT_EQ(Units(plain.GetStringUntil(u'"')), u"a\\");
}

TEST(EStreamWideString, ResetTextLeavesOneNulUnit) {
    // These 21 units exceed 15, so the capacity checked below comes from the reset. The NUL left
    // behind counts toward the length, yet it gives no token.
    EStreamWideString s(u"something long enough");
    s.SetCursor(4);
    s.ResetText();
    EXPECT_EQ(s.GetLength(), 1u);
    EXPECT_EQ(s.GetCapacity(), 15u);
    EXPECT_EQ(s.GetAt(0), 0);
    EXPECT_EQ(s.GetCursor(), 0u);
    std::int32_t kind;
    s.GetToken(&kind);
    EXPECT_EQ(kind, -1);
}

// A file object whose reads stop short, as a failing device would.
class ShortFile : public EMemoryFile {
public:
    // Requests of up to three bytes are served in full, so a two-byte mark can still be read;
    // longer ones lose their last byte.
    std::uint32_t Read(void* dest, std::uint32_t n) override {
        return EMemoryFile::Read(dest, n > 3 ? n - 1 : n);
    }
};

struct LoadCase {
    const char* name;
    // Bytes with a NUL inside need the explicit size. Literals are split after \xFE because a
    // following A or a would extend the hex escape.
    std::string bytes;
    std::u16string text;
};

const LoadCase kLoadCases[] = {
    {"Utf16WithMark",
     std::string("\xFF\xFE"
                 "A\0\x42\x30",
                 6),
     u"A\u3042"},
    {"Utf16OddByteIgnored",
     std::string("\xFF\xFE"
                 "A\0B",
                 5),
     u"A"},
    {"AnsiUtf8", "h\xC3\xA9llo", u"h\u00E9llo"},
    {"AnsiShiftJis", "\x82\xA0\x82\xA2", u"\u3042\u3044"},
    // Not a little-endian mark: Shift_JIS text from the first byte, up to the NUL.
    {"BigEndianMarkIsNotAMark", std::string("\xFE\xFF\0A", 4), u"\uFFFD\uFFFD"},
    {"AnsiEndsAtNul", std::string("ab\0cd", 5), u"ab"},
    {"Utf16KeepsNul",
     std::string("\xFF\xFE"
                 "a\0\0\0b\0",
                 8),
     std::u16string(u"a\0b", 3)},
    {"OneByte", "x", u"x"},
    {"Empty", "", u""},
};

class LoadTextFile : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTextFile, ChoosesByTheByteOrderMark) {
    const LoadCase& c = GetParam();
    EMemoryFile file;
    file.Attach(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
    EStreamWideString s(u"old");
    s.SetCursor(2);
    EXPECT_EQ(s.LoadTextFile(&file), 0);
    EXPECT_EQ(Units(s), c.text);
    EXPECT_EQ(s.GetCursor(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EStreamWideString, LoadTextFile, testing::ValuesIn(kLoadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EStreamWideString, LoadsFromTheFilePosition) {
    const std::string bytes = "skip:text";
    EMemoryFile file;
    file.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.Seek(5, KBXFileObject::kSeekBegin);
    EStreamWideString s;
    EXPECT_EQ(s.LoadTextFile(&file), 0);
    EXPECT_EQ(Units(s), u"text");
}

TEST(EStreamWideString, ShortReadsReportFailure) {
    const std::string ansi = "abcdef";
    ShortFile file;
    file.Attach(ansi.data(), static_cast<std::uint32_t>(ansi.size()));
    EStreamWideString s(u"kept");
    EXPECT_EQ(s.LoadAnsiText(&file), 1);
    EXPECT_EQ(Units(s), u"kept"); // unchanged

    const std::string wide("\xFF\xFE"
                           "a\0b\0c\0",
                           8);
    ShortFile unicode;
    unicode.Attach(wide.data(), static_cast<std::uint32_t>(wide.size()));
    // After the mark six bytes remain and five arrive: two whole units and half of the third.
    // Unlike the ANSI load above, this failed load does replace the text.
    EXPECT_EQ(s.LoadTextFile(&unicode), 1);
    EXPECT_EQ(Units(s), u"ab"); // the whole units that came
}

} // namespace
