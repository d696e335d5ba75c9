#pragma once
// The drawing context's transformed transfer, finishing step: every span the set-up
// left in the row buffer, each pixel's source point stepped in 16.16 from the row
// start, the texel used where it lies inside the source rectangle, optionally depth
// tested, then composed one of four ways (alpha onto alpha, premultiplied over keeping
// the target's fourth byte, opaque copy with alpha 255, table blend). Two twins with
// the same pixels and depths; the context picks one by the processor mask.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/draw_context.h"
#include "render/scan_edges.h"

namespace render::detail {

inline std::uint8_t* TransferRowAt(const ZEKImageInfo& info, std::int32_t y) {
    return info.pixels + static_cast<std::ptrdiff_t>(y) * info.stride;
}

// What both twins read of the prepared state before their first row.
struct TransformedWork {
    bool alpha;     // the source's texels carry alpha
    bool ontoAlpha; // composed alpha onto alpha
    bool depthTest;
    std::int64_t w; // source rectangle size
    std::int64_t h;
    // The records cover every row of the shape; the clip's rows are drawn.
    std::int32_t firstRow;
    std::int32_t lastRow;
};

inline TransformedWork ReadTransformedWork(const ZEKDrawingState& s) {
    TransformedWork work;
    work.alpha = (s.sourceView.format & kZEKFormatAlpha) != 0;
    work.ontoAlpha = work.alpha && (s.drawFlags & kZEKDrawAlphaOntoAlpha) != 0 &&
                     (s.target->format & kZEKFormatAlpha) != 0;
    work.depthTest = (s.drawFlags & kZEKDrawDepthTest) != 0;
    work.w = static_cast<std::int64_t>(s.sourceBox.right - s.sourceBox.left) + 1;
    work.h = static_cast<std::int64_t>(s.sourceBox.bottom - s.sourceBox.top) + 1;
    const auto* header = reinterpret_cast<const ZEKRowBufferHeader*>(s.rowBuffer);
    work.firstRow = std::max(header->y0, s.clip.top);
    work.lastRow = std::min(header->y1, s.clip.bottom);
    return work;
}

// The 16.16 source point (u, v) of pixel (x, y).
inline void TransferSourcePoint(const ZEKDrawingState& s, std::int32_t x, std::int32_t y,
                                std::int64_t& u, std::int64_t& v) {
    u = (static_cast<std::int64_t>(x) - s.originX) * s.inverse[0] +
        (static_cast<std::int64_t>(y) - s.originY) * s.inverse[2];
    v = (static_cast<std::int64_t>(x) - s.originX) * s.inverse[1] +
        (static_cast<std::int64_t>(y) - s.originY) * s.inverse[3];
}

// Both read the state DrawImage prepared (a transformed transfer with its rows) and
// write the target and, with the depth test, the depth image. Nothing fails.
void FinishTransformedPlain(ZEKDrawingContext* dc);
// Four pixels at a time over the part of each span that lies inside the source
// rectangle. Images that share memory are left to the plain twin, whose order of
// reads and writes they would see.
void FinishTransformedSse(ZEKDrawingContext* dc);

} // namespace render::detail
