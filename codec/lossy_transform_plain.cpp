#include <algorithm>
#include <cmath>

#include "codec/cosine_tables.h"
#include "codec/lossy_transform.h"

namespace codec::detail {

namespace {

// One set of rotations on the values at p[1], p[3], p[5], p[7] (`step` apart).
// Intermediates stay in 32 bits; the largest product sum stays below 2^31.
void Rotate(std::int16_t* p, int step) {
    const std::int32_t x1 = p[1 * step];
    const std::int32_t x3 = p[3 * step];
    const std::int32_t x5 = p[5 * step];
    const std::int32_t x7 = p[7 * step];
    const std::int32_t t = (x5 * 7931 + x7 * 31794) >> 15;
    p[7 * step] = static_cast<std::int16_t>((x7 * 7931 - x5 * 31794) >> 15);
    const std::int32_t t2 = (x3 * 15103 + t * 29080) >> 15;
    p[5 * step] = static_cast<std::int16_t>((t * 15103 - x3 * 29080) >> 15);
    p[1 * step] = static_cast<std::int16_t>((x1 * 22236 + t2 * 24068) >> 15);
    p[3 * step] = static_cast<std::int16_t>((t2 * 22236 - x1 * 24068) >> 15);
}

} // namespace

void LossyVerticalButterflies(std::int16_t* block, std::int16_t* vertical) {
    for (int i = 0; i < 4; ++i) {
        std::int16_t* even = block + 2 * i * 8;
        std::int16_t* odd = even + 8;
        std::int16_t* slot = vertical + i * 16;
        for (int c = 0; c < 8; ++c) {
            const std::int32_t a = even[c];
            const std::int32_t d = odd[c];
            const std::int32_t g = slot[c];
            slot[c] = static_cast<std::int16_t>(a + d);
            slot[8 + c] = static_cast<std::int16_t>(a - d);
            even[c] = static_cast<std::int16_t>(g + (a - d));
            odd[c] = static_cast<std::int16_t>(g - (a - d));
        }
    }
}

void LossyHorizontalButterflies(std::int16_t* block, std::int16_t* horizontal) {
    for (int r = 0; r < 8; ++r) {
        for (int m = 0; m < 4; ++m) {
            std::int16_t* pair = block + r * 8 + 2 * m;
            std::int16_t* slot = horizontal + (r * 4 + m) * 2;
            const std::int32_t a = pair[0];
            const std::int32_t d = pair[1];
            const std::int32_t g = slot[0];
            slot[0] = static_cast<std::int16_t>(a + d);
            slot[1] = static_cast<std::int16_t>(a - d);
            pair[0] = static_cast<std::int16_t>(g + (a - d));
            pair[1] = static_cast<std::int16_t>(g - (a - d));
        }
    }
}

void LossyTransformBlockPlain(std::int16_t* block, std::int16_t* vertical,
                              std::int16_t* horizontal) {
    // Vertical rotations, then butterflies with the block above.
    for (int c = 0; c < 8; ++c) {
        Rotate(block + c, 8);
    }
    LossyVerticalButterflies(block, vertical);
    // Horizontal rotations, then butterflies with the block to the left.
    for (int r = 0; r < 8; ++r) {
        Rotate(block + r * 8, 1);
    }
    LossyHorizontalButterflies(block, horizontal);
    // Inverse DCT in double precision, rows first: rows[j][n] = sum_k X[j][k] C[n][k].
    const double* cosine = kapraCosineFactors();
    double rows[64];
    for (int j = 0; j < 8; ++j) {
        for (int n = 0; n < 8; ++n) {
            double sum = 0.0;
            for (int k = 0; k < 8; ++k) {
                sum += block[j * 8 + k] * cosine[n * 8 + k];
            }
            rows[j * 8 + n] = sum;
        }
    }
    for (int m = 0; m < 8; ++m) {
        for (int n = 0; n < 8; ++n) {
            double sum = 0.0;
            for (int j = 0; j < 8; ++j) {
                sum += rows[j * 8 + n] * cosine[m * 8 + j];
            }
            // Nearest integer, halves away from zero; sums beyond 16 bits saturate.
            const double value = std::clamp(std::round(sum / 16.0), -32768.0, 32767.0);
            block[m * 8 + n] = static_cast<std::int16_t>(value);
        }
    }
}

} // namespace codec::detail
