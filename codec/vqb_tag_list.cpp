/*
 * Parses a description text into named tags and looks them up again. ParseTags cuts the text into
 * lines, takes a name from each header line, joins the lines below it into a value and hands both
 * to AddTag, which stores a heap object in the inherited pointer array. The list owns these
 * objects, so Clear deletes them before a new parse and on destruction. FindTag searches in text
 * order, and GetHotSpot parses its numbers from the stored text on each call.
 */
#include "codec/vqb_tag_list.h"

namespace {

// Everything up to code 32 counts as blank, as in the rest of the text handling.
constexpr char16_t kBlank = 32;

// One line of the text: [begin, end) with the line end (LF, and a CR before it)
// inside; `contentEnd` excludes the CR LF.
struct Line {
    std::uint32_t begin;
    std::uint32_t contentEnd;
    std::uint32_t end;
};

// For "ab" CR LF at 0 the result is contentEnd 2 and end 4. A last line without LF ends at
// `length`. As long as `begin` is below `length`, `end` lies beyond `begin`, which is what makes
// the parsing loops advance.
Line LineAt(const char16_t* text, std::uint32_t length, std::uint32_t begin) {
    std::uint32_t i = begin;
    while (i < length && text[i] != u'\n') {
        ++i;
    }
    Line line{begin, i, i < length ? i + 1 : i};
    if (line.contentEnd > begin && text[line.contentEnd - 1] == u'\r') {
        --line.contentEnd;
    }
    return line;
}

// A '#' that is the last character of the text still counts as a header, with an empty name.
bool IsHeaderLine(const char16_t* text, const Line& line) {
    return line.end > line.begin && text[line.begin] == u'#' &&
           !(line.end > line.begin + 1 && text[line.begin + 1] == u'#');
}

// Reads an optionally signed decimal integer; no digits gives 0. Wraps rather than
// overflows on absurdly long numbers.
std::int32_t ParseInteger(const char16_t* text, std::uint32_t length, std::uint32_t* pos) {
    std::uint32_t i = *pos;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::uint32_t value = 0;
    while (i < length && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');
        ++i;
    }
    *pos = i;
    // The negation is done unsigned, where wrapping is defined: "-5" gives 0xFFFFFFFB, which casts
    // to -5.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// Returns `length` when only blanks are left, so callers compare the result with the length before
// reading there.
std::uint32_t SkipBlanks(const char16_t* text, std::uint32_t length, std::uint32_t i) {
    while (i < length && text[i] <= kBlank) {
        ++i;
    }
    return i;
}

} // namespace

VQBTagList::~VQBTagList() {
    Clear();
}

void VQBTagList::Clear() {
    // The array holds bare pointers, so the objects go first and RemoveAll then drops the dangling
    // entries.
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        delete static_cast<VQBTag*>(GetAt(i));
    }
    RemoveAll();
}

bool VQBTagList::AddTag(const char16_t* name, std::uint32_t nameLength, const EWideString& value) {
    auto* tag = new VQBTag;
    if (tag == nullptr) {
        return false;
    }
    tag->name = EWideString(name, nameLength);
    tag->value = value;
    // The string operations above return no result here, so a shortened length is the sign that
    // memory ran out. The tag belongs to the list only once Add has succeeded; until then it is
    // deleted here.
    if (tag->name.GetLength() != nameLength || tag->value.GetLength() != value.GetLength() ||
        !Add(tag)) {
        delete tag;
        return false;
    }
    return true;
}

bool VQBTagList::ParseTags(const char16_t* text, std::uint32_t length) {
    Clear();
    if (text == nullptr) {
        length = 0;
    }
    // An empty or null text also takes this path and yields one "comment" tag with an empty value.
    if (length == 0 || text[0] != u'#') {
        return AddTag(u"comment", 7, EWideString(text != nullptr ? text : u"", length));
    }
    std::uint32_t pos = 0;
    while (pos < length) {
        const Line header = LineAt(text, length, pos);
        // Moves on before the test, so that a skipped line cannot be read again.
        pos = header.end;
        if (!IsHeaderLine(text, header)) {
            // A "##" line before any tag belongs to no value.
            continue;
        }
        std::uint32_t nameBegin = header.begin + 1;
        while (nameBegin < header.contentEnd && text[nameBegin] <= kBlank) {
            ++nameBegin;
        }
        std::uint32_t nameEnd = nameBegin;
        // For "# hot-spot x" the name is "hot-spot": the blank ends it and the rest of the line is
        // dropped.
        while (nameEnd < header.contentEnd && text[nameEnd] > kBlank) {
            ++nameEnd;
        }
        EWideString value;
        while (pos < length) {
            const Line line = LineAt(text, length, pos);
            if (IsHeaderLine(text, line)) {
                break;
            }
            // A line that starts with '#' and is no header must start with "##", so skipping one
            // character leaves a single '#'.
            const std::uint32_t from = text[line.begin] == u'#' ? line.begin + 1 : line.begin;
            const std::uint32_t before = value.GetLength();
            // Copies up to `end`, not `contentEnd`, to keep the line ends between value lines.
            value.Append(text + from, line.end - from);
            if (value.GetLength() != before + (line.end - from)) {
                return false;
            }
            pos = line.end;
        }
        // The value "12, 34" CR LF has 8 units and is cut to 6. A value of blanks alone becomes
        // empty.
        std::uint32_t kept = value.GetLength();
        while (kept > 0 && value.GetText()[kept - 1] <= kBlank) {
            --kept;
        }
        if (kept != value.GetLength() && !value.SetLength(kept)) {
            return false;
        }
        if (!AddTag(text + nameBegin, nameEnd - nameBegin, value)) {
            return false;
        }
    }
    return true;
}

const EWideString* VQBTagList::FindTag(const char16_t* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const std::uint32_t n = EWideString::CountUnits(name);
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        const VQBTag* tag = GetTag(i);
        // Comparing lengths first means a name that merely begins with the wanted one does not
        // match.
        if (tag->name.GetLength() == n) {
            const char16_t* t = tag->name.GetText();
            std::uint32_t k = 0;
            while (k < n && t[k] == name[k]) {
                ++k;
            }
            if (k == n) {
                return &tag->value;
            }
        }
    }
    return nullptr;
}

void VQBTagList::GetHotSpot(std::int32_t* x, std::int32_t* y) const {
    std::int32_t hx = 0;
    std::int32_t hy = 0;
    // For " 12 , -3" the steps read 12, pass the blank and the comma, and read -3. Without a comma
    // y stays 0.
    if (const EWideString* value = FindTag(u"hot-spot")) {
        const char16_t* t = value->GetText();
        const std::uint32_t n = value->GetLength();
        std::uint32_t i = SkipBlanks(t, n, 0);
        hx = ParseInteger(t, n, &i);
        i = SkipBlanks(t, n, i);
        if (i < n && t[i] == u',') {
            i = SkipBlanks(t, n, i + 1);
            hy = ParseInteger(t, n, &i);
        }
    }
    if (x != nullptr) {
        *x = hx;
    }
    if (y != nullptr) {
        *y = hy;
    }
}
