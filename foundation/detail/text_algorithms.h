#pragma once
// Algorithms the narrow and wide strings share: the case-insensitive compare and
// the path parts. Char is char or char16_t; only a-z change case.
#include "foundation/text_conversion.h"

#include <cstdint>
#include <type_traits>

namespace foundation::detail {

template <class Char> std::uint32_t UnitValue(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c);
}

template <class Char> std::uint32_t UpperAscii(Char c) {
    const std::uint32_t u = UnitValue(c);
    return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
}

template <class Char> bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// Case-insensitive compare of `length` units with a NUL-terminated text (see
// EString::CompareNoCase for the results).
template <class Char>
int CompareNoCase(const Char* storage, std::uint32_t length, const Char* text) {
    if (storage == nullptr) {
        return text != nullptr ? -1 : 0;
    }
    if (text == nullptr) {
        return length == 0 ? -1 : 0;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        if (text[i] == 0) {
            // The text ends inside the string (perhaps at a NUL the string
            // carries): the string is the greater one, and the text must not be
            // read any further.
            const std::uint32_t a = UpperAscii(storage[i]);
            return a != 0 ? static_cast<int>(a) : 1;
        }
        if (storage[i] == text[i]) {
            continue;
        }
        const int d =
            static_cast<int>(UpperAscii(storage[i])) - static_cast<int>(UpperAscii(text[i]));
        if (d != 0) {
            return d;
        }
    }
    return -static_cast<int>(UnitValue(text[length]));
}

// Index behind the last separator (0 when there is none). Narrow text walks with
// the lead-byte test, so that a trail byte is never taken for a separator.
template <class Char> std::uint32_t FileNameIndex(const Char* text, std::uint32_t length) {
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if constexpr (sizeof(Char) == 1) {
            if (kbxIsAnsiLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) {
                ++i;
                continue;
            }
        }
        if (IsSeparator(text[i])) {
            start = i + 1;
        }
    }
    return start;
}

// Index behind the last '.' that no separator follows (the length when there is
// none).
template <class Char> std::uint32_t ExtensionIndex(const Char* text, std::uint32_t length) {
    std::uint32_t dot = length;
    for (std::uint32_t i = 0; i < length; ++i) {
        if constexpr (sizeof(Char) == 1) {
            if (kbxIsAnsiLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) {
                ++i;
                continue;
            }
        }
        if (text[i] == Char('.')) {
            dot = i + 1;
        } else if (IsSeparator(text[i])) {
            dot = length;
        }
    }
    return dot;
}

} // namespace foundation::detail
