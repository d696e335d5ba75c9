#include "codec/lossy_quantiser.h"

#include <algorithm>

namespace codec::detail {

const std::uint8_t kLossyZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::int32_t LossyStepBase(std::uint32_t i) {
    // 65536 / (i + 1) never lies exactly halfway between two integers for i < 256,
    // so rounding twice the quotient up and halving it is the nearest integer.
    const std::uint32_t divisor = (i & 0xFF) + 1;
    return static_cast<std::int32_t>((131072 / divisor + 1) / 2);
}

void MakeLossyStepTable(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::int32_t* steps) {
    const std::int32_t c = LossyStepBase(p0);
    const std::int32_t b = LossyStepBase(p1);
    const std::int32_t t = LossyStepBase(p2);
    const std::int32_t d = ((b - c + 14) * 73) >> 11;
    const std::int32_t l = ((t - b) * 114) >> 12;
    for (std::int32_t k = 0; k < 28; ++k) {
        steps[k] = c + k * d;
    }
    for (std::int32_t k = 28; k < 64; ++k) {
        steps[k] = b + (k - 28) * l;
    }
}

void DequantiseLossyBlock(const std::int8_t* symbols, const std::int32_t* steps,
                          std::int16_t* block) {
    for (int k = 0; k < 64; ++k) {
        // |s| <= 128 and |e| <= 65536 + 63 * 65536: the product fits 32 bits.
        const std::int32_t a = symbols[k] * steps[k];
        const std::int32_t v = ((a >= 0 ? 1 : 0) + (a >> 7)) >> 1;
        block[kLossyZigZag[k]] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
    }
}

} // namespace codec::detail
