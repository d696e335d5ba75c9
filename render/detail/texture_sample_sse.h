#pragma once
// Texel sampling of the SSE textured colour stages, shared by the stages that fill
// the span buffer and the fused opaque ones that write the picture directly: the
// mapping of four pixels at a time, nearest and bilinear texels of four pixels in
// 16-bit lanes, and the combination with the Gouraud colour words of a pixel pair.
//
// Texel addresses: a texture whose sizes and stride (in pixels) fit in 15 bits is
// "compact": its indices are clamped or wrapped in 16-bit lanes and turned into
// pixel offsets row * stride + column with one multiply-add per four pixels, and
// when the right neighbours of four bilinear samples lie next to them the two texels
// of a row come in one 8-byte load. Other textures take four scalar addresses per
// fetch. Both ways sample the same texels.
//
// The fetches are kept inline: a call per four pixels would pass the texels through
// memory.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/detail/row_loop.h"
#include "render/detail/texture_registers.h"

namespace render::detail {

// One texture's fetch constants.
struct SseTexelFetch {
    const std::uint8_t* pixels;
    std::ptrdiff_t stride; // bytes; texels are 4 bytes
    // 32-bit lanes, for the scalar addresses
    __m128i widthMask;
    __m128i heightMask;
    __m128i lastColumn;
    __m128i lastRow;
    // 16-bit lanes of a compact texture: the last column in the low four words, the
    // last row in the high four; (1, stride in pixels) word pairs
    __m128i last16;
    __m128i masks16; // the width mask in the low four words, the height mask in the high four
    __m128i offsetWeights;
    bool compact;
};

inline SseTexelFetch MakeSseTexelFetch(const E3DTextureImage& image) {
    SseTexelFetch f;
    f.pixels = image.pixels;
    f.stride = image.stride;
    f.widthMask = _mm_set1_epi32(image.widthMask);
    f.heightMask = _mm_set1_epi32(image.heightMask);
    f.lastColumn = _mm_set1_epi32(image.width - 1);
    f.lastRow = _mm_set1_epi32(image.height - 1);
    constexpr std::int32_t kLimit = 0x7FFF;
    const std::int32_t stridePixels = image.stride / 4;
    f.compact = image.bytesPerPixel == 4 && image.stride % 4 == 0 && stridePixels >= -kLimit &&
                stridePixels <= kLimit && image.width >= 1 && image.width <= kLimit &&
                image.height >= 1 && image.height <= kLimit;
    const auto lc = static_cast<std::int16_t>((image.width - 1) & kLimit);
    const auto lr = static_cast<std::int16_t>((image.height - 1) & kLimit);
    f.last16 = _mm_set_epi16(lr, lr, lr, lr, lc, lc, lc, lc);
    f.masks16 = _mm_packs_epi32(f.widthMask, f.heightMask);
    f.offsetWeights = _mm_set1_epi32(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(stridePixels) << 16 | 1u));
    return f;
}

// Texels or colours of four pixels in 16-bit lanes: pixels 0 and 1, then 2 and 3.
struct SseQuad {
    __m128i low;
    __m128i high;
};

inline __m128i SseMin32(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

// Clamped into [0, last], or wrapped with the mask; the mask's period may pass the
// picture by one (a 255-wide texture has mask 255), so a wrapped index also stays
// on the picture's edge.
template <bool Wrap> __m128i SseIndex(__m128i i, __m128i mask, __m128i last) {
    if constexpr (Wrap) {
        i = _mm_and_si128(i, mask);
    } else {
        i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_set1_epi32(-1)));
    }
    return SseMin32(i, last);
}

// Columns u (four 32-bit lanes) and rows v of a compact texture as words: columns
// in the low four, rows in the high four, clamped or wrapped as SseIndex does. The
// saturating pack keeps the order of values, so clamping after it is the same.
template <bool Wrap> __m128i SseIndex16(const SseTexelFetch& f, __m128i u, __m128i v) {
    if constexpr (Wrap) {
        u = _mm_and_si128(u, f.widthMask);
        v = _mm_and_si128(v, f.heightMask);
        return _mm_min_epi16(_mm_packs_epi32(u, v), f.last16);
    } else {
        const __m128i i = _mm_max_epi16(_mm_packs_epi32(u, v), _mm_setzero_si128());
        return _mm_min_epi16(i, f.last16);
    }
}

