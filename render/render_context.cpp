#include "render/render_context.h"

#include "graphics/processor.h"
#include "render/transform_points.h"

#include <bit>
#include <cstdint>
#include <new>

namespace {

// Context heap set-up: 16 KB to start, default growth, one thread (no lock).
constexpr std::uint32_t kContextHeapInitial = 0x4000;
constexpr std::uint32_t kContextHeapFlags = KBX_HEAP_NO_LOCK;

KBXError ReleaseContext(E3DRenderContext* rc) {
    if (rc->stackHeap != nullptr) {
        kbxStackHeapDestroy(rc->stackHeap);
    }
    // Read both before the record goes away. The block is freed explicitly so that
    // no heap needs to sweep its blocks on destruction.
    KBXHeap heap = rc->heap;
    void* block = rc->block;
    kbxHeapFree(heap, block, 0);
    kbxHeapDestroy(heap);
    return kbxErrorSuccess;
}

} // namespace

void SelectRenderFamily(E3DRenderContext* rc, std::uint32_t mask) {
    const bool sse = (mask & RTW_PROCESSOR_SSE) != 0;
    rc->ops.SetTransform = sse ? SetTransformSse : SetTransformPlain;
    rc->ops.TransformPoints = sse ? TransformPointsSse : TransformPointsPlain;
}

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
    const auto address = (reinterpret_cast<std::uintptr_t>(block) + 15) & ~std::uintptr_t{15};
    auto* rc = new (reinterpret_cast<void*>(address)) E3DRenderContext{};
    rc->ops.ReleaseContext = ReleaseContext;
    SelectRenderFamily(rc, rtwGetEnabledProcessorType());
    rc->nearZ = std::bit_cast<float>(0x3F800000u); // 1.0
    rc->farZ = std::bit_cast<float>(0x4F800000u);  // 4294967296.0
    rc->heap = heap;
    rc->block = block;
    return rc;
}
