/*
 * Builds pictures as single heap blocks and gives every other routine one way to find a pixel: the
 * address of the top row plus y times a signed stride. Creation computes all offsets first,
 * allocates once, then fills in the record, so one free releases everything. Views and flips
 * change only the record and leave the pixels where they are. Duplication creates a block, matches
 * the source's row order and palette, and then draws the pixels through a drawing context, with a
 * plain row copy as the fall-back. The pixel accessors check bounds and depth on each call.
 */
#include "graphics/image_info.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/heap.h"
#include "render/draw_context.h"

namespace {

// Every part of an image block starts on this boundary; the renderer's vector
// loops load whole rows in 16-byte units.
constexpr std::uint64_t kAlign = 16;
// The block is this much larger than its parts, so that the record can start on a
// 16-byte boundary at least 16 bytes in, leaving room for the allocation address.
constexpr std::uint64_t kBlockSlack = 32;

// Adds 15 and clears the low four bits, so 16 stays 16 and 17 becomes 32. This works only while
// kAlign is a power of two.
std::uint64_t AlignUp(std::uint64_t v) {
    return (v + kAlign - 1) & ~(kAlign - 1);
}

// Images live in one private heap for the whole process; zero-filled so that new
// pixels are black.
KBXHeap ImageHeap() {
    // Created on the first call and kept from then on. CreateImageBuffer and DeleteImageBuffer
    // must both go through this function, since a block has to be freed to the heap it came from.
    static KBXHeap heap = kbxHeapCreate(0, 0, KBX_HEAP_ZERO_MEMORY);
    return heap;
}

// Doubles p while it still fits. A dimension of 640 gives p = 512 and the mask 511; 255 gives 256
// and the mask 255. The sum is taken in 64 bits because the largest 32-bit dimension plus 1 would
// overflow.
std::int32_t MaskFor(std::int32_t dimension) {
    std::uint64_t limit = static_cast<std::uint64_t>(dimension) + 1;
    std::uint64_t p = 1;
    while (p * 2 <= limit) {
        p *= 2;
    }
    return static_cast<std::int32_t>(p - 1);
}

std::uint8_t* RowAt(const ZEKImageInfo* info, std::int32_t y) {
    return info->pixels + static_cast<std::ptrdiff_t>(y) * info->stride;
}

// The table holds absolute addresses, so it goes stale as soon as pixels or stride change and must
// then be rebuilt. Views have no table, so only full images may be passed in.
void BuildRowTable(ZEKImageInfo* info) {
    for (std::int32_t y = 0; y < info->height; ++y) {
        info->rowTable[y] = RowAt(info, y);
    }
}

// The address the heap returned is kept in the 16 bytes before the record, because the record
// itself has been moved up to an aligned place and cannot be handed to the heap. This holds only
// for records made by CreateImageBuffer.
void** AllocationSlot(ZEKImageInfo* info) {
    return reinterpret_cast<void**>(reinterpret_cast<std::uint8_t*>(info) - 16);
}

} // namespace

