#pragma once
// Row routines of the drawing context's untransformed transfer, and the span fills
// of its primitives. Each takes one row of `count` pixels; the parameters (blend
// tables, transparency, formats) come from the context. Plain routines serve every
// depth pair; the SSE twins cover the 32-bit copy, blend and premultiplied-over, and
// the MMX-named twin the blended 32-bit span fill (SSE2 integer code, same pixels).
#include <cstdint>

#include "render/draw_context.h"

namespace render::detail {

using TransferRow = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                             const ZEKDrawingContext* dc);

// Plain family (any of 24/32 bits on either side unless named).
void TransferCopy8(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferCopy16(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferPalette(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferGradient(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferCopyPlain(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferBlendPlain(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
// Source 32 bits with alpha.
void TransferOverPlain(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferAlphaOntoAlpha(std::uint8_t*, const std::uint8_t*, std::int32_t,
                            const ZEKDrawingContext*);

// SSE family: both sides 32 bits. The copy writes alpha 255 when a source without
// the alpha flag goes to a target with it; the premultiplied-over writes alpha 0
// where it copies an opaque source pixel.
void TransferCopy32Sse(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferBlend32Sse(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);
void TransferOver32Sse(std::uint8_t*, const std::uint8_t*, std::int32_t, const ZEKDrawingContext*);

// Per-pixel compositions shared by the transformed transfer (32-bit pixels).
std::uint32_t BlendPixel(std::uint32_t target, std::uint32_t source, const ZEKDrawingContext* dc);
std::uint32_t OverPixel(std::uint32_t target, std::uint32_t source, std::int32_t transparency);
std::uint32_t AlphaOntoAlphaPixel(std::uint32_t target, std::uint32_t source,
                                  std::int32_t transparency);

// Span fills of FinishPrimitive: `count` pixels from `dst`.
void FillSpanSolid(std::uint8_t* dst, std::int32_t count, std::int32_t bits, std::uint32_t colour);
// Blended onto 24- or 32-bit pixels; `alphaTarget` updates a 32-bit alpha byte.
void FillSpanBlendPlain(std::uint8_t* dst, std::int32_t count, std::int32_t bits,
                        std::uint32_t colour, std::int32_t transparency, bool alphaTarget);
// The MMX-named twin, 32-bit targets only (`bits` must be 32).
void FillSpanBlend32Mmx(std::uint8_t* dst, std::int32_t count, std::int32_t bits,
                        std::uint32_t colour, std::int32_t transparency, bool alphaTarget);

} // namespace render::detail
