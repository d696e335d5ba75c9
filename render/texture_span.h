#pragma once
// The colour stages of textured primitives and planes in their two families. Each
// fills the span pairs of the current row from column evenLeft up to the pair that
// holds rightX: word 1 the finished colour, word 0 the multiplier for the picture
// behind (0, or 255 - alpha in the alpha variants), and the depth. They read the
// row loop's texture registers (render/detail/texture_registers.h) and Gouraud
// accumulators, and nothing else of the context.
//
// Named differences between the families:
// - the plain routines divide once per pixel in double precision; the SSE routines
//   take the reciprocal estimate refined by one Newton step, so u, v and the depth
//   may differ in the last bits (a coordinate at exactly .5 may round either way);
// - the plain combination treats a white multiplier (0xFFFFFF) as "texel unchanged",
//   the SSE one always multiplies (a white multiplier gives texel * 255 / 256);
// - only the SSE family has bilinear variants (smoothing).
//
// Both families wrap an index with the texture's mask and then keep it inside the
// picture (a 255-wide texture has mask 255), and fetch emission texels with the
// emission texture's own masks, so no texture is read outside its rows.
#include "render/detail/row_loop.h"

void TextureNearestClampedPlain(E3DRowLoop& loop);
void TextureNearestClampedAlphaPlain(E3DRowLoop& loop);
void TextureNearestWrappedPlain(E3DRowLoop& loop);
void TextureNearestWrappedEmissionPlain(E3DRowLoop& loop);
void TextureNearestWrappedAlphaPlain(E3DRowLoop& loop);

void TextureNearestClampedSse(E3DRowLoop& loop);
void TextureNearestClampedAlphaSse(E3DRowLoop& loop);
void TextureBilinearClampedSse(E3DRowLoop& loop);
void TextureBilinearClampedAlphaSse(E3DRowLoop& loop);
void TextureNearestWrappedSse(E3DRowLoop& loop);
void TextureNearestWrappedEmissionSse(E3DRowLoop& loop);
void TextureNearestWrappedAlphaSse(E3DRowLoop& loop);
void TextureBilinearWrappedSse(E3DRowLoop& loop);
void TextureBilinearWrappedEmissionSse(E3DRowLoop& loop);
void TextureBilinearWrappedAlphaSse(E3DRowLoop& loop);

// The SSE colour stages of opaque primitives without alpha fused with the SSE opaque
// writer that follows them: they write the pixels and depths that the stage and
// WriteOpaqueSse would write (up to rightX as that writer lowers it for the
// antialiasing step), computing texels only where a pixel passes its depth test,
// and then set evenRight to evenLeft, so that the writer finds no pairs left and
// only lowers rightX. Of the span buffer they fill at most the colour (word 1) and
// depth of the span's two end pixels, which the antialiasing step reads, when that
// step is in its slot: the depth always, the colour where the pixel's depth is
// nearer than or equal to the stored one (where it can win that step's test).
void TextureNearestClampedOpaqueSse(E3DRowLoop& loop);
void TextureBilinearClampedOpaqueSse(E3DRowLoop& loop);
void TextureNearestWrappedOpaqueSse(E3DRowLoop& loop);
void TextureNearestWrappedEmissionOpaqueSse(E3DRowLoop& loop);
void TextureBilinearWrappedOpaqueSse(E3DRowLoop& loop);
void TextureBilinearWrappedEmissionOpaqueSse(E3DRowLoop& loop);

// The row loop of each fused stage above (an E3DRowsRoutine): for rows first..last
// of the row buffer it enters each row's registers, sets up its Gouraud colours,
// runs the fused stage and the antialiasing step (when the slot holds one) exactly
// as the rasteriser's row loop runs them with the fused stage, the opaque writer and
// that step, pixel for pixel and depth for depth; what every row of the primitive
// shares (texel fetch, pair and mapping constants) is made once. AntialiasSpanEnds
// is run inline; another step in the slot gets the per-row registers and the end
// pixels' span pairs as the fused stage leaves them. Otherwise the row loop's
// per-row registers are left undefined.
void DrawTextureNearestClampedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                            std::int32_t first, std::int32_t last);
void DrawTextureBilinearClampedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last);
void DrawTextureNearestWrappedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                            std::int32_t first, std::int32_t last);
void DrawTextureNearestWrappedEmissionOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                                    std::int32_t first, std::int32_t last);
void DrawTextureBilinearWrappedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last);
void DrawTextureBilinearWrappedEmissionOpaqueRowsSse(E3DRowLoop& loop,
                                                     const std::uint8_t* rowBuffer,
                                                     std::int32_t first, std::int32_t last);
