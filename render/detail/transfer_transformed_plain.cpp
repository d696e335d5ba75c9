// The transformed transfer's finishing step, one pixel at a time.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "render/detail/transfer_rows.h"
#include "render/detail/transfer_transformed.h"
#include "render/scan_edges.h"

namespace render::detail {

namespace {

std::uint8_t* RowAt(const ZEKImageInfo& info, std::int32_t y) {
    return info.pixels + static_cast<std::ptrdiff_t>(y) * info.stride;
}

} // namespace

void FinishTransformedPlain(ZEKDrawingContext* dc) {
    auto& s = dc->state;
    const ZEKImageInfo& src = s.sourceView;
    ZEKImageInfo& dst = *s.target;
    const bool alpha = (src.format & kZEKFormatAlpha) != 0;
    const bool ontoAlpha =
        alpha && (s.drawFlags & kZEKDrawAlphaOntoAlpha) != 0 && (dst.format & kZEKFormatAlpha) != 0;
    const bool depthTest = (s.drawFlags & kZEKDrawDepthTest) != 0;
    const std::int64_t w = static_cast<std::int64_t>(s.sourceBox.right - s.sourceBox.left) + 1;
    const std::int64_t h = static_cast<std::int64_t>(s.sourceBox.bottom - s.sourceBox.top) + 1;
    // The records cover every row of the shape; the clip's rows are drawn.
    const ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    const std::int32_t last = std::min(header->y1, s.clip.bottom);
    for (std::int32_t y = std::max(header->y0, s.clip.top); y <= last; ++y) {
        const ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
        std::int64_t u = (static_cast<std::int64_t>(r.leftX) - s.originX) * s.inverse[0] +
                         (static_cast<std::int64_t>(y) - s.originY) * s.inverse[2];
        std::int64_t v = (static_cast<std::int64_t>(r.leftX) - s.originX) * s.inverse[1] +
                         (static_cast<std::int64_t>(y) - s.originY) * s.inverse[3];
        auto* out = reinterpret_cast<std::uint32_t*>(RowAt(dst, y));
        std::uint32_t* depthRow =
            depthTest ? reinterpret_cast<std::uint32_t*>(RowAt(*s.depth, y)) : nullptr;
        for (std::int32_t x = r.leftX; x <= r.rightX; ++x, u += s.inverse[0], v += s.inverse[1]) {
            if (u < 0 || v < 0 || (u >> 16) >= w || (v >> 16) >= h) {
                continue;
            }
            if (depthRow != nullptr && s.depthValue > depthRow[x]) {
                continue;
            }
            std::uint32_t texel;
            std::memcpy(&texel,
                        RowAt(src, s.sourceBox.top + static_cast<std::int32_t>(v >> 16)) +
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
