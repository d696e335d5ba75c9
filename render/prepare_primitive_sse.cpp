// PreparePrimitive of the sse family.
#include "render/detail/family_sse.h"
#include "render/detail/prepare_primitive.h"
#include "render/pipeline.h"

// Instantiates the same template as the plain twin with SseFamily, so differences between the two
// come from the family type.
E3DRenderPrimitive* PreparePrimitiveSse(E3DRenderContext* rc, KBXStackHeap heap,
                                        const E3DPrimitive* primitive) {
    return render::detail::PreparePrimitiveImpl<render::detail::SseFamily>(rc, heap, primitive);
}
