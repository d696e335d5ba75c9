/*
 * Reads single pixels out of bottom-up bitmaps of several depths and paints rectangles of them
 * into a picture in memory. Both painting operations walk the destination rectangle, skip pixels
 * that fall outside the target, and fetch each source colour through the one pixel reader. When
 * the reader returns false, the destination pixel keeps its old value. Clipping is thus decided
 * pixel by pixel on both sides, and no rectangle is trimmed beforehand.
 */
#include "platform/presentation_target.h"

#include <cstddef>

namespace platform {

bool ReadPresentationPixel(const PresentationBitmap& bitmap, std::int32_t x, std::int32_t y,
                           std::uint32_t* colour) {
    if (bitmap.bits == nullptr || x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) {
        return false;
    }
    // Displayed rows count from the top and stored rows from the bottom: with height 4, y = 0
    // reads stored row 3. The row number is widened before the multiplication, so on a 64-bit
    // system the offset of a large picture does not overflow.
    const std::uint8_t* row =
        bitmap.bits + static_cast<std::ptrdiff_t>(bitmap.height - 1 - y) * bitmap.rowBytes;
    // A missing palette or an index past its end gives black and still counts as a pixel read. The
    // mask drops the entry's top byte.
    auto fromPalette = [&](std::uint32_t index) {
        return bitmap.palette != nullptr && index < static_cast<std::uint32_t>(bitmap.paletteCount)
                   ? bitmap.palette[index] & 0x00FFFFFFu
                   : 0u;
    };
    switch (bitmap.bitsPerPixel) {
    // The leftmost pixel sits in the highest bit: x = 10 takes bit 5 of byte 1.
    case 1:
        *colour = fromPalette((row[x / 8] >> (7 - x % 8)) & 1u);
        return true;
    // The even x of each pair is the high nibble: x = 5 takes the low nibble of byte 2.
    case 4:
        *colour = fromPalette((x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu);
        return true;
    case 8:
        *colour = fromPalette(row[x]);
        return true;
    case 16: {
        // The word is stored low byte first, with blue in its lowest five bits. Each field moves
        // to the top of its own byte, so 0x7FFF becomes 0x00F8F8F8.
        const std::uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
        // 5:5:5 shown with the low bits clear, as a display at 8 bits per channel does.
        *colour = ((w & 31) << 3) | (((w >> 5) & 31) << 11) | (((w >> 10) & 31) << 19);
        return true;
    }
    case 24:
    case 32: {
        // Bytes 0x10, 0x20, 0x30 give 0x00302010. The fourth byte of a 32-bit pixel is not read.
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * (bitmap.bitsPerPixel / 8);
        *colour = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
        return true;
    }
    // An unsupported depth leaves *colour unwritten, as a position outside the bitmap does.
    default:
        return false;
    }
}

// The pixel store is sized from the clamped members, which are declared before it and so are
// initialised first. A negative size gives an empty picture.
MemoryPresentationTarget::MemoryPresentationTarget(std::int32_t width, std::int32_t height)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

std::uint32_t MemoryPresentationTarget::Pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void MemoryPresentationTarget::Blit(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                    const PresentationBitmap& bitmap, std::int32_t sx,
                                    std::int32_t sy) {
    ++blits_;
    // The counters are 64-bit so that y + j cannot overflow for a rectangle near the end of the
    // 32-bit range. A zero or negative size runs no iteration, though the call has been counted.
    for (std::int64_t j = 0; j < h; ++j) {
        const std::int64_t ty = y + j;
        if (ty < 0 || ty >= height_) {
            continue;
        }
        for (std::int64_t i = 0; i < w; ++i) {
            const std::int64_t tx = x + i;
            std::uint32_t c;
            if (tx < 0 || tx >= width_ ||
                !ReadPresentationPixel(bitmap, static_cast<std::int32_t>(sx + i),
                                       static_cast<std::int32_t>(sy + j), &c)) {
                continue;
            }
            pixels_[static_cast<std::size_t>(ty) * width_ + static_cast<std::size_t>(tx)] = c;
        }
    }
}

void MemoryPresentationTarget::Stretch(std::int32_t x, std::int32_t y, std::int32_t w,
                                       std::int32_t h, const PresentationBitmap& bitmap,
                                       std::int32_t sx, std::int32_t sy, std::int32_t sw,
                                       std::int32_t sh) {
    ++stretches_;
    // Negative extents draw nothing rather than mirroring the picture.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        return;
    }
    for (std::int64_t j = 0; j < h; ++j) {
        const std::int64_t ty = y + j;
        if (ty < 0 || ty >= height_) {
            continue;
        }
        // Truncating division picks the source row: sh = 2 onto h = 5 takes rows 0, 0, 0, 1, 1. As
        // j stays below h, the quotient stays below sh.
        const std::int64_t srcY = sy + j * sh / h;
        for (std::int64_t i = 0; i < w; ++i) {
            const std::int64_t tx = x + i;
            std::uint32_t c;
            if (tx < 0 || tx >= width_ ||
                !ReadPresentationPixel(bitmap, static_cast<std::int32_t>(sx + i * sw / w),
                                       static_cast<std::int32_t>(srcY), &c)) {
                continue;
            }
            pixels_[static_cast<std::size_t>(ty) * width_ + static_cast<std::size_t>(tx)] = c;
        }
    }
}

} // namespace platform
