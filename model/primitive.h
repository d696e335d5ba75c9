#pragma once
// E3DPrimitive: one heap block per primitive of a polygon model. A 16-byte header,
// then the body of its kind:
//
//   header  kind u32 | vertex count u32 | surface (E3DSurfaceAttribute*)
//   polygon (kinds 0..7): n x E3DPolygonVertex       -> (n + 1) x 16 bytes
//   plane   (kind 10):    origin, direction 1, direction 2 (u32), two floats
//   sprite  (kind 256):   position, size (u32), four floats, texture picture
//
// Table references are indices into the model's vertex and normal tables; the
// renderer resolves them against the transformed tables. The surface and the
// sprite's texture are native pointers, so planes and sprites are 40 and 48 bytes
// in memory (36 and 44 in the model file); GetPrimitiveSize gives the block size.
#include "model/surface_attribute.h"

#include <bit>
#include <cstdint>

struct ZEKImageInfo;

// Polygon kind bits, and the two other kinds.
enum : std::uint32_t {
    E3D_PRIM_NORMALS = 1,       // each vertex entry has its own normal index
    E3D_PRIM_TEXTURED = 2,      // u, v are texture coordinates in texels
    E3D_PRIM_VERTEX_COLORS = 4, // u, v are the vertex's multiply and add colours
    E3D_PRIM_PLANE = 10,
    E3D_PRIM_SPRITE = 256,
};

// True for the polygon kinds 0..7.
inline bool E3DIsPolygonKind(std::uint32_t kind) {
    return kind <= 7;
}

struct E3DPrimitive {
    std::uint32_t kind;
    std::uint32_t vertexCount; // polygons only; 0 for planes and sprites
    E3DSurfaceAttribute* surface;
};
static_assert(sizeof(E3DPrimitive) == 16, "polygon blocks are (n + 1) x 16 bytes");

struct E3DPolygonVertex {
    std::uint32_t vertex; // vertex table index
    std::uint32_t normal; // normal table index (with E3D_PRIM_NORMALS)
    float u;              // texel column, or the multiply colour's bits
    float v;              // texel row, or the add colour's bits

    // The two words as colours (E3D_PRIM_VERTEX_COLORS).
    std::uint32_t MultiplyColour() const { return std::bit_cast<std::uint32_t>(u); }
    std::uint32_t AddColour() const { return std::bit_cast<std::uint32_t>(v); }
    void SetColours(std::uint32_t multiply, std::uint32_t add) {
        u = std::bit_cast<float>(multiply);
        v = std::bit_cast<float>(add);
    }
};
static_assert(sizeof(E3DPolygonVertex) == 16);

struct E3DPolygonPrimitive : E3DPrimitive {
    E3DPolygonVertex vertices[1]; // vertexCount entries follow the header
};

struct E3DPlanePrimitive : E3DPrimitive {
    std::uint32_t origin;     // vertex table index
    std::uint32_t direction1; // normal table index
    std::uint32_t direction2; // normal table index
    float value[2];           // the renderer's
};

struct E3DSpritePrimitive : E3DPrimitive {
    std::uint32_t position; // vertex table index
    std::uint32_t size;     // normal table index: x and y give the extent
    float value[4];         // hot spot x, y; transparency word; angle (the renderer's)
    ZEKImageInfo* texture;  // a picture of the model's texture library, or null
};

inline constexpr std::uint32_t kE3DPlaneSize = sizeof(E3DPlanePrimitive);
inline constexpr std::uint32_t kE3DSpriteSize = sizeof(E3DSpritePrimitive);
static_assert(kE3DPlaneSize == 40 && kE3DSpriteSize == 48);

// The vertex entries of a polygon block.
inline E3DPolygonVertex* E3DPolygonVertices(E3DPrimitive* p) {
    return reinterpret_cast<E3DPolygonVertex*>(p + 1);
}
inline const E3DPolygonVertex* E3DPolygonVertices(const E3DPrimitive* p) {
    return reinterpret_cast<const E3DPolygonVertex*>(p + 1);
}
