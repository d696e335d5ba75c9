// Texture registers of a textured primitive and the choice of its colour stage.
#include "render/texture_span.h"

#include <algorithm>
#include <cmath>

#include "model/surface_attribute.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"

namespace {

// |O . N| from here on is refused: such a plane is too far or too steep for the
// depths and coordinates to mean anything.
constexpr double kLargestOriginDotNormal = 8589934592.0; // 2^33
// A component of N at or below this is too small to divide through.
constexpr double kSmallestDivisor = 5.9604644775390625e-8; // 2^-24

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

struct Vec3 {
    double x, y, z;
};

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Load3(const E3DVector& v) {
    return Vec3{v.x, v.y, v.z};
}

// The axis of N to divide through: x when |N.x| > |N.y| and |N.x| >= |N.z|, y when
// |N.y| >= |N.x| and |N.y| > |N.z|, otherwise z; z also when the chosen component
// is too small to divide through.
int DivisorAxis(const Vec3& n) {
    const double ax = std::fabs(n.x);
    const double ay = std::fabs(n.y);
    const double az = std::fabs(n.z);
    if (ax > ay && ax >= az && ax > kSmallestDivisor) {
        return 0;
    }
    if (ay >= ax && ay > az && ay > kSmallestDivisor) {
        return 1;
    }
    return 2;
}

// The plane over the picture of S . a, S = (x - cx, y - cy, d), divided by `divisor`.
E3DMappingPlane RayPlane(const Vec3& a, double cx, double cy, double d, double divisor) {
    return E3DMappingPlane{a.x / divisor, a.y / divisor,
                           (-cx * a.x - cy * a.y + d * a.z) / divisor};
}

} // namespace

std::int32_t LoadTextureRegisters(E3DRowLoop& loop, const E3DRenderContext& rc,
                                  const E3DRenderPrimitive& primitive, bool* drawNothing) {
    if (drawNothing != nullptr) {
        *drawNothing = false;
    }
    if (!Usable(primitive.texture)) {
        return 3;
    }
    if (primitive.emission != nullptr && !Usable(primitive.emission)) {
        return 3;
    }
    E3DTextureRegisters& t = loop.texture;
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

    const Vec3 o = Load3(primitive.origin);
    const Vec3 du = Load3(primitive.du);
    const Vec3 dv = Load3(primitive.dv);
    const Vec3 n = Cross(du, dv);
    const double on = Dot(o, n);
    const E3DVector* const src[3] = {&primitive.origin, &primitive.du, &primitive.dv};
    float* const dst[3] = {t.origin, t.du, t.dv};
    for (int i = 0; i < 3; ++i) {
        dst[i][0] = src[i]->x;
        dst[i][1] = src[i]->y;
        dst[i][2] = src[i]->z;
    }
    t.normal[0] = static_cast<float>(n.x);
    t.normal[1] = static_cast<float>(n.y);
    t.normal[2] = static_cast<float>(n.z);
    t.originDotNormal = static_cast<float>(on);

    t.divisorAxis = DivisorAxis(n);
    const double component[3] = {n.x, n.y, n.z};
    // N.z of exactly 0 (all components tiny) is no divisor; the quotients do not
    // need the division, it only keeps the coefficients in range.
    const double divisor = component[t.divisorAxis] != 0.0 ? component[t.divisorAxis] : 1.0;
    const double cx = rc.cx;
    const double cy = rc.cy;
    const double d = rc.d;
    t.u = RayPlane(Cross(dv, o), cx, cy, d, divisor);
    t.v = RayPlane(Cross(o, du), cx, cy, d, divisor);
    t.w = RayPlane(n, cx, cy, d, divisor);
    t.depthNumerator = d * on / divisor;

    // With N zero every coordinate and depth would be 0 / 0.
    const bool noPlane = n.x == 0.0 && n.y == 0.0 && n.z == 0.0;
    if (drawNothing != nullptr && (!(std::fabs(on) < kLargestOriginDotNormal) || noPlane)) {
        *drawNothing = true;
    }
    return 0;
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
