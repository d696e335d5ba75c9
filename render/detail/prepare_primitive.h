#pragma once
// PreparePrimitive, shared by both routine families: each family's file instantiates
// it with its own small set of operations (normalising, thresholds, arctangent),
// which are exactly where the two families differ.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "render/detail/model_access.h"
#include "render/render_context.h"

namespace render::detail {

struct Vec3 {
    float x, y, z;
};

inline Vec3 Load(const E3DVector& v) {
    return {v.x, v.y, v.z};
}
inline Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 Scale(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline void Store(E3DVector& out, Vec3 v, float w) {
    out = {v.x, v.y, v.z, w};
}

// The vertices whose positions give a polygon its plane and texture axes.
inline std::uint32_t PlaneIndex1(std::uint32_t n) {
    return (5 * n + 8) / 16;
}
inline std::uint32_t PlaneIndex2(std::uint32_t n) {
    return (5 * n + 4) / 8;
}

// One render primitive with room for `n` positions, normals and colour pairs.
inline E3DRenderPrimitive* AllocatePrimitive(KBXStackHeap heap, std::uint32_t n) {
    constexpr std::uint32_t kHead = (sizeof(E3DRenderPrimitive) + 15) & ~15u;
    // Vertex counts of model primitives are 32-bit; keep the block size in range.
    if (n > (0xFFFFFFFFu - kHead) / 48) {
        return nullptr;
    }
    auto* bytes = static_cast<std::uint8_t*>(kbxStackHeapAllocate(heap, kHead + n * 40));
    if (bytes == nullptr) {
        return nullptr;
    }
    auto* r = new (bytes) E3DRenderPrimitive{};
    if (n > 0) {
        r->positions = reinterpret_cast<E3DVector*>(bytes + kHead);
        r->normals = r->positions + n;
        r->colours = reinterpret_cast<E3DColourPair*>(r->normals + n);
    }
    return r;
}

// Texture axes of the plane through p0, p1, p2 with texel positions (u_i, v_i): the
// plane point of texel (u, v) is O + u Du + v Dv.
template <class Family>
void BuildTextureAxes(E3DRenderPrimitive* r, const Vec3 p[3], const float u[3], const float v[3]) {
    float du1 = u[1] - u[0];
    float dv1 = v[1] - v[0];
    float du2 = u[2] - u[0];
    float dv2 = v[2] - v[0];
    // A texture coordinate repeated on two corners would leave no axis; borrow a tiny
    // turned copy of the other one instead.
    if (Family::NearlyZero(du1) && Family::NearlyZero(dv1)) {
        du1 = dv2 / 1024.0f;
        dv1 = du2 / 1024.0f;
    } else if (Family::NearlyZero(du2) && Family::NearlyZero(dv2)) {
        du2 = dv1 / 1024.0f;
        dv2 = du1 / 1024.0f;
    }
    const float d = Family::Determinant(du1 * dv2 - dv1 * du2);
    const Vec3 e1 = Sub(p[1], p[0]);
    const Vec3 e2 = Sub(p[2], p[0]);
    const Vec3 axisU = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), 1.0f / d);
    const Vec3 axisV = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), 1.0f / d);
    const Vec3 o = Sub(p[0], {u[0] * axisU.x + v[0] * axisV.x, u[0] * axisU.y + v[0] * axisV.y,
                              u[0] * axisU.z + v[0] * axisV.z});
    Store(r->origin, o, 0.0f);
    Store(r->du, axisU, 0.0f);
    Store(r->dv, axisV, 0.0f);
}

template <class Family>
E3DRenderPrimitive* PrepareSprite(E3DRenderContext* rc, KBXStackHeap heap, const E3DPrimitive* p) {
    const auto* body = static_cast<const E3DSpritePrimitive*>(p);
    const E3DVector* position = SourceVertex(rc, body->position);
    const E3DVector* size = SourceNormal(rc, body->size);
    if (position == nullptr || size == nullptr) {
        return nullptr;
    }
    const auto& s = *rc;
    if (!(s.nearZ <= position->z && position->z < s.farZ)) {
        return nullptr;
    }
    E3DRenderPrimitive* r = AllocatePrimitive(heap, 0);
    if (r == nullptr) {
        return nullptr;
    }
    r->kind = E3D_PRIM_SPRITE;
    r->centroid = {position->x, position->y, position->z, 0.0f};
    r->origin = {size->x * rc->d / position->z, size->y * rc->d / position->z, body->value[0],
                 body->value[1]};
    r->transparency = static_cast<std::int32_t>(FloatBits(body->value[2]));
    r->angle = body->value[3];
    r->surface = p->surface;
    // The sprite's own reference only says whether it is textured; the picture is the
    // surface's diffuse texture.
    r->texture =
        body->texture != nullptr && p->surface != nullptr ? p->surface->GetTexture(0) : nullptr;
    return r;
}

