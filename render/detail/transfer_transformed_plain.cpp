// The transformed transfer's finishing step, one pixel at a time.
#include <cstddef>
#include <cstring>

#include "render/detail/transfer_rows.h"
#include "render/detail/transfer_transformed.h"
#include "render/scan_edges.h"

namespace render::detail {

// Draws a prepared transformed transfer pixel by pixel from the spans in the row buffer. Each
// row's source point is computed once at the span's left end and then stepped along the columns in
// 16.16. A pixel has to pass the source bounds and, when asked for, the depth test before its
// texel is fetched and composed onto the target. The SSE finisher hands over to this routine when
// images share memory.
void FinishTransformedPlain(ZEKDrawingContext* dc) {
    auto& s = dc->state;
    const ZEKImageInfo& src = s.sourceView;
    ZEKImageInfo& dst = *s.target;
    const auto [alpha, ontoAlpha, depthTest, w, h, firstRow, lastRow] = ReadTransformedWork(s);
    for (std::int32_t y = firstRow; y <= lastRow; ++y) {
        const ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
        std::int64_t u;
        std::int64_t v;
        TransferSourcePoint(s, r.leftX, y, u, v);
        auto* out = reinterpret_cast<std::uint32_t*>(TransferRowAt(dst, y));
        std::uint32_t* depthRow =
            depthTest ? reinterpret_cast<std::uint32_t*>(TransferRowAt(*s.depth, y)) : nullptr;
        // The steps sit in the loop header so that a skipped pixel still moves the source point
        // on.
        for (std::int32_t x = r.leftX; x <= r.rightX; ++x, u += s.inverse[0], v += s.inverse[1]) {
            if (u < 0 || v < 0 || (u >> 16) >= w || (v >> 16) >= h) {
                continue;
            }
            // Equal depths are drawn; only a greater value is hidden.
            if (depthRow != nullptr && s.depthValue > depthRow[x]) {
                continue;
            }
            std::uint32_t texel;
            std::memcpy(&texel,
                        TransferRowAt(src, s.sourceBox.top + static_cast<std::int32_t>(v >> 16)) +
                            4 * (s.sourceBox.left + (u >> 16)),
                        4);
            std::uint32_t& pixel = out[x];
            if (ontoAlpha) {
                pixel = AlphaOntoAlphaPixel(pixel, texel, s.transparency);
            } else if (alpha) {
                pixel = OverPixel(pixel, texel, s.transparency);
            } else if (s.transparency == 0) {
                pixel = texel | 0xFF000000u;
            } else {
                pixel = BlendPixel(pixel, texel, dc);
            }
            if (depthRow != nullptr) {
                depthRow[x] = s.depthValue;
            }
        }
    }
}

} // namespace render::detail
