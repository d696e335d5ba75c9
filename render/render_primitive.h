#pragma once
// The render primitive: one primitive of a polygon model as the pipeline carries it
// from preparation to the rasteriser. Camera-space vertices, the plane, per-vertex
// colour pairs and texture mapping vectors. Render primitives and their vertex
// arrays live in the caller's frame heap (a stack heap) until its next reset.
#include <cstdint>
#include <limits>

#include "graphics/image_info.h"
#include "model/math3d.h"
#include "model/primitive.h"
#include "model/surface_attribute.h"

// Colour pair of one vertex: word 0 multiplies (the texel, or the picture behind an
// untextured polygon), word 1 is added; both 0x00RRGGBB.
struct E3DColourPair {
    std::uint32_t word0;
    std::uint32_t word1;
};

// A projected vertex, in pixels.
struct E3DScreenPoint {
    float x;
    float y;
};

// Laid out for the frame's memory traffic: the members the sort reads come first (a
// primitive's first 64 bytes and its colour pairs are all it needs), then those of
// the rasteriser, the vertex array pointers of collection and the texture mapping
// vectors last; members one kind never uses share space with another kind's.
// PreparePrimitive writes every member once (the record is not cleared first), so a
// reader may rely on each one whatever the frame heap held before.
//
// The vertex arrays of a polygon follow its record in one block, in the order the
// later readers want them: colour pairs, projected points, then positions and
// normals, which only collection reads. Before projection `projected` already points
// at the room for `vertexCount` points (with `projectedCount` 0); ProjectPrimitive
// fills it, or a new block from near clipping. A record whose `projected` is null
// gets its points from the frame heap. A polygon that PreparePrimitive filled from
// the context's corner tables (SetVertexTables) arrives with its colours lit and all
// its points projected (`projectedCount` = `vertexCount`); ProjectPrimitive then
// only tests where it lies.
struct E3DRenderPrimitive {
    std::uint32_t kind;        // model kind; bit 1 cleared when drawn untextured
    std::int32_t transparency; // 0 opaque .. 256 invisible
    ZEKImageInfo* texture;     // or null
    const E3DSurfaceAttribute* surface;
    E3DColourPair* colours;
    std::uint32_t vertexCount;
    std::uint32_t projectedCount;
    E3DScreenPoint* projected;
    E3DVector centroid; // its z is the depth key
    // Rows the projected polygon can give: from rowTop up to, not including, rowEnd.
    // The whole range unless narrowed: E3DRenderPolygon narrows it when it collects
    // a polygon, so that SetupPrimitive on a context drawing other rows passes the
    // primitive by without reading its points.
    std::int32_t rowTop = std::numeric_limits<std::int32_t>::min();
    std::int32_t rowEnd = std::numeric_limits<std::int32_t>::max();
    union {
        ZEKImageInfo* emission; // polygons and planes: the emission texture, or null
        float angle;            // sprites: radians
    };
    union {
        std::uint32_t surfaceWord; // polygons: the surface word at attribute offset 40
        float screenX;             // sprites: projected position
    };
    union {
        std::int32_t emissionDegree; // polygons and planes: emission texture weight
        float screenY;               // sprites
    };
    float planeFog;               // planes: first body float (fog factor / 256); others 0
    std::uint32_t planeFogColour; // planes: second body word; others 0
    float plane[4];               // unit normal and w = -(n . p0)
    E3DVector* positions;         // camera space
    E3DVector* normals;           // unit vertex normals
    // Polygons: texture origin O and axes Du, Dv (texel (u, v) lies at O + u Du + v Dv).
    // Planes: origin point and the two directions. Sprites: origin holds scale x,
    // scale y, hot spot x, hot spot y.
    E3DVector origin;
    E3DVector du;
    E3DVector dv;
};
static_assert(sizeof(E3DRenderPrimitive) == 176, "no padding: every byte is written");
static_assert(sizeof(E3DRenderPrimitive) % 16 == 0, "vertex arrays follow 16-byte aligned");
