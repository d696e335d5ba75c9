// Span writers, SSE family: one pixel pair per step with two depths compared at
// once; pixels outside the span are kept by masking. Depths are compared as signed
// integers or as floats, blends run in 16-bit lanes.
#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

// 1.00125: how far behind the stored depth a translucent pixel may lie and still be
// hidden (a coplanar one must not show through).
constexpr std::uint32_t kNearFactorBits = 0x3F8028F6;

// What a writer decides for up to four pixels (two pairs): the colours to write,
// the depths to write (the span's), and which lanes take each.
struct PairResult {
    __m128i colour;
    __m128i depth;
    __m128i colourMask;
    __m128i depthMask;
};

// One or two pairs of the span buffer, pixel by pixel in 32-bit lanes.
struct PairIn {
    __m128i word0;
    __m128i word1;
    __m128i depth; // the span's depths as integers
    __m128 depthF;
};

PairIn LoadOne(const E3DSpanPair& pair) {
    PairIn in;
    in.word0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair.word0));
    in.word1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair.word1));
    in.depth = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair.depth));
    in.depthF = _mm_castsi128_ps(in.depth);
    return in;
}

PairIn LoadTwo(const E3DSpanPair* pairs) {
    const PairIn a = LoadOne(pairs[0]);
    const PairIn b = LoadOne(pairs[1]);
    PairIn in;
    in.word0 = _mm_unpacklo_epi64(a.word0, b.word0);
    in.word1 = _mm_unpacklo_epi64(a.word1, b.word1);
    in.depth = _mm_unpacklo_epi64(a.depth, b.depth);
    in.depthF = _mm_castsi128_ps(in.depth);
    return in;
}

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Runs `op` over the span [leftX, rightX]: two whole pairs at a time with 16-byte
// moves where all four pixels lie in the span, else pair by pair; the pairs at the
// ends read and write only their pixels inside the span.
template <class Op> void ForEachPair(E3DRowLoop& loop, Op op) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(loop.targetRow);
    auto* depths = reinterpret_cast<std::uint32_t*>(loop.depthRow);
    const E3DSpanPair* pair = loop.span;
    std::int32_t x = loop.evenLeft;
    while (x < loop.evenRight) {
        if (x >= loop.leftX && x + 3 <= loop.rightX) {
            const __m128i picture = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
            const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
            const PairResult r = op(LoadTwo(pair), picture, stored);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x),
                             Select(r.colourMask, r.colour, picture));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + x),
                             Select(r.depthMask, r.depth, stored));
            x += 4;
            pair += 2;
            continue;
        }
        const bool even = x >= loop.leftX && x <= loop.rightX;
        const bool odd = x + 1 >= loop.leftX && x + 1 <= loop.rightX;
        if (even || odd) {
            __m128i picture;
            __m128i stored;
            if (even && odd) {
                picture = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + x));
                stored = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(depths + x));
            } else {
                const std::uint32_t p0 = even ? pixels[x] : 0;
                const std::uint32_t p1 = odd ? pixels[x + 1] : 0;
                const std::uint32_t d0 = even ? depths[x] : 0;
                const std::uint32_t d1 = odd ? depths[x + 1] : 0;
                picture = _mm_setr_epi32(static_cast<int>(p0), static_cast<int>(p1), 0, 0);
                stored = _mm_setr_epi32(static_cast<int>(d0), static_cast<int>(d1), 0, 0);
            }
            const PairResult r = op(LoadOne(*pair), picture, stored);
            const __m128i outPicture = Select(r.colourMask, r.colour, picture);
            const __m128i outDepth = Select(r.depthMask, r.depth, stored);
            if (even && odd) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + x), outPicture);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(depths + x), outDepth);
            } else if (even) {
                pixels[x] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(outPicture));
                depths[x] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(outDepth));
            } else {
                pixels[x + 1] =
                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(outPicture, 4)));
                depths[x + 1] =
                    static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(outDepth, 4)));
            }
        }
        x += 2;
        pair += 1;
    }
}

__m128i Low(__m128i bytes) {
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}
__m128i High(__m128i bytes) {
    return _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
}

// Lanes where the per-pixel translucent test passes: 3.5 |ze - zo| + 1.00125 z <
// stored, as floats.
__m128i TranslucentTest(const PairIn& in, __m128i stored) {
    const __m128 swapped = _mm_shuffle_ps(in.depthF, in.depthF, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 spread = _mm_and_ps(_mm_sub_ps(in.depthF, swapped), absMask);
    const __m128 lhs =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.5f), spread),
                   _mm_mul_ps(_mm_set1_ps(std::bit_cast<float>(kNearFactorBits)), in.depthF));
    return _mm_castps_si128(_mm_cmplt_ps(lhs, _mm_castsi128_ps(stored)));
}

// colour + (((picture - colour) * weight) >> 7) per channel (8 channels), flooring.
__m128i Fade(__m128i p, __m128i c, __m128i weight) {
    return _mm_add_epi16(c, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(p, c), weight), 7));
}

__m128i FadeTowards(__m128i picture, __m128i colour, std::int16_t weight) {
    const __m128i w = _mm_set1_epi16(weight);
    return _mm_packus_epi16(Fade(Low(picture), Low(colour), w),
                            Fade(High(picture), High(colour), w));
}

// min(255, ((picture * word 0) >> 8) + word 1) per channel (8 channels).
__m128i MulAdd(__m128i p, __m128i w0, __m128i w1) {
    return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(p, w0), 8), w1);
}

