// Pixel conversion between formats and depths, and the colour-space rules.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "graphics/image_info.h"

namespace {

// The product is formed in ptrdiff_t, and a negative stride walks towards lower addresses, so the
// loops below take row y as seen from the top whichever way the rows lie in memory.
std::uint8_t* RowAt(const ZEKImageInfo* info, std::int32_t y) {
    return info->pixels + static_cast<std::ptrdiff_t>(y) * info->stride;
}

std::uint8_t Clamp255(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

bool IsTrueColour(std::int32_t bits) {
    return bits == 24 || bits == 32;
}

std::uint32_t PaletteEntry(const ZEKImageInfo* info, std::uint32_t index) {
    // Indices past a short caller palette read as black instead of past its end.
    return index < static_cast<std::uint32_t>(info->paletteCount) ? info->palette[index] : 0;
}

// Each 5-bit channel fills its three new low bits with its own top bits, so the ends of the range
// are reached: 31 becomes 248 | 7 = 255 and 0 stays 0, while 16 becomes 128 | 4 = 132. A plain
// shift would leave white at 248. The top five bits stay the original value, so packing the result
// again gives back the same word.
std::uint32_t Expand555(std::uint32_t w) {
    const std::uint32_t b = w & 31;
    const std::uint32_t g = (w >> 5) & 31;
    const std::uint32_t r = (w >> 10) & 31;
    return ((b << 3) | (b >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((r << 3) | (r >> 2)) << 16);
}

// Writes single bytes, so p needs no alignment, which matters for 24-bit pixels. The top byte of v
// is dropped for 24 bits but stored for 32, so callers must decide what it holds before they call.
void StoreTrueColour(std::uint8_t* p, std::int32_t bits, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    if (bits == 32) {
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
}

// Rule 1: weighted grey of an RGB picture.
void ConvertRGBToGrey(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    // The step comes from the source depth, so 24- and 32-bit sources share the loop and a fourth
    // byte is skipped. ConvertImagePixels has already made sure that dest has 8 bits.
    const std::int32_t step = source->bitsPerPixel / 8;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        for (std::int32_t x = 0; x < dest->width; ++x, s += step) {
            // The weights 3, 2 and 1 add up to 6, so the sum lies in 0..1530.
            const std::uint32_t sum = 3u * s[2] + 2u * s[1] + s[0];
            // Multiplying by 10922 and shifting by 16 divides by about 6, and 32768 is the half
            // that rounds to nearest. White gives 1530 * 10922 + 32768 = 16743428, which shifts
            // down to 255, so no clamp is needed.
            d[x] = static_cast<std::uint8_t>((sum * 10922u + 32768u) >> 16);
        }
    }
}

using ColourRule = void (*)(const std::uint8_t*, std::uint8_t*);

// Rule 2: between RGB and YUV or HSB, pixel by pixel, carrying the fourth byte.
void ConvertColourSpace(ZEKImageInfo* dest, const ZEKImageInfo* source, ColourRule rule) {
    const std::int32_t sstep = source->bitsPerPixel / 8;
    const std::int32_t dstep = dest->bitsPerPixel / 8;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        for (std::int32_t x = 0; x < dest->width; ++x, s += sstep, d += dstep) {
            std::uint8_t out[3];
            rule(s, out);
            d[0] = out[0];
            d[1] = out[1];
            d[2] = out[2];
            // A 24-bit source has no fourth byte to carry, so a 32-bit dest gets 0 there. The
            // colour rules themselves touch three bytes only.
            if (dstep == 4) {
                d[3] = sstep == 4 ? s[3] : 0;
            }
        }
    }
}

// Rule 3a: 8-bit palette pixels into true colour.
void ConvertPaletteToTrueColour(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    // Alpha is made up only when dest has both the room and the flag for it. Otherwise the palette
    // entry is stored as it is, and a key-coloured pixel keeps its palette colour.
    const bool alpha = dest->bitsPerPixel == 32 && (dest->format & kZEKFormatAlpha) != 0;
    const bool keyed = (source->format & kZEKFormatKeyColour) != 0;
    const std::int32_t dstep = dest->bitsPerPixel / 8;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        for (std::int32_t x = 0; x < dest->width; ++x, d += dstep) {
            std::uint32_t v = PaletteEntry(source, s[x]);
            if (alpha) {
                // The key is compared with the index, not with the colour, so two entries of equal
                // colour can differ in transparency. A key pixel becomes 0 in all four bytes; the
                // others become opaque.
                v = keyed && s[x] == source->keyColour ? 0 : (v | 0xFF000000u);
            }
            StoreTrueColour(d, dest->bitsPerPixel, v);
        }
    }
}

// Rule 3b: 5:5:5 words into true colour (fourth byte 0).
void Convert555ToTrueColour(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    const std::int32_t dstep = dest->bitsPerPixel / 8;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        for (std::int32_t x = 0; x < dest->width; ++x, s += 2, d += dstep) {
            // The word is put together low byte first whatever the byte order of the machine,
            // matching how ConvertTrueColourTo555 writes it.
            StoreTrueColour(d, dest->bitsPerPixel, Expand555(s[0] | (s[1] << 8)));
        }
    }
}

