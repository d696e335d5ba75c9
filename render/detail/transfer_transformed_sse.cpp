// The transformed transfer's finishing step in SSE2: per row, the columns where the
// source point lies inside the source rectangle are found at once (the point moves
// linearly along the row, so they form one run), and that run is drawn four pixels at
// a time: four texels gathered by scalar loads, the depth test as an unsigned compare,
// and the composition in 16-bit lanes with the plain twin's rounding.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "render/detail/transfer_transformed.h"
#include "render/scan_edges.h"

namespace render::detail {

namespace {

// The columns k of a row, 0 <= k < n, whose value f0 + k * df lies in [0, limit); empty
// when first > last. The two ends are values the pixel loop steps through too, and the
// quotients' operands lie between them and the limit, so nothing overflows that the
// stepping would not; the quotients have positive operands, so they round down.
struct Run {
    std::int64_t first;
    std::int64_t last;
};

Run InsideRun(std::int64_t f0, std::int64_t df, std::int64_t limit, std::int64_t n) {
    constexpr Run kEmpty{1, 0};
    const std::int64_t fn = f0 + (n - 1) * df;
    if (df == 0) {
        return f0 >= 0 && f0 < limit ? Run{0, n - 1} : kEmpty;
    }
    if (df > 0) {
        if (fn < 0 || f0 >= limit) {
            return kEmpty;
        }
        // The first k with f >= 0, the last with f <= limit - 1.
        const std::int64_t first = f0 >= 0 ? 0 : (-f0 + df - 1) / df;
        const std::int64_t last = fn < limit ? n - 1 : (limit - 1 - f0) / df;
        return {first, last};
    }
    const std::int64_t e = -df;
    if (f0 < 0 || fn >= limit) {
        return kEmpty;
    }
    // The first k with f <= limit - 1, the last with f >= 0.
    const std::int64_t first = f0 < limit ? 0 : (f0 - (limit - 1) + e - 1) / e;
    const std::int64_t last = fn >= 0 ? n - 1 : f0 / e;
    return {first, last};
}

enum class Composition { AlphaOntoAlpha, Over, Opaque, Blend };

// What the compositions need, in registers.
struct Lanes {
    __m128i fade;      // 256 - t in every 16-bit lane (source scaling, blend source weight)
    __m128i strength;  // t in every 16-bit lane (blend target weight)
    __m128i alphaByte; // the blend's fourth byte, 255 * (256 - t) / 256
    bool faded;        // t > 0: the source is scaled first
};

__m128i AlphaMask() {
    return _mm_set1_epi32(static_cast<int>(0xFF000000u));
}

// Each 16-bit lane times `factor`, shifted right by 8; products stay below 2^16.
__m128i MulShift(__m128i lanes, __m128i factor) {
    return _mm_srli_epi16(_mm_mullo_epi16(lanes, factor), 8);
}

// The fourth lane of each pixel in all four of its lanes.
__m128i SpreadAlpha(__m128i lanes) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
}

// Premultiplied over on two pixels in 16-bit lanes: min(255, target * (256 - alpha) / 256
// + source), the saturation left to the pack.
__m128i OverLanes(__m128i target, __m128i source, const Lanes& k) {
    if (k.faded) {
        source = MulShift(source, k.fade);
    }
    const __m128i weight = _mm_sub_epi16(_mm_set1_epi16(256), SpreadAlpha(source));
    return _mm_add_epi16(MulShift(target, weight), source);
}

// Alpha onto alpha on two pixels: min(255, source + target * (255 - alpha) / 255), the
// division rounded to nearest as (x + 128 + ((x + 128) >> 8)) >> 8, all four channels.
__m128i OntoAlphaLanes(__m128i target, __m128i source, const Lanes& k) {
    if (k.faded) {
        source = MulShift(source, k.fade);
    }
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), SpreadAlpha(source));
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(target, keep), _mm_set1_epi16(128));
    x = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    return _mm_add_epi16(x, source);
}

// The table blend on two pixels: target * t / 256 + source * (256 - t) / 256.
__m128i BlendLanes(__m128i target, __m128i source, const Lanes& k) {
    return _mm_add_epi16(MulShift(target, k.strength), MulShift(source, k.fade));
}

