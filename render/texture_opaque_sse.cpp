// The SSE textured colour stages fused with the SSE opaque writer, for opaque
// primitives without alpha: four pixels at a time, the depth first, the texels only
// where a pixel of the four passes its depth test or, for the antialiasing step,
// an end pixel of the span may win, and the colours straight into the picture. The
// opaque writer stays in its slot and finds nothing left to write. Their row loops
// make what the rows of a primitive share once and soften the span ends themselves.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "render/detail/span_end_blend.h"
#include "render/detail/span_end_blend_sse.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/detail/texture_sample_sse.h"
#include "render/texture_span.h"

namespace {

using namespace render::detail;

// The frame's rows come from a clear that bypassed the cache, and the primitives of
// a sorted list come in no order the processor could guess: the lines at both ends
// of every row of a primitive are asked for before its first row is drawn, so that
// its rows wait for them together. A row whose span reaches at least this many
// columns right of its first has the lines of its span in the next row asked for as
// well, where their middle lies.
constexpr std::int32_t kShortestPrefetchedSpan = 8;

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// What every row of a primitive shares: the fetch constants of both textures, the
// pair constants and the mapping's steps.
struct FusedConstants {
    SseTexelFetch diffuse;
    SseTexelFetch emission; // read by the emission variants only, and only made for them
    SsePairConstants k;
    SseMappingSteps mapping;
};

template <bool Emission>
[[gnu::always_inline]] inline FusedConstants MakeFusedConstants(const E3DTextureRegisters& t) {
    FusedConstants c;
    // (each made on its own: a copy of the one just stored would wait for the stores)
    c.diffuse = MakeSseTexelFetch(t.diffuse);
    if constexpr (Emission) {
        c.emission = MakeSseTexelFetch(t.emission);
    }
    c.k = MakeSsePairConstants(t.emissionWeight);
    c.mapping = MakeSseMappingSteps(t);
    return c;
}

// The last pixel the fused stage writes: the opaque writer behind it leaves the
// span's last pixel to the antialiasing step (see ReduceRightForAntialias).
std::int32_t FusedRight(bool antialias, std::int32_t rightX, std::int32_t clipRight) {
    return antialias && rightX < clipRight ? rightX - 1 : rightX;
}

// The Gouraud accumulators of the pixel pair at column `left` and their steps, from
// the accumulators at the even column at or left of it (`even`, word 0 in the low
// four lanes, word 1 in the high four) and the per-pixel steps, with the saturating
// steps the pairs from the even column take.
[[gnu::always_inline]] inline SseGouraud GouraudFrom(__m128i even, __m128i step,
                                                     std::int32_t left) {
    const __m128i odd = _mm_and_si128(step, _mm_set1_epi16(static_cast<std::int16_t>(-(left & 1))));
    const __m128i at = _mm_adds_epi16(even, odd);
    const __m128i next = _mm_adds_epi16(at, step);
    return SseGouraud{_mm_unpacklo_epi64(at, next), _mm_unpackhi_epi64(at, next),
                      _mm_unpacklo_epi64(step, step), _mm_unpackhi_epi64(step, step)};
}

// The Gouraud set-up of a row from its record, as SetUpGouraudSse makes it, without
// a branch on the span's width or parity: step = ((right - left) * reciprocal) >> 8
// per channel, the product formed by one multiply-add of the difference with the
// reciprocal's two halves (each fits in 15 bits); the start left * 128, one step
// earlier (saturating) when the left end is odd.
[[gnu::always_inline]] inline SseGouraud RowGouraud(const ZEKRowRecord& rec) {
    const __m128i zero = _mm_setzero_si128();
    // left colours 0 and 1, then right colours 0 and 1
    const __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&rec.leftColour0));
    const __m128i left = _mm_unpacklo_epi8(colours, zero);
    const __m128i difference = _mm_sub_epi16(_mm_unpackhi_epi8(colours, zero), left);
    const std::int32_t reciprocal = GouraudReciprocal(rec.rightX - rec.leftX + 1);
    const std::int32_t half = reciprocal >> 1;
    const __m128i halves = _mm_set1_epi32((reciprocal - half) << 16 | half);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(difference, difference), halves);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(difference, difference), halves);
    const __m128i step = _mm_packs_epi32(_mm_srai_epi32(low, 8), _mm_srai_epi32(high, 8));
    const __m128i odd =
        _mm_and_si128(step, _mm_set1_epi16(static_cast<std::int16_t>(-(rec.leftX & 1))));
    return GouraudFrom(_mm_subs_epi16(_mm_slli_epi16(left, 7), odd), step, rec.leftX);
}

