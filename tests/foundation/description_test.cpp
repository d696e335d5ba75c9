/*
 * Checks how EDescription trees are parsed, queried, edited and written, and how a written tree
 * reads back. Most tests turn a tree into a compact string with Dump and DumpChildren and compare
 * it with a literal, so one comparison covers tags, attribute order, text and nesting. Input
 * reaches the parser either through a stream passed to ParseContents or as bytes through
 * ReadFromBuffer, while output is collected by ByteSink. Syntax complaints go to a trace that must
 * be captured around the parse, because the parse itself still returns success. Mode 0 selects
 * entity escapes in attribute values and mode 1 backslash escapes; encodings 0 and 1 are both
 * UTF-8 here and 2 is ISO-2022-JP.
 */
#include "foundation/description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/file_object.h"
#include "foundation/memory_file.h"
#include "foundation/stream_buffer.h"
#include "foundation/stream_wide_string.h"
#include "foundation/string.h"
#include "foundation/xml_text_stream.h"
#include "platform/pages.h"
#include "tests/support/test_support.h"

namespace {

// Goes through the narrow EString, whose code page is UTF-8 in these tests, so results compare
// directly with the UTF-8 literals. Passing the length on both sides keeps the conversion from
// depending on a terminator.
std::string Utf8(const EWideString& s) {
    const EString narrow(s.GetText(), static_cast<std::int32_t>(s.GetLength()));
    return std::string(narrow.GetText(), narrow.GetLength());
}

// A compact picture of a tree: elements as tag[name=value,...](children), text
// nodes in double quotes, siblings separated by one space.
std::string Dump(const EDescription& node);

// Calls Dump for the children, which calls back here, so the picture is built recursively and
// takes stack for every level. The tests with very deep trees walk them with a loop instead.
std::string DumpChildren(const EDescription& node) {
    std::string out;
    for (std::int32_t i = 0; i < node.GetChildCount(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        out += Dump(*node.GetChildAt(i));
    }
    return out;
}

// Text is quoted without escaping, so a quote inside the contents appears as it is: the contents
// <>"& print as "<>"& ". An untagged node with attributes or children has nothing in front of its
// bracket, as in [keep=1] or (new).
std::string Dump(const EDescription& node) {
    // An untagged node that carries attributes must not take this branch, or its attributes would
    // be missing from the picture.
    if (node.IsTextNode() && node.GetAttrCount() == 0) {
        return '"' + Utf8(node.GetContents()) + '"';
    }
    std::string out = Utf8(node.GetTag());
    if (node.GetAttrCount() != 0) {
        out += '[';
        for (std::int32_t i = 0; i < node.GetAttrCount(); ++i) {
            const EDescription::Attribute* a = node.GetAttrAt(i);
            out += (i != 0 ? "," : "") + Utf8(a->name);
            // A null value prints the bare name, while an empty string prints the name followed by
            // =, so the two stay distinguishable in a comparison.
            if (a->value != nullptr) {
                out += '=' + Utf8(*a->value);
            }
        }
        out += ']';
    }
    if (node.GetChildCount() != 0) {
        out += '(' + DumpChildren(node) + ')';
    }
    return out;
}

// Parses into a fresh root; returns the picture of its children.
std::string Parse(const char16_t* text, int mode, bool xmlStream, std::string* trace = nullptr) {
    // Has to exist before the parse starts, since the complaints are sent while ParseContents
    // runs.
    zektest::TraceCapture capture;
    EDescription root;
    KBXError e;
    if (xmlStream) {
        EXmlTextStream s;
        // LoadText is given the unit count explicitly, whereas the plain stream below takes the
        // terminated string in its constructor.
        EXPECT_TRUE(s.LoadText(text, EWideString::CountUnits(text)));
        e = root.ParseContents(s, mode);
    } else {
        EStreamWideString s(text);
        e = root.ParseContents(s, mode);
    }
    // Holds for malformed input too: a syntax error shows up in the trace and in the shape of the
    // tree, not in the returned code.
    EXPECT_EQ(e, kbxErrorSuccess);
    if (trace != nullptr) {
        *trace = capture.text();
    }
    return DumpChildren(root);
}

// A file object that collects what is written, taking at most `limit` bytes.
class ByteSink : public KBXFileObject {
public:
    // The default limit is large enough that the sink accepts whatever these tests write; a small
    // one provokes a short write.
    explicit ByteSink(std::uint32_t limit = UINT32_MAX) : limit_(limit) {}
    KBXFileObject* Duplicate() override { return nullptr; }
    std::uint32_t Read(void*, std::uint32_t) override { return 0; }
    // Takes what still fits and reports that count. With a limit of 10 and 8 bytes held, a write
    // of 5 stores 2 and returns 2, and the next write returns 0.
    std::uint32_t Write(const void* src, std::uint32_t n) override {
        // The subtraction cannot wrap, because this cap keeps bytes.size() from growing past
        // limit_.
        const std::uint32_t take = n < limit_ - bytes.size() ? n : limit_ - bytes.size();
        bytes.append(static_cast<const char*>(src), take);
        return take;
    }
    std::uint32_t GetLength() override { return static_cast<std::uint32_t>(bytes.size()); }
    // The arguments are ignored: data is appended only, so the position is the end of the data at
    // all times.
    std::uint32_t Seek(std::int32_t, std::int32_t) override { return GetLength(); }
    std::uint32_t GetPosition() override { return GetLength(); }
    std::string bytes;

private:
    std::uint32_t limit_;
};

// Complaint texts, as the reader sends them.
constexpr const char* kUnclosedEndA = "XML 構文エラー : </a> の閉じ括弧がありません。\n";
// The complaint quotes the tag name that was read, so this text fits rows whose end tag is </a>;
// rows with another name spell the message out.
constexpr const char* kUnmatchedEndA = "XML 構文エラー : </a> に対応するタグがありません。\n";
constexpr const char* kStraySlash = "XML 構文エラー : 書式中に不正な / 記号を見つけました。\n";
constexpr const char* kBadAttributeA = "XML 構文エラー : <a> タグの属性の書式が不正です。\n";
constexpr const char* kBadCode = "XML 構文エラー : &#xxx; 構文で文字コードの指定が不正です。\n";
constexpr const char* kReferenceOpen =
    "XML 構文エラー : &#xxx; 構文がセミコロンで閉じられていません。\n";
constexpr const char* kEntityOpen =
    "XML 構文エラー : 特殊文字の終端はセミコロンで終わらなければなりません。\n";
constexpr const char* kBareAmp = "XML 構文エラー : & 記号は &amp; と記述しなければなりません。\n";

// One row of the parser table: the input, how to read it, and the two results that must both
// match, the tree and the complaints.
struct ParseCase {
    // Becomes part of the test's name, so it has to be unique in the table and consist of letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    const char16_t* text;
    int mode;
    // Chooses EXmlTextStream, which joins names such as a-b.c:d into one token, over the plain
    // EStreamWideString.
    bool xmlStream;
    const char* tree;
    // A std::string rather than a pointer because a row may join several complaints, in the order
    // in which the parser sends them. Empty means that the input must raise none.
    std::string trace;
};

class DescriptionParse : public testing::TestWithParam<ParseCase> {};

// Tree and trace are compared separately, so a row can fail on the recovery after an error, on the
// message, or on both.
TEST_P(DescriptionParse, BuildsTreeAndComplaints) {
    const ParseCase& c = GetParam();
    std::string trace;
    EXPECT_EQ(Parse(c.text, c.mode, c.xmlStream, &trace), c.tree);
    EXPECT_EQ(trace, c.trace);
}

// After a broken attribute or an unmatched end tag, reading resumes at the next > and that
// character becomes text. In <a b c="1">t</a> the b has no =, so a opens without attributes and
// holds ">t". An unquoted value runs to the next space and swallows a closing />, so in <r><a
// y=2/> <b/></r> the value is 2/> and a stays open; the skipped <b/> and the unmatched </r> leave
// one > each. In x</>y the > is taken as the tag's name, and y is lost.
const ParseCase kParseCases[] = {
    {"ElementsAttributesText", u"<a x=\"1\" y=2 >t</a>", 0, false, "a[x=1,y=2](\"t\")", ""},
    {"MixedContent", u"<a>x<b/>y</a>", 0, false, "a(\"x\" b \"y\")", ""},
    {"LineBreakAndIndentVanish", u"<a>one\n   two</a>", 0, false, "a(\"onetwo\")", ""},
    {"SpacesKeptWithinALine", u"<a> x \t y </a>", 0, false, "a(\" x \t y \")", ""},
    {"TabsAfterBreakVanish", u"<a>\r\n\t\tx\r\n</a>", 0, false, "a(\"x\")", ""},
    {"SortedAttributesLastWins", u"<a z=\"1\" B=\"2\" a=\"3\" ab=\"4\" A=\"5\" z=\"6\"/>", 0, false,
     "a[A=5,B=2,a=3,ab=4,z=6]", ""},
    {"UnquotedValueRunsToSpace", u"<a y=2/>", 0, false, "a[y=2/>]", ""},
    {"UnquotedValueKeepsElementOpen", u"<r><a y=2/> <b/></r>", 0, false, "r(a[y=2/>](\">\" \">\"))",
     std::string(kBadAttributeA) + "XML 構文エラー : </r> に対応するタグがありません。\n"},
    {"EndTagCaseInsensitive", u"<Abc>x</aBC>y", 0, false, "Abc(\"x\") \"y\"", ""},
    {"EndTagWithoutBracket", u"<a>x</a", 0, false, "a(\"x\")", kUnclosedEndA},
    {"EndTagMismatchLeavesChildOpen", u"<a><b></a>", 0, false, "a(b(\">\"))", kUnmatchedEndA},
    {"StraySlash", u"<a/ b>", 0, false, "a \"b>\"", kStraySlash},
    {"AttributeWithoutEquals", u"<a b c=\"1\">t</a>", 0, false, "a(\">t\")", kBadAttributeA},
    {"EmptyTagDiscarded", u"<>x", 0, false, "\"x\"", ""},
    {"CommentsDeclarationsIgnored",
     u"<?xml version=\"1.0\"?><!DOCTYPE x><!-- a -- b --><!-->c--><a/>", 0, false, "a", ""},
    {"CommentNeedsTwoDashes", u"<!-- x -> y --->z", 0, false, "\"z\"", ""},
    {"Entities", u"<a>&lt;&gt;&quot;&amp;&nbsp;</a>", 0, false, "a(\"<>\"& \")", ""},
    {"CapitalEntityIsNoEntity", u"<a>&GT;</a>", 0, false, "a(\"&GT;\")", kBareAmp},
    {"UnknownEntityStays", u"<a>&foo;x</a>", 0, false, "a(\"&foo;x\")", kBareAmp},
    {"EntityWithoutSemicolon", u"<a>&lt x</a>", 0, false, "a(\"<x\")", kEntityOpen},
    {"DecimalReference", u"<a>&#65;&#12354;</a>", 0, false, "a(\"Aあ\")", ""},
    {"SuffixedReference", u"<a>&#41h;&#101o;</a>", 0, false, "a(\"AA\")", ""},
    {"HexReferenceNotRecognised", u"<a>&#x41;</a>", 0, false, "a(\"&#x41;\")", kBadCode},
    {"ReferenceWithoutSemicolon", u"<a>&#65 x</a>", 0, false, "a(\"Ax\")", kReferenceOpen},
    {"EntitySetsSpacesCounting", u"<a>x\n&amp; y</a>", 0, false, "a(\"x& y\")", ""},
    {"ValueEntities", u"<a v=\"&lt;&#65;&amp ;&bogus;&x\"/>", 0, false, "a[v=<A&&bogus;&x]", ""},
    {"ValueBackslashes", u"<a v=\"x\\ty\\x41\\101\\q\"/>", 1, false,
     "a[v=x\ty"
     "AAq]",
     ""},
    {"EscapedQuoteNeedsXmlStream", u"<a v=\"1\\\"2\" w=\"3\"/>", 1, true, "a[v=1\"2,w=3]", ""},
    {"BackslashIsTextInEntityMode", u"<a v=\"1\\\"/>", 0, true, "a[v=1\\]", ""},
    {"XmlStreamJoinsNames", u"<a-b.c:d x-y=\"1\"/>", 0, true, "a-b.c:d[x-y=1]", ""},
    {"UnclosedElementsEndAtEnd", u"<a><b>x", 0, false, "a(b(\"x\"))", ""},
    {"EndTagAtTopLevel", u"x</>y", 0, false, "\"x\"",
     "XML 構文エラー : </>> に対応するタグがありません。\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, DescriptionParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& i) {
                             // Shows the row's name instead of its index in the test output and in
                             // filters.
                             return std::string(i.param.name);
                         });

TEST(EXmlTextStream, ReportsTheBaseNameAndJoinsNamesWithMarks) {
    EXmlTextStream s;
    EXPECT_STREQ(s.GetClassName(), "EStreamWideString");
    // 18 is the full unit count: 12 for the joined name, 4 for the marks, the space and the final
    // x.
    ASSERT_TRUE(s.LoadText(u"xml:lang-a.b=-.: x", 18));
    std::int32_t kind = 7;
    EXPECT_EQ(Utf8(s.GetToken(&kind)), "xml:lang-a.b");
    EXPECT_EQ(kind, EStreamWideString::kTokenWord);
    // Marks that start a token are symbols, as in the base stream.
    EXPECT_EQ(Utf8(s.GetToken(&kind)), "=-.:");
    EXPECT_EQ(kind, EStreamWideString::kTokenSymbols);
    EXPECT_EQ(Utf8(s.GetToken(&kind)), "x");
    // At the end of the text GetToken gives an empty string, and the kind tells the end apart from
    // a real token.
    EXPECT_EQ(Utf8(s.GetToken(&kind)), "");
    EXPECT_EQ(kind, EStreamWideString::kTokenEnd);
}

// The backslash stays in the returned value, as the stream only finds the end and decodes nothing.
// Protection covers both quote characters in mode 1 but not >, so a\>b>c cut at > gives a\. In
// a\\"b the first backslash uses up the second, so the quote ends the value. Without a terminator
// the rest of the text is returned.
TEST(EXmlTextStream, BackslashKeepsAQuoteInsideAValueOnlyInBackslashMode) {
    struct Row {
        const char16_t* text;
        char16_t unit;
        std::int32_t mode;
        const char* value;
    } rows[] = {
        {u"a\\\"b\"c", u'"', 1, "a\\\"b"}, {u"a\\'b'c", u'\'', 1, "a\\'b"},
        {u"a\\\"b\"c", u'"', 0, "a\\"},    {u"a\\>b>c", u'>', 1, "a\\"},
        {u"a\\\\\"b", u'"', 1, "a\\\\"},   {u"ab\\", u'"', 1, "ab\\"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        // A fresh stream for each row, so that the position left by one row cannot influence the
        // next.
        EXmlTextStream s;
        ASSERT_TRUE(s.LoadText(r.text, EWideString::CountUnits(r.text)));
        EXPECT_EQ(Utf8(s.GetStringUntil(r.unit, r.mode)), r.value);
    }
}

TEST(EDescription, FindsChildrenByTagIgnoringCaseOfAsciiLettersOnly) {
    EDescription root;
    // The positions matter below: Window is 0, the untagged node 1, window 2, the accented letter
    // 3 and list 4.
    for (const char16_t* tag : {u"Window", u"", u"window", u"\u00e9", u"list"}) {
        auto* n = new EDescription;
        ASSERT_TRUE(n->SetTag(tag));
        // The parent takes the node over, which is why it is made with new and not deleted here.
        ASSERT_TRUE(root.AppendChild(n));
        EXPECT_EQ(n->GetParent(), &root);
    }
    EXPECT_EQ(root.FindChildIndex(0, u"WINDOW"), 0);
    EXPECT_EQ(root.FindChildIndex(1, u"WINDOW"), 2);
    // The search begins at the given index and does not wrap around, so the two matches at 0 and 2
    // are out of reach from 3.
    EXPECT_EQ(root.FindChildIndex(3, u"WINDOW"), -1);
    EXPECT_EQ(root.FindChildIndex(0, u"\u00c9"), -1); // only a-z fold
    EXPECT_EQ(root.FindChildIndex(0, u"\u00e9"), 3);
    EXPECT_EQ(root.FindChildIndex(0, u"win"), -1);
    // A null tag looks for a node without a tag, here the second child, rather than matching any
    // node.
    EXPECT_EQ(root.FindChildIndex(0, nullptr), 1);
    // A negative start finds nothing, although list exists.
    EXPECT_EQ(root.FindChildIndex(-1, u"list"), -1);
    // Shows how to visit all matches: next receives the found index plus one and goes in as the
    // following start, here 0, 1, 3. When nothing more is found the result is null and next
    // becomes -1, which is not a usable start, so a loop has to stop there.
    std::int32_t next = 0;
    EXPECT_EQ(root.FindChild(0, u"window", &next), root.GetChildAt(0));
    EXPECT_EQ(next, 1);
    EXPECT_EQ(root.FindChild(next, u"window", &next), root.GetChildAt(2));
    EXPECT_EQ(next, 3);
    EXPECT_EQ(root.FindChild(next, u"window", &next), nullptr);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(root.GetChildAt(5), nullptr);
    EXPECT_EQ(root.GetChildAt(-1), nullptr);

    // The lookup ignores case like FindChild, so LIST returns the existing list and the count
    // grows only with view, from 5 to 6.
    EXPECT_EQ(root.GetOrCreateChild(u"LIST"), root.GetChildAt(4));
    EDescription* made = root.GetOrCreateChild(u"view");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(root.GetChildCount(), 6);
    EXPECT_EQ(Utf8(made->GetTag()), "view");
    EXPECT_EQ(made->GetParent(), &root);

    root.DeleteAllChildren();
    EXPECT_EQ(root.GetChildCount(), 0);
}

// GetChildContents looks the child up without regard to case and returns the contents of that
// child's first child, provided it is a text node. An element without children, one that starts
// with another element and a missing one all give the default, and a null default reads as an
// empty string.
TEST(EDescription, ChildContentsComeFromAFirstTextChild) {
    EDescription root;
    std::string trace;
    EStreamWideString s(u"<name>Alice</name><empty/><nested><b/>x</nested>text");
    ASSERT_EQ(root.ParseContents(s, 0), kbxErrorSuccess);
    EXPECT_EQ(Utf8(root.GetChildContents(u"NAME", u"d")), "Alice");
    EXPECT_EQ(Utf8(root.GetChildContents(u"empty", u"d")), "d");
    EXPECT_EQ(Utf8(root.GetChildContents(u"nested", u"d")), "d"); // first child is no text
    EXPECT_EQ(Utf8(root.GetChildContents(u"missing", u"d")), "d");
    EXPECT_EQ(Utf8(root.GetChildContents(u"missing", nullptr)), "");
    // A null tag reads this node's own first child.
    EXPECT_EQ(Utf8(root.GetChildAt(0)->GetChildContents(nullptr, u"d")), "Alice");
    // The root's own first child is the element name, not a text node, so the default is returned.
    EXPECT_EQ(Utf8(root.GetChildContents(nullptr, u"d")), "d");
}

struct AttrCase {
    const char16_t* value; // null: no attribute
    // -7 here and -7.5 in real are the defaults passed by the test, so rows with that pair are
    // values that must be rejected.
    std::int32_t integer;
    double real;
};

TEST(EDescription, TypedAttributeQueriesReadNumbersOrGiveTheDefault) {
    // A suffix picks the base: 0FFH is 255 and 17o is 1 * 8 + 7 = 15. Blanks around the number or
    // after its sign are accepted. An integer query drops the fraction, so 12.75 gives 12, and
    // keeps 32 bits, so 4294967295 gives -1 while the real query returns it whole. An exponent
    // makes the text no number at all, for both queries.
    const AttrCase cases[] = {
        {u"12", 12, 12.0},  {u" 42 ", 42, 42.0},   {u"-5", -5, -5.0},
        {u"+ 3", 3, 3.0},   {u"12.75", 12, 12.75}, {u"0FFH", 255, 255.0},
        {u"17o", 15, 15.0}, {u"1.5e3", -7, -7.5},  {u"4294967295", -1, 4294967295.0},
        {u"abc", -7, -7.5}, {u"", -7, -7.5},       {u".", -7, -7.5},
        {u"x12", -7, -7.5}, {nullptr, -7, -7.5},
    };
    for (const AttrCase& c : cases) {
        EDescription node;
        if (c.value != nullptr) {
            // A null row skips the setter, so the attribute is absent; the row with an empty
            // string covers an attribute that exists but holds no number.
            ASSERT_TRUE(node.SetAttrString("v", c.value));
        }
        SCOPED_TRACE(c.value != nullptr ? Utf8(EWideString(c.value)) : "(missing)");
        EXPECT_EQ(node.GetAttrInteger("v", -7), c.integer);
        EXPECT_DOUBLE_EQ(node.GetAttrReal("v", -7.5), c.real);
        EXPECT_EQ(node.GetAttrInteger("V", -7), -7); // names are case-sensitive
    }
}

// Numbers are stored as text: a whole real keeps its point, as 2., and one third gets nine
// decimals. The picture lists attributes by name, not in the order of the calls.
TEST(EDescription, SettersFormatAndReplaceValues) {
    EDescription node;
    ASSERT_TRUE(node.SetAttrInteger("n", -12));
    ASSERT_TRUE(node.SetAttrReal("r", 2.0));
    ASSERT_TRUE(node.SetAttrReal("h", 0.5));
    ASSERT_TRUE(node.SetAttrReal("t", 1.0 / 3.0));
    ASSERT_TRUE(node.SetAttrString("s", u"日本"));
    EXPECT_EQ(Dump(node), "[h=0.5,n=-12,r=2.,s=日本,t=0.333333333]");
    // Setting an existing name swaps the value in place, even from a real to an integer, and adds
    // no second entry.
    ASSERT_TRUE(node.SetAttrInteger("r", 7)); // replaces, keeps order
    EXPECT_EQ(Dump(node), "[h=0.5,n=-12,r=7,s=日本,t=0.333333333]");
    EXPECT_EQ(Utf8(node.GetAttrString("s", u"d")), "日本");
    EXPECT_EQ(Utf8(node.GetAttrString("missing", u"d")), "d");
    EXPECT_EQ(Utf8(node.GetAttrString("missing", nullptr)), "");
    // The index refers to the sorted order, where h is 0 and n is 1, although n was set first.
    EXPECT_EQ(node.FindAttrIndex(u"n"), 1);
    EXPECT_EQ(node.FindAttrIndex(u"N"), -1);
    node.DeleteAllAttributes();
    EXPECT_EQ(node.GetAttrCount(), 0);
}

// Comparison goes by code unit value, not by alphabet: B (0x42) comes before _ (0x5F) and a
// (0x61). A name that is a prefix of another comes first, so a precedes a followed by unit 1,
// which precedes aa.
TEST(EDescription, AttributesStaySortedByUnitsWithPrefixesFirst) {
    EDescription node;
    const char16_t* names[] = {u"b", u"ab", u"a", u"B", u"\u3042", u"a\u0001", u"aa", u"_"};
    for (const char16_t* n : names) {
        ASSERT_TRUE(node.SetAttrString(n, u"v"));
    }
    std::string order;
    for (std::int32_t i = 0; i < node.GetAttrCount(); ++i) {
        order += Utf8(node.GetAttrAt(i)->name) + "|";
    }
    EXPECT_EQ(order, "B|_|a|a\x01|aa|ab|b|\u3042|");
}

// Writes a tree and returns the bytes.
std::string WriteTree(const EDescription& node, int level, int mode, int encoding,
                      KBXError expected = kbxErrorSuccess) {
    // Without a limit, so a failure reported by Write cannot come from a short write.
    ByteSink sink;
    EXPECT_EQ(node.Write(&sink, level, mode, encoding), expected);
    return sink.bytes;
}

// A small settings tree: an element with attributes, an empty element and text.
void MakeConfig(EDescription& root) {
    EDescription* config = root.GetOrCreateChild(u"config");
    // The ASSERT macros require a function that returns void, and a failure leaves this helper but
    // not the test that called it.
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->SetAttrInteger("width", 640));
    // The quote, the space and the backslash are the characters that the two modes write
    // differently.
    ASSERT_TRUE(config->SetAttrString("name", u"a\"b c\\"));
    EDescription* window = config->GetOrCreateChild(u"window");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->SetAttrInteger("x", -1));
    auto* text = new EDescription;
    ASSERT_TRUE(text->SetContents(u"line1\nline2 x"));
    ASSERT_TRUE(config->AppendChild(text));
}

// The root has no tag, so config starts at level 0 without a tab. In this mode a backslash is
// doubled and a space in a value stays a space. Text is written with entities in either mode: a
// newline becomes &#10; and is followed by a real line break and indentation. The reader drops
// those, so the layout does not alter the text.
TEST(EDescriptionWrite, BackslashModeMatchesByteForByte) {
    EDescription root;
    MakeConfig(root);
    // The quote is followed by the hexadecimal digit b, so it gets a third digit.
    EXPECT_EQ(WriteTree(root, 0, 1, 0), "<config name=\"a\\x022b c\\\\\" width=\"640\">\r\n"
                                        "\t<window x=\"-1\"/>\r\n"
                                        "\tline1&#10;\r\n"
                                        "\tline2&nbsp;x\r\n"
                                        "</config>\r\n");
}

TEST(EDescriptionWrite, EntityModeMatchesByteForByte) {
    EDescription root;
    MakeConfig(root);
    // Writes config itself, not the root, at level 2, hence two tabs on the outer lines and three
    // inside. Here the quote and the space turn into entities, and the backslash stands for
    // itself.
    EXPECT_EQ(WriteTree(*root.GetChildAt(0), 2, 0, 1),
              "\t\t<config name=\"a&quot;b&nbsp;c\\\" width=\"640\">\r\n"
              "\t\t\t<window x=\"-1\"/>\r\n"
              "\t\t\tline1&#10;\r\n"
              "\t\t\tline2&nbsp;x\r\n"
              "\t\t</config>\r\n");
}

TEST(EDescriptionWrite, EncodesEveryLineInTheChosenEncoding) {
    EDescription node;
    ASSERT_TRUE(node.SetTag(u"設定"));
    ASSERT_TRUE(node.SetAttrString("名", u"値"));
    const std::string utf8 = "<設定 名=\"値\"/>\r\n";
    EXPECT_EQ(WriteTree(node, 0, 0, 0), utf8); // the ANSI code page is UTF-8 here
    EXPECT_EQ(WriteTree(node, 0, 0, 1), utf8);
    // ISO-2022-JP switches to the Japanese character set with ESC $ B and back to ASCII with ESC (
    // B. Each run of Japanese text is closed before the next markup character, so the space, the =
    // and the quotes remain plain ASCII.
    EXPECT_EQ(WriteTree(node, 0, 0, 2),
              "<\x1b$B@_Dj\x1b(B \x1b$BL>\x1b(B=\"\x1b$BCM\x1b(B\"/>\r\n");
}

TEST(EDescriptionWrite, UnknownEncodingWritesNothingAndSaysWhy) {
    EDescription node;
    ASSERT_TRUE(node.SetTag(u"a"));
    ByteSink sink;
    // 3 lies just past the encodings in use. The returned error carries its own message, and the
    // sink must still be empty, so the encoding is checked before any output.
    const KBXError e = node.Write(&sink, 0, 0, 3);
    EXPECT_STREQ(kbxGetErrorMessage(e), "不正な文字エンコーディングが指定されました。");
    EXPECT_EQ(sink.bytes, "");
}

TEST(EDescriptionWrite, ShortWriteIsAFailure) {
    EDescription root;
    MakeConfig(root);
    // The first line alone is longer than 10 bytes, so the sink accepts fewer bytes than it is
    // offered and Write has to notice from the returned count.
    ByteSink sink(10);
    EXPECT_EQ(root.Write(&sink, 0, 1, 0), kbxErrorGeneral);
}

TEST(EDescriptionWrite, EmptyTextNodeIsAnIndentedEmptyLineAndEmptyRootNothing) {
    // A new node has neither tag nor contents nor children and counts as a text node, so it yields
    // its indentation and a line end.
    EDescription empty;
    EXPECT_EQ(WriteTree(empty, 2, 0, 0), "\t\t\r\n");
    EDescription root;
    auto* a = new EDescription;
    ASSERT_TRUE(a->SetTag(u"a"));
    ASSERT_TRUE(root.AppendChild(a));
    auto* b = new EDescription;
    ASSERT_TRUE(b->SetTag(u"b"));
    ASSERT_TRUE(root.AppendChild(b));
    // An untagged root writes its children at its own level.
    EXPECT_EQ(WriteTree(root, 1, 0, 0), "\t<a/>\r\n\t<b/>\r\n");
}

// Reads bytes through ReadFromBuffer into a fresh root; returns the picture.
// With a piece size, the bytes are written in pieces of that size, so that the
// buffer holds them in several chunks.
std::string ReadBytes(const std::string& bytes, int mode, int encoding,
                      std::string* trace = nullptr, std::size_t piece = 0) {
    zektest::TraceCapture capture;
    EStreamBuffer buffer;
    // A piece size of 0 means one write with everything. For empty input the step would be 0 too,
    // but then the loop does not run at all.
    const std::size_t step = piece != 0 ? piece : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        // The last piece is whatever remains: 10 bytes in pieces of 4 go in as 4, 4 and 2.
        const std::size_t n = bytes.size() - at < step ? bytes.size() - at : step;
        EXPECT_EQ(buffer.Write(bytes.data() + at, static_cast<std::uint32_t>(n)), n);
    }
    EDescription root;
    EXPECT_EQ(root.ReadFromBuffer(buffer, mode, encoding), kbxErrorSuccess);
    // Reading drains the buffer completely, so a second read needs the bytes written again.
    EXPECT_EQ(buffer.GetLength(), 0u);
    if (trace != nullptr) {
        *trace = capture.text();
    }
    return DumpChildren(root);
}

