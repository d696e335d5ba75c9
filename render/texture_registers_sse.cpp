// The mapping registers of a textured primitive, SSE family: the plain twin's double
// expressions two at a time. Packed IEEE operations round each lane exactly as the
// scalar ones do, and every expression keeps its order of operations, so both twins
// load the same registers bit for bit; the divisor axis is picked without branches
// (the axis changes from one primitive to the next on curved models).
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "render/detail/row_loop.h"
#include "render/detail/texture_images.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"

namespace {

// A vector of the primitive in double precision: x and y, then z (and w, unused).
struct Vec {
    __m128d xy;
    __m128d zw;
};

Vec Load(const E3DVector& v) {
    float f[4];
    std::memcpy(f, &v, sizeof f);
    const __m128 all = _mm_loadu_ps(f);
    return Vec{_mm_cvtps_pd(all), _mm_cvtps_pd(_mm_movehl_ps(all, all))};
}

// a x b: (a.y b.z - a.z b.y, a.z b.x - a.x b.z) side by side, a.x b.y - a.y b.x in
// the low lane of zw.
Vec Cross(const Vec& a, const Vec& b) {
    const __m128d ayz = _mm_shuffle_pd(a.xy, a.zw, 1);
    const __m128d azx = _mm_shuffle_pd(a.zw, a.xy, 0);
    const __m128d bzx = _mm_shuffle_pd(b.zw, b.xy, 0);
    const __m128d byz = _mm_shuffle_pd(b.xy, b.zw, 1);
    const __m128d xy = _mm_sub_pd(_mm_mul_pd(ayz, bzx), _mm_mul_pd(azx, byz));
    const __m128d p = _mm_mul_pd(a.xy, _mm_shuffle_pd(b.xy, b.xy, 1)); // a.x b.y, a.y b.x
    return Vec{xy, _mm_sub_sd(p, _mm_unpackhi_pd(p, p))};
}

// (a.x b.x + a.y b.y) + a.z b.z in the low lane.
__m128d Dot(const Vec& a, const Vec& b) {
    const __m128d p = _mm_mul_pd(a.xy, b.xy);
    return _mm_add_sd(_mm_add_sd(p, _mm_unpackhi_pd(p, p)), _mm_mul_sd(a.zw, b.zw));
}

} // namespace