ZEKImageInfo* CreateImageBuffer(std::uint32_t format, std::int32_t width, std::int32_t height,
                                std::int32_t bitsPerPixel, std::uint32_t flags) {
    // Depths between the usual ones, such as 15, are accepted here, but GetImagePixel and
    // SetImagePixel do not handle them.
    if (bitsPerPixel < 1 || bitsPerPixel > 32) {
        return nullptr;
    }
    if (width < 1) {
        width = 1;
    }
    if (height < 1) {
        height = 1;
    }
    // Rows hold whole 128-bit units so that each one starts on a 16-byte boundary.
    const std::uint64_t stride =
        ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 127) &
         ~std::uint64_t{127}) /
        8;
    // The extra row is the spare one after the picture. Ten pixels of 24 bits are 240 bits,
    // rounded up to 256, so the stride is 32 bytes, and four such rows take 5 * 32 = 160 bytes.
    const std::uint64_t pixelBytes = (static_cast<std::uint64_t>(height) + 1) * stride;
    // One entry for each value a pixel can hold: 2, 16 or 256 for 1, 4 or 8 bits. Deeper pictures
    // get no palette, and the pointer stays null.
    const std::uint64_t paletteCount = bitsPerPixel <= 8 ? (std::uint64_t{1} << bitsPerPixel) : 0;
    const std::uint64_t rowTableOffset = AlignUp(sizeof(ZEKImageInfo));
    const std::uint64_t paletteOffset =
        rowTableOffset + AlignUp(static_cast<std::uint64_t>(height) * sizeof(std::uint8_t*));
    const std::uint64_t pixelOffset = paletteOffset + AlignUp(paletteCount * 4);
    const std::uint64_t total = pixelOffset + pixelBytes + kBlockSlack;
    // The size member is a signed 32-bit count and the heap takes 32-bit sizes.
    if (pixelBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        total > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    KBXHeap heap = ImageHeap();
    auto* raw = static_cast<std::uint8_t*>(
        kbxHeapAllocate(heap, static_cast<std::uint32_t>(total), KBX_HEAP_ZERO_MEMORY));
    if (raw == nullptr) {
        return nullptr;
    }
    const auto rawAddress = reinterpret_cast<std::uintptr_t>(raw);
    // Moves at least 16 bytes in and then up to the next boundary: an address ending in 0x08 moves
    // by 24 bytes, one ending in 0x00 by 16. The shift is at most 31, so the slack of 32 covers
    // it.
    auto* base = raw + (((rawAddress + 16 + kAlign - 1) & ~(kAlign - 1)) - rawAddress);
    // Clears every member, so whatever is not set below, such as the palette of a deep picture, is
    // null or 0.
    auto* info = new (base) ZEKImageInfo{};
    *AllocationSlot(info) = raw;

    info->kind = kZEKImageKindFull;
    info->format = format;
    info->reserved = 0;
    info->width = width;
    info->height = height;
    info->bitsPerPixel = bitsPerPixel;
    info->stride = static_cast<std::int32_t>(stride);
    info->size = static_cast<std::int32_t>(pixelBytes);
    info->keyColour = 0;
    // There are no DIB sections here: the documented fall-back is plain memory.
    info->creationFlags = flags & ~kZEKImageDIBSection;
    info->deviceContext = nullptr;
    info->dibSection = nullptr;
    info->rowTable = reinterpret_cast<std::uint8_t**>(base + rowTableOffset);
    if (paletteCount != 0) {
        info->palette = reinterpret_cast<std::uint32_t*>(base + paletteOffset);
        info->paletteCount = static_cast<std::int32_t>(paletteCount);
        for (std::uint32_t i = 0; i < paletteCount; ++i) {
            // Repeats the index in all three channels. The ramp is not stretched for small depths,
            // so a 4-bit palette ends at 0x0F0F0F.
            info->palette[i] = i * 0x010101u;
        }
    }
    info->pixels = base + pixelOffset;
    // Must come after pixels, stride, height and rowTable are set, since it reads all four.
    BuildRowTable(info);
    info->widthMask = MaskFor(width);
    info->heightMask = MaskFor(height);
    return info;
}

std::int32_t DeleteImageBuffer(ZEKImageInfo* info) {
    // The alignment is tested before the kind tag is read. A view has the smaller tag 48 and is
    // refused, because it owns no block.
    if (info == nullptr || (reinterpret_cast<std::uintptr_t>(info) & (kAlign - 1)) != 0 ||
        info->kind < kZEKImageKindFull) {
        return 1;
    }
    // The slot lies inside the block that is about to be freed, so it is read first.
    void* raw = *AllocationSlot(info);
    info->kind = 0;
    kbxHeapFree(ImageHeap(), raw, 0);
    return 0;
}

