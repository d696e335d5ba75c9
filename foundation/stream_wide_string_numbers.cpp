// The number readers of EStreamWideString: radix detection, reals and integers.
#include "foundation/stream_wide_string.h"

namespace {

// Value of a hexadecimal digit (either case), or -1.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

// Upper and lower case letters lie 32 apart, so `upper` must be given as a capital.
bool IsLetter(char16_t c, char16_t upper) {
    return c == upper || c == upper + (u'a' - u'A');
}

bool IsRadixLetter(char16_t c) {
    return IsLetter(c, u'B') || IsLetter(c, u'H') || IsLetter(c, u'O') || IsLetter(c, u'T');
}

} // namespace

bool EStreamWideString::ReadSignAndFirst(bool* negative, char16_t* first) {
    *negative = false;
    if (SkipSpace() != 0) {
        return false;
    }
    char16_t c = ReadUnit();
    // Spaces may stand between sign and number, so "- 5" gives negative with first unit 5. The
    // first unit is not checked to be a digit; that is left to the callers.
    if (c == u'+' || c == u'-') {
        *negative = c == u'-';
        if (SkipSpace() != 0) {
            return false;
        }
        c = ReadUnit();
    }
    *first = c;
    return true;
}

std::int32_t EStreamWideString::GetNumberRadix() {
    const std::uint32_t start = cursor_;
    bool negative;
    char16_t c;
    if (!ReadSignAndFirst(&negative, &c)) {
        // Only spaces were left: the cursor stays at the end.
        return -1;
    }
    std::int32_t result = -1;
    // A number must open with a digit or a point, so a hexadecimal one that starts with a letter
    // needs a leading zero: "0ffh" answers 16 and "ffh" answers -1.
    if (c == u'.' || (c >= u'0' && c <= u'9')) {
        // p: the largest digit before the last scanned unit; m: including it.
        int p = -1;
        int m = -1;
        bool point = false;
        char16_t last = 0;
        char16_t next = c;
        for (;;) {
            const int value = HexValue(next);
            // A second point ends the scan, so "1.2.3" is judged by its "1.2". At the end of the
            // text ReadUnit returns 0, which is no digit and stops the loop too.
            if (next == u'.') {
                if (point) {
                    break;
                }
                point = true;
            } else if (value < 0) {
                break;
            }
            // p takes the old m before m sees the new digit, which keeps p one unit behind.
            p = m;
            if (value > m) {
                m = value;
            }
            last = next;
            next = ReadUnit();
        }
        const char16_t t = next;
        // No digit was seen, as in a lone point.
        if (p < 0 && m < 0) {
            result = -1;
        } else if (p < 8 && IsLetter(t, u'O')) {
            result = 8;
        } else if (p < 10 && IsLetter(t, u'T')) {
            result = 10;
        } else if (p < 16 && IsLetter(t, u'H')) {
            // Stands before the test for b, so "1bh" is hexadecimal, with b as a digit.
            result = 16;
        } else if (p < 2 && IsLetter(last, u'B')) {
            // The letter b is itself a hexadecimal digit, so the loop has swallowed it and it sits
            // in `last`, not in `t`. For "101b" p is 1 and m is 11, which is why p is tested: the
            // answer is 2.
            result = 2;
        } else if ((last == u'.' || (last >= u'0' && last <= u'9')) && p < 10) {
            // Without a suffix the number must end in a digit or point and have no letter among
            // its digits; "3f" ends in f and answers -1.
            result = 0;
        }
    }
    // Undoes the skipping of spaces and sign as well, so a reader can start over from the same
    // place.
    cursor_ = start;
    return result;
}

std::int32_t EStreamWideString::ResolveRadix(std::int32_t radix) {
    if (radix != 0) {
        return radix;
    }
    // Detection puts the cursor back when it finds a number, so the caller still has sign and
    // digits ahead. The -1 for no number passes through, and the readers test for it.
    const std::int32_t detected = GetNumberRadix();
    return detected == 0 ? 10 : detected;
}

void EStreamWideString::ConsumeRadixLetter() {
    // The letter is not compared with the radix in use: "12h" read in radix 10 gives 12 and the h
    // is gone.
    if (cursor_ < length_ && IsRadixLetter(storage_[cursor_])) {
        ++cursor_;
    }
}

double EStreamWideString::GetRealNumber(std::int32_t radix) {
    radix = ResolveRadix(radix);
    if (radix < 0) {
        return 0.0;
    }
    bool negative;
    char16_t c;
    if (!ReadSignAndFirst(&negative, &c)) {
        return 0.0;
    }
    // Back onto the first unit, so that the loop leaves the cursor on the unit
    // that ends the number.
    --cursor_;
    double value = 0.0;
    double weight = 1.0;
    const double step = 1.0 / radix;
    bool fraction = false;
    while (cursor_ < length_) {
        c = storage_[cursor_];
        const int digit = HexValue(c);
        // Digits too large for the radix end the number. In radix 2, "101b" reads 1, 2, 5 and
        // stops at the b, which is then consumed as the suffix.
        if (digit >= 0 && digit < radix) {
            if (fraction) {
                // Each fraction digit weighs one radix step less: in radix 10, "2.25" adds 0.1 * 2
                // and then 0.01 * 5 to 2.
                weight = step * weight;
                value = value + weight * digit;
            } else {
                value = radix * value + digit;
            }
        } else if (c == u'.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
        ++cursor_;
    }
    ConsumeRadixLetter();
    return negative ? -value : value;
}

std::int64_t EStreamWideString::GetInteger64(std::int32_t radix) {
    radix = ResolveRadix(radix);
    if (radix < 0) {
        return 0;
    }
    bool negative;
    char16_t c;
    if (!ReadSignAndFirst(&negative, &c)) {
        return 0;
    }
    // Steps back onto the unit ReadSignAndFirst consumed; its true result guarantees there is one.
    --cursor_;
    // Unsigned arithmetic: overflow wraps modulo 2^64 as the reader always did,
    // without undefined behaviour.
    std::uint64_t value = 0;
    const auto base = static_cast<std::uint64_t>(static_cast<std::int64_t>(radix));
    while (cursor_ < length_) {
        const int digit = HexValue(storage_[cursor_]);
        if (digit < 0) {
            break;
        }
        value = value * base + static_cast<std::uint64_t>(digit);
        ++cursor_;
    }
    ConsumeRadixLetter();
    if (negative) {
        // Negation modulo 2^64: 5 becomes 2^64 - 5, which reads as -5 when signed.
        value = 0 - value;
    }
    return static_cast<std::int64_t>(value);
}

std::int32_t EStreamWideString::GetInteger(std::int32_t radix) {
    // Higher bits are dropped without a range check: 4,294,967,301 gives 5 and 4,294,967,295 gives
    // -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetInteger64(radix)));
}
