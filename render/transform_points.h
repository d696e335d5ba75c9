#pragma once
// The render context's transform service in its two families. Same results for
// x, y, z (single-precision products summed in the same order, ((m0 x + m1 y) +
// m2 z) + t); the plain routine leaves the fourth float of each destination entry,
// the SSE routine writes 0 there.
#include "render/render_context.h"

KBXError SetTransformPlain(E3DRenderContext* rc, const E3DMatrix* matrix,
                           const E3DVector3* translation, const E3DVector3* scale);
KBXError SetTransformSse(E3DRenderContext* rc, const E3DMatrix* matrix,
                         const E3DVector3* translation, const E3DVector3* scale);
KBXError TransformPointsPlain(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                              std::uint32_t n);
KBXError TransformPointsSse(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                            std::uint32_t n);
