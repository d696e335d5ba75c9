// The SSE family of the textured colour stages: the mapping of four pixels at a time
// in single precision with the reciprocal estimate refined by one Newton step,
// indices in 32-bit lanes, texels fetched by stride and bytes per pixel, colours of
// a pixel pair in 16-bit lanes.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "render/detail/texture_registers.h"
#include "render/texture_span.h"

namespace {

// One texture's fetch constants in 32-bit lanes.
struct Fetch {
    const std::uint8_t* pixels;
    std::ptrdiff_t stride;
    std::ptrdiff_t bytesPerPixel;
    __m128i widthMask;
    __m128i heightMask;
    __m128i lastColumn;
    __m128i lastRow;
};

Fetch MakeFetch(const E3DTextureImage& image) {
    return Fetch{image.pixels,
                 image.stride,
                 image.bytesPerPixel,
                 _mm_set1_epi32(image.widthMask),
                 _mm_set1_epi32(image.heightMask),
                 _mm_set1_epi32(image.width - 1),
                 _mm_set1_epi32(image.height - 1)};
}

__m128i Min32(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

// Clamped into [0, last], or wrapped with the mask; the mask's period may pass the
// picture by one (a 255-wide texture has mask 255), so a wrapped index also stays
// on the picture's edge.
template <bool Wrap> __m128i Index(__m128i i, __m128i mask, __m128i last) {
    if constexpr (Wrap) {
        i = _mm_and_si128(i, mask);
    } else {
        i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_set1_epi32(-1)));
    }
    return Min32(i, last);
}

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The four texels at (column[i], row[i]) as one register of four 32-bit pixels.
__m128i Gather(const Fetch& f, __m128i columns, __m128i rows) {
    alignas(16) std::int32_t c[4];
    alignas(16) std::int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), columns);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), rows);
    std::uint32_t t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = Load32(f.pixels + r[i] * f.stride + c[i] * f.bytesPerPixel);
    }
    return _mm_set_epi32(static_cast<int>(t[3]), static_cast<int>(t[2]), static_cast<int>(t[1]),
                         static_cast<int>(t[0]));
}

// Texels of four pixels in 16-bit lanes: pixels 0 and 1, then 2 and 3.
struct Quad {
    __m128i low;
    __m128i high;
};

Quad Widen(__m128i texels) {
    const __m128i zero = _mm_setzero_si128();
    return Quad{_mm_unpacklo_epi8(texels, zero), _mm_unpackhi_epi8(texels, zero)};
}

template <bool Wrap> Quad Nearest(const Fetch& f, __m128i u, __m128i v) {
    return Widen(Gather(f, Index<Wrap>(u, f.widthMask, f.lastColumn),
                        Index<Wrap>(v, f.heightMask, f.lastRow)));
}

// a + ((b - a) * fraction) / 32768 per lane, fraction 0..32767, flooring.
__m128i Lerp(__m128i a, __m128i b, __m128i fraction) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 1), fraction));
}

// The fractions of four pixels (32-bit lanes) spread over the channel lanes of the
// pixel pairs 0-1 and 2-3.
Quad Spread(__m128i fraction) {
    const __m128i words = _mm_packs_epi32(fraction, fraction); // f0 f1 f2 f3 f0 f1 f2 f3
    const __m128i doubled = _mm_unpacklo_epi16(words, words);  // f0 f0 f1 f1 f2 f2 f3 f3
    return Quad{_mm_unpacklo_epi32(doubled, doubled), _mm_unpackhi_epi32(doubled, doubled)};
}

// Whole parts and neighbours of 16.16 coordinates, and their 15-bit fractions.
struct Bilinear {
    __m128i u0, u1, v0, v1;
    Quad fu, fv;
};

Bilinear Split(__m128 u, __m128 v) {
    const __m128 scale = _mm_set1_ps(65536.0f);
    const __m128i fixedU = _mm_cvtps_epi32(_mm_mul_ps(u, scale));
    const __m128i fixedV = _mm_cvtps_epi32(_mm_mul_ps(v, scale));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    Bilinear b;
    b.u0 = _mm_srai_epi32(fixedU, 16);
    b.v0 = _mm_srai_epi32(fixedV, 16);
    b.u1 = _mm_add_epi32(b.u0, one);
    b.v1 = _mm_add_epi32(b.v0, one);
    b.fu = Spread(_mm_srli_epi32(_mm_and_si128(fixedU, low), 1));
    b.fv = Spread(_mm_srli_epi32(_mm_and_si128(fixedV, low), 1));
    return b;
}

