#include "render/transform_points.h"

#include <emmintrin.h>

KBXError SetTransformSse(E3DRenderContext* rc, const E3DMatrix* matrix,
                         const E3DVector3* translation, const E3DVector3* scale) {
    // take the 3 x 3 block and the translation
    SetTransformPlain(rc, matrix, translation, scale);
    // and keep them as columns with a zero fourth lane for the packed products
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            rc->columns[c][r] = rc->matrix[r][c];
        }
        rc->columns[c][3] = 0.0f;
    }
    for (int r = 0; r < 3; ++r) {
        rc->columns[3][r] = rc->translation[r];
    }
    rc->columns[3][3] = 0.0f;
    return kbxErrorSuccess;
}

namespace {

inline __m128 TransformOne(__m128 c0, __m128 c1, __m128 c2, __m128 t, const E3DVector& v) {
    const __m128 p = _mm_loadu_ps(&v.x);
    const __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
    // products summed in column order, then the translation; w becomes 0
    return _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)), _mm_mul_ps(c2, z)), t);
}

} // namespace

KBXError TransformPointsSse(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                            std::uint32_t n) {
    const __m128 c0 = _mm_load_ps(rc->columns[0]);
    const __m128 c1 = _mm_load_ps(rc->columns[1]);
    const __m128 c2 = _mm_load_ps(rc->columns[2]);
    const __m128 t = _mm_load_ps(rc->columns[3]);
    std::uint32_t i = 0;
    // two points per step; both are read before either is written (dst may be src)
    for (; i + 2 <= n; i += 2) {
        const __m128 a = TransformOne(c0, c1, c2, t, src[i]);
        const __m128 b = TransformOne(c0, c1, c2, t, src[i + 1]);
        _mm_storeu_ps(&dst[i].x, a);
        _mm_storeu_ps(&dst[i + 1].x, b);
    }
    // tail: the odd last point
    if (i < n) {
        _mm_storeu_ps(&dst[i].x, TransformOne(c0, c1, c2, t, src[i]));
    }
    return kbxErrorSuccess;
}
