// ProjectPrimitive of the sse family.
#include "render/detail/family_sse.h"
#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

E3DRenderPrimitive* ProjectPrimitiveSse(E3DRenderContext* rc, KBXStackHeap heap,
                                        E3DRenderPrimitive* primitive) {
    return render::detail::ProjectPrimitiveImpl<render::detail::SseFamily>(rc, heap, primitive);
}