template <bool Wrap> Quad Smooth(const Fetch& f, const Bilinear& b) {
    const __m128i c0 = Index<Wrap>(b.u0, f.widthMask, f.lastColumn);
    const __m128i c1 = Index<Wrap>(b.u1, f.widthMask, f.lastColumn);
    const __m128i r0 = Index<Wrap>(b.v0, f.heightMask, f.lastRow);
    const __m128i r1 = Index<Wrap>(b.v1, f.heightMask, f.lastRow);
    const Quad t00 = Widen(Gather(f, c0, r0));
    const Quad t10 = Widen(Gather(f, c1, r0));
    const Quad t01 = Widen(Gather(f, c0, r1));
    const Quad t11 = Widen(Gather(f, c1, r1));
    Quad out;
    const __m128i topLow = Lerp(t00.low, t10.low, b.fu.low);
    const __m128i bottomLow = Lerp(t01.low, t11.low, b.fu.low);
    out.low = Lerp(topLow, bottomLow, b.fv.low);
    const __m128i topHigh = Lerp(t00.high, t10.high, b.fu.high);
    const __m128i bottomHigh = Lerp(t01.high, t11.high, b.fu.high);
    out.high = Lerp(topHigh, bottomHigh, b.fv.high);
    return out;
}

// What a pixel pair's colour needs besides its texels.
struct PairConstants {
    __m128i colourLanes; // 0xFFFF in channels blue, green, red of both pixels
    __m128i alphaLanes;  // 0xFFFF in the fourth channel of both pixels
    __m128i c255;
    __m128i emissionWeight;
};

// Channel values 0..255 of a colour word pair from 8.7 accumulators.
__m128i Channels(__m128i accumulators, __m128i c255) {
    const __m128i c = _mm_srai_epi16(accumulators, 7);
    return _mm_min_epi16(_mm_max_epi16(c, _mm_setzero_si128()), c255);
}

// 255 - alpha of each pixel in its three colour channels.
__m128i Behind(__m128i texels, const PairConstants& k) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texels, _MM_SHUFFLE(3, 3, 3, 3)),
                                              _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_and_si128(_mm_sub_epi16(k.c255, alpha), k.colourLanes);
}

template <bool Alpha, bool Emission>
void StorePair(E3DSpanPair& pair, __m128i texels, __m128i glow, __m128 depth, __m128i acc0,
               __m128i acc1, const PairConstants& k) {
    const __m128i w0 = Channels(acc0, k.c255);
    const __m128i w1 = Channels(acc1, k.c255);

    // combination: (texel * w0) >> 8 + w1, saturated by the final pack
    __m128i colour = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(texels, w0), 8), w1);

    // word 0: opaque, or the share of the picture behind
    __m128i word0 = _mm_setzero_si128();
    if constexpr (Alpha) {
        word0 = Behind(texels, k);
    }
    if constexpr (Emission) {
        // (emission * E) >> 8 over 24 bits of product, then at most 255
        const __m128i low = _mm_mullo_epi16(glow, k.emissionWeight);
        const __m128i high = _mm_mulhi_epu16(glow, k.emissionWeight);
        __m128i added = _mm_or_si128(_mm_srli_epi16(low, 8), _mm_slli_epi16(high, 8));
        added = _mm_sub_epi16(added, _mm_subs_epu16(added, k.c255));
        colour = _mm_add_epi16(colour, added);

        // w0 * (255 - alpha) >> 8, or 255 - alpha where w0 is white
        const __m128i behind = Behind(texels, k);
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
    colour = _mm_and_si128(colour, k.colourLanes);

    // word 0 of both pixels, then word 1 of both, then the depths
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&pair), _mm_packus_epi16(word0, colour));
    _mm_storel_pi(reinterpret_cast<__m64*>(pair.depth), depth);
}

