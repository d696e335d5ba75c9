// The X file tokeniser: header check, comments and the grammar readers.
#include "import/xfile_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "import/xfile_messages.h"

namespace {

namespace msg = xfile_messages;

// Gives the text of a message error, and for a plain code the word "code" with its number, so a
// result of the wrong sort still shows up readably in a failed comparison.
std::string MessageOf(KBXError error) {
    return kbxErrorIsMessage(error) ? std::string(kbxGetErrorMessage(error))
                                    : "code " + std::to_string(error);
}

// A stream holding `text` (no header check).
class Stream {
public:
    // The length is passed explicitly, so a test may end its text anywhere, even inside a number
    // or a comment. EXPECT is used because the fatal ASSERT forms return from the function, which
    // a constructor does not permit.
    explicit Stream(const std::u16string& text) {
        EXPECT_TRUE(stream.LoadText(text.data(), static_cast<std::uint32_t>(text.size())));
    }
    // Copies the token by its length, so the result no longer depends on the EWideString, and
    // drops the token's kind.
    std::u16string Token() {
        std::int32_t kind;
        const EWideString token = stream.GetToken(&kind);
        return std::u16string(token.GetText(), token.GetLength());
    }
    EXFileImporter::EXFileStream stream;
};

// The header takes 16 characters and "Mesh" follows with no space between, so cursor 16 is the
// index of its M. A check that swallowed one character more would hand out "esh".
TEST(XFileStream, LoadChecksTheHeaderAndGoesOnBehindIt) {
    const std::string text = "xof 0302txt 0064Mesh";
    EMemoryFile file;
    file.Attach(text.data(), static_cast<std::uint32_t>(text.size()));
    EXFileImporter::EXFileStream stream;
    ASSERT_EQ(stream.LoadTextFile(&file), kbxErrorSuccess);
    EXPECT_EQ(stream.GetCursor(), 16u);
    std::int32_t kind;
    EXPECT_EQ(stream.GetToken(&kind).Compare(u"Mesh"), 0);
}

TEST(XFileStream, CommentsStandBetweenAnyTwoTokens) {
    // Both comment forms appear before the first token, before a number, between a number and its
    // semicolon, and after the last semicolon. One line ends with \r\n, the others with \n.
    Stream s(u"  # one\n// two\r\n{ // three\n 1.5 # four\n ; -2 // five\n;\n# end");
    EXPECT_EQ(s.Token(), u"{");
    float value;
    ASSERT_EQ(s.stream.ReadReal(&value), kbxErrorSuccess);
    EXPECT_EQ(value, 1.5f);
    std::int32_t integer;
    ASSERT_EQ(s.stream.ReadInteger(&integer), kbxErrorSuccess);
    EXPECT_EQ(integer, -2);
    // A line break and a comment with no line break behind it are left. The end of the text has to
    // close that comment, and the skip then answers 1.
    EXPECT_EQ(s.stream.SkipSpace(), 1);
    // A single slash is no comment.
    Stream slash(u"/ x");
    EXPECT_EQ(slash.Token(), u"/");
    EXPECT_EQ(slash.Token(), u"x");
}

// One text and its outcome. A null message means the text must read as value; otherwise value is
// ignored, which is why the refused rows hold 0.
struct NumberCase {
    const char* name;
    std::u16string text;
    double value;        // when it reads
    const char* message; // null when it reads
};

class XFileNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(XFileNumbers, ReadsOrRefuses) {
    const NumberCase& c = GetParam();
    Stream s(c.text);
    // No row expects -99, so a read that reports success without storing a number fails the
    // comparison below.
    float value = -99.0f;
    const KBXError result = s.stream.ReadReal(&value);
    if (c.message == nullptr) {
        ASSERT_EQ(result, kbxErrorSuccess) << MessageOf(result);
        EXPECT_EQ(value, static_cast<float>(c.value));
    } else {
        EXPECT_EQ(MessageOf(result), c.message);
    }
}

// The two messages tell where reading stopped. "1e-3;" is refused as a number, while "1.2.3;"
// yields 1.2, stops at the second point and then lacks its semicolon. Blanks may stand behind the
// sign and before the semicolon, so "- 3 ;" reads as -3.
INSTANTIATE_TEST_SUITE_P(
    Grammar, XFileNumbers,
    testing::Values(NumberCase{"Plain", u"12.50;", 12.5, nullptr},
                    NumberCase{"SignAndSpace", u"- 3 ;", -3.0, nullptr},
                    NumberCase{"LeadingPoint", u"-.25;", -0.25, nullptr},
                    NumberCase{"TrailingPoint", u"7.;", 7.0, nullptr},
                    NumberCase{"Exponent", u"1e-3;", 0, msg::kBadNumber},
                    NumberCase{"ExponentAfterPoint", u"1.5E3;", 0, msg::kBadNumber},
                    NumberCase{"HexSuffix", u"0FFH;", 0, msg::kBadNumber},
                    NumberCase{"BinarySuffix", u"101b;", 0, msg::kBadNumber},
                    NumberCase{"Word", u"x;", 0, msg::kBadNumber},
                    NumberCase{"OnlyAPoint", u".;", 0, msg::kBadNumber},
                    NumberCase{"Nothing", u"", 0, msg::kBadNumber},
                    NumberCase{"NoSemicolon", u"1.0,", 0, msg::kSemicolonMissing},
                    NumberCase{"SecondPoint", u"1.2.3;", 0, msg::kSemicolonMissing}),
    [](const testing::TestParamInfo<NumberCase>& row) { return std::string(row.param.name); });

// The one-pass readers of the common forms must agree with the general number
// readers on every text: the same value bit for bit, the same refusals, the same
// cursor.
TEST(XFileStream, NumbersReadAsTheGeneralReadersReadThem) {
    // Digits and points are repeated so that many drawn texts come close to being numbers. The
    // letters mix in exponents and radix suffixes, which must lead to refusals.
    const char16_t alphabet[] = u"0123456789012345678.....+-  ;,eEhHoOtTbBfx";
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so only the upper 16 are
        // used. The unsigned multiplication wraps, which is well defined.
        return seed >> 16;
    };
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const std::uint32_t length = 1 + next() % 12;
        for (std::uint32_t i = 0; i < length; ++i) {
            // The size of the array counts its closing zero; the -1 keeps that character from
            // being drawn.
            text += alphabet[next() % (sizeof(alphabet) / sizeof(char16_t) - 1)];
        }
        // Both readers get fresh streams on each pass, so their cursors start level and the
        // integer pass is not affected by the real one.
        for (const bool integer : {false, true}) {
            Stream ours(text);
            EStreamWideString general;
            ASSERT_TRUE(general.LoadText(text.data(), static_cast<std::uint32_t>(text.size())));
            // Only a radix answer of 0 counts as readable here. For any other answer our reader
            // must refuse, and the expected value stays an unused 0.
            const bool generalReads = general.GetNumberRadix() == 0;
            double expected = 0;
            double got = 0;
            KBXError result;
            if (integer) {
                std::int32_t value = 0;
                result = ours.stream.ReadIndex(&value);
                // A double holds each 32-bit integer exactly, so one comparison serves both
                // passes.
                got = value;
                expected = generalReads ? general.GetInteger(10) : 0;
            } else {
                result = ours.stream.ReadNumber(&got);
                expected = generalReads ? general.GetRealNumber(10) : 0;
            }
            const std::string shown(text.begin(), text.end());
            ASSERT_EQ(result == kbxErrorSuccess, generalReads) << shown;
            if (generalReads) {
                // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal. The
                // cursor is compared only after a successful read; where a refusal leaves it is
                // not fixed here.
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << shown;
                ASSERT_EQ(ours.stream.GetCursor(), general.GetCursor()) << shown;
            }
        }
    }
}

