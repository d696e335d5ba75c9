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

struct E3DRenderPrimitive {
    std::uint32_t kind;        // model kind; bit 1 cleared when drawn untextured
    std::int32_t transparency; // 0 opaque .. 256 invisible
    // Rows the projected polygon can give: from rowTop up to, not including, rowEnd.
    // The whole range unless narrowed: E3DRenderPolygon narrows it when it collects
    // a polygon, so that SetupPrimitive on a context drawing other rows passes the
    // primitive by without reading its points.
    std::int32_t rowTop = std::numeric_limits<std::int32_t>::min();
    std::int32_t rowEnd = std::numeric_limits<std::int32_t>::max();
    ZEKImageInfo* texture;       // or null
    ZEKImageInfo* emission;      // polygons and planes: the emission texture, or null
    float angle;                 // sprites: radians
    std::uint32_t surfaceWord;   // polygons: the surface word at attribute offset 40
    std::int32_t emissionDegree; // polygons: emission texture weight
    float screenX;               // sprites: projected position
    float screenY;
    // Polygons: texture origin O and axes Du, Dv (texel (u, v) lies at O + u Du + v Dv).
    // Planes: origin point and the two directions. Sprites: origin holds scale x,
    // scale y, hot spot x, hot spot y.
    E3DVector origin;
    E3DVector du;
    E3DVector dv;
    float planeFog;               // planes: first body float (fog factor / 256)
    std::uint32_t planeFogColour; // planes: second body word
    const E3DSurfaceAttribute* surface;
    float plane[4];     // unit normal and w = -(n . p0)
    E3DVector centroid; // its z is the depth key
    std::uint32_t vertexCount;
    E3DVector* positions; // camera space
    E3DVector* normals;   // unit vertex normals
    std::uint32_t projectedCount;
    E3DScreenPoint* projected;
    E3DColourPair* colours;
};
