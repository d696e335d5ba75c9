#pragma once
// The SSE family's side of the pipeline steps where the two families differ.
#include <emmintrin.h>

#include <cmath>

#include "render/pipeline.h"
#include "render/render_context.h"

namespace render::detail {

struct SseFamily {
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
