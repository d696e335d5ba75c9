// The drawing context's primitives: lines, rectangles, ellipses and polygons become
// spans in the row buffer; FinishPrimitive fills them, solid or blended.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "graphics/processor.h"
#include "render/detail/draw_primitives.h"
#include "render/detail/transfer_rows.h"
#include "render/scan_edges.h"

namespace render::detail {

namespace {

// Starts a primitive: nothing prepared yet. False when there is no target.
bool Begin(ZEKDrawingContext* dc, std::uint32_t colour, std::int32_t transparency,
           std::uint32_t flags) {
    auto& s = dc->state;
    // Cleared before the target test, so a primitive that fails to start still drops the spans of
    // the one before, and FinishPrimitive paints nothing.
    s.primitiveWork = ZEKPendingWork::Nothing;
    if (s.target == nullptr || s.rowBuffer == nullptr) {
        return false;
    }
    s.colour = colour;
    s.primitiveTransparency = transparency;
    s.primitiveFlags = flags;
    ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    // A y1 below y0 marks the buffer as empty; AddSpan and Prepared both test for this.
    header->y0 = 0;
    header->y1 = -1;
    return true;
}

// Appends the span of row y (rows come in order, one after the other); a span that
// misses the clip columns is kept empty rather than pinned to the edge.
void AddSpan(ZEKDrawingContext* dc, std::int32_t y, std::int64_t left, std::int64_t right) {
    auto& s = dc->state;
    ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    if (header->y1 < header->y0) {
        header->y0 = y;
    }
    header->y1 = y;
    ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
    r = ZEKRowRecord{};
    if (left > right) {
        std::swap(left, right);
    }
    // With clip columns 0 to 99, a span from -5 to 10 is stored as 0 to 10, while -5 to -1 becomes
    // the empty pair 1, 0, which FinishPrimitive skips. The row still gets its record, so the rows
    // from y0 to y1 have no holes.
    if (right < s.clip.left || left > s.clip.right) {
        r.leftX = 1;
        r.rightX = 0;
        return;
    }
    r.leftX = static_cast<std::int32_t>(std::max<std::int64_t>(left, s.clip.left));
    r.rightX = static_cast<std::int32_t>(std::min<std::int64_t>(right, s.clip.right));
    r.rightFraction = 0xFFFF;
}

// Marks the spans as ready to paint. When clipping left no row at all, the work stays Nothing and
// FinishPrimitive leaves the target alone.
void Prepared(ZEKDrawingContext* dc) {
    const ZEKRowBufferHeader* header = RowBufferHeader(dc->state.rowBuffer);
    if (header->y1 >= header->y0) {
        dc->state.primitiveWork = ZEKPendingWork::Spans;
    }
}

// Halves go up on both sides of zero (2.5 to 3, -2.5 to -2), where std::round would send -2.5 to
// -3, so edges round alike wherever they lie.
std::int64_t RoundHalfUp(double v) {
    return static_cast<std::int64_t>(std::floor(v + 0.5));
}

// Gives each row one horizontal run, so that a shallow line has no gaps. From (0, 0) to (6, 2) the
// rows start at x 0, 3 and 6, which makes the runs 0 to 2, 3 to 5, and 6 alone.
KBXError DrawLine(ZEKDrawingContext* dc, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, std::uint32_t colour, std::int32_t transparency,
                  std::uint32_t flags) {
    if (!Begin(dc, colour, transparency, flags)) {
        return 0;
    }
    // Both ends are exchanged together: the line stays the same, but its rows now ascend, as
    // AddSpan needs.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const ZEKRect& clip = dc->state.clip;
    // Clipping only limits the rows walked; xAt still works from the unclipped ends, so the
    // visible part keeps its slope and position.
    const std::int64_t first = std::max<std::int64_t>(y0, clip.top);
    const std::int64_t last = std::min<std::int64_t>(y1, clip.bottom);
    const double dx = static_cast<double>(x1) - x0;
    const double dy = static_cast<double>(y1) - y0;
    auto xAt = [&](std::int64_t y) {
        return dy == 0 ? static_cast<std::int64_t>(x1)
                       : RoundHalfUp(x0 + dx * static_cast<double>(y - y0) / dy);
    };
    for (std::int64_t y = first; y <= last; ++y) {
        const std::int64_t start = y == y0 && dy == 0 ? x0 : xAt(y);
        std::int64_t end = start;
        if (y < y1) {
            // The run reaches up to, not including, where the next row starts.
            const std::int64_t next = xAt(y + 1);
            // A line going left mirrors this and stops one pixel to the right of the next start.
            // Where the next row starts in the same column, the run is a single pixel.
            end = next > start ? next - 1 : (next < start ? next + 1 : start);
        } else if (dy == 0) {
            end = x1;
        }
        AddSpan(dc, static_cast<std::int32_t>(y), start, end);
    }
    Prepared(dc);
    return 0;
}

KBXError FillRect(ZEKDrawingContext* dc, const ZEKRect* rect, std::uint32_t colour,
                  std::int32_t transparency, std::uint32_t flags) {
    // Begin stands first in the test so that even a null rect discards the previous primitive's
    // spans.
    if (!Begin(dc, colour, transparency, flags) || rect == nullptr) {
        return 0;
    }
    const ZEKRect& clip = dc->state.clip;
    const std::int32_t left = std::max(rect->left, clip.left);
    const std::int32_t right = std::min(rect->right, clip.right);
    const std::int32_t top = std::max(rect->top, clip.top);
    const std::int32_t bottom = std::min(rect->bottom, clip.bottom);
    if (left > right || top > bottom) {
        return 0;
    }
    for (std::int32_t y = top; y <= bottom; ++y) {
        AddSpan(dc, y, left, right);
    }
    Prepared(dc);
    return 0;
}

KBXError FillEllipse(ZEKDrawingContext* dc, ZEKPoint centre, ZEKPoint radii, std::uint32_t colour,
                     std::int32_t transparency, std::uint32_t flags) {
    if (!Begin(dc, colour, transparency, flags)) {
        return 0;
    }
    const ZEKRect& clip = dc->state.clip;
    const double rx = std::fabs(static_cast<double>(radii.x));
    const double ry = std::fabs(static_cast<double>(radii.y));
    const std::int64_t cy = centre.y;
    const std::int64_t first = std::max<std::int64_t>(cy - static_cast<std::int64_t>(ry), clip.top);
    const std::int64_t last =
        std::min<std::int64_t>(cy + static_cast<std::int64_t>(ry), clip.bottom);
    for (std::int64_t y = first; y <= last; ++y) {
        // Rows off the centre are measured half a pixel nearer to it, which keeps the outermost
        // rows from shrinking to a point. With radii 4 and 2, row 2 uses g = 1.5 and reaches 2.65,
        // rounded to 3 pixels, to each side; row 1 uses 0.5 and reaches 4.
        double g = static_cast<double>(y - cy);
        if (g > 0) {
            g -= 0.5;
        } else if (g < 0) {
            g += 0.5;
        }
        // A flat ellipse (no vertical radius) is its centre row, rx to each side.
        const std::int64_t half = ry == 0 ? static_cast<std::int64_t>(rx)
                                          : RoundHalfUp(std::sqrt(ry * ry - g * g) * (rx / ry));
        AddSpan(dc, static_cast<std::int32_t>(y), centre.x - half, centre.x + half);
    }
    Prepared(dc);
    return 0;
}

// Takes its spans from ScanConvertPolygon instead of AddSpan, so that call's result decides
// whether there is work. Null points, fewer than 3 or too many vertices, and a failed allocation
// draw nothing and still return 0.
KBXError FillPolygon(ZEKDrawingContext* dc, const ZEKPoint* points, std::int32_t count,
                     std::uint32_t colour, std::int32_t transparency, std::uint32_t flags) {
    if (!Begin(dc, colour, transparency, flags) || points == nullptr || count < 3) {
        return 0;
    }
    auto& s = dc->state;
    if (count > kMaxScanVertices) {
        return 0;
    }
    auto* vertices = static_cast<ZEKScanVertex*>(
        kbxHeapAllocate(s.heap, static_cast<std::uint32_t>(count) * sizeof(ZEKScanVertex), 0));
    if (vertices == nullptr) {
        return 0;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        vertices[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y), 0, 0};
    }
    if (ScanConvertPolygon(s.rowBuffer, vertices, count, s.clip) > 0) {
        s.primitiveWork = ZEKPendingWork::Spans;
    }
    kbxHeapFree(s.heap, vertices, 0);
    return 0;
}

// Paints the stored spans with the colour, transparency and flags that Begin saved. The result is
// 1 only for None, which no primitive here sets; a primitive with nothing to show leaves Nothing
// and counts as success.
KBXError FinishPrimitive(ZEKDrawingContext* dc) {
    auto& s = dc->state;
    if (s.primitiveWork == ZEKPendingWork::None) {
        return 1;
    }
    if (s.primitiveWork != ZEKPendingWork::Spans) {
        return 0;
    }
    const ZEKImageInfo& target = *s.target;
    const std::int32_t bits = target.bitsPerPixel;
    // At other depths the blend flag is ignored and the spans are filled solid.
    const bool blended =
        (s.primitiveFlags & kZEKPrimitiveBlended) != 0 && (bits == 24 || bits == 32);
    const bool alphaTarget = bits == 32 && (target.format & kZEKFormatAlpha) != 0;
    const bool mmx =
        bits == 32 && (rtwGetEnabledProcessorType() & (RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE)) != 0;
    const ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    for (std::int32_t y = header->y0; y <= header->y1; ++y) {
        const ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
        if (r.leftX > r.rightX) {
            continue;
        }
        const std::int32_t count = r.rightX - r.leftX + 1;
        std::uint8_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride;
        if (!blended) {
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(r.leftX) * bits / 8;
            FillSpanSolid(p, count, bits, s.colour);
        } else if (mmx) {
            FillSpanBlend32Mmx(row + 4 * static_cast<std::ptrdiff_t>(r.leftX), count, bits,
                               s.colour, s.primitiveTransparency, alphaTarget);
        } else {
            FillSpanBlendPlain(row + static_cast<std::ptrdiff_t>(r.leftX) * (bits / 8), count, bits,
                               s.colour, s.primitiveTransparency, alphaTarget);
        }
    }
    return 0;
}

} // namespace

// The drawing entries only prepare spans; no pixel changes until FinishPrimitive runs. It has to
// run before the next primitive, whose Begin discards what is pending.
void SetPrimitiveOperations(ZEKDrawingOperations& ops) {
    ops.DrawLine = DrawLine;
    ops.FillRect = FillRect;
    ops.FillEllipse = FillEllipse;
    ops.FillPolygon = FillPolygon;
    ops.FinishPrimitive = FinishPrimitive;
}

} // namespace render::detail