// The Gouraud accumulators of the row loop's registers (at evenLeft).
[[gnu::always_inline]] inline SseGouraud LoopGouraud(const E3DRowLoop& loop) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraud));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(loop.gouraudStep));
    return GouraudFrom(g, s, loop.leftX);
}

// One row's span as the fused stage draws it.
struct FusedSpan {
    std::int32_t y;
    std::int32_t left;  // first pixel
    std::int32_t right; // last pixel written
    std::int32_t clipRight;
    std::uint32_t* pixels; // the row's column 0
    std::uint32_t* depths;
};

// The colours and depths of the span's first group (the left end in its first
// lane) and of its last group, for the antialiasing step.
struct FusedEnds {
    alignas(16) std::uint32_t colour[2][4];
    alignas(16) std::uint32_t depth[2][4];
};

// Asks for the lines of columns from..to of the rows at `depths` and `pixels` (a
// prefetch never faults).
void PrefetchColumns(const std::uint32_t* depths, const std::uint32_t* pixels, std::int32_t from,
                     std::int32_t to) {
    for (std::int32_t x = from & ~15; x <= to; x += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(depths + x), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(pixels + x), _MM_HINT_T0);
    }
}

// Draws the span in groups of four pixels from its first pixel: a span of up to
// four pixels is one group wherever it starts. Pixels past the span's right end are
// masked; a group whose pixels all fail is skipped unless `keepEnds` and a pixel
// equals its stored depth (an end pixel that would win the antialiasing step's
// test). The first group's colours and depths go to ends[0], the later groups' to
// ends[1] (colours only where computed).
template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void DrawSpan(const FusedConstants& c, const FusedSpan& s,
                                            SseGouraud g, bool keepEnds, FusedEnds& ends) {
    SseMapping mapping = SseMappingFrom(c.mapping, s.left, s.y);
    const SsePairConstants& k = c.k;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    const __m128i equalWins = keepEnds ? _mm_set1_epi32(-1) : _mm_setzero_si128();
    // pixels of the span from the group's first on: lanes below it are inside
    __m128i count = _mm_set1_epi32(s.right - s.left + 1);
    std::uint32_t* pixels = s.pixels;
    std::uint32_t* depths = s.depths;
    // one group: the pixels from x on (`remaining` of them left in the span), its
    // colours and depths to ends[slot] (inline by the GNU attribute, which GCC takes
    // for a lambda where it passes the standard one by)
    const auto group = [&](std::int32_t x, __m128i remaining, int slot)
        __attribute__((always_inline)) {
        const SsePoints at = SseNextPoints(mapping);
        const __m128i z = _mm_castps_si128(at.depth);
        const __m128i inside = _mm_cmpgt_epi32(remaining, lanes);

        // depth test: strictly nearer, signed; pixels outside the span never pass.
        // Four columns inside the clip are read and written whole, those outside the
        // span getting their own values back; near the clip's edges pixel by pixel.
        const bool vector = x >= 0 && x <= s.clipRight - 3;
        __m128i kept; // the depths as read, written back where failing
        // the picture's pixels as read, with the depths: the first group of a row
        // often waits for both lines, and then waits once
        __m128i behind = _mm_setzero_si128();
        if (vector) [[likely]] {
            kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
            behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        } else {
            const auto depthAt = [&](std::int32_t i) {
                const std::int32_t column = x + i;
                return _mm_cvtsi32_si128(
                    column <= s.right ? static_cast<std::int32_t>(depths[column]) : 0);
            };
            kept = _mm_unpacklo_epi64(_mm_unpacklo_epi32(depthAt(0), depthAt(1)),
                                      _mm_unpacklo_epi32(depthAt(2), depthAt(3)));
        }
        const __m128i pass = _mm_and_si128(_mm_cmplt_epi32(z, kept), inside);
        const __m128i wanted = _mm_or_si128(
            pass, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(z, kept), inside), equalWins));
        _mm_store_si128(reinterpret_cast<__m128i*>(ends.depth[slot]), z);
        if (_mm_movemask_ps(_mm_castsi128_ps(wanted)) == 0) {
            SseNextPair(g);
            SseNextPair(g);
            return;
        }

        SseQuad texels;
        SseQuad glow{_mm_setzero_si128(), _mm_setzero_si128()};
        SseTexels<Wrap, Smoothing, Emission, Compact>(c.diffuse, c.emission, at.u, at.v, texels,
                                                      glow);
        const __m128i low = SseColourUnmasked<Emission>(texels.low, glow.low, SseChannels(g.acc0),
                                                        SseChannels(g.acc1), k);
        SseNextPair(g);
        const __m128i high = SseColourUnmasked<Emission>(
            texels.high, glow.high, SseChannels(g.acc0), SseChannels(g.acc1), k);
        SseNextPair(g);
        // the fourth channel cleared once the pack has saturated it
        const __m128i colour = _mm_and_si128(_mm_packus_epi16(low, high), colourBytes);
        _mm_store_si128(reinterpret_cast<__m128i*>(ends.colour[slot]), colour);

        if (vector) [[likely]] {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), Select(pass, colour, behind));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + x), Select(pass, z, kept));
        } else {
            alignas(16) std::uint32_t cs[4];
            alignas(16) std::uint32_t ds[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(cs), colour);
            _mm_store_si128(reinterpret_cast<__m128i*>(ds), z);
            const int passing = _mm_movemask_ps(_mm_castsi128_ps(pass));
            for (int i = 0; i < 4; ++i) {
                if ((passing >> i & 1) != 0) {
                    pixels[x + i] = cs[i];
                    depths[x + i] = ds[i];
                }
            }
        }
    };
    // most rows of small primitives are one group: drawn straight, without the loop
    if (s.right - s.left < 4) {
        group(s.left, count, 0);
        return;
    }
    int slot = 0;
    for (std::int32_t x = s.left; x <= s.right;
         x += 4, count = _mm_sub_epi32(count, four), slot = 1) {
        group(x, count, slot);
    }
}