// Pixel offsets column + row * stride of four (column, row) word pairs.
inline __m128i SseOffsets(const SseTexelFetch& f, __m128i columns, __m128i rows) {
    return _mm_madd_epi16(_mm_unpacklo_epi16(columns, rows), f.offsetWeights);
}

inline __m128i SseLoad32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return _mm_cvtsi32_si128(static_cast<int>(value));
}

inline __m128i SseWiden(__m128i bytes) {
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// The four texels at (column[i], row[i]) in 16-bit lanes.
[[gnu::always_inline]] inline SseQuad SseGather(const SseTexelFetch& f, __m128i columns,
                                                __m128i rows) {
    alignas(16) std::int32_t c[4];
    alignas(16) std::int32_t r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), columns);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), rows);
    __m128i t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = SseLoad32(f.pixels + r[i] * f.stride + c[i] * std::ptrdiff_t{4});
    }
    return SseQuad{SseWiden(_mm_unpacklo_epi32(t[0], t[1])),
                   SseWiden(_mm_unpacklo_epi32(t[2], t[3]))};
}

// The four texels at pixel offsets offsets[i] of a compact texture, 16-bit lanes.
[[gnu::always_inline]] inline SseQuad SseGatherOffsets(const SseTexelFetch& f, __m128i offsets) {
    alignas(16) std::int32_t o[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o), offsets);
    const auto at = [&](int i) { return SseLoad32(f.pixels + o[i] * std::ptrdiff_t{4}); };
    return SseQuad{SseWiden(_mm_unpacklo_epi32(at(0), at(1))),
                   SseWiden(_mm_unpacklo_epi32(at(2), at(3)))};
}

template <bool Wrap>
[[gnu::always_inline]] inline SseQuad SseNearest(const SseTexelFetch& f, __m128i u, __m128i v) {
    return SseGather(f, SseIndex<Wrap>(u, f.widthMask, f.lastColumn),
                     SseIndex<Wrap>(v, f.heightMask, f.lastRow));
}

template <bool Wrap>
[[gnu::always_inline]] inline SseQuad SseNearestCompact(const SseTexelFetch& f, __m128i u,
                                                        __m128i v) {
    const __m128i i = SseIndex16<Wrap>(f, u, v);
    return SseGatherOffsets(f, SseOffsets(f, i, _mm_srli_si128(i, 8)));
}

// a + ((b - a) * fraction) / 32768 per lane, fraction 0..32767, flooring.
inline __m128i SseLerp(__m128i a, __m128i b, __m128i fraction) {
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(b, a), 1), fraction));
}

// Four fractions f0..f3 (words, doubled: f0 f0 f1 f1 f2 f2 f3 f3) spread over the
// channel lanes of the pixel pairs 0-1 and 2-3.
inline SseQuad SseSpread(__m128i doubled) {
    return SseQuad{_mm_unpacklo_epi32(doubled, doubled), _mm_unpackhi_epi32(doubled, doubled)};
}

// Whole parts of 16.16 coordinates and their 15-bit fractions. The whole parts of
// 32-bit values fit in 16 bits, so `whole` holds them as words exactly: u0 in the
// low four, v0 in the high four.
struct SseBilinear {
    __m128i u0, v0;
    __m128i whole;
    SseQuad fu, fv;
};

inline SseBilinear SseSplit(__m128 u, __m128 v) {
    const __m128 scale = _mm_set1_ps(65536.0f);
    const __m128i fixedU = _mm_cvtps_epi32(_mm_mul_ps(u, scale));
    const __m128i fixedV = _mm_cvtps_epi32(_mm_mul_ps(v, scale));
    const __m128i low = _mm_set1_epi32(0xFFFF);
    SseBilinear b;
    b.u0 = _mm_srai_epi32(fixedU, 16);
    b.v0 = _mm_srai_epi32(fixedV, 16);
    b.whole = _mm_packs_epi32(b.u0, b.v0);
    // fu0..fu3 fv0..fv3, at most 0x7FFF: the pack keeps them
    const __m128i fractions = _mm_packs_epi32(_mm_srli_epi32(_mm_and_si128(fixedU, low), 1),
                                              _mm_srli_epi32(_mm_and_si128(fixedV, low), 1));
    b.fu = SseSpread(_mm_unpacklo_epi16(fractions, fractions));
    b.fv = SseSpread(_mm_unpackhi_epi16(fractions, fractions));
    return b;
}

