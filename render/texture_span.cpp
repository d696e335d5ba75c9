// Texture registers of a textured primitive (the textures; the mapping is set up
// by the family twins in texture_registers_*.cpp) and the choice of its colour stage.
#include "render/texture_span.h"

#include <algorithm>
#include <cmath>

#include "model/surface_attribute.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"

namespace {

// A texture the colour stages can read: a full image of 32 bits per pixel. Other
// depths are refused rather than converted: surfaces get their textures from the
// loaders, which already give 32-bit pictures.
bool Usable(const ZEKImageInfo* image) {
    return image != nullptr && image->kind >= kZEKImageKindFull &&
           image->bitsPerPixel == kE3DTextureBits;
}

// Whether `out` was made from `image` as it is now.
bool Loaded(const E3DTextureImage& out, const ZEKImageInfo* image) {
    const ZEKImageInfo& v = out.view;
    return out.source == image && v.pixels == image->pixels && v.format == image->format &&
           v.reserved == image->reserved && v.palette == image->palette &&
           v.paletteCount == image->paletteCount && v.bitsPerPixel == image->bitsPerPixel &&
           v.stride == image->stride && v.keyColour == image->keyColour &&
           v.width == image->width && v.height == image->height && out.rows == image->rowTable &&
           out.widthMask == static_cast<std::uint16_t>(image->widthMask) &&
           out.heightMask == static_cast<std::uint16_t>(image->heightMask);
}

[[gnu::noinline]] void Reload(E3DTextureImage& out, ZEKImageInfo* image) {
    out = E3DTextureImage{};
    out.source = image;
    // A full image has width and height of at least 1, so the view never fails.
    (void)MakeImageView(&out.view, image, ZEKTransferRect{0, 0, image->width, image->height});
    out.rows = image->rowTable;
    out.widthMask = static_cast<std::uint16_t>(image->widthMask);
    out.heightMask = static_cast<std::uint16_t>(image->heightMask);
    out.width = image->width;
    out.height = image->height;
    out.bytesPerPixel = image->bitsPerPixel / 8;
    out.stride = image->stride;
    out.pixels = image->pixels;
}

inline void LoadImage(E3DTextureImage& out, ZEKImageInfo* image) {
    // Primitives in a row mostly share their texture.
    if (!Loaded(out, image)) {
        Reload(out, image);
    }
}

} // namespace

std::int32_t LoadTextureImages(E3DTextureRegisters& t, const E3DRenderPrimitive& primitive) {
    if (!Usable(primitive.texture)) {
        return 3;
    }
    if (primitive.emission != nullptr && !Usable(primitive.emission)) {
        return 3;
    }
    LoadImage(t.diffuse, primitive.texture);
    // Without an emission texture the emission registers keep what an earlier
    // primitive left: no stage reads them then, and clearing them for every
    // primitive costs more than the rest of the texture set-up.
    t.hasEmission = primitive.emission != nullptr;
    if (t.hasEmission) {
        LoadImage(t.emission, primitive.emission);
    }
    // The degree comes from the surface record as stored in the file: any 32-bit
    // value, so the difference is taken in 64 bits.
    const std::int64_t weight = 256 - static_cast<std::int64_t>(primitive.emissionDegree);
    t.emissionWeight = static_cast<std::int32_t>(std::clamp<std::int64_t>(weight, 0, 0xFFFF));
    return 0;
}

std::int32_t LoadTextureRegisters(E3DRowLoop& loop, const E3DRenderContext& rc,
                                  const E3DRenderPrimitive& primitive, bool* drawNothing) {
    return (loop.sse ? LoadTextureRegistersSse : LoadTextureRegistersPlain)(loop, rc, primitive,
                                                                            drawNothing);
}

E3DSpanRoutineFn ChooseTextureColourStage(bool sse, bool plane, std::uint32_t surfaceFlags,
                                          bool alpha, bool hasEmission) {
    const bool tiling = plane || (surfaceFlags & kSurfaceTiling) != 0;
    const bool smoothing = sse && (surfaceFlags & kSurfaceInterpolation) != 0;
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
            loop.colourStage = f.fused;
            loop.rows = f.rows;
            return;
        }
    }
}
