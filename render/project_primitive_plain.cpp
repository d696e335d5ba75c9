// ProjectPrimitive of the plain family, alone and after PreparePrimitive.
#include "render/detail/family_plain.h"
#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

// Instantiates the shared preparation and projection templates for the plain family, either
// projection alone or both steps in one call on the same stack heap.
E3DRenderPrimitive* ProjectPrimitivePlain(E3DRenderContext* rc, KBXStackHeap heap,
                                          E3DRenderPrimitive* primitive) {
    return render::detail::ProjectPrimitiveImpl<render::detail::PlainFamily>(rc, heap, primitive);
}

E3DRenderPrimitive* PrepareAndProjectPlain(E3DRenderContext* rc, KBXStackHeap heap,
                                           const E3DPrimitive* primitive) {
    using Family = render::detail::PlainFamily;
    E3DRenderPrimitive* r = render::detail::PreparePrimitiveImpl<Family>(rc, heap, primitive);
    // A failed preparation is passed on as null, and projection is not entered.
    return r != nullptr ? render::detail::ProjectPrimitiveImpl<Family>(rc, heap, r) : nullptr;
}