template <class Family>
E3DRenderPrimitive* PreparePlane(E3DRenderContext* rc, KBXStackHeap heap, const E3DPrimitive* p) {
    const auto* body = static_cast<const E3DPlanePrimitive*>(p);
    const E3DVector* origin = SourceVertex(rc, body->origin);
    const E3DVector* first = SourceNormal(rc, body->direction1);
    const E3DVector* second = SourceNormal(rc, body->direction2);
    if (origin == nullptr || first == nullptr || second == nullptr) {
        return nullptr;
    }
    E3DRenderPrimitive* r = AllocatePrimitive(heap, 0);
    if (r == nullptr) {
        return nullptr;
    }
    r->kind = E3D_PRIM_PLANE;
    r->transparency = 0;
    Store(r->origin, Load(*origin), 0.0f);
    r->centroid = r->origin;
    r->du = *first;
    r->dv = *second;
    r->planeFog = body->value[0];
    r->planeFogColour = FloatBits(body->value[1]);
    r->surface = p->surface;
    r->texture = p->surface != nullptr ? p->surface->GetTexture(0) : nullptr;
    Vec3 n = Cross(Load(*first), Load(*second));
    n = Scale(n, Family::InverseLength(Dot(n, n)));
    r->plane[0] = n.x;
    r->plane[1] = n.y;
    r->plane[2] = n.z;
    r->plane[3] = -Dot(n, Load(*origin));
    return r;
}

// Reflection or environment mapping: texel positions from the reflected view rays of
// three vertices, and the image pair they pick.
template <class Family>
void PrepareReflection(E3DRenderContext* rc, E3DRenderPrimitive* r, const std::uint32_t idx[3]) {
    const auto& s = *rc;
    const E3DSurfaceAttribute* surface = r->surface;
    Vec3 ray[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 pos = Load(r->positions[idx[k]]);
        const Vec3 n = Load(r->normals[idx[k]]);
        Vec3 m = Sub(pos, Scale(n, 2.0f * Dot(pos, n)));
        m = Scale(m, Family::InverseLength(Dot(m, m)));
        const auto& e = s.environment;
        ray[k] = {e[0][0] * m.x + e[0][1] * m.y + e[0][2] * m.z,
                  e[1][0] * m.x + e[1][1] * m.y + e[1][2] * m.z,
                  e[2][0] * m.x + e[2][1] * m.y + e[2][2] * m.z};
    }
    const bool negative0 = std::signbit(ray[0].y);
    const bool mixed = std::signbit(ray[1].y) != negative0 || std::signbit(ray[2].y) != negative0;
    float u[3];
    float v[3];
    int pair;
    constexpr float kTwoPi = 6.28318530717958647692f;
    constexpr float kPi = 3.14159265358979323846f;
    for (int k = 0; k < 3; ++k) {
        if (mixed) {
            u[k] = Family::Atan2(ray[k].z, ray[k].x) / kTwoPi;
            const float h = std::sqrt(ray[k].x * ray[k].x + ray[k].z * ray[k].z);
            v[k] = (Family::Atan2(ray[k].y, h) + kPi) / kTwoPi;
        } else {
            u[k] = ray[k].x;
            v[k] = ray[k].z;
        }
    }
    pair = mixed ? 0 : (negative0 ? 2 : 1);
    ZEKImageInfo* images[2];
    for (int k = 0; k < 2; ++k) {
        images[k] = (surface->flags & kSurfaceEnvironmentMap) != 0
                        ? s.environmentImages[2 * pair + k]
                        : surface->GetTexture(2 * pair + k);
    }
    r->texture = images[0];
    r->emission = images[1];
    // Without an image there is nothing to scale to; the rasteriser refuses the
    // primitive anyway.
    const float width = images[0] != nullptr ? static_cast<float>(images[0]->width) : 1.0f;
    const float height = images[0] != nullptr ? static_cast<float>(images[0]->height) : 1.0f;
    Vec3 p[3];
    for (int k = 0; k < 3; ++k) {
        u[k] *= width;
        v[k] *= height;
        p[k] = Load(r->positions[idx[k]]);
    }
    BuildTextureAxes<Family>(r, p, u, v);
}

