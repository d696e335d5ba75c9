// The number readers of EStreamWideString and the number texts of EString on
// arbitrary input. The last byte picks the radix and how the rest is read: as
// UTF-16 little-endian units, or as narrow text converted the ANSI way.
#include "foundation/stream_wide_string.h"
#include "foundation/string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Uses width as the field width of both integer texts and as the decimals of the real one; the
// wide text gets -width, so both signs of decimals are tried. The strict comparisons with the
// capacity demand room for the NUL.
void FormatAll(std::int64_t integer, double real, std::int32_t width) {
    const EString decimal(static_cast<std::int32_t>(integer), width);
    Check(decimal.GetLength() < decimal.GetCapacity());
    const EString hex(static_cast<std::uint32_t>(integer), width);
    Check(hex.GetLength() < hex.GetCapacity());
    const EString fixed(real, width);
    Check(fixed.GetLength() < fixed.GetCapacity() && fixed.GetLength() <= 40);
    const EWideString wide(real, -width);
    Check(wide.GetLength() <= 40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    // Bits 0-2 index the radix, bits 3-6 give the width (-4 to 11) and bit 7 selects narrow text.
    // 0x9B means radix 10, width -1, narrow.
    const std::uint8_t control = data[size - 1];
    --size;
    static const std::int32_t kRadixes[] = {0, 2, 8, 10, 16, 1, 36, -3};
    const std::int32_t radix = kRadixes[control & 7];
    // Widths stay small: a formatted number is as wide as asked.
    const std::int32_t width = static_cast<std::int32_t>((control >> 3) & 15) - 4;

    EStreamWideString text;
    if ((control & 0x80) != 0) {
        EWideString converted(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size));
        Check(text.LoadText(converted.GetText(), converted.GetLength()));
    } else {
        // An odd last byte is dropped.
        const std::size_t units = size / 2;
        // The extra unit keeps the request above zero bytes when there are no units; it stays
        // unwritten, as the length is passed separately.
        auto* buffer = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
        for (std::size_t i = 0; i < units; ++i) {
            buffer[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
        }
        Check(text.LoadText(buffer, static_cast<std::uint32_t>(units)));
        std::free(buffer);
    }

    while (!text.IsEnd()) {
        const std::uint32_t start = text.GetCursor();
        const std::int32_t detected = text.GetNumberRadix();
        Check(detected == -1 || detected == 0 || detected == 2 || detected == 8 ||
              detected == 10 || detected == 16);
        // Detecting the radix must not move the cursor, except when it finds no number and runs to
        // the end.
        Check(text.GetCursor() == start || (detected == -1 && text.IsEnd()));
        text.SetCursor(start);

        const std::int64_t integer = text.GetInteger64(radix);
        const std::uint32_t afterInteger = text.GetCursor();
        text.SetCursor(start);
        // The 32-bit reader must return the low 32 bits of the 64-bit result, so 4294967297 gives
        // 1, and must stop at the same place.
        Check(text.GetInteger(radix) == static_cast<std::int32_t>(static_cast<std::uint32_t>(integer)));
        Check(text.GetCursor() == afterInteger);
        text.SetCursor(start);
        const double real = text.GetRealNumber(radix);
        Check(text.GetCursor() <= text.GetLength());
        FormatAll(integer, real, width);

        // The next round starts where the real number ended. If nothing was consumed, a token is
        // skipped, and failing that one unit, since the loop would otherwise never end.
        if (text.GetCursor() == start) {
            std::int32_t kind;
            text.SkipToken(&kind);
            if (text.GetCursor() == start) {
                text.SetCursor(start + 1);
            }
        }
    }
    return 0;
}