TEST(XFileStream, IndexListsFollowTheirSeparators) {
    std::vector<std::uint32_t> out;
    // The count only says whether the list is empty.
    Stream s(u"2; 4, 5, 6; 0; 7;");
    // The count 2 does not stop the reading: a comma calls for another entry and the semicolon
    // behind 6 ends the list, so three entries arrive.
    ASSERT_EQ(s.stream.ReadIndexList(out), kbxErrorSuccess);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{4, 5, 6}));
    // The count 0 uses up just "0;", so the next read finds 7. The vector is not cleared either:
    // it still holds 4, 5, 6 from the call before.
    ASSERT_EQ(s.stream.ReadIndexList(out), kbxErrorSuccess);
    EXPECT_EQ(out.size(), 3u) << "an empty list reads nothing more";
    std::int32_t next;
    ASSERT_EQ(s.stream.ReadInteger(&next), kbxErrorSuccess);
    EXPECT_EQ(next, 7);

    // Between 2 and 3 stands neither a comma nor a semicolon. The list is refused although its
    // three numbers would match the count.
    Stream bad(u"3; 1, 2 3;");
    EXPECT_EQ(MessageOf(bad.stream.ReadIndexList(out)), msg::kCommaMissing);
}

TEST(XFileStream, OptionalNamesNeedTheirBrace) {
    // Starts with a text so that the first check shows an anonymous object emptying the name, not
    // merely leaving it alone.
    EWideString name(u"old");
    Stream anonymous(u" {");
    ASSERT_EQ(anonymous.stream.OpenObject(&name), kbxErrorSuccess);
    EXPECT_TRUE(name.IsEmpty());
    Stream named(u"box // comment\n {");
    ASSERT_EQ(named.stream.OpenObject(&name), kbxErrorSuccess);
    EXPECT_EQ(name.Compare(u"box"), 0);
    Stream missing(u"box ;");
    EXPECT_EQ(MessageOf(missing.stream.OpenObject(&name)), msg::kBraceMissing);
    // The end of the text is reported like any other token in the brace's place.
    Stream end(u"  ");
    EXPECT_EQ(MessageOf(end.stream.OpenObject(&name)), msg::kBraceMissing);
}

