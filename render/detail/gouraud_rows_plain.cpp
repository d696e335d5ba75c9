// The rows of an untextured opaque polygon, plain family: the row loop's steps one
// routine after the other, through the span buffer.
#include <algorithm>
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

constexpr std::uint32_t kFarDepth = 0x7F000000;

} // namespace

void DrawGouraudOpaqueRowsPlain(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                                std::int32_t last) {
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    for (std::int32_t y = first; y <= last; ++y) {
        const ZEKRowRecord& rec = *RowBufferRecord(rowBuffer, y);
        // span limits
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
        SetUpGouraudPlain(loop, rec);
        if (loop.substituteDepth) {
            // nothing hidden, nothing remembered from the row before
            auto* column = reinterpret_cast<std::uint32_t*>(depthRow);
            std::fill(column + loop.evenLeft, column + loop.evenRight, kFarDepth);
        }
        GouraudSpanPlain(loop);
        WriteOpaquePlain(loop);
        targetRow += loop.target.stride;
        depthRow += loop.depth.stride;
    }
}
