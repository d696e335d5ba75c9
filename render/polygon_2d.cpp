// DrawPolygon2D: a screen-space polygon drawn through the polygon pipeline.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/texture_handle.h"
#include "render/rasterizer.h"
#include "render/scan_edges.h"

namespace {

// The stack heap's first block; polygons of the system are far smaller.
constexpr std::uint32_t kStackHeapInitial = 0x4000;

// Keeps the context's source tables across a call that needs its own.
class SourceTablesScope {
public:
    // Only the pointers and counts are saved, so the caller's tables must outlive the scope.
    explicit SourceTablesScope(E3DRenderContext* rc)
        : rc_(rc), vertices_(rc->vertexTable), vertexCount_(rc->vertexCount),
          normals_(rc->normalTable), normalCount_(rc->normalCount) {}
    ~SourceTablesScope() { SetSourceTables(rc_, vertices_, vertexCount_, normals_, normalCount_); }
    // A copy would restore the tables a second time, perhaps after others had been set.
    SourceTablesScope(const SourceTablesScope&) = delete;
    SourceTablesScope& operator=(const SourceTablesScope&) = delete;

private:
    E3DRenderContext* rc_;
    const E3DVector* vertices_;
    std::uint32_t vertexCount_;
    const E3DVector* normals_;
    std::uint32_t normalCount_;
};

// Releases everything taken from the stack heap on the way out.
class StackHeapScope {
public:
    explicit StackHeapScope(KBXStackHeap heap) : heap_(heap) {}
    ~StackHeapScope() { kbxStackHeapFree(heap_); }
    StackHeapScope(const StackHeapScope&) = delete;
    StackHeapScope& operator=(const StackHeapScope&) = delete;

private:
    KBXStackHeap heap_;
};

} // namespace

// Builds a temporary primitive in camera space whose projection lands on the wanted screen points,
// then sends it through the context's own table entries, so it is drawn by whichever family the
// context uses.
KBXError DrawPolygon2D(E3DRenderContext* rc, const void* description) {
    const auto* desc = static_cast<const E3DPolygon2D*>(description);
    if (desc == nullptr || desc->points == nullptr || desc->count < 3 ||
        desc->count > static_cast<std::uint32_t>(kMaxScanVertices)) {
        return kbxErrorInvalidParameter;
    }
    // Created on first use and kept in the context for later calls; leaving this function frees
    // only what was taken from it.
    if (rc->stackHeap == nullptr) {
        rc->stackHeap = kbxStackHeapCreate(kStackHeapInitial, 0, 0);
        if (rc->stackHeap == nullptr) {
            return kbxErrorGeneral;
        }
    }
    // Declared before `keep`, hence destroyed after it: the context gets its old tables back
    // before the memory of `vertices` is released.
    StackHeapScope release(rc->stackHeap);
    const std::uint32_t n = desc->count;
    // count <= 2^16: both sizes fit comfortably in 32 bits
    auto* vertices = static_cast<E3DVector*>(
        kbxStackHeapAllocate(rc->stackHeap, static_cast<std::uint32_t>(n * sizeof(E3DVector))));
    // One entry more than the points: entry 0 holds the primitive header and point i goes to entry
    // i + 1.
    auto* block = static_cast<E3DPolygonVertex*>(kbxStackHeapAllocate(
        rc->stackHeap, static_cast<std::uint32_t>((n + 1) * sizeof(E3DPolygonVertex))));
    if (vertices == nullptr || block == nullptr) {
        return kbxErrorGeneral;
    }
    // The surface: the caller's, or an unlit one without depth buffer.
    E3DSurfaceAttribute surface{};
    // Works on a copy, as the texture branch below changes flags and textures that belong to the
    // caller.
    if (desc->surface != nullptr) {
        surface = *desc->surface;
    } else {
        surface.flags = kSurfaceNoDepthBuffer;
        surface.multiplyColour = 0;
        surface.addColour = 0xFFFFFF;
    }
    // A texture takes precedence. The points' own colours are used only when neither a texture nor
    // a surface is given.
    std::uint32_t kind = 0;
    if (desc->texture != nullptr) {
        kind = E3D_PRIM_TEXTURED;
        surface.flags = (surface.flags & ~(kSurfaceReflectionMap | kSurfaceEnvironmentMap)) |
                        kSurfaceTextureMapping;
        surface.SetTexture(0, desc->texture);
        surface.SetTexture(1, nullptr);
        surface.SetSwitchDistance(INFINITY); // never the reduced textures
    } else if (desc->surface == nullptr) {
        kind = E3D_PRIM_VERTEX_COLORS;
    }
    const E3DPrimitive header{kind, n, &surface};
    std::memcpy(static_cast<void*>(block), &header, sizeof header);
    // NaN, infinity and depths in front of the near plane all become nearZ. With nearZ 1, a depth
    // of 0.5 gives 1 and 10 stays 10.
    const float z =
        std::isfinite(desc->depth) && desc->depth >= rc->nearZ ? desc->depth : rc->nearZ;
    const float* m = (desc->flags & kE3DPolygon2DTransform) != 0 ? desc->transform : nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        const E3DPolygon2DPoint& p = desc->points[i];
        float x = p.x;
        float y = p.y;
        if (m != nullptr) {
            // Two columns and an offset: {2, 0, 0, 2, 10, 5} takes (3, 4) to (16, 13).
            x = m[0] * p.x + m[2] * p.y + m[4];
            y = m[1] * p.x + m[3] * p.y + m[5];
        }
        // Camera space has its origin at the projection centre, so coordinates not yet relative to
        // it are shifted. With d 500 and z 10, an x of 100 from the centre becomes 2.
        if ((desc->flags & kE3DPolygon2DCentred) == 0) {
            x -= rc->cx;
            y -= rc->cy;
        }
        // the camera-space point at depth z that projects onto (x, y)
        vertices[i] = {x * z / rc->d, y * z / rc->d, z, 0.0f};
        E3DPolygonVertex& e = block[i + 1];
        e.vertex = i;
        // A placeholder, since the normal table set below is empty.
        e.normal = 0;
        if (kind == E3D_PRIM_VERTEX_COLORS) {
            e.SetColours(p.colour0, p.colour1);
        } else {
            e.u = p.u;
            e.v = p.v;
        }
    }
    SourceTablesScope keep(rc);
    SetSourceTables(rc, vertices, n, nullptr, 0);
    E3DRenderPrimitive* r =
        rc->ops.PreparePrimitive(rc, rc->stackHeap, reinterpret_cast<const E3DPrimitive*>(block));
    if (r != nullptr) {
        r = rc->ops.ProjectPrimitive(rc, rc->stackHeap, r);
    }
    // A rejected polygon has nothing to draw and is no error, so the result is 0. The null pair
    // leaves the colours alone and applies just the transparency.
    if (r == nullptr || rc->ops.ModulatePrimitive(rc, r, nullptr, desc->transparency) != 0) {
        return 0;
    }
    const KBXError result = rc->ops.SetupPrimitive(rc, r);
    if (result != 0) {
        return result;
    }
    // Takes no primitive, so SetupPrimitive must have succeeded for this one first.
    return rc->ops.RasterizePrimitive(rc);
}