TEST(XFileStream, SkippingPassesNestedObjectsAndQuotedBraces) {
    // Only "Frame" is read first, so the skip starts at the name f. Depth goes to 1 and 2 at the
    // two real opening braces and back to 0 at the one behind c; the braces in the quotes and in
    // the comment do not count.
    Stream s(u"Frame f { a { b \"}{\" } # }\n c } after");
    EXPECT_EQ(s.Token(), u"Frame");
    ASSERT_EQ(s.stream.SkipDataObject(), kbxErrorSuccess);
    EXPECT_EQ(s.Token(), u"after");

    // The closing brace lies inside the open quote and so cannot end the object. An open quote is
    // an error, unlike the open braces below.
    Stream open(u"{ \"no end }");
    EXPECT_EQ(MessageOf(open.stream.SkipDataObject()), msg::kQuoteNotClosed);
    // A text that ends inside an object ends the skip.
    Stream cut(u"{ { a ");
    EXPECT_EQ(cut.stream.SkipDataObject(), kbxErrorSuccess);
    EXPECT_TRUE(cut.stream.IsEnd());
}

TEST(XFileStream, ObjectTokensPassStraySeparators) {
    Stream s(u"; , ;; Mesh");
    std::int32_t kind;
    EXPECT_EQ(s.stream.GetObjectToken(&kind).Compare(u"Mesh"), 0);
    // The end shows as an empty token with its own kind, so a loop over objects can stop on the
    // kind.
    EXPECT_EQ(s.stream.GetObjectToken(&kind).GetLength(), 0u);
    EXPECT_EQ(kind, EStreamWideString::kTokenEnd);
}

} // namespace