// Two rows of one or two pixels each in one group, as DrawSpan draws each: lanes 0
// and 1 the first row's pixels from its left end, lanes 2 and 3 the second's. Each
// half takes its own row's mapping (the lanes' sums are those of DrawSpan) and its
// own Gouraud pair. Both rows' two columns from the left end lie inside the clip.
// The group's colours (where computed) and depths go to `groupColours` and
// `groupDepths`.
template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void
DrawSpanPair(const FusedConstants& c, const FusedSpan& a, const FusedSpan& b, const SseGouraud& ga,
             const SseGouraud& gb, bool keepEnds, std::uint32_t* groupColours,
             std::uint32_t* groupDepths) {
    const SseMapping first = SseMappingFrom(c.mapping, a.left, a.y);
    const SseMapping second = SseMappingFrom(c.mapping, b.left, b.y);
    SseMapping mapping = first;
    mapping.un = _mm_movelh_ps(first.un, second.un);
    mapping.vn = _mm_movelh_ps(first.vn, second.vn);
    mapping.wd = _mm_movelh_ps(first.wd, second.wd);
    const SsePoints at = SseNextPoints(mapping);
    const __m128i z = _mm_castps_si128(at.depth);
    // the second lane of a half is inside when its row has two pixels
    const __m128i widths =
        _mm_unpacklo_epi64(_mm_set1_epi32(a.right - a.left), _mm_set1_epi32(b.right - b.left));
    const __m128i inside =
        _mm_cmpgt_epi32(_mm_add_epi32(widths, _mm_set1_epi32(1)), _mm_setr_epi32(0, 1, 0, 1));
    const auto two = [](const std::uint32_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    std::uint32_t* depthsA = a.depths + a.left;
    std::uint32_t* depthsB = b.depths + b.left;
    std::uint32_t* pixelsA = a.pixels + a.left;
    std::uint32_t* pixelsB = b.pixels + b.left;
    const __m128i kept = _mm_unpacklo_epi64(two(depthsA), two(depthsB));
    const __m128i behind = _mm_unpacklo_epi64(two(pixelsA), two(pixelsB));
    const __m128i pass = _mm_and_si128(_mm_cmplt_epi32(z, kept), inside);
    const __m128i equalWins = keepEnds ? _mm_set1_epi32(-1) : _mm_setzero_si128();
    const __m128i wanted = _mm_or_si128(
        pass, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(z, kept), inside), equalWins));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(groupDepths), z);
    if (_mm_movemask_ps(_mm_castsi128_ps(wanted)) == 0) {
        return;
    }
    SseQuad texels;
    SseQuad glow{_mm_setzero_si128(), _mm_setzero_si128()};
    SseTexels<Wrap, Smoothing, Emission, Compact>(c.diffuse, c.emission, at.u, at.v, texels, glow);
    const __m128i low = SseColourUnmasked<Emission>(texels.low, glow.low, SseChannels(ga.acc0),
                                                    SseChannels(ga.acc1), c.k);
    const __m128i high = SseColourUnmasked<Emission>(texels.high, glow.high, SseChannels(gb.acc0),
                                                     SseChannels(gb.acc1), c.k);
    const __m128i colour = _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0x00FFFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(groupColours), colour);
    const __m128i newPixels = Select(pass, colour, behind);
    const __m128i newDepths = Select(pass, z, kept);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixelsA), newPixels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixelsB), _mm_srli_si128(newPixels, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(depthsA), newDepths);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(depthsB), _mm_srli_si128(newDepths, 8));
}

