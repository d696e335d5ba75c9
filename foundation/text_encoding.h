#pragma once
// The byte encodings of the XML text: converters between UTF-16 text
// (EWideString) and bytes (EString).
//
// Code 0, named "Shift_JIS" after the systems the files come from, is the ANSI
// conversion of the strings: on this platform it writes UTF-8 and reads UTF-8,
// falling back to Shift_JIS for bytes that are not valid UTF-8, so files written
// on Japanese Windows systems still read. ISO-2022-JP goes through real Shift_JIS
// (code page 932) bytes.
#include "foundation/error.h"
#include "foundation/string.h"
#include "foundation/wide_string.h"

#include <cstdint>

enum : std::int32_t {
    kbxEncodingShiftJis = 0,  // "Shift_JIS": the ANSI conversion (see above)
    kbxEncodingUtf8 = 1,      // "utf-8"
    kbxEncodingIso2022Jp = 2, // "iso-2022-jp": 7-bit JIS with escape sequences
};

// Returned (as its address) for an encoding code other than 0, 1 and 2.
extern const char kbxMessageInvalidEncoding[];

// Decodes the bytes of `source` into `target`. UTF-8 is read leniently: a lead
// byte's one bits give the count of continuation bytes (fewer at the end of the
// data), continuation bytes' top bits are ignored, and each character becomes
// one unit (the low 16 bits of its value). ISO-2022-JP switches on ESC $ B / ESC
// $ @ and ESC ( B / ESC ( J. Safe on hostile bytes. Returns 0,
// kbxMessageInvalidEncoding, or 1 when memory runs out (target unchanged on
// failure).
[[nodiscard]] KBXError DecodeText(EWideString& target, const EString& source,
                                  std::int32_t encoding);

// Decodes n bytes into `out`, which must have room for n units (no encoding gives
// more units than bytes), as DecodeText does; *count gets the units written
// (nothing is terminated). Safe on hostile bytes. Returns 0,
// kbxMessageInvalidEncoding (nothing written), or 1 when memory runs out.
[[nodiscard]] KBXError DecodeTextUnits(const char* bytes, std::uint32_t n, std::int32_t encoding,
                                       char16_t* out, std::uint32_t* count);

// Encodes `source` into `target`. UTF-8 writes every unit as one to three bytes
// (surrogates one by one). ISO-2022-JP writes double-byte runs between ESC $ B and
// ESC ( B; characters Shift_JIS lacks become '?'. Returns 0,
// kbxMessageInvalidEncoding, or 1 when memory runs out (target unchanged on
// failure).
[[nodiscard]] KBXError EncodeText(EString& target, const EWideString& source,
                                  std::int32_t encoding);
