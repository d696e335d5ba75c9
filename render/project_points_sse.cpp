// ProjectPoints and GetPrimitiveBounds of the SSE family: two points per step.
#include <emmintrin.h>

#include <cmath>

#include "render/detail/primitive_bounds.h"
#include "render/pipeline.h"

// Projects points and bounds primitives with four-lane SSE arithmetic, giving two points per
// division and all four box sides per minimum. Every load of a source vector reads four floats
// starting at x, so the vectors must be at least that large. Neither routine needs aligned input.
KBXError ProjectPointsSse(E3DRenderContext* rc, E3DScreenPoint* dst, const E3DVector* src,
                          std::uint32_t count) {
    const struct { float cx, cy, d; } v{rc->cx, rc->cy, rc->d};
    const __m128 centre = _mm_setr_ps(v.cx, v.cy, v.cx, v.cy);
    const __m128 d = _mm_set1_ps(v.d);
    std::uint32_t i = 0;
    // Written as i + 2 <= count because count - 2 would wrap for a count of 0 or 1.
    for (; i + 2 <= count; i += 2) {
        const __m128 a = _mm_loadu_ps(&src[i].x);
        const __m128 b = _mm_loadu_ps(&src[i + 1].x);
        const __m128 xy = _mm_movelh_ps(a, b);                          // x0 y0 x1 y1
        const __m128 z = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 2, 2)); // z0 z0 z1 z1
        const __m128 p = _mm_add_ps(centre, _mm_div_ps(_mm_mul_ps(xy, d), z));
        // One store fills dst[i] and dst[i + 1], which relies on a screen point being exactly two
        // packed floats.
        _mm_storeu_ps(&dst[i].x, p);
    }
    if (i < count) {
        // Odd tail: one point.
        const __m128 a = _mm_loadu_ps(&src[i].x);
        const __m128 z = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 p = _mm_add_ps(centre, _mm_div_ps(_mm_mul_ps(a, d), z));
        // Only the low two lanes are stored, so nothing is written behind the last point.
        _mm_storel_pi(reinterpret_cast<__m64*>(&dst[i].x), p);
    }
    return 0;
}

KBXError GetPrimitiveBoundsSse(E3DRenderContext* rc, ZEKRect* out, E3DRenderPrimitive* const* list,
                               std::uint32_t count) {
    const ZEKRect& clip = rc->clip;
    // Lanes: min x, min y, and the negated max x, max y, so one min serves all four.
    __m128 box = _mm_setr_ps(static_cast<float>(clip.right), static_cast<float>(clip.bottom),
                             -static_cast<float>(clip.left), -static_cast<float>(clip.top));
    // The point (10, 20) becomes (10, 20, -10, -20); the smallest negated value belongs to the
    // largest coordinate.
    const __m128 negateHigh = _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        const E3DRenderPrimitive* r = list[i];
        if (r == nullptr) {
            continue;
        }
        if (r->kind == E3D_PRIM_SPRITE) {
            const float hw = r->texture != nullptr ? r->origin.x * r->texture->width * 0.5f : 0.0f;
            const float hh = r->texture != nullptr ? r->origin.y * r->texture->height * 0.5f : 0.0f;
            const float ahw = std::fabs(hw);
            const float ahh = std::fabs(hh);
            const __m128 p = _mm_setr_ps(r->screenX - ahw, r->screenY - ahh, -(r->screenX + ahw),
                                         -(r->screenY + ahh));
            box = _mm_min_ps(box, p);
            continue;
        }
        for (std::uint32_t k = 0; k < r->projectedCount; ++k) {
            // Loads just the eight bytes of x and y, so the last point is not read past; movelh
            // then copies the pair into the upper lanes.
            const __m128 xy =
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&r->projected[k])));
            box = _mm_min_ps(box, _mm_mul_ps(_mm_movelh_ps(xy, xy), negateHigh));
        }
    }
    // _mm_store_ps requires 16-byte alignment. Lanes 2 and 3 are negated again below to give back
    // the true maxima.
    alignas(16) float b[4];
    _mm_store_ps(b, box);
    using render::detail::PixelOf;
    *out = {PixelOf(b[0]), PixelOf(b[1]), PixelOf(-b[2]), PixelOf(-b[3])};
    return 0;
}