// Where the right end of a span drawn by DrawSpan (from `left` to `right`) lies in
// `ends`: its slot and lane. The left end is the first lane of slot 0.
std::int32_t RightEndSlot(std::int32_t left, std::int32_t right) {
    return right - left >= 4 ? 1 : 0;
}
std::int32_t RightEndLane(std::int32_t left, std::int32_t right) {
    return (right - left) & 3;
}

// The end pixels of a span drawn by DrawSpan into the span pairs an antialiasing
// step reads (the row loop's evenLeft set for the row).
void StoreSpanEnds(E3DRowLoop& loop, const FusedEnds& ends, std::int32_t left, std::int32_t right) {
    E3DSpanPair& leftPair = loop.span[(left - loop.evenLeft) >> 1];
    leftPair.word1[left & 1] = ends.colour[0][0];
    leftPair.depth[left & 1] = std::bit_cast<float>(ends.depth[0][0]);
    const std::int32_t slot = RightEndSlot(left, right);
    const std::int32_t lane = RightEndLane(left, right);
    E3DSpanPair& rightPair = loop.span[(right - loop.evenLeft) >> 1];
    rightPair.word1[right & 1] = ends.colour[slot][lane];
    rightPair.depth[right & 1] = std::bit_cast<float>(ends.depth[slot][lane]);
}