// Rule 3c: true colour into 5:5:5 with an ordered-noise dither: a channel rounds up
// when a pseudo-random number falls below its dropped low bits (carried from the
// previous channel of the same pixel).
void ConvertTrueColourTo555(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    // The generator restarts from this seed on each call and then runs on across channels, pixels
    // and rows. Equal pictures therefore convert to equal results, but a part converted alone can
    // differ from the same part of the whole.
    std::uint32_t r = 0x87654321u;
    const std::int32_t sstep = source->bitsPerPixel / 8;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        for (std::int32_t x = 0; x < dest->width; ++x, s += sstep, d += 2) {
            // Cleared for each pixel, so the remainder is handed from blue to green to red but
            // never to the neighbouring pixel.
            std::uint32_t t = 0;
            std::uint32_t word = 0;
            for (int c = 0; c < 3; ++c) {
                r = r * 9u + 0x843AB539u;
                // The three dropped bits become the top bits of a 32-bit threshold, above what is
                // left from the previous channel. For a blue byte of 0x44 the low bits are 4, so t
                // is 0x80000000 and about half of all values of r round it up from 8 to 9. A blue
                // byte with low bits 0 gives t = 0 and never rounds up.
                t = (static_cast<std::uint32_t>(s[c] & 7) << 29) | (t >> 3);
                std::uint32_t v = (s[c] >> 3) + (r < t ? 1u : 0u);
                // A byte of 255 may round up to 32, which no longer fits in five bits and would
                // spill into the next channel of the word.
                if (v > 31) {
                    v = 31;
                }
                word |= v << (5 * c);
            }
            d[0] = static_cast<std::uint8_t>(word);
            d[1] = static_cast<std::uint8_t>(word >> 8);
        }
    }
}

// Rule 3d: 1- and 4-bit palette pixels.
void ConvertSmallPalette(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    const bool keyed = (source->format & kZEKFormatKeyColour) != 0;
    const bool colour = dest->bitsPerPixel >= 24;
    // The alpha bits are merged for a 24-bit dest as well; SetImagePixel drops the top byte there.
    const std::uint32_t alpha = (dest->format & kZEKFormatAlpha) != 0 ? 0xFF000000u : 0;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        for (std::int32_t x = 0; x < dest->width; ++x) {
            // Sub-byte pixels cannot be reached by a byte pointer, so both sides go through the
            // pixel accessors, which find the bits by x.
            const std::uint32_t index = GetImagePixel(source, x, y);
            std::uint32_t v;
            if (keyed && index == source->keyColour) {
                v = 0;
            } else {
                v = colour ? (PaletteEntry(source, index) | alpha) : index;
            }
            // The result can be ignored because x and y stay inside dest, whose size equals the
            // source's, and ConvertByDepth has already checked the depth.
            static_cast<void>(SetImagePixel(dest, x, y, v));
        }
    }
}

// Rule 3e: between 24 and 32 bits.
void CopyTrueColour(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    const std::int32_t sstep = source->bitsPerPixel / 8;
    const std::int32_t dstep = dest->bitsPerPixel / 8;
    // Used only when a fourth byte has to be invented, from 24 to 32 bits. Between equal depths
    // the source's own fourth byte is copied, whatever the alpha flag says.
    const std::uint8_t fourth = (dest->format & kZEKFormatAlpha) != 0 ? 0xFF : 0;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        const std::uint8_t* s = RowAt(source, y);
        std::uint8_t* d = RowAt(dest, y);
        if (sstep == dstep) {
            // Copies the pixels of one row and leaves its padding alone. Going row by row lets the
            // two pictures differ in stride and in row direction.
            std::memcpy(d, s, static_cast<std::size_t>(dest->width) * dstep);
            continue;
        }
        for (std::int32_t x = 0; x < dest->width; ++x, s += sstep, d += dstep) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (dstep == 4) {
                d[3] = fourth;
            }
        }
    }
}

