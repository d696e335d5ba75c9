// PreparePrimitive of the plain family.
#include "render/detail/family_plain.h"
#include "render/detail/prepare_primitive.h"
#include "render/pipeline.h"

// Instantiates the PreparePrimitiveImpl template with PlainFamily; the steps live in that
// template, so changing them there affects both families.
E3DRenderPrimitive* PreparePrimitivePlain(E3DRenderContext* rc, KBXStackHeap heap,
                                          const E3DPrimitive* primitive) {
    return render::detail::PreparePrimitiveImpl<render::detail::PlainFamily>(rc, heap, primitive);
}
