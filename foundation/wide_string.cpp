/*
 * Implements the UTF-16 string on top of the character buffer base class, which supplies the
 * storage, length and capacity that the methods here share. Text that is already UTF-16 goes
 * straight to the base's assign and append calls. Narrow text and numbers are first converted in a
 * temporary string, so a failed conversion does not disturb the current text. The constructors
 * finish with EnsureStorage, whether or not the assignment before it succeeded.
 */
#include "foundation/wide_string.h"

#include "foundation/detail/text_algorithms.h"
#include "foundation/heap.h"
#include "foundation/number_format.h"
#include "foundation/text_conversion.h"

#include <cstring>

namespace {

// ASCII number text widened unit by unit.
void WidenAscii(char16_t* out, const char* text, std::uint32_t n) {
    // Runs to n inclusive to copy the terminator, so text[n] must be readable and out needs n + 1
    // units. The cast keeps a byte of 128 or more from being sign-extended where char is signed.
    for (std::uint32_t i = 0; i <= n; ++i) {
        out[i] = static_cast<unsigned char>(text[i]);
    }
}

} // namespace

EWideString::EWideString() {
    EnsureStorage();
}

EWideString::EWideString(const char16_t* text) {
    AssignUnits(text, CountUnits(text));
    EnsureStorage();
}

EWideString::EWideString(const char16_t* text, std::uint32_t n) {
    // A null text counts as empty whatever n says.
    AssignUnits(text, text != nullptr ? n : 0);
    EnsureStorage();
}

// The base is default-constructed on purpose; the contents arrive through CopyUnits.
EWideString::EWideString(const EWideString& other) : ECharacterBuffer<char16_t>() {
    CopyUnits(other);
    EnsureStorage();
}

EWideString::EWideString(const char* text, std::int32_t length) {
    if (text != nullptr) {
        const std::uint32_t n = length < 0 ? static_cast<std::uint32_t>(std::strlen(text))
                                           : static_cast<std::uint32_t>(length);
        (void)AssignAnsi(text, n);
    }
    EnsureStorage();
}

EWideString::EWideString(std::int32_t value, std::int32_t width) {
    // Formatted as narrow text, then converted: the capacity follows the
    // converted length.
    const std::uint32_t size = kbxFormatIntegerSize(width);
    // When this allocation fails, the number is dropped and the constructor goes on to
    // EnsureStorage.
    auto* text = static_cast<char*>(kbxHeapAllocate(nullptr, size, 0));
    if (text != nullptr) {
        AssignAscii(text, kbxFormatDecimal(text, value, width));
        kbxHeapFree(nullptr, text, 0);
    }
    EnsureStorage();
}

EWideString::EWideString(double value, std::int32_t decimals) {
    char text[kFormatRealSize];
    AssignAscii(text, kbxFormatReal(text, value, decimals));
    EnsureStorage();
}

void EWideString::AssignAscii(const char* text, std::uint32_t n) {
    EWideString widened;
    // UINT32_MAX is refused because n + 1 would wrap to 0.
    if (n == UINT32_MAX || !widened.ResizeStorage(n + 1)) {
        return;
    }
    WidenAscii(widened.storage_, text, n);
    widened.length_ = n;
    AssignUnits(widened.storage_, n);
}

EWideString& EWideString::operator=(const EWideString& other) {
    CopyUnits(other);
    return *this;
}

EWideString& EWideString::operator=(const char16_t* text) {
    AssignUnits(text, CountUnits(text));
    return *this;
}

EWideString& EWideString::operator=(const char* text) {
    if (text == nullptr) {
        AssignUnits(u"", 0);
    } else {
        (void)AssignAnsi(text, static_cast<std::uint32_t>(std::strlen(text)));
    }
    return *this;
}

// Works in a temporary and takes over its storage as the last step, so each false return leaves
// this string as it was.
bool EWideString::AssignAnsi(const char* text, std::uint32_t n) {
    EWideString converted;
    // Narrow text never gives more units than it has bytes.
    if (n == UINT32_MAX || !converted.ResizeStorage(n + 1)) {
        return false;
    }
    converted.length_ = kbxAnsiToWide(text, n, converted.storage_);
    converted.storage_[converted.length_] = 0;
    // The converted text keeps the usual capacity of a text of its length.
    if (!converted.AssignUnits(converted.storage_, converted.length_)) {
        return false;
    }
    TakeStorage(converted);
    return true;
}

