/*
 * Transforms one 8 x 8 block of 16-bit values in place with SSE2: rotations and butterflies
 * vertically, the same horizontally, then a two-pass inverse DCT. The helpers handle whole rows in
 * registers, so a step along the other axis transposes first and transposes back. The butterflies
 * take the block from memory, so it is stored before and reloaded after each. Results are shifted
 * down and saturated at several stages, so reordering them changes the output.
 */
#include <emmintrin.h>

#include "codec/cosine_tables.h"
#include "codec/lossy_transform.h"

namespace codec::detail {

namespace {

// Rows r of an 8 x 8 block of 16-bit values, one register each.
struct Rows {
    __m128i r[8];
};

Rows Load(const std::int16_t* block) {
    Rows rows;
    for (int i = 0; i < 8; ++i) {
        rows.r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 8));
    }
    return rows;
}

void Store(const Rows& rows, std::int16_t* block) {
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i * 8), rows.r[i]);
    }
}

Rows Transpose(const Rows& in) {
    const __m128i a0 = _mm_unpacklo_epi16(in.r[0], in.r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(in.r[0], in.r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in.r[2], in.r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(in.r[2], in.r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in.r[4], in.r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(in.r[4], in.r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in.r[6], in.r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(in.r[6], in.r[7]);
    // a0 begins r0[0], r1[0], r0[1], r1[1], so b0 holds columns 0 and 1 of rows 0 to 3. b4 holds
    // the same columns of rows 4 to 7, and the 64-bit step joins them into out.r[0] and out.r[1].
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    Rows out;
    out.r[0] = _mm_unpacklo_epi64(b0, b4);
    out.r[1] = _mm_unpackhi_epi64(b0, b4);
    out.r[2] = _mm_unpacklo_epi64(b1, b5);
    out.r[3] = _mm_unpackhi_epi64(b1, b5);
    out.r[4] = _mm_unpacklo_epi64(b2, b6);
    out.r[5] = _mm_unpackhi_epi64(b2, b6);
    out.r[6] = _mm_unpacklo_epi64(b3, b7);
    out.r[7] = _mm_unpackhi_epi64(b3, b7);
    return out;
}

// sat16((x * p + y * q) >> 15) for 8 lanes; (p, q) as one 32-bit pattern.
__m128i MulAdd(__m128i x, __m128i y, std::int16_t p, std::int16_t q) {
    // p sits in the low half because the interleave puts x first in each pair. The uint16_t cast
    // keeps a negative p from sign-extending over q.
    const __m128i factors = _mm_set1_epi32(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(p)) |
                                  static_cast<std::uint32_t>(static_cast<std::uint16_t>(q)) << 16));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, y), factors), 15);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, y), factors), 15);
    // With the factor pairs Rotate passes, the 32-bit sum cannot overflow, but the shifted value
    // can exceed 16 bits: x = y = 30000 with 22236 and 24068 gives 42392, packed as 32767.
    return _mm_packs_epi32(lo, hi);
}

// The rotations on rows 1, 3, 5, 7 of every column, saturated like the fixed form.
void Rotate(Rows& rows) {
    const __m128i x1 = rows.r[1];
    const __m128i x3 = rows.r[3];
    const __m128i x5 = rows.r[5];
    const __m128i x7 = rows.r[7];
    // t feeds t2, which feeds rows 1 and 3, so the order is fixed. With x5 = 1000 and x7 = 0, t is
    // 242 and row 7 is -971, since the shift rounds down.
    const __m128i t = MulAdd(x5, x7, 7931, 31794);
    rows.r[7] = MulAdd(x5, x7, -31794, 7931);
    const __m128i t2 = MulAdd(x3, t, 15103, 29080);
    rows.r[5] = MulAdd(x3, t, -29080, 15103);
    rows.r[1] = MulAdd(x1, t2, 22236, 24068);
    rows.r[3] = MulAdd(x1, t2, -24068, 22236);
}

// One inverse DCT pass: out[j][n] = sat16((sum_k in[j][k] F[n][k]) >> shift), sums
// wrapping in 32 bits.
Rows Pass(const Rows& in, const __m128i* factorRows, int shift) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    Rows out;
    for (int j = 0; j < 8; ++j) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i* f = factorRows + half * 4;
            const __m128i a0 = _mm_madd_epi16(in.r[j], f[0]);
            const __m128i a1 = _mm_madd_epi16(in.r[j], f[1]);
            const __m128i a2 = _mm_madd_epi16(in.r[j], f[2]);
            const __m128i a3 = _mm_madd_epi16(in.r[j], f[3]);
            // Each madd leaves four pair sums for one n. Two rounds of interleave and add reduce
            // a0 to a3 to one register holding the full sums for four consecutive n.
            const __m128i s01 =
                _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
            const __m128i s23 =
                _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
            sums[half] = _mm_sra_epi32(
                _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23)), count);
        }
        out.r[j] = _mm_packs_epi32(sums[0], sums[1]);
    }
    return out;
}

} // namespace

void LossyTransformBlockSse(std::int16_t* block, std::int16_t* vertical, std::int16_t* horizontal) {
    // Vertical rotations, then butterflies with the block above.
    Rows rows = Load(block);
    Rotate(rows);
    Store(rows, block);
    LossyVerticalButterflies(block, vertical);
    // Horizontal rotations, then butterflies with the block to the left.
    rows = Transpose(Load(block));
    Rotate(rows);
    Store(Transpose(rows), block);
    LossyHorizontalButterflies(block, horizontal);
    // Inverse DCT in two 16-bit passes: rows (>> 15), then columns (>> 17).
    const std::int16_t* cosine = kapraFixedCosineFactors();
    __m128i factors[8];
    for (int n = 0; n < 8; ++n) {
        factors[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cosine + n * 8));
    }
    // Pass transforms along rows only, so the second call gets the transposed block and its result
    // is transposed back.
    const Rows first = Pass(Load(block), factors, 15);
    Store(Transpose(Pass(Transpose(first), factors, 17)), block);
}

} // namespace codec::detail
