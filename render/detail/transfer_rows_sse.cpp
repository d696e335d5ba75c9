// SSE2 row routines of the drawing context: 32-bit copy, blend and premultiplied
// over, and the MMX-named blended span fill. Four pixels per step; the tails take
// the same arithmetic one pixel at a time.
#include <emmintrin.h>

#include <cassert>
#include <cstring>

#include "render/detail/transfer_rows.h"

namespace render::detail {

namespace {

// Processes 32-bit pixels four at a time by widening their bytes to 16-bit lanes, multiplying,
// shifting right by 8 and packing back with saturation. Each routine first turns the context's or
// caller's parameters into constant vectors, then runs a loop of four and a tail of up to three
// pixels through the same helper, so a pixel's result does not depend on its place in the row.
// Loads and stores are unaligned, so a row may start at any address.
__m128i Load4(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store4(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The upper twelve bytes become zero, which lets the four-pixel helpers run unchanged on one
// pixel.
__m128i Load1(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
// Just four bytes are written, so the tail never touches memory past the row.
void Store1(std::uint8_t* p, __m128i v) {
    const std::int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

// Each 16-bit lane times `factor` (lane by lane), shifted right by 8.
__m128i MulShift(__m128i lanes, __m128i factor) {
    // A byte times at most 256 is at most 65280, which fits an unsigned 16-bit lane. The shift
    // must be the logical one, since an arithmetic shift would treat products from 32768 up as
    // negative.
    return _mm_srli_epi16(_mm_mullo_epi16(lanes, factor), 8);
}

// out = (target * t >> 8) + (source * (256 - t) >> 8), alpha byte replaced.
__m128i Blend(__m128i target, __m128i source, __m128i t, __m128i rest, __m128i alphaByte,
              __m128i alphaMask) {
    // The factors t and rest must add up to 256, which keeps each sum within 255; two bytes of 255
    // at t = 128 give 127 + 127 = 254.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(MulShift(_mm_unpacklo_epi8(target, zero), t),
                                     MulShift(_mm_unpacklo_epi8(source, zero), rest));
    const __m128i hi = _mm_add_epi16(MulShift(_mm_unpackhi_epi8(target, zero), t),
                                     MulShift(_mm_unpackhi_epi8(source, zero), rest));
    const __m128i out = _mm_packus_epi16(lo, hi);
    return _mm_or_si128(_mm_andnot_si128(alphaMask, out), alphaByte);
}

// Premultiplied over on two pixels in 16-bit lanes.
__m128i OverLanes(__m128i target, __m128i source, __m128i fade, bool faded) {
    // Fading comes before alpha is read, so the target's weight follows the faded alpha.
    if (faded) {
        source = MulShift(source, fade);
    }
    // Selector 0xFF copies lane 3, the alpha, over all four lanes of each pixel.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, 0xFF), 0xFF);
    const __m128i weight = _mm_sub_epi16(_mm_set1_epi16(256), alpha);
    // A sum can reach 510 when a source channel exceeds its alpha. It still fits the lane, and the
    // later pack to bytes clamps it to 255.
    return _mm_adds_epu16(MulShift(target, weight), source);
}

// Over on four pixels: colour bytes from the formula; the fourth byte keeps the
// target's, except 0 where the (faded) source is opaque.
__m128i Over(__m128i target, __m128i source, __m128i fade, bool faded) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        OverLanes(_mm_unpacklo_epi8(target, zero), _mm_unpacklo_epi8(source, zero), fade, faded);
    const __m128i hi =
        OverLanes(_mm_unpackhi_epi8(target, zero), _mm_unpackhi_epi8(source, zero), fade, faded);
    const __m128i colour = _mm_packus_epi16(lo, hi);
    // OverLanes does not hand back its faded source, so it is rebuilt as bytes for the opacity
    // test.
    __m128i fadedSource = source;
    if (faded) {
        fadedSource = _mm_packus_epi16(MulShift(_mm_unpacklo_epi8(source, zero), fade),
                                       MulShift(_mm_unpackhi_epi8(source, zero), fade));
    }
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // With the colours masked off, the 32-bit compare matches exactly when alpha is 255. Any fade
    // with t of 1 or more brings alpha to 254 or less, so the zero byte arises just for unfaded
    // sources.
    const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(fadedSource, alphaMask), alphaMask);
    const __m128i keptAlpha = _mm_andnot_si128(opaque, _mm_and_si128(target, alphaMask));
    return _mm_or_si128(_mm_andnot_si128(alphaMask, colour), keptAlpha);
}

} // namespace

void TransferCopy32Sse(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                       const ZEKDrawingContext* dc) {
    // A source without alpha becomes opaque in a target that has it.
    const bool opaque = (dc->state.sourceView.format & kZEKFormatAlpha) == 0 &&
                        (dc->state.targetView.format & kZEKFormatAlpha) != 0;
    // A zero fill makes the OR a no-op, so one loop serves both cases and the source's fourth byte
    // passes through.
    const __m128i fill = _mm_set1_epi32(opaque ? static_cast<int>(0xFF000000u) : 0);
    std::int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        Store4(dst + 4 * x, _mm_or_si128(Load4(src + 4 * x), fill));
    }
    for (; x < count; ++x) {
        Store1(dst + 4 * x, _mm_or_si128(Load1(src + 4 * x), fill));
    }
}

void TransferBlend32Sse(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                        const ZEKDrawingContext* dc) {
    // Transparency is used as it comes and must lie in 0..256, or the two weights leave the range
    // MulShift can hold.
    const std::int32_t t = dc->state.transparency;
    const __m128i tv = _mm_set1_epi16(static_cast<short>(t));
    const __m128i rest = _mm_set1_epi16(static_cast<short>(256 - t));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // The alpha written is the same for the whole row: at t = 64 it is 255 * 192 >> 8 = 191,
    // whatever the source or target held.
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(((255u * (256 - t)) >> 8) << 24));
    std::int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        Store4(dst + 4 * x,
               Blend(Load4(dst + 4 * x), Load4(src + 4 * x), tv, rest, alphaByte, alphaMask));
    }
    for (; x < count; ++x) {
        Store1(dst + 4 * x,
               Blend(Load1(dst + 4 * x), Load1(src + 4 * x), tv, rest, alphaByte, alphaMask));
    }
}

