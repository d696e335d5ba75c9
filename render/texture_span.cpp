// Texture registers of a textured primitive (the texture records here; the rest in
// detail/texture_images.h and the family twins texture_registers_*.cpp) and the
// choice of its colour stage.
#include "render/texture_span.h"

#include "model/surface_attribute.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_images.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"

// Refills the record from scratch out of the image, which must not be null since its fields are
// read straight away. The copied fields are a snapshot: if the image's size, stride, row table or
// pixels change afterwards, the record is stale until this runs again.
void ReloadTextureImage(E3DTextureImage& out, ZEKImageInfo* image) {
    // Members not assigned below return to their defaults, so nothing of a previously loaded image
    // survives.
    out = E3DTextureImage{};
    out.source = image;
    // A full image has width and height of at least 1, so the view never fails.
    (void)MakeImageView(&out.view, image, ZEKTransferRect{0, 0, image->width, image->height});
    out.rows = image->rowTable;
    out.widthMask = static_cast<std::uint16_t>(image->widthMask);
    out.heightMask = static_cast<std::uint16_t>(image->heightMask);
    out.width = image->width;
    out.height = image->height;
    // Whole bytes by integer division: 24 bits give 3, while a depth below 8 would give 0.
    out.bytesPerPixel = image->bitsPerPixel / 8;
    out.stride = image->stride;
    out.pixels = image->pixels;
}

std::int32_t LoadTextureRegisters(E3DRowLoop& loop, const E3DRenderContext& rc,
                                  const E3DRenderPrimitive& primitive, bool* drawNothing) {
    // Both twins share one signature, so the flag picks the function and the call is written once.
    // A nonzero result comes from the shared first step and means the mapping registers were not
    // computed.
    return (loop.sse ? LoadTextureRegistersSse : LoadTextureRegistersPlain)(loop, rc, primitive,
                                                                            drawNothing);
}

// Narrows the choice by family, then tiling, smoothing, alpha and emission. For example, SSE with
// tiling, interpolation, alpha and emission all set gives TextureBilinearWrappedAlphaSse: alpha
// wins and the emission is dropped.
E3DSpanRoutineFn ChooseTextureColourStage(bool sse, bool plane, std::uint32_t surfaceFlags,
                                          bool alpha, bool hasEmission) {
    const bool tiling = plane || (surfaceFlags & kSurfaceTiling) != 0;
    // The plain family has no bilinear stages, so the interpolation flag is ignored there.
    const bool smoothing = sse && (surfaceFlags & kSurfaceInterpolation) != 0;
    // Must come before emission is worked out, because a plane passed with alpha can still get an
    // emission stage.
    if (plane) {
        alpha = false;
    }
    const bool emission = tiling && !alpha && hasEmission;
    if (!sse) {
        if (!tiling) {
            return alpha ? &TextureNearestClampedAlphaPlain : &TextureNearestClampedPlain;
        }
        if (alpha) {
            return &TextureNearestWrappedAlphaPlain;
        }
        return emission ? &TextureNearestWrappedEmissionPlain : &TextureNearestWrappedPlain;
    }
    if (!tiling) {
        if (smoothing) {
            return alpha ? &TextureBilinearClampedAlphaSse : &TextureBilinearClampedSse;
        }
        return alpha ? &TextureNearestClampedAlphaSse : &TextureNearestClampedSse;
    }
    if (smoothing) {
        if (alpha) {
            return &TextureBilinearWrappedAlphaSse;
        }
        return emission ? &TextureBilinearWrappedEmissionSse : &TextureBilinearWrappedSse;
    }
    if (alpha) {
        return &TextureNearestWrappedAlphaSse;
    }
    return emission ? &TextureNearestWrappedEmissionSse : &TextureNearestWrappedSse;
}

// Needs colourStage and writer already chosen, as it matches on both. It leaves the writer in
// place and changes only colourStage and rows.
void FuseTextureWriter(E3DRowLoop& loop) {
    // Plane fog works on the span buffer between the stage and the writer.
    if (loop.writer != &WriteOpaqueSse || loop.fogFactor != 0.0f) {
        return;
    }
    struct Fusion {
        E3DSpanRoutine stage;
        E3DSpanRoutine fused;
        E3DRowsRoutine rows;
    };
    // Alpha stages have no entry, so they fall through the search and the loop stays as it was.
    static constexpr Fusion kFused[] = {
        {&TextureNearestClampedSse, &TextureNearestClampedOpaqueSse,
         &DrawTextureNearestClampedOpaqueRowsSse},
        {&TextureBilinearClampedSse, &TextureBilinearClampedOpaqueSse,
         &DrawTextureBilinearClampedOpaqueRowsSse},
        {&TextureNearestWrappedSse, &TextureNearestWrappedOpaqueSse,
         &DrawTextureNearestWrappedOpaqueRowsSse},
        {&TextureNearestWrappedEmissionSse, &TextureNearestWrappedEmissionOpaqueSse,
         &DrawTextureNearestWrappedEmissionOpaqueRowsSse},
        {&TextureBilinearWrappedSse, &TextureBilinearWrappedOpaqueSse,
         &DrawTextureBilinearWrappedOpaqueRowsSse},
        {&TextureBilinearWrappedEmissionSse, &TextureBilinearWrappedEmissionOpaqueSse,
         &DrawTextureBilinearWrappedEmissionOpaqueRowsSse},
    };
    for (const Fusion& f : kFused) {
        if (loop.colourStage == f.stage) {
            // The stage and the row routine must come from the same entry, since both draw the
            // same kind of texel.
            loop.colourStage = f.fused;
            loop.rows = f.rows;
            return;
        }
    }
}