std::int32_t LoadTextureRegistersSse(E3DRowLoop& loop, const E3DRenderContext& rc,
                                     const E3DRenderPrimitive& primitive, bool* drawNothing) {
    E3DTextureRegisters& t = loop.texture;
    const std::int32_t images = render::detail::BeginTextureRegisters(t, primitive, drawNothing);
    if (images != 0) {
        return images;
    }

    const Vec o = Load(primitive.origin);
    const Vec du = Load(primitive.du);
    const Vec dv = Load(primitive.dv);
    const Vec n = Cross(du, dv);
    const __m128d on = Dot(o, n);
    _mm_storel_pi(reinterpret_cast<__m64*>(t.normal), _mm_cvtpd_ps(n.xy));
    t.normal[2] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), n.zw));
    t.originDotNormal = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), on));

    // The axis of N to divide through: x when |N.x| > |N.y| and |N.x| >= |N.z|, y when
    // |N.y| >= |N.x| and |N.y| > |N.z|, otherwise z; z also when the chosen component
    // is too small to divide through. The tests of x in the low lanes, of y in the
    // high ones; a comparison with a not-a-number fails, as in the plain twin.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d axy = _mm_andnot_pd(sign, n.xy);                        // |x| |y|
    const __m128d ayx = _mm_shuffle_pd(axy, axy, 1);                      // |y| |x|
    const __m128d azz = _mm_andnot_pd(sign, _mm_unpacklo_pd(n.zw, n.zw)); // |z| |z|
    const __m128d beatsOther = _mm_move_sd(_mm_cmpge_pd(axy, ayx), _mm_cmpgt_pd(axy, ayx));
    const __m128d beatsZ = _mm_move_sd(_mm_cmpgt_pd(axy, azz), _mm_cmpge_pd(axy, azz));
    const __m128d pick =
        _mm_and_pd(_mm_and_pd(beatsOther, beatsZ),
                   _mm_cmpgt_pd(axy, _mm_set1_pd(kE3DSmallestDivisor))); // x or y, never both
    const int picked = _mm_movemask_pd(pick);
    t.divisorAxis = (0x12 >> (2 * picked)) & 3; // none: z (2), x: 0, y: 1
    const __m128d xOrY = _mm_and_pd(pick, n.xy);
    const __m128d either = _mm_or_pd(pick, _mm_shuffle_pd(pick, pick, 1));
    __m128d divisor =
        _mm_or_pd(_mm_or_pd(xOrY, _mm_shuffle_pd(xOrY, xOrY, 1)), _mm_andnot_pd(either, n.zw));
    // N.z of exactly 0 (all components tiny) is no divisor; the quotients do not
    // need the division, it only keeps the coefficients in range.
    const __m128d zero = _mm_cmpeq_sd(divisor, _mm_setzero_pd());
    divisor = _mm_or_pd(_mm_and_pd(zero, _mm_set_sd(1.0)), _mm_andnot_pd(zero, divisor));
    divisor = _mm_unpacklo_pd(divisor, divisor);

    // The planes of S . a over the picture, S = (x - cx, y - cy, d), divided through:
    // a.x / divisor, a.y / divisor, ((-cx) a.x - cy a.y + d a.z) / divisor, for the
    // numerators a = Dv x O (u), O x Du (v) and the denominator a = N.
    const double cx = rc.cx;
    const double cy = rc.cy;
    const double d = rc.d;
    const Vec u = Cross(dv, o);
    const Vec v = Cross(o, du);
    _mm_storeu_pd(&t.u.perX, _mm_div_pd(u.xy, divisor));
    _mm_storeu_pd(&t.v.perX, _mm_div_pd(v.xy, divisor));
    _mm_storeu_pd(&t.w.perX, _mm_div_pd(n.xy, divisor));
    const __m128d minusCx = _mm_set1_pd(-cx);
    const __m128d cyy = _mm_set1_pd(cy);
    const __m128d dd = _mm_set1_pd(d);
    const auto constants = [&](__m128d ax2, __m128d ay2, __m128d az2) {
        return _mm_add_pd(_mm_sub_pd(_mm_mul_pd(minusCx, ax2), _mm_mul_pd(cyy, ay2)),
                          _mm_mul_pd(dd, az2));
    };
    const __m128d uv =
        _mm_div_pd(constants(_mm_unpacklo_pd(u.xy, v.xy), _mm_unpackhi_pd(u.xy, v.xy),
                             _mm_unpacklo_pd(u.zw, v.zw)),
                   divisor);
    _mm_store_sd(&t.u.constant, uv);
    _mm_storeh_pd(&t.v.constant, uv);
    // the denominator's constant beside the depth numerator d (O . N)
    const __m128d w = constants(n.xy, _mm_unpackhi_pd(n.xy, n.xy), n.zw);
    const __m128d wq = _mm_div_pd(_mm_unpacklo_pd(w, _mm_mul_sd(dd, on)), divisor);
    _mm_store_sd(&t.w.constant, wq);
    _mm_storeh_pd(&t.depthNumerator, wq);

    // With N zero every coordinate and depth would be 0 / 0.
    if (drawNothing != nullptr) {
        const __m128d zeros = _mm_setzero_pd();
        const int zeroXY = _mm_movemask_pd(_mm_cmpeq_pd(n.xy, zeros));
        const int zeroZ = _mm_movemask_pd(_mm_cmpeq_sd(n.zw, zeros)) & 1;
        const bool noPlane = zeroXY == 3 && zeroZ == 1;
        if (!(std::fabs(_mm_cvtsd_f64(on)) < kE3DLargestOriginDotNormal) || noPlane) {
            *drawNothing = true;
        }
    }
    return 0;
}
