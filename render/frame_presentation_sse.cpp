// FillImage's SSE family: non-temporal 16-byte stores over whole rows, padding
// included, since both frame images are rewritten every frame and need not stay in
// the cache.
#include <emmintrin.h>

#include <cstddef>

#include "render/detail/fill_image.h"

namespace render::detail {

void FillRowsSse(std::uint8_t* pixels, std::int32_t stride, std::int32_t height,
                 std::int32_t /*rowBytes*/, std::int32_t bits, std::uint32_t pattern) {
    const std::int32_t units = (stride < 0 ? -stride : stride) / 16;
    // At 24 bits the pattern repeats every 48 bytes: three different units.
    __m128i unit[3];
    if (bits == 24) {
        alignas(16) std::uint8_t bytes[48];
        for (int i = 0; i < 48; ++i) {
            bytes[i] = static_cast<std::uint8_t>(pattern >> (8 * (i % 3)));
        }
        for (int k = 0; k < 3; ++k) {
            unit[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        }
    } else {
        unit[0] = unit[1] = unit[2] = _mm_set1_epi32(static_cast<int>(pattern));
    }
    for (std::int32_t y = 0; y < height; ++y) {
        // fill the row with whole 16-byte units (padding included)
        auto* row = reinterpret_cast<__m128i*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        std::int32_t i = 0;
        for (; i + 3 <= units; i += 3) {
            _mm_stream_si128(row + i, unit[0]);
            _mm_stream_si128(row + i + 1, unit[1]);
            _mm_stream_si128(row + i + 2, unit[2]);
        }
        for (int k = 0; i < units; ++i, ++k) {
            _mm_stream_si128(row + i, unit[k]);
        }
    }
    _mm_sfence();
}

} // namespace render::detail
