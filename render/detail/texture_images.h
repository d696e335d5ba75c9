#pragma once
// The texture part of the texture registers, shared by the set-up twins of both
// families: the refusals, the two textures (made again only when an image or its
// record changed since the last primitive), the emission flag and weight. Inline:
// it runs for every textured primitive, and mostly finds its textures loaded.
#include <algorithm>
#include <cstdint>

#include "graphics/image_info.h"
#include "render/detail/texture_registers.h"
#include "render/render_primitive.h"

// Makes `out` from the full image `image` (borrowed), its view onto the whole
// picture included. Out of line: it runs only when the texture changes.
void ReloadTextureImage(E3DTextureImage& out, ZEKImageInfo* image);

namespace render::detail {

// A texture the colour stages can read: a full image of 32 bits per pixel. Other
// depths are refused rather than converted: surfaces get their textures from the
// loaders, which already give 32-bit pictures.
inline bool UsableTexture(const ZEKImageInfo* image) {
    return image != nullptr && image->kind >= kZEKImageKindFull &&
           image->bitsPerPixel == kE3DTextureBits;
}

// Whether `out` was made from `image` as it is now.
inline bool TextureLoaded(const E3DTextureImage& out, const ZEKImageInfo* image) {
    const ZEKImageInfo& v = out.view;
    return out.source == image && v.pixels == image->pixels && v.format == image->format &&
           v.reserved == image->reserved && v.palette == image->palette &&
           v.paletteCount == image->paletteCount && v.bitsPerPixel == image->bitsPerPixel &&
           v.stride == image->stride && v.keyColour == image->keyColour &&
           v.width == image->width && v.height == image->height && out.rows == image->rowTable &&
           out.widthMask == static_cast<std::uint16_t>(image->widthMask) &&
           out.heightMask == static_cast<std::uint16_t>(image->heightMask);
}

inline void LoadTextureImage(E3DTextureImage& out, ZEKImageInfo* image) {
    // Primitives in a row mostly share their texture.
    if (!TextureLoaded(out, image)) {
        ReloadTextureImage(out, image);
    }
}

// Refuses (3) a missing diffuse texture or a diffuse or emission texture that is
// not a full image of 32 bits; otherwise takes the textures, the emission flag and
// weight, and returns 0.
[[nodiscard]] inline std::int32_t LoadTextureImages(E3DTextureRegisters& t,
                                                    const E3DRenderPrimitive& primitive) {
    if (!UsableTexture(primitive.texture)) {
        return 3;
    }
    if (primitive.emission != nullptr && !UsableTexture(primitive.emission)) {
        return 3;
    }
    LoadTextureImage(t.diffuse, primitive.texture);
    // Without an emission texture the emission registers keep what an earlier
    // primitive left: no stage reads them then, and clearing them for every
    // primitive costs more than the rest of the texture set-up.
    t.hasEmission = primitive.emission != nullptr;
    if (t.hasEmission) {
        LoadTextureImage(t.emission, primitive.emission);
    }
    // The degree comes from the surface record as stored in the file: any 32-bit
    // value, so the difference is taken in 64 bits.
    const std::int64_t weight = 256 - static_cast<std::int64_t>(primitive.emissionDegree);
    t.emissionWeight = static_cast<std::int32_t>(std::clamp<std::int64_t>(weight, 0, 0xFFFF));
    return 0;
}

// What both set-up twins do before the mapping: clears `*drawNothing` (when given),
// takes the textures as LoadTextureImages does and returns its result, and on 0
// copies O, Du and Dv into the registers.
[[nodiscard]] inline std::int32_t BeginTextureRegisters(E3DTextureRegisters& t,
                                                        const E3DRenderPrimitive& primitive,
                                                        bool* drawNothing) {
    if (drawNothing != nullptr) {
        *drawNothing = false;
    }
    const std::int32_t images = LoadTextureImages(t, primitive);
    if (images != 0) {
        return images;
    }
    const E3DVector* const src[3] = {&primitive.origin, &primitive.du, &primitive.dv};
    float* const dst[3] = {t.origin, t.du, t.dv};
    for (int i = 0; i < 3; ++i) {
        dst[i][0] = src[i]->x;
        dst[i][1] = src[i]->y;
        dst[i][2] = src[i]->z;
    }
    return 0;
}

} // namespace render::detail