// Same steps as AssignAnsi, but the bytes are decoded as Shift_JIS even when they would be valid
// UTF-8.
bool EWideString::AssignShiftJis(const char* bytes, std::uint32_t n) {
    EWideString converted;
    if (n == UINT32_MAX || !converted.ResizeStorage(n + 1)) {
        return false;
    }
    converted.length_ = kbxShiftJisToWide(bytes, n, converted.storage_);
    converted.storage_[converted.length_] = 0;
    if (!converted.AssignUnits(converted.storage_, converted.length_)) {
        return false;
    }
    TakeStorage(converted);
    return true;
}

void EWideString::TakeStorage(EWideString& other) {
    // Without this test a string given to itself would free its block and then keep the dangling
    // pointer.
    if (&other == this) {
        return;
    }
    FreeStorage();
    storage_ = other.storage_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    // The block now belongs to this string; other must forget it, or two strings would own the
    // same memory.
    other.storage_ = nullptr;
    other.length_ = other.capacity_ = 0;
}

EWideString& EWideString::operator+=(char16_t c) {
    AppendUnits(&c, 1);
    return *this;
}

EWideString& EWideString::operator+=(const char16_t* text) {
    AppendUnits(text, CountUnits(text));
    return *this;
}

EWideString& EWideString::operator+=(const EWideString& other) {
    // Uses the stored length instead of counting, so NULs inside other are appended too.
    AppendUnits(other.GetText(), other.length_);
    return *this;
}

EWideString& EWideString::Append(const char16_t* text, std::uint32_t n) {
    if (text != nullptr) {
        AppendUnits(text, n);
    }
    return *this;
}

std::int32_t EWideString::Find(char16_t unit, std::uint32_t from) const {
    // A start at or beyond the length gives -1, and the terminator is not searched, though a NUL
    // within the length can be found.
    for (std::uint32_t i = from; i < length_; ++i) {
        if (storage_[i] == unit) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

int EWideString::Compare(const char16_t* text) const {
    if (text == nullptr) {
        text = u"";
    }
    const char16_t* own = GetText();
    for (std::uint32_t i = 0; i < length_; ++i) {
        if (text[i] == 0) {
            return 1; // the text ends first (also at a NUL this string carries)
        }
        if (own[i] != text[i]) {
            return static_cast<int>(own[i]) - static_cast<int>(text[i]);
        }
    }
    // The loop met no NUL in the first length_ units of text, so this index is still readable.
    // Equal texts give 0; "ab" against "abc" gives -99, the negated 'c'.
    return -static_cast<int>(text[length_]);
}

int EWideString::CompareNoCase(const char16_t* text) const {
    // Passes storage_ itself, not GetText(), so the helper decides the result for a string whose
    // storage is null.
    return foundation::detail::CompareNoCase(storage_, length_, text);
}

const char16_t* EWideString::GetFileName() const {
    // Points into this string's text, so the result is valid until the string changes.
    return GetText() + foundation::detail::FileNameIndex(GetText(), length_);
}

const char16_t* EWideString::GetFileExtension() const {
    return GetText() + foundation::detail::ExtensionIndex(GetText(), length_);
}

EWideString EWideString::GetDirectory() const {
    // Uses the index of GetFileName as a length, so directory and file name together always make
    // up the whole text.
    return EWideString(GetText(), foundation::detail::FileNameIndex(GetText(), length_));
}

EWideString operator+(const EWideString& a, const EWideString& b) {
    // Built from pointer and length, so NULs inside a are kept.
    EWideString result(a.GetText(), a.GetLength());
    result += b;
    return result;
}

EWideString operator+(const EWideString& a, const char16_t* b) {
    EWideString result(a.GetText(), a.GetLength());
    // b is counted up to its NUL, unlike the overload above, which takes the stored length.
    result += b;
    return result;
}
