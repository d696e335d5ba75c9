// FillImage's plain family: 32-bit words, byte triples at 24 bits.
#include <cstddef>
#include <cstring>

#include "render/detail/fill_image.h"

namespace render::detail {

void FillRowsPlain(std::uint8_t* pixels, std::int32_t stride, std::int32_t height,
                   std::int32_t rowBytes, std::int32_t bits, std::uint32_t pattern) {
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        if (bits == 24) {
            // fill the row pixel by pixel with the three colour bytes
            for (std::int32_t i = 0; i + 3 <= rowBytes; i += 3) {
                row[i] = static_cast<std::uint8_t>(pattern);
                row[i + 1] = static_cast<std::uint8_t>(pattern >> 8);
                row[i + 2] = static_cast<std::uint8_t>(pattern >> 16);
            }
            continue;
        }
        // fill the row with whole words (a last partial word covers row padding)
        const std::int32_t words = (rowBytes + 3) / 4;
        for (std::int32_t i = 0; i < words; ++i) {
            std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(i), &pattern, 4);
        }
    }
}

} // namespace render::detail