TEST(EDescriptionRead, DecodesEachEncoding) {
    EXPECT_EQ(ReadBytes("<\xe8\xa8\xad v=\"\xe3\x81\x82\"/>", 0, 1), "設[v=あ]");
    EXPECT_EQ(ReadBytes("<\xe8\xa8\xad v=\"\xe3\x81\x82\"/>", 0, 0), "設[v=あ]");
    EXPECT_EQ(ReadBytes("<a>\x1b$B$\"\x1b(B</a>", 0, 2), "a(\"あ\")");
}

TEST(EDescriptionRead, BytesHeldInSeveralChunksReadAsOneText) {
    // Multi-byte characters and an escape sequence land on the chunk boundaries.
    std::string utf8 = "<r v=\"\xe3\x81\x82\">";
    std::string jis = "<r>";
    // A turn adds 21 bytes to the UTF-8 text and 12 to the other one. The loop ends after 585
    // turns, and with the end tags that makes 12300 and 7027 bytes, or four and two pieces of
    // 4096.
    while (utf8.size() < 3 * 4096) {
        utf8 += "<p q=\"\xe8\xa8\xad\"/>x&amp;\xe3\x81\x82";
        jis += "<p/>\x1b$B$\"\x1b(B";
    }
    utf8 += "</r>";
    jis += "</r>";
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{4097}}) {
        SCOPED_TRACE(piece);
        // The same bytes written in one go serve as the reference, so the outcome must not depend
        // on how they were split.
        EXPECT_EQ(ReadBytes(utf8, 0, 1, nullptr, piece), ReadBytes(utf8, 0, 1));
        EXPECT_EQ(ReadBytes(utf8, 0, 0, nullptr, piece), ReadBytes(utf8, 0, 1));
        EXPECT_EQ(ReadBytes(jis, 0, 2, nullptr, piece), ReadBytes(jis, 0, 2));
    }
    // The comparisons above would also pass if both reads went wrong in the same way, so the
    // beginning is checked against a spelled-out picture.
    const std::string start = "r[v=あ](p[q=設] \"x&あ\" p[q=設]";
    EXPECT_EQ(ReadBytes(utf8, 0, 1).substr(0, start.size()), start);
}

