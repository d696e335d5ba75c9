#pragma once
// The untextured colour stage and the span writers of the rasteriser's row loop, in
// two families with the same signature: plain (scalar) and SSE (SSE2 intrinsics).
// Each routine works on one row as described by the row-loop registers
// (render/detail/row_loop.h); the writers read the span buffer filled by a colour
// stage and write target pixels and depths between leftX and rightX.
//
// Depths are camera-space z as 32-bit floats, compared as integers. Named
// differences between the families (each keeps its own, on purpose):
// - opaque and cut-out: plain writes when z <= stored (unsigned), SSE when z < stored
//   (signed), so at equal depths the plain family lets the later polygon win, the SSE
//   family the earlier one;
// - transparent blend and the transparent variants: plain passes when z + max(2 |ze -
//   zo|, ze / 512) < stored (per pair; unsigned) and blends through two 256-entry
//   tables; SSE passes when 3.5 |ze - zo| + 1.00125 z < stored (floats) and blends
//   with a 7-bit weight and a flooring shift;
// - multiply blend: plain uses the per-pair tolerance above, writes word 1 alone
//   where word 0 is 0 and skips pixels with word 1 = 0 and word 0 >= 252 in every
//   channel; SSE uses one tolerance per span (from its first pair, including the
//   depth change to the next row) and never skips: a white multiplier lowers each
//   channel by (c * 255) >> 8, and only its depth write is left out.
// The fourth byte of a written pixel is not meaningful.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "render/detail/row_loop.h"
#include "render/scan_edges.h"

// Depth of a substitute depth view's entries before each row: farther than any
// depth a primitive draws, so nothing is hidden and nothing of the row before stays.
inline constexpr std::uint32_t kE3DFarDepth = 0x7F000000;

// The per-row registers of row y from its record: span limits, target and depth
// rows, the depth plane's row term; a substitute depth view is reset for the span.
inline void EnterRow(E3DRowLoop& loop, const ZEKRowRecord& rec, std::int32_t y,
                     std::uint8_t* targetRow, std::uint8_t* depthRow) {
    loop.y = y;
    loop.leftX = rec.leftX;
    loop.rightX = rec.rightX;
    loop.leftFraction = rec.leftFraction;
    loop.rightFraction = rec.rightFraction;
    loop.evenLeft = rec.leftX & ~1;
    loop.evenRight = (rec.rightX + 2) & ~1;
    loop.targetRow = targetRow;
    loop.depthRow = depthRow;
    loop.planeRow = loop.planeRowBase + loop.planeNy * (static_cast<float>(y) - loop.cy);
    if (loop.substituteDepth) {
        auto* column = reinterpret_cast<std::uint32_t*>(depthRow);
        std::fill(column + loop.evenLeft, column + loop.evenRight, kE3DFarDepth);
    }
}

// The routines of one family.
struct E3DSpanFamily {
    E3DSpanRoutine gouraud;             // untextured colour stage
    E3DSpanRoutine opaque;              // word 1 and depth where the depth test passes
    E3DSpanRoutine transparent;         // the picture weighted by t, word 1 by 256 - t
    E3DSpanRoutine multiply;            // picture * word 0 / 256 + word 1
    E3DSpanRoutine multiplyTransparent; // the same, faded by t
    E3DSpanRoutine cutOut;              // opaque, skipping texels of alpha below 128
    E3DSpanRoutine cutOutTransparent;   // transparent blend, skipping the same texels
    E3DRowsRoutine gouraudOpaqueRows;   // gouraud + opaque rows without antialiasing
};

extern const E3DSpanFamily kE3DSpanFamilyPlain;
extern const E3DSpanFamily kE3DSpanFamilySse;

// Gouraud colour stage: both colour words from the 8.7 accumulators (value >> 7,
// clamped to 0..255), stepping with saturating 16-bit adds, and the depth
// planeK / (planeA * x + planeRow) for every pixel of the pairs [evenLeft, evenRight).
void GouraudSpanPlain(E3DRowLoop& loop);
void GouraudSpanSse(E3DRowLoop& loop);

