#pragma once
// The render context: the renderer's working object, a plain record that begins
// with its table of 35 operations (each taking the context first) followed by the
// state of one frame. It lives in its own heap, 16-byte aligned and zero-filled at
// creation. It transforms model tables into camera space, turns model primitives into
// render primitives, lights, clips and projects them, and sorts the collected
// primitives for the rasteriser. One thread at a time.
//
// Entries 5, 6 and 10 to 15 come in two families, chosen from RTW_PROCESSOR_SSE of
// rtwGetEnabledProcessorType() at creation and again by every BeginFrame. Their
// named differences are listed in render/pipeline.h.
#include <cstdint>

#include "foundation/error.h"
#include "foundation/heap.h"
#include "graphics/image_info.h"
#include "model/math3d.h"
#include "model/primitive.h"
#include "render/detail/row_loop.h"
#include "render/draw_context.h"
#include "render/lighting.h"
#include "render/render_primitive.h"

struct E3DRenderContext;

// Render flags.
inline constexpr std::uint32_t kE3DRenderAntialias = 0x1; // edge antialiasing
inline constexpr std::uint32_t kE3DRenderSmoothing = 0x2; // texture smoothing

struct E3DRenderOperations {
    // 0: destroys the optional stack heap, then the context heap (and with it the
    // context). Always 0.
    KBXError (*ReleaseContext)(E3DRenderContext* rc);
    // 1: binds the target, the clip rectangle (inclusive; ordered and clamped; null:
    // the whole target), the depth image (or null; both borrowed) and the view
    // parameters (cx, cy, d); empties environment and lights. 1 when the depth
    // image's size differs from the target's; 3 for a null target or view.
    KBXError (*BeginFrame)(E3DRenderContext* rc, ZEKImageInfo* target, const ZEKRect* clip,
                           ZEKImageInfo* depth, const float* view);
    // 2: the embedded image-surface interface (entries 24..34); pass it, cast to
    // ZEKDrawingContext*, as the first argument of its entries.
    ZEKDrawingOperations* (*GetSurface)(E3DRenderContext* rc);
    // 3, 4: the render flags word (kE3DRender*).
    std::uint32_t (*GetRenderFlags)(E3DRenderContext* rc);
    void (*SetRenderFlags)(E3DRenderContext* rc, std::uint32_t flags);
    // 5: takes rows 0..2, columns 0..2 of `matrix` and the translation (none: 0, 0,
    // 0). `scale` is never passed by the system and is ignored. Returns 0.
    KBXError (*SetTransform)(E3DRenderContext* rc, const E3DMatrix* matrix,
                             const E3DVector3* translation, const E3DVector3* scale);
    // 6: for n 16-byte entries, dst = M . src + translation (x, y, z); dst may be
    // src. The fourth float of a destination entry is not meaningful afterwards:
    // the plain routine leaves it, the SSE routine writes 0 there. Returns 0.
    KBXError (*TransformPoints)(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                                std::uint32_t n);
    // 7: near and far z. Returns 0.
    KBXError (*SetDepthRange)(E3DRenderContext* rc, float nearZ, float farZ);
    // 8: keeps the inverse of the matrix's rotation and the six images (borrowed; a
    // null array means six nulls). Returns 0.
    KBXError (*SetEnvironment)(E3DRenderContext* rc, const E3DMatrix* matrix,
                               ZEKImageInfo* const* images);
    // 9: the frame's lights (lighting.h). Returns 0.
    KBXError (*SetLights)(E3DRenderContext* rc, KBXStackHeap heap, std::uint32_t count,
                          const E3DLight* lights);
    // 10: a render primitive from `heap` for a model primitive whose table indices
    // resolve against the source tables (SetSourceTables); null when rejected (fewer
    // than 3 vertices, degenerate, edge-on, a back face of a single-sided surface, a
    // sprite outside the depth range, an index outside the tables).
    E3DRenderPrimitive* (*PreparePrimitive)(E3DRenderContext* rc, KBXStackHeap heap,
                                            const E3DPrimitive* primitive);
    // 11: near clipping, lighting and projection; the same primitive, or null when
    // nothing of it can be seen. New vertex arrays come from `heap`.
    E3DRenderPrimitive* (*ProjectPrimitive)(E3DRenderContext* rc, KBXStackHeap heap,
                                            E3DRenderPrimitive* primitive);
    // 12: tint and transparency (lighting.h). Returns 0.
    KBXError (*ModulatePrimitive)(E3DRenderContext* rc, E3DRenderPrimitive* primitive,
                                  const E3DColourPair* pair, std::int32_t transparency);
    // 13: the pixel rectangle holding every projected vertex of the list (null
    // entries skipped), starting from the clip rectangle's far corners. Returns 0.
    KBXError (*GetPrimitiveBounds)(E3DRenderContext* rc, ZEKRect* out,
                                   E3DRenderPrimitive* const* list, std::uint32_t count);
    // 14: lights one vertex's colour pair in place (lighting.h). Returns 0.
    KBXError (*LightVertex)(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                            const E3DVector* normal, const E3DVector* position,
                            E3DColourPair* pair);
    // 15: (cx + x d / z, cy + y d / z) for n entries. Returns 0.
    KBXError (*ProjectPoints)(E3DRenderContext* rc, E3DScreenPoint* dst, const E3DVector* src,
                              std::uint32_t n);
    // 16: puts the opaque primitives first, then the blended ones, and sorts them
    // farthest first by mode (bit 1 the opaque group, bit 0 the blended one). Returns 0.
    KBXError (*SortPrimitives)(E3DRenderContext* rc, E3DRenderPrimitive** list, std::uint32_t count,
                               std::uint32_t mode);
    // 17: prepares the drawing of one primitive: 0 (also when nothing is to be
    // drawn), 3 for a missing texture (render/rasterizer.h).
    KBXError (*SetupPrimitive)(E3DRenderContext* rc, const E3DRenderPrimitive* primitive);
    // 18: a screen-space polygon from an E3DPolygon2D description (rasterizer.h).
    KBXError (*DrawPolygon2D)(E3DRenderContext* rc, const void* description);
    // 19: draws what the last SetupPrimitive prepared; 1 before any.
    KBXError (*RasterizePrimitive)(E3DRenderContext* rc);
    void* unused20_23[4]; // 20..23: null
    // 24..34: the embedded image-surface interface, laid out as the drawing context's
    // table. Entries 24 and 25 return 0; 26 is GetTargetRect; 27 and 28 draw images
    // (sprites) and 30 to 34 the primitives, through the context's drawing context.
    ZEKDrawingOperations surface;
};
static_assert(sizeof(E3DRenderOperations) == 35 * sizeof(void*), "35 entries");

