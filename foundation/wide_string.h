#pragma once
// EWideString: a string of UTF-16 units, NUL-terminated, with its storage in the
// global heap. Same growth rules and failure behaviour as EString.
#include "foundation/character_buffer.h"

#include <cstdint>

class EWideString : public ECharacterBuffer<char16_t> {
    KBX_DECLARE_CLASS("EWideString", ECharacterBuffer<char16_t>)

public:
    // An empty string (capacity 1).
    EWideString();
    // An empty string without storage yet (capacity 0; GetText() gives an empty
    // text); the first change allocates. For members that mostly stay empty, such
    // as the contents of an element.
    struct NoStorage {};
    explicit EWideString(NoStorage) {}
    // A copy of a NUL-terminated text; null gives an empty string. Capacity
    // n + n/2 + 1.
    EWideString(const char16_t* text); // NOLINT: implicit like a literal
    // The first n units of a text (which may contain NULs).
    EWideString(const char16_t* text, std::uint32_t n);
    // A copy with the source's capacity.
    EWideString(const EWideString& other);
    // Converts ANSI text of `length` bytes (-1: up to the NUL): UTF-8, or
    // Shift_JIS when the bytes are not valid UTF-8. Hostile bytes are safe.
    EWideString(const char* text, std::int32_t length = -1);
    // Decimal text of a signed value with a width, as EString formats it.
    EWideString(std::int32_t value, std::int32_t width);
    // Fixed-point text with decimals, as EString formats it.
    EWideString(double value, std::int32_t decimals);
    ~EWideString() override = default;

    EWideString& operator=(const EWideString& other);
    EWideString& operator=(const char16_t* text);
    // Converts ANSI text up to its NUL; null gives an empty string.
    EWideString& operator=(const char* text);

    // Replaces the text with n bytes of ANSI text converted (see the constructor).
    // False (unchanged) when memory runs out.
    [[nodiscard]] bool AssignAnsi(const char* text, std::uint32_t n);
    // Replaces the text with n bytes decoded as Shift_JIS (code page 932), for the
    // data that is defined as Shift_JIS. Invalid bytes become U+FFFD. False
    // (unchanged) when memory runs out.
    [[nodiscard]] bool AssignShiftJis(const char* bytes, std::uint32_t n);

    EWideString& operator+=(char16_t c);
    EWideString& operator+=(const char16_t* text);
    EWideString& operator+=(const EWideString& other);
    EWideString& Append(const char16_t* text, std::uint32_t n);

    // The unit at an index, or 0 at and beyond the length.
    char16_t GetAt(std::uint32_t index) const { return index < length_ ? storage_[index] : 0; }
    // Index of the first `unit` at or behind `from`, or -1.
    std::int32_t Find(char16_t unit, std::uint32_t from = 0) const;

    // Compares with a text unit by unit, case-sensitively: the difference of the
    // first unequal units, and a text that is a prefix of the other sorts first.
    // Null counts as empty.
    int Compare(const char16_t* text) const;
    // Compares with a text ignoring the case of a-z (see EString::CompareNoCase).
    int CompareNoCase(const char16_t* text) const;
    // Path parts, as EString's: file name, extension, directory.
    const char16_t* GetFileName() const;
    const char16_t* GetFileExtension() const;
    EWideString GetDirectory() const;

protected:
    // Replaces the text with n ASCII characters widened (capacity n + n/2 + 1).
    void AssignAscii(const char* text, std::uint32_t n);
    // Takes over another string's storage (the other is left without storage).
    void TakeStorage(EWideString& other);
};

EWideString operator+(const EWideString& a, const EWideString& b);
EWideString operator+(const EWideString& a, const char16_t* b);
