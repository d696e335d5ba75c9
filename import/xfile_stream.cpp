/*
 * Reads DirectX text as a stream of tokens and numbers, moving one shared cursor over the text
 * that the base class loaded. LoadTextFile has to come first: it checks the header and leaves the
 * cursor on the first character behind it. Number readers try a one-pass form, which puts the
 * cursor back when it gives up, and only then turn to the base's general readers. Syntax errors
 * come back at once as message addresses, so a caller has to stop at the first result that is not
 * success.
 */
#include "import/xfile_stream.h"

#include "foundation/error.h"
#include "import/xfile_messages.h"

namespace {

KBXError Fail(const char* message) {
    return kbxErrorFromMessage(message);
}

// The header: "xof", a 4-character version, the format and a 4-character float
// size, 16 characters in all.
constexpr std::uint32_t kFormatOffset = 8;
constexpr std::uint32_t kHeaderLength = 16;

} // namespace

bool XFileTokenIs(const EWideString& token, const char16_t* keyword) {
    return token.Compare(keyword) == 0;
}

// With "xof 0302txt 0032", characters 0 to 3 hold "xof ", 4 to 7 the version, 8 to 11 "txt " and
// 12 to 15 the float size. The version, the format's fourth character and the float size are
// passed over unchecked.
KBXError EXFileImporter::EXFileStream::LoadTextFile(KBXFileObject* file) {
    const KBXError loaded = EStreamWideString::LoadTextFile(file);
    if (loaded != kbxErrorSuccess) {
        return loaded;
    }
    if (!XFileTokenIs(GetToken(nullptr), u"xof")) {
        return Fail(xfile_messages::kNotXFile);
    }
    // Header fields sit at fixed offsets, so the cursor is set absolutely and does not depend on
    // where reading the first token left it.
    SetCursor(kFormatOffset);
    const char16_t* format = u"txt";
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (GetAt(kFormatOffset + i) != format[i]) {
            return Fail(xfile_messages::kNotTextXFile);
        }
    }
    SetCursor(kHeaderLength);
    return kbxErrorSuccess;
}

int EXFileImporter::EXFileStream::SkipSpace() {
    // Goes round again after each comment, because more blanks or another comment can follow. Line
    // breaks are below 32 and count as blanks.
    for (;;) {
        while (cursor_ < length_ && storage_[cursor_] <= 32) {
            ++cursor_;
        }
        if (cursor_ >= length_) {
            return 1;
        }
        const char16_t c = storage_[cursor_];
        // A single '/' is ordinary text. The length test comes before the look at the second
        // character, so a '/' that ends the text reads nothing behind it.
        const bool comment =
            c == u'#' || (c == u'/' && cursor_ + 1 < length_ && storage_[cursor_ + 1] == u'/');
        if (!comment) {
            return 0;
        }
        SkipLine();
    }
}

// Leaves the cursor moved even when it fails; both callers save their start and restore it. On
// success the cursor is below length_, so a character is there to read.
bool EXFileImporter::EXFileStream::SkipSign(bool* negative) {
    *negative = false;
    if (SkipSpace() != 0) {
        return false;
    }
    const char16_t c = storage_[cursor_];
    if (c == u'+' || c == u'-') {
        *negative = c == u'-';
        ++cursor_;
        // Blanks and comments may stand between sign and digits: "- 5" reads as -5.
        if (SkipSpace() != 0) {
            return false;
        }
    }
    return true;
}

