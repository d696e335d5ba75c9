// The rows of an untextured opaque polygon, plain family: the row loop's steps one
// routine after the other, through the span buffer.
#include <algorithm>
#include <cstdint>

#include "render/detail/span_routines.h"

void DrawGouraudOpaqueRowsPlain(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                                std::int32_t last) {
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    for (std::int32_t y = first; y <= last; ++y) {
        const ZEKRowRecord& rec = *RowBufferRecord(rowBuffer, y);
        EnterRow(loop, rec, y, targetRow, depthRow);
        SetUpGouraudPlain(loop, rec);
        GouraudSpanPlain(loop);
        WriteOpaquePlain(loop);
        targetRow += loop.target.stride;
        depthRow += loop.depth.stride;
    }
}
