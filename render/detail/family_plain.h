/*
 * Gathers the plain family's arithmetic, thresholds and fallbacks as static members of a type that
 * holds no state. Lighting and projection unpack a primitive and pass its arrays to the plain
 * routines, whose results are dropped.
 */
#pragma once
// The plain family's side of the pipeline steps where the two families differ.
#include <cmath>

#include "render/detail/vec3.h"
#include "render/pipeline.h"
#include "render/render_context.h"

namespace render::detail {

struct PlainFamily {
    // Vectors are three floats, each component rounded on its own.
    using Vec = Vec3;
    static Vec Zero() { return {0.0f, 0.0f, 0.0f}; }
    static Vec LoadVec(const E3DVector& v) { return Load(v); }
    static void CopyVector(E3DVector& out, const E3DVector& v) { out = {v.x, v.y, v.z, 0.0f}; }
    static void StoreNormal(E3DVector& out, float x, float y, float z) { out = {x, y, z, 0.0f}; }
    // A length of zero gives infinity here; Degenerate recognises such a normal.
    static float InverseLength(float lengthSquared) { return 1.0f / std::sqrt(lengthSquared); }
    // A normal shorter than 2^-24.
    static bool Degenerate(float lengthSquared) { return std::sqrt(lengthSquared) < 5.9604645e-8f; }
    static constexpr float kEdgeOn = 0.0234375f; // 0x3CC00000
    // There is no tolerance beyond subnormals: 1e-40 counts as zero, 1e-30 does not.
    static bool NearlyZero(float f) {
        const int c = std::fpclassify(f);
        return c == FP_ZERO || c == FP_SUBNORMAL;
    }
    // Zero becomes 1, so a division by the result stays defined; -0.5 passes unchanged.
    static float Determinant(float d) { return NearlyZero(d) ? 1.0f : d; }
    // The comparison is strict, so z equal to switchZ gives false.
    static bool UseReduced(float z, float switchZ) { return z > switchZ; }
    static float Atan2(float y, float x) { return std::atan2(y, x); }
    static void LightVertices(E3DRenderContext* rc, E3DRenderPrimitive* r) {
        static_cast<void>(LightVerticesPlain(rc, r->surface, r->normals, r->positions, r->colours,
                                             r->vertexCount));
    }
    static void ProjectPoints(E3DRenderContext* rc, E3DRenderPrimitive* r) {
        static_cast<void>(ProjectPointsPlain(rc, r->projected, r->positions, r->vertexCount));
    }
    // This family rejects no primitive as off screen, wherever its points lie.
    static bool OffScreen(const E3DRenderContext*, const E3DRenderPrimitive*) { return false; }
};

} // namespace render::detail
