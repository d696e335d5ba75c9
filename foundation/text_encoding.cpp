/*
 * Converts between the bytes held by an EString and the UTF-16 units of an EWideString for three
 * encoding codes. The entry points check the code first and then branch: code 0 takes the strings'
 * own ANSI conversion, UTF-8 uses the lenient reader and the writer here, and ISO-2022-JP goes in
 * two steps with Shift_JIS bytes in between. Intermediate results live in heap blocks sized for
 * the worst case, and a target string is assigned after its conversion has finished. No state is
 * kept between calls.
 */
#include "foundation/text_encoding.h"

#include "foundation/heap.h"
#include "foundation/text_conversion.h"

#include <cstring>

// The extern declaration in the header gives this const array external linkage; without it, other
// translation units could not name the address.
const char kbxMessageInvalidEncoding[] = "不正な文字エンコーディングが指定されました。";

namespace {

constexpr unsigned char kEscape = 27;

// A heap block for intermediate bytes or units, freed on scope exit.
template <class T> class Block {
public:
    // The count is 64-bit so that callers can multiply a 32-bit length without wrapping; a size
    // beyond 32 bits gives null, like a refused allocation. A count of 0 gives null too, so
    // callers add 1 to let an empty text convert instead of reporting exhausted memory.
    explicit Block(std::uint64_t count)
        : p_(count == 0 || count > UINT32_MAX / sizeof(T)
                 ? nullptr
                 : static_cast<T*>(kbxHeapAllocate(
                       nullptr, static_cast<std::uint32_t>(count * sizeof(T)), 0))) {}
    ~Block() {
        if (p_ != nullptr) {
            kbxHeapFree(nullptr, p_, 0);
        }
    }
    // A copy would free the same block a second time.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T* get() const { return p_; }

private:
    T* p_;
};

KBXError Invalid() {
    return kbxErrorFromMessage(kbxMessageInvalidEncoding);
}

bool IsValidCode(std::int32_t encoding) {
    return encoding == kbxEncodingShiftJis || encoding == kbxEncodingUtf8 ||
           encoding == kbxEncodingIso2022Jp;
}

// UTF-8 read leniently into `out` (room for n units); returns the units written.
std::uint32_t Utf8ToUnits(const unsigned char* bytes, std::uint32_t n, char16_t* out) {
    // Stays at or below i, since a unit uses up at least one byte; that is why room for n units is
    // enough.
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n;) {
        // Runs of ASCII, which is most of a document, eight bytes at a time.
        while (n - i >= 8) {
            std::uint64_t eight;
            // memcpy because bytes + i may be unaligned. The mask below tests the top bit of all
            // eight bytes, so the byte order does not matter.
            std::memcpy(&eight, bytes + i, 8);
            if ((eight & 0x8080808080808080u) != 0) {
                break;
            }
            for (int k = 0; k < 8; ++k) {
                out[count + k] = bytes[i + k];
            }
            count += 8;
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const unsigned char a = bytes[i++];
        if (a < 0x80) {
            out[count++] = a;
            continue;
        }
        // One more continuation byte than there are one bits below the top two.
        int k = 1;
        // For 0xE3 (11100011) bit 5 is set and bit 4 clear, so k is 2 and four value bits remain:
        // E3 81 82 gives U+3042. A stray continuation byte such as 0x80 is taken as a lead byte
        // with k = 1.
        for (int bit = 5; bit >= 0 && ((a >> bit) & 1) != 0; --bit) {
            ++k;
        }
        // 0xFE and 0xFF give k = 6 and 7, so this is 0 or -1; the test below then keeps the shift
        // count from going negative. Even seven continuation bytes add just 42 bits, which fit in
        // value.
        const int valueBits = 6 - k;
        std::uint64_t value = valueBits > 0 ? (a & ((1u << valueBits) - 1)) : 0;
        for (int j = 0; j < k && i < n; ++j) {
            value = (value << 6) | (bytes[i++] & 0x3F);
        }
        // A four-byte character loses its upper bits here: U+1F600 becomes the unit 0xF600, not a
        // surrogate pair.
        out[count++] = static_cast<char16_t>(value & 0xFFFF);
    }
    return count;
}

// ISO-2022-JP to Shift_JIS bytes (never more bytes than came in).
std::uint32_t Iso2022JpToShiftJis(const unsigned char* in, std::uint32_t n, unsigned char* out) {
    std::uint32_t o = 0;
    bool doubleByte = false;
    for (std::uint32_t i = 0; i < n;) {
        // An escape not recognised below is treated as data: copied in single-byte mode, or read
        // as the first half of a pair in double-byte mode.
        if (in[i] == kEscape && n - i >= 3) {
            const unsigned char a = in[i + 1];
            const unsigned char b = in[i + 2];
            if (a == '$' && (b == 'B' || b == '@')) {
                doubleByte = true;
                i += 3;
                continue;
            }
            if (a == '(' && (b == 'B' || b == 'J')) {
                doubleByte = false;
                i += 3;
                continue;
            }
        }
        if (!doubleByte) {
            out[o++] = in[i++];
            continue;
        }
        if (n - i < 2) {
            // Half a character at the end of the data.
            break;
        }
        const int j1 = in[i];
        const int j2 = in[i + 1];
        i += 2;
        // Two JIS rows share one lead byte; the odd row takes the lower trail bytes, the even row
        // the upper ones. Example: 37, 34 gives lead 2 + 129 = 131 and trail 34 + 31 = 65. The
        // pair 48, 33 gives lead 7 + 129 = 136 and trail 33 + 125 = 158, then 159 after the step
        // below.
        const int lead = ((j1 - 33) >> 1) + (j1 < 95 ? 129 : 193);
        int trail = (j1 & 1) != 0 ? j2 + 31 : j2 + 125;
        // Shift_JIS does not use 127 as a trail byte, so values from there on move up by one.
        if (trail > 126) {
            ++trail;
        }
        out[o++] = static_cast<unsigned char>(lead);
        out[o++] = static_cast<unsigned char>(trail);
    }
    return o;
}

bool IsShiftJisLead(unsigned char b) {
    // The gap covers the single-byte half-width katakana of code page 932 (161 to 223).
    return (b >= 128 && b <= 159) || b >= 224;
}

// Shift_JIS bytes to ISO-2022-JP; `out` holds 4 * n + 6 bytes (a run of pairs
// costs six escape bytes, a single lead byte is copied).
std::uint32_t ShiftJisToIso2022Jp(const unsigned char* in, std::uint32_t n, unsigned char* out) {
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < n;) {
        // A lead byte at the very end has no trail byte and is copied alone.
        if (!IsShiftJisLead(in[i]) || n - i < 2) {
            out[o++] = in[i++];
            continue;
        }
        out[o++] = kEscape;
        out[o++] = '$';
        out[o++] = 'B';
        // The test above has already found one pair, so the escapes never enclose an empty run.
        while (n - i >= 2 && IsShiftJisLead(in[i])) {
            const int l = in[i];
            int t = in[i + 1];
            i += 2;
            // Reverses the arithmetic of Iso2022JpToShiftJis, starting from the odd row of the
            // lead byte. For 136, 159 the row is 559 & 0xFF = 47; the trail drops to 158, which
            // belongs to the even row, so the result is 48, 33.
            int row = ((l + (l <= 159 ? 143 : 79)) * 2 + 1) & 0xFF;
            if (t > 127) {
                --t;
            }
            if (t >= 158) {
                t -= 125;
                ++row;
            } else {
                t -= 31;
            }
            out[o++] = static_cast<unsigned char>(row);
            out[o++] = static_cast<unsigned char>(t);
        }
        out[o++] = kEscape;
        out[o++] = '(';
        out[o++] = 'B';
    }
    return o;
}