template <bool Wrap, bool Smoothing, bool Emission> void FusedStage(E3DRowLoop& loop) {
    // The writer behind finds no pairs left and only lowers rightX for the
    // antialiasing step; the pixels are written here with that lower end.
    const bool keepEnds = loop.antialias != nullptr;
    const std::int32_t right = FusedRight(keepEnds, loop.rightX, loop.clip.right);
    const std::int32_t left = loop.leftX;
    if (right >= left) {
        const FusedConstants c = MakeFusedConstants<Emission>(loop.texture);
        const FusedSpan s{loop.y,
                          left,
                          right,
                          loop.clip.right,
                          reinterpret_cast<std::uint32_t*>(loop.targetRow),
                          reinterpret_cast<std::uint32_t*>(loop.depthRow)};
        if (right - loop.evenLeft >= kShortestPrefetchedSpan) {
            PrefetchColumns(
                reinterpret_cast<const std::uint32_t*>(loop.depthRow + loop.depth.stride),
                reinterpret_cast<const std::uint32_t*>(loop.targetRow + loop.target.stride),
                loop.evenLeft, right);
        }
        FusedEnds ends{};
        if (c.diffuse.compact && (!Emission || c.emission.compact)) {
            DrawSpan<Wrap, Smoothing, Emission, true>(c, s, LoopGouraud(loop), keepEnds, ends);
        } else {
            DrawSpan<Wrap, Smoothing, Emission, false>(c, s, LoopGouraud(loop), keepEnds, ends);
        }
        if (keepEnds) {
            StoreSpanEnds(loop, ends, left, right);
        }
    }
    loop.evenRight = loop.evenLeft;
}

// AntialiasSpanEnds for a row drawn up to `right`: where an end pixel won its depth
// test, the pixel beyond it moves towards its colour; both ends in one blend.
[[gnu::always_inline]] inline void SoftenEnds(const ZEKRowRecord& r, std::uint32_t* pixels,
                                              const std::uint32_t* depths, std::int32_t right,
                                              std::int32_t clipLeft, std::int32_t clipRight,
                                              std::uint32_t leftColour, std::uint32_t leftDepth,
                                              std::uint32_t rightColour, std::uint32_t rightDepth) {
    const bool leftWon = r.leftX > clipLeft && depths[r.leftX] == leftDepth;
    // the span was drawn to right = rightX - 1 when rightX lies left of the clip's edge
    const bool rightWon = r.rightX < clipRight && depths[right] == rightDepth;
    if (!(leftWon || rightWon)) {
        return;
    }
    const std::int32_t leftWeight = (0xFFFF - r.leftFraction) >> 8;
    const std::int32_t rightWeight = r.rightFraction >> 8;
    if (PairWeightsFit(leftWeight, rightWeight)) [[likely]] {
        // the pixel beyond a lost left end is not written: the span's own first pixel,
        // inside the clip, is read in its place
        const std::int32_t leftBeyond = leftWon ? r.leftX - 1 : r.leftX;
        const __m128i moved = MoveTowardsPairSse(pixels[leftBeyond], leftColour, leftWeight,
                                                 pixels[r.rightX], rightColour, rightWeight);
        if (leftWon) {
            pixels[r.leftX - 1] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(moved));
        }
        if (rightWon) {
            pixels[r.rightX] =
                static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(moved, 4)));
        }
        return;
    }
    if (leftWon) {
        pixels[r.leftX - 1] = MoveTowards(pixels[r.leftX - 1], leftColour, leftWeight, 8);
    }
    if (rightWon) {
        pixels[r.rightX] = MoveTowards(pixels[r.rightX], rightColour, rightWeight, 8);
    }
}

