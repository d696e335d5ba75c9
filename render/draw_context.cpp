// The drawing context's record, target handling and image transfers.
#include "render/draw_context.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "graphics/processor.h"
#include "render/detail/draw_primitives.h"
#include "render/detail/transfer_rows.h"
#include "render/detail/transfer_transformed.h"
#include "render/scan_edges.h"

using namespace render::detail;

namespace {

// A transform closer than this to the identity, or a determinant smaller than this,
// counts as none: one 16.16 step.
constexpr float kTransformEpsilon = 1.0f / 65536.0f;

// Widening y before the multiplication keeps large offsets out of 32-bit arithmetic, and a
// negative stride simply steps backwards from pixels.
std::uint8_t* RowAt(const ZEKImageInfo& info, std::int32_t y) {
    return info.pixels + static_cast<std::ptrdiff_t>(y) * info.stride;
}

bool IsTrueColour(std::int32_t bits) {
    return bits == 24 || bits == 32;
}

// The record lies in a block of its own heap, so the heap handle and the block pointer are copied
// out first; once the destructor has run, dc must not be read.
KBXError Release(ZEKDrawingContext* dc) {
    KBXHeap heap = dc->state.heap;
    // Freed one by one as well, so nothing depends on the heap releasing its blocks.
    void* block = dc->state.block;
    kbxHeapFree(heap, dc->state.rowBuffer, 0);
    dc->~ZEKDrawingContext();
    kbxHeapFree(heap, block, 0);
    kbxHeapDestroy(heap);
    return 0;
}

// Drops the old target and all pending work before checking anything, so every failure leaves a
// context without a target, for which DrawImage returns 1. Both images are kept as pointers and
// have to outlive their use here.
KBXError SetTarget(ZEKDrawingContext* dc, ZEKImageInfo* target, const ZEKRect* clip,
                   ZEKImageInfo* depth) {
    auto& s = dc->state;
    kbxHeapFree(s.heap, s.rowBuffer, 0);
    s.rowBuffer = nullptr;
    s.rowBufferBytes = 0;
    s.target = nullptr;
    s.depth = nullptr;
    s.imageWork = ZEKPendingWork::None;
    s.primitiveWork = ZEKPendingWork::None;
    if (target == nullptr) {
        return kbxErrorInvalidParameter;
    }
    // Depth pixels are addressed with the target's x and y, so both images need the same size.
    if (depth != nullptr && (depth->width != target->width || depth->height != target->height)) {
        // Nothing is drawn until a matching pair is set.
        return 1;
    }
    // The buffer covers the whole target height, not just the clip, because a transformed quad is
    // scanned over every target row. The size is worked out in 64 bits and checked before it is
    // narrowed for the allocation.
    const std::uint64_t bytes = RowBufferBytes(target->height);
    if (bytes > 0xFFFFFFFFu) {
        return kbxErrorGeneral;
    }
    s.rowBuffer = static_cast<std::uint8_t*>(
        kbxHeapAllocate(s.heap, static_cast<std::uint32_t>(bytes), KBX_HEAP_ZERO_MEMORY));
    if (s.rowBuffer == nullptr) {
        return kbxErrorGeneral;
    }
    s.rowBufferBytes = static_cast<std::uint32_t>(bytes);
    s.target = target;
    s.depth = depth;
    const std::int32_t maxX = target->width - 1;
    const std::int32_t maxY = target->height - 1;
    ZEKRect c{0, 0, maxX, maxY};
    if (clip != nullptr) {
        c = *clip;
        if (c.left > c.right) {
            std::swap(c.left, c.right);
        }
        if (c.top > c.bottom) {
            std::swap(c.top, c.bottom);
        }
        // Each end is clamped on its own: in a target 100 wide, a clip from -20 to 150 becomes 0
        // to 99.
        auto clamp = [](std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        c = {clamp(c.left, maxX), clamp(c.top, maxY), clamp(c.right, maxX), clamp(c.bottom, maxY)};
    }
    s.clip = c;
    return 0;
}

void GetTargetRect(ZEKDrawingContext* dc, ZEKTargetRect* out) {
    const auto& s = dc->state;
    *out = {s.target, s.clip.left, s.clip.top, s.clip.right, s.clip.bottom, s.depth};
}

// Both products round down, so for t from 0 to 256 a target entry and a source entry add up to at
// most 255 and their sum fits a byte. With t = 64 and i = 255 the entries are 63 and 191.
void BuildBlendTables(ZEKDrawingState& s, std::int32_t t) {
    for (std::uint32_t i = 0; i < 256; ++i) {
        s.blendTarget[i] = static_cast<std::uint8_t>((i * static_cast<std::uint32_t>(t)) >> 8);
        s.blendSource[i] =
            static_cast<std::uint8_t>((i * static_cast<std::uint32_t>(256 - t)) >> 8);
    }
}

// Premultiplied colours of the gradient: colour 0 to colour 1 with alpha i, faded by
// the ramp o * i / 65536.
void BuildGradient(ZEKDrawingState& s, std::uint32_t c0, std::uint32_t c1, std::int32_t t) {
    const std::int64_t o = 256 - (t < 256 ? t : 256);
    for (std::int64_t i = 0; i < 256; ++i) {
        std::uint32_t entry = 0;
        for (int ch = 0; ch < 4; ++ch) {
            std::int64_t v;
            if (ch < 3) {
                const std::int64_t a = (c0 >> (8 * ch)) & 0xFF;
                const std::int64_t b = (c1 >> (8 * ch)) & 0xFF;
                // The difference may be negative, hence the signed type. Since i stops at 255, a
                // channel going from 0 to 255 reaches 254 in the last entry, before the fade.
                v = a + (b - a) * i / 256;
            } else {
                v = i;
            }
            // For the alpha channel v is i itself, so alpha grows with the square of i: with o =
            // 256, entry 128 gets (128 * 256 * 128 + 32768) >> 16 = 64.
            const std::int64_t scaled = (v * o * i + 32768) >> 16;
            entry |= static_cast<std::uint32_t>(scaled > 255 ? 255 : scaled) << (8 * ch);
        }
        s.gradient[i] = entry;
    }
}

bool CountsAsTransform(const float* m) {
    return std::fabs(m[1]) >= kTransformEpsilon || std::fabs(m[2]) >= kTransformEpsilon ||
           std::fabs(m[0] - 1.0f) >= kTransformEpsilon ||
           std::fabs(m[3] - 1.0f) >= kTransformEpsilon;
}

// Picks the row routine from the depths and formats of the two views; null means the pair is
// unsupported. The gradient is asked for first, since its 8-bit source would otherwise be taken
// for a copy or a palette lookup.
TransferRow ChooseRow(const ZEKDrawingState& s, std::uint32_t flags, bool sse) {
    const std::int32_t sb = s.sourceView.bitsPerPixel;
    const std::int32_t db = s.targetView.bitsPerPixel;
    const std::int32_t t = s.transparency;
    if ((flags & kZEKDrawGradient) != 0) {
        return sb == 8 && IsTrueColour(db) ? TransferGradient : nullptr;
    }
    if (sb == 8) {
        if (db == 8) {
            return TransferCopy8;
        }
        return IsTrueColour(db) && s.sourceView.palette != nullptr ? TransferPalette : nullptr;
    }
    if (sb == 16 && db == 16) {
        return TransferCopy16;
    }
    if (!IsTrueColour(sb) || !IsTrueColour(db)) {
        return nullptr;
    }
    const bool both32 = sb == 32 && db == 32;
    // A 32-bit source with alpha goes this way even at transparency 0, because its own alpha still
    // decides the mix. Without the flag or an alpha target of 32 bits it falls back to the over
    // routines.
    if (sb == 32 && (s.sourceView.format & kZEKFormatAlpha) != 0) {
        if ((flags & kZEKDrawAlphaOntoAlpha) != 0 && db == 32 &&
            (s.targetView.format & kZEKFormatAlpha) != 0) {
            return TransferAlphaOntoAlpha;
        }
        return sse && both32 ? TransferOver32Sse : TransferOverPlain;
    }
    if (t == 0) {
        return sse && both32 ? TransferCopy32Sse : TransferCopyPlain;
    }
    return sse && both32 ? TransferBlend32Sse : TransferBlendPlain;
}

// Cuts matching views out of source and target and picks the row routine for them. Each early
// return leaves imageWork at Nothing, as DrawImage set it, so a following FinishImage draws
// nothing.
KBXError DrawUntransformed(ZEKDrawingContext* dc, const ZEKDrawImageBlock& b) {
    auto& s = dc->state;
    const ZEKImageInfo* source = b.source;
    const ZEKPoint pos{b.x, b.y};
    const ZEKSize size{source->width, source->height};
    ZEKTransferRect area;
    if (ClipTransferRect(&area, &s.clip, b.sourceRect, &pos, &size) == nullptr) {
        return 0;
    }
    // The destination moves with the part of the source that clipping cut away.
    const std::int32_t baseLeft =
        b.sourceRect != nullptr && b.sourceRect->left > 0 ? b.sourceRect->left : 0;
    const std::int32_t baseTop =
        b.sourceRect != nullptr && b.sourceRect->top > 0 ? b.sourceRect->top : 0;
    // If clipping moves area.left from a base of 10 to 13, the target area starts at b.x + 3. A
    // negative source left counts as 0 in the base.
    const ZEKTransferRect targetArea{b.x + (area.left - baseLeft), b.y + (area.top - baseTop),
                                     area.width, area.height};
    if (MakeImageView(&s.sourceView, source, area) != 0 ||
        MakeImageView(&s.targetView, s.target, targetArea) != 0) {
        return 0;
    }
    // Views are cut at their images' edges; both must keep the same size.
    const std::int32_t w = std::min(s.sourceView.width, s.targetView.width);
    const std::int32_t h = std::min(s.sourceView.height, s.targetView.height);
    s.sourceView.width = s.targetView.width = w;
    s.sourceView.height = s.targetView.height = h;
    // BuildGradient folds the transparency into its own table, so the blend tables are left alone
    // here.
    if (b.flags & kZEKDrawGradient) {
        BuildGradient(s, b.colour0, b.colour1, s.transparency);
    } else if (s.transparency > 0) {
        BuildBlendTables(s, s.transparency);
    }
    const bool sse = (rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0;
    TransferRow row = ChooseRow(s, b.flags, sse);
    if (row == nullptr) {
        return 1;
    }
    s.transferRow = row;
    s.imageWork = ZEKPendingWork::Transfer;
    return 0;
}

// Inverts the matrix into 16.16 steps and scans the mapped source rectangle into spans; the pixels
// are left to FinishImage, so the row buffer has to stay as scanned until then.
KBXError DrawTransformed(ZEKDrawingContext* dc, const ZEKDrawImageBlock& b, const float* m) {
    auto& s = dc->state;
    const ZEKImageInfo* source = b.source;
    if (source->bitsPerPixel != 32 || s.target->bitsPerPixel != 32) {
        return 1;
    }
    ZEKRect box{0, 0, source->width - 1, source->height - 1};
    if (b.sourceRect != nullptr) {
        // Texels are only read inside the source, whatever the rectangle says.
        box.left = std::max(b.sourceRect->left, 0);
        box.top = std::max(b.sourceRect->top, 0);
        box.right = std::min(b.sourceRect->right, source->width - 1);
        box.bottom = std::min(b.sourceRect->bottom, source->height - 1);
    }
    if (box.right < box.left || box.bottom < box.top) {
        return 0;
    }
    const double a = m[0];
    const double bb = m[1];
    const double c = m[2];
    const double d = m[3];
    const double det = a * d - bb * c;
    // The negated comparison also turns away a determinant that is NaN.
    if (!(std::fabs(det) >= kTransformEpsilon)) {
        return 0;
    }
    // These are the entries of the inverse matrix in 16.16. Scaling by two (a = d = 2, b = c = 0)
    // gives det 4 and k 16384, so the column step is (32768, 0): half a texel per pixel.
    const double k = 65536.0 / det;
    const double steps[4] = {d * k, -bb * k, -c * k, a * k};
    for (int i = 0; i < 4; ++i) {
        // Steps of 2^14 texels per pixel or more show nothing useful; the limit
        // keeps the 64-bit texel positions far from overflow.
        if (!(std::fabs(steps[i]) < 1073741824.0)) {
            return 0;
        }
        s.inverse[i] = static_cast<std::int32_t>(std::lround(steps[i]));
    }
    // The box is inclusive, hence the + 1. The quad's corners go round the rectangle, and the
    // box's top left lands at (b.x, b.y) even when the box starts inside the source.
    const double w = box.right - box.left + 1;
    const double h = box.bottom - box.top + 1;
    const double x = b.x;
    const double y = b.y;
    const ZEKScanVertex quad[4] = {
        {static_cast<float>(x), static_cast<float>(y), 0, 0},
        {static_cast<float>(x + a * w), static_cast<float>(y + bb * w), 0, 0},
        {static_cast<float>(x + a * w + c * h), static_cast<float>(y + bb * w + d * h), 0, 0},
        {static_cast<float>(x + c * h), static_cast<float>(y + d * h), 0, 0},
    };
    // The shape is scanned against the clip's columns and every row of the target,
    // and only the clip's rows are drawn: cutting it at the clip's top and bottom
    // would move its edges, and the two halves of a split frame would no longer
    // meet as the whole frame does.
    const ZEKRect picture{s.clip.left, 0, s.clip.right, s.target->height - 1};
    if (ScanConvertPolygon(s.rowBuffer, quad, 4, picture) == 0) {
        return 0;
    }
    const ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    if (header->y1 < s.clip.top || header->y0 > s.clip.bottom) {
        return 0;
    }
    // Only the image's description is copied; its pixels have to stay valid until FinishImage has
    // run.
    s.sourceView = *source;
    s.sourceBox = box;
    s.originX = b.x;
    s.originY = b.y;
    if (s.transparency > 0) {
        BuildBlendTables(s, s.transparency);
    }
    // The float's bits are kept unchanged. For non-negative floats they order as unsigned integers
    // just as the values do, which is how the finishers compare them.
    std::memcpy(&s.depthValue, &b.depth, 4);
    s.imageWork = ZEKPendingWork::Transformed;
    return 0;
}

// Sets the pending work to Nothing before any check, so a call that fails or has nothing to draw
// cannot leave an earlier transfer for FinishImage to repeat.
KBXError DrawImage(ZEKDrawingContext* dc, const ZEKDrawImageBlock* block) {
    auto& s = dc->state;
    s.imageWork = ZEKPendingWork::Nothing;
    if (block == nullptr || block->source == nullptr || s.target == nullptr) {
        return 1;
    }
    // Works on a copy, because the flags are changed below and the caller's block is const.
    ZEKDrawImageBlock b = *block;
    if (b.transparency >= 256) {
        return 0;
    }
    s.transparency = b.transparency < 0 ? 0 : b.transparency;
    // The test reads and writes 32-bit depths; any other depth image cannot take part.
    if (s.depth == nullptr || s.depth->bitsPerPixel != 32) {
        b.flags &= ~kZEKDrawDepthTest;
    }
    static constexpr float kIdentity[4] = {1, 0, 0, 1};
    const float* m = b.transform;
    // The caller's own transformed flag is ignored: the matrix and the depth test decide. A depth
    // test forces the transformed path even for an identity matrix, since the row routines take no
    // depth.
    b.flags &= ~kZEKDrawTransformed;
    if ((m != nullptr && CountsAsTransform(m)) || (b.flags & kZEKDrawDepthTest) != 0) {
        b.flags |= kZEKDrawTransformed;
    }
    s.drawFlags = b.flags;
    if ((b.flags & kZEKDrawTransformed) != 0) {
        return DrawTransformed(dc, b, m != nullptr ? m : kIdentity);
    }
    return DrawUntransformed(dc, b);
}

// The pending work is not cleared, so a second call runs the same transfer again until DrawImage
// or SetTarget replaces it.
KBXError FinishImage(ZEKDrawingContext* dc) {
    auto& s = dc->state;
    switch (s.imageWork) {
    case ZEKPendingWork::None:
        return -1;
    case ZEKPendingWork::Transfer:
        for (std::int32_t y = 0; y < s.targetView.height; ++y) {
            s.transferRow(RowAt(s.targetView, y), RowAt(s.sourceView, y), s.targetView.width, dc);
        }
        return 0;
    case ZEKPendingWork::Transformed:
        if ((rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0) {
            FinishTransformedSse(dc);
        } else {
            FinishTransformedPlain(dc);
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Value initialisation leaves the target null and imageWork at None, so SetTarget has to come
// before DrawImage, and FinishImage returns -1 until DrawImage has been called.
ZEKDrawingContext* CreateDrawingContext() {
    KBXHeap heap = kbxHeapCreate(8192, 0, KBX_HEAP_NO_LOCK);
    if (heap == nullptr) {
        return nullptr;
    }
    // Room to move the record onto a 16-byte boundary.
    void* raw = kbxHeapAllocate(heap, sizeof(ZEKDrawingContext) + 16, KBX_HEAP_ZERO_MEMORY);
    if (raw == nullptr) {
        kbxHeapDestroy(heap);
        return nullptr;
    }
    // Rounding up moves the record by at most 15 bytes, which the 16 extra bytes cover: an address
    // ending in 0x8 moves up by 8.
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    auto* dc =
        new (reinterpret_cast<void*>((address + 15) & ~std::uintptr_t{15})) ZEKDrawingContext{};
    dc->ops.ReleaseDrawingContext = Release;
    dc->ops.SetTarget = SetTarget;
    dc->ops.GetTargetRect = GetTargetRect;
    dc->ops.DrawImage = DrawImage;
    dc->ops.FinishImage = FinishImage;
    SetPrimitiveOperations(dc->ops);
    dc->state.heap = heap;
    // The record may start later than its allocation, so the raw pointer is kept for Release to
    // free.
    dc->state.block = raw;
    return dc;
}
