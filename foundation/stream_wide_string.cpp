/*
 * The loaders fill the text and, on success, put the cursor back to 0; the scanning methods then
 * move it forward, comparing it with length_ before they read a unit. GetWord and GetToken are
 * built from the smaller steps: skip spaces, note the start, let SkipToSpace or SkipToken advance,
 * then copy the span between. The two character sets decide where SkipToken ends a token, so both
 * constructors fill them before any scanning.
 */
#include "foundation/stream_wide_string.h"

#include "foundation/file_object.h"
#include "foundation/heap.h"
#include "foundation/text_conversion.h"

#include <cstring>

EStreamWideString::EStreamWideString() {
    SetDelimiters(kDefaultDelimiters);
    SetSingleCharacters(kDefaultSingles);
}

EStreamWideString::EStreamWideString(const char16_t* text) : EWideString(text) {
    SetDelimiters(kDefaultDelimiters);
    SetSingleCharacters(kDefaultSingles);
}

void EStreamWideString::SetDelimiters(const std::uint32_t words[4]) {
    std::memcpy(delimiters_, words, sizeof(delimiters_));
}

void EStreamWideString::SetSingleCharacters(const std::uint32_t words[4]) {
    std::memcpy(singles_, words, sizeof(singles_));
}

bool EStreamWideString::LoadText(const char16_t* text, std::uint32_t n) {
    // A null text counts as empty whatever n says. The cursor is reset after the assignment has
    // worked, so a failure leaves text and position as they were.
    if (!AssignUnits(text, text != nullptr ? n : 0)) {
        return false;
    }
    cursor_ = 0;
    return true;
}

void EStreamWideString::ResetText() {
    if (ResizeStorage(15)) {
        // The first unit is the text's single NUL and the second terminates it, since length_ is
        // 1. SkipSpace treats that NUL as space and reports the end.
        storage_[0] = 0;
        storage_[1] = 0;
        length_ = 1;
    }
    cursor_ = 0;
}

KBXError EStreamWideString::LoadTextFile(KBXFileObject* file) {
    const std::uint32_t start = file->GetPosition();
    unsigned char mark[2];
    if (file->Read(mark, 2) == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        return LoadUnicodeText(file);
    }
    // The two bytes tried as a mark belong to the text, so the position goes back to where it
    // began. This also covers a file with fewer than two bytes left.
    file->Seek(static_cast<std::int32_t>(start), KBXFileObject::kSeekBegin);
    return LoadAnsiText(file);
}

namespace {

// Bytes from the position to the end; 0 when the position lies beyond it.
std::uint32_t BytesLeft(KBXFileObject* file) {
    const std::uint32_t length = file->GetLength();
    const std::uint32_t position = file->GetPosition();
    return position < length ? length - position : 0;
}

} // namespace

KBXError EStreamWideString::LoadAnsiText(KBXFileObject* file) {
    const std::uint32_t n = BytesLeft(file);
    // n + 1 would wrap to 0 here, and the terminator would have no room.
    if (n == UINT32_MAX) {
        return kbxErrorGeneral;
    }
    auto* bytes = static_cast<char*>(kbxHeapAllocate(nullptr, n + 1, 0));
    if (bytes == nullptr) {
        return kbxErrorGeneral;
    }
    KBXError result = kbxErrorGeneral;
    if (file->Read(bytes, n) == n) {
        bytes[n] = 0;
        // Converted as a NUL-terminated text: a NUL byte ends it.
        if (AssignAnsi(bytes, static_cast<std::uint32_t>(std::strlen(bytes)))) {
            cursor_ = 0;
            result = kbxErrorSuccess;
        }
    }
    kbxHeapFree(nullptr, bytes, 0);
    return result;
}

