// The mapping registers of a textured primitive, plain family: the cross products,
// the divisor axis and the planes of u, v and depth in scalar double precision.
#include <cmath>

#include "render/detail/row_loop.h"
#include "render/detail/texture_images.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Load3(const E3DVector& v) {
    return Vec3{v.x, v.y, v.z};
}

// The axis of N to divide through: x when |N.x| > |N.y| and |N.x| >= |N.z|, y when
// |N.y| >= |N.x| and |N.y| > |N.z|, otherwise z; z also when the chosen component
// is too small to divide through.
int DivisorAxis(const Vec3& n) {
    const double ax = std::fabs(n.x);
    const double ay = std::fabs(n.y);
    const double az = std::fabs(n.z);
    if (ax > ay && ax >= az && ax > kE3DSmallestDivisor) {
        return 0;
    }
    if (ay >= ax && ay > az && ay > kE3DSmallestDivisor) {
        return 1;
    }
    return 2;
}

// The plane over the picture of S . a, S = (x - cx, y - cy, d), divided by `divisor`.
E3DMappingPlane RayPlane(const Vec3& a, double cx, double cy, double d, double divisor) {
    return E3DMappingPlane{a.x / divisor, a.y / divisor,
                           (-cx * a.x - cy * a.y + d * a.z) / divisor};
}

} // namespace

std::int32_t LoadTextureRegistersPlain(E3DRowLoop& loop, const E3DRenderContext& rc,
                                       const E3DRenderPrimitive& primitive, bool* drawNothing) {
    E3DTextureRegisters& t = loop.texture;
    const std::int32_t images = render::detail::BeginTextureRegisters(t, primitive, drawNothing);
    if (images != 0) {
        return images;
    }

    const Vec3 o = Load3(primitive.origin);
    const Vec3 du = Load3(primitive.du);
    const Vec3 dv = Load3(primitive.dv);
    const Vec3 n = Cross(du, dv);
    const double on = Dot(o, n);
    t.normal[0] = static_cast<float>(n.x);
    t.normal[1] = static_cast<float>(n.y);
    t.normal[2] = static_cast<float>(n.z);
    t.originDotNormal = static_cast<float>(on);

    t.divisorAxis = DivisorAxis(n);
    const double component[3] = {n.x, n.y, n.z};
    // N.z of exactly 0 (all components tiny) is no divisor; the quotients do not
    // need the division, it only keeps the coefficients in range.
    const double divisor = component[t.divisorAxis] != 0.0 ? component[t.divisorAxis] : 1.0;
    const double cx = rc.cx;
    const double cy = rc.cy;
    const double d = rc.d;
    t.u = RayPlane(Cross(dv, o), cx, cy, d, divisor);
    t.v = RayPlane(Cross(o, du), cx, cy, d, divisor);
    t.w = RayPlane(n, cx, cy, d, divisor);
    t.depthNumerator = d * on / divisor;

    // With N zero every coordinate and depth would be 0 / 0.
    const bool noPlane = n.x == 0.0 && n.y == 0.0 && n.z == 0.0;
    if (drawNothing != nullptr && (!(std::fabs(on) < kE3DLargestOriginDotNormal) || noPlane)) {
        *drawNothing = true;
    }
    return 0;
}
