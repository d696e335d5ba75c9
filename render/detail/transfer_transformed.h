#pragma once
// The drawing context's transformed transfer, finishing step: every span the set-up
// left in the row buffer, each pixel's source point stepped in 16.16 from the row
// start, the texel used where it lies inside the source rectangle, optionally depth
// tested, then composed one of four ways (alpha onto alpha, premultiplied over keeping
// the target's fourth byte, opaque copy with alpha 255, table blend). Two twins with
// the same pixels and depths; the context picks one by the processor mask.
#include "render/draw_context.h"

namespace render::detail {

// Both read the state DrawImage prepared (a transformed transfer with its rows) and
// write the target and, with the depth test, the depth image. Nothing fails.
void FinishTransformedPlain(ZEKDrawingContext* dc);
// Four pixels at a time over the part of each span that lies inside the source
// rectangle. Images that share memory are left to the plain twin, whose order of
// reads and writes they would see.
void FinishTransformedSse(ZEKDrawingContext* dc);

} // namespace render::detail