// The whole parts of SseSplit as compact texture indices, columns in the low four
// words and rows in the high four: the texels themselves, or (Next) their right and
// lower neighbours, clamped or wrapped as SseIndex16 does. A whole part of 32767
// has its neighbour at 32768, which clamps as 32767 does and wraps to 0 under any
// mask of a compact texture; the saturating and the wrapping add give just that.
template <bool Wrap, bool Next>
inline __m128i SseIndexWords(const SseTexelFetch& f, __m128i whole) {
    if constexpr (Wrap) {
        if constexpr (Next) {
            whole = _mm_add_epi16(whole, _mm_set1_epi16(1));
        }
        return _mm_min_epi16(_mm_and_si128(whole, f.masks16), f.last16);
    } else {
        if constexpr (Next) {
            whole = _mm_adds_epi16(whole, _mm_set1_epi16(1));
        }
        return _mm_min_epi16(_mm_max_epi16(whole, _mm_setzero_si128()), f.last16);
    }
}

// The bilinear texel of two pixels from their four texels: row 0 as [t00 t00' t10
// t10'] and row 1 as [t01 t01' t11 t11'] (bytes, the second pixel primed).
inline __m128i SseBlendPair(__m128i row0, __m128i row1, __m128i fu, __m128i fv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = SseLerp(_mm_unpacklo_epi8(row0, zero), _mm_unpackhi_epi8(row0, zero), fu);
    const __m128i bottom =
        SseLerp(_mm_unpacklo_epi8(row1, zero), _mm_unpackhi_epi8(row1, zero), fu);
    return SseLerp(top, bottom, fv);
}

// Bilinear texels by four scalar addresses per corner.
template <bool Wrap>
[[gnu::always_inline]] inline SseQuad SseSmooth(const SseTexelFetch& f, const SseBilinear& b) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i c0 = SseIndex<Wrap>(b.u0, f.widthMask, f.lastColumn);
    const __m128i c1 = SseIndex<Wrap>(_mm_add_epi32(b.u0, one), f.widthMask, f.lastColumn);
    const __m128i r0 = SseIndex<Wrap>(b.v0, f.heightMask, f.lastRow);
    const __m128i r1 = SseIndex<Wrap>(_mm_add_epi32(b.v0, one), f.heightMask, f.lastRow);
    const SseQuad t00 = SseGather(f, c0, r0);
    const SseQuad t10 = SseGather(f, c1, r0);
    const SseQuad t01 = SseGather(f, c0, r1);
    const SseQuad t11 = SseGather(f, c1, r1);
    SseQuad out;
    out.low =
        SseLerp(SseLerp(t00.low, t10.low, b.fu.low), SseLerp(t01.low, t11.low, b.fu.low), b.fv.low);
    out.high = SseLerp(SseLerp(t00.high, t10.high, b.fu.high),
                       SseLerp(t01.high, t11.high, b.fu.high), b.fv.high);
    return out;
}

