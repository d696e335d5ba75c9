// Plain twins of the lossless decoder's block routines (see decoder_restore.h).
#include <cstring>

#include "codec/decoder_restore.h"

namespace codec::detail {

namespace {

// dst += src over `area` bytes, modulo 256.
void AddPlane(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t area) {
    for (std::uint32_t i = 0; i < area; ++i) {
        // The operands are added as int and the cast drops the carry, so 200 + 100 = 300 is stored
        // as 44. The wrap is part of the format and must not become a saturating add.
        dst[i] = static_cast<std::uint8_t>(dst[i] + src[i]);
    }
}

} // namespace

// The three steps depend on their order: rows are integrated on the channel-stepped bytes, and
// columns on the row-integrated ones. `column` and `row` are both input and output. They bring in
// the edges left by earlier blocks and leave this block's edges for later ones, so calling this
// twice on the same block, or out of order, shifts the values of what follows.
void ReconstructBlockPlain(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                           std::uint32_t op, std::uint8_t* column, std::uint8_t* row) {
    const std::uint32_t area = s * s;
    std::uint8_t* p0 = planes;
    std::uint8_t* p1 = planes + area;
    // Both pointers are formed for any channel count but are read and written only by the cases
    // below, so an operation code with a channel step needs at least three planes.
    std::uint8_t* p2 = planes + 2 * area;
    // channel step
    switch (op & 0x0F) {
    // Bits 2 and 3 of the code pick the source plane (1: P0, 2: P1, 3: P2), and bits 0 and 1 pick
    // which of the other two planes receive it. Code 7 is 01 11, so P0 goes into both P1 and P2.
    // The source is not changed within a case, so the order of its two additions does not matter.
    case 5:
        AddPlane(p1, p0, area);
        break;
    case 6:
        AddPlane(p2, p0, area);
        break;
    case 7:
        AddPlane(p1, p0, area);
        AddPlane(p2, p0, area);
        break;
    case 9:
        AddPlane(p0, p1, area);
        break;
    case 10:
        AddPlane(p2, p1, area);
        break;
    case 11:
        AddPlane(p0, p1, area);
        AddPlane(p2, p1, area);
        break;
    case 13:
        AddPlane(p0, p2, area);
        break;
    case 14:
        AddPlane(p1, p2, area);
        break;
    case 15:
        AddPlane(p0, p2, area);
        AddPlane(p1, p2, area);
        break;
    // Codes 0 to 4, 8 and 12 name no source or no target, and leave the planes as decoded.
    default:
        break;
    }
    // horizontal step, then the column buffer takes every row's last value
    const bool horizontal = (op & 0x40) != 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t y = 0; y < s; ++y) {
            std::uint8_t* line = planes + c * area + y * s;
            if (horizontal) {
                // With column value 250 and a row starting 3, 4, 5, 250, the row becomes 253, 1,
                // 6, 0.
                std::uint8_t sum = column[c * s + y];
                for (std::uint32_t x = 0; x < s; ++x) {
                    sum = static_cast<std::uint8_t>(sum + line[x]);
                    line[x] = sum;
                }
            }
            // Saved without the horizontal step too, so that a later block which does use it
            // continues from the right pixel edge. It has to happen before the vertical step,
            // because the horizontal sums run on values not yet integrated downwards.
            column[c * s + y] = line[s - 1];
        }
    }
    // vertical step, then the row buffer takes every plane's last row
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint8_t* plane = planes + c * area;
        const std::uint8_t* above = row + c * s;
        for (std::uint32_t y = 0; y < s; ++y) {
            std::uint8_t* line = plane + y * s;
            for (std::uint32_t x = 0; x < s; ++x) {
                line[x] = static_cast<std::uint8_t>(line[x] + above[x]);
            }
            // The row just finished is the one above the next, which turns the additions into a
            // running sum down each column. Only y = 0 reads the row buffer.
            above = line;
        }
        // Copied after the loop because the first row still needed the old contents.
        std::memcpy(row + c * s, plane + (s - 1) * s, s);
    }
}

void RestoreStore8Plain(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
                        std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        // The row number is widened to a signed type before the multiplication. With 32-bit
        // unsigned arithmetic, 1 * -640 would wrap to a large positive offset instead of moving up
        // a row. `width` may be less than s, but the source still advances by s.
        std::memcpy(destination + static_cast<std::ptrdiff_t>(y) * stride, planes + y * s, width);
    }
}

void RestoreStore16Plain(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
                         std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t area = s * s;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* p = planes + y * s;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Each plane gives its low five bits and higher bits are dropped, not clamped. P0 =
            // 31, P1 = 1, P2 = 2 give 31 + 32 + 2048 = 0x083F, stored as 3F 08.
            const std::uint32_t v = (p[x] & 0x1Fu) | ((p[area + x] << 5) & 0x3E0u) |
                                    ((p[2 * area + x] << 10) & 0x7C00u);
            d[2 * x] = static_cast<std::uint8_t>(v);
            d[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

namespace {

// Bytes 0..planeCount-1 of every pixel (pixelBytes apart) stored or added.
template <bool kAdd>
void RestoreBytes(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
                  std::uint32_t s, std::uint32_t width, std::uint32_t height,
                  std::uint32_t pixelBytes, std::uint32_t planeCount) {
    const std::uint32_t area = s * s;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* p = planes + y * s;
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < planeCount; ++c) {
                const std::uint8_t v = p[c * area + x];
                // With pixelBytes 4 and planeCount 3, c stops at 2, so byte 3 of the pixel is
                // neither read nor written.
                std::uint8_t& out = d[x * pixelBytes + c];
                out = kAdd ? static_cast<std::uint8_t>(out + v) : v;
            }
        }
    }
}

} // namespace

void RestoreStore24Plain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                         std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    RestoreBytes<false>(d, stride, planes, s, width, height, 3, 3);
}

void RestoreAdd24Plain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                       std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    RestoreBytes<true>(d, stride, planes, s, width, height, 3, 3);
}

void RestoreStore32RgbPlain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                            std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    // Four bytes a pixel but three planes: the fourth destination byte keeps its value.
    RestoreBytes<false>(d, stride, planes, s, width, height, 4, 3);
}

void RestoreAdd32RgbPlain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                          std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    RestoreBytes<true>(d, stride, planes, s, width, height, 4, 3);
}

void RestoreStore32RgbaPlain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                             std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    RestoreBytes<false>(d, stride, planes, s, width, height, 4, 4);
}

void RestoreAdd32RgbaPlain(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                           std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    RestoreBytes<true>(d, stride, planes, s, width, height, 4, 4);
}

} // namespace codec::detail
