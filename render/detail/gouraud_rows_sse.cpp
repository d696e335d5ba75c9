// The rows of an untextured opaque polygon, SSE family: the Gouraud set-up, colour
// stage and opaque writer of a row fused into one pass over groups of four pixels
// from the row's even-aligned left end, kept in registers. Only colour word 1 is
// carried (the opaque writer writes nothing else), two pixels per register, stepping
// with the same sequential saturating adds; depths come from the same expressions as
// in GouraudSpanSse, so every pixel and depth equals the three routines' result.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "render/detail/gouraud_sse.h"
#include "render/detail/span_routines.h"

namespace {

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Colour word 1 of the row's first two pixels (even-aligned) in 8.7 fixed point,
// pixel 0 in the low half, pixel 1 in the high half, and the per-pixel step in both
// halves: as SetUpGouraudSse sets up lanes 4 to 7.
struct Word1Start {
    __m128i pixels;
    __m128i step;
};

Word1Start SetUpWord1(const ZEKRowRecord& rec) {
    const std::int32_t reciprocal = GouraudReciprocal(rec.rightX - rec.leftX + 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i left =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<std::int32_t>(rec.leftColour1)), zero);
    const __m128i right =
        _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<std::int32_t>(rec.rightColour1)), zero);
    __m128i start;
    __m128i step;
    render::detail::GouraudLanesSse(left, right, reciprocal, rec.leftX, start, step);
    return {_mm_unpacklo_epi64(start, _mm_adds_epi16(start, step)), step};
}

// The lanes of `colour` and `depth` (four pixels from column x) that lie in the span
// [left, right] and pass the depth test (strictly nearer, signed) are written.
// `whole`: the four columns lie in the row, so they move as one block.
void WriteGroup(std::uint32_t* pixels, std::uint32_t* depths, std::int32_t x, __m128i inSpan,
                __m128i colour, __m128 depth, bool whole, std::int32_t left, std::int32_t right) {
    const __m128i z = _mm_castps_si128(depth);
    if (whole) {
        const __m128i picture = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
        const __m128i pass = _mm_and_si128(_mm_cmplt_epi32(z, stored), inSpan);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), Select(pass, colour, picture));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + x), Select(pass, z, stored));
        return;
    }
    // At the row's right end: only the span's own columns are read and written.
    const std::int32_t from = std::max(x, left);
    const std::int32_t to = std::min(x + 3, right);
    alignas(16) std::uint32_t picture[4] = {};
    alignas(16) std::uint32_t stored[4] = {};
    for (std::int32_t c = from; c <= to; ++c) {
        picture[c - x] = pixels[c];
        stored[c - x] = depths[c];
    }
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(picture));
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(stored));
    const __m128i pass = _mm_and_si128(_mm_cmplt_epi32(z, s), inSpan);
    _mm_store_si128(reinterpret_cast<__m128i*>(picture), Select(pass, colour, p));
    _mm_store_si128(reinterpret_cast<__m128i*>(stored), Select(pass, z, s));
    for (std::int32_t c = from; c <= to; ++c) {
        pixels[c] = picture[c - x];
        depths[c] = stored[c - x];
    }
}

} // namespace

void DrawGouraudOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                              std::int32_t last) {
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    // Groups of four columns up to here lie wholly in the row (the depth view has
    // the target's width).
    const std::int32_t lastWholeGroup = loop.target.width - 4;
    const __m128 a = _mm_set1_ps(loop.planeA);
    const __m128 k = _mm_set1_ps(loop.planeK);
    const __m128 four = _mm_set1_ps(4.0f);
    const __m128i laneColumns = _mm_setr_epi32(0, 1, 2, 3);
    const ZEKRowRecord* rec = RowBufferRecord(rowBuffer, first);
    for (std::int32_t y = first; y <= last; ++y, ++rec) {
        const std::int32_t left = rec->leftX;
        const std::int32_t right = rec->rightX;
        const std::int32_t evenLeft = left & ~1;
        const std::int32_t evenRight = (right + 2) & ~1;
        auto* pixels = reinterpret_cast<std::uint32_t*>(targetRow);
        auto* depths = reinterpret_cast<std::uint32_t*>(depthRow);
        if (loop.substituteDepth) {
            // nothing hidden, nothing remembered from the row before
            std::fill(depths + evenLeft, depths + evenRight, kE3DFarDepth);
        }
        const float planeRow = loop.planeRowBase + loop.planeNy * (static_cast<float>(y) - loop.cy);
        const __m128 row = _mm_set1_ps(planeRow);
        const auto x0 = static_cast<float>(evenLeft);
        __m128 xs = _mm_setr_ps(x0, x0 + 1.0f, x0 + 2.0f, x0 + 3.0f);
        Word1Start colours = SetUpWord1(*rec);
        __m128i acc = colours.pixels; // pixels x, x + 1
        const __m128i step = colours.step;
        __m128i columns = _mm_add_epi32(_mm_set1_epi32(evenLeft), laneColumns);
        const __m128i afterLeft = _mm_set1_epi32(left - 1);
        const __m128i beforeRight = _mm_set1_epi32(right + 1);
        for (std::int32_t x = evenLeft; x < evenRight; x += 4) {
            // depth: one division per pixel
            const __m128 depth = _mm_div_ps(k, _mm_add_ps(_mm_mul_ps(a, xs), row));
            xs = _mm_add_ps(xs, four);
            // pixels x + 2, x + 3, then x + 4, x + 5: two sequential steps each
            const __m128i next = _mm_adds_epi16(_mm_adds_epi16(acc, step), step);
            const __m128i colour =
                _mm_packus_epi16(_mm_srai_epi16(acc, 7), _mm_srai_epi16(next, 7));
            acc = _mm_adds_epi16(_mm_adds_epi16(next, step), step);
            const __m128i inSpan = _mm_and_si128(_mm_cmpgt_epi32(columns, afterLeft),
                                                 _mm_cmplt_epi32(columns, beforeRight));
            columns = _mm_add_epi32(columns, _mm_set1_epi32(4));
            WriteGroup(pixels, depths, x, inSpan, colour, depth, x <= lastWholeGroup, left, right);
        }
        targetRow += loop.target.stride;
        depthRow += loop.depth.stride;
    }
}
