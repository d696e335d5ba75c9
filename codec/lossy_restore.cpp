/*
 * Writes decoded pixels into the destination picture, either replacing what is there or adding a
 * differential frame to it. The two grey routines loop over bytes themselves, while the colour
 * ones are instances of one template whose flags are resolved at compile time. All share one
 * signature, so they are interchangeable behind a function pointer. No state is kept between
 * calls: the adding routines read the old pixel from the destination, which must therefore still
 * hold the preceding picture.
 */
#include "codec/lossy_restore.h"

#include <algorithm>
#include <cstddef>

namespace codec::detail {

namespace {

std::uint8_t Clamp(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Reinterprets the byte as two's complement, so 0xF6 becomes -10.
std::int32_t Signed(std::uint8_t v) {
    return static_cast<std::int8_t>(v);
}

// Channels before clamping, which can leave the byte range: y = 255 with u = 127 gives b = 255 +
// 222 = 477.
struct Colour {
    std::int32_t b, g, r;
};

// The conversion without clamping; y is unsigned for pictures, signed for differences.
Colour Convert(std::int32_t y, std::int32_t u, std::int32_t v) {
    // The shifts round down for negative values too: y = 100, u = -10, v = 20 gives b = 100 - 18 =
    // 82, g = 100 - 11 = 89, r = 130.
    return {y + ((7 * u) >> 2), y - ((3 * u + 6 * v) >> 3), y + ((3 * v) >> 1)};
}

// One routine body per destination kind; `add` picks differential frames.
template <std::uint32_t kBytes, bool kAlpha, bool kAdd>
void RestoreColour(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* source,
                   std::uint32_t sourceStride, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        // Widening y to a signed type first keeps a negative stride negative; unsigned 32-bit
        // arithmetic would wrap it.
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* s = source + static_cast<std::size_t>(y) * sourceStride;
        for (std::uint32_t x = 0; x < width; ++x, d += kBytes, s += 4) {
            if constexpr (kAdd) {
                const Colour c = Convert(Signed(s[0]), Signed(s[1]), Signed(s[2]));
                // Doubling comes before the clamp, so only the final sum is limited.
                d[0] = Clamp(d[0] + 2 * c.b);
                d[1] = Clamp(d[1] + 2 * c.g);
                d[2] = Clamp(d[2] + 2 * c.r);
                // Without kAlpha a 4-byte pixel keeps its byte 3; kAlpha needs kBytes = 4, or d[3]
                // would belong to the next pixel.
                if constexpr (kAlpha) {
                    d[3] = Clamp(d[3] + 2 * Signed(s[3]));
                }
            } else {
                const Colour c = Convert(s[0], Signed(s[1]), Signed(s[2]));
                d[0] = Clamp(c.b);
                d[1] = Clamp(c.g);
                d[2] = Clamp(c.r);
                if constexpr (kAlpha) {
                    d[3] = s[3];
                }
            }
        }
    }
}

} // namespace

void LossyStore8(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* source,
                 std::uint32_t sourceStride, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        // Copies width bytes only, leaving any row padding untouched.
        std::copy_n(source + static_cast<std::size_t>(y) * sourceStride, width,
                    destination + static_cast<std::ptrdiff_t>(y) * stride);
    }
}

void LossyAdd8(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* source,
               std::uint32_t sourceStride, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* s = source + static_cast<std::size_t>(y) * sourceStride;
        for (std::uint32_t x = 0; x < width; ++x) {
            // For example, 200 with source byte 0xF6 becomes 200 - 20 = 180.
            d[x] = Clamp(d[x] + 2 * Signed(s[x]));
        }
    }
}

// The source still advances 4 bytes per pixel here, and its fourth byte is ignored.
void LossyStore24(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                  std::uint32_t w, std::uint32_t h) {
    RestoreColour<3, false, false>(d, st, s, ss, w, h);
}

void LossyAdd24(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                std::uint32_t w, std::uint32_t h) {
    RestoreColour<3, false, true>(d, st, s, ss, w, h);
}

void LossyStore32Rgb(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                     std::uint32_t w, std::uint32_t h) {
    RestoreColour<4, false, false>(d, st, s, ss, w, h);
}

void LossyAdd32Rgb(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                   std::uint32_t w, std::uint32_t h) {
    RestoreColour<4, false, true>(d, st, s, ss, w, h);
}

void LossyStore32Rgba(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                      std::uint32_t w, std::uint32_t h) {
    RestoreColour<4, true, false>(d, st, s, ss, w, h);
}

void LossyAdd32Rgba(std::uint8_t* d, std::int32_t st, const std::uint8_t* s, std::uint32_t ss,
                    std::uint32_t w, std::uint32_t h) {
    RestoreColour<4, true, true>(d, st, s, ss, w, h);
}

} // namespace codec::detail
