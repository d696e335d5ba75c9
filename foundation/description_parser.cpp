// The forgiving reader of EDescription: ParseContents and ReadFromBuffer.
#include "foundation/description.h"

#include "foundation/escapes.h"
#include "foundation/stream_buffer.h"
#include "foundation/stream_wide_string.h"
#include "foundation/string.h"
#include "foundation/text_encoding.h"
#include "foundation/xml_text_stream.h"
#include "platform/diagnostics.h"

#include <string>

namespace {

// The five entity names of character data, compared exactly.
struct Entity {
    const char16_t* name;
    char16_t unit;
};
constexpr Entity kEntities[] = {
    {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"amp", u'&'}, {u"nbsp", u' '},
};

bool EqualsExactly(const EWideString& s, const char16_t* text) {
    const char16_t* p = s.GetText();
    const std::uint32_t n = s.GetLength();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (text[i] != p[i]) {
            return false;
        }
    }
    return text[n] == 0;
}

bool TagMatches(const EWideString& tag, const EWideString& name) {
    if (tag.GetLength() != name.GetLength()) {
        return false;
    }
    const char16_t* a = tag.GetText();
    const char16_t* b = name.GetText();
    for (std::uint32_t i = 0; i < tag.GetLength(); ++i) {
        const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Sends one complaint, with a name in it where the text has %s.
void Complain(const char* format, const EWideString* name = nullptr) {
    std::string text(format);
    if (name != nullptr) {
        const std::string::size_type at = text.find("%s");
        if (at != std::string::npos) {
            const EString narrow(name->GetText(), static_cast<std::int32_t>(name->GetLength()));
            text.replace(at, 2, narrow.GetText(), narrow.GetLength());
        }
    }
    platform::Trace(text.c_str());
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

// The reader keeps no recursion: an element's contents are read by the same loop,
// with the nodes that are still open linked through their parents. For each open
// level below the starting node, whether spaces counted when it was entered is
// kept on a stack (the character data buffer itself is always empty at that point,
// as a start tag flushes it).
class Reader {
public:
    Reader(EStreamWideString& stream, int mode) : s_(stream), mode_(mode) {}

    KBXError Run(EDescription* root);

private:
    bool AtEnd() const { return s_.GetCursor() >= s_.GetLength(); }
    char16_t Next() {
        const char16_t c = s_.GetText()[s_.GetCursor()];
        s_.SetCursor(s_.GetCursor() + 1);
        return c;
    }
    bool FlushText();
    bool Enter(EDescription* child);
    void Leave();
    bool OnLessThan();
    bool OnEndTag();
    void OnMarkup(char16_t which);
    bool OnElement();
    bool ReadAttributes(EDescription* node);
    bool OnAmpersand();

    EStreamWideString& s_;
    const int mode_;
    EDescription* root_ = nullptr;
    EDescription* node_ = nullptr; // the open node whose contents are being read
    EWideString text_;
    bool spacesCount_ = true;
    EPtrArray saved_; // spacesCount_ of each enclosing level, as 0 or 1
    bool failed_ = false;
};

KBXError Reader::Run(EDescription* root) {
    root_ = node_ = root;
    for (;;) {
        if (AtEnd()) {
            // The end of the text ends every element still open.
            if (!FlushText()) {
                return kbxErrorGeneral;
            }
            if (node_ == root_) {
                return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
            }
            Leave();
            continue;
        }
        const char16_t c = Next();
        if (c == u'<') {
            if (!OnLessThan()) {
                return kbxErrorGeneral;
            }
            if (node_ == nullptr) {
                return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
            }
        } else if (c == u'&') {
            if (!OnAmpersand()) {
                return kbxErrorGeneral;
            }
            spacesCount_ = true;
        } else if (c > 32) {
            text_ += c;
            spacesCount_ = true;
        } else if (c == u' ' || c == u'\t') {
            if (spacesCount_) {
                text_ += c;
            }
        } else {
            // A line break and the indentation behind it vanish from character data.
            spacesCount_ = false;
        }
    }
}

bool Reader::FlushText() {
    if (text_.GetLength() == 0) {
        return true;
    }
    auto* node = new EDescription;
    if (node == nullptr || !node->SetContents(text_) || !node_->AppendChild(node)) {
        delete node;
        return false;
    }
    text_.Empty();
    return true;
}

bool Reader::Enter(EDescription* child) {
    if (!saved_.Add(reinterpret_cast<void*>(static_cast<std::uintptr_t>(spacesCount_)))) {
        return false;
    }
    node_ = child;
    spacesCount_ = true;
    return true;
}

void Reader::Leave() {
    const std::uint32_t last = saved_.GetCount() - 1;
    spacesCount_ = reinterpret_cast<std::uintptr_t>(saved_.GetAt(last)) != 0;
    saved_.RemoveAt(last);
    node_ = node_->GetParent();
}

bool Reader::OnLessThan() {
    if (!FlushText()) {
        return false;
    }
    if (s_.TestChar(u"/") != 0) {
        return OnEndTag();
    }
    const char16_t which = s_.TestChar(u"?!");
    if (which != 0) {
        OnMarkup(which);
        return true;
    }
    return OnElement();
}

// Returns false only when memory runs out; node_ becomes null when the starting
// node itself is closed.
bool Reader::OnEndTag() {
    std::int32_t kind = 0;
    const EWideString name = s_.GetToken(&kind);
    if (TagMatches(node_->GetTag(), name)) {
        if (s_.TestChar(u">") == 0) {
            Complain(kEndTagUnclosed, &name);
        }
        if (node_ == root_) {
            node_ = nullptr;
        } else {
            Leave();
        }
        return true;
    }
    Complain(kEndTagUnmatched, &name);
    s_.SkipToChar(u'>');
    spacesCount_ = false;
    return true;
}

void Reader::OnMarkup(char16_t which) {
    const char16_t* text = s_.GetText();
    const std::uint32_t cursor = s_.GetCursor();
    if (which == u'!' && cursor + 1 < s_.GetLength() && text[cursor] == u'-' &&
        text[cursor + 1] == u'-') {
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
    s_.SkipToChar(u'>');
    if (!AtEnd()) {
        Next();
    }
}

bool Reader::OnElement() {
    auto* node = new EDescription;
    if (node == nullptr) {
        return false;
    }
    std::int32_t kind = 0;
    const EWideString tag = s_.GetToken(&kind);
    if (EqualsExactly(tag, u">")) {
        delete node; // "<>" makes no element
        return true;
    }
    if (!node->SetTag(tag) || !node_->AppendChild(node)) {
        delete node;
        return false;
    }
    return ReadAttributes(node);
}

bool Reader::ReadAttributes(EDescription* node) {
    while (!AtEnd()) {
        const char16_t end = s_.TestChar(u"/>");
        if (end == u'>') {
            return Enter(node);
        }
        if (end == u'/') {
            if (s_.TestChar(u">") == 0) {
                Complain(kStraySlash);
            }
            return true;
        }
        std::int32_t kind = 0;
        const EWideString name = s_.GetToken(&kind);
        if (s_.TestChar(u"=") == 0) {
            // The rest of the start tag up to '>' is dropped; the '>' itself and
            // what follows become the element's contents.
            Complain(kBadAttribute, &node->GetTag());
            s_.SkipToChar(u'>');
            return Enter(node);
        }
        EWideString value = s_.TestChar(u"\"") != 0 ? s_.GetStringUntil(u'"') : s_.GetWord();
        if (mode_ == kDescriptionBackslashMode) {
            (void)DecodeBackslashEscapes(value);
        } else {
            (void)DecodeEntities(value);
        }
        if (!node->SetAttrString(name, value)) {
            return false;
        }
    }
    return true;
}

bool Reader::OnAmpersand() {
    if (s_.TestChar(u"#") != 0) {
        const std::int32_t radix = s_.GetNumberRadix();
        if (radix < 0) {
            Complain(kBadCharacterCode);
            text_ += u"&#";
            return true;
        }
        text_ += static_cast<char16_t>(s_.GetInteger(radix == 0 ? 10 : radix));
        if (s_.TestChar(u";") == 0) {
            Complain(kReferenceUnclosed);
        }
        return true;
    }
    std::int32_t kind = 0;
    const EWideString name = s_.GetToken(&kind);
    for (const Entity& e : kEntities) {
        if (EqualsExactly(name, e.name)) {
            if (s_.TestChar(u";") == 0) {
                Complain(kEntityUnclosed);
            }
            text_ += e.unit;
            return true;
        }
    }
    Complain(kBareAmpersand);
    text_ += u'&';
    text_ += name;
    return true;
}

} // namespace

KBXError EDescription::ParseContents(EStreamWideString& stream, int mode) {
    if (auto* xml = dynamic_cast<EXmlTextStream*>(&stream)) {
        xml->SetEscapeMode(mode);
    }
    Reader reader(stream, mode);
    return reader.Run(this);
}

KBXError EDescription::ReadFromBuffer(EStreamBuffer& buffer, int mode, int encoding) {
    const std::uint32_t n = buffer.GetLength();
    EString bytes;
    if (!bytes.SetLength(n)) {
        return kbxErrorGeneral;
    }
    if (buffer.Read(bytes.GetBuffer(), n) != n) {
        return kbxErrorGeneral;
    }
    EXmlTextStream stream(mode);
    const KBXError e = DecodeText(stream, bytes, encoding);
    if (e != kbxErrorSuccess) {
        return e;
    }
    stream.SetCursor(0);
    DeleteAllAttributes();
    DeleteAllChildren();
    return ParseContents(stream, mode);
}
