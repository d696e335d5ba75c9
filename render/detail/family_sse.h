#pragma once
// The SSE family's side of the pipeline steps where the two families differ.
#include <emmintrin.h>

#include <cmath>

#include "render/detail/vec3.h"
#include "render/pipeline.h"
#include "render/render_context.h"

namespace render::detail {

// A vector of the SSE family: x, y, z in the low three lanes of a register. Each
// lane goes through the same operations as the plain family's component, so both
// give the same bits; the fourth lane is never read back.
struct SseVec {
    __m128 v;
};

inline __m128 XyzMask() {
    return _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
}
inline SseVec Add(SseVec a, SseVec b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline SseVec Sub(SseVec a, SseVec b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline SseVec Scale(SseVec a, float s) {
    return {_mm_mul_ps(a.v, _mm_set1_ps(s))};
}
inline SseVec Scale(float s, SseVec a) {
    return {_mm_mul_ps(_mm_set1_ps(s), a.v)};
}
inline SseVec Divide(SseVec a, float s) {
    return {_mm_div_ps(a.v, _mm_set1_ps(s))};
}
// (a.x b.x + a.y b.y) + a.z b.z, in that order.
inline float Dot(SseVec a, SseVec b) {
    const __m128 m = _mm_mul_ps(a.v, b.v);
    const __m128 xy = _mm_add_ss(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(xy, _mm_movehl_ps(m, m)));
}
// (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x)
inline SseVec Cross(SseVec a, SseVec b) {
    const __m128 ayzx = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 azxy = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 byzx = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bzxy = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 1, 0, 2));
    return {_mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx))};
}
// One whole-vector store: the lighting and the projection read the vectors back
// so, and a load cannot take its value from several smaller stores.
inline void Store(E3DVector& out, SseVec a, float w) {
    const __m128 mask = XyzMask();
    _mm_storeu_ps(&out.x, _mm_or_ps(_mm_and_ps(a.v, mask), _mm_andnot_ps(mask, _mm_set1_ps(w))));
}
inline float ZOf(SseVec a) {
    return _mm_cvtss_f32(_mm_movehl_ps(a.v, a.v));
}
inline void StorePlane(float out[4], SseVec n, float w) {
    const __m128 mask = XyzMask();
    _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(n.v, mask), _mm_andnot_ps(mask, _mm_set1_ps(w))));
}

struct SseFamily {
    using Vec = SseVec;
    static Vec Zero() { return {_mm_setzero_ps()}; }
    // The fourth float of a table entry may be anything; it is cleared so that it
    // never slows the arithmetic down.
    static Vec LoadVec(const E3DVector& v) { return {_mm_and_ps(_mm_loadu_ps(&v.x), XyzMask())}; }
    // The processor's reciprocal square root estimate (about 12 bits).
    static float InverseLength(float lengthSquared) {
        return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(lengthSquared)));
    }
    // Vertex arrays are written a whole vector at a time: the lighting and the
    // projection read them back so, and a load cannot take its value from several
    // smaller stores still on their way to memory.
    static void CopyVector(E3DVector& out, const E3DVector& v) {
        const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        _mm_storeu_ps(&out.x, _mm_and_ps(_mm_loadu_ps(&v.x), xyz));
    }
    static void StoreNormal(E3DVector& out, float x, float y, float z) {
        _mm_storeu_ps(&out.x, _mm_setr_ps(x, y, z, 0.0f));
    }
    // A normal whose squared length is below 2^-24.
    static bool Degenerate(float lengthSquared) { return lengthSquared < 5.9604645e-8f; }
    static constexpr float kEdgeOn = 0.01171875f; // 0x3C400000
    static bool NearlyZero(float f) { return std::fabs(f) < 5.9604645e-8f; }
    static float Determinant(float d) { return d; }
    static bool UseReduced(float z, float switchZ) { return z >= switchZ; }
    // atan2 from the series x - x^3/3 + x^5/5 - x^7/7, taken on the ratio that is at
    // most 1 (the reciprocal one giving pi/2 minus the series).
    static float Atan2(float y, float x) {
        const __m128 ax = _mm_set_ss(std::fabs(x));
        const __m128 ay = _mm_set_ss(std::fabs(y));
        if (_mm_cvtss_f32(ax) == 0.0f && _mm_cvtss_f32(ay) == 0.0f) {
            return 0.0f;
        }
        const bool steep = _mm_cvtss_f32(ay) > _mm_cvtss_f32(ax);
        const __m128 t = steep ? _mm_div_ss(ax, ay) : _mm_div_ss(ay, ax);
        const __m128 t2 = _mm_mul_ss(t, t);
        __m128 series = _mm_set_ss(-1.0f / 7.0f);
        series = _mm_add_ss(_mm_mul_ss(series, t2), _mm_set_ss(1.0f / 5.0f));
        series = _mm_add_ss(_mm_mul_ss(series, t2), _mm_set_ss(-1.0f / 3.0f));
        series = _mm_add_ss(_mm_mul_ss(series, t2), _mm_set_ss(1.0f));
        float a = _mm_cvtss_f32(_mm_mul_ss(series, t));
        constexpr float kHalfPi = 1.57079632679489661923f;
        constexpr float kPi = 3.14159265358979323846f;
        if (steep) {
            a = kHalfPi - a;
        }
        if (x < 0.0f) {
            a = kPi - a;
        }
        return y < 0.0f ? -a : a;
    }
    static void LightVertices(E3DRenderContext* rc, E3DRenderPrimitive* r) {
        static_cast<void>(
            LightVerticesSse(rc, r->surface, r->normals, r->positions, r->colours, r->vertexCount));
    }
    static void ProjectPoints(E3DRenderContext* rc, E3DRenderPrimitive* r) {
        static_cast<void>(ProjectPointsSse(rc, r->projected, r->positions, r->vertexCount));
    }
    // The projected box lies entirely off the clip rectangle.
    static bool OffScreen(const E3DRenderContext* rc, const E3DRenderPrimitive* r) {
        __m128 lo = _mm_set1_ps(INFINITY);
        __m128 hi = _mm_set1_ps(-INFINITY);
        for (std::uint32_t i = 0; i < r->projectedCount; ++i) {
            const __m128 p =
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&r->projected[i])));
            lo = _mm_min_ps(lo, p);
            hi = _mm_max_ps(hi, p);
        }
        alignas(16) float mn[4];
        alignas(16) float mx[4];
        _mm_store_ps(mn, lo);
        _mm_store_ps(mx, hi);
        const auto& c = rc->clip;
        return mn[0] > static_cast<float>(c.right) || mn[1] > static_cast<float>(c.bottom) ||
               mx[0] <= static_cast<float>(c.left) || mx[1] <= static_cast<float>(c.top);
    }
};

} // namespace render::detail
