// The render context's record: creation, release, frame binding, the single-family
// entries and the embedded image-surface interface.
#include "render/render_context.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "graphics/processor.h"
#include "render/pipeline.h"
#include "render/rasterizer.h"
#include "render/transform_points.h"

namespace {

// Context heap set-up: 16 KB to start, default growth, one thread (no lock).
constexpr std::uint32_t kContextHeapInitial = 0x4000;
// Without a lock, two threads must not use one context at the same time, since its calls allocate
// from and free to this heap.
constexpr std::uint32_t kContextHeapFlags = KBX_HEAP_NO_LOCK;

// Steps back from the embedded interface to the context around it. The offset is taken within
// E3DRenderOperations, so ops must stay the first member of the context, and dc must be the
// pointer GetSurface returned.
E3DRenderContext* FromSurface(ZEKDrawingContext* dc) {
    return reinterpret_cast<E3DRenderContext*>(reinterpret_cast<std::uint8_t*>(dc) -
                                               offsetof(E3DRenderOperations, surface));
}

// A block of `bytes` in the context heap, 16-byte aligned; `raw` receives the block.
std::uint8_t* AllocateAligned(KBXHeap heap, std::uint64_t bytes, void** raw) {
    *raw = nullptr;
    if (bytes > 0xFFFFFFF0u) {
        return nullptr;
    }
    *raw = kbxHeapAllocate(heap, static_cast<std::uint32_t>(bytes) + 16, 0);
    if (*raw == nullptr) {
        return nullptr;
    }
    // Rounds up to the next multiple of 16: a block at 0x1008 gives 0x1010. This uses at most 15
    // of the 16 extra bytes. The block must later be freed through raw, not through this address.
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(*raw) + 15) &
                                           ~std::uintptr_t{15});
}

// The column and span buffers are aligned addresses inside their blocks, so the blocks are what is
// freed. Clearing every pointer lets BeginFrame and ReleaseContext both call this without freeing
// a block twice.
void FreeFrameBuffers(E3DRenderContext* rc) {
    kbxHeapFree(rc->heap, rc->rowBuffer, 0);
    kbxHeapFree(rc->heap, rc->columnBlock, 0);
    kbxHeapFree(rc->heap, rc->spanBlock, 0);
    rc->rowBuffer = nullptr;
    rc->columnBlock = nullptr;
    rc->spanBlock = nullptr;
    rc->columnBuffer = nullptr;
    rc->spanBuffer = nullptr;
}

KBXError ReleaseContext(E3DRenderContext* rc) {
    if (rc->drawing != nullptr) {
        static_cast<void>(rc->drawing->ops.ReleaseDrawingContext(rc->drawing));
    }
    if (rc->stackHeap != nullptr) {
        kbxStackHeapDestroy(rc->stackHeap);
    }
    // Every block is freed on its own as well, so nothing depends on the heap
    // releasing what it still holds.
    KBXHeap heap = rc->heap;
    // The context lies inside this block, so both the block and the heap are read out first; rc
    // must not be touched once the block is freed.
    void* block = rc->block;
    FreeFrameBuffers(rc);
    ClearLights(rc);
    // Has to come before the block is freed, because sortBuffer is read through rc.
    kbxHeapFree(heap, rc->sortBuffer, 0);
    kbxHeapFree(heap, block, 0);
    kbxHeapDestroy(heap);
    return kbxErrorSuccess;
}