TEST(EDescriptionRead, ParsedValuesCanBeReplacedAndRemoved) {
    EDescription root;
    EStreamBuffer buffer;
    const std::string text = "<a v=\"1\" v=\"2\" w=\"3\"/>";
    ASSERT_EQ(buffer.Write(text.data(), static_cast<std::uint32_t>(text.size())), text.size());
    ASSERT_EQ(root.ReadFromBuffer(buffer, 0, 1), kbxErrorSuccess);
    EDescription* a = root.GetChildAt(0);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->SetAttrInteger("w", 4));
    // v stands twice in the source. After the replacement a single v must remain, with no trace of
    // either parsed value.
    ASSERT_TRUE(a->SetAttrString("v", u"5"));
    EXPECT_EQ(DumpChildren(root), "a[v=5,w=4]");
    a->DeleteAllAttributes();
    EXPECT_EQ(DumpChildren(root), "a");
}

TEST(EDescriptionRead, TagsNamesAndValuesOfAnyLengthKeepTheirText) {
    // Lengths around the point where a text no longer lives in its node's block.
    for (const std::size_t n : {1, 7, 8, 15, 16, 4095, 4096, 4097, 9000}) {
        SCOPED_TRACE(n);
        std::string tag(n, 't');
        std::string name(n, 'n');
        std::string value(n, 'v');
        // The odd letter at the end of the tag and at the start of the value makes a lost or
        // shifted character visible; runs of equal letters alone would hide a shift.
        tag.back() = 'T';
        value.front() = 'V';
        const std::string text =
            "<" + tag + " " + name + "=\"" + value + "\" a=\"1\" b=\"2\">x</" + tag + ">";
        // The long name consists of the letter n, so it sorts after a and b although it comes
        // first in the source.
        EXPECT_EQ(ReadBytes(text, 0, 1), tag + "[a=1,b=2," + name + "=" + value + "](\"x\")");
    }
}

