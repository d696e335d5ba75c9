#pragma once
// The sort key and blended test of a render primitive, inline for the collection
// loop, which gathers them while the primitive is in the cache (PrimitiveSortKey,
// IsBlendedPrimitive and GatherSortFacts are these).
#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

namespace render::detail {

inline bool HasAlpha(const ZEKImageInfo* image) {
    return image != nullptr && (image->format & kZEKFormatAlpha) != 0;
}

inline std::int32_t SortKey(const E3DRenderPrimitive* r) {
    if (r->kind == E3D_PRIM_PLANE) {
        return 0x7F000000;
    }
    return OrderedKey(r->centroid.z);
}

inline bool IsBlended(const E3DRenderPrimitive* r) {
    if (r->kind == E3D_PRIM_SPRITE || r->kind == E3D_PRIM_PLANE) {
        return HasAlpha(r->texture) || r->transparency != 0;
    }
    if (r->transparency != 0) {
        return true;
    }
    if ((r->kind & E3D_PRIM_TEXTURED) != 0) {
        if (r->texture == nullptr) {
            return false;
        }
        const bool trimming = r->surface != nullptr && (r->surface->flags & kSurfaceTrimming) != 0;
        return HasAlpha(r->texture) && !trimming;
    }
    for (std::uint32_t i = 0; i < r->vertexCount; ++i) {
        if ((r->colours[i].word0 & 0xFFFFFF) != 0) {
            return true;
        }
    }
    return false;
}

inline E3DSortFacts SortFactsOf(E3DRenderPrimitive* r) {
    return {r, SortKey(r), r->rowTop, r->rowEnd, IsBlended(r) ? 1u : 0u};
}

} // namespace render::detail
