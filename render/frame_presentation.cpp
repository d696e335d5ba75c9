/*
 * Clears an image to one value, and hands an image or part of it to a presentation target.
 * FillImage widens the value to a 32-bit pattern, then picks one of two row fillers with the same
 * signature by processor and alignment. DrawImageToDC converts no pixels itself: it describes the
 * image's memory as a PresentationBitmap and leaves the copying to the target's Blit or Stretch.
 * The two functions share no state.
 */
#include "render/frame_presentation.h"

#include <cstddef>
#include <cstdlib>

#include "graphics/processor.h"
#include "render/detail/fill_image.h"

std::int32_t FillImage(ZEKImageInfo* image, std::uint32_t value) {
    if (image == nullptr || image->kind < kZEKImageKindFull) {
        return 1;
    }
    const std::int32_t bits = image->bitsPerPixel;
    std::uint32_t pattern;
    switch (bits) {
    case 8:
        // The multiplication repeats the byte, 0xAB becoming 0xABABABAB, so the fillers can write
        // whole words.
        pattern = (value & 0xFF) * 0x01010101u;
        break;
    case 16:
        pattern = (value & 0xFFFF) * 0x00010001u;
        break;
    case 24:
        pattern = value & 0x00FFFFFFu;
        break;
    case 32:
        pattern = value;
        break;
    default:
        return 1;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(image->pixels);
    // The SSE filler's 16-byte stores fault on unaligned addresses. An aligned first row and a
    // stride divisible by 16, of either sign, align every row.
    const bool sse = (rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0 &&
                     (address & 15) == 0 && (image->stride & 15) == 0;
    const auto fill = sse ? render::detail::FillRowsSse : render::detail::FillRowsPlain;
    const std::int64_t rowBytes = static_cast<std::int64_t>(image->width) * (bits / 8);
    fill(image->pixels, image->stride, image->height, static_cast<std::int32_t>(rowBytes), bits,
         pattern);
    return 0;
}

std::int32_t DrawImageToDC(platform::PresentationTarget* target, const ZEKImageInfo* image,
                           std::int32_t x, std::int32_t y, const ZEKSize* size,
                           const ZEKRect* rect) {
    if (target == nullptr || image == nullptr || image->bitsPerPixel <= 0) {
        return 0;
    }
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    std::int64_t sw = image->width;
    std::int64_t sh = image->height;
    if (rect != nullptr) {
        sx = rect->left;
        sy = rect->top;
        // Edges are inclusive, so 10 to 19 is 10 wide; 64-bit arithmetic keeps extreme edges from
        // overflowing before the range test.
        sw = static_cast<std::int64_t>(rect->right) - rect->left + 1;
        sh = static_cast<std::int64_t>(rect->bottom) - rect->top + 1;
    }
    if (sw <= 0 || sh <= 0 || sw > INT32_MAX || sh > INT32_MAX) {
        return 0;
    }
    // Images here never live in a DIB section (the creation flag falls back to plain
    // memory), so every picture goes the bitmap way.
    const std::int32_t stride = image->stride;
    platform::PresentationBitmap bitmap{};
    // With a negative stride the last row is lowest in memory: height 4 and stride -16 start the
    // bitmap 48 bytes before `pixels`.
    bitmap.bits = stride < 0
                      ? image->pixels + static_cast<std::ptrdiff_t>(stride) * (image->height - 1)
                      : image->pixels;
    bitmap.rowBytes = std::abs(stride);
    // The width counts row padding too, so that it matches the stride: an 8-bit image 5 wide with
    // stride 8 is described as 8 wide.
    bitmap.width = static_cast<std::int32_t>(static_cast<std::int64_t>(bitmap.rowBytes) * 8 /
                                             image->bitsPerPixel);
    bitmap.height = image->height;
    bitmap.bitsPerPixel = image->bitsPerPixel;
    if (image->palette != nullptr) {
        bitmap.palette = image->palette;
        bitmap.paletteCount = image->paletteCount > 256 ? 256 : image->paletteCount;
    }
    const auto w = static_cast<std::int32_t>(sw);
    const auto h = static_cast<std::int32_t>(sh);
    if (size != nullptr && (size->width != w || size->height != h)) {
        target->Stretch(x, y, size->width, size->height, bitmap, static_cast<std::int32_t>(sx),
                        static_cast<std::int32_t>(sy), w, h);
    } else {
        target->Blit(x, y, w, h, bitmap, static_cast<std::int32_t>(sx),
                     static_cast<std::int32_t>(sy));
    }
    return 0;
}
