// LightVertex and ModulatePrimitive of the plain family: one light at a time.
#include <cmath>

#include "render/detail/light_finish.h"
#include "render/lighting.h"
#include "render/render_context.h"

using render::detail::Channel;
using render::detail::RoundSaturated;

namespace {

// Adds one light's term to the light level and the specular sum. `f` is the light's
// strength on this vertex (intensity and diffuse factor applied), `a` the cosine term,
// (dx, dy, dz) the unit direction of travel, `si` the intensity of the specular term.
void AddLight(float a, float f, float si, float dx, float dy, float dz, std::uint32_t colour,
              const float n[3], const float p[3], float g, float pp, float ks, float level[3],
              float specular[3]) {
    // The eye is the origin of camera space, so g tells which side of the surface it sees and a
    // which side the light strikes; equal signs mean the same side.
    if (std::signbit(a) != std::signbit(g)) {
        // Light reaching the side turned away from the eye darkens a little.
        const float back = std::fabs(f * 0.125f);
        for (int c = 0; c < 3; ++c) {
            level[c] = level[c] - back * static_cast<float>(Channel(colour, c));
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        level[c] = level[c] + f * static_cast<float>(Channel(colour, c));
    }
    if (ks != 0.0f) {
        // Mirrors the direction of travel at the surface; e below zero means that the reflection
        // heads back towards the eye.
        const float twoA = 2.0f * a;
        const float rx = dx - twoA * n[0];
        const float ry = dy - twoA * n[1];
        const float rz = dz - twoA * n[2];
        const float e = p[0] * rx + p[1] * ry + p[2] * rz;
        if (e < 0.0f) {
            const float rr = rx * rx + ry * ry + rz * rz;
            // The quotient e * e / (pp * rr) is the squared cosine between reflection and line of
            // sight, so neither vector has to be normalised. A negative e also implies that
            // neither is zero.
            const float sp = si * ks * (e * e) / (pp * rr);
            for (int c = 0; c < 3; ++c) {
                specular[c] = specular[c] + sp * static_cast<float>(Channel(colour, c));
            }
        }
    }
}

} // namespace

// Gathers a light level per channel, where 256 leaves a colour unchanged, starting from the
// ambient light; highlights go into a separate sum. The pair is scaled at the end and passed
// through FinishLitPair. A surface without shading bits keeps its pair as it is.
KBXError LightVertexPlain(E3DRenderContext* rc, const E3DSurfaceAttribute* s,
                          const E3DVector* normal, const E3DVector* position, E3DColourPair* pair) {
    if ((s->flags & kSurfaceShadingMask) == 0) {
        return 0;
    }
    const auto& lights = rc->lights;
    const float n[3] = {normal->x, normal->y, normal->z};
    const float p[3] = {position->x, position->y, position->z};
    const float g = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    const float pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const float kd = static_cast<float>(s->diffuse) / 256.0f;
    const float ks = static_cast<float>(s->specular) / 256.0f;
    const bool single = (s->flags & kSurfaceOneSided) != 0;
    float level[3];
    float specular[3] = {0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 3; ++c) {
        level[c] = static_cast<float>(lights.ambient[c] + s->ambient);
    }
    for (std::uint32_t k = 0; k < lights.directionalCount; ++k) {
        const E3DLightBlock& b = lights.directional[k / 4];
        const std::uint32_t j = k % 4;
        const float a = b.x[j] * n[0] + b.y[j] * n[1] + b.z[j] * n[2];
        // A two-sided surface drops the sign and is lit alike from both sides. A one-sided one
        // keeps it, so a light travelling along the normal gives a negative strength.
        const float f = kd * (single ? -a : std::fabs(a));
        AddLight(a, b.intensity[j] * f, b.intensity[j], b.x[j], b.y[j], b.z[j], b.colour[j], n, p,
                 g, pp, ks, level, specular);
    }
    for (std::uint32_t k = 0; k < lights.pointCount; ++k) {
        const E3DLightBlock& b = lights.point[k / 4];
        const std::uint32_t j = k % 4;
        // Runs from the light to the vertex, which gives a direction of travel like that of a
        // directional light.
        const float vx = p[0] - b.x[j];
        const float vy = p[1] - b.y[j];
        const float vz = p[2] - b.z[j];
        const float length = std::sqrt(vx * vx + vy * vy + vz * vz);
        const float ux = vx / length;
        const float uy = vy / length;
        const float uz = vz / length;
        // Strength falls with the distance, not its square: intensity 10 at length 40 gives 0.25.
        // The highlight uses this value as its intensity too.
        const float reach = b.intensity[j] / length;
        const float a = ux * n[0] + uy * n[1] + uz * n[2];
        const float f = std::fabs(kd * (single ? -a : std::fabs(a))) * reach;
        AddLight(a, f, reach, ux, uy, uz, b.colour[j], n, p, g, pp, ks, level, specular);
    }
    std::int32_t w0[3];
    std::int32_t w1[3];
    for (int c = 0; c < 3; ++c) {
        // Only word1 receives the highlights. A channel of 200 at level 128 comes to 100 before
        // they are added.
        w1[c] = RoundSaturated(static_cast<float>(Channel(pair->word1, c)) * level[c] / 256.0f +
                               specular[c]);
        w0[c] = RoundSaturated(static_cast<float>(Channel(pair->word0, c)) * level[c] / 256.0f);
    }
    render::detail::FinishLitPair(rc, s, position, g, pp, w0, w1, pair);
    return 0;
}

// Pairs are rewritten in place, so lighting the same array twice applies the lights twice.
KBXError LightVerticesPlain(E3DRenderContext* rc, const E3DSurfaceAttribute* s,
                            const E3DVector* normals, const E3DVector* positions,
                            E3DColourPair* pairs, std::uint32_t count) {
    if ((s->flags & kSurfaceShadingMask) == 0) {
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        static_cast<void>(LightVertexPlain(rc, s, &normals[i], &positions[i], &pairs[i]));
    }
    return 0;
}

KBXError ModulatePrimitivePlain(E3DRenderContext* /*rc*/, E3DRenderPrimitive* r,
                                const E3DColourPair* pair, std::int32_t transparency) {
    // Done before the early return, so sprites and primitives without colours get the transparency
    // as well.
    r->transparency = render::detail::CombineTransparency(r->transparency, transparency);
    if (r->kind == E3D_PRIM_SPRITE || pair == nullptr || r->colours == nullptr) {
        return 0;
    }
    for (std::uint32_t i = 0; i < r->vertexCount; ++i) {
        std::uint32_t out0 = 0;
        std::uint32_t out1 = 0;
        for (int c = 0; c < 3; ++c) {
            // The added 1 makes 255 neutral: 200 * 256 >> 8 is 200 again, while 127 halves it to
            // 100. The scaled value cannot pass 255, so only word1, which also adds, needs the
            // cap.
            const std::int32_t m = Channel(pair->word0, c) + 1;
            const std::int32_t add = Channel(pair->word1, c);
            const std::int32_t v0 = (Channel(r->colours[i].word0, c) * m) >> 8;
            const std::int32_t v1 = ((Channel(r->colours[i].word1, c) * m) >> 8) + add;
            out0 |= static_cast<std::uint32_t>(v0) << (8 * c);
            out1 |= static_cast<std::uint32_t>(v1 > 255 ? 255 : v1) << (8 * c);
        }
        r->colours[i] = {out0, out1};
    }
    return 0;
}