// Binds the images and view of a new frame and resets the per-frame state. The target and view are
// required; the depth image may be null but must otherwise match the target's size. Environment
// and lights are reset here, so they have to be set after this call. A failed buffer allocation is
// not reported here: SetupPrimitive returns an error while any of the three buffers is null.
KBXError BeginFrame(E3DRenderContext* rc, ZEKImageInfo* target, const ZEKRect* clip,
                    ZEKImageInfo* depth, const float* view) {
    // The old buffers were sized for the previous target. Freeing them before the checks also
    // means that a failed call leaves none behind, and SetupPrimitive then refuses to draw.
    FreeFrameBuffers(rc);
    rc->target = target;
    rc->depth = depth;
    if (target == nullptr || view == nullptr) {
        rc->target = nullptr;
        return kbxErrorInvalidParameter;
    }
    if (depth != nullptr && (depth->width != target->width || depth->height != target->height)) {
        return kbxErrorGeneral;
    }
    const std::int32_t width = target->width > 0 ? target->width : 0;
    const std::int32_t height = target->height > 0 ? target->height : 0;
    // 32 bytes for each row plus 40 fixed bytes: 480 rows take 15400.
    rc->rowBuffer = kbxHeapAllocate(rc->heap, static_cast<std::uint32_t>(height) * 32 + 40, 0);
    // Right and bottom are inclusive: a 640 x 480 target gives 0, 0, 639, 479.
    ZEKRect c{0, 0, width - 1, height - 1};
    if (clip != nullptr) {
        c = *clip;
        if (c.left > c.right) {
            std::swap(c.left, c.right);
        }
        if (c.top > c.bottom) {
            std::swap(c.top, c.bottom);
        }
        // Limits each edge to the picture: on a target 640 wide, a clip of -10..700 becomes
        // 0..639. Swapping comes first, so the edges are already in order.
        auto clamp = [](std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        c = {clamp(c.left, width - 1), clamp(c.top, height - 1), clamp(c.right, width - 1),
             clamp(c.bottom, height - 1)};
    }
    rc->clip = c;
    // Forgetting the viewed images makes BindViews build its views again at the next
    // SetupPrimitive.
    rc->rowLoop.viewedTarget = nullptr;
    rc->rowLoop.viewedDepth = nullptr;
    // Chosen again for each frame, so a change in the enabled processor features takes effect
    // here.
    SelectRenderFamily(rc, rtwGetEnabledProcessorType());
    rc->cx = view[0];
    rc->cy = view[1];
    rc->d = view[2];
    // Identity rotation with a zero fourth column; SetEnvironment keeps it when it is given a
    // singular matrix.
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            rc->environment[r][k] = r == k ? 1.0f : 0.0f;
        }
    }
    for (auto& image : rc->environmentImages) {
        image = nullptr;
    }
    ClearLights(rc);
    // Four bytes per column plus 64 spare: a width of 640 asks for 2624. BindViews uses this
    // single row as the depth row of every picture row when a primitive has no usable depth image.
    rc->columnBuffer =
        AllocateAligned(rc->heap, static_cast<std::uint64_t>(width) * 4 + 64, &rc->columnBlock);
    // Twelve bytes per column plus 192 spare, so a width of 640 asks for 7872. The 64-bit product
    // cannot wrap before AllocateAligned sees it.
    rc->spanBuffer =
        AllocateAligned(rc->heap, static_cast<std::uint64_t>(width) * 12 + 192, &rc->spanBlock);
    if (rc->drawing != nullptr) {
        // The sprites' transfers draw through it; its own checks match ours.
        static_cast<void>(rc->drawing->ops.SetTarget(rc->drawing, target, &rc->clip, depth));
    }
    return 0;
}

// The interface is part of the context, so the pointer is valid only until ReleaseContext.
ZEKDrawingOperations* GetSurface(E3DRenderContext* rc) {
    return &rc->ops.surface;
}

std::uint32_t GetRenderFlags(E3DRenderContext* rc) {
    return rc->renderFlags;
}

// Takes effect at the next SetupPrimitive, which reads the smoothing and antialiasing flags; a
// primitive already set up keeps its routines.
void SetRenderFlags(E3DRenderContext* rc, std::uint32_t flags) {
    rc->renderFlags = flags;
}

// Fills the RasterizePrimitive slot from creation until the first SetupPrimitive replaces it, so
// drawing too early returns 1 instead of calling through an empty slot.
KBXError RasterizeBeforeSetup(E3DRenderContext*) {
    return 1;
}