// Two sequential saturating steps: the accumulators of a pair move to the next pair.
__m128i NextPair(__m128i acc, __m128i step) {
    return _mm_adds_epi16(_mm_adds_epi16(acc, step), step);
}

template <bool Wrap, bool Smoothing, bool Alpha, bool Emission> void ColourStage(E3DRowLoop& loop) {
    const E3DTextureRegisters& t = loop.texture;
    const std::int32_t first = loop.evenLeft;
    if (loop.rightX < first) {
        return;
    }
    // up to the end of the pair that holds the right end
    const std::int32_t pairs = (((loop.rightX | 1) + 1) - first) / 2;

    // numerators and denominator at the span's first even column, four pixels wide
    const double x0 = first;
    const double y = loop.y;
    const __m128 lane = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const auto start = [&](const E3DMappingPlane& p, __m128& value, __m128& step4) {
        const float perX = static_cast<float>(p.perX);
        const float atFirst = static_cast<float>(p.perX * x0 + p.perY * y + p.constant);
        value = _mm_add_ps(_mm_set1_ps(atFirst), _mm_mul_ps(lane, _mm_set1_ps(perX)));
        step4 = _mm_set1_ps(4.0f * perX);
    };
    __m128 un, vn, wd, unStep, vnStep, wdStep;
    start(t.u, un, unStep);
    start(t.v, vn, vnStep);
    start(t.w, wd, wdStep);
    const __m128 depthNumerator = _mm_set1_ps(static_cast<float>(t.depthNumerator));
    const __m128 two = _mm_set1_ps(2.0f);

    const Fetch diffuse = MakeFetch(t.diffuse);
    const Fetch emission = Emission ? MakeFetch(t.emission) : diffuse;

    PairConstants k;
    k.colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    k.alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    k.c255 = _mm_set1_epi16(255);
    k.emissionWeight = _mm_set1_epi16(static_cast<std::int16_t>(t.emissionWeight));

    // accumulators of the pair: word 0 of both pixels, word 1 of both pixels
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraud));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraudStep));
    const __m128i g1 = _mm_adds_epi16(g, s);
    __m128i acc0 = _mm_unpacklo_epi64(g, g1);
    __m128i acc1 = _mm_unpackhi_epi64(g, g1);
    const __m128i step0 = _mm_unpacklo_epi64(s, s);
    const __m128i step1 = _mm_unpackhi_epi64(s, s);

    E3DSpanPair* pair = loop.span;
    for (std::int32_t p = 0; p < pairs; p += 2) {
        // one refined reciprocal per pixel
        __m128 r = _mm_rcp_ps(wd);
        r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(wd, r)));
        const __m128 u = _mm_mul_ps(un, r);
        const __m128 v = _mm_mul_ps(vn, r);
        const __m128 depth = _mm_mul_ps(depthNumerator, r);

        Quad texels;
        Quad glow{_mm_setzero_si128(), _mm_setzero_si128()};
        if constexpr (Smoothing) {
            const Bilinear b = Split(u, v);
            texels = Smooth<Wrap>(diffuse, b);
            if constexpr (Emission) {
                // the same indices in the emission texture's own tiling
                glow = Smooth<true>(emission, b);
            }
        } else {
            const __m128i iu = _mm_cvtps_epi32(u);
            const __m128i iv = _mm_cvtps_epi32(v);
            texels = Nearest<Wrap>(diffuse, iu, iv);
            if constexpr (Emission) {
                glow = Nearest<true>(emission, iu, iv);
            }
        }

        StorePair<Alpha, Emission>(pair[p], texels.low, glow.low, depth, acc0, acc1, k);
        acc0 = NextPair(acc0, step0);
        acc1 = NextPair(acc1, step1);
        if (p + 1 < pairs) {
            StorePair<Alpha, Emission>(pair[p + 1], texels.high, glow.high,
                                       _mm_movehl_ps(depth, depth), acc0, acc1, k);
            acc0 = NextPair(acc0, step0);
            acc1 = NextPair(acc1, step1);
        }
        un = _mm_add_ps(un, unStep);
        vn = _mm_add_ps(vn, vnStep);
        wd = _mm_add_ps(wd, wdStep);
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