// Up to four pixels composed; lanes of pixels not drawn are computed and thrown away.
template <Composition kind> __m128i Compose(__m128i target, __m128i source, const Lanes& k) {
    if constexpr (kind == Composition::Opaque) {
        return _mm_or_si128(source, AlphaMask());
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i tlo = _mm_unpacklo_epi8(target, zero);
        const __m128i thi = _mm_unpackhi_epi8(target, zero);
        const __m128i slo = _mm_unpacklo_epi8(source, zero);
        const __m128i shi = _mm_unpackhi_epi8(source, zero);
        if constexpr (kind == Composition::AlphaOntoAlpha) {
            return _mm_packus_epi16(OntoAlphaLanes(tlo, slo, k), OntoAlphaLanes(thi, shi, k));
        } else if constexpr (kind == Composition::Over) {
            // The target keeps its fourth byte.
            const __m128i colour = _mm_packus_epi16(OverLanes(tlo, slo, k), OverLanes(thi, shi, k));
            return _mm_or_si128(_mm_andnot_si128(AlphaMask(), colour),
                                _mm_and_si128(target, AlphaMask()));
        } else {
            const __m128i colour =
                _mm_packus_epi16(BlendLanes(tlo, slo, k), BlendLanes(thi, shi, k));
            return _mm_or_si128(_mm_andnot_si128(AlphaMask(), colour), k.alphaByte);
        }
    }
}

// The part of one row's span inside the source rectangle.
struct RowRun {
    std::uint32_t* out;      // the target row, indexed by column
    std::uint32_t* depthRow; // the depth row, or null without the test
    std::int32_t x;          // first column
    std::int64_t count;
    std::int64_t u; // the first column's source point, 16.16
    std::int64_t v;
};

// Texel addressing: the source rectangle's top-left texel and the source stride.
struct Texels {
    const std::uint8_t* origin;
    std::ptrdiff_t stride;
    std::uint32_t At(std::int64_t u, std::int64_t v) const {
        std::uint32_t texel;
        std::memcpy(&texel, origin + (v >> 16) * stride + 4 * (u >> 16), 4);
        return texel;
    }
};

template <Composition kind, bool depthTest>
void DrawRun(const RowRun& run, const Texels& texels, std::int64_t du, std::int64_t dv,
             std::uint32_t depthValue, const Lanes& k) {
    std::uint32_t* out = run.out + run.x;
    std::uint32_t* depth = depthTest ? run.depthRow + run.x : nullptr;
    std::int64_t u = run.u;
    std::int64_t v = run.v;
    std::int64_t left = run.count;
    // Depths compare unsigned: both sides moved by 2^31 compare alike as signed.
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i ourDepth = _mm_set1_epi32(static_cast<int>(depthValue));
    const __m128i biasedDepth = _mm_xor_si128(ourDepth, bias);
    for (; left >= 4; left -= 4, out += 4, u += 4 * du, v += 4 * dv) {
        __m128i hidden = _mm_setzero_si128();
        __m128i stored = _mm_setzero_si128();
        if constexpr (depthTest) {
            stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
            hidden = _mm_cmpgt_epi32(biasedDepth, _mm_xor_si128(stored, bias));
            if (_mm_movemask_epi8(hidden) == 0xFFFF) {
                depth += 4;
                continue;
            }
        }
        const __m128i source = _mm_setr_epi32(static_cast<int>(texels.At(u, v)),
                                              static_cast<int>(texels.At(u + du, v + dv)),
                                              static_cast<int>(texels.At(u + 2 * du, v + 2 * dv)),
                                              static_cast<int>(texels.At(u + 3 * du, v + 3 * dv)));
        const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        __m128i result = Compose<kind>(target, source, k);
        if constexpr (depthTest) {
            result = _mm_or_si128(_mm_and_si128(hidden, target), _mm_andnot_si128(hidden, result));
            const __m128i depths =
                _mm_or_si128(_mm_and_si128(hidden, stored), _mm_andnot_si128(hidden, ourDepth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth), depths);
            depth += 4;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    }
    for (; left > 0; --left, ++out, u += du, v += dv) {
        if constexpr (depthTest) {
            if (depthValue > *depth) {
                ++depth;
                continue;
            }
            *depth++ = depthValue;
        }
        const __m128i one = Compose<kind>(_mm_cvtsi32_si128(static_cast<int>(*out)),
                                          _mm_cvtsi32_si128(static_cast<int>(texels.At(u, v))), k);
        *out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(one));
    }
}

using RunRoutine = void (*)(const RowRun&, const Texels&, std::int64_t, std::int64_t, std::uint32_t,
                            const Lanes&);

template <Composition kind> RunRoutine PickDepth(bool depthTest) {
    return depthTest ? DrawRun<kind, true> : DrawRun<kind, false>;
}

// Asks for the lines of columns [left, right] of a row (a prefetch never faults).
void PrefetchColumns(const std::uint8_t* row, std::int32_t left, std::int32_t right) {
    const auto first =
        reinterpret_cast<std::uintptr_t>(row + 4 * static_cast<std::ptrdiff_t>(left)) &
        ~std::uintptr_t{63};
    const auto last =
        reinterpret_cast<std::uintptr_t>(row + 4 * static_cast<std::ptrdiff_t>(right));
    for (std::uintptr_t line = first; line <= last; line += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
    }
}

