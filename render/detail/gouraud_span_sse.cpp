// Untextured colour stage, SSE family: one pixel pair per step for the colours, two
// pairs per division for the depths.
#include <emmintrin.h>

#include <cstdint>

#include "render/detail/gouraud_sse.h"
#include "render/detail/span_routines.h"

namespace {

// Colour words of a pair from the accumulator at the even pixel; advances it by two
// pixels. Sequential saturating steps, as the plain family takes them.
__m128i PairColours(__m128i& acc, __m128i step) {
    const __m128i even = acc;
    const __m128i odd = _mm_adds_epi16(even, step);
    acc = _mm_adds_epi16(odd, step);
    // bytes: even word 0, even word 1, odd word 0, odd word 1 (value >> 7, clamped)
    const __m128i packed = _mm_packus_epi16(_mm_srai_epi16(even, 7), _mm_srai_epi16(odd, 7));
    // into the pair's order: word 0 of both, then word 1 of both
    return _mm_shuffle_epi32(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

} // namespace

void GouraudSpanSse(E3DRowLoop& loop) {
    __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraud));
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraudStep));
    const __m128 a = _mm_set1_ps(loop.planeA);
    const __m128 row = _mm_set1_ps(loop.planeRow);
    const __m128 k = _mm_set1_ps(loop.planeK);
    const auto x0 = static_cast<float>(loop.evenLeft);
    __m128 xs = _mm_setr_ps(x0, x0 + 1.0f, x0 + 2.0f, x0 + 3.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    E3DSpanPair* pair = loop.span;
    std::int32_t x = loop.evenLeft;
    // two pairs at a time
    for (; x + 2 < loop.evenRight; x += 4, pair += 2) {
        // depth: one division per pixel
        const __m128 depth = _mm_div_ps(k, _mm_add_ps(_mm_mul_ps(a, xs), row));
        xs = _mm_add_ps(xs, four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair), PairColours(acc, step));
        _mm_storel_pi(reinterpret_cast<__m64*>(pair[0].depth), depth);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair + 1), PairColours(acc, step));
        _mm_storeh_pi(reinterpret_cast<__m64*>(pair[1].depth), depth);
    }
    // the last single pair
    if (x < loop.evenRight) {
        const __m128 depth = _mm_div_ps(k, _mm_add_ps(_mm_mul_ps(a, xs), row));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pair), PairColours(acc, step));
        _mm_storel_pi(reinterpret_cast<__m64*>(pair[0].depth), depth);
    }
}

void SetUpGouraudSse(E3DRowLoop& loop, const ZEKRowRecord& rec) {
    __m128i start;
    __m128i step;
    render::detail::GouraudRecordSse(rec, start, step);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(loop.gouraud), start);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(loop.gouraudStep), step);
}