TEST(EDescriptionRead, StartTagsWithManyAttributesKeepThemSortedAndTheLastValueWins) {
    // Counts around the number of attributes gathered before an element is made;
    // names come in descending order, the first is repeated at the end and some
    // values need decoding.
    for (const int n : {1, 2, 15, 16, 17, 32, 33, 40}) {
        SCOPED_TRACE(n);
        std::string text = "<e";
        std::map<std::string, std::string> expected;
        for (int i = n; i > 0; --i) {
            // Adding 100 gives all numbers three digits, so the order of the strings, which
            // std::map uses as well, equals the numeric order.
            const std::string name = "a" + std::to_string(100 + i);
            text += " " + name + "=\"v" + std::to_string(i) + (i % 5 == 0 ? "&lt;" : "") + "\"";
            expected[name] = "v" + std::to_string(i) + (i % 5 == 0 ? "<" : "");
        }
        const std::string first = "a" + std::to_string(100 + n);
        // Repeats the highest name, so the tag holds n + 1 attributes but n distinct ones. For n =
        // 2 the source has a102, a101, a102 and the expected picture is
        // e[a101=v1,a102=last&]("t").
        text += " " + first + "=\"last&amp;\">t</e>";
        expected[first] = "last&";
        std::string tree = "e[";
        for (const auto& [name, value] : expected) {
            // The string starts as e[ with a size of 2, so the first attribute gets no comma.
            tree += (tree.size() > 2 ? "," : "") + name + "=" + value;
        }
        tree += "](\"t\")";
        EXPECT_EQ(ReadBytes(text, 0, 1), tree);
    }
}

