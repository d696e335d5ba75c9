#pragma once
// EString: a narrow string of bytes in the ANSI code page (UTF-8 on this
// platform), NUL-terminated, with its storage in the global heap.
//
// Operations that need memory leave the string as it was when the heap refuses
// (an append then appends nothing); they never throw.
#include "foundation/character_buffer.h"

#include <cstdint>

class EString : public ECharacterBuffer<char> {
    KBX_DECLARE_CLASS("EString", ECharacterBuffer<char>)

public:
    // An empty string (capacity 1).
    EString();
    // A copy of a NUL-terminated text; null gives an empty string. Capacity
    // n + n/2 + 1.
    EString(const char* text); // NOLINT: implicit like a literal
    // The first n bytes of a text (which may contain NULs).
    EString(const char* text, std::uint32_t n);
    // A copy with the source's capacity.
    EString(const EString& other);
    // Converts UTF-16 text of `length` units (-1: up to the NUL) to ANSI text;
    // unpaired surrogates become U+FFFD.
    EString(const char16_t* text, std::int32_t length = -1);
    // Decimal text of a signed value: width > 0 gives exactly `width` characters
    // including a '-' (5 with width 3 is "005", -5 is "-05", 1234 with width 2 is
    // "34"); width <= 0 all digits. Capacity max(width, 16).
    EString(std::int32_t value, std::int32_t width);
    // Upper-case hexadecimal text: width >= 1 gives exactly `width` digits, else
    // all digits. Capacity max(width, 16).
    EString(std::uint32_t value, std::int32_t width);
    // Fixed-point text with `decimals` fraction digits (decimals <= 0: up to 9,
    // trailing zeros dropped, and nothing behind the point of a whole number).
    EString(double value, std::int32_t decimals);
    ~EString() override = default;

    EString& operator=(const EString& other);
    EString& operator=(const char* text);
    // Converts UTF-16 text up to its NUL; null gives an empty string.
    EString& operator=(const char16_t* text);

    // Replaces the text with UTF-16 text converted to Shift_JIS (code page 932)
    // bytes, as the data that is defined as Shift_JIS needs. Characters Shift_JIS
    // lacks become '?'. False (unchanged) when memory runs out.
    [[nodiscard]] bool AssignShiftJis(const char16_t* text, std::int32_t length = -1);

    // Appending grows the storage to L + L/2 + 1 when the new length L reaches
    // the capacity.
    EString& operator+=(char c);
    EString& operator+=(const char* text);
    EString& operator+=(const EString& other);
    EString& Append(const char* text, std::uint32_t n);

    // The byte at an index, or 0 at and beyond the length.
    char GetAt(std::uint32_t index) const { return index < length_ ? storage_[index] : 0; }

    // Compares with a text, ignoring the case of a-z only (other bytes, also those
    // of 128 and up, compare as they are). A string without storage gives -1
    // against a text and 0 against null; a string with storage gives -1 (empty)
    // or 0 (not empty) against null. Otherwise the difference of the first unequal
    // bytes (unsigned, upper-cased), or minus the text's byte behind the string's
    // length.
    int CompareNoCase(const char* text) const;

    // Path parts; both '\' and '/' separate.
    // The address inside the string behind the last separator (the whole string
    // when there is none). Valid until the string changes.
    const char* GetFileName() const;
    // The address behind the last '.' that no separator follows; the end of the
    // string (an empty text) when there is none.
    const char* GetFileExtension() const;
    // Everything up to and including the last separator (empty when there is none).
    EString GetDirectory() const;

private:
    void FormatInteger(std::uint32_t capacity, bool hex, std::uint32_t value, std::int32_t width);
};

// A new string holding a followed by b.
EString operator+(const EString& a, const EString& b);
EString operator+(const EString& a, const char* b);

// The library's byte-string comparison: null and empty texts are equal; a null
// text against a non-empty one gives -1 when the null one is first, else 1;
// otherwise the difference of the first unequal bytes as unsigned values, or 0.
int kbxCompareString(const char* a, const char* b);
