#pragma once
// The number reader of the Shade text importer, and the conversions of its
// numbers to integers.
//
// A Shade export writes every number inside an attribute value ("1 0.5 -2",
// "1.5e2, 3"). A number is an optional sign, then digits with at most one point
// (it must begin with a digit: ".5" is no number), then optionally `e` or `E` and an
// integer exponent. The unit that ends a number is consumed, so one separator of
// any kind may follow each number.
#include <cstdint>

class EDescription;
class EStreamWideString;
class EWideString;

// Reads up to `n` numbers from the stream's cursor into `out`; returns how many were
// read (reading stops at the first thing that is no number). Hostile text is safe.
std::uint32_t ReadShadeNumbers(EStreamWideString& stream, double* out, std::uint32_t n);

// Reads up to `n` numbers from the value of the attribute `name` (exact name) of
// `element`. Returns 0 when the element is null or the attribute is missing.
std::uint32_t ReadShadeAttribute(const EDescription* element, const char16_t* name, double* out,
                                 std::uint32_t n);

// A number as a 32-bit integer, truncated toward zero. Values that do not fit, and
// NaN, give INT32_MIN, as the processor's own conversion does, so hostile numbers
// have one defined result.
std::int32_t ShadeTruncate(double value);
// The same, rounded to the nearest integer (halves to even).
std::int32_t ShadeRound(double value);