ZEKImageInfo* DuplicateImageBuffer(const ZEKImageInfo* source, std::uint32_t flags) {
    if (source == nullptr) {
        return nullptr;
    }
    ZEKImageInfo* copy = CreateImageBuffer(source->format, source->width, source->height,
                                           source->bitsPerPixel, flags);
    if (copy == nullptr) {
        return nullptr;
    }
    // A new picture is always top-down. Flipping it before anything is drawn gives the copy the
    // source's row order in memory, while row 0 is still the top row for both.
    if (source->stride < 0) {
        FlipImageRows(copy);
    }
    // The same pixels mean the same transparent pixels too.
    copy->keyColour = source->keyColour;
    if ((source->format & kZEKFormatPalette) != 0 && source->palette != nullptr &&
        copy->palette != nullptr) {
        // The caller's palette may be shorter or longer than the copy's. Only the common part is
        // copied, and entries beyond a short palette keep the grey ramp.
        const std::int32_t n =
            source->paletteCount < copy->paletteCount ? source->paletteCount : copy->paletteCount;
        if (n > 0) {
            std::memcpy(copy->palette, source->palette, static_cast<std::size_t>(n) * 4);
        }
    }
    // Starts as a failure, so a missing context or a refused target leads to the row copy below
    // just as a failed draw does.
    KBXError drawn = kbxErrorGeneral;
    if (ZEKDrawingContext* dc = CreateDrawingContext()) {
        if (dc->ops.SetTarget(dc, copy, nullptr, nullptr) == 0) {
            ZEKDrawImageBlock block{};
            block.source = source;
            // Composing onto the blank copy as alpha onto alpha keeps the source's
            // alpha bytes; "over" would leave them 0.
            block.flags = kZEKDrawAlphaOntoAlpha;
            drawn = dc->ops.DrawImage(dc, &block);
            // The draw counts as done only once FinishImage has succeeded too, so its result
            // replaces that of DrawImage.
            if (drawn == 0) {
                drawn = dc->ops.FinishImage(dc);
            }
        }
        // Released on every path once it exists, whether or not the target was accepted or the
        // draw worked.
        static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
    }
    // The sizes can differ when the source has a width or height below 1, which creation raised to
    // 1; the source then has no such row to read.
    if (drawn != 0 && source->width == copy->width && source->height == copy->height) {
        // The drawing context has no transfer for sub-byte pixels; copy such rows as
        // bytes so that a duplicate never comes back blank.
        const std::size_t rowBytes = (static_cast<std::size_t>(source->width) *
                                          static_cast<std::size_t>(source->bitsPerPixel) +
                                      7) /
                                     8;
        for (std::int32_t y = 0; y < copy->height; ++y) {
            // The byte count is rounded up, so ten 1-bit pixels take 2 bytes. Each side uses its
            // own stride, so different padding does no harm.
            std::memcpy(RowAt(copy, y), RowAt(source, y), rowBytes);
        }
    }
    return copy;
}

std::int32_t MakeImageView(ZEKImageInfo* view, const ZEKImageInfo* source,
                           const ZEKTransferRect& rect) {
    // The edges are kept in 64 bits, so that left + width cannot overflow. For a source 10 wide,
    // left -5 and width 20 give a right edge of 15, cut to 10, and a left edge raised to 0, so the
    // view is 10 wide.
    std::int64_t left = rect.left;
    std::int64_t top = rect.top;
    std::int64_t right = left + rect.width;
    std::int64_t bottom = top + rect.height;
    if (right > source->width) {
        right = source->width;
    }
    if (bottom > source->height) {
        bottom = source->height;
    }
    if (left < 0) {
        left = 0;
    }
    if (top < 0) {
        top = 0;
    }
    if (right - left < 0 || bottom - top < 0 || bottom == top) {
        return 1;
    }
    const ZEKImageInfo src = *source; // the view may be the source itself
    *view = ZEKImageInfo{};
    // The members that belong to full images stay null or 0, and this tag makes DeleteImageBuffer
    // refuse the view and FlipImageRows skip the row table.
    view->kind = kZEKImageKindView;
    view->format = src.format;
    view->reserved = src.reserved;
    view->palette = src.palette;
    view->paletteCount = src.paletteCount;
    view->bitsPerPixel = src.bitsPerPixel;
    view->stride = src.stride;
    view->keyColour = src.keyColour;
    // Rows are counted from the top as seen, so with a negative stride this moves to lower
    // addresses, and the view keeps the source's row direction.
    view->pixels = src.pixels + static_cast<std::ptrdiff_t>(top) * src.stride +
                   static_cast<std::ptrdiff_t>(left) * src.bitsPerPixel / 8;
    view->width = static_cast<std::int32_t>(right - left);
    view->height = static_cast<std::int32_t>(bottom - top);
    view->size = static_cast<std::int32_t>(static_cast<std::int64_t>(view->height) * view->stride);
    return 0;
}

void FlipImageRows(ZEKImageInfo* info) {
    // The pointer must move with the old stride before the sign changes. With 4 rows of 32 bytes
    // it moves by +96 and the stride becomes -32; a second call moves it by -96, back to the
    // start.
    info->pixels += static_cast<std::ptrdiff_t>(info->height - 1) * info->stride;
    info->stride = -info->stride;
    info->size = -info->size;
    if (info->kind == kZEKImageKindFull) {
        BuildRowTable(info);
    }
}

