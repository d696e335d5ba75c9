#include <algorithm>

#include "codec/cosine_tables.h"
#include "codec/lossy_transform.h"

namespace codec::detail {

namespace {

std::int16_t Saturate(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

// The rotations of the reference family with every result, the intermediates
// included, saturated to 16 bits as a 16-bit multiply-add unit leaves them.
void Rotate(std::int16_t* p, int step) {
    const std::int32_t x1 = p[1 * step];
    const std::int32_t x3 = p[3 * step];
    const std::int32_t x5 = p[5 * step];
    const std::int32_t x7 = p[7 * step];
    const std::int32_t t = Saturate((x5 * 7931 + x7 * 31794) >> 15);
    p[7 * step] = Saturate((x7 * 7931 - x5 * 31794) >> 15);
    const std::int32_t t2 = Saturate((x3 * 15103 + t * 29080) >> 15);
    p[5 * step] = Saturate((t * 15103 - x3 * 29080) >> 15);
    p[1 * step] = Saturate((x1 * 22236 + t2 * 24068) >> 15);
    p[3 * step] = Saturate((t2 * 22236 - x1 * 24068) >> 15);
}

} // namespace

void LossyTransformBlockFixed(std::int16_t* block, std::int16_t* vertical,
                              std::int16_t* horizontal) {
    for (int c = 0; c < 8; ++c) {
        Rotate(block + c, 8);
    }
    LossyVerticalButterflies(block, vertical);
    for (int r = 0; r < 8; ++r) {
        Rotate(block + r * 8, 1);
    }
    LossyHorizontalButterflies(block, horizontal);
    // Inverse DCT in two 16-bit passes with factors 16384 cos: the first pass halves
    // its sums (>> 15, saturated), the second divides by 8 more (>> 17), which makes
    // the 1/16 of the transform; both shifts round down. Sums wrap in 32 bits, as a
    // 16-bit multiply-add unit accumulates them (only blocks near the 16-bit limits
    // reach 2^31).
    const std::int16_t* cosine = kapraFixedCosineFactors();
    std::int16_t rows[64];
    for (int j = 0; j < 8; ++j) {
        for (int n = 0; n < 8; ++n) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 8; ++k) {
                sum += static_cast<std::uint32_t>(block[j * 8 + k] * cosine[n * 8 + k]);
            }
            rows[j * 8 + n] = Saturate(static_cast<std::int32_t>(sum) >> 15);
        }
    }
    for (int m = 0; m < 8; ++m) {
        for (int n = 0; n < 8; ++n) {
            std::uint32_t sum = 0;
            for (int j = 0; j < 8; ++j) {
                sum += static_cast<std::uint32_t>(rows[j * 8 + n] * cosine[m * 8 + j]);
            }
            block[m * 8 + n] = Saturate(static_cast<std::int32_t>(sum) >> 17);
        }
    }
}

} // namespace codec::detail