// Bilinear texels of a compact texture. Where every right neighbour is the next
// texel of its row, the two texels of a row come in one 8-byte load; otherwise (an
// edge clamped or wrapped) each corner is fetched on its own.
template <bool Wrap>
[[gnu::always_inline]] inline SseQuad SseSmoothCompact(const SseTexelFetch& f,
                                                       const SseBilinear& b) {
    const __m128i at0 = SseIndexWords<Wrap, false>(f, b.whole); // c0 | r0
    const __m128i at1 = SseIndexWords<Wrap, true>(f, b.whole);  // c1 | r1
    const __m128i r0 = _mm_srli_si128(at0, 8);
    const __m128i r1 = _mm_srli_si128(at1, 8);
    alignas(16) std::int32_t o00[4];
    alignas(16) std::int32_t o01[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o00), SseOffsets(f, at0, r0));
    const __m128i next = _mm_cmpeq_epi16(_mm_sub_epi16(at1, at0), _mm_set1_epi16(1));
    const int nextMask = _mm_movemask_epi8(next);
    const std::uint8_t* base = f.pixels;
    const auto two = [base](std::int32_t offset) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + offset * std::ptrdiff_t{4}));
    };
    const auto one32 = [base](std::int32_t offset) {
        return SseLoad32(base + offset * std::ptrdiff_t{4});
    };
    // rows 0 and 1 of pixels i and i + 1 as [t00 t00' t10 t10'] and [t01 t01' t11 t11']
    __m128i row0Low, row1Low, row0High, row1High;
    if (nextMask == 0xFFFF) {
        // right and lower neighbours all next: the lower row one stride on
        const std::ptrdiff_t down = f.stride;
        const auto pair = [base](std::int32_t offset) { return base + offset * std::ptrdiff_t{4}; };
        const auto twoAt = [](const std::uint8_t* p) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        };
        const std::uint8_t* p0 = pair(o00[0]);
        const std::uint8_t* p1 = pair(o00[1]);
        const std::uint8_t* p2 = pair(o00[2]);
        const std::uint8_t* p3 = pair(o00[3]);
        row0Low = _mm_unpacklo_epi32(twoAt(p0), twoAt(p1));
        row1Low = _mm_unpacklo_epi32(twoAt(p0 + down), twoAt(p1 + down));
        row0High = _mm_unpacklo_epi32(twoAt(p2), twoAt(p3));
        row1High = _mm_unpacklo_epi32(twoAt(p2 + down), twoAt(p3 + down));
        return SseQuad{SseBlendPair(row0Low, row1Low, b.fu.low, b.fv.low),
                       SseBlendPair(row0High, row1High, b.fu.high, b.fv.high)};
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(o01), SseOffsets(f, at0, r1));
    if ((nextMask & 0xFF) == 0xFF) {
        row0Low = _mm_unpacklo_epi32(two(o00[0]), two(o00[1]));
        row1Low = _mm_unpacklo_epi32(two(o01[0]), two(o01[1]));
        row0High = _mm_unpacklo_epi32(two(o00[2]), two(o00[3]));
        row1High = _mm_unpacklo_epi32(two(o01[2]), two(o01[3]));
    } else {
        alignas(16) std::int32_t o10[4];
        alignas(16) std::int32_t o11[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o10), SseOffsets(f, at1, r0));
        _mm_store_si128(reinterpret_cast<__m128i*>(o11), SseOffsets(f, at1, r1));
        const auto corners = [&](const std::int32_t* left, const std::int32_t* right, int i) {
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(one32(left[i]), one32(left[i + 1])),
                                      _mm_unpacklo_epi32(one32(right[i]), one32(right[i + 1])));
        };
        row0Low = corners(o00, o10, 0);
        row1Low = corners(o01, o11, 0);
        row0High = corners(o00, o10, 2);
        row1High = corners(o01, o11, 2);
    }
    return SseQuad{SseBlendPair(row0Low, row1Low, b.fu.low, b.fv.low),
                   SseBlendPair(row0High, row1High, b.fu.high, b.fv.high)};
}

// Texels of four pixels at (u, v), and the emission texels at the same indices in
// the emission texture's own tiling. Compact: both textures are.
template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void SseTexels(const SseTexelFetch& diffuse,
                                             const SseTexelFetch& emission, __m128 u, __m128 v,
                                             SseQuad& texels, SseQuad& glow) {
    if constexpr (Smoothing) {
        const SseBilinear b = SseSplit(u, v);
        if constexpr (Compact) {
            texels = SseSmoothCompact<Wrap>(diffuse, b);
            if constexpr (Emission) {
                glow = SseSmoothCompact<true>(emission, b);
            }
        } else {
            texels = SseSmooth<Wrap>(diffuse, b);
            if constexpr (Emission) {
                glow = SseSmooth<true>(emission, b);
            }
        }
    } else {
        const __m128i iu = _mm_cvtps_epi32(u);
        const __m128i iv = _mm_cvtps_epi32(v);
        if constexpr (Compact) {
            texels = SseNearestCompact<Wrap>(diffuse, iu, iv);
            if constexpr (Emission) {
                glow = SseNearestCompact<true>(emission, iu, iv);
            }
        } else {
            texels = SseNearest<Wrap>(diffuse, iu, iv);
            if constexpr (Emission) {
                glow = SseNearest<true>(emission, iu, iv);
            }
        }
    }
}

