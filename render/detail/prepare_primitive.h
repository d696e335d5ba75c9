#pragma once
// PreparePrimitive, shared by both routine families: each family's file instantiates
// it with its own small set of operations (normalising, thresholds, arctangent),
// which are exactly where the two families differ.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "render/detail/model_access.h"
#include "render/detail/vec3.h"
#include "render/render_context.h"

namespace render::detail {

// The vertices whose positions give a polygon its plane and texture axes.
inline std::uint32_t PlaneIndex1(std::uint32_t n) {
    return (5 * n + 8) / 16;
}
inline std::uint32_t PlaneIndex2(std::uint32_t n) {
    return (5 * n + 4) / 8;
}

// A polygon's block: its record, then per vertex a colour pair, a projected point, a
// position and a normal (see E3DRenderPrimitive).
inline constexpr std::uint32_t kRecordBytes = sizeof(E3DRenderPrimitive);
inline constexpr std::uint32_t kVertexBytes =
    sizeof(E3DScreenPoint) + sizeof(E3DColourPair) + 2 * sizeof(E3DVector);
// Vertex counts of model primitives are 32-bit; this keeps every block size in range.
inline constexpr std::uint32_t kMaxBlockVertices = (0xFFFFFFFFu - kRecordBytes) / kVertexBytes;

struct VertexArrays {
    E3DScreenPoint* projected;
    E3DColourPair* colours;
    E3DVector* positions;
    E3DVector* normals;
};

// The arrays of `n` vertices laid out from `bytes` (16-byte aligned) on.
inline VertexArrays SplitVertexBlock(std::uint8_t* bytes, std::uint32_t n) {
    auto* colours = reinterpret_cast<E3DColourPair*>(bytes);
    auto* projected = reinterpret_cast<E3DScreenPoint*>(colours + n);
    auto* positions = reinterpret_cast<E3DVector*>(projected + n);
    return {projected, colours, positions, positions + n};
}

// `head` bytes (0 or kRecordBytes) and the arrays of `n` vertices from the frame
// heap; null when the heap refuses or `n` is beyond kMaxBlockVertices.
inline std::uint8_t* AllocateBlock(KBXStackHeap heap, std::uint32_t head, std::uint32_t n) {
    if (n > kMaxBlockVertices) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(kbxStackHeapAllocate(heap, head + n * kVertexBytes));
}

// The record of a sprite or plane: everything a polygon's vertex arrays would hold is
// empty. The caller writes the members that depend on the kind.
inline E3DRenderPrimitive* NewBareRecord(KBXStackHeap heap) {
    void* bytes = AllocateBlock(heap, kRecordBytes, 0);
    if (bytes == nullptr) {
        return nullptr;
    }
    auto* r = new (bytes) E3DRenderPrimitive;
    r->vertexCount = 0;
    r->projectedCount = 0;
    r->projected = nullptr;
    r->colours = nullptr;
    r->positions = nullptr;
    r->normals = nullptr;
    return r;
}

// What the texture set-up decides for a polygon; the vectors in the family's own type.
template <class Family> struct TextureSetup {
    using Vec = typename Family::Vec;
    std::uint32_t kind;
    std::int32_t transparency = 0;
    ZEKImageInfo* texture = nullptr;
    ZEKImageInfo* emission = nullptr;
    std::uint32_t surfaceWord = 0;
    std::int32_t emissionDegree = 0;
    Vec origin = Family::Zero();
    Vec du = Family::Zero();
    Vec dv = Family::Zero();
};

// 2^k as std::ldexp(1, k) gives it; the exponent field directly where 2^k is a
// normal float.
inline float PowerOfTwo(std::int32_t k) {
    if (k >= -126 && k <= 127) {
        return WordAsFloat(static_cast<std::uint32_t>(k + 127) << 23);
    }
    return std::ldexp(1.0f, k);
}

// Texture axes of the plane through p0, p1, p2 with texel positions (u_i, v_i): the
// plane point of texel (u, v) is O + u Du + v Dv.
template <class Family>
void BuildTextureAxes(TextureSetup<Family>& t, const typename Family::Vec p[3], const float u[3],
                      const float v[3]) {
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
    const auto e1 = Sub(p[1], p[0]);
    const auto e2 = Sub(p[2], p[0]);
    const float reciprocal = 1.0f / d;
    t.du = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), reciprocal);
    t.dv = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), reciprocal);
    // O = p0 - (u0 Du + v0 Dv), component by component.
    t.origin = Sub(p[0], Add(Scale(u[0], t.du), Scale(v[0], t.dv)));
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
    E3DRenderPrimitive* r = NewBareRecord(heap);
    if (r == nullptr) {
        return nullptr;
    }
    r->kind = E3D_PRIM_SPRITE;
    r->transparency = static_cast<std::int32_t>(FloatBits(body->value[2]));
    // The sprite's own reference only says whether it is textured; the picture is the
    // surface's diffuse texture.
    r->texture =
        body->texture != nullptr && p->surface != nullptr ? p->surface->GetTexture(0) : nullptr;
    r->emission = nullptr; // the whole slot, of which the angle takes the first half
    r->angle = body->value[3];
    r->surface = p->surface;
    r->screenX = 0.0f;
    r->screenY = 0.0f;
    r->planeFog = 0.0f;
    r->planeFogColour = 0;
    r->plane[0] = 0.0f;
    r->plane[1] = 0.0f;
    r->plane[2] = 0.0f;
    r->plane[3] = 0.0f;
    r->centroid = {position->x, position->y, position->z, 0.0f};
    r->origin = {size->x * rc->d / position->z, size->y * rc->d / position->z, body->value[0],
                 body->value[1]};
    r->du = {};
    r->dv = {};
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
    E3DRenderPrimitive* r = NewBareRecord(heap);
    if (r == nullptr) {
        return nullptr;
    }
    Vec3 n = Cross(Load(*first), Load(*second));
    n = Scale(n, Family::InverseLength(Dot(n, n)));
    r->kind = E3D_PRIM_PLANE;
    r->transparency = 0;
    r->texture = p->surface != nullptr ? p->surface->GetTexture(0) : nullptr;
    r->emission = nullptr;
    r->surface = p->surface;
    r->surfaceWord = 0;
    r->emissionDegree = 0;
    r->planeFog = body->value[0];
    r->planeFogColour = FloatBits(body->value[1]);
    r->plane[0] = n.x;
    r->plane[1] = n.y;
    r->plane[2] = n.z;
    r->plane[3] = -Dot(n, Load(*origin));
    Store(r->centroid, Load(*origin), 0.0f);
    Store(r->origin, Load(*origin), 0.0f);
    r->du = *first;
    r->dv = *second;
    return r;
}