// A stream whose token slots differ from the two known ones: the reader must go
// through its slots.
class UnderscoreJoiningStream : public EStreamWideString {
public:
    // Extends a token across hyphens: for a-b the base skips a, the loop reads the hyphen, and the
    // base skips b. The kind remains that of the first part, since the later calls pass null.
    void SkipToken(std::int32_t* kind) override {
        EStreamWideString::SkipToken(kind);
        while (!IsEnd() && PeekUnit() == u'-') {
            (void)ReadUnit();
            EStreamWideString::SkipToken(nullptr);
        }
    }
    int SkipToChar(char16_t unit, std::int32_t mode) override {
        // Counts the calls so that the test can prove that the parser used this override instead
        // of a shortcut for the known streams.
        ++skips;
        return EStreamWideString::SkipToChar(unit, mode);
    }
    int skips = 0;
};

TEST(EDescription, ParseGoesThroughTheSlotsOfADerivedStream) {
    UnderscoreJoiningStream s;
    const std::u16string text = u"<a-b x-y=\"1\"/><c>z</c>";
    ASSERT_TRUE(s.LoadText(text.data(), static_cast<std::uint32_t>(text.size())));
    EDescription root;
    ASSERT_EQ(root.ParseContents(s, 0), kbxErrorSuccess);
    EXPECT_EQ(DumpChildren(root), "a-b[x-y=1] c(\"z\")");
    EXPECT_GT(s.skips, 0);
    // The plain stream ends the tag at the hyphen, which makes a broken attribute.
    EXPECT_EQ(Parse(u"<a-b/>", 0, false), "a(\">\")");
}