KBXError EStreamWideString::LoadUnicodeText(KBXFileObject* file) {
    // Five bytes left give 2 units, so 4 bytes are read and the fifth is ignored.
    const std::uint32_t units = BytesLeft(file) / 2;
    if (!SetLength(units)) {
        return kbxErrorGeneral;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(storage_);
    const std::uint32_t got = file->Read(bytes, units * 2);
    // The file's units are little-endian; turn them into native units in place.
    const std::uint32_t whole = got / 2;
    for (std::uint32_t i = 0; i < whole; ++i) {
        // Both bytes are read before the unit overwrites the same two, which makes the conversion
        // in place work. Bytes 41 00 become 0x0041 on any byte order.
        const auto u = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        storage_[i] = u;
    }
    // A short read keeps the whole units that came: 5 bytes out of 8 leave 2 units, and the call
    // still reports an error.
    length_ = whole;
    storage_[whole] = 0;
    cursor_ = 0;
    return got == units * 2 ? kbxErrorSuccess : kbxErrorGeneral;
}

int EStreamWideString::SkipSpace() {
    while (cursor_ < length_ && storage_[cursor_] <= 32) {
        ++cursor_;
    }
    return cursor_ >= length_ ? 1 : 0;
}

int EStreamWideString::SkipLine() {
    while (cursor_ < length_) {
        const char16_t c = storage_[cursor_++];
        if (c == u'\n' || c == u'\r') {
            // Only the opposite character completes a pair, so CR LF is one break while LF LF is
            // two and the blank line between them survives.
            const char16_t pair = c == u'\n' ? u'\r' : u'\n';
            if (cursor_ < length_ && storage_[cursor_] == pair) {
                ++cursor_;
            }
            break;
        }
    }
    return cursor_ >= length_ ? 1 : 0;
}

int EStreamWideString::SkipToSpace() {
    while (cursor_ < length_ && storage_[cursor_] > 32) {
        ++cursor_;
    }
    return cursor_ >= length_ ? 1 : 0;
}

int EStreamWideString::SkipToChar(char16_t unit, std::int32_t /*mode*/) {
    while (cursor_ < length_ && storage_[cursor_] != unit) {
        ++cursor_;
    }
    return cursor_ >= length_ ? 1 : 0;
}

void EStreamWideString::SkipToken(std::int32_t* kind) {
    const char16_t c = ReadUnit();
    std::int32_t k;
    // Tested before the delimiters, so a unit that is in both sets becomes a token of its own. At
    // the end of the text ReadUnit gives 0 and the cursor stays put.
    if (IsSingleCharacter(c)) {
        k = kTokenSingle;
    } else if (IsDelimiter(c)) {
        k = kTokenSymbols;
        // A run of symbols such as "==" is one token.
        while (cursor_ < length_) {
            const char16_t d = storage_[cursor_];
            // A space or a single-character token ends the run and is left for the next call.
            if (d <= 32 || !IsDelimiter(d) || IsSingleCharacter(d)) {
                break;
            }
            ++cursor_;
        }
    } else {
        k = kTokenWord;
        // Only the delimiter set ends a word; spaces do so as long as that set contains them.
        while (cursor_ < length_ && !IsDelimiter(storage_[cursor_])) {
            ++cursor_;
        }
    }
    if (kind != nullptr) {
        *kind = k;
    }
}

EWideString EStreamWideString::GetWord() {
    if (SkipSpace() != 0) {
        return EWideString();
    }
    const std::uint32_t start = cursor_;
    SkipToSpace();
    return EWideString(storage_ + start, cursor_ - start);
}

EWideString EStreamWideString::GetStringUntil(char16_t unit, std::int32_t mode) {
    const std::uint32_t start = cursor_;
    SkipToChar(unit, mode);
    // Copied before the cursor steps over the unit, so the result excludes it: "a,b" up to a comma
    // gives "a" and leaves the cursor on the b.
    EWideString result(storage_ != nullptr ? storage_ + start : u"", cursor_ - start);
    if (cursor_ < length_) {
        ++cursor_;
    }
    return result;
}

EWideString EStreamWideString::GetToken(std::int32_t* kind) {
    if (SkipSpace() != 0) {
        if (kind != nullptr) {
            *kind = kTokenEnd;
        }
        return EWideString();
    }
    const std::uint32_t start = cursor_;
    SkipToken(kind);
    return EWideString(storage_ + start, cursor_ - start);
}

char16_t EStreamWideString::TestChar(const char16_t* set) {
    // The spaces are consumed even when nothing matches or `set` is null; the unit after them
    // stays unread.
    if (SkipSpace() != 0 || set == nullptr) {
        return 0;
    }
    const char16_t c = storage_[cursor_];
    for (const char16_t* p = set; *p != 0; ++p) {
        if (*p == c) {
            ++cursor_;
            return c;
        }
    }
    return 0;
}
