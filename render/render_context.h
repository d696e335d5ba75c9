#pragma once
// The render context: the renderer's working object, a plain record that begins
// with its table of 35 operations (each taking the context first) followed by the
// state of one frame. It lives in its own heap, 16-byte aligned and zero-filled at
// creation. One thread at a time.
//
// Built so far: creation and release, and the transform service that bone models
// use without a frame (SetTransform, TransformPoints). Every other entry is null
// until the renderer fills it; its slot and signature are kept here so the table
// keeps its order.
//
// Entries 5, 6 and 10 to 15 come in two families, chosen from RTW_PROCESSOR_SSE of
// rtwGetEnabledProcessorType() at creation (and again by every BeginFrame).
#include <cstdint>

#include "foundation/error.h"
#include "foundation/heap.h"
#include "graphics/image_info.h"
#include "model/math3d.h"

struct E3DRenderContext;

// Placeholder type of the entries that are not built yet (always null for now).
using E3DRenderEntry = void (*)();

struct E3DRenderOperations {
    // 0: destroys the optional stack heap, then the context heap (and with it the
    // context). Always 0.
    KBXError (*ReleaseContext)(E3DRenderContext* rc);
    E3DRenderEntry BeginFrame;     // 1
    E3DRenderEntry GetSurface;     // 2
    E3DRenderEntry GetRenderFlags; // 3
    E3DRenderEntry SetRenderFlags; // 4
    // 5: takes rows 0..2, columns 0..2 of `matrix` and the translation (none: 0, 0,
    // 0). `scale` is never passed by the system and is ignored. Returns 0.
    KBXError (*SetTransform)(E3DRenderContext* rc, const E3DMatrix* matrix,
                             const E3DVector3* translation, const E3DVector3* scale);
    // 6: for n 16-byte entries, dst = M . src + translation (x, y, z); dst may be
    // src. The fourth float of a destination entry is not meaningful afterwards:
    // the plain routine leaves it, the SSE routine writes 0 there. Returns 0.
    KBXError (*TransformPoints)(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                                std::uint32_t n);
    E3DRenderEntry SetDepthRange;      // 7
    E3DRenderEntry SetEnvironment;     // 8
    E3DRenderEntry SetLights;          // 9
    E3DRenderEntry PreparePrimitive;   // 10
    E3DRenderEntry ProjectPrimitive;   // 11
    E3DRenderEntry ModulatePrimitive;  // 12
    E3DRenderEntry GetPrimitiveBounds; // 13
    E3DRenderEntry LightVertex;        // 14
    E3DRenderEntry ProjectPoints;      // 15
    E3DRenderEntry SortPrimitives;     // 16
    E3DRenderEntry SetupPrimitive;     // 17
    E3DRenderEntry DrawPolygon2D;      // 18
    E3DRenderEntry RasterizePrimitive; // 19
    E3DRenderEntry unused20_23[4];     // 20..23: null
    E3DRenderEntry surface[11];        // 24..34: the embedded image-surface interface
};
static_assert(sizeof(E3DRenderOperations) == 35 * sizeof(void*), "35 entries");

struct E3DRenderContext {
    E3DRenderOperations ops;
    // Surface target (set by BeginFrame).
    ZEKImageInfo* target;
    ZEKRect clip;
    ZEKImageInfo* depth;
    void* rowBuffer;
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
};

// Bytes of the context block; the record starts at the first 16-byte boundary.
inline constexpr std::uint32_t kE3DRenderContextBlock = 3120;
static_assert(sizeof(E3DRenderContext) + 15 <= kE3DRenderContextBlock);

// Creates a context in a new heap (kbxHeapCreate(0x4000, 0, 2)): zero-filled, the
// table filled for the enabled processor types, near 1.0 and far 4294967296.0.
// Null when memory runs out. Release it through ops.ReleaseContext.
E3DRenderContext* CreateRenderContext();

// Points entries 5 and 6 (and, once built, 10 to 15) at the family that `mask`
// selects (RTW_PROCESSOR_SSE: the SSE routines).
void SelectRenderFamily(E3DRenderContext* rc, std::uint32_t mask);
