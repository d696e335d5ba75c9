#pragma once
// Unit vertex normals of a whole table in each family (see vertex_tables.h).
#include "render/render_context.h"

// dst[i] = (x r, y r, z r, 0) for each of `n` entries of `src`, r being
// 1 / sqrt((x x + y y) + z z), as PreparePrimitive of the family normalises a vertex
// normal; the SSE routine takes the processor's reciprocal square root estimate for
// r, four entries a step. `dst` and `src` may be the same table. Returns 0.
KBXError UnitNormalsPlain(E3DVector* dst, const E3DVector* src, std::uint32_t n);
KBXError UnitNormalsSse(E3DVector* dst, const E3DVector* src, std::uint32_t n);
