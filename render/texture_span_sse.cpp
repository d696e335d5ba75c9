// The SSE family of the textured colour stages: the mapping of four pixels at a time
// in single precision with the reciprocal estimate refined by one Newton step,
// texels fetched by stride (render/detail/texture_sample_sse.h), colours of a pixel
// pair in 16-bit lanes.
#include <emmintrin.h>

#include <cstdint>

#include "render/detail/texture_registers.h"
#include "render/detail/texture_sample_sse.h"
#include "render/texture_span.h"

namespace {

using namespace render::detail;

template <bool Alpha, bool Emission>
void StorePair(E3DSpanPair& pair, __m128i texels, __m128i glow, __m128 depth, const SseGouraud& g,
               const SsePairConstants& k) {
    const __m128i w0 = SseChannels(g.acc0);
    const __m128i w1 = SseChannels(g.acc1);

    // combination: (texel * w0) >> 8 + w1, saturated by the final pack
    const __m128i colour = SseColour<Emission>(texels, glow, w0, w1, k);

    // word 0: opaque, or the share of the picture behind
    __m128i word0 = _mm_setzero_si128();
    if constexpr (Alpha) {
        word0 = SseBehind(texels, k);
    }
    if constexpr (Emission) {
        // w0 * (255 - alpha) >> 8, or 255 - alpha where w0 is white
        const __m128i behind = SseBehind(texels, k);
        const __m128i share = _mm_srli_epi16(_mm_mullo_epi16(w0, behind), 8);
        __m128i white = _mm_or_si128(_mm_cmpeq_epi16(w0, k.c255), k.alphaLanes);
        white = _mm_and_si128(
            white, _mm_shufflehi_epi16(_mm_shufflelo_epi16(white, _MM_SHUFFLE(1, 0, 3, 2)),
                                       _MM_SHUFFLE(1, 0, 3, 2)));
        white = _mm_and_si128(
            white, _mm_shufflehi_epi16(_mm_shufflelo_epi16(white, _MM_SHUFFLE(2, 3, 0, 1)),
                                       _MM_SHUFFLE(2, 3, 0, 1)));
        word0 = _mm_or_si128(_mm_and_si128(white, behind), _mm_andnot_si128(white, share));
    }

    // word 0 of both pixels, then word 1 of both, then the depths
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&pair), _mm_packus_epi16(word0, colour));
    _mm_storel_pi(reinterpret_cast<__m64*>(pair.depth), depth);
}

template <bool Wrap, bool Smoothing, bool Alpha, bool Emission, bool Compact>
void Stage(E3DRowLoop& loop, const SseTexelFetch& diffuse, const SseTexelFetch& emission) {
    const E3DTextureRegisters& t = loop.texture;
    const std::int32_t first = loop.evenLeft;
    // up to the end of the pair that holds the right end
    const std::int32_t pairs = (((loop.rightX | 1) + 1) - first) / 2;
    SseMapping mapping = MakeSseMapping(t, first, loop.y);
    const SsePairConstants k = MakeSsePairConstants(t.emissionWeight);
    SseGouraud g = MakeSseGouraud(loop);

    E3DSpanPair* pair = loop.span;
    for (std::int32_t p = 0; p < pairs; p += 2) {
        // one refined reciprocal per pixel
        const SsePoints at = SseNextPoints(mapping);

        SseQuad texels;
        SseQuad glow{_mm_setzero_si128(), _mm_setzero_si128()};
        SseTexels<Wrap, Smoothing, Emission, Compact>(diffuse, emission, at.u, at.v, texels, glow);

        StorePair<Alpha, Emission>(pair[p], texels.low, glow.low, at.depth, g, k);
        SseNextPair(g);
        if (p + 1 < pairs) {
            StorePair<Alpha, Emission>(pair[p + 1], texels.high, glow.high,
                                       _mm_movehl_ps(at.depth, at.depth), g, k);
            SseNextPair(g);
        }
    }
}

template <bool Wrap, bool Smoothing, bool Alpha, bool Emission> void ColourStage(E3DRowLoop& loop) {
    if (loop.rightX < loop.evenLeft) {
        return;
    }
    const E3DTextureRegisters& t = loop.texture;
    const SseTexelFetch diffuse = MakeSseTexelFetch(t.diffuse);
    const SseTexelFetch emission = Emission ? MakeSseTexelFetch(t.emission) : diffuse;
    if (diffuse.compact && emission.compact) {
        Stage<Wrap, Smoothing, Alpha, Emission, true>(loop, diffuse, emission);
    } else {
        Stage<Wrap, Smoothing, Alpha, Emission, false>(loop, diffuse, emission);
    }
}

} // namespace

void TextureNearestClampedSse(E3DRowLoop& loop) {
    ColourStage<false, false, false, false>(loop);
}
void TextureNearestClampedAlphaSse(E3DRowLoop& loop) {
    ColourStage<false, false, true, false>(loop);
}
void TextureBilinearClampedSse(E3DRowLoop& loop) {
    ColourStage<false, true, false, false>(loop);
}
void TextureBilinearClampedAlphaSse(E3DRowLoop& loop) {
    ColourStage<false, true, true, false>(loop);
}
void TextureNearestWrappedSse(E3DRowLoop& loop) {
    ColourStage<true, false, false, false>(loop);
}
void TextureNearestWrappedEmissionSse(E3DRowLoop& loop) {
    ColourStage<true, false, false, true>(loop);
}
void TextureNearestWrappedAlphaSse(E3DRowLoop& loop) {
    ColourStage<true, false, true, false>(loop);
}
void TextureBilinearWrappedSse(E3DRowLoop& loop) {
    ColourStage<true, true, false, false>(loop);
}
void TextureBilinearWrappedEmissionSse(E3DRowLoop& loop) {
    ColourStage<true, true, false, true>(loop);
}
void TextureBilinearWrappedAlphaSse(E3DRowLoop& loop) {
    ColourStage<true, true, true, false>(loop);
}
