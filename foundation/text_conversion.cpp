#include "foundation/text_conversion.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i] (i < n). Returns its length, or 0 when it
// is malformed; the code point goes to *cp.
std::uint32_t DecodeUtf8(const unsigned char* text, std::uint32_t i, std::uint32_t n,
                         char32_t* cp) {
    const unsigned char a = text[i];
    if (a < 0x80) {
        *cp = a;
        return 1;
    }
    std::uint32_t k;
    char32_t value;
    char32_t minimum;
    if (a >= 0xC2 && a <= 0xDF) {
        k = 1, value = a & 0x1F, minimum = 0x80;
    } else if (a >= 0xE0 && a <= 0xEF) {
        k = 2, value = a & 0x0F, minimum = 0x800;
    } else if (a >= 0xF0 && a <= 0xF4) {
        k = 3, value = a & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (n - i <= k) {
        return 0;
    }
    for (std::uint32_t j = 1; j <= k; ++j) {
        const unsigned char c = text[i + j];
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *cp = value;
    return k + 1;
}

// One iconv descriptor per call: conversions happen once per text, and a fresh
// descriptor needs no locking between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts as much as it can; returns false on an invalid or incomplete
    // sequence (the input then points at it).
    bool Run(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
        return iconv(cd_, in, inLeft, out, outLeft) != static_cast<std::size_t>(-1);
    }

private:
    iconv_t cd_;
};

} // namespace

bool kbxIsValidUtf8(const char* text, std::uint32_t n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    char32_t cp;
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t k = DecodeUtf8(bytes, i, n, &cp);
        if (k == 0) {
            return false;
        }
        i += k;
    }
    return true;
}

std::uint32_t kbxAnsiToWide(const char* text, std::uint32_t n, char16_t* out) {
    if (!kbxIsValidUtf8(text, n)) {
        return kbxShiftJisToWide(text, n, out);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::uint32_t units = 0;
    char32_t cp = 0;
    for (std::uint32_t i = 0; i < n;) {
        i += DecodeUtf8(bytes, i, n, &cp);
        if (cp >= 0x10000) {
            // A four-byte sequence gives two units: never more units than bytes.
            out[units++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[units++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[units++] = static_cast<char16_t>(cp);
        }
    }
    return units;
}

namespace {

// Reads the code point at text[i]; unpaired surrogates give U+FFFD. Returns the
// units used.
std::uint32_t NextCodePoint(const char16_t* text, std::uint32_t i, std::uint32_t n, char32_t* cp) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        *cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        return 2;
    }
    *cp = (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u;
    return 1;
}

} // namespace

std::uint64_t kbxWideToAnsiLength(const char16_t* text, std::uint32_t n) {
    std::uint64_t bytes = 0;
    char32_t cp;
    for (std::uint32_t i = 0; i < n;) {
        i += NextCodePoint(text, i, n, &cp);
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return bytes;
}

std::uint32_t kbxWideToAnsi(const char16_t* text, std::uint32_t n, char* out) {
    std::uint32_t o = 0;
    char32_t cp;
    for (std::uint32_t i = 0; i < n;) {
        i += NextCodePoint(text, i, n, &cp);
        if (cp < 0x80) {
            out[o++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            out[o++] = static_cast<char>(0xC0 | (cp >> 6));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[o++] = static_cast<char>(0xE0 | (cp >> 12));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out[o++] = static_cast<char>(0xF0 | (cp >> 18));
            out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return o;
}

std::uint32_t kbxShiftJisToWide(const char* text, std::uint32_t n, char16_t* out) {
    Converter cv("UTF-16LE", "CP932");
    std::uint32_t units = 0;
    if (!cv.ok()) {
        // Without the converter only ASCII survives.
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            out[units++] = b < 0x80 ? b : kReplacement;
        }
        return units;
    }
    char* in = const_cast<char*>(text);
    std::size_t inLeft = n;
    while (inLeft > 0) {
        // Each byte gives at most one unit (every code page 932 character lies in
        // the basic plane), so the room left is the units not yet written.
        char buffer[2 * 64];
        char* o = buffer;
        std::size_t oLeft = sizeof(buffer);
        const bool ok = cv.Run(&in, &inLeft, &o, &oLeft);
        const std::size_t produced = (sizeof(buffer) - oLeft) / 2;
        for (std::size_t k = 0; k < produced; ++k) {
            out[units++] =
                static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * k]) |
                                      static_cast<unsigned char>(buffer[2 * k + 1]) << 8);
        }
        if (!ok && errno != E2BIG) {
            // An invalid or truncated sequence: replace one byte and go on.
            out[units++] = kReplacement;
            ++in;
            --inLeft;
        }
    }
    return units;
}

std::uint32_t kbxWideToShiftJis(const char16_t* text, std::uint32_t n, char* out) {
    Converter cv("CP932", "UTF-16LE");
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            out[o++] = static_cast<char>(u);
            continue;
        }
        char bytes[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        char result[8];
        char* in = bytes;
        std::size_t inLeft = 2;
        char* r = result;
        std::size_t rLeft = sizeof(result);
        if (cv.ok() && cv.Run(&in, &inLeft, &r, &rLeft) && sizeof(result) - rLeft <= 2 &&
            sizeof(result) - rLeft > 0) {
            for (char* p = result; p < r; ++p) {
                out[o++] = *p;
            }
        } else {
            out[o++] = '?';
        }
    }
    return o;
}
