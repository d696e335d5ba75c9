#include "foundation/number_format.h"

namespace {

// Writes `digits` digits of `value` in `base` from the right into out[0..digits).
void WriteDigits(char* out, std::uint64_t value, std::uint32_t digits, unsigned base) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (std::uint32_t i = digits; i > 0; --i) {
        out[i - 1] = kDigits[value % base];
        value /= base;
    }
}

std::uint32_t CountDigits(std::uint64_t value, unsigned base) {
    std::uint32_t n = 1;
    while (value >= base) {
        value /= base;
        ++n;
    }
    return n;
}

} // namespace

std::uint32_t kbxFormatIntegerSize(std::int32_t width) {
    // Ten decimal digits and a sign at most without a width.
    return (width > 11 ? static_cast<std::uint32_t>(width) : 11) + 1;
}

std::uint32_t kbxFormatDecimal(char* out, std::int32_t value, std::int32_t width) {
    std::uint32_t length = 0;
    // The magnitude is taken unsigned so that the most negative value keeps its
    // digits.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        out[length++] = '-';
        magnitude = 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
    std::uint32_t digits;
    if (width > 0) {
        digits =
            value < 0 ? static_cast<std::uint32_t>(width) - 1 : static_cast<std::uint32_t>(width);
    } else {
        digits = CountDigits(magnitude, 10);
    }
    WriteDigits(out + length, magnitude, digits, 10);
    length += digits;
    out[length] = 0;
    return length;
}

std::uint32_t kbxFormatHexadecimal(char* out, std::uint32_t value, std::int32_t width) {
    const std::uint32_t digits =
        width >= 1 ? static_cast<std::uint32_t>(width) : CountDigits(value, 16);
    WriteDigits(out, value, digits, 16);
    out[digits] = 0;
    return digits;
}

std::uint32_t kbxFormatReal(char* out, double value, std::int32_t decimals) {
    std::uint32_t length = 0;
    if (value < 0) {
        out[length++] = '-';
        value = -value;
    }
    // 10^18 is the largest power of ten a signed 64-bit scale holds.
    std::int32_t fraction = decimals > 0 ? decimals : 9;
    if (fraction > 18) {
        fraction = 18;
    }
    std::int64_t scale = 1;
    for (std::int32_t i = 0; i < fraction; ++i) {
        scale *= 10;
    }
    // A scaled value that does not fit 64 bits truncates to the most negative
    // integer on the processor; the text then says 0.0.
    const double scaled = value * static_cast<double>(scale) + 0.5;
    const std::int64_t rounded =
        scaled < 9223372036854775808.0 ? static_cast<std::int64_t>(scaled) : INT64_MIN;
    const std::int64_t integer = rounded / scale;
    if (integer < 0) {
        out[length++] = '0';
        out[length++] = '.';
        out[length++] = '0';
        out[length] = 0;
        return length;
    }
    const std::uint32_t digits = CountDigits(static_cast<std::uint64_t>(integer), 10);
    WriteDigits(out + length, static_cast<std::uint64_t>(integer), digits, 10);
    length += digits;
    out[length++] = '.';

    const double rest = (value - static_cast<double>(integer)) * static_cast<double>(scale) + 0.5;
    std::int64_t remainder = rest > 0 ? static_cast<std::int64_t>(rest) : 0;
    // Rounding error must not carry a tenth digit value into one position.
    if (remainder >= scale) {
        remainder = scale - 1;
    }
    for (std::int32_t i = 0; i < fraction; ++i) {
        if (remainder == 0 && decimals <= 0) {
            break;
        }
        scale /= 10;
        const std::int64_t digit = remainder / scale;
        out[length++] = static_cast<char>('0' + digit);
        remainder -= digit * scale;
    }
    out[length] = 0;
    return length;
}