TEST(EDescriptionRead, ParsedNodesTakeNewChildrenAndAttributesAfterTheirOwnAreGone) {
    EDescription root;
    EStreamBuffer buffer;
    const std::string text = "<r><a k=\"1\"><b/><c/></a><d>t</d></r>";
    ASSERT_EQ(buffer.Write(text.data(), static_cast<std::uint32_t>(text.size())), text.size());
    ASSERT_EQ(root.ReadFromBuffer(buffer, 0, 1), kbxErrorSuccess);
    EDescription* r = root.GetChildAt(0);
    ASSERT_NE(r, nullptr);
    EDescription* a = r->GetChildAt(0);
    ASSERT_NE(a, nullptr);
    // Fewer, then more children than the parsed ones, and attributes around them.
    a->DeleteAllChildren();
    // A node made by the reader must accept new children after its own are gone: first one where
    // there were two, then three more for a total of four.
    ASSERT_NE(a->GetOrCreateChild(u"x"), nullptr);
    EXPECT_EQ(DumpChildren(root), "r(a[k=1](x) d(\"t\"))");
    for (const char16_t* tag : {u"y", u"z", u"w"}) {
        ASSERT_NE(a->GetOrCreateChild(tag), nullptr);
    }
    a->DeleteAllAttributes();
    ASSERT_TRUE(a->SetAttrString("m", u"2"));
    // Replaces the parsed contents of the text under d with a longer string, which cannot fit in
    // the room of the single letter t.
    ASSERT_TRUE(r->GetChildAt(1)->GetChildAt(0)->SetContents(u"longer text than before"));
    EXPECT_EQ(DumpChildren(root), "r(a[m=2](x y z w) d(\"longer text than before\"))");
    root.DeleteAllChildren();
    EXPECT_EQ(DumpChildren(root), "");
}

