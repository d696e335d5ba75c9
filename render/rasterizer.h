#pragma once
// The rasteriser of render primitives: the render context's entries 17
// (SetupPrimitive), 18 (DrawPolygon2D) and 19 (RasterizePrimitive).
//
// SetupPrimitive scan-converts a projected primitive into the context's row buffer
// (one span per picture row) and loads the row-loop registers (render/detail/
// row_loop.h): target and depth views, depth plane, transparency, blend tables and
// the three routine slots (colour stage, writer, antialiasing step). Sprites are
// handed to the context's image-surface transfer instead. RasterizePrimitive then
// runs the row loop, or finishes the sprite's transfer.
//
// Rows: every context scan-converts against the full height of its target and then
// draws only the rows of its own clip rectangle, so a frame split between two
// contexts (render_polygon.h) gives the very spans, colours and depths of one drawn
// by a single context.
#include <cstdint>

#include "foundation/error.h"
#include "render/render_context.h"

// Sets up the drawing of one render primitive (borrowed until the next
// SetupPrimitive on this context; it is only read). Returns 0 when set up, also when
// nothing is to be drawn (no rows inside the clip, transparency 256 or more, a
// texture mapping too large to draw); 3 when a textured primitive's texture (or a
// present emission texture) is missing or not a full image, or a sprite has no
// texture; for sprites otherwise the transfer's result (1: the texture is not a
// 32-bit picture); 1 when the context has no 32-bit target or no frame buffers.
// RasterizePrimitive is first reset to a routine that returns 1 and replaced on
// success. Primitives of hostile values (NaN or huge coordinates) draw nothing or
// clamped spans, never outside the clip rectangle.
[[nodiscard]] KBXError SetupPrimitive(E3DRenderContext* rc, const E3DRenderPrimitive* primitive);

// How far ahead of the drawing PrefetchPrimitives asks for records and for their
// point arrays (the latter read through the record, which must be there first).
inline constexpr std::uint32_t kPrefetchRecordsAhead = 16;
inline constexpr std::uint32_t kPrefetchPointsAhead = 8;

// Asks the processor to fetch, while entry `index` of a primitive list (`count`
// entries, null entries allowed) is drawn, what SetupPrimitive reads of the entries
// ahead of it: the record of entry index + kPrefetchRecordsAhead and the projected
// points and colour pairs of entry index + kPrefetchPointsAhead. A sorted list visits
// the records far from the order they were collected in, so without this every
// primitive waits for its own cache misses. Only a hint that changes nothing: it
// reads the list and the two array pointers of the record asked for
// kPrefetchRecordsAhead - kPrefetchPointsAhead entries before.
void PrefetchPrimitives(const E3DRenderPrimitive* const* list, std::uint32_t count,
                        std::uint32_t index);

// Draws what the last successful SetupPrimitive prepared: 0; 1 before any.
[[nodiscard]] KBXError RasterizePrimitive(E3DRenderContext* rc);

// DrawPolygon2D's description: a polygon in screen pixels, drawn through the
// pipeline (PreparePrimitive, ProjectPrimitive, SetupPrimitive, RasterizePrimitive)
// as a camera-facing polygon at depth `depth`.
//
//   flags      kE3DPolygon2DCentred: point coordinates are relative to the view
//              centre (cx, cy); kE3DPolygon2DTransform: `transform` applies
//   count      number of points, 3 .. kMaxScanVertices
//   points     x, y in pixels; u, v in texels (textured) and two colour words
//   transform  a, b, c, d, tx, ty: (x, y) -> (a x + c y + tx, b x + d y + ty),
//              applied before centring
//   surface    surface attributes (borrowed), or null: unlit, no depth buffer,
//              colours from the points (untextured) or the texels unchanged
//              (multiply colour white, add colour black)
//   texture    the diffuse texture (borrowed), or null: untextured. With a texture
//              the surface's texture mapping and slot 0 are used, and the points'
//              colours are ignored (the surface's colours apply)
//   depth      camera-space z of the polygon; below the near depth means 1.0
//   transparency  0 opaque .. 256 invisible, as ModulatePrimitive takes it
inline constexpr std::uint32_t kE3DPolygon2DCentred = 0x1;
inline constexpr std::uint32_t kE3DPolygon2DTransform = 0x2;

struct E3DPolygon2DPoint {
    float x;
    float y;
    float u;
    float v;
    std::uint32_t colour0; // multiplier of the picture behind (untextured)
    std::uint32_t colour1; // added colour
};

struct E3DPolygon2D {
    std::uint32_t flags;
    std::uint32_t count;
    const E3DPolygon2DPoint* points;
    const float* transform;
    const E3DSurfaceAttribute* surface;
    const ZEKImageInfo* texture;
    float depth;
    std::int32_t transparency;
};

// Draws one polygon from an E3DPolygon2D description (`description` points to it)
// into the context's bound target. Working memory comes from the context's stack
// heap (created on first use) and is released before returning. Returns 0 when
// drawn or when nothing is visible; 3 (kbxErrorInvalidParameter) for a null
// description or points, or a point count outside 3 .. kMaxScanVertices;
// otherwise SetupPrimitive's result.
[[nodiscard]] KBXError DrawPolygon2D(E3DRenderContext* rc, const void* description);