bool EXFileImporter::EXFileStream::ReadSimpleReal(double* value) {
    const std::uint32_t start = cursor_;
    bool negative;
    if (!SkipSign(&negative)) {
        cursor_ = start;
        return false;
    }
    // The general reader's arithmetic, step for step: digits before the point
    // accumulate as 10 v + d, those behind it add d times a weight that is
    // multiplied by 0.1 per digit.
    const double step = 1.0 / 10;
    double number = 0.0;
    double weight = 1.0;
    bool point = false;
    bool digits = false;
    std::uint32_t i = cursor_;
    for (; i < length_; ++i) {
        const char16_t c = storage_[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            // For "2.25" the number goes 2, then 2 + 0.1 * 2, then adds 0.01 * 5. Keep this order
            // of operations: a shortcut such as dividing once at the end could round differently
            // from the general reader.
            if (point) {
                weight = step * weight;
                number = number + weight * (c - u'0');
            } else {
                number = 10 * number + (c - u'0');
            }
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    const char16_t next = i < length_ ? storage_[i] : 0;
    const bool letter = (next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z');
    // "5." and ".5" pass, a lone "." has no digit and fails. "1e5" stops at the letter and "1.2.3"
    // at its second point; both go back to the start, sign included, so that the general reader
    // sees the whole text.
    if (!digits || letter || next == u'.') {
        cursor_ = start;
        return false;
    }
    cursor_ = i;
    *value = negative ? -number : number;
    return true;
}

bool EXFileImporter::EXFileStream::ReadSimpleInteger(std::int32_t* value) {
    const std::uint32_t start = cursor_;
    bool negative;
    if (!SkipSign(&negative)) {
        cursor_ = start;
        return false;
    }
    // Wrapping arithmetic, as the general reader's.
    std::uint64_t number = 0;
    std::uint32_t i = cursor_;
    for (; i < length_ && storage_[i] >= u'0' && storage_[i] <= u'9'; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(storage_[i] - u'0');
    }
    const char16_t next = i < length_ ? storage_[i] : 0;
    const bool letter = (next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z');
    // "3.7" is turned down here at its point and left to the general reader.
    if (i == cursor_ || letter || next == u'.') {
        cursor_ = start;
        return false;
    }
    cursor_ = i;
    // Negating the unsigned value is defined for every input. For 5 it gives 2^64 - 5, whose low
    // 32 bits are those of -5; likewise 4294967297 comes out as 1.
    if (negative) {
        number = 0 - number;
    }
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    return true;
}

// The radix test looks at the same text as the quick attempt, whose failure moved nothing. On an
// error *value is left unset.
KBXError EXFileImporter::EXFileStream::ReadNumber(double* value) {
    if (ReadSimpleReal(value)) {
        return kbxErrorSuccess;
    }
    // Radix 0 means digits and at most one point: no suffix, no exponent.
    if (GetNumberRadix() != 0) {
        return Fail(xfile_messages::kBadNumber);
    }
    *value = GetRealNumber(10);
    return kbxErrorSuccess;
}

// *value is already stored when the semicolon is checked, so a missing ';' leaves the number
// behind together with the error.
KBXError EXFileImporter::EXFileStream::ReadReal(float* value) {
    double number;
    const KBXError result = ReadNumber(&number);
    if (result != kbxErrorSuccess) {
        return result;
    }
    *value = static_cast<float>(number);
    return ExpectSemicolon();
}

KBXError EXFileImporter::EXFileStream::ReadIndex(std::int32_t* value) {
    if (ReadSimpleInteger(value)) {
        return kbxErrorSuccess;
    }
    if (GetNumberRadix() != 0) {
        return Fail(xfile_messages::kBadNumber);
    }
    *value = GetInteger(10);
    return kbxErrorSuccess;
}

KBXError EXFileImporter::EXFileStream::ReadInteger(std::int32_t* value) {
    const KBXError result = ReadIndex(value);
    return result != kbxErrorSuccess ? result : ExpectSemicolon();
}

KBXError EXFileImporter::EXFileStream::ExpectSemicolon() {
    return TestChar(u";") != 0 ? kbxErrorSuccess : Fail(xfile_messages::kSemicolonMissing);
}

KBXError EXFileImporter::EXFileStream::ReadSeparator(bool* end) {
    const char16_t c = TestChar(u",;");
    if (c == 0) {
        return Fail(xfile_messages::kCommaMissing);
    }
    *end = c == u';';
    return kbxErrorSuccess;
}

KBXError EXFileImporter::EXFileStream::ReadIndexList(std::vector<std::uint32_t>& out) {
    std::int32_t count;
    KBXError result = ReadInteger(&count);
    // "0;" is a complete list: no second ';' is read for it.
    if (result != kbxErrorSuccess || count == 0) {
        return result;
    }
    // Both "3;0,1,2;" and "2;0,1,2;" append 0, 1 and 2, since only the ';' stops the loop. Every
    // round reads an index and a separator or fails.
    for (bool end = false; !end;) {
        std::int32_t index;
        result = ReadIndex(&index);
        if (result == kbxErrorSuccess) {
            result = ReadSeparator(&end);
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
        // A negative index turns into a huge one (-1 becomes 4294967295), so the caller's single
        // upper-bound check catches it too. After an error, the indices appended earlier stay in
        // `out`.
        out.push_back(static_cast<std::uint32_t>(index));
    }
    return kbxErrorSuccess;
}

KBXError EXFileImporter::EXFileStream::OpenObject(EWideString* name) {
    std::int32_t kind;
    EWideString token = GetToken(&kind);
    if (kind == kTokenSingle && XFileTokenIs(token, u"{")) {
        if (name != nullptr) {
            name->Empty();
        }
        return kbxErrorSuccess;
    }
    // The token just read can only be a name, so '{' must come next. *name is written on success
    // alone.
    if (kind == kTokenEnd || TestChar(u"{") == 0) {
        return Fail(xfile_messages::kBraceMissing);
    }
    if (name != nullptr) {
        *name = token;
    }
    return kbxErrorSuccess;
}

KBXError EXFileImporter::EXFileStream::SkipObjectBody() {
    // A counter, not recursion: any nesting depth is safe.
    std::uint64_t depth = 1;
    for (;;) {
        const char16_t c = TestChar(u"{}\"");
        if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (--depth == 0) {
                return kbxErrorSuccess;
            }
        } else if (c == u'"') {
            // Braces inside quotes must not change the depth, hence the jump to the closing quote.
            if (SkipToChar(u'"') != 0) {
                return Fail(xfile_messages::kQuoteNotClosed);
            }
            // Steps over the closing quote, which the next round would otherwise take for an
            // opening one.
            ++cursor_;
        } else if (IsEnd()) {
            return kbxErrorSuccess;
        } else {
            SkipToken(nullptr);
        }
    }
}

KBXError EXFileImporter::EXFileStream::SkipDataObject() {
    const KBXError result = OpenObject(nullptr);
    return result != kbxErrorSuccess ? result : SkipObjectBody();
}

KBXError EXFileImporter::EXFileStream::ReadQuoted(EWideString* text) {
    if (TestChar(u"\"") == 0) {
        return Fail(xfile_messages::kQuoteNotClosed);
    }
    // For "a.bmp" in quotes, start is at the 'a' and the cursor stops on the closing quote, giving
    // a length of 5.
    const std::uint32_t start = cursor_;
    if (SkipToChar(u'"') != 0) {
        return Fail(xfile_messages::kQuoteNotClosed);
    }
    *text = EWideString(storage_ + start, cursor_ - start);
    ++cursor_;
    return kbxErrorSuccess;
}

void EXFileImporter::EXFileStream::SkipOptionalIdentifier() {
    if (TestChar(u"<") != 0) {
        SkipToChar(u'>');
        // An unclosed '<' runs to the end without an error; the cursor must not step beyond it.
        if (!IsEnd()) {
            ++cursor_;
        }
    }
}

// `kind` must not be null, as it is read back here. The end of the text is not a separator, so the
// loop stops there.
EWideString EXFileImporter::EXFileStream::GetObjectToken(std::int32_t* kind) {
    for (;;) {
        EWideString token = GetToken(kind);
        const bool separator = *kind == kTokenSingle && token.GetLength() == 1 &&
                               (token.GetAt(0) == u';' || token.GetAt(0) == u',');
        if (!separator) {
            return token;
        }
    }
}
