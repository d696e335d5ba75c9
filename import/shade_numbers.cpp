/*
 * Reads decimal numbers out of attribute text and converts them to integers. ReadShadeAttribute
 * loads the value into a stream, and ReadShadeNumbers takes a sign and then the digits from it
 * until enough numbers are read or something else turns up. The integer conversions work
 * separately on the doubles that come out.
 */
#include "import/shade_numbers.h"

#include "foundation/description.h"
#include "foundation/stream_wide_string.h"

#include <cmath>

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// One number whose first digit is at the cursor.
double ReadOneNumber(EStreamWideString& stream) {
    double value = 0.0;
    double fraction = 0.1;
    bool point = false;
    while (!stream.IsEnd()) {
        const char16_t c = stream.ReadUnit();
        if (IsDigit(c)) {
            const int digit = c - u'0';
            if (point) {
                // For "1.25" the value goes 1, then 1 + 2 * 0.1, then 1.2 + 5 * 0.01.
                value += digit * fraction;
                fraction *= 0.1;
            } else {
                value = value * 10.0 + digit;
            }
        } else if (c == u'.' && !point) {
            point = true;
        } else if (c == u'e' || c == u'E') {
            // An "e" with no integer after it falls back to exponent 0, which leaves the value as
            // it is.
            const std::int32_t exponent = stream.GetInteger(0);
            value *= std::pow(10.0, static_cast<double>(exponent));
            break;
        } else {
            break; // a second point or any other unit ends the number
        }
    }
    return value;
}

} // namespace

std::uint32_t ReadShadeNumbers(EStreamWideString& stream, double* out, std::uint32_t n) {
    std::uint32_t count = 0;
    while (count < n) {
        const char16_t sign = stream.TestChar(u"+-");
        // Spaces may stand between the sign and its digits.
        stream.SkipSpace();
        if (stream.IsEnd() || !IsDigit(stream.PeekUnit())) {
            break;
        }
        const double value = ReadOneNumber(stream);
        out[count++] = sign == u'-' ? -value : value;
    }
    return count;
}

std::uint32_t ReadShadeAttribute(const EDescription* element, const char16_t* name, double* out,
                                 std::uint32_t n) {
    if (element == nullptr) {
        return 0;
    }
    const EWideString* value = element->FindAttrValue(name);
    if (value == nullptr) {
        return 0;
    }
    EStreamWideString stream;
    if (!stream.LoadText(value->GetText(), value->GetLength())) {
        return 0;
    }
    return ReadShadeNumbers(stream, out, n);
}

std::int32_t ShadeTruncate(double value) {
    // The range test is written so that NaN fails it too.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    // The open lower bound lets -2147483648.5 through, which truncates to -2147483648 and still
    // fits.
    return static_cast<std::int32_t>(value);
}

std::int32_t ShadeRound(double value) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return ShadeTruncate(std::nearbyint(value));
}