// The image-surface interface. The context's own target stays bound through
// BeginFrame, so the interface's release and SetTarget entries do nothing.
KBXError SurfaceNothing(ZEKDrawingContext*) {
    return 0;
}
KBXError SurfaceSetTarget(ZEKDrawingContext*, ZEKImageInfo*, const ZEKRect*, ZEKImageInfo*) {
    return 0;
}
// Answers from the context's own fields, so it also works when there is no drawing context.
void SurfaceGetTargetRect(ZEKDrawingContext* dc, ZEKTargetRect* out) {
    const E3DRenderContext* rc = FromSurface(dc);
    *out = {rc->target, rc->clip.left, rc->clip.top, rc->clip.right, rc->clip.bottom, rc->depth};
}
// Sprites come through here from SetupSprite, which returns this result to the caller and installs
// the sprite's finishing routine only on 0.
KBXError SurfaceDrawImage(ZEKDrawingContext* dc, const ZEKDrawImageBlock* block) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.DrawImage(drawing, block) : kbxErrorGeneral;
}
// Without a drawing context the entries report different values: -1 here, 0 from the line and fill
// entries, and 1 from SurfaceFinishPrimitive.
KBXError SurfaceFinishImage(ZEKDrawingContext* dc) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.FinishImage(drawing) : -1;
}
KBXError SurfaceDrawLine(ZEKDrawingContext* dc, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                         std::int32_t y1, std::uint32_t colour, std::int32_t t,
                         std::uint32_t flags) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.DrawLine(drawing, x0, y0, x1, y1, colour, t, flags)
                              : 0;
}
KBXError SurfaceFillRect(ZEKDrawingContext* dc, const ZEKRect* rect, std::uint32_t colour,
                         std::int32_t t, std::uint32_t flags) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.FillRect(drawing, rect, colour, t, flags) : 0;
}
KBXError SurfaceFillEllipse(ZEKDrawingContext* dc, ZEKPoint centre, ZEKPoint radii,
                            std::uint32_t colour, std::int32_t t, std::uint32_t flags) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.FillEllipse(drawing, centre, radii, colour, t, flags)
                              : 0;
}
KBXError SurfaceFillPolygon(ZEKDrawingContext* dc, const ZEKPoint* points, std::int32_t count,
                            std::uint32_t colour, std::int32_t t, std::uint32_t flags) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.FillPolygon(drawing, points, count, colour, t, flags)
                              : 0;
}
KBXError SurfaceFinishPrimitive(ZEKDrawingContext* dc) {
    ZEKDrawingContext* drawing = FromSurface(dc)->drawing;
    return drawing != nullptr ? drawing->ops.FinishPrimitive(drawing) : 1;
}

} // namespace

// Stored as given, with no check of order or sign. BeginFrame does not touch the range, so it
// lasts across frames.
KBXError SetDepthRange(E3DRenderContext* rc, float nearZ, float farZ) {
    rc->nearZ = nearZ;
    rc->farZ = farZ;
    return 0;
}