KBXError EncodeUtf8(EString& target, const char16_t* units, std::uint32_t n) {
    // Three bytes is the most one unit can take.
    Block<unsigned char> bytes(std::uint64_t{n} * 3 + 1);
    if (bytes.get() == nullptr) {
        return kbxErrorGeneral;
    }
    unsigned char* out = bytes.get();
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Every unit on its own, surrogates too.
        const char16_t u = units[i];
        if (u < 0x80) {
            out[o++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            out[o++] = static_cast<unsigned char>(192 + (u >> 6));
            out[o++] = static_cast<unsigned char>(128 + (u & 0x3F));
        } else {
            // The surrogate 0xD83D becomes ED A0 BD, which Utf8ToUnits reads back as the same
            // unit, so a pair survives a round trip through this code.
            out[o++] = static_cast<unsigned char>(224 + (u >> 12));
            out[o++] = static_cast<unsigned char>(128 + ((u >> 6) & 0x3F));
            out[o++] = static_cast<unsigned char>(128 + (u & 0x3F));
        }
    }
    target = EString(reinterpret_cast<const char*>(out), o);
    return kbxErrorSuccess;
}

} // namespace

KBXError DecodeTextUnits(const char* bytes, std::uint32_t n, std::int32_t encoding, char16_t* out,
                         std::uint32_t* count) {
    if (!IsValidCode(encoding)) {
        return Invalid();
    }
    if (encoding == kbxEncodingShiftJis) {
        *count = kbxAnsiToWide(bytes, n, out);
        return kbxErrorSuccess;
    }
    if (encoding == kbxEncodingUtf8) {
        *count = Utf8ToUnits(reinterpret_cast<const unsigned char*>(bytes), n, out);
        return kbxErrorSuccess;
    }
    Block<unsigned char> shiftJis(std::uint64_t{n} + 1);
    if (shiftJis.get() == nullptr) {
        return kbxErrorGeneral;
    }
    // m is at most n, and Shift_JIS gives at most one unit per byte, so the caller's n units of
    // room still suffice.
    const std::uint32_t m =
        Iso2022JpToShiftJis(reinterpret_cast<const unsigned char*>(bytes), n, shiftJis.get());
    *count = kbxShiftJisToWide(reinterpret_cast<const char*>(shiftJis.get()), m, out);
    return kbxErrorSuccess;
}

