// The forgiving reader of EDescription: ParseContents and ReadFromBuffer.
#include "foundation/description.h"

#include "foundation/escapes.h"
#include "foundation/stream_buffer.h"
#include "foundation/stream_wide_string.h"
#include "foundation/string.h"
#include "foundation/text_encoding.h"
#include "foundation/xml_text_stream.h"
#include "platform/diagnostics.h"

#include <cstring>
#include <typeinfo>

namespace {

// The five entity names of character data, compared exactly.
struct Entity {
    const char16_t* name;
    char16_t unit;
};
constexpr Entity kEntities[] = {
    {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"amp", u'&'}, {u"nbsp", u' '},
};

bool TagMatches(const EWideString& tag, const char16_t* name, std::uint32_t length) {
    if (tag.GetLength() != length) {
        return false;
    }
    const char16_t* a = tag.GetText();
    for (std::uint32_t i = 0; i < length; ++i) {
        const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        const char16_t y = name[i] >= u'a' && name[i] <= u'z' ? name[i] - 32 : name[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Sends one complaint, with the name (as ANSI text) where the text has %s.
void Complain(const char* format, const EWideString* name = nullptr) {
    const char* at = name != nullptr ? std::strstr(format, "%s") : nullptr;
    if (at == nullptr) {
        platform::Trace(format);
        return;
    }
    EString text(format, static_cast<std::uint32_t>(at - format));
    text += EString(name->GetText(), static_cast<std::int32_t>(name->GetLength()));
    text += at + 2;
    platform::Trace(text.GetText());
}

constexpr const char* kEndTagUnclosed = "XML 構文エラー : </%s> の閉じ括弧がありません。\n";
constexpr const char* kEndTagUnmatched = "XML 構文エラー : </%s> に対応するタグがありません。\n";
constexpr const char* kStraySlash = "XML 構文エラー : 書式中に不正な / 記号を見つけました。\n";
constexpr const char* kBadAttribute = "XML 構文エラー : <%s> タグの属性の書式が不正です。\n";
constexpr const char* kBadCharacterCode =
    "XML 構文エラー : &#xxx; 構文で文字コードの指定が不正です。\n";
constexpr const char* kReferenceUnclosed =
    "XML 構文エラー : &#xxx; 構文がセミコロンで閉じられていません。\n";
constexpr const char* kEntityUnclosed =
    "XML 構文エラー : 特殊文字の終端はセミコロンで終わらなければなりません。\n";
constexpr const char* kBareAmpersand =
    "XML 構文エラー : & 記号は &amp; と記述しなければなりません。\n";

// Attribute value decoders; a value they cannot decode stays as it is.
void DecodeBackslash(EWideString& value) {
    (void)DecodeBackslashEscapes(value);
}
void DecodeXmlEntities(EWideString& value) {
    (void)DecodeEntities(value);
}

// A token as GetToken would return it, without making a string of it: where it
// starts in the text and how many units it has (0 at the end of the text).
struct Span {
    const char16_t* text;
    std::uint32_t length;
    bool Equals(const char16_t* other) const {
        for (std::uint32_t i = 0; i < length; ++i) {
            if (other[i] != text[i]) {
                return false;
            }
        }
        return other[length] == 0;
    }
    EWideString ToString() const { return EWideString(text, length); }
};

// The reader keeps no recursion: an element's contents are read by the same loop,
// with the nodes that are still open linked through their parents. For each open
// level below the starting node, whether spaces counted when it was entered is
// kept on a stack (the character data buffer itself is always empty at that point,
// as a start tag flushes it).
class Reader {
public:
    Reader(EStreamWideString& stream, int mode)
        : s_(stream), text_begin_(stream.GetText()), mode_(mode) {
        // The stream's token slots are known when its class is exactly the plain
        // stream or the XML text stream: then they are worked here, straight on the
        // text, with the stream's own character sets.
        joinWords_ = typeid(stream) == typeid(EXmlTextStream);
        direct_ = joinWords_ || typeid(stream) == typeid(EStreamWideString);
        for (char16_t c = 0; c < 128; ++c) {
            std::uint8_t k = 0;
            if (stream.IsDelimiter(c)) {
                k |= kDelimiter;
                if (c != u'-' && c != u'.' && c != u':') {
                    k |= kEndsJoinedWord;
                }
            }
            if (stream.IsSingleCharacter(c)) {
                k |= kSingle;
            }
            classes_[c] = k;
        }
    }

    KBXError Run(EDescription* root);

private:
    bool AtEnd() const { return s_.GetCursor() >= s_.GetLength(); }
    char16_t Next() {
        const char16_t c = text_begin_[s_.GetCursor()];
        s_.SetCursor(s_.GetCursor() + 1);
        return c;
    }
    Span Token();
    bool SkipSpaces();
    char16_t Test(const char16_t* set);
    void SkipTo(char16_t unit, std::int32_t mode = 0);
    void SkipToSpaceUnits();
    // Character classes of the stream's sets; every unit from 128 up is a word unit.
    enum : std::uint8_t { kDelimiter = 1, kSingle = 2, kEndsJoinedWord = 4 };
    std::uint8_t Class(char16_t c) const { return c < 128 ? classes_[c] : 0; }
    bool Append(const char16_t* units, std::uint32_t n) {
        if (sliceLength_ != 0) {
            const std::uint32_t held = sliceLength_;
            sliceLength_ = 0;
            if (!Store(slice_, held)) {
                return false;
            }
        }
        return Store(units, n);
    }
    bool Store(const char16_t* units, std::uint32_t n) {
        const std::uint32_t before = text_.GetLength();
        text_.Append(units, n);
        return text_.GetLength() == before + n;
    }
    bool AppendPlainRun();
    bool FlushText();
    bool Adopt(EDescription* child);
    bool Enter(EDescription* child);
    bool Leave();
    bool AttachPending(std::uint32_t start);
    bool Finish(bool ok);
    bool OnLessThan();
    bool OnEndTag();
    void OnMarkup(char16_t which);
    bool OnElement();
    bool Flush(EDescription*& node, const Span& tag, const EDescription::RawAttribute* raw,
               std::uint32_t n, void (*decode)(EWideString&));

    // Attributes of a start tag gathered before its element is made.
    static constexpr std::uint32_t kBatch = 16;
    bool OnAmpersand();

    EStreamWideString& s_;
    const char16_t* const text_begin_; // the stream's text; it does not change while reading
    const int mode_;
    bool direct_ = false;
    bool joinWords_ = false;
    std::uint8_t classes_[128];
    EDescription* root_ = nullptr;
    EDescription* node_ = nullptr; // the open node whose contents are being read
    // Character data waiting for its text node: a run still in the stream's text
    // (slice_), or text_ once pieces from different places join.
    EWideString text_;
    const char16_t* slice_ = nullptr;
    std::uint32_t sliceLength_ = 0;
    EDescription::NodeAllocator nodes_;
    bool spacesCount_ = true;
    // Three entries for each open level below the starting node: the enclosing
    // node, the start of its children in pending_, and spacesCount_ (0 or 1).
    EPtrArray saved_;
    // The children read so far of every open node, innermost last: they join their
    // node in one go when it ends, so that its child array is sized once.
    EPtrArray pending_;
    std::uint32_t pendingStart_ = 0; // where the children of node_ begin
};

KBXError Reader::Run(EDescription* root) {
    root_ = node_ = root;
    for (;;) {
        if (AtEnd()) {
            // The end of the text ends every element still open.
            return Finish(FlushText()) ? kbxErrorSuccess : kbxErrorGeneral;
        }
        const char16_t c = Next();
        bool ok = true;
        if (c == u'<') {
            ok = OnLessThan();
            if (node_ == nullptr) {
                // The starting node's own end tag: its children are attached.
                return ok ? kbxErrorSuccess : kbxErrorGeneral;
            }
        } else if (c == u'&') {
            ok = OnAmpersand();
            spacesCount_ = true;
        } else if (c > 32) {
            s_.SetCursor(s_.GetCursor() - 1);
            ok = AppendPlainRun();
            spacesCount_ = true;
        } else if (c == u' ' || c == u'\t') {
            if (spacesCount_) {
                ok = Append(&c, 1);
            }
        } else {
            // A line break and the indentation behind it vanish from character data.
            spacesCount_ = false;
        }
        if (!ok) {
            (void)Finish(false);
            return kbxErrorGeneral;
        }
    }
}

// Ends every open level, innermost first, attaching the children read so far;
// what was read stays in the tree (nodes that cannot be attached for want of
// memory are destroyed). Returns `ok`, or false when an attachment failed.
bool Reader::Finish(bool ok) {
    while (node_ != root_) {
        ok = Leave() && ok;
    }
    return AttachPending(pendingStart_) && ok;
}

// Appends pending_[start..] to node_ and drops them from pending_.
bool Reader::AttachPending(std::uint32_t start) {
    const std::uint32_t end = pending_.GetCount();
    bool ok = true;
    if (end > start && !node_->AppendChildren(pending_, start, end - start, &nodes_)) {
        for (std::uint32_t i = start; i < end; ++i) {
            delete static_cast<EDescription*>(pending_.GetAt(i));
        }
        ok = false;
    }
    pending_.RemoveAt(start, end - start);
    return ok;
}

// A new child of node_, attached when node_ ends. False when memory runs out (the
// child is then destroyed).
bool Reader::Adopt(EDescription* child) {
    if (!pending_.Add(child)) {
        delete child;
        return false;
    }
    return true;
}

// Appends, in one go, a unit above 32 and everything behind it up to the next
// markup, entity or control unit: spaces and tabs count in such a run.
bool Reader::AppendPlainRun() {
    const std::uint32_t start = s_.GetCursor();
    const std::uint32_t end = s_.GetLength();
    std::uint32_t i = start;
    while (i < end) {
        const char16_t c = text_begin_[i];
        if (c > 32 ? (c == u'<' || c == u'&') : (c != u' ' && c != u'\t')) {
            break;
        }
        ++i;
    }
    s_.SetCursor(i);
    if (sliceLength_ == 0 && text_.GetLength() == 0) {
        // Character data made of one run is copied once, into its text node.
        slice_ = text_begin_ + start;
        sliceLength_ = i - start;
        return true;
    }
    return Append(text_begin_ + start, i - start);
}

// GetToken through the stream's SkipSpace and SkipToken slots.
Span Reader::Token() {
    if (SkipSpaces()) {
        return {text_begin_ + s_.GetCursor(), 0};
    }
    const std::uint32_t start = s_.GetCursor();
    if (!direct_) {
        std::int32_t kind = 0;
        s_.SkipToken(&kind);
        return {text_begin_ + start, s_.GetCursor() - start};
    }
    const std::uint32_t end = s_.GetLength();
    std::uint32_t i = start;
    const std::uint8_t first = Class(text_begin_[i++]);
    if ((first & kSingle) != 0) {
        // one unit
    } else if ((first & kDelimiter) != 0) {
        // A run of symbols such as "==" is one token.
        while (i < end && text_begin_[i] > 32 &&
               (Class(text_begin_[i]) & (kDelimiter | kSingle)) == kDelimiter) {
            ++i;
        }
    } else {
        // A word; the XML text stream's words also run through '-', '.' and ':'.
        const std::uint8_t stop = joinWords_ ? kEndsJoinedWord : kDelimiter;
        while (i < end && (Class(text_begin_[i]) & stop) == 0) {
            ++i;
        }
    }
    s_.SetCursor(i);
    return {text_begin_ + start, i - start};
}

// SkipSpace; true at the end of the text.
bool Reader::SkipSpaces() {
    if (!direct_) {
        return s_.SkipSpace() != 0;
    }
    const std::uint32_t end = s_.GetLength();
    std::uint32_t i = s_.GetCursor();
    while (i < end && text_begin_[i] <= 32) {
        ++i;
    }
    s_.SetCursor(i);
    return i >= end;
}

// TestChar: skips spaces, consumes and returns the unit at the cursor when it is
// one of `set`, else 0.
char16_t Reader::Test(const char16_t* set) {
    if (!direct_) {
        return s_.TestChar(set);
    }
    if (SkipSpaces()) {
        return 0;
    }
    const std::uint32_t at = s_.GetCursor();
    const char16_t c = text_begin_[at];
    for (const char16_t* p = set; *p != 0; ++p) {
        if (*p == c) {
            s_.SetCursor(at + 1);
            return c;
        }
    }
    return 0;
}

// The SkipToChar slot.
void Reader::SkipTo(char16_t unit, std::int32_t mode) {
    if (!direct_) {
        (void)s_.SkipToChar(unit, mode);
        return;
    }
    const std::uint32_t end = s_.GetLength();
    std::uint32_t i = s_.GetCursor();
    if (joinWords_ && mode == 1 && (unit == u'"' || unit == u'\'')) {
        // The XML text stream: a backslash takes the unit behind it into the text.
        while (i < end && text_begin_[i] != unit) {
            i += text_begin_[i] == u'\\' && i + 1 < end ? 2 : 1;
        }
    } else {
        while (i < end && text_begin_[i] != unit) {
            ++i;
        }
    }
    s_.SetCursor(i);
}

// The SkipToSpace slot.
void Reader::SkipToSpaceUnits() {
    if (!direct_) {
        (void)s_.SkipToSpace();
        return;
    }
    const std::uint32_t end = s_.GetLength();
    std::uint32_t i = s_.GetCursor();
    while (i < end && text_begin_[i] > 32) {
        ++i;
    }
    s_.SetCursor(i);
}

bool Reader::FlushText() {
    const bool slice = sliceLength_ != 0;
    const std::uint32_t n = slice ? sliceLength_ : text_.GetLength();
    if (n == 0) {
        return true;
    }
    auto* node = EDescription::NewElement(u"", 0, nullptr, 0, nullptr, &nodes_);
    if (node == nullptr || !node->SetContents(slice ? slice_ : text_.GetText(), n)) {
        delete node;
        return false;
    }
    sliceLength_ = 0;
    text_.Empty();
    return Adopt(node);
}

// Opens `child` (already adopted by node_) for its contents.
bool Reader::Enter(EDescription* child) {
    const std::uint32_t at = saved_.GetCount();
    if (!saved_.SetSize(at + 3)) {
        return false;
    }
    saved_.SetAt(at, node_);
    saved_.SetAt(at + 1, reinterpret_cast<void*>(static_cast<std::uintptr_t>(pendingStart_)));
    saved_.SetAt(at + 2, reinterpret_cast<void*>(static_cast<std::uintptr_t>(spacesCount_)));
    node_ = child;
    pendingStart_ = pending_.GetCount();
    spacesCount_ = true;
    return true;
}

// Ends node_ (not the starting node): attaches its children and goes back to
// the enclosing node. False when the children could not be attached.
bool Reader::Leave() {
    const bool ok = AttachPending(pendingStart_);
    const std::uint32_t at = saved_.GetCount() - 3;
    node_ = static_cast<EDescription*>(saved_.GetAt(at));
    pendingStart_ =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(saved_.GetAt(at + 1)));
    spacesCount_ = reinterpret_cast<std::uintptr_t>(saved_.GetAt(at + 2)) != 0;
    saved_.RemoveAt(at, 3);
    return ok;
}

bool Reader::OnLessThan() {
    if (!FlushText()) {
        return false;
    }
    if (Test(u"/") != 0) {
        return OnEndTag();
    }
    const char16_t which = Test(u"?!");
    if (which != 0) {
        OnMarkup(which);
        return true;
    }
    return OnElement();
}

// Returns false only when memory runs out; node_ becomes null when the starting
// node itself is closed.
bool Reader::OnEndTag() {
    const Span name = Token();
    if (TagMatches(node_->GetTag(), name.text, name.length)) {
        if (Test(u">") == 0) {
            const EWideString n = name.ToString();
            Complain(kEndTagUnclosed, &n);
        }
        if (node_ == root_) {
            const bool ok = AttachPending(pendingStart_);
            node_ = nullptr;
            return ok;
        }
        return Leave();
    }
    const EWideString n = name.ToString();
    Complain(kEndTagUnmatched, &n);
    SkipTo(u'>');
    spacesCount_ = false;
    return true;
}

void Reader::OnMarkup(char16_t which) {
    const std::uint32_t cursor = s_.GetCursor();
    if (which == u'!' && cursor + 1 < s_.GetLength() && text_begin_[cursor] == u'-' &&
        text_begin_[cursor + 1] == u'-') {
        // A comment ends at the first '>' behind two or more '-'.
        s_.SetCursor(cursor + 2);
        std::uint32_t dashes = 0;
        while (!AtEnd()) {
            const char16_t c = Next();
            if (c == u'>' && dashes >= 2) {
                return;
            }
            dashes = c == u'-' ? dashes + 1 : 0;
        }
        return;
    }
    // Declarations, processing instructions and document type lines are ignored.
    SkipTo(u'>');
    if (!AtEnd()) {
        Next();
    }
}

// How a start tag ended.
enum class TagEnd {
    kOpen,      // '>': contents follow
    kEmpty,     // "/>"
    kLoneSlash, // '/' without '>'
    kBadSyntax, // an attribute without '=': the rest up to '>' is dropped
    kTextEnd,   // the text ended inside the tag
};

bool Reader::OnElement() {
    const Span tag = Token();
    if (tag.Equals(u">")) {
        return true; // "<>" makes no element
    }
    // The attributes are found first, so that the element and the records of its
    // first attributes can be made in one heap block; a start tag with very many
    // attributes hands the later ones over as they come.
    EDescription::RawAttribute raw[kBatch];
    std::uint32_t n = 0;
    EDescription* node = nullptr;
    const auto decode = mode_ == kDescriptionBackslashMode ? DecodeBackslash : DecodeXmlEntities;
    TagEnd end = TagEnd::kTextEnd;
    while (!AtEnd()) {
        const char16_t c = Test(u"/>");
        if (c == u'>') {
            end = TagEnd::kOpen;
            break;
        }
        if (c == u'/') {
            end = Test(u">") != 0 ? TagEnd::kEmpty : TagEnd::kLoneSlash;
            break;
        }
        const Span name = Token();
        if (Test(u"=") == 0) {
            // The rest of the start tag up to '>' is dropped; the '>' itself and
            // what follows become the element's contents.
            end = TagEnd::kBadSyntax;
            break;
        }
        // A quoted value runs to the closing quote (GetStringUntil), an unquoted
        // one to the next space or control unit (GetWord).
        std::uint32_t start;
        std::uint32_t length;
        if (Test(u"\"") != 0) {
            start = s_.GetCursor();
            SkipTo(u'"', mode_);
            length = s_.GetCursor() - start;
            if (!AtEnd()) {
                Next();
            }
        } else {
            SkipSpaces();
            start = s_.GetCursor();
            SkipToSpaceUnits();
            length = s_.GetCursor() - start;
        }
        if (n == kBatch) {
            if (!Flush(node, tag, raw, n, decode)) {
                return false;
            }
            n = 0;
        }
        raw[n++] = {name.text, name.length, text_begin_ + start, length};
    }
    if (!Flush(node, tag, raw, n, decode)) {
        return false;
    }
    switch (end) {
    case TagEnd::kOpen:
        return Enter(node);
    case TagEnd::kLoneSlash:
        Complain(kStraySlash);
        return true;
    case TagEnd::kBadSyntax:
        Complain(kBadAttribute, &node->GetTag());
        SkipTo(u'>');
        return Enter(node);
    case TagEnd::kEmpty:
    case TagEnd::kTextEnd:
        break;
    }
    return true;
}

// Makes the element with the attributes of `raw` when `node` is still null (and
// adopts it), else sets them on it. False when memory runs out.
bool Reader::Flush(EDescription*& node, const Span& tag, const EDescription::RawAttribute* raw,
                   std::uint32_t n, void (*decode)(EWideString&)) {
    if (node == nullptr) {
        node = EDescription::NewElement(tag.text, tag.length, raw, n, decode, &nodes_);
        return node != nullptr && Adopt(node);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!node->SetParsedAttribute(raw[i].name, raw[i].nameLength, raw[i].value,
                                      raw[i].valueLength, decode)) {
            return false;
        }
    }
    return true;
}

bool Reader::OnAmpersand() {
    if (Test(u"#") != 0) {
        const std::int32_t radix = s_.GetNumberRadix();
        if (radix < 0) {
            Complain(kBadCharacterCode);
            return Append(u"&#", 2);
        }
        const auto unit = static_cast<char16_t>(s_.GetInteger(radix == 0 ? 10 : radix));
        if (Test(u";") == 0) {
            Complain(kReferenceUnclosed);
        }
        return Append(&unit, 1);
    }
    const Span name = Token();
    for (const Entity& e : kEntities) {
        if (name.Equals(e.name)) {
            if (Test(u";") == 0) {
                Complain(kEntityUnclosed);
            }
            return Append(&e.unit, 1);
        }
    }
    Complain(kBareAmpersand);
    return Append(u"&", 1) && Append(name.text, name.length);
}

} // namespace

KBXError EDescription::ParseContents(EStreamWideString& stream, int mode) {
    Reader reader(stream, mode);
    return reader.Run(this);
}

KBXError EDescription::ReadFromBuffer(EStreamBuffer& buffer, int mode, int encoding) {
    // The bytes are decoded straight from the buffer into the stream's storage: no
    // encoding gives more units than bytes.
    const std::uint32_t n = buffer.GetLength();
    std::uint32_t held = 0;
    const void* bytes = buffer.Peek(0, &held);
    if (held != n) {
        return kbxErrorGeneral;
    }
    EXmlTextStream stream;
    std::uint32_t count = 0;
    KBXError e = kbxErrorGeneral;
    if (stream.SetLength(n)) {
        e = DecodeTextUnits(bytes != nullptr ? static_cast<const char*>(bytes) : "", n, encoding,
                            stream.GetBuffer(), &count);
    }
    // The bytes are taken whatever the decoding gave.
    (void)buffer.Read(nullptr, n);
    if (e != kbxErrorSuccess) {
        return e;
    }
    (void)stream.SetLength(count); // never grows
    stream.SetCursor(0);
    DeleteAllAttributes();
    DeleteAllChildren();
    return ParseContents(stream, mode);
}