// Reflection or environment mapping: texel positions from the reflected view rays of
// three vertices, and the image pair they pick.
template <class Family>
void PrepareReflection(const E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                       const E3DVector* positions, const E3DVector* normals,
                       const std::uint32_t idx[3], TextureSetup<Family>& t) {
    const auto& s = *rc;
    Vec3 ray[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 pos = Load(positions[idx[k]]);
        const Vec3 n = Load(normals[idx[k]]);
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
    t.texture = images[0];
    t.emission = images[1];
    // Without an image there is nothing to scale to; the rasteriser refuses the
    // primitive anyway.
    const float width = images[0] != nullptr ? static_cast<float>(images[0]->width) : 1.0f;
    const float height = images[0] != nullptr ? static_cast<float>(images[0]->height) : 1.0f;
    typename Family::Vec p[3];
    for (int k = 0; k < 3; ++k) {
        u[k] *= width;
        v[k] *= height;
        p[k] = Family::LoadVec(positions[idx[k]]);
    }
    BuildTextureAxes<Family>(t, p, u, v);
}

// Whether a polygon with plane offset w and squared centroid distance cc is seen
// edge-on: |w| / sqrt(cc) below the family's limit, as single-precision arithmetic
// finds it. Where w^2 and limit^2 cc (exact in double precision) differ by far more
// than the root and the division can round (2^-23 together), that comparison
// decides without waiting for them; near the limit, and for values that are not
// finite, the single-precision ratio does.
template <class Family> bool EdgeOn(float w, float cc) {
    const double ww = static_cast<double>(w) * static_cast<double>(w);
    const double limit = static_cast<double>(Family::kEdgeOn) *
                         static_cast<double>(Family::kEdgeOn) * static_cast<double>(cc);
    if (ww > limit * 1.0001) {
        return false;
    }
    if (ww < limit * 0.9999) {
        return true;
    }
    return std::fabs(w) / std::sqrt(cc) < Family::kEdgeOn;
}

// Whether every corner of a polygon takes its lit colours and screen point from the
// context's corner tables (SetVertexTables): the tables' surface, vertex normals
// without vertex colours, each corner's normal the entry of its vertex, and no
// corner in front of the near plane (those polygons are clipped first).
inline bool FromCornerTables(const E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                             std::uint32_t kind, const E3DPolygonVertex* entries, std::uint32_t n) {
    if (rc->cornerColours == nullptr || surface != rc->cornerSurface ||
        (kind & (E3D_PRIM_NORMALS | E3D_PRIM_VERTEX_COLORS)) != E3D_PRIM_NORMALS) {
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t v = entries[i].vertex;
        if (entries[i].normal != v || v >= rc->cornerCount || rc->vertexTable[v].z < rc->nearZ) {
            return false;
        }
    }
    return true;
}

// Polygons up to this many vertices keep their normals in a local array while they
// are tested, so that a rejected one costs no frame heap memory; larger polygons
// take their block first.
inline constexpr std::uint32_t kLocalVertices = 16;

// The unit normal `vn` of a polygon corner with normal `index`: read from the whole
// table's unit normals when there are some, otherwise made here and also stored at
// `out`. False when the index is outside the source table.
template <class Family>
[[gnu::always_inline]] inline bool CornerNormal(const E3DRenderContext* rc, const E3DVector* unit,
                                                std::uint32_t index, E3DVector& out,
                                                typename Family::Vec& vn) {
    const E3DVector* source = SourceNormal(rc, index);
    if (source == nullptr) {
        return false;
    }
    if (unit != nullptr) {
        vn = Family::LoadVec(unit[index]);
    } else {
        vn = Family::LoadVec(*source);
        vn = Scale(vn, Family::InverseLength(Dot(vn, vn)));
        Store(out, vn, 0.0f);
    }
    return true;
}

template <class Family>
E3DRenderPrimitive* PreparePolygon(E3DRenderContext* rc, KBXStackHeap heap, const E3DPrimitive* p) {
    using Vec = typename Family::Vec;
    const std::uint32_t n = p->vertexCount;
    const E3DSurfaceAttribute* surface = p->surface;
    if (n <= 2 || surface == nullptr || n > kMaxBlockVertices) {
        return nullptr;
    }
    const E3DPolygonVertex* entries = E3DPolygonVertices(p);
    const bool hasNormals = (p->kind & E3D_PRIM_NORMALS) != 0;
    // Unit normals made for the whole table (vertex_tables.h) are the ones the facing
    // loops would make; they are copied into the block once the polygon is accepted.
    const E3DVector* const unit = rc->unitNormals;
    const E3DVector* const vertices = rc->vertexTable;
    E3DVector localNormals[kLocalVertices];
    // A polygon whose normals fit the local array meets its facing test in the loop
    // of its positions: half of a closed mesh's polygons turn away from the eye, and
    // need no plane. Every test only rejects, so their order changes no result.
    const bool faceFirst = hasNormals && n <= kLocalVertices;
    bool facesEye = false;
    // Positions and centroid. Every position is read from the source table, never
    // back from an array just written.
    Vec sum = Family::Zero();
    for (std::uint32_t i = 0; i < n; ++i) {
        const E3DVector* v = SourceVertex(rc, entries[i].vertex);
        if (v == nullptr) {
            return nullptr;
        }
        const Vec position = Family::LoadVec(*v);
        sum = Add(sum, position);
        if (faceFirst) {
            Vec vn;
            if (!CornerNormal<Family>(rc, unit, entries[i].normal, localNormals[i], vn)) {
                return nullptr;
            }
            if (Dot(position, vn) < 0.0f) {
                facesEye = true;
            }
        }
    }
    const bool oneSided = (surface->flags & kSurfaceOneSided) != 0;
    if (faceFirst && oneSided && !facesEye) {
        return nullptr;
    }
    const Vec centroid = Divide(sum, static_cast<float>(n));
    // Plane.
    const std::uint32_t idx[3] = {0, PlaneIndex1(n), PlaneIndex2(n)};
    const Vec q[3] = {Family::LoadVec(vertices[entries[idx[0]].vertex]),
                      Family::LoadVec(vertices[entries[idx[1]].vertex]),
                      Family::LoadVec(vertices[entries[idx[2]].vertex])};
    Vec normal = Cross(Sub(q[1], q[0]), Sub(q[2], q[0]));
    const float lengthSquared = Dot(normal, normal);
    if (Family::Degenerate(lengthSquared)) {
        return nullptr;
    }
    normal = Scale(normal, Family::InverseLength(lengthSquared));
    const float w = -Dot(normal, q[0]);
    // Vertex normals and facing of larger polygons, which take their block first.
    std::uint8_t* block = nullptr;
    VertexArrays arrays{};
    if (n > kLocalVertices) {
        block = AllocateBlock(heap, kRecordBytes, n);
        if (block == nullptr) {
            return nullptr;
        }
        arrays = SplitVertexBlock(block + kRecordBytes, n);
    }
    if (hasNormals && !faceFirst) {
        for (std::uint32_t i = 0; i < n; ++i) {
            Vec vn;
            if (!CornerNormal<Family>(rc, unit, entries[i].normal, arrays.normals[i], vn)) {
                return nullptr;
            }
            if (Dot(Family::LoadVec(vertices[entries[i].vertex]), vn) < 0.0f) {
                facesEye = true;
            }
        }
        if (oneSided && !facesEye) {
            return nullptr;
        }
    }
    // Edge-on, tested after the facing: back faces need not wait for the root and
    // the division.
    if (EdgeOn<Family>(w, Dot(centroid, centroid))) {
        return nullptr;
    }
    // Accepted: the block, and the vertex arrays in it.
    if (block == nullptr) {
        block = AllocateBlock(heap, kRecordBytes, n);
        if (block == nullptr) {
            return nullptr;
        }
        arrays = SplitVertexBlock(block + kRecordBytes, n);
        if (hasNormals && unit == nullptr) {
            for (std::uint32_t i = 0; i < n; ++i) {
                Family::CopyVector(arrays.normals[i], localNormals[i]);
            }
        }
    }
    if (hasNormals && unit != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) {
            Family::CopyVector(arrays.normals[i], unit[entries[i].normal]);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        Family::CopyVector(arrays.positions[i], vertices[entries[i].vertex]);
    }
    if (!hasNormals) {
        for (std::uint32_t i = 0; i < n; ++i) {
            Store(arrays.normals[i], normal, 0.0f);
        }
    }
    const bool lit = FromCornerTables(rc, surface, p->kind, entries, n);
    if (lit) {
        for (std::uint32_t i = 0; i < n; ++i) {
            arrays.colours[i] = rc->cornerColours[entries[i].vertex];
            arrays.projected[i] = rc->cornerPoints[entries[i].vertex];
        }
    } else if ((p->kind & E3D_PRIM_VERTEX_COLORS) != 0) {
        for (std::uint32_t i = 0; i < n; ++i) {
            arrays.colours[i] = {entries[i].MultiplyColour(), entries[i].AddColour()};
        }
    } else {
        const E3DColourPair pair{surface->multiplyColour, surface->addColour};
        for (std::uint32_t i = 0; i < n; ++i) {
            arrays.colours[i] = pair;
        }
    }
    // Texture set-up.
    TextureSetup<Family> t;
    t.kind = p->kind;
    const std::uint32_t flags = surface->flags;
    const std::int32_t surfaceTransparency =
        surface->transparencyDepth == 0 ? surface->transparency : 0;
    if ((flags & (kSurfaceReflectionMap | kSurfaceEnvironmentMap)) != 0) {
        PrepareReflection<Family>(rc, surface, arrays.positions, arrays.normals, idx, t);
        // The rasteriser draws the reflection as a texture whatever the model kind said.
        t.kind |= E3D_PRIM_TEXTURED;
        t.surfaceWord = surface->reserved2;
        t.emissionDegree = surface->emissionWeight;
        t.transparency = surfaceTransparency;
    } else if ((flags & kSurfaceTextureMapping) != 0 && (p->kind & E3D_PRIM_TEXTURED) != 0) {
        float u[3];
        float v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = entries[idx[k]].u;
            v[k] = entries[idx[k]].v;
        }
        BuildTextureAxes<Family>(t, q, u, v);
        if (Family::UseReduced(ZOf(centroid), surface->GetSwitchDistance())) {
            const float factor = PowerOfTwo(surface->GetReductionScale());
            t.du = Scale(t.du, factor);
            t.dv = Scale(t.dv, factor);
            t.texture = surface->GetTexture(4);
            t.emission = surface->GetTexture(5);
        } else {
            t.texture = surface->GetTexture(0);
            t.emission = surface->GetTexture(1);
        }
        t.surfaceWord = surface->reserved2;
        t.emissionDegree = surface->emissionWeight;
        t.transparency = surfaceTransparency;
    } else {
        t.kind &= ~E3D_PRIM_TEXTURED;
    }
    // The record, every member written once, in address order.
    auto* r = new (block) E3DRenderPrimitive;
    r->kind = t.kind;
    r->transparency = t.transparency;
    r->texture = t.texture;
    r->surface = surface;
    r->colours = arrays.colours;
    r->vertexCount = n;
    // All points already there tell ProjectPrimitive that the colours are lit.
    r->projectedCount = lit ? n : 0;
    r->projected = arrays.projected;
    Store(r->centroid, centroid, 0.0f);
    r->emission = t.emission;
    r->surfaceWord = t.surfaceWord;
    r->emissionDegree = t.emissionDegree;
    r->planeFog = 0.0f;
    r->planeFogColour = 0;
    StorePlane(r->plane, normal, w);
    r->positions = arrays.positions;
    r->normals = arrays.normals;
    Store(r->origin, t.origin, 0.0f);
    Store(r->du, t.du, 0.0f);
    Store(r->dv, t.dv, 0.0f);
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
