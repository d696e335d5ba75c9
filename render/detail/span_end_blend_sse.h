#pragma once
// The edge antialiasing blend of two pixels at once, for the SSE fused textured rows,
// which soften both ends of a row together: each pixel gets what MoveTowards with
// shift 8 gives it.
#include <emmintrin.h>

#include <cstdint>

namespace render::detail {

// True when MoveTowardsPairSse takes both weights (0 to 256).
inline bool PairWeightsFit(std::int32_t weight0, std::int32_t weight1) {
    return static_cast<std::uint32_t>(weight0) <= 256 && static_cast<std::uint32_t>(weight1) <= 256;
}

// MoveTowards(from0, target0, weight0, 8) in the low word of the result and
// MoveTowards(from1, target1, weight1, 8) in the next, for weights 0 to 256 (see
// PairWeightsFit). Per byte (c (256 - w) + t w) >> 8, which is c + ((t - c) w >> 8)
// with a flooring shift; the sum stays below 2^16, so 16-bit lanes hold it.
inline __m128i MoveTowardsPairSse(std::uint32_t from0, std::uint32_t target0, std::int32_t weight0,
                                  std::uint32_t from1, std::uint32_t target1,
                                  std::int32_t weight1) {
    const __m128i zero = _mm_setzero_si128();
    const auto two = [zero](std::uint32_t a, std::uint32_t b) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                                    _mm_cvtsi32_si128(static_cast<int>(b))),
                                 zero);
    };
    // weight0 in the four low lanes, weight1 in the four high ones
    const __m128i weights = _mm_cvtsi32_si128(weight0 | weight1 << 16);
    const __m128i pairs = _mm_unpacklo_epi16(weights, weights);
    const __m128i take = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), take);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(two(from0, from1), keep),
                                      _mm_mullo_epi16(two(target0, target1), take));
    return _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero);
}

} // namespace render::detail
