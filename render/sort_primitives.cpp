// SortPrimitives: opaque primitives first, then the blended ones, each group sorted
// farthest first when the mode asks for it.
#include <cstring>
#include <utility>

#include "render/detail/project_primitive.h"
#include "render/pipeline.h"

namespace {

bool HasAlpha(const ZEKImageInfo* image) {
    return image != nullptr && (image->format & kZEKFormatAlpha) != 0;
}

void Swap(E3DRenderPrimitive** list, std::int32_t* keys, std::int64_t a, std::int64_t b) {
    std::swap(keys[a], keys[b]);
    std::swap(list[a], list[b]);
}

// Quicksort by key, largest first, with the last element as the pivot. The median of
// the first, middle and last keys is moved to the last place first, entries equal to
// the pivot are gathered in the middle, and the smaller side is sorted by recursion,
// the larger one in the loop: lists that arrive sorted (a mesh seen along its rows)
// or full of equal depths stay fast and cannot exhaust the stack.
void SortByKey(E3DRenderPrimitive** list, std::int32_t* keys, std::int64_t lo, std::int64_t hi) {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (keys[mid] < keys[lo]) {
            Swap(list, keys, mid, lo);
        }
        if (keys[hi] < keys[lo]) {
            Swap(list, keys, hi, lo);
        }
        if (keys[mid] < keys[hi]) {
            Swap(list, keys, mid, hi);
        }
        const std::int32_t pivot = keys[hi];
        // [lo, lt) greater than the pivot, [lt, i) equal, (gt, hi] smaller.
        std::int64_t lt = lo;
        std::int64_t i = lo;
        std::int64_t gt = hi;
        while (i <= gt) {
            if (keys[i] > pivot) {
                std::swap(keys[i], keys[lt]);
                std::swap(list[i], list[lt]);
                ++lt;
                ++i;
            } else if (keys[i] < pivot) {
                std::swap(keys[i], keys[gt]);
                std::swap(list[i], list[gt]);
                --gt;
            } else {
                ++i;
            }
        }
        if (lt - lo < hi - gt) {
            SortByKey(list, keys, lo, lt - 1);
            lo = gt + 1;
        } else {
            SortByKey(list, keys, gt + 1, hi);
            hi = lt - 1;
        }
    }
}

// Sorts the non-null entries of list[0, n) farthest first; the null entries move
// behind them.
void SortGroup(E3DRenderContext* rc, E3DRenderPrimitive** list, std::uint32_t n) {
    if (n > rc->sortCapacity) {
        kbxHeapFree(rc->heap, rc->sortKeys, 0);
        rc->sortKeys = static_cast<std::int32_t*>(
            kbxHeapAllocate(rc->heap, n <= 0x3FFFFFFFu ? n * 4 : 0xFFFFFFFCu, 0));
        rc->sortCapacity = rc->sortKeys != nullptr ? n : 0;
        if (rc->sortKeys == nullptr) {
            return;
        }
    }
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (list[i] != nullptr) {
            list[m] = list[i];
            rc->sortKeys[m] = PrimitiveSortKey(list[i]);
            ++m;
        }
    }
    for (std::uint32_t i = m; i < n; ++i) {
        list[i] = nullptr;
    }
    SortByKey(list, rc->sortKeys, 0, static_cast<std::int64_t>(m) - 1);
}

} // namespace

std::int32_t PrimitiveSortKey(const E3DRenderPrimitive* r) {
    if (r->kind == E3D_PRIM_PLANE) {
        return 0x7F000000;
    }
    return render::detail::OrderedKey(r->centroid.z);
}

bool IsBlendedPrimitive(const E3DRenderPrimitive* r) {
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

KBXError SortPrimitives(E3DRenderContext* rc, E3DRenderPrimitive** list, std::uint32_t count,
                        std::uint32_t mode) {
    if (list == nullptr || count == 0) {
        return 0;
    }
    // Two-sided partition; null entries are passed over by both sides.
    std::int64_t i = 0;
    std::int64_t j = static_cast<std::int64_t>(count) - 1;
    for (;;) {
        while (i <= j && (list[i] == nullptr || !IsBlendedPrimitive(list[i]))) {
            ++i;
        }
        while (j >= i && (list[j] == nullptr || IsBlendedPrimitive(list[j]))) {
            --j;
        }
        if (i >= j) {
            break;
        }
        std::swap(list[i], list[j]);
        ++i;
        --j;
    }
    const auto opaque = static_cast<std::uint32_t>(i);
    if ((mode & 2) != 0 && opaque >= 2) {
        SortGroup(rc, list, opaque);
    }
    if ((mode & 1) != 0 && opaque < count) {
        SortGroup(rc, list + opaque, count - opaque);
    }
    return 0;
}
