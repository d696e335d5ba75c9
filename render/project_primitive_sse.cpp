// ProjectPrimitive of the sse family, alone and after PreparePrimitive.
#include "render/detail/family_sse.h"
#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

// Instantiates the same preparation and projection templates for the SSE family, either projection
// alone or both steps in one call on the same stack heap.
E3DRenderPrimitive* ProjectPrimitiveSse(E3DRenderContext* rc, KBXStackHeap heap,
                                        E3DRenderPrimitive* primitive) {
    return render::detail::ProjectPrimitiveImpl<render::detail::SseFamily>(rc, heap, primitive);
}

E3DRenderPrimitive* PrepareAndProjectSse(E3DRenderContext* rc, KBXStackHeap heap,
                                         const E3DPrimitive* primitive) {
    using Family = render::detail::SseFamily;
    E3DRenderPrimitive* r = render::detail::PreparePrimitiveImpl<Family>(rc, heap, primitive);
    // Null from the preparation ends the call here, so projection is not entered.
    return r != nullptr ? render::detail::ProjectPrimitiveImpl<Family>(rc, heap, r) : nullptr;
}
