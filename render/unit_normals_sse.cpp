// UnitNormals of the SSE family: four entries a step, each lane through the
// operations the SSE PreparePrimitive applies to one vertex normal.
#include <emmintrin.h>

#include "render/unit_normals.h"

namespace {

// One entry: (x r, y r, z r, 0), r the reciprocal square root estimate of
// (x x + y y) + z z.
__m128 UnitOne(__m128 v) {
    const __m128 m = _mm_mul_ps(v, v);
    const __m128 xy = _mm_add_ss(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 r = _mm_rsqrt_ss(_mm_add_ss(xy, _mm_movehl_ps(m, m)));
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_and_ps(_mm_mul_ps(v, _mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0))), xyz);
}

} // namespace

KBXError UnitNormalsSse(E3DVector* dst, const E3DVector* src, std::uint32_t n) {
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // load four entries, then x, y, z, w of them in one register each
        __m128 a = _mm_loadu_ps(&src[i].x);
        __m128 b = _mm_loadu_ps(&src[i + 1].x);
        __m128 c = _mm_loadu_ps(&src[i + 2].x);
        __m128 d = _mm_loadu_ps(&src[i + 3].x);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        // squared lengths (x x + y y) + z z and their reciprocal roots
        const __m128 lengthSquared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), _mm_mul_ps(c, c));
        const __m128 r = _mm_rsqrt_ps(lengthSquared);
        // scaled components, a zero fourth float, back to entries
        a = _mm_mul_ps(a, r);
        b = _mm_mul_ps(b, r);
        c = _mm_mul_ps(c, r);
        d = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(&dst[i].x, a);
        _mm_storeu_ps(&dst[i + 1].x, b);
        _mm_storeu_ps(&dst[i + 2].x, c);
        _mm_storeu_ps(&dst[i + 3].x, d);
    }
    // tail: up to three entries one at a time
    for (; i < n; ++i) {
        _mm_storeu_ps(&dst[i].x, UnitOne(_mm_loadu_ps(&src[i].x)));
    }
    return kbxErrorSuccess;
}
