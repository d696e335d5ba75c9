/*
 * Checks the backslash and entity conversions on UTF-16 text. Each case is built as a
 * std::u16string, turned into an EWideString, converted, and turned back for comparison, with 0
 * expected as the result code. The backslash functions and DecodeEntities change their argument in
 * place, while EncodeEntities writes to a separate output. Round trips tie encoder and decoder
 * together; the decode tables add input that the encoder would not write.
 */
#include "foundation/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes the length along, so a zero unit inside the text is compared and does not end it.
std::u16string Units(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

EWideString Wide(const std::u16string& s) {
    return EWideString(s.data(), static_cast<std::uint32_t>(s.size()));
}

struct EscapeCase {
    const char* name;
    // Serves as the input and again as the expected text after decoding.
    std::u16string decoded;
    std::u16string encoded;
};

// Pairs that encode one way and decode back.
const EscapeCase kRoundTrips[] = {
    // b is a hexadecimal digit: without the padding 0 a reader would take \x22b.
    {"DoubleQuoteBeforeB", u"a\"b", u"a\\x022b"},
    {"DoubleQuote", u"a\"z", u"a\\x22z"},
    {"Apostrophe", u"'", u"\\x27"},
    {"Letters", u"\n\r\t\\", u"\\n\\r\\t\\\\"},
    {"PaddedBeforeHexDigit", u"\aA", u"\\x007A"},
    {"PaddedBeforeLowerHexDigit",
     u"\x1f"
     u"f",
     u"\\x01Ff"},
    {"NotPaddedBeforeOtherLetter", u"\ag", u"\\x07g"},
    {"Control", std::u16string(1, char16_t{0}) + u"z", u"\\x00z"},
    {"Plain", u"abc \u3042", u"abc \u3042"},
    {"Empty", u"", u""},
};

class BackslashRoundTrip : public testing::TestWithParam<EscapeCase> {};

TEST_P(BackslashRoundTrip, EncodesAndDecodesBack) {
    const EscapeCase& c = GetParam();
    EWideString s = Wide(c.decoded);
    EXPECT_EQ(EncodeBackslashEscapes(s), 0);
    EXPECT_EQ(Units(s), c.encoded);
    EXPECT_EQ(DecodeBackslashEscapes(s), 0);
    EXPECT_EQ(Units(s), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Escapes, BackslashRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Escapes, EveryAsciiUnitRoundTripsThroughBackslashes) {
    std::u16string all;
    for (char16_t u = 0; u < 128; ++u) {
        all += u;
        // For u = 7 the text holds \a and then '7', which encodes to \x0077. The decoder takes
        // three hex digits, 007, and leaves the last 7 as text.
        all += u'0' + u % 10; // a digit behind every unit tests the padding
    }
    EWideString s = Wide(all);
    ASSERT_EQ(EncodeBackslashEscapes(s), 0);
    ASSERT_EQ(DecodeBackslashEscapes(s), 0);
    EXPECT_EQ(Units(s), all);
}

// A hex escape takes up to three digits, so \x4142 gives U+0414 and then '2'; with no digits it
// gives a zero unit. An octal escape ends at the first digit above 7. An unknown escape loses just
// its backslash, and a lone backslash at the end disappears.
TEST(Escapes, DecodesTheWholeBackslashTable) {
    const struct {
        std::u16string in;
        std::u16string out;
    } rows[] = {
        {u"\\v\\b\\a\\f\\?\\\"\\'\\\\", u"\v\b\a\f?\"'\\"},
        {u"\\101", u"A"},
        {u"\\1234", u"S4"}, // three octal digits at most
        {u"\\18", std::u16string(1, char16_t{1}) + u"8"},
        {u"\\x41", u"A"},
        {u"\\x414", u"\u0414"},
        {u"\\x4142", u"\u04142"},
        {u"\\xG", std::u16string(1, char16_t{0}) + u"G"},
        {u"\\q\\z", u"qz"},
        {u"end\\", u"end"},
    };
    for (const auto& r : rows) {
        EWideString s = Wide(r.in);
        EXPECT_EQ(DecodeBackslashEscapes(s), 0);
        EXPECT_EQ(Units(s), r.out);
    }
}

// Names are case-sensitive, may have blanks around them and need the semicolon; what is not
// recognised stays as it was. Decoding is a single pass, so &amp;lt; becomes &lt; and not <.
TEST(Escapes, DecodesEntities) {
    const struct {
        std::u16string in;
        std::u16string out;
    } rows[] = {
        {u"&#65;", u"A"},        {u"&amp ;", u"&"},
        {u"& amp ;x", u"&x"},    {u"&lt;&gt;&quot;&amp;&nbsp;", u"<>\"& "},
        {u"&apos;", u"&apos;"},  {u"&LT;", u"&LT;"},
        {u"&amp", u"&amp"},      {u"&amp;lt;", u"&lt;"},
        {u"&#;", u"&#;"},        {u"&#65x;", u"A"},
        {u"&#10;&#9;", u"\n\t"}, {u"a & b; c", u"a & b; c"},
        {u"&x&amp;", u"&x&"},    {u"&&&&lt;", u"&&&<"},
    };
    for (const auto& r : rows) {
        EWideString s = Wide(r.in);
        EXPECT_EQ(DecodeEntities(s), 0);
        EXPECT_EQ(Units(s), r.out);
    }
}

TEST(Escapes, EncodesEntitiesWithLineHandling) {
    const struct {
        std::u16string in;
        // With -1 no line break is added. From 0 up, an encoded line feed is followed by CR LF and
        // this many tabs, if more text comes after it.
        std::int32_t indent;
        std::u16string out;
    } rows[] = {
        {u"a b", -1, u"a&nbsp;b"},    {u"<x y=\"1\">&", -1, u"&lt;x&nbsp;y=&quot;1&quot;&gt;&amp;"},
        {u"a\tb", 0, u"a&#9;b"},      {u"a\nb", 2, u"a&#10;\r\n\t\tb"},
        {u"a\nb", 0, u"a&#10;\r\nb"}, {u"a\nb", -1, u"a&#10;b"},
        {u"a\n", 2, u"a&#10;"}, // nothing follows: no line break
        {u"\r\n", 1, u"&#13;&#10;"},  {u"'\u3042", -1, u"'\u3042"},
    };
    for (const auto& r : rows) {
        // Starts with old text to show that the result replaces it and is not appended.
        EWideString out(u"old");
        EXPECT_EQ(EncodeEntities(out, Wide(r.in), r.indent), 0);
        EXPECT_EQ(Units(out), r.out);
        // Decoding gives the text back, once the added line breaks are dropped.
        if (r.indent < 0) {
            EXPECT_EQ(DecodeEntities(out), 0);
            EXPECT_EQ(Units(out), r.in);
        }
    }
}

} // namespace