// The rows of the fused stage, each as the rasteriser's row loop runs it with the
// opaque writer and AntialiasSpanEnds: span limits, Gouraud set-up, the fused span,
// then the ends softened here from the span's end colours and depths. Two
// neighbouring rows with one or two pixels each to draw share a group (most rows of
// the smallest primitives). Another antialiasing step in the slot gets the row loop's registers
// and span pairs it reads.
template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void FusedRows(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last,
                                             const FusedConstants& c) {
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    const std::intptr_t targetStride = loop.target.stride;
    const std::intptr_t depthStride = loop.depth.stride;
    const ZEKRowRecord* rec = RowBufferRecord(rowBuffer, first);
    const bool antialias = loop.antialias != nullptr;
    const bool ownEnds = loop.antialias == &AntialiasSpanEnds;
    const bool substitute = loop.substituteDepth;
    const std::int32_t clipLeft = loop.clip.left;
    const std::int32_t clipRight = loop.clip.right;
    // rows share a group only where their pictures and depths are rows of their own
    const bool pairs = !substitute && targetStride != 0 && depthStride != 0 &&
                       (!antialias || ownEnds) && clipLeft >= 0;
    FusedEnds ends{};
    alignas(16) std::uint32_t pairColours[4] = {};
    alignas(16) std::uint32_t pairDepths[4] = {};
    // every row's first lines asked for at once, so that the rows wait for them together;
    // with antialiasing also the picture's line of the pixel left of the span, which
    // the softening reads (another line where the span starts one)
    {
        const ZEKRowRecord* r = rec;
        const std::uint8_t* t = targetRow;
        const std::uint8_t* d = depthRow;
        const std::intptr_t before = antialias ? 4 : 0;
        for (std::int32_t row = first; row <= last;
             ++row, ++r, t += targetStride, d += depthStride) {
            const std::intptr_t offset = static_cast<std::intptr_t>(r->leftX) * 4;
            const std::intptr_t end = static_cast<std::intptr_t>(r->rightX) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(d + offset), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(t + offset - before), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(t + offset), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(d + end), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(t + end), _MM_HINT_T0);
        }
    }
    std::int32_t y = first;
    while (y <= last) {
        const std::int32_t leftX = rec->leftX;
        const std::int32_t rightX = rec->rightX;
        auto* pixels = reinterpret_cast<std::uint32_t*>(targetRow);
        auto* depths = reinterpret_cast<std::uint32_t*>(depthRow);
        if (substitute) {
            std::fill(depths + (leftX & ~1), depths + ((rightX + 2) & ~1), kE3DFarDepth);
        }
        const std::int32_t right = FusedRight(antialias, rightX, clipRight);
        if (pairs && y < last) {
            const ZEKRowRecord& next = rec[1];
            const std::int32_t nextRight = FusedRight(antialias, next.rightX, clipRight);
            const auto small = [clipRight](std::int32_t l, std::int32_t r) {
                return r >= l && r - l <= 1 && l < clipRight;
            };
            if (small(leftX, right) && small(next.leftX, nextRight)) {
                auto* nextPixels = reinterpret_cast<std::uint32_t*>(targetRow + targetStride);
                auto* nextDepths = reinterpret_cast<std::uint32_t*>(depthRow + depthStride);
                const FusedSpan a{y, leftX, right, clipRight, pixels, depths};
                const FusedSpan b{y + 1, next.leftX, nextRight, clipRight, nextPixels, nextDepths};
                DrawSpanPair<Wrap, Smoothing, Emission, Compact>(c, a, b, RowGouraud(*rec),
                                                                 RowGouraud(next), antialias,
                                                                 pairColours, pairDepths);
                if (antialias) {
                    if (rightX > leftX) {
                        const std::int32_t lane = right - leftX;
                        SoftenEnds(*rec, pixels, depths, right, clipLeft, clipRight, pairColours[0],
                                   pairDepths[0], pairColours[lane], pairDepths[lane]);
                    }
                    if (next.rightX > next.leftX) {
                        const std::int32_t lane = 2 + nextRight - next.leftX;
                        SoftenEnds(next, nextPixels, nextDepths, nextRight, clipLeft, clipRight,
                                   pairColours[2], pairDepths[2], pairColours[lane],
                                   pairDepths[lane]);
                    }
                }
                y += 2;
                rec += 2;
                targetRow += 2 * targetStride;
                depthRow += 2 * depthStride;
                continue;
            }
        }
        if (right >= leftX) {
            if (right - leftX >= kShortestPrefetchedSpan && y < last) {
                PrefetchColumns(reinterpret_cast<const std::uint32_t*>(depthRow + depthStride),
                                reinterpret_cast<const std::uint32_t*>(targetRow + targetStride),
                                leftX, right);
            }
            const FusedSpan s{y, leftX, right, clipRight, pixels, depths};
            DrawSpan<Wrap, Smoothing, Emission, Compact>(c, s, RowGouraud(*rec), antialias, ends);
        }
        if (antialias && rightX > leftX) {
            if (ownEnds) [[likely]] {
                const std::int32_t slot = RightEndSlot(leftX, right);
                const std::int32_t lane = RightEndLane(leftX, right);
                SoftenEnds(*rec, pixels, depths, right, clipLeft, clipRight, ends.colour[0][0],
                           ends.depth[0][0], ends.colour[slot][lane], ends.depth[slot][lane]);
            } else {
                // another step: the registers and the end pixels' span pairs it reads
                // (the substitute depth entries already reset)
                loop.y = y;
                loop.leftX = leftX;
                loop.rightX = rightX;
                loop.leftFraction = rec->leftFraction;
                loop.rightFraction = rec->rightFraction;
                loop.evenLeft = leftX & ~1;
                loop.evenRight = loop.evenLeft;
                loop.targetRow = targetRow;
                loop.depthRow = depthRow;
                StoreSpanEnds(loop, ends, leftX, right);
                ReduceRightForAntialias(loop);
                loop.antialias(loop);
            }
        }
        ++y;
        ++rec;
        targetRow += targetStride;
        depthRow += depthStride;
    }
}

