#pragma once
// The number texts of the strings: decimal and hexadecimal integers with a width,
// and reals with a number of decimals. Each writes ASCII into a caller's buffer
// and returns the length; the buffer needs kbxFormat*Size() bytes.
#include <cstdint>

// Bytes a decimal or hexadecimal text of width w needs (its terminating NUL too).
std::uint32_t kbxFormatIntegerSize(std::int32_t width);
// The storage capacity the strings give a formatted integer: w if w > 15, else 16.
inline std::uint32_t kbxFormatIntegerCapacity(std::int32_t width) {
    return width > 15 ? static_cast<std::uint32_t>(width) : 16;
}

// Decimal: a leading '-' for negative values; width > 0 gives exactly `width`
// characters in all (zero-filled on the left, or only the low digits when the
// value is wider), width <= 0 all digits. Returns the length.
std::uint32_t kbxFormatDecimal(char* out, std::int32_t value, std::int32_t width);
// Hexadecimal in upper case: width >= 1 gives exactly `width` digits (zero-filled
// or only the low digits), else all digits. Returns the length.
std::uint32_t kbxFormatHexadecimal(char* out, std::uint32_t value, std::int32_t width);

// Bytes a real text needs, NUL included.
constexpr std::uint32_t kFormatRealSize = 48;
// Fixed-point real: decimals > 0 gives exactly that many fraction digits (at most
// 18), decimals <= 0 up to 9 without trailing zeros; always a point. Values whose
// scaled form does not fit 63 bits (and NaN, infinities) give "0.0" behind the
// sign. Returns the length.
std::uint32_t kbxFormatReal(char* out, double value, std::int32_t decimals);