KBXError DecodeText(EWideString& target, const EString& source, std::int32_t encoding) {
    if (!IsValidCode(encoding)) {
        return Invalid();
    }
    const std::uint32_t n = source.GetLength();
    Block<char16_t> units(std::uint64_t{n} + 1);
    if (units.get() == nullptr) {
        return kbxErrorGeneral;
    }
    std::uint32_t count = 0;
    const KBXError e = DecodeTextUnits(source.GetText(), n, encoding, units.get(), &count);
    if (e != kbxErrorSuccess) {
        return e;
    }
    // Reached after the decoding succeeded; the error returns above leave target alone.
    target = EWideString(units.get(), count);
    return kbxErrorSuccess;
}

KBXError EncodeText(EString& target, const EWideString& source, std::int32_t encoding) {
    if (!IsValidCode(encoding)) {
        return Invalid();
    }
    const char16_t* units = source.GetText();
    const std::uint32_t n = source.GetLength();
    if (encoding == kbxEncodingShiftJis) {
        // The explicit length carries NULs inside the text along; the default of -1 would stop at
        // the first one.
        target = EString(units, static_cast<std::int32_t>(n));
        return kbxErrorSuccess;
    }
    if (encoding == kbxEncodingUtf8) {
        return EncodeUtf8(target, units, n);
    }
    Block<char> shiftJis(std::uint64_t{n} * 2 + 1);
    // Up to 2 * n Shift_JIS bytes, four output bytes for each, six for escapes, and one spare.
    Block<unsigned char> jis((std::uint64_t{n} * 2) * 4 + 7);
    if (shiftJis.get() == nullptr || jis.get() == nullptr) {
        return kbxErrorGeneral;
    }
    const std::uint32_t m = kbxWideToShiftJis(units, n, shiftJis.get());
    const std::uint32_t o =
        ShiftJisToIso2022Jp(reinterpret_cast<const unsigned char*>(shiftJis.get()), m, jis.get());
    target = EString(reinterpret_cast<const char*>(jis.get()), o);
    return kbxErrorSuccess;
}