void TransferOver32Sse(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                       const ZEKDrawingContext* dc) {
    const std::int32_t t = dc->state.transparency;
    // At t = 0 the fade factor would be 256 and change nothing, so the extra multiplies are
    // skipped.
    const bool faded = t > 0;
    const __m128i fade = _mm_set1_epi16(static_cast<short>(256 - t));
    std::int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        Store4(dst + 4 * x, Over(Load4(dst + 4 * x), Load4(src + 4 * x), fade, faded));
    }
    for (; x < count; ++x) {
        Store1(dst + 4 * x, Over(Load1(dst + 4 * x), Load1(src + 4 * x), fade, faded));
    }
}

void FillSpanBlend32Mmx(std::uint8_t* dst, std::int32_t count, [[maybe_unused]] std::int32_t bits,
                        std::uint32_t colour, std::int32_t transparency, bool alphaTarget) {
    // The parameter is there so that the signature matches FillSpanBlendPlain; the pixel step
    // below is fixed at four bytes.
    assert(bits == 32);
    std::int32_t o = 256 - transparency;
    o = o < 0 ? 0 : (o > 256 ? 256 : o);
    const std::int32_t coverage = static_cast<std::int32_t>(((colour >> 24) * o) >> 8);
    const auto w = static_cast<short>(256 - coverage);
    // Lanes blue, green, red, alpha for two pixels. The alpha lane works on the
    // complement (255 - alpha) so that the same multiply serves it.
    const short alphaWeight = alphaTarget ? w : 256;
    // Without alphaTarget the alpha lane has weight 256, flip 0 and addend 0, so the target's byte
    // comes out as it went in.
    const __m128i weight = _mm_setr_epi16(w, w, w, alphaWeight, w, w, w, alphaWeight);
    const short flip = alphaTarget ? 0xFF : 0;
    const __m128i complement = _mm_setr_epi16(0, 0, 0, flip, 0, 0, 0, flip);
    // The clamped opacity keeps these addends within 0..255, so the casts to short lose nothing.
    const auto p0 = static_cast<short>(((colour & 0xFF) * o) >> 8);
    const auto p1 = static_cast<short>((((colour >> 8) & 0xFF) * o) >> 8);
    const auto p2 = static_cast<short>((((colour >> 16) & 0xFF) * o) >> 8);
    const __m128i add = _mm_setr_epi16(p0, p1, p2, 0, p0, p1, p2, 0);
    const __m128i zero = _mm_setzero_si128();
    auto lanes = [&](__m128i v) {
        v = _mm_xor_si128(v, complement);
        v = _mm_adds_epu16(MulShift(v, weight), add);
        // The second XOR undoes the complement. Alpha 0 at coverage 127 becomes 255, then 255 *
        // 129 >> 8 = 128, then 127, as in the plain fill. Colour lanes have a zero complement, so
        // sums above 255 reach the saturating pack intact.
        return _mm_xor_si128(v, complement);
    };
    std::int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i v = Load4(dst + 4 * x);
        Store4(dst + 4 * x, _mm_packus_epi16(lanes(_mm_unpacklo_epi8(v, zero)),
                                             lanes(_mm_unpackhi_epi8(v, zero))));
    }
    for (; x < count; ++x) {
        const __m128i v = Load1(dst + 4 * x);
        Store1(dst + 4 * x, _mm_packus_epi16(lanes(_mm_unpacklo_epi8(v, zero)), zero));
    }
}

} // namespace render::detail