struct E3DRenderContext {
    E3DRenderOperations ops;
    // Surface target (set by BeginFrame).
    ZEKImageInfo* target;
    ZEKRect clip;
    ZEKImageInfo* depth;
    void* rowBuffer; // target height x 32 + 40 bytes
    // Transform (SetTransform): 3 x 3 matrix in rows, and the translation.
    float matrix[3][3];
    float translation[3];
    // The same transform as four columns (m.0, m.1, m.2, translation) with a zero
    // fourth lane, for the SSE routine.
    alignas(16) float columns[4][4];
    // View parameters.
    float cx, cy, d;
    std::uint32_t renderFlags;
    float nearZ; // 1.0 at creation
    float farZ;  // 4294967296.0 at creation
    // Heaps: the context's own (and the block in it that holds this record), and
    // the optional stack heap of DrawPolygon2D.
    KBXHeap heap;
    void* block;
    KBXStackHeap stackHeap;
    // Environment (SetEnvironment; identity and nulls after BeginFrame): the inverse
    // rotation in rows, and six images.
    alignas(16) float environment[3][4];
    ZEKImageInfo* environmentImages[6];
    E3DLightState lights;
    // Per-row scratch of the rasteriser, sized by BeginFrame: column buffer (target
    // width x 4 + 64 bytes) and span buffer (target width x 12 + 192 bytes), both
    // 16-byte aligned inside their heap blocks.
    std::uint8_t* columnBuffer;
    std::uint8_t* spanBuffer;
    void* columnBlock;
    void* spanBlock;
    // Sort scratch for at least the last list's length: packed keys and the
    // entries being reordered.
    void* sortBuffer;
    std::uint32_t sortCapacity;
    // Tables the model primitives' indices resolve against (borrowed).
    const E3DVector* vertexTable;
    std::uint32_t vertexCount;
    const E3DVector* normalTable;
    std::uint32_t normalCount;
    // The normal table's entries made unit by the family of PreparePrimitive
    // (vertex_tables.h), or null; cleared by SetSourceTables.
    const E3DVector* unitNormals;
    // Lit colour pairs and projected points per vertex for the polygons of one
    // surface (SetVertexTables, cornerCount entries), or null; cleared by
    // SetSourceTables.
    const E3DSurfaceAttribute* cornerSurface;
    const E3DColourPair* cornerColours;
    const E3DScreenPoint* cornerPoints;
    std::uint32_t cornerCount;
    // The drawing context behind the image-surface interface (sprites); own heap.
    ZEKDrawingContext* drawing;
    // Registers of the rasteriser's row loop, loaded by SetupPrimitive.
    E3DRowLoop rowLoop;
};

// Bytes of the context block; the record starts at the first 16-byte boundary.
// Larger than the 32-bit original's 3,120 bytes: pointers are 64-bit and the row
// loop's registers (with the plain blend tables) are embedded.
inline constexpr std::uint32_t kE3DRenderContextBlock = 4096;
static_assert(sizeof(E3DRenderContext) + 15 <= kE3DRenderContextBlock);

// Creates a context in a new heap (kbxHeapCreate(0x4000, 0, 2)): zero-filled, the
// table filled for the enabled processor types, near 1.0 and far 4294967296.0.
// Null when memory runs out. Release it through ops.ReleaseContext.
E3DRenderContext* CreateRenderContext();

// Points entries 5, 6 and 10 to 15 at the family that `mask` selects
// (RTW_PROCESSOR_SSE: the SSE routines).
void SelectRenderFamily(E3DRenderContext* rc, std::uint32_t mask);

// The tables that PreparePrimitive resolves model indices against: the transformed
// vertex and normal tables of the model being collected (borrowed until the next call).
void SetSourceTables(E3DRenderContext* rc, const E3DVector* vertices, std::uint32_t vertexCount,
                     const E3DVector* normals, std::uint32_t normalCount);