// Squared distance over blue, green and red; the top byte is ignored, so alpha bits in either word
// do not matter. The largest result is 3 * 255 * 255 = 195075, which stays below the 0x3FFFF that
// the palette search starts from.
std::uint32_t ChannelDistance(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int32_t d = static_cast<std::int32_t>((a >> shift) & 0xFF) -
                               static_cast<std::int32_t>((b >> shift) & 0xFF);
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

// Rule 3f: pixel by pixel through GetImagePixel / SetImagePixel.
void ConvertPixelByPixel(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    // ConvertByDepth sends here what its faster branches leave over: 8-bit sources into 1, 4, 8 or
    // 16 bits, 16-bit sources into 1, 4, 8 or 16 bits, and true colour into 1, 4 or 8 bits. Each
    // pixel is first widened to a colour word and then reduced to what dest stores.
    const bool keyed = (source->format & kZEKFormatKeyColour) != 0;
    const bool sourcePalette = (source->format & kZEKFormatPalette) != 0 && source->palette;
    const bool sourceAlpha = (source->format & kZEKFormatAlpha) != 0;
    const bool destPalette = (dest->format & kZEKFormatPalette) != 0 && dest->palette;
    const bool sourceGrey =
        (source->format & kZEKColourTypeMask) == kZEKColourGrey && source->bitsPerPixel <= 8;
    // The dither sequence starts the same on every call, so results repeat.
    std::uint32_t r = 0;
    for (std::int32_t y = 0; y < dest->height; ++y) {
        for (std::int32_t x = 0; x < dest->width; ++x) {
            std::uint32_t v = GetImagePixel(source, x, y);
            // The test must see the raw stored value, since the key colour is an index or a 5:5:5
            // word at these depths. After the widening below it would no longer match.
            if (keyed && v == source->keyColour) {
                v = 0;
            } else if (sourcePalette) {
                v = v < static_cast<std::uint32_t>(source->paletteCount)
                        ? (source->palette[v] | 0xFF000000u)
                        : 0;
            } else {
                if (sourceGrey) {
                    // An intensity, not the blue channel of a colour.
                    v *= 0x010101u;
                } else if (source->bitsPerPixel == 16) {
                    // A raw 5:5:5 word is not a colour word yet.
                    v = Expand555(v);
                }
                if (!sourceAlpha) {
                    v |= 0xFF000000u;
                }
            }
            // The whole format word is compared, so a grey dest that carries any flag, such as the
            // palette flag, does not take this branch.
            if (dest->format == kZEKColourGrey) {
                const std::uint32_t b = v & 0xFF;
                const std::uint32_t g = (v >> 8) & 0xFF;
                const std::uint32_t red = (v >> 16) & 0xFF;
                // 43 / 256 is slightly more than 1 / 6, so white gives 1530 * 43 >> 8 = 256.
                // Without the limit on the next line it would wrap to black in an 8-bit pixel.
                const std::uint32_t grey = ((b + 2 * red + 3 * g) * 43) >> 8;
                v = grey > 255 ? 255 : grey;
            } else if (destPalette) {
                // This start value is above any distance ChannelDistance can return, so the first
                // palette entry is always accepted and bestIndex is a real entry whenever the
                // palette is not empty.
                std::uint32_t best = 0x3FFFF;
                std::uint32_t second = 0x3FFFF;
                std::uint32_t bestIndex = 0;
                std::uint32_t secondIndex = 0;
                for (std::int32_t i = 0; i < dest->paletteCount; ++i) {
                    const std::uint32_t dist = ChannelDistance(dest->palette[i], v);
                    if (dist < best) {
                        second = best;
                        // The runner-up is the entry that the current best pushed out, so it
                        // depends on the order of the palette. Until a second entry wins, it stays
                        // index 0.
                        secondIndex = bestIndex;
                        best = dist;
                        bestIndex = static_cast<std::uint32_t>(i);
                    }
                }
                static_cast<void>(second);
                r = r * 5u + 0x351A29F3u;
                // The worse the match, the more often the runner-up is used: 18 random bits are
                // compared with the distance. An exact match has distance 0 and is never replaced,
                // while a distance of 65536 is replaced about one time in four.
                v = (r & 0x3FFFF) < best ? secondIndex : bestIndex;
            } else if (dest->bitsPerPixel == 16) {
                // Store a colour, not the low half of a colour word.
                v = ((v >> 3) & 31) | (((v >> 11) & 31) << 5) | (((v >> 19) & 31) << 10);
            }
            static_cast<void>(SetImagePixel(dest, x, y, v));
        }
    }
}

bool IsSupportedDepth(std::int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Picks the converter from the two depths alone. The refusals come before any pixel is written, so
// dest is untouched when 1 is returned. The order of the tests matters: the pixel-by-pixel routine
// must stay last, as it takes what no earlier branch claims.
std::int32_t ConvertByDepth(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    const std::int32_t s = source->bitsPerPixel;
    const std::int32_t d = dest->bitsPerPixel;
    if (!IsSupportedDepth(s) || !IsSupportedDepth(d)) {
        return 1;
    }
    if (s == 8 && IsTrueColour(d)) {
        // An 8-bit grey source also needs a palette here. Pictures from CreateImageBuffer have
        // one, a grey ramp, which turns intensity 0x80 into 0x808080.
        if (source->palette == nullptr) {
            return 1;
        }
        ConvertPaletteToTrueColour(dest, source);
    } else if (s == 16 && IsTrueColour(d)) {
        Convert555ToTrueColour(dest, source);
    } else if (d == 16 && IsTrueColour(s)) {
        ConvertTrueColourTo555(dest, source);
    } else if (s == 4 || s == 1) {
        if (source->palette == nullptr) {
            return 1;
        }
        ConvertSmallPalette(dest, source);
    } else if (IsTrueColour(s) && IsTrueColour(d)) {
        CopyTrueColour(dest, source);
    } else {
        ConvertPixelByPixel(dest, source);
    }
    return 0;
}

} // namespace

std::int32_t ConvertImagePixels(ZEKImageInfo* dest, const ZEKImageInfo* source) {
    if (dest == nullptr || source == nullptr || dest->width != source->width ||
        dest->height != source->height) {
        return 1;
    }
    // The flags are masked off so that palette, key and alpha bits do not disturb the choice of
    // colour type.
    const std::uint32_t d = dest->format & kZEKColourTypeMask;
    const std::uint32_t s = source->format & kZEKColourTypeMask;
    // Grey is settled before the other types, because the later tests accept only RGB paired with
    // YUV or HSB. Grey pairs other than true colour into 8 bits are handled by depth.
    if (d == kZEKColourGrey || s == kZEKColourGrey) {
        if (d == kZEKColourGrey && s == kZEKColourRGB && dest->bitsPerPixel == 8 &&
            IsTrueColour(source->bitsPerPixel)) {
            ConvertRGBToGrey(dest, source);
            return 0;
        }
        return ConvertByDepth(dest, source);
    }
    if (d == kZEKColourRGB && s == kZEKColourRGB) {
        return ConvertByDepth(dest, source);
    }
    // Two pictures that are both outside RGB are refused, even when their types are equal. A
    // caller that needs YUV to HSB has to convert through an RGB picture.
    if (d != kZEKColourRGB && s != kZEKColourRGB) {
        return 1;
    }
    if (!IsTrueColour(dest->bitsPerPixel) || !IsTrueColour(source->bitsPerPixel)) {
        return 1;
    }
    // At most one side is YUV or HSB by now. A dest of that kind selects the rule from RGB;
    // otherwise the source selects the rule back to RGB. An unknown type on either side ends in
    // the last branch.
    ColourRule rule = nullptr;
    if (d == kZEKColourYUV) {
        rule = ConvertRGBToYUV;
    } else if (d == kZEKColourHSB) {
        rule = ConvertRGBToHSB;
    } else if (s == kZEKColourYUV) {
        rule = ConvertYUVToRGB;
    } else if (s == kZEKColourHSB) {
        rule = ConvertHSBToRGB;
    } else {
        return 1;
    }
    ConvertColourSpace(dest, source, rule);
    return 0;
}

// Fixed point with 8 fraction bits. The Y weights add up to 256 and the weights of U and V to 0,
// so a grey pixel keeps its value as Y and gets U = V = 128. The 32768 is that 128 shifted up by
// 8, and it also keeps both sums from going negative.
void ConvertRGBToYUV(const std::uint8_t bgr[3], std::uint8_t yuv[3]) {
    const std::int32_t b = bgr[0];
    const std::int32_t g = bgr[1];
    const std::int32_t r = bgr[2];
    yuv[0] = Clamp255((75 * r + 149 * g + 32 * b) >> 8);
    yuv[1] = Clamp255((128 * b - 85 * g - 43 * r + 32768) >> 8);
    yuv[2] = Clamp255((121 * r - 100 * g - 21 * b + 32768) >> 8);
}

void ConvertYUVToRGB(const std::uint8_t yuv[3], std::uint8_t bgr[3]) {
    // In eighths, rounded half up: R = Y + 1.5 v, G = Y - 0.75 v - 0.375 u, B = Y + 1.75 u.
    const std::int32_t y8 = 8 * yuv[0] + 4;
    const std::int32_t u = yuv[1] - 128;
    const std::int32_t v = yuv[2] - 128;
    // The clamps are needed because the formulas leave 0..255. Pure red is stored as Y 74, U 85, V
    // 248; coming back, blue is (596 - 602) >> 3 = -1, which would wrap to 255, and red is 2036 >>
    // 3 = 254, so the round trip is close but not exact.
    bgr[2] = Clamp255((y8 + 12 * v) >> 3);
    bgr[1] = Clamp255((y8 - 6 * v - 3 * u) >> 3);
    bgr[0] = Clamp255((y8 + 14 * u) >> 3);
}

namespace {
// Hue of each sixth of a turn on the 256-step circle, so that the primaries and
// secondaries land on whole steps (red 0, yellow 43, green 85, cyan 128, blue 171,
// magenta 213) and convert back exactly.
constexpr std::int32_t kSectorStart[7] = {0, 43, 85, 128, 171, 213, 256};
} // namespace

void ConvertRGBToHSB(const std::uint8_t bgr[3], std::uint8_t hsb[3]) {
    const std::int32_t b = bgr[0];
    const std::int32_t g = bgr[1];
    const std::int32_t r = bgr[2];
    const std::int32_t mx = std::max(r, std::max(g, b));
    const std::int32_t mn = std::min(r, std::min(g, b));
    const std::int32_t delta = mx - mn;
    hsb[0] = static_cast<std::uint8_t>(mx);
    // Saturation is delta / mx scaled to 255, with mx / 2 added to round. Black has mx = 0 and
    // would divide by zero, so it gets saturation 0.
    hsb[1] = mx == 0 ? 0 : Clamp255((255 * delta + mx / 2) / mx);
    // Greys have no hue, and the divisions below need a delta above 0.
    if (delta == 0) {
        hsb[2] = 0;
        return;
    }
    // Position in sixths of a turn: red 0, green 2, blue 4.
    double sixth;
    if (mx == r) {
        sixth = static_cast<double>(g - b) / delta;
        // Reds that lean towards blue come out negative and are moved to the end of the circle:
        // magenta gives -1, which becomes 5.
        if (sixth < 0) {
            sixth += 6.0;
        }
    } else if (mx == g) {
        sixth = 2.0 + static_cast<double>(b - r) / delta;
    } else {
        sixth = 4.0 + static_cast<double>(r - g) / delta;
    }
    std::int32_t sector = static_cast<std::int32_t>(sixth);
    if (sector > 5) {
        sector = 5;
    }
    // The fraction is spread over the real width of its sector, 42 or 43 steps. For red 255, green
    // 128, blue 0, sixth is 0.502, the sector 0 is 43 wide, and the hue rounds from 21.6 to 22.
    const double f = sixth - sector;
    const std::int32_t width = kSectorStart[sector + 1] - kSectorStart[sector];
    const auto hue = static_cast<std::int32_t>(std::lround(kSectorStart[sector] + f * width));
    // A hue just short of a full turn can round to 256, as red 255, green 0, blue 1 does; the mask
    // brings it back to 0, which is red.
    hsb[2] = static_cast<std::uint8_t>(hue & 0xFF);
}

void ConvertHSBToRGB(const std::uint8_t hsb[3], std::uint8_t bgr[3]) {
    const double v = hsb[0];
    const double s = hsb[1] / 255.0;
    const std::int32_t h = hsb[2];
    int sector = 0;
    // Finds the sector whose start is at or below h. The limit of 5 keeps the lookup of the next
    // start inside the table.
    while (sector < 5 && h >= kSectorStart[sector + 1]) {
        ++sector;
    }
    const double f = static_cast<double>(h - kSectorStart[sector]) /
                     (kSectorStart[sector + 1] - kSectorStart[sector]);
    // In each sector one channel stays at v, one at the floor p, and the third moves: t rises with
    // f and q falls. With saturation 0 all of them equal v, so the hue has no effect on greys.
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    double r;
    double g;
    double b;
    // Going round from red, even sectors raise a channel and odd ones lower one. Hue 22 at full
    // saturation and brightness lies in sector 0 with f = 22 / 43, so green is t = 130.5 and is
    // stored as 130.
    switch (sector) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    bgr[0] = Clamp255(static_cast<std::int32_t>(std::lround(b)));
    bgr[1] = Clamp255(static_cast<std::int32_t>(std::lround(g)));
    bgr[2] = Clamp255(static_cast<std::int32_t>(std::lround(r)));
}
