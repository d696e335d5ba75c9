#pragma once
// Texture registers of the row loop and the colour stages of textured primitives and
// planes: perspective-correct mapping, nearest or bilinear sampling with clamping or
// wrapping, combination with the Gouraud colour words, emission.
//
// Mapping: for the pixel at column x of row y the ray is S = (x - cx, y - cy, d);
// the texel coordinates are u = S . (Dv x O) / S . N and v = S . (O x Du) / S . N,
// the depth d (O . N) / S . N, with N = Du x Dv. The set-up divides the numerators,
// the denominator and the depth numerator through the component of N of largest
// magnitude, so that each is a plane in (x, y) with coefficients of sensible size
// even for planes seen nearly edge-on; the quotients are unchanged.
#include <cstdint>

#include "graphics/image_info.h"

struct E3DRenderContext;
struct E3DRenderPrimitive;
struct E3DRowLoop;

// One texture as the colour stages read it.
struct E3DTextureImage {
    const ZEKImageInfo* source; // the image the registers were made from
    ZEKImageInfo view;          // onto the whole texture
    std::uint8_t* const* rows;  // row table of the full image
    std::uint16_t widthMask;    // for tiling
    std::uint16_t heightMask;
    std::int32_t width; // for clamping
    std::int32_t height;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    std::uint8_t* pixels;
};

// A quantity of the mapping as a plane over the picture: value at pixel (x, y) =
// x * perX + y * perY + constant.
struct E3DMappingPlane {
    double perX;
    double perY;
    double constant;
};

// The routines last chosen for a textured polygon, and what they were chosen from:
// the next primitive mostly has the same surface and texture, and then takes them
// as they are. key 0: none yet.
using E3DTextureRowsFn = void (*)(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                  std::int32_t first, std::int32_t last);
struct E3DTextureRoutineChoice {
    std::uint64_t key;
    void (*colourStage)(E3DRowLoop& loop);
    void (*writer)(E3DRowLoop& loop);
    void (*antialias)(E3DRowLoop& loop);
    E3DTextureRowsFn rows;
};

struct E3DTextureRegisters {
    E3DTextureImage diffuse;
    E3DTextureImage emission;
    bool hasEmission;
    // max(256 - emission degree, 0), limited to 0xFFFF: beyond 0xFF00 every emission
    // texel saturates its channel anyway, and the SSE routines multiply in 16 bits.
    std::int32_t emissionWeight;
    // Mapping vectors and N = Du x Dv, O . N.
    float origin[3];
    float du[3];
    float dv[3];
    float normal[3];
    float originDotNormal;
    // The component of N the mapping was divided through: 0 x, 1 y, 2 z.
    std::int32_t divisorAxis;
    // Numerators of u and v, the denominator S . N and the depth numerator
    // d (O . N), all divided through N[divisorAxis].
    E3DMappingPlane u;
    E3DMappingPlane v;
    E3DMappingPlane w;
    double depthNumerator;
    E3DTextureRoutineChoice lastChoice;
};

// Texture bits per pixel the colour stages read; other depths are refused.
inline constexpr std::int32_t kE3DTextureBits = 32;
// |O . N| from here on is refused: such a plane is too far or too steep for the
// depths and coordinates to mean anything.
inline constexpr double kE3DLargestOriginDotNormal = 8589934592.0; // 2^33
// A component of N at or below this is too small to divide through.
inline constexpr double kE3DSmallestDivisor = 5.9604644775390625e-8; // 2^-24

// Loads the texture registers of a textured polygon or plane from the render
// primitive (textures, O, Du, Dv, emission degree) and the context's view
// parameters. Returns 0 when loaded; 3 (registers undefined) when the diffuse texture
// is missing, or the diffuse or emission texture is not a full image of 32 bits per
// pixel. Sets `*drawNothing` (registers loaded but unusable) when |O . N| is 2^33 or
// more or not a number, or N is zero (a mapping without a plane). The textures are
// borrowed and only read; hostile vectors give nothing worse than clamped indices.
// Runs the twin of the row loop's family (loop.sse).
[[nodiscard]] std::int32_t LoadTextureRegisters(E3DRowLoop& loop, const E3DRenderContext& rc,
                                                const E3DRenderPrimitive& primitive,
                                                bool* drawNothing);

// The two twins behind LoadTextureRegisters: same arguments, same registers bit for
// bit (the SSE twin computes the same double expressions two at a time).
[[nodiscard]] std::int32_t LoadTextureRegistersPlain(E3DRowLoop& loop, const E3DRenderContext& rc,
                                                     const E3DRenderPrimitive& primitive,
                                                     bool* drawNothing);
[[nodiscard]] std::int32_t LoadTextureRegistersSse(E3DRowLoop& loop, const E3DRenderContext& rc,
                                                   const E3DRenderPrimitive& primitive,
                                                   bool* drawNothing);

// The colour stage of a textured polygon (plane = false) or plane for the routine
// family (sse), the effective surface flags, the diffuse texture's alpha flag and
// the presence of an emission texture. Planes use the wrapped variants without
// alpha; without tiling an emission texture is ignored; the plain family never
// smooths. Never null.
using E3DSpanRoutineFn = void (*)(E3DRowLoop& loop);
E3DSpanRoutineFn ChooseTextureColourStage(bool sse, bool plane, std::uint32_t surfaceFlags,
                                          bool alpha, bool hasEmission);

// When the row loop's routines are an SSE textured stage with a fused twin
// (render/texture_span.h) followed by WriteOpaqueSse, and no plane fog runs between
// them, puts the fused stage in the colour-stage slot and its row loop in the rows
// slot. Leaves every other choice alone.
void FuseTextureWriter(E3DRowLoop& loop);