TEST(EDescriptionRead, LargeDocumentsHandTheirNodeRegionsBackWhenDeleted) {
    // Enough elements that the nodes outgrow the heap blocks of a read.
    std::string text = "<r>";
    constexpr int kElements = 40000;
    for (int i = 0; i < kElements; ++i) {
        text += "<e i=\"" + std::to_string(i) + "\"><f>t" + std::to_string(i) + "</f></e>";
    }
    text += "</r>";
    // The second of two equal reads ends with the regions the first one left (the
    // heap keeps some of its own).
    std::size_t regionsBefore = 0;
    // Round 0 only brings the process to a steady state. Round 1 takes its baseline at the start,
    // and the count after the loop must equal it, so regions kept by a second read would show up
    // as a difference.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            regionsBefore = platform::CommittedRegionCount();
        }
        auto* root = new EDescription;
        // Local to the round, so the buffer is gone before the final count is taken.
        EStreamBuffer buffer;
        ASSERT_EQ(buffer.Write(text.data(), static_cast<std::uint32_t>(text.size())), text.size());
        ASSERT_EQ(root->ReadFromBuffer(buffer, 0, 1), kbxErrorSuccess);
        // In round 0 the baseline is still 0, which makes this a weak check. In round 1 it shows
        // that the read really commits new regions, without which the final equality would prove
        // nothing.
        EXPECT_GT(platform::CommittedRegionCount(), regionsBefore);
        EDescription* r = root->GetChildAt(0);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->GetChildCount(), kElements);
        // Samples both ends, the middle and an index just below 4096, because checking all 40000
        // elements is not needed to notice a misplaced node.
        for (const int i : {0, 1, 4095, kElements / 2, kElements - 1}) {
            const EDescription* e = r->GetChildAt(i);
            EXPECT_EQ(e->GetAttrInteger("i", -1), i);
            EXPECT_EQ(Utf8(e->GetChildContents(u"f", u"")), "t" + std::to_string(i));
        }
        // Later nodes are deleted first; the regions go back once every node is gone.
        r->GetChildAt(kElements - 1)->DeleteAllChildren();
        r->DeleteAllChildren();
        EXPECT_EQ(Dump(*root), "(r)");
        delete root;
    }
    EXPECT_EQ(platform::CommittedRegionCount(), regionsBefore);
}

TEST(EDescriptionRead, UnknownEncodingLeavesTheNodeAsItWas) {
    EDescription root;
    ASSERT_TRUE(root.SetAttrInteger("keep", 1));
    EStreamBuffer buffer;
    ASSERT_EQ(buffer.Write("<a/>", 4), 4u);
    const KBXError e = root.ReadFromBuffer(buffer, 0, 7);
    EXPECT_STREQ(kbxGetErrorMessage(e), "不正な文字エンコーディングが指定されました。");
    // The attribute set beforehand is still there, so the encoding is checked before the node is
    // cleared.
    EXPECT_EQ(Dump(root), "[keep=1]");
}

TEST(EDescriptionRead, ReplacesWhatTheNodeHeld) {
    EDescription root;
    ASSERT_TRUE(root.SetAttrInteger("old", 1));
    ASSERT_NE(root.GetOrCreateChild(u"old"), nullptr);
    EStreamBuffer buffer;
    ASSERT_EQ(buffer.Write("<new/>", 6), 6u);
    // A successful read clears the attributes as well as the children: neither old may appear
    // beside new.
    ASSERT_EQ(root.ReadFromBuffer(buffer, 0, 1), kbxErrorSuccess);
    EXPECT_EQ(Dump(root), "(new)");
}