// 0x8000 / width for the Gouraud steps of a span `width` pixels wide (at least 1):
// most spans are narrow, and a table look-up costs less than a division per row.
inline constexpr std::int32_t kGouraudTableWidths = 1024;
inline constexpr auto kGouraudReciprocals = [] {
    std::array<std::uint16_t, kGouraudTableWidths> table{};
    for (std::int32_t w = 1; w < kGouraudTableWidths; ++w) {
        table[static_cast<std::size_t>(w)] = static_cast<std::uint16_t>(0x8000 / w);
    }
    return table;
}();

inline std::int32_t GouraudReciprocal(std::int32_t width) {
    return width < kGouraudTableWidths ? kGouraudReciprocals[static_cast<std::size_t>(width)]
                                       : 0x8000 / width;
}

// Gouraud set-up of one row from its record: accumulators at column evenLeft (start =
// left value x 128, one step earlier when left x is odd, saturated to 16 bits) and
// per-pixel steps ((right - left) x (0x8000 / width)) >> 8 of both colour words.
// Both routines give the same values.
void SetUpGouraudPlain(E3DRowLoop& loop, const ZEKRowRecord& rec);
void SetUpGouraudSse(E3DRowLoop& loop, const ZEKRowRecord& rec);

// The rows of an untextured opaque polygon without antialiasing: per row the span
// limits, the depth plane's row term (from y), the substitute depth reset, then
// what SetUpGouraud*, GouraudSpan* and WriteOpaque* of the same family give, pixel
// for pixel and depth for depth. The plain routine runs exactly those; the SSE
// routine carries only colour word 1 (the opaque writer reads nothing else) and
// writes four pixels at a time from registers, without the span buffer: rows of one
// or two pixel pairs, most rows of small polygons, cost one step. The span buffer
// (loop.span) is used by the plain routine only; loop's per-row registers are left
// undefined.
void DrawGouraudOpaqueRowsPlain(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                                std::int32_t last);
void DrawGouraudOpaqueRowsSse(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                              std::int32_t last);

void WriteOpaquePlain(E3DRowLoop& loop);
void WriteOpaqueSse(E3DRowLoop& loop);
void WriteTransparentPlain(E3DRowLoop& loop);
void WriteTransparentSse(E3DRowLoop& loop);
void WriteMultiplyPlain(E3DRowLoop& loop);
void WriteMultiplySse(E3DRowLoop& loop);
void WriteMultiplyTransparentPlain(E3DRowLoop& loop);
void WriteMultiplyTransparentSse(E3DRowLoop& loop);
void WriteCutOutPlain(E3DRowLoop& loop);
void WriteCutOutSse(E3DRowLoop& loop);
void WriteCutOutTransparentPlain(E3DRowLoop& loop);
void WriteCutOutTransparentSse(E3DRowLoop& loop);

// Edge antialiasing after the opaque writer (one routine for both families): blends
// the picture pixel left of the span towards the span's first colour with weight
// (0xFFFF - left fraction) >> 8, and the pixel right of the (reduced) span towards
// its last colour with weight right fraction >> 8, each only when the span's end
// pixel won its depth test and the neighbour lies inside the clip.
void AntialiasSpanEnds(E3DRowLoop& loop);

// Plane fog after a plane's colour stage: h = round(fogFactor * depth) per pixel;
// h > 255 gives the fog colour, 0 < h <= 255 moves word 1 towards it.
void FogPlaneSpan(E3DRowLoop& loop);

// The plain transparent writers' tables for transparency t (0..255):
// blendPicture[i] = i * t / 256, blendColour[i] = i * (256 - t) / 256 (floored).
void BuildBlendTables(E3DRowLoop& loop, std::int32_t t);

// Lowers rightX by one when the antialiasing step follows and the span ends left of
// the clip's right edge: that last pixel is the antialiasing step's.
inline void ReduceRightForAntialias(E3DRowLoop& loop) {
    if (loop.antialias != nullptr && loop.rightX < loop.clip.right) {
        --loop.rightX;
    }
}