template <bool Wrap, bool Smoothing, bool Emission>
void FusedRowLoop(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                  std::int32_t last) {
    const FusedConstants c = MakeFusedConstants<Emission>(loop.texture);
    if (c.diffuse.compact && (!Emission || c.emission.compact)) {
        FusedRows<Wrap, Smoothing, Emission, true>(loop, rowBuffer, first, last, c);
    } else {
        FusedRows<Wrap, Smoothing, Emission, false>(loop, rowBuffer, first, last, c);
    }
}

} // namespace

void TextureNearestClampedOpaqueSse(E3DRowLoop& loop) {
    FusedStage<false, false, false>(loop);
}
void TextureBilinearClampedOpaqueSse(E3DRowLoop& loop) {
    FusedStage<false, true, false>(loop);
}
void TextureNearestWrappedOpaqueSse(E3DRowLoop& loop) {
    FusedStage<true, false, false>(loop);
}
void TextureNearestWrappedEmissionOpaqueSse(E3DRowLoop& loop) {
    FusedStage<true, false, true>(loop);
}
void TextureBilinearWrappedOpaqueSse(E3DRowLoop& loop) {
    FusedStage<true, true, false>(loop);
}
void TextureBilinearWrappedEmissionOpaqueSse(E3DRowLoop& loop) {
    FusedStage<true, true, true>(loop);
}

void DrawTextureNearestClampedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                            std::int32_t first, std::int32_t last) {
    FusedRowLoop<false, false, false>(loop, rowBuffer, first, last);
}
void DrawTextureBilinearClampedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last) {
    FusedRowLoop<false, true, false>(loop, rowBuffer, first, last);
}
void DrawTextureNearestWrappedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                            std::int32_t first, std::int32_t last) {
    FusedRowLoop<true, false, false>(loop, rowBuffer, first, last);
}
void DrawTextureNearestWrappedEmissionOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                                    std::int32_t first, std::int32_t last) {
    FusedRowLoop<true, false, true>(loop, rowBuffer, first, last);
}
void DrawTextureBilinearWrappedOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last) {
    FusedRowLoop<true, true, false>(loop, rowBuffer, first, last);
}
void DrawTextureBilinearWrappedEmissionOpaqueRowsSse(E3DRowLoop& loop,
                                                     const std::uint8_t* rowBuffer,
                                                     std::int32_t first, std::int32_t last) {
    FusedRowLoop<true, true, true>(loop, rowBuffer, first, last);
}
