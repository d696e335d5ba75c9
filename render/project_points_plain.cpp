// ProjectPoints and GetPrimitiveBounds of the plain family.
#include <algorithm>

#include "render/detail/primitive_bounds.h"
#include "render/pipeline.h"

// Projects camera-space points onto the picture and finds the pixel rectangle around a list of
// projected primitives, one float at a time. Each point becomes centre + coordinate * d / z with
// no test of z, so the caller must keep z away from 0. The bounds read positions that projection
// has already stored in the primitives.
KBXError ProjectPointsPlain(E3DRenderContext* rc, E3DScreenPoint* dst, const E3DVector* src,
                            std::uint32_t count) {
    const struct { float cx, cy, d; } v{rc->cx, rc->cy, rc->d};
    for (std::uint32_t i = 0; i < count; ++i) {
        dst[i].x = v.cx + src[i].x * v.d / src[i].z;
        dst[i].y = v.cy + src[i].y * v.d / src[i].z;
    }
    return 0;
}

KBXError GetPrimitiveBoundsPlain(E3DRenderContext* rc, ZEKRect* out,
                                 E3DRenderPrimitive* const* list, std::uint32_t count) {
    const ZEKRect& clip = rc->clip;
    // The box starts inverted, so the first point replaces both ends. With a clip of 0..639,
    // points at x 100 and 200 give 100..200, while an empty list leaves 639..0.
    float minX = static_cast<float>(clip.right);
    float minY = static_cast<float>(clip.bottom);
    float maxX = static_cast<float>(clip.left);
    float maxY = static_cast<float>(clip.top);
    for (std::uint32_t i = 0; i < count; ++i) {
        const E3DRenderPrimitive* r = list[i];
        if (r == nullptr) {
            continue;
        }
        if (r->kind == E3D_PRIM_SPRITE) {
            // Half the drawn size: texels times the sprite's scale.
            const float hw = r->texture != nullptr ? r->origin.x * r->texture->width * 0.5f : 0.0f;
            const float hh = r->texture != nullptr ? r->origin.y * r->texture->height * 0.5f : 0.0f;
            // A negative scale gives a negative half size; fabs keeps the low edge below the high
            // one.
            minX = std::min(minX, r->screenX - std::fabs(hw));
            maxX = std::max(maxX, r->screenX + std::fabs(hw));
            minY = std::min(minY, r->screenY - std::fabs(hh));
            maxY = std::max(maxY, r->screenY + std::fabs(hh));
            continue;
        }
        for (std::uint32_t k = 0; k < r->projectedCount; ++k) {
            minX = std::min(minX, r->projected[k].x);
            maxX = std::max(maxX, r->projected[k].x);
            minY = std::min(minY, r->projected[k].y);
            maxY = std::max(maxY, r->projected[k].y);
        }
    }
    using render::detail::PixelOf;
    *out = {PixelOf(minX), PixelOf(minY), PixelOf(maxX), PixelOf(maxY)};
    return 0;
}