std::uint32_t GetImagePixel(const ZEKImageInfo* info, std::int32_t x, std::int32_t y) {
    // As unsigned numbers, negative coordinates become very large, so one comparison for each axis
    // rejects both ends.
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(info->width) ||
        static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(info->height)) {
        return 0;
    }
    const std::uint8_t* row = RowAt(info, y);
    switch (info->bitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by
        // 5.
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        // The even pixel is the high half, so a byte 0xA5 holds 10 and then 5.
        return (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
    case 8:
        return row[x];
    case 16: {
        std::uint16_t v;
        // Copied instead of read through a cast pointer, because a caller's row need not be
        // aligned for 16-bit access. The word is in the machine's byte order.
        std::memcpy(&v, row + 2 * static_cast<std::ptrdiff_t>(x), 2);
        return v;
    }
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    }
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
        return v;
    }
    default:
        return 0;
    }
}

std::int32_t SetImagePixel(ZEKImageInfo* info, std::int32_t x, std::int32_t y,
                           std::uint32_t value) {
    if (static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(info->width) ||
        static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(info->height)) {
        return 1;
    }
    std::uint8_t* row = RowAt(info, y);
    switch (info->bitsPerPixel) {
    case 1: {
        // Selects the same bit that GetImagePixel reads; x = 10 gives 0x20 in byte 1.
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
        row[x / 8] =
            static_cast<std::uint8_t>((value & 1) != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
        return 0;
    }
    case 4: {
        std::uint8_t& b = row[x / 2];
        // Only one half of the byte is replaced, so the neighbouring pixel keeps its value.
        b = (x & 1) == 0 ? static_cast<std::uint8_t>((b & 0x0F) | ((value & 0x0F) << 4))
                         : static_cast<std::uint8_t>((b & 0xF0) | (value & 0x0F));
        return 0;
    }
    case 8:
        row[x] = static_cast<std::uint8_t>(value);
        return 0;
    case 16: {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(row + 2 * static_cast<std::ptrdiff_t>(x), &v, 2);
        return 0;
    }
    case 24: {
        std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(value);
        p[1] = static_cast<std::uint8_t>(value >> 8);
        p[2] = static_cast<std::uint8_t>(value >> 16);
        return 0;
    }
    case 32:
        std::memcpy(row + 4 * static_cast<std::ptrdiff_t>(x), &value, 4);
        return 0;
    default:
        return 1;
    }
}

ZEKTransferRect* ClipTransferRect(ZEKTransferRect* out, const ZEKRect* clip, const ZEKRect* src,
                                  const ZEKPoint* pos, const ZEKSize* size) {
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
    if (src != nullptr) {
        left = src->left < 0 ? 0 : src->left;
        top = src->top < 0 ? 0 : src->top;
        // Inclusive edges become exclusive ones, so 0..9 gives a right edge of 10. The sum is made
        // in 64 bits because an edge may be the largest 32-bit value.
        right = static_cast<std::int64_t>(src->right) + 1;
        bottom = static_cast<std::int64_t>(src->bottom) + 1;
    } else {
        if (size == nullptr) {
            return nullptr;
        }
        left = 0;
        top = 0;
        right = size->width;
        bottom = size->height;
    }
    if (size != nullptr) {
        if (right > size->width) {
            right = size->width;
        }
        if (bottom > size->height) {
            bottom = size->height;
        }
    }
    // Either may already be zero or negative here. The clipping below only lowers them, so the
    // single test at the end catches an empty result from any cause.
    std::int64_t width = right - left;
    std::int64_t height = bottom - top;
    if (clip != nullptr) {
        const std::int64_t x = pos != nullptr ? pos->x : 0;
        const std::int64_t y = pos != nullptr ? pos->y : 0;
        // The destination box is taken with inclusive edges to match clip. At x = 90 with width 20
        // it ends at 109; a clip that ends at 99 takes 10 off the width.
        const std::int64_t boxRight = x + width - 1;
        const std::int64_t boxBottom = y + height - 1;
        if (boxRight > clip->right) {
            width -= boxRight - clip->right;
        }
        if (boxBottom > clip->bottom) {
            height -= boxBottom - clip->bottom;
        }
        // Cutting on the left must also move the source start, or the wrong columns would be
        // transferred: x = -5 against a clip at 0 adds 5 to left and takes 5 off the width.
        // Cutting on the right changes the width only.
        if (x < clip->left) {
            left += clip->left - x;
            width -= clip->left - x;
        }
        if (y < clip->top) {
            top += clip->top - y;
            height -= clip->top - y;
        }
    }
    // Nothing has been written to out at this point, so it keeps its old contents when null is
    // returned.
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    out->left = static_cast<std::int32_t>(left);
    out->top = static_cast<std::int32_t>(top);
    out->width = static_cast<std::int32_t>(width);
    out->height = static_cast<std::int32_t>(height);
    return out;
}
