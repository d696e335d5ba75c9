// ProjectPrimitive of the plain family.
#include "render/detail/family_plain.h"
#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

E3DRenderPrimitive* ProjectPrimitivePlain(E3DRenderContext* rc, KBXStackHeap heap,
                                          E3DRenderPrimitive* primitive) {
    return render::detail::ProjectPrimitiveImpl<render::detail::PlainFamily>(rc, heap, primitive);
}