template <class Family>
E3DRenderPrimitive* PreparePolygon(E3DRenderContext* rc, KBXStackHeap heap, const E3DPrimitive* p) {
    const std::uint32_t n = p->vertexCount;
    const E3DSurfaceAttribute* surface = p->surface;
    if (n <= 2 || surface == nullptr) {
        return nullptr;
    }
    E3DRenderPrimitive* r = AllocatePrimitive(heap, n);
    if (r == nullptr) {
        return nullptr;
    }
    r->kind = p->kind;
    r->surface = surface;
    r->vertexCount = n;
    const E3DPolygonVertex* entries = E3DPolygonVertices(p);
    // Positions and centroid.
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < n; ++i) {
        const E3DVector* v = SourceVertex(rc, entries[i].vertex);
        if (v == nullptr) {
            return nullptr;
        }
        r->positions[i] = {v->x, v->y, v->z, 0.0f};
        sum = {sum.x + v->x, sum.y + v->y, sum.z + v->z};
    }
    const float count = static_cast<float>(n);
    const Vec3 centroid{sum.x / count, sum.y / count, sum.z / count};
    Store(r->centroid, centroid, 0.0f);
    // Plane.
    const std::uint32_t idx[3] = {0, PlaneIndex1(n), PlaneIndex2(n)};
    const Vec3 q0 = Load(r->positions[idx[0]]);
    Vec3 normal = Cross(Sub(Load(r->positions[idx[1]]), q0), Sub(Load(r->positions[idx[2]]), q0));
    const float lengthSquared = Dot(normal, normal);
    if (Family::Degenerate(lengthSquared)) {
        return nullptr;
    }
    normal = Scale(normal, Family::InverseLength(lengthSquared));
    const float w = -Dot(normal, q0);
    r->plane[0] = normal.x;
    r->plane[1] = normal.y;
    r->plane[2] = normal.z;
    r->plane[3] = w;
    if (std::fabs(w) / std::sqrt(Dot(centroid, centroid)) < Family::kEdgeOn) {
        return nullptr;
    }
    // Vertex normals and facing.
    if ((p->kind & E3D_PRIM_NORMALS) != 0) {
        bool facesEye = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const E3DVector* v = SourceNormal(rc, entries[i].normal);
            if (v == nullptr) {
                return nullptr;
            }
            Vec3 vn = Load(*v);
            vn = Scale(vn, Family::InverseLength(Dot(vn, vn)));
            Store(r->normals[i], vn, 0.0f);
            if (Dot(Load(r->positions[i]), vn) < 0.0f) {
                facesEye = true;
            }
        }
        if ((surface->flags & kSurfaceOneSided) != 0 && !facesEye) {
            return nullptr;
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            Store(r->normals[i], normal, 0.0f);
        }
    }
    // Colour pairs.
    for (std::uint32_t i = 0; i < n; ++i) {
        r->colours[i] = (p->kind & E3D_PRIM_VERTEX_COLORS) != 0
                            ? E3DColourPair{entries[i].MultiplyColour(), entries[i].AddColour()}
                            : E3DColourPair{surface->multiplyColour, surface->addColour};
    }
    // Texture set-up.
    const std::uint32_t flags = surface->flags;
    const std::int32_t surfaceTransparency =
        surface->transparencyDepth == 0 ? surface->transparency : 0;
    if ((flags & (kSurfaceReflectionMap | kSurfaceEnvironmentMap)) != 0) {
        PrepareReflection<Family>(rc, r, idx);
        // The rasteriser draws the reflection as a texture whatever the model kind said.
        r->kind |= E3D_PRIM_TEXTURED;
        r->surfaceWord = surface->reserved2;
        r->emissionDegree = surface->emissionWeight;
        r->transparency = surfaceTransparency;
    } else if ((flags & kSurfaceTextureMapping) != 0 && (p->kind & E3D_PRIM_TEXTURED) != 0) {
        Vec3 pts[3];
        float u[3];
        float v[3];
        for (int k = 0; k < 3; ++k) {
            pts[k] = Load(r->positions[idx[k]]);
            u[k] = entries[idx[k]].u;
            v[k] = entries[idx[k]].v;
        }
        BuildTextureAxes<Family>(r, pts, u, v);
        if (Family::UseReduced(centroid.z, surface->GetSwitchDistance())) {
            const std::int32_t k = surface->GetReductionScale();
            const float factor = std::ldexp(1.0f, k);
            r->du = {r->du.x * factor, r->du.y * factor, r->du.z * factor, 0.0f};
            r->dv = {r->dv.x * factor, r->dv.y * factor, r->dv.z * factor, 0.0f};
            r->texture = surface->GetTexture(4);
            r->emission = surface->GetTexture(5);
        } else {
            r->texture = surface->GetTexture(0);
            r->emission = surface->GetTexture(1);
        }
        r->surfaceWord = surface->reserved2;
        r->emissionDegree = surface->emissionWeight;
        r->transparency = surfaceTransparency;
    } else {
        r->kind &= ~E3D_PRIM_TEXTURED;
    }
    return r;
}

template <class Family>
E3DRenderPrimitive* PreparePrimitiveImpl(E3DRenderContext* rc, KBXStackHeap heap,
                                         const E3DPrimitive* p) {
    if (p == nullptr) {
        return nullptr;
    }
    if (p->kind == E3D_PRIM_SPRITE) {
        return PrepareSprite<Family>(rc, heap, p);
    }
    if (p->kind == E3D_PRIM_PLANE) {
        return PreparePlane<Family>(rc, heap, p);
    }
    if (p->kind > 7) {
        return nullptr;
    }
    return PreparePolygon<Family>(rc, heap, p);
}

} // namespace render::detail