// The mapping of four pixels at a time: numerators and denominator from the span's
// first even column on, one refined reciprocal per pixel.
struct SseMapping {
    __m128 un, vn, wd;
    __m128 unStep, vnStep, wdStep;
    __m128 depthNumerator;
};

// What the mapping of every row of a primitive shares: the x coefficients of the
// numerators and the denominator in single precision, their multiples for the four
// lanes of a group and for a whole group, and the planes in double precision for
// each row's start (u and v side by side). A group may start at the odd column
// after the row's even start: its lanes are then 1, 2, 3 and 4 steps on (lanes[1]),
// which gives every pixel the very sum a group from the even column gives it (the
// fourth lane's 4 x coefficient is the group step, and the even group's first lane
// adds 0 x coefficient).
struct SseLaneSteps {
    __m128 un, vn, wd;
};

struct SseMappingSteps {
    SseLaneSteps lanes[2];         // from an even, an odd first column
    __m128 unStep, vnStep, wdStep; // 4 times the x coefficient
    __m128 depthNumerator;
    __m128d uvPerX, uvPerY, uvConstant;
    double wPerX, wPerY, wConstant;
};

inline SseMappingSteps MakeSseMappingSteps(const E3DTextureRegisters& t) {
    const __m128 even = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 odd = _mm_set_ps(4.0f, 3.0f, 2.0f, 1.0f);
    SseMappingSteps s;
    const auto steps = [&](const E3DMappingPlane& p, __m128 SseLaneSteps::*lanes, __m128& step4) {
        const __m128 perX = _mm_set1_ps(static_cast<float>(p.perX));
        s.lanes[0].*lanes = _mm_mul_ps(even, perX);
        s.lanes[1].*lanes = _mm_mul_ps(odd, perX);
        step4 = _mm_mul_ps(_mm_set1_ps(4.0f), perX);
    };
    steps(t.u, &SseLaneSteps::un, s.unStep);
    steps(t.v, &SseLaneSteps::vn, s.vnStep);
    steps(t.w, &SseLaneSteps::wd, s.wdStep);
    s.depthNumerator = _mm_set1_ps(static_cast<float>(t.depthNumerator));
    s.uvPerX = _mm_setr_pd(t.u.perX, t.v.perX);
    s.uvPerY = _mm_setr_pd(t.u.perY, t.v.perY);
    s.uvConstant = _mm_setr_pd(t.u.constant, t.v.constant);
    s.wPerX = t.w.perX;
    s.wPerY = t.w.perY;
    s.wConstant = t.w.constant;
    return s;
}

// The mapping of row y for groups from `column` on, the planes' starts taken at the
// even column at or left of it. Each start is the plane's value perX * x + perY * y
// + constant in double precision, in that order, rounded once to single precision:
// the packed operations round each lane as the scalar ones do.
inline SseMapping SseMappingFrom(const SseMappingSteps& s, std::int32_t column, std::int32_t y) {
    const double x0 = column & ~1;
    const double row = y;
    const __m128d uv = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(s.uvPerX, _mm_set1_pd(x0)), _mm_mul_pd(s.uvPerY, _mm_set1_pd(row))),
        s.uvConstant);
    const __m128 uvStart = _mm_cvtpd_ps(uv); // u, v, 0, 0
    const auto w = static_cast<float>(s.wPerX * x0 + s.wPerY * row + s.wConstant);
    const SseLaneSteps& lanes = s.lanes[column & 1];
    SseMapping m;
    m.un = _mm_add_ps(_mm_shuffle_ps(uvStart, uvStart, _MM_SHUFFLE(0, 0, 0, 0)), lanes.un);
    m.vn = _mm_add_ps(_mm_shuffle_ps(uvStart, uvStart, _MM_SHUFFLE(1, 1, 1, 1)), lanes.vn);
    m.wd = _mm_add_ps(_mm_set1_ps(w), lanes.wd);
    m.unStep = s.unStep;
    m.vnStep = s.vnStep;
    m.wdStep = s.wdStep;
    m.depthNumerator = s.depthNumerator;
    return m;
}

// The mapping of row y from the even column `first` on.
inline SseMapping SseMappingAt(const SseMappingSteps& s, std::int32_t first, std::int32_t y) {
    return SseMappingFrom(s, first, y);
}

inline SseMapping MakeSseMapping(const E3DTextureRegisters& t, std::int32_t first, std::int32_t y) {
    return SseMappingAt(MakeSseMappingSteps(t), first, y);
}

