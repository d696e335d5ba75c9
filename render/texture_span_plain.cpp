// The plain family of the textured colour stages: one pixel at a time, one division
// per pixel in double precision, nearest texels through the row table.
#include <cmath>
#include <cstdint>

#include "render/detail/texture_registers.h"
#include "render/texture_span.h"

namespace {

// Conversion to the nearest integer (ties to even, the processor's rounding mode);
// NaN and values outside 32 bits give 0x80000000, as the processor's conversion does,
// so both families place such pixels alike.
std::int32_t RoundToInt32(double value) {
    if (!(value >= -2147483648.0 && value < 2147483647.5)) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(std::nearbyint(value));
}

std::int32_t ClampIndex(std::int32_t i, std::int32_t size) {
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// The mask's period may pass the picture by one (a 255-wide texture has mask 255):
// that column or row is not part of the texture, so the index stays on its edge.
std::int32_t WrapIndex(std::int32_t i, std::uint16_t mask, std::int32_t size) {
    const std::int32_t wrapped = i & mask;
    return wrapped >= size ? size - 1 : wrapped;
}

std::int16_t SaturatingAdd(std::int16_t a, std::int16_t b) {
    const std::int32_t s = a + b;
    return static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

// A channel of a colour word from its 8.7 accumulator.
std::uint32_t GouraudChannel(std::int16_t accumulator) {
    const std::int32_t c = accumulator >> 7;
    return c < 0 ? 0u : (c > 255 ? 255u : static_cast<std::uint32_t>(c));
}

std::uint32_t Min255(std::uint32_t c) {
    return c > 255 ? 255 : c;
}

template <bool Wrap>
const std::uint8_t* TexelAt(const E3DTextureImage& image, std::int32_t u, std::int32_t v) {
    const std::int32_t x =
        Wrap ? WrapIndex(u, image.widthMask, image.width) : ClampIndex(u, image.width);
    const std::int32_t y =
        Wrap ? WrapIndex(v, image.heightMask, image.height) : ClampIndex(v, image.height);
    return image.rows[y] + static_cast<std::ptrdiff_t>(x) * image.bytesPerPixel;
}

template <bool Wrap, bool Alpha, bool Emission> void ColourStage(E3DRowLoop& loop) {
    const E3DTextureRegisters& t = loop.texture;
    const std::int32_t first = loop.evenLeft;
    if (loop.rightX < first) {
        return;
    }
    // up to the end of the pair that holds the right end
    const std::int32_t end = (loop.rightX | 1) + 1;

    // numerators and denominator at the span's first even column
    const double x0 = first;
    const double y = loop.y;
    double un = t.u.perX * x0 + t.u.perY * y + t.u.constant;
    double vn = t.v.perX * x0 + t.v.perY * y + t.v.constant;
    double wd = t.w.perX * x0 + t.w.perY * y + t.w.constant;

    std::int16_t acc[8];
    for (int c = 0; c < 8; ++c) {
        acc[c] = loop.gouraud[c];
    }
    for (std::int32_t x = first; x < end; ++x) {
        // one division per pixel
        const double r = 1.0 / wd;
        const std::int32_t u = RoundToInt32(un * r);
        const std::int32_t v = RoundToInt32(vn * r);
        const float depth = static_cast<float>(t.depthNumerator * r);

        // nearest texel, clamped or wrapped
        const std::uint8_t* texel = TexelAt<Wrap>(t.diffuse, u, v);

        // the pixel's colour words from the accumulators
        std::uint32_t w0[3];
        std::uint32_t w1[3];
        for (int c = 0; c < 3; ++c) {
            w0[c] = GouraudChannel(acc[c]);
            w1[c] = GouraudChannel(acc[4 + c]);
        }
        const bool white = w0[0] == 255 && w0[1] == 255 && w0[2] == 255;

        // combination: a white multiplier leaves the texel as it is
        std::uint32_t colour[3];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t scaled = white ? texel[c] : (texel[c] * w0[c]) >> 8;
            colour[c] = Min255(scaled + w1[c]);
        }

        // word 0: opaque, or the share of the picture behind
        std::uint32_t word0 = 0;
        const std::uint32_t behind = 255u - texel[3];
        if constexpr (Alpha) {
            word0 = behind * 0x010101u;
        }
        if constexpr (Emission) {
            // the emission texel at the same indices, in its own tiling
            const std::uint8_t* glow = TexelAt<true>(t.emission, u, v);
            const std::uint32_t weight = static_cast<std::uint32_t>(t.emissionWeight);
            for (int c = 0; c < 3; ++c) {
                colour[c] = Min255(colour[c] + Min255((glow[c] * weight) >> 8));
                const std::uint32_t share = white ? behind : (w0[c] * behind) >> 8;
                word0 |= share << (8 * c);
            }
        }

        E3DSpanPair& pair = loop.span[(x - first) >> 1];
        const int slot = (x - first) & 1;
        pair.word0[slot] = word0;
        pair.word1[slot] = colour[0] | colour[1] << 8 | colour[2] << 16;
        pair.depth[slot] = depth;

        un += t.u.perX;
        vn += t.v.perX;
        wd += t.w.perX;
        for (int c = 0; c < 8; ++c) {
            acc[c] = SaturatingAdd(acc[c], loop.gouraudStep[c]);
        }
    }
}

} // namespace

void TextureNearestClampedPlain(E3DRowLoop& loop) {
    ColourStage<false, false, false>(loop);
}
void TextureNearestClampedAlphaPlain(E3DRowLoop& loop) {
    ColourStage<false, true, false>(loop);
}
void TextureNearestWrappedPlain(E3DRowLoop& loop) {
    ColourStage<true, false, false>(loop);
}
void TextureNearestWrappedEmissionPlain(E3DRowLoop& loop) {
    ColourStage<true, false, true>(loop);
}
void TextureNearestWrappedAlphaPlain(E3DRowLoop& loop) {
    ColourStage<true, true, false>(loop);
}
