#pragma once
// The SSE family's Gouraud start and step of a row, shared by the Gouraud set-up and
// the fused untextured rows so that both carry the very same accumulators.
#include <emmintrin.h>

#include <cstdint>

#include "render/detail/span_routines.h"
#include "render/scan_edges.h"

namespace render::detail {

// Start (8.7, one step earlier for an odd left end so that pairs line up) and
// per-pixel step of 16-bit channel lanes from the left and right colour bytes in
// 16-bit lanes and the span's reciprocal (GouraudReciprocal):
// (right - left) * reciprocal >> 8. The difference times 128 and the reciprocal
// times 2 both fit, and the high half of their product is the floored step; spans
// of one and two pixels (reciprocals 0x8000, 0x4000) shift instead.
inline void GouraudLanesSse(__m128i left, __m128i right, std::int32_t reciprocal,
                            std::int32_t leftX, __m128i& start, __m128i& step) {
    const __m128i diff = _mm_slli_epi16(_mm_sub_epi16(right, left), 7);
    if (reciprocal < 0x4000) {
        step = _mm_mulhi_epi16(diff, _mm_set1_epi16(static_cast<std::int16_t>(reciprocal << 1)));
    } else {
        step = reciprocal == 0x8000 ? diff : _mm_srai_epi16(diff, 1);
    }
    start = _mm_slli_epi16(left, 7);
    if ((leftX & 1) != 0) {
        start = _mm_subs_epi16(start, step);
    }
}

// Start and step of both colour words of a row record: word 0 in the low four
// lanes, word 1 in the high four.
inline void GouraudRecordSse(const ZEKRowRecord& rec, __m128i& start, __m128i& step) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i left =
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<std::int32_t>(rec.leftColour1),
                                        static_cast<std::int32_t>(rec.leftColour0)),
                          zero);
    const __m128i right =
        _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<std::int32_t>(rec.rightColour1),
                                        static_cast<std::int32_t>(rec.rightColour0)),
                          zero);
    GouraudLanesSse(left, right, GouraudReciprocal(rec.rightX - rec.leftX + 1), rec.leftX, start,
                    step);
}

} // namespace render::detail
