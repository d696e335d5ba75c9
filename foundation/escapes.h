#pragma once
// The two ways the XML text protects special characters in attribute values and
// character data: backslash escapes and XML entities. All four work on UTF-16
// text, accept hostile text and run in linear time.
#include "foundation/error.h"
#include "foundation/wide_string.h"

#include <cstdint>

// Replaces, in place, every backslash sequence: up to three octal digits, x and
// up to three hexadecimal digits (no digit gives unit 0), or one of the letters
// n r t v b a f ? \ " ' by its unit. Before anything else the backslash is
// dropped and the unit behind it stays. Returns 0.
[[nodiscard]] KBXError DecodeBackslashEscapes(EWideString& text);

// Replaces, in place, every unit below 32, double quote, apostrophe and
// backslash: \n, \r, \t and \\ for the four that have letters, \x and two upper-
// case hexadecimal digits for the rest, with a 0 in front of the digits when a
// hexadecimal digit follows in the text (so that a reader's three-digit limit
// ends the number). Returns 0, or 1 when memory runs out (text unchanged).
[[nodiscard]] KBXError EncodeBackslashEscapes(EWideString& text);

// Replaces, in place, each reference between & and the next ; (spaces inside
// trimmed): # and decimal digits (the digits up to the first non-digit give the
// unit, its low 16 bits), or one of lt gt quot amp nbsp (nbsp is a plain space).
// Anything else stays as it is. Returns 0.
[[nodiscard]] KBXError DecodeEntities(EWideString& text);

// Writes `source` into `target` with < > " & and space as &lt; &gt; &quot; &amp;
// &nbsp; and every unit below 32 as &# and its decimal value and ;. With an
// indent level of 0 or more, a line feed that more text follows is also followed
// by a real line break (CR LF) and that many tabs, which the reader drops again.
// Returns 0, or 1 when memory runs out.
[[nodiscard]] KBXError EncodeEntities(EWideString& target, const EWideString& source,
                                      std::int32_t indent);
