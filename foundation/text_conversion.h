#pragma once
// Conversions between narrow text and UTF-16.
//
// The narrow "ANSI" text of this platform is UTF-8. Narrow text that is not valid
// UTF-8 was most likely made on a Japanese Windows system, so it is decoded as
// Shift_JIS (code page 932) instead; the choice is made for the whole text. Data
// that is defined as Shift_JIS bytes uses the explicit Shift_JIS pair below.
//
// Every function accepts hostile input: invalid sequences become U+FFFD when
// decoding and '?' when encoding to Shift_JIS; nothing is read or written outside
// the given ranges.
#include <cstdint>

// UTF-16 units narrow text of n bytes can need at most (one per byte).
constexpr std::uint32_t kbxMaxWideUnits(std::uint32_t bytes) {
    return bytes;
}

// Converts n bytes of ANSI text (UTF-8, or Shift_JIS when not valid UTF-8) into
// `out`, which must hold at least n units. Returns the units written.
std::uint32_t kbxAnsiToWide(const char* text, std::uint32_t n, char16_t* out);

// Bytes of ANSI (UTF-8) text that n UTF-16 units need; unpaired surrogates count
// as U+FFFD.
std::uint64_t kbxWideToAnsiLength(const char16_t* text, std::uint32_t n);
// Converts n UTF-16 units to UTF-8 into `out`, which must hold
// kbxWideToAnsiLength(text, n) bytes. Returns the bytes written.
std::uint32_t kbxWideToAnsi(const char16_t* text, std::uint32_t n, char* out);

// True when the n bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool kbxIsValidUtf8(const char* text, std::uint32_t n);

// Converts n bytes of Shift_JIS (code page 932) into `out`, which must hold at
// least n units. Returns the units written.
std::uint32_t kbxShiftJisToWide(const char* text, std::uint32_t n, char16_t* out);
// Converts n UTF-16 units to Shift_JIS into `out`, which must hold 2 * n bytes;
// characters Shift_JIS lacks become '?'. Returns the bytes written.
std::uint32_t kbxWideToShiftJis(const char16_t* text, std::uint32_t n, char* out);

// The double-byte lead-byte test of the ANSI code page. UTF-8 has no lead bytes in
// that sense (no trail byte can equal an ASCII separator), so it is always false.
constexpr bool kbxIsAnsiLeadByte(unsigned char) {
    return false;
}
