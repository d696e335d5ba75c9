#pragma once
// Texture registers of the row loop and the colour stages of textured primitives and
// planes: perspective-correct mapping, nearest or bilinear sampling with clamping or
// wrapping, combination with the Gouraud colour words, emission.
#include <cstdint>

#include "graphics/image_info.h"

struct E3DRenderContext;
struct E3DRenderPrimitive;
struct E3DRowLoop;

// One texture as the colour stages read it.
struct E3DTextureImage {
    ZEKImageInfo view;         // onto the whole texture
    std::uint8_t* const* rows; // row table of the full image
    std::uint16_t widthMask;   // for tiling
    std::uint16_t heightMask;
    std::int32_t width; // for clamping
    std::int32_t height;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    std::uint8_t* pixels;
};

struct E3DTextureRegisters {
    E3DTextureImage diffuse;
    E3DTextureImage emission;
    bool hasEmission;
    std::int32_t emissionWeight; // max(256 - emission degree, 0)
    // Mapping vectors and N = Du x Dv, O . N.
    float origin[3];
    float du[3];
    float dv[3];
    float normal[3];
    float originDotNormal;
};

// Loads the texture registers of a textured polygon or plane: 0 when loaded, 3 when
// the texture is missing or not a full image, or the emission texture is present but
// not a full image. Sets `*drawNothing` when |O . N| is too large or not a number.
[[nodiscard]] std::int32_t LoadTextureRegisters(E3DRowLoop& loop, const E3DRenderContext& rc,
                                                const E3DRenderPrimitive& primitive,
                                                bool* drawNothing);

// The colour stage of a textured polygon (plane = false) or plane for the routine
// family (sse), the effective surface flags, the diffuse texture's alpha flag and
// the presence of an emission texture.
using E3DSpanRoutineFn = void (*)(E3DRowLoop& loop);
E3DSpanRoutineFn ChooseTextureColourStage(bool sse, bool plane, std::uint32_t surfaceFlags,
                                          bool alpha, bool hasEmission);