// Trees that survive a write and a read unchanged, in both modes and encodings.
TEST(EDescriptionRoundTrip, WriteThenReadGivesTheSameTree) {
    EDescription root;
    EDescription* shade = root.GetOrCreateChild(u"shade");
    ASSERT_NE(shade, nullptr);
    // Holds both quote characters, a backslash and control characters, which would end the value
    // or be changed if written raw.
    ASSERT_TRUE(shade->SetAttrString("quote", u"say \"hi\" 'x' \\ \t\r\n\a end"));
    // The literal &amp; must come back as five characters, so its & needs escaping of its own.
    // Unit 1 followed by F tests that a numeric escape does not swallow a following hexadecimal
    // digit.
    ASSERT_TRUE(shade->SetAttrString("ent", u"<a & b> &amp; \u0001F"));
    ASSERT_TRUE(shade->SetAttrString("jp", u"設定あ"));
    ASSERT_TRUE(shade->SetAttrString("empty", u""));
    // This name survives only if the reader behind ReadFromBuffer joins names at the marks; the
    // plain stream would end the tag at the hyphen.
    EDescription* part = shade->GetOrCreateChild(u"part-1.x:y");
    ASSERT_NE(part, nullptr);
    auto* text = new EDescription;
    // Leading blanks, line breaks and the blanks after them would partly vanish on reading if they
    // were written as they are.
    ASSERT_TRUE(text->SetContents(u"  two lines\nand\ttab \r\n<&> 設定 "));
    ASSERT_TRUE(part->AppendChild(text));
    auto* empty = new EDescription;
    ASSERT_TRUE(empty->SetTag(u"empty"));
    // Keeps the two texts apart. Written one after the other they would be mere lines of text,
    // which read back as a single node.
    ASSERT_TRUE(part->AppendChild(empty));
    auto* tail = new EDescription;
    ASSERT_TRUE(tail->SetContents(u"tail"));
    ASSERT_TRUE(part->AppendChild(tail));
    const std::string expected = DumpChildren(root);

    for (int mode : {0, 1}) {
        for (int encoding : {0, 1, 2}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " encoding " + std::to_string(encoding));
            std::string trace;
            EXPECT_EQ(ReadBytes(WriteTree(root, 0, mode, encoding), mode, encoding, &trace),
                      expected);
            // The writer's own output must parse without a single complaint, not merely recover to
            // the right tree.
            EXPECT_EQ(trace, "");
        }
    }
}

// config.xml's way: written at level 0 in backslash mode with encoding 0, read back
// with LoadTextFile into a plain stream and ParseContents.
TEST(EDescriptionRoundTrip, SettingsFileThroughAPlainStream) {
    EDescription root;
    EDescription* config = root.GetOrCreateChild(u"ModelViewer");
    ASSERT_NE(config, nullptr);
    EDescription* window = config->GetOrCreateChild(u"MainWindow");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->SetAttrInteger("left", -8));
    ASSERT_TRUE(window->SetAttrReal("ratio", 0.57735));
    // Quotes are written as \x escapes and the final backslash is doubled, so no raw quote stands
    // inside the value and the plain stream finds its real end.
    ASSERT_TRUE(window->SetAttrString("folder", u"/home/ユーザー/models \"new\"\\"));
    const std::string expected = DumpChildren(root);

    EMemoryFile file;
    ASSERT_EQ(file.Create(0), kbxErrorSuccess);
    ASSERT_EQ(root.Write(&file, 0, kDescriptionBackslashMode, 0), kbxErrorSuccess);
    // Writing leaves the position behind the last byte, so the file must be rewound before it is
    // loaded.
    file.Seek(0, KBXFileObject::kSeekBegin);
    EStreamWideString text;
    ASSERT_EQ(text.LoadTextFile(&file), kbxErrorSuccess);
    EDescription read;
    zektest::TraceCapture capture;
    ASSERT_EQ(read.ParseContents(text, kDescriptionBackslashMode), kbxErrorSuccess);
    EXPECT_EQ(DumpChildren(read), expected);
    EXPECT_EQ(capture.text(), "");
    // The lookup ignores case, so the lower-case names reach ModelViewer and MainWindow.
    EXPECT_EQ(
        read.FindChild(0, u"modelviewer")->FindChild(0, u"mainwindow")->GetAttrInteger("left", 0),
        -8);
}

TEST(EDescription, NestsAndUnwindsAnyDepthWithoutRecursion) {
    // Deep enough that one stack frame per level would overflow the stack.
    constexpr int kDepth = 300000;
    std::u16string text;
    for (int i = 0; i < kDepth; ++i) {
        text += u"<a x=\"1\">";
    }
    // No end tags follow: elements still open at the end of the input are simply finished there,
    // which is part of what is tested at this depth.
    text += u"leaf";
    auto* root = new EDescription;
    EStreamWideString s(text.c_str());
    ASSERT_EQ(root->ParseContents(s, 0), kbxErrorSuccess);
    const EDescription* n = root;
    int depth = 0;
    // Descends in a loop because Dump would recurse. The innermost element also has one child, but
    // that is the text leaf, so the second condition ends the walk there.
    while (n->GetChildCount() == 1 && !n->GetChildAt(0)->IsTextNode()) {
        n = n->GetChildAt(0);
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(Utf8(n->GetChildAt(0)->GetContents()), "leaf");
    // Belongs to the test: destroying the 300000 nested nodes must not recurse either.
    delete root;
}

TEST(EDescriptionWrite, WritesDeepTreesWithoutRecursion) {
    // The indentation makes the output grow with the square of the depth, so this
    // stays moderate; the writer itself keeps no stack frame per level.
    constexpr int kDepth = 2000;
    EDescription root;
    EDescription* n = &root;
    for (int i = 0; i < kDepth; ++i) {
        // A new node has no children, so each call creates one and the chain grows by a level per
        // turn.
        n = n->GetOrCreateChild(u"a");
        ASSERT_NE(n, nullptr);
    }
    ByteSink sink;
    ASSERT_EQ(root.Write(&sink, 0, 0, 1), kbxErrorSuccess);
    // Each level opens and closes on its own line; the innermost one is empty.
    // Tabs: 2 * (0 + 1 + ... + (depth - 2)) + (depth - 1) = (depth - 1)^2.
    const std::size_t tabs = std::size_t{kDepth - 1} * (kDepth - 1);
    // The 1999 outer levels take 5 bytes for <a> and 6 for </a>, line ends included, and the
    // innermost <a/> takes 6. With a depth of 2 the sum would be 1 + 11 + 6 = 18.
    EXPECT_EQ(sink.bytes.size(), tabs + std::size_t{kDepth - 1} * (5 + 6) + 6);
    EXPECT_EQ(sink.bytes.substr(0, 11), "<a>\r\n\t<a>\r\n");
}

} // namespace
