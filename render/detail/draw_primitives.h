#pragma once
// Installs the primitive entries (DrawLine, FillRect, FillEllipse, FillPolygon,
// FinishPrimitive) into a drawing context's table.
#include "render/draw_context.h"

namespace render::detail {
void SetPrimitiveOperations(ZEKDrawingOperations& ops);
}
