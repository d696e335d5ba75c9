#pragma once
// The plain and SSE twins behind the render context's table entries 5, 6, 10, 11,
// 13 and 15, and the single routines of entries 7, 8 and 16. Callers go through the
// context's table; the twins are public so that tests and benchmarks can name them.
//
// Named differences of the SSE family: reciprocal square root estimates for the plane
// and vertex normals; a degenerate polygon is one whose normal's squared length (plain:
// its length) is below 2^-24; a polygon is edge-on below |w| / |centroid| = 0.01171875
// (plain: 0.0234375); reflection mapping uses a four-term arctangent series; level of
// detail switches at centroid z >= switch z (plain: >); texture axes treat deltas
// below 2^-24 as zero (plain: zero or denormal floats) and do not guard a zero
// determinant (plain: uses 1); ProjectPrimitive rejects polygons whose projected box
// lies off the clip rectangle; TransformPoints overwrites the fourth float.
#include <cstdint>

#include "render/render_context.h"
#include "render/transform_points.h"

E3DRenderPrimitive* PreparePrimitivePlain(E3DRenderContext* rc, KBXStackHeap heap,
                                          const E3DPrimitive* primitive);
E3DRenderPrimitive* PreparePrimitiveSse(E3DRenderContext* rc, KBXStackHeap heap,
                                        const E3DPrimitive* primitive);

E3DRenderPrimitive* ProjectPrimitivePlain(E3DRenderContext* rc, KBXStackHeap heap,
                                          E3DRenderPrimitive* primitive);
E3DRenderPrimitive* ProjectPrimitiveSse(E3DRenderContext* rc, KBXStackHeap heap,
                                        E3DRenderPrimitive* primitive);

// PreparePrimitive and then, unless it rejected the primitive, ProjectPrimitive of one
// family in one call, for collection loops whose context has both stock entries of
// that family: the same record or null as the two entries give.
E3DRenderPrimitive* PrepareAndProjectPlain(E3DRenderContext* rc, KBXStackHeap heap,
                                           const E3DPrimitive* primitive);
E3DRenderPrimitive* PrepareAndProjectSse(E3DRenderContext* rc, KBXStackHeap heap,
                                         const E3DPrimitive* primitive);

KBXError ProjectPointsPlain(E3DRenderContext* rc, E3DScreenPoint* dst, const E3DVector* src,
                            std::uint32_t count);
KBXError ProjectPointsSse(E3DRenderContext* rc, E3DScreenPoint* dst, const E3DVector* src,
                          std::uint32_t count);

KBXError GetPrimitiveBoundsPlain(E3DRenderContext* rc, ZEKRect* out,
                                 E3DRenderPrimitive* const* list, std::uint32_t count);
KBXError GetPrimitiveBoundsSse(E3DRenderContext* rc, ZEKRect* out, E3DRenderPrimitive* const* list,
                               std::uint32_t count);

KBXError SetDepthRange(E3DRenderContext* rc, float nearZ, float farZ);
KBXError SetEnvironment(E3DRenderContext* rc, const E3DMatrix* matrix, ZEKImageInfo* const* images);
KBXError SortPrimitives(E3DRenderContext* rc, E3DRenderPrimitive** list, std::uint32_t count,
                        std::uint32_t mode);

// What the sort and the drawing loop need of one collected primitive, gathered while
// the primitive is still in the cache, so that neither reads it again: its sort key,
// whether it blends, and its row range (rowTop up to, not including, rowEnd).
struct E3DSortFacts {
    E3DRenderPrimitive* primitive;
    std::int32_t key;
    std::int32_t rowTop;
    std::int32_t rowEnd;
    std::uint32_t blended;
};

// The facts of a collected primitive (not null).
E3DSortFacts GatherSortFacts(E3DRenderPrimitive* primitive);

// SortPrimitives over `facts[0, count)` (entries with a null primitive count as null
// list entries): the same order as SortPrimitives gives the list of their primitives.
// The facts are reordered in place and `list` (count entries) receives their
// primitives in the new order. Returns 0.
KBXError SortPrimitiveFacts(E3DRenderContext* rc, E3DSortFacts* facts, E3DRenderPrimitive** list,
                            std::uint32_t count, std::uint32_t mode);

// The sort key of a primitive: its depth as an ordered integer (planes 0x7F000000).
std::int32_t PrimitiveSortKey(const E3DRenderPrimitive* primitive);
// Whether a primitive blends with the picture behind it (drawn after the opaque ones).
bool IsBlendedPrimitive(const E3DRenderPrimitive* primitive);