__m128i MultiplyAdd(__m128i picture, __m128i word0, __m128i word1) {
    return _mm_packus_epi16(MulAdd(Low(picture), Low(word0), Low(word1)),
                            MulAdd(High(picture), High(word0), High(word1)));
}

// picture + (((word 1 - (((255 - word 0) * picture) >> 8)) * weight) >> 7) per
// channel (8 channels), flooring.
__m128i FadeMultiplied(__m128i p, __m128i w0, __m128i w1, __m128i weight) {
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), w0);
    const __m128i dimmed = _mm_srli_epi16(_mm_mullo_epi16(inverse, p), 8);
    return _mm_add_epi16(p, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(w1, dimmed), weight), 7));
}

// Lanes whose depth is kept: word 0 white and word 1 black change the colour only.
__m128i WritesDepth(const PairIn& in) {
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i white = _mm_cmpeq_epi32(_mm_and_si128(in.word0, colourMask), colourMask);
    const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(in.word1, colourMask), _mm_setzero_si128());
    return _mm_andnot_si128(_mm_and_si128(white, black), _mm_set1_epi32(-1));
}

// Lanes kept by the cut-out: no channel of word 0 has bit 7 set (alpha >= 128).
__m128i Solid(const PairIn& in) {
    return _mm_cmpeq_epi32(_mm_and_si128(in.word0, _mm_set1_epi32(0x808080)), _mm_setzero_si128());
}

PairResult Opaque(const PairIn& in, __m128i stored) {
    // depth test: strictly nearer, signed
    const __m128i pass = _mm_cmplt_epi32(in.depth, stored);
    return {in.word1, in.depth, pass, pass};
}

PairResult Transparent(const PairIn& in, __m128i picture, __m128i stored, std::int16_t weight) {
    // depth test: in front by the tolerance
    const __m128i pass = TranslucentTest(in, stored);
    return {FadeTowards(picture, in.word1, weight), in.depth, pass, pass};
}

} // namespace

void WriteOpaqueSse(E3DRowLoop& loop) {
    ReduceRightForAntialias(loop);
    ForEachPair(loop, [](const PairIn& in, __m128i, __m128i stored) { return Opaque(in, stored); });
}

void WriteTransparentSse(E3DRowLoop& loop) {
    const auto weight = static_cast<std::int16_t>(loop.transparency >> 1);
    ForEachPair(loop, [weight](const PairIn& in, __m128i picture, __m128i stored) {
        return Transparent(in, picture, stored, weight);
    });
}

void WriteMultiplySse(E3DRowLoop& loop) {
    // One tolerance for the span, from its first pair: the spread within the pair,
    // the depth change to the next row, and ze / 4096.
    const float ze = loop.span[0].depth[0];
    const float zo = loop.span[0].depth[1];
    const float rowChange = zo * zo * loop.planeNy / loop.planeK;
    const float tolerance = 3.5f * std::fabs(ze - zo) + 3.5f * std::fabs(rowChange) + ze / 4096.0f;
    const __m128 tol = _mm_set1_ps(tolerance);
    ForEachPair(loop, [tol](const PairIn& in, __m128i picture, __m128i stored) {
        // depth test: z + tolerance in front, signed
        const __m128i pass = _mm_cmplt_epi32(_mm_castps_si128(_mm_add_ps(in.depthF, tol)), stored);
        return PairResult{MultiplyAdd(picture, in.word0, in.word1), in.depth, pass,
                          _mm_and_si128(pass, WritesDepth(in))};
    });
}

void WriteMultiplyTransparentSse(E3DRowLoop& loop) {
    const auto weight = static_cast<std::int16_t>((256 - loop.transparency) >> 1);
    ForEachPair(loop, [weight](const PairIn& in, __m128i picture, __m128i stored) {
        // depth test: in front by the tolerance
        const __m128i pass = TranslucentTest(in, stored);
        const __m128i w = _mm_set1_epi16(weight);
        const __m128i colour =
            _mm_packus_epi16(FadeMultiplied(Low(picture), Low(in.word0), Low(in.word1), w),
                             FadeMultiplied(High(picture), High(in.word0), High(in.word1), w));
        return PairResult{colour, in.depth, pass, _mm_and_si128(pass, WritesDepth(in))};
    });
}

void WriteCutOutSse(E3DRowLoop& loop) {
    ForEachPair(loop, [](const PairIn& in, __m128i, __m128i stored) {
        PairResult r = Opaque(in, stored);
        r.colourMask = _mm_and_si128(r.colourMask, Solid(in));
        r.depthMask = r.colourMask;
        return r;
    });
}

void WriteCutOutTransparentSse(E3DRowLoop& loop) {
    const auto weight = static_cast<std::int16_t>(loop.transparency >> 1);
    ForEachPair(loop, [weight](const PairIn& in, __m128i picture, __m128i stored) {
        PairResult r = Transparent(in, picture, stored, weight);
        r.colourMask = _mm_and_si128(r.colourMask, Solid(in));
        r.depthMask = r.colourMask;
        return r;
    });
}

const E3DSpanFamily kE3DSpanFamilySse = {GouraudSpanSse,
                                         WriteOpaqueSse,
                                         WriteTransparentSse,
                                         WriteMultiplySse,
                                         WriteMultiplyTransparentSse,
                                         WriteCutOutSse,
                                         WriteCutOutTransparentSse,
                                         DrawGouraudOpaqueRowsSse};
