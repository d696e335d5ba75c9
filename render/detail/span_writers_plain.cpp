// Span writers, plain family: one pixel at a time, depths compared as unsigned
// integers, translucent blends through the two tables built per primitive.
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

constexpr std::uint32_t kColourMask = 0x00FFFFFF;

std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Where a pixel's colours and depth are in the span buffer.
struct SpanPixel {
    std::uint32_t word0;
    std::uint32_t word1;
    float depth;
    const E3DSpanPair* pair;
};

SpanPixel At(const E3DRowLoop& loop, std::int32_t x) {
    const E3DSpanPair& pair = loop.span[(x - loop.evenLeft) >> 1];
    const int slot = x & 1;
    return {pair.word0[slot], pair.word1[slot], pair.depth[slot], &pair};
}

// The depth a translucent pixel must beat: z + max(2 |ze - zo|, ze / 512), ze and
// zo being the pair's depths; ze / 512 is ze with its exponent lowered by 9.
std::uint32_t TolerantDepth(const SpanPixel& p) {
    const float ze = p.pair->depth[0];
    const float zo = p.pair->depth[1];
    const float twice = 2.0f * std::fabs(ze - zo);
    const auto lowered = static_cast<std::int32_t>(Bits(ze) - 0x04800000u);
    const float tolerance =
        static_cast<std::int32_t>(Bits(twice)) >= lowered ? twice : std::bit_cast<float>(lowered);
    return Bits(p.depth + tolerance);
}

std::uint32_t Channel(std::uint32_t word, int i) {
    return (word >> (8 * i)) & 0xFF;
}

// T1[picture] + T2[colour] per channel.
std::uint32_t BlendTables(const E3DRowLoop& loop, std::uint32_t picture, std::uint32_t colour) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t c =
            loop.blendPicture[Channel(picture, i)] + loop.blendColour[Channel(colour, i)];
        out |= (c & 0xFF) << (8 * i);
    }
    return out;
}

// min(255, ((picture * multiplier) >> 8) + add) per channel.
std::uint32_t MultiplyAdd(std::uint32_t picture, std::uint32_t multiplier, std::uint32_t add) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t c = ((Channel(picture, i) * Channel(multiplier, i)) >> 8) + Channel(add, i);
        out |= (c > 255 ? 255 : c) << (8 * i);
    }
    return out;
}

// Word 1 black and word 0 at least 252 in every channel: the pixel changes nothing
// worth its depth, so it is left out entirely.
bool Invisible(const SpanPixel& p) {
    return (p.word1 & kColourMask) == 0 && (p.word0 & 0xFCFCFC) == 0xFCFCFC;
}

// A texel of alpha below 128 (word 0 = 255 - alpha) is cut out.
bool CutOut(const SpanPixel& p) {
    return (p.word0 & 0x808080) != 0;
}

std::uint32_t* Pixels(const E3DRowLoop& loop) {
    return reinterpret_cast<std::uint32_t*>(loop.targetRow);
}
std::uint32_t* Depths(const E3DRowLoop& loop) {
    return reinterpret_cast<std::uint32_t*>(loop.depthRow);
}

} // namespace

void BuildBlendTables(E3DRowLoop& loop, std::int32_t t) {
    for (std::int32_t i = 0; i < 256; ++i) {
        loop.blendPicture[i] = static_cast<std::uint8_t>((i * t) >> 8);
        loop.blendColour[i] = static_cast<std::uint8_t>((i * (256 - t)) >> 8);
    }
}

void WriteOpaquePlain(E3DRowLoop& loop) {
    ReduceRightForAntialias(loop);
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test: nearer or equal wins
        if (Bits(p.depth) <= depths[x]) {
            pixels[x] = p.word1;
            depths[x] = Bits(p.depth);
        }
    }
}

void WriteTransparentPlain(E3DRowLoop& loop) {
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test: in front by the tolerance
        if (TolerantDepth(p) < depths[x]) {
            depths[x] = Bits(p.depth);
            pixels[x] = BlendTables(loop, pixels[x], p.word1);
        }
    }
}

void WriteMultiplyPlain(E3DRowLoop& loop) {
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test: in front by the tolerance
        if (!(TolerantDepth(p) < depths[x])) {
            continue;
        }
        if ((p.word0 & kColourMask) == 0) {
            pixels[x] = p.word1;
        } else if (Invisible(p)) {
            continue;
        } else {
            pixels[x] = MultiplyAdd(pixels[x], p.word0, p.word1);
        }
        depths[x] = Bits(p.depth);
    }
}

void WriteMultiplyTransparentPlain(E3DRowLoop& loop) {
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test: in front by the tolerance
        if (!(TolerantDepth(p) < depths[x]) || Invisible(p)) {
            continue;
        }
        // multiplier 255 - T2[255 - word 0], added colour T2[word 1]
        std::uint32_t multiplier = 0;
        std::uint32_t add = 0;
        for (int i = 0; i < 4; ++i) {
            multiplier |= (255u - loop.blendColour[255 - Channel(p.word0, i)]) << (8 * i);
            add |= static_cast<std::uint32_t>(loop.blendColour[Channel(p.word1, i)]) << (8 * i);
        }
        pixels[x] = MultiplyAdd(pixels[x], multiplier, add);
        depths[x] = Bits(p.depth);
    }
}

void WriteCutOutPlain(E3DRowLoop& loop) {
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test as the opaque writer's, after the alpha cut
        if (!CutOut(p) && Bits(p.depth) <= depths[x]) {
            pixels[x] = p.word1;
            depths[x] = Bits(p.depth);
        }
    }
}

void WriteCutOutTransparentPlain(E3DRowLoop& loop) {
    std::uint32_t* pixels = Pixels(loop);
    std::uint32_t* depths = Depths(loop);
    for (std::int32_t x = loop.leftX; x <= loop.rightX; ++x) {
        const SpanPixel p = At(loop, x);
        // depth test as the transparent blend's, after the alpha cut
        if (!CutOut(p) && TolerantDepth(p) < depths[x]) {
            depths[x] = Bits(p.depth);
            pixels[x] = BlendTables(loop, pixels[x], p.word1);
        }
    }
}

const E3DSpanFamily kE3DSpanFamilyPlain = {GouraudSpanPlain,
                                           WriteOpaquePlain,
                                           WriteTransparentPlain,
                                           WriteMultiplyPlain,
                                           WriteMultiplyTransparentPlain,
                                           WriteCutOutPlain,
                                           WriteCutOutTransparentPlain,
                                           DrawGouraudOpaqueRowsPlain};
