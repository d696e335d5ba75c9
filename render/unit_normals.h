#pragma once
// Unit vertex normals of a whole normal table, made once per model and frame instead
// of once per polygon corner (a smooth mesh's normal serves about six corners). Each
// family makes every entry exactly as its PreparePrimitive makes a vertex normal, so
// the records are the same either way.
#include "render/render_context.h"

// dst[i] = (x r, y r, z r, 0) for each of `n` entries of `src`, r being
// 1 / sqrt((x x + y y) + z z); the SSE routine takes the processor's reciprocal
// square root estimate for r, four entries a step. `dst` and `src` may be the same
// table. Returns 0.
KBXError UnitNormalsPlain(E3DVector* dst, const E3DVector* src, std::uint32_t n);
KBXError UnitNormalsSse(E3DVector* dst, const E3DVector* src, std::uint32_t n);

// Fills `unit` (room for the context's normalCount entries; borrowed) from the
// context's source normal table with the family of its PreparePrimitive, and lets
// that routine read vertex normals there until the next SetSourceTables or
// ForgetUnitNormals. False, with nothing changed, when the entry is not one of the
// two stock routines (which are the only ones that read the table).
[[nodiscard]] bool SetUnitNormals(E3DRenderContext* rc, E3DVector* unit);

// PreparePrimitive normalises every vertex normal again.
void ForgetUnitNormals(E3DRenderContext* rc);