// u, v and depth of the next four pixels.
struct SsePoints {
    __m128 u, v, depth;
};

inline SsePoints SseNextPoints(SseMapping& m) {
    __m128 r = _mm_rcp_ps(m.wd);
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(m.wd, r)));
    const SsePoints p{_mm_mul_ps(m.un, r), _mm_mul_ps(m.vn, r), _mm_mul_ps(m.depthNumerator, r)};
    m.un = _mm_add_ps(m.un, m.unStep);
    m.vn = _mm_add_ps(m.vn, m.vnStep);
    m.wd = _mm_add_ps(m.wd, m.wdStep);
    return p;
}

// What a pixel pair's colour needs besides its texels.
struct SsePairConstants {
    __m128i colourLanes; // 0xFFFF in channels blue, green, red of both pixels
    __m128i alphaLanes;  // 0xFFFF in the fourth channel of both pixels
    __m128i c255;
    __m128i emissionWeight;
};

inline SsePairConstants MakeSsePairConstants(std::int32_t emissionWeight) {
    SsePairConstants k;
    k.colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    k.alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    k.c255 = _mm_set1_epi16(255);
    k.emissionWeight = _mm_set1_epi16(static_cast<std::int16_t>(emissionWeight));
    return k;
}

// The Gouraud accumulators of a pixel pair: word 0 of both pixels, word 1 of both.
struct SseGouraud {
    __m128i acc0, acc1;
    __m128i step0, step1;
};

inline SseGouraud MakeSseGouraud(const E3DRowLoop& loop) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraud));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraudStep));
    const __m128i g1 = _mm_adds_epi16(g, s);
    return SseGouraud{_mm_unpacklo_epi64(g, g1), _mm_unpackhi_epi64(g, g1),
                      _mm_unpacklo_epi64(s, s), _mm_unpackhi_epi64(s, s)};
}

// Two sequential saturating steps: the accumulators of a pair move to the next pair.
inline void SseNextPair(SseGouraud& g) {
    g.acc0 = _mm_adds_epi16(_mm_adds_epi16(g.acc0, g.step0), g.step0);
    g.acc1 = _mm_adds_epi16(_mm_adds_epi16(g.acc1, g.step1), g.step1);
}

// Channel values 0..255 of a colour word pair from 8.7 accumulators. A 16-bit
// accumulator shifted by 7 is at most 255 already: only the negative ones need
// clamping.
inline __m128i SseChannels(__m128i accumulators) {
    return _mm_max_epi16(_mm_srai_epi16(accumulators, 7), _mm_setzero_si128());
}

// 255 - alpha of each pixel in its three colour channels.
inline __m128i SseBehind(__m128i texels, const SsePairConstants& k) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texels, _MM_SHUFFLE(3, 3, 3, 3)),
                                              _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_and_si128(_mm_sub_epi16(k.c255, alpha), k.colourLanes);
}

// The colour of a pixel pair in 16-bit lanes, above 255 where the final pack
// saturates: (texel * w0) >> 8 + w1, plus the weighted emission texel; the fourth
// channel anything, for the caller to clear (after the pack, for four pixels at once).
template <bool Emission>
__m128i SseColourUnmasked(__m128i texels, __m128i glow, __m128i w0, __m128i w1,
                          const SsePairConstants& k) {
    __m128i colour = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(texels, w0), 8), w1);
    if constexpr (Emission) {
        // (emission * E) >> 8 over 24 bits of product, then at most 255
        const __m128i low = _mm_mullo_epi16(glow, k.emissionWeight);
        const __m128i high = _mm_mulhi_epu16(glow, k.emissionWeight);
        __m128i added = _mm_or_si128(_mm_srli_epi16(low, 8), _mm_slli_epi16(high, 8));
        added = _mm_sub_epi16(added, _mm_subs_epu16(added, k.c255));
        colour = _mm_add_epi16(colour, added);
    }
    return colour;
}

// SseColourUnmasked with the fourth channel 0.
template <bool Emission>
__m128i SseColour(__m128i texels, __m128i glow, __m128i w0, __m128i w1, const SsePairConstants& k) {
    return _mm_and_si128(SseColourUnmasked<Emission>(texels, glow, w0, w1, k), k.colourLanes);
}

} // namespace render::detail
