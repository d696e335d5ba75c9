// The SSE textured colour stages fused with the SSE opaque writer, for opaque
// primitives without alpha: four pixels at a time, the depth first, the texels only
// where a pixel of the four passes its depth test or, for the antialiasing step,
// an end pixel of the span lies, and the colours straight into the picture. The
// opaque writer stays in its slot and finds nothing left to write. Their row loops
// make what the rows of a primitive share once.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <bit>
#include <climits>
#include <cstdint>

#include "render/detail/gouraud_sse.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/detail/texture_sample_sse.h"
#include "render/texture_span.h"

namespace {

using namespace render::detail;

// The frame's rows come from a clear that bypassed the cache, so the lines a
// primitive's next row covers are asked for while a row is drawn; but the rows of
// the smallest primitives are drawn before the lines could arrive, and their
// neighbours have mostly brought the lines in already: those requests only cost.
// A primitive of at least this many rows after its first has its next rows' lines
// prefetched (but not past its last row); a row drawn on its own, when its span
// reaches at least this many columns right of its first even column.
constexpr std::int32_t kLeastPrefetchedRows = 3;
constexpr std::int32_t kShortestPrefetchedSpan = 8;

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// What every row of a primitive shares: the fetch constants of both textures, the
// pair constants and the mapping's steps.
struct FusedConstants {
    SseTexelFetch diffuse;
    SseTexelFetch emission; // the diffuse texture's without emission
    SsePairConstants k;
    SseMappingSteps mapping;
};

template <bool Emission>
[[gnu::always_inline]] inline FusedConstants MakeFusedConstants(const E3DTextureRegisters& t) {
    FusedConstants c;
    // (each made on its own: a copy of the one just stored would wait for the stores)
    c.diffuse = MakeSseTexelFetch(t.diffuse);
    c.emission = MakeSseTexelFetch(Emission ? t.emission : t.diffuse);
    c.k = MakeSsePairConstants(t.emissionWeight);
    c.mapping = MakeSseMappingSteps(t);
    return c;
}

// The last pixel the fused stage writes: the opaque writer behind it leaves the
// span's last pixel to the antialiasing step (see ReduceRightForAntialias).
std::int32_t FusedRight(const E3DRowLoop& loop) {
    return loop.antialias != nullptr && loop.rightX < loop.clip.right ? loop.rightX - 1
                                                                      : loop.rightX;
}

// The row's Gouraud accumulators from its record in registers: what SetUpGouraudSse
// puts into the row loop and MakeSseGouraud takes out of it.
SseGouraud RowGouraud(const ZEKRowRecord& rec) {
    __m128i start;
    __m128i step;
    GouraudRecordSse(rec, start, step);
    const __m128i next = _mm_adds_epi16(start, step);
    return SseGouraud{_mm_unpacklo_epi64(start, next), _mm_unpackhi_epi64(start, next),
                      _mm_unpacklo_epi64(step, step), _mm_unpackhi_epi64(step, step)};
}

template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void Fused(E3DRowLoop& loop, std::int32_t right,
                                         const FusedConstants& shared, SseGouraud g,
                                         bool prefetch) {
    const std::int32_t left = loop.leftX;
    const std::int32_t first = loop.evenLeft;
    auto* pixels = reinterpret_cast<std::uint32_t*>(loop.targetRow);
    auto* depths = reinterpret_cast<std::uint32_t*>(loop.depthRow);
    SseMapping mapping = SseMappingAt(shared.mapping, first, loop.y);
    const SsePairConstants& k = shared.k;
    const SseTexelFetch& diffuse = shared.diffuse;
    const SseTexelFetch& emission = shared.emission;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i beforeFirst = _mm_set1_epi32(left - 1);
    const __m128i lastColumn = _mm_set1_epi32(right);
    const __m128i never = _mm_set1_epi32(INT_MIN);
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    // Only the antialiasing step reads the span's ends; without it a group whose
    // pixels all fail their depth test needs no texels.
    const bool keepEnds = loop.antialias != nullptr;

    // the next row's lines where asked for (a prefetch never faults)
    const std::uintptr_t nextDepths = reinterpret_cast<std::uintptr_t>(loop.depthRow) +
                                      static_cast<std::uintptr_t>(loop.depth.stride);
    const std::uintptr_t nextPixels = reinterpret_cast<std::uintptr_t>(loop.targetRow) +
                                      static_cast<std::uintptr_t>(loop.target.stride);
    if (prefetch) {
        for (std::int32_t x = first & ~15; x <= right; x += 16) {
            const auto offset = static_cast<std::uintptr_t>(x) * 4;
            _mm_prefetch(reinterpret_cast<const char*>(nextDepths + offset), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(nextPixels + offset), _MM_HINT_T0);
        }
    }

    // Most spans are a group or two long: which group holds an end, and whether a
    // group lies wholly inside the span, would be guessed wrong half of the time.
    // Every group takes the same way instead, pixels outside the span masked; a group
    // whose pixels all fail is skipped unless it holds an end the antialiasing step
    // reads, and the ends are taken from the first and the last group after the loop.
    alignas(16) std::uint32_t endGroups[2][8]; // colours, then depths, of two groups
    std::uint32_t* slot = endGroups[0];
    const std::uint32_t* lastGroup = endGroups[0];
    __m128i columns = _mm_add_epi32(_mm_set1_epi32(first), lanes);
    const std::int32_t clipRight = loop.clip.right;
    for (std::int32_t x = first; x <= right;
         x += 4, columns = _mm_add_epi32(columns, _mm_set1_epi32(4))) {
        const SsePoints at = SseNextPoints(mapping);
        const __m128i z = _mm_castps_si128(at.depth);

        // depth test: strictly nearer, signed; pixels outside the span never pass.
        // Four columns inside the clip are read and written whole, those outside the
        // span getting their own values back; near the clip's edges pixel by pixel.
        const bool vector = x >= 0 && x + 3 <= clipRight;
        __m128i stored;
        __m128i kept = _mm_setzero_si128(); // the depths as read, written back where failing
        if (vector) [[likely]] {
            kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
            const __m128i inside = _mm_andnot_si128(_mm_cmpgt_epi32(columns, lastColumn),
                                                    _mm_cmpgt_epi32(columns, beforeFirst));
            stored = Select(inside, kept, never);
        } else {
            const auto depthAt = [&](std::int32_t i) {
                const std::int32_t column = x + i;
                return _mm_cvtsi32_si128(column >= left && column <= right
                                             ? static_cast<std::int32_t>(depths[column])
                                             : INT_MIN);
            };
            stored = _mm_unpacklo_epi64(_mm_unpacklo_epi32(depthAt(0), depthAt(1)),
                                        _mm_unpacklo_epi32(depthAt(2), depthAt(3)));
        }
        const __m128i pass = _mm_cmplt_epi32(z, stored);
        const bool ends = keepEnds && (x == first || x + 4 > right);
        if (!ends && _mm_movemask_ps(_mm_castsi128_ps(pass)) == 0) {
            SseNextPair(g);
            SseNextPair(g);
            continue;
        }

        SseQuad texels;
        SseQuad glow{_mm_setzero_si128(), _mm_setzero_si128()};
        SseTexels<Wrap, Smoothing, Emission, Compact>(diffuse, emission, at.u, at.v, texels, glow);
        const __m128i low = SseColourUnmasked<Emission>(texels.low, glow.low, SseChannels(g.acc0),
                                                        SseChannels(g.acc1), k);
        SseNextPair(g);
        const __m128i high = SseColourUnmasked<Emission>(
            texels.high, glow.high, SseChannels(g.acc0), SseChannels(g.acc1), k);
        SseNextPair(g);
        // the fourth channel cleared once the pack has saturated it
        const __m128i colour = _mm_and_si128(_mm_packus_epi16(low, high), colourBytes);

        if (vector) [[likely]] {
            auto* p = reinterpret_cast<__m128i*>(pixels + x);
            _mm_storeu_si128(p, Select(pass, colour, _mm_loadu_si128(p)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + x), Select(pass, z, kept));
        } else {
            alignas(16) std::uint32_t c[4];
            alignas(16) std::uint32_t d[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(c), colour);
            _mm_store_si128(reinterpret_cast<__m128i*>(d), z);
            const int passing = _mm_movemask_ps(_mm_castsi128_ps(pass));
            for (int i = 0; i < 4; ++i) {
                if ((passing >> i & 1) != 0) {
                    pixels[x + i] = c[i];
                    depths[x + i] = d[i];
                }
            }
        }
        // the first group's values stay in the first slot, the latest in the second
        _mm_store_si128(reinterpret_cast<__m128i*>(slot), colour);
        _mm_store_si128(reinterpret_cast<__m128i*>(slot + 4), z);
        lastGroup = slot;
        slot = endGroups[1];
    }
    if (!keepEnds) {
        return;
    }
    // The left end lies in the first group, the right end in the last one.
    E3DSpanPair& leftPair = loop.span[(left - first) >> 1];
    leftPair.word1[left & 1] = endGroups[0][left - first];
    leftPair.depth[left & 1] = std::bit_cast<float>(endGroups[0][4 + left - first]);
    const std::int32_t lastX = first + ((right - first) & ~3);
    E3DSpanPair& rightPair = loop.span[(right - first) >> 1];
    rightPair.word1[right & 1] = lastGroup[right - lastX];
    rightPair.depth[right & 1] = std::bit_cast<float>(lastGroup[4 + right - lastX]);
}

template <bool Wrap, bool Smoothing, bool Emission> void FusedStage(E3DRowLoop& loop) {
    // The writer behind finds no pairs left and only lowers rightX for the
    // antialiasing step; the pixels are written here with that lower end.
    const std::int32_t right = FusedRight(loop);
    if (right >= loop.leftX) {
        const FusedConstants c = MakeFusedConstants<Emission>(loop.texture);
        const bool prefetch = right - loop.evenLeft >= kShortestPrefetchedSpan;
        if (c.diffuse.compact && c.emission.compact) {
            Fused<Wrap, Smoothing, Emission, true>(loop, right, c, MakeSseGouraud(loop), prefetch);
        } else {
            Fused<Wrap, Smoothing, Emission, false>(loop, right, c, MakeSseGouraud(loop), prefetch);
        }
    }
    loop.evenRight = loop.evenLeft;
}

// The row loop of the fused stage: each row as the rasteriser's row loop runs it
// (row registers, Gouraud set-up, fused stage, opaque writer, antialiasing step),
// with what the rows share made once.
template <bool Wrap, bool Smoothing, bool Emission, bool Compact>
[[gnu::always_inline]] inline void FusedRows(E3DRowLoop& loop, const std::uint8_t* rowBuffer,
                                             std::int32_t first, std::int32_t last,
                                             const FusedConstants& c) {
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    const ZEKRowRecord* rec = RowBufferRecord(rowBuffer, first);
    const std::int32_t lastPrefetched = last - first >= kLeastPrefetchedRows ? last - 1 : first - 1;
    for (std::int32_t y = first; y <= last; ++y, ++rec) {
        EnterRow(loop, *rec, y, targetRow, depthRow);
        const std::int32_t right = FusedRight(loop);
        if (right >= loop.leftX) {
            Fused<Wrap, Smoothing, Emission, Compact>(loop, right, c, RowGouraud(*rec),
                                                      y <= lastPrefetched);
        }
        ReduceRightForAntialias(loop);
        if (loop.antialias != nullptr && rec->rightX > rec->leftX) {
            loop.antialias(loop);
        }
        targetRow += loop.target.stride;
        depthRow += loop.depth.stride;
    }
}

template <bool Wrap, bool Smoothing, bool Emission>
void FusedRowLoop(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                  std::int32_t last) {
    const FusedConstants c = MakeFusedConstants<Emission>(loop.texture);
    if (c.diffuse.compact && c.emission.compact) {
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