// The bytes an image's rows span, whatever the sign of its stride.
struct Extent {
    std::uintptr_t begin;
    std::uintptr_t end;
};

Extent ExtentOf(const ZEKImageInfo& image) {
    const auto first = reinterpret_cast<std::uintptr_t>(image.pixels);
    const auto last = reinterpret_cast<std::uintptr_t>(TransferRowAt(image, image.height - 1));
    const auto bytes = static_cast<std::uintptr_t>(image.width) * 4;
    return {std::min(first, last), std::max(first, last) + bytes};
}

bool Overlap(const Extent& a, const Extent& b) {
    return a.begin < b.end && b.begin < a.end;
}

// How far ahead the target and depth lines are asked for.
constexpr std::int32_t kRowsAhead = 2;

} // namespace

void FinishTransformedSse(ZEKDrawingContext* dc) {
    auto& s = dc->state;
    const ZEKImageInfo& src = s.sourceView;
    ZEKImageInfo& dst = *s.target;
    const auto [alpha, ontoAlpha, depthTest, w, h, firstRow, lastRow] = ReadTransformedWork(s);
    // A group reads four texels before it writes four pixels: where the images share
    // memory that order would show.
    const Extent source = ExtentOf(src);
    const Extent target = ExtentOf(dst);
    if (Overlap(source, target) || (depthTest && (Overlap(ExtentOf(*s.depth), source) ||
                                                  Overlap(ExtentOf(*s.depth), target)))) {
        FinishTransformedPlain(dc);
        return;
    }
    const std::int32_t t = s.transparency;
    const Lanes k{
        _mm_set1_epi16(static_cast<short>(256 - t)), _mm_set1_epi16(static_cast<short>(t)),
        _mm_set1_epi32(static_cast<int>(((255u * static_cast<std::uint32_t>(256 - t)) >> 8) << 24)),
        t > 0};
    RunRoutine drawRun;
    if (ontoAlpha) {
        drawRun = PickDepth<Composition::AlphaOntoAlpha>(depthTest);
    } else if (alpha) {
        drawRun = PickDepth<Composition::Over>(depthTest);
    } else if (t == 0) {
        drawRun = PickDepth<Composition::Opaque>(depthTest);
    } else {
        drawRun = PickDepth<Composition::Blend>(depthTest);
    }
    const Texels texels{TransferRowAt(src, s.sourceBox.top) +
                            4 * static_cast<std::ptrdiff_t>(s.sourceBox.left),
                        static_cast<std::ptrdiff_t>(src.stride)};
    const std::int64_t du = s.inverse[0];
    const std::int64_t dv = s.inverse[1];
    for (std::int32_t y = firstRow; y <= lastRow; ++y) {
        const ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
        if (y + kRowsAhead <= lastRow) {
            // Sprites land all over the frame: their target and depth lines are rarely
            // in the cache when the row comes.
            const std::int32_t ahead = y + kRowsAhead;
            const ZEKRowRecord& next = *RowBufferRecord(s.rowBuffer, ahead);
            if (next.leftX <= next.rightX) {
                PrefetchColumns(TransferRowAt(dst, ahead), next.leftX, next.rightX);
                if (depthTest) {
                    PrefetchColumns(TransferRowAt(*s.depth, ahead), next.leftX, next.rightX);
                }
            }
        }
        const std::int64_t n = static_cast<std::int64_t>(r.rightX) - r.leftX + 1;
        if (n <= 0) {
            continue;
        }
        // The row start as the plain twin steps from it.
        std::int64_t u;
        std::int64_t v;
        TransferSourcePoint(s, r.leftX, y, u, v);
        const Run inU = InsideRun(u, du, w << 16, n);
        const Run inV = InsideRun(v, dv, h << 16, n);
        const std::int64_t first = std::max(inU.first, inV.first);
        const std::int64_t last = std::min(inU.last, inV.last);
        if (first > last) {
            continue;
        }
        RowRun run;
        run.out = reinterpret_cast<std::uint32_t*>(TransferRowAt(dst, y));
        run.depthRow =
            depthTest ? reinterpret_cast<std::uint32_t*>(TransferRowAt(*s.depth, y)) : nullptr;
        run.x = r.leftX + static_cast<std::int32_t>(first);
        run.count = last - first + 1;
        run.u = u + first * du;
        run.v = v + first * dv;
        drawRun(run, texels, du, dv, s.depthValue, k);
    }
}

} // namespace render::detail