// Stores the inverse of the matrix's upper 3 x 3 part and the six image pointers. The matrix must
// not be null; a null image array clears all six. The images are replaced even when the matrix is
// singular and the rotation stays.
KBXError SetEnvironment(E3DRenderContext* rc, const E3DMatrix* matrix,
                        ZEKImageInfo* const* images) {
    const auto& m = matrix->m;
    // Adjugate over determinant; a singular matrix keeps the rotation it had.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    // The factors are ordered so that the cofactor's minus sign is already included, which is why
    // the determinant is a plain sum.
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det != 0.0f) {
        // The first row's cofactors stand in the first column, as the adjugate is transposed. For
        // a diagonal of 2, 4, 5, c00 is 20 and the determinant 40, so the first entry becomes 0.5.
        const float inv[3][3] = {
            {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
            {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
            {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                rc->environment[r][c] = inv[r][c] / det;
            }
            rc->environment[r][3] = 0.0f;
        }
    }
    for (int k = 0; k < 6; ++k) {
        rc->environmentImages[k] = images != nullptr ? images[k] : nullptr;
    }
    return 0;
}

// One processor bit decides all of these entries together with rowLoop.sse, from which the
// rasteriser picks its own routines, so preparation, projection and drawing stay in the same
// family.
void SelectRenderFamily(E3DRenderContext* rc, std::uint32_t mask) {
    const bool sse = (mask & RTW_PROCESSOR_SSE) != 0;
    rc->ops.SetTransform = sse ? SetTransformSse : SetTransformPlain;
    rc->ops.TransformPoints = sse ? TransformPointsSse : TransformPointsPlain;
    rc->ops.PreparePrimitive = sse ? PreparePrimitiveSse : PreparePrimitivePlain;
    rc->ops.ProjectPrimitive = sse ? ProjectPrimitiveSse : ProjectPrimitivePlain;
    rc->ops.ModulatePrimitive = sse ? ModulatePrimitiveSse : ModulatePrimitivePlain;
    rc->ops.GetPrimitiveBounds = sse ? GetPrimitiveBoundsSse : GetPrimitiveBoundsPlain;
    rc->ops.LightVertex = sse ? LightVertexSse : LightVertexPlain;
    rc->ops.ProjectPoints = sse ? ProjectPointsSse : ProjectPointsPlain;
    rc->rowLoop.sse = sse;
}

// Keeps the pointers without copying, so the tables must outlive their use by the context. A null
// table gets a count of 0 whatever the caller passed.
void SetSourceTables(E3DRenderContext* rc, const E3DVector* vertices, std::uint32_t vertexCount,
                     const E3DVector* normals, std::uint32_t normalCount) {
    rc->vertexTable = vertices;
    rc->vertexCount = vertices != nullptr ? vertexCount : 0;
    rc->normalTable = normals;
    rc->normalCount = normals != nullptr ? normalCount : 0;
    // The unit normals and corner data are dropped with the old tables, so values belonging to the
    // previous source are not used with the new one.
    rc->unitNormals = nullptr;
    rc->cornerSurface = nullptr;
    rc->cornerColours = nullptr;
    rc->cornerPoints = nullptr;
    rc->cornerCount = 0;
}

// Builds a context inside a heap of its own and returns null when the heap or the block cannot be
// had. ReleaseContext undoes all of it.
E3DRenderContext* CreateRenderContext() {
    KBXHeap heap = kbxHeapCreate(kContextHeapInitial, 0, kContextHeapFlags);
    if (heap == nullptr) {
        return nullptr;
    }
    void* block = kbxHeapAllocate(heap, kE3DRenderContextBlock, KBX_HEAP_ZERO_MEMORY);
    if (block == nullptr) {
        kbxHeapDestroy(heap);
        return nullptr;
    }
    // The record starts at the first multiple of 16 in the block, so kE3DRenderContextBlock must
    // cover the record plus up to 15 bytes.
    const auto address = (reinterpret_cast<std::uintptr_t>(block) + 15) & ~std::uintptr_t{15};
    auto* rc = new (reinterpret_cast<void*>(address)) E3DRenderContext{};
    auto& ops = rc->ops;
    ops.ReleaseContext = ReleaseContext;
    ops.BeginFrame = BeginFrame;
    ops.GetSurface = GetSurface;
    ops.GetRenderFlags = GetRenderFlags;
    ops.SetRenderFlags = SetRenderFlags;
    ops.SetDepthRange = SetDepthRange;
    ops.SetEnvironment = SetEnvironment;
    ops.SetLights = SetLights;
    ops.SortPrimitives = SortPrimitives;
    ops.SetupPrimitive = SetupPrimitive;
    ops.DrawPolygon2D = DrawPolygon2D;
    ops.RasterizePrimitive = RasterizeBeforeSetup;
    ops.surface.ReleaseDrawingContext = SurfaceNothing;
    ops.surface.SetTarget = SurfaceSetTarget;
    ops.surface.GetTargetRect = SurfaceGetTargetRect;
    ops.surface.DrawImage = SurfaceDrawImage;
    ops.surface.FinishImage = SurfaceFinishImage;
    ops.surface.DrawLine = SurfaceDrawLine;
    ops.surface.FillRect = SurfaceFillRect;
    ops.surface.FillEllipse = SurfaceFillEllipse;
    ops.surface.FillPolygon = SurfaceFillPolygon;
    ops.surface.FinishPrimitive = SurfaceFinishPrimitive;
    // Fills the entries that depend on the processor, so the table is complete before the first
    // BeginFrame.
    SelectRenderFamily(rc, rtwGetEnabledProcessorType());
    rc->nearZ = std::bit_cast<float>(0x3F800000u); // 1.0
    rc->farZ = std::bit_cast<float>(0x4F800000u);  // 4294967296.0
    rc->heap = heap;
    // The block's own address is kept because rc may lie up to 15 bytes behind it, and the heap
    // must get back the address it gave out.
    rc->block = block;
    // May be null without failing the creation: BeginFrame, ReleaseContext and the surface entries
    // test it before use.
    rc->drawing = CreateDrawingContext();
    return rc;
}
