/*
 * Turns a polygon with two packed colours per vertex into whole-pixel points and passes them to a
 * walk routine together with the row buffer. The general path clips in double precision against
 * the inclusive rectangle, using the two buffers of one ScanWork, and rounds last. The inside path
 * does not clip: it rounds straight away and answers -1 when its rounding routine refuses the
 * points. The plain and SSE entry points share this control flow and differ in the routines they
 * pass in.
 */
#include "render/scan_edges.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/heap.h"
#include "graphics/processor.h"
#include "render/detail/scan_vertices.h"

namespace render::detail {

namespace {

ScanClipVertex Lerp(const ScanClipVertex& a, const ScanClipVertex& b, double t) {
    ScanClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    for (int i = 0; i < kScanChannels; ++i) {
        r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    }
    // Colour channels move by the same t as the position, so a point cut at an edge carries the
    // colour the edge had there.
    return r;
}

// One Sutherland-Hodgman pass against the half plane (sign * coord <= sign * limit).
std::int32_t ClipSide(const ScanClipVertex* in, std::int32_t n, ScanClipVertex* out, bool useY,
                      double limit, double sign) {
    // With every point inside, the pass would copy the polygon unchanged.
    bool allInside = true;
    for (std::int32_t i = 0; i < n && allInside; ++i) {
        // The sign turns one test into both directions: with limit 10 and sign -1, x = 12 gives -2
        // and is inside, x = 7 gives 3 and is outside. A point exactly on the limit counts as
        // inside.
        allInside = sign * ((useY ? in[i].y : in[i].x) - limit) <= 0;
    }
    if (allInside) {
        // The copy is needed even though nothing changes, because the caller reads the result of
        // each pass from the output buffer.
        std::memcpy(static_cast<void*>(out), in,
                    static_cast<std::size_t>(n) * sizeof(ScanClipVertex));
        return n;
    }
    std::int32_t m = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const ScanClipVertex& a = in[i];
        // The index wraps so that the last point also forms an edge with the first. An empty
        // polygon left by an earlier pass never gets here: it counts as all inside and returns 0.
        const ScanClipVertex& b = in[(i + 1) % n];
        const double da = sign * ((useY ? a.y : a.x) - limit);
        const double db = sign * ((useY ? b.y : b.x) - limit);
        const bool ina = da <= 0;
        const bool inb = db <= 0;
        if (ina) {
            out[m++] = a;
        }
        if (ina != inb) {
            // One distance is at most 0 and the other above 0, so the divisor cannot be zero. With
            // limit 10 and sign -1, an edge from x = 6 to x = 14 has da = 4 and db = -4, giving t
            // = 0.5 and x = 10. An inside point lying on the limit gives t = 0 and is written
            // twice.
            out[m++] = Lerp(a, b, da / (da - db));
        }
    }
    return m;
}

} // namespace

// Only blocks that replaced the local arrays came from the heap, so the comparison decides what is
// freed.
ScanWork::~ScanWork() {
    if (first_ != localFirst_) {
        kbxHeapFree(nullptr, first_, 0);
    }
    if (second_ != localSecond_) {
        kbxHeapFree(nullptr, second_, 0);
    }
}

// Makes both buffers large enough for all clipping passes, with 10 points asking for 68 entries.
// Call it once per object, since it replaces the pointers without freeing earlier blocks.
bool ScanWork::Reserve(std::size_t count) {
    // A pass keeps the inside points and adds one per crossing edge; crossings are
    // at most twice the smaller side, so a pass grows the polygon by at most half:
    // four passes stay below 1.5^4 < 6 times the points.
    const std::size_t capacity = count * 6 + 8;
    if (capacity <= kLocal) {
        return true;
    }
    const auto bytes = static_cast<std::uint32_t>(capacity * sizeof(ScanClipVertex));
    first_ = static_cast<ScanClipVertex*>(kbxHeapAllocate(nullptr, bytes, 0));
    second_ = static_cast<ScanClipVertex*>(kbxHeapAllocate(nullptr, bytes, 0));
    // A failed allocation falls back to the local array, so the destructor never frees null and
    // still releases the other block if that one succeeded.
    if (first_ == nullptr) {
        first_ = localFirst_;
    }
    if (second_ == nullptr) {
        second_ = localSecond_;
    }
    return first_ != localFirst_ && second_ != localSecond_;
}

// Returns the number of integer points, or 0 when nothing can be drawn. The points stored through
// out live inside work, so work must outlive their use.
std::int32_t PrepareScanVertices(const ZEKScanVertex* points, std::int32_t count,
                                 const ZEKRect& clip, ScanWork& work, const ScanIntVertex** out) {
    if (!work.Reserve(static_cast<std::size_t>(count))) {
        return 0;
    }
    bool inside = true;
    for (std::int32_t i = 0; i < count; ++i) {
        // One infinite or NaN coordinate drops the whole polygon, before it can reach the clipping
        // arithmetic or the rounding.
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            return 0;
        }
        const double x = points[i].x;
        const double y = points[i].y;
        // The right and bottom limits lie one past the inclusive pixel: with right = 99, x = 100.0
        // still counts as inside. Adding in double avoids integer overflow at the largest right or
        // bottom.
        inside = inside && x >= clip.left && x <= static_cast<double>(clip.right) + 1.0 &&
                 y >= clip.top && y <= static_cast<double>(clip.bottom) + 1.0;
    }
    auto* v = reinterpret_cast<ScanIntVertex*>(work.second());
    *out = v;
    if (inside) {
        // Nothing to clip: the points round straight to whole pixels, their colours
        // stay the bytes they are (what the clipping passes would give unchanged).
        for (std::int32_t i = 0; i < count; ++i) {
            v[i].x = RoundPixel(points[i].x);
            v[i].y = RoundPixel(points[i].y);
            for (int c = 0; c < 4; ++c) {
                // Channels 0 to 3 come from colour0, lowest byte first, and 4 to 7 from colour1:
                // 0x00FF8040 gives 64, 128, 255, 0.
                v[i].c[c] = static_cast<std::uint8_t>(points[i].colour0 >> (8 * c));
                v[i].c[4 + c] = static_cast<std::uint8_t>(points[i].colour1 >> (8 * c));
            }
        }
        return count;
    }
    ScanClipVertex* a = work.first();
    ScanClipVertex* b = work.second();
    for (std::int32_t i = 0; i < count; ++i) {
        ScanClipVertex& cv = a[i];
        cv.x = points[i].x;
        cv.y = points[i].y;
        for (int c = 0; c < 4; ++c) {
            cv.c[c] = (points[i].colour0 >> (8 * c)) & 0xFF;
            cv.c[4 + c] = (points[i].colour1 >> (8 * c)) & 0xFF;
        }
    }
    // Clip against pixel edges: the clip rectangle is inclusive.
    std::int32_t n = count;
    // The passes alternate between the buffers, and their even number leaves the result in a.
    // Adding or removing one would break the loop below, which reads a while writing over b.
    n = ClipSide(a, n, b, false, clip.left, -1.0);
    n = ClipSide(b, n, a, false, static_cast<double>(clip.right) + 1.0, 1.0);
    n = ClipSide(a, n, b, true, clip.top, -1.0);
    n = ClipSide(b, n, a, true, static_cast<double>(clip.bottom) + 1.0, 1.0);
    if (n < 3) {
        return 0;
    }
    // Whole pixel positions; the clipped values lie inside the clip's edges. The
    // integer points are written over the front of the other buffer, which is free.
    for (std::int32_t i = 0; i < n; ++i) {
        const ScanClipVertex cv = a[i];
        v[i].x = RoundPixel(cv.x);
        v[i].y = RoundPixel(cv.y);
        for (int c = 0; c < kScanChannels; ++c) {
            // Rounds halves up, so 127.5 becomes 128, and clamps before the cast so that
            // interpolation error cannot wrap a byte.
            const double r = std::floor(cv.c[c] + 0.5);
            v[i].c[c] = static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
        }
    }
    return n;
}

} // namespace render::detail

namespace {

using WalkRoutine = std::int32_t (*)(std::uint8_t*, const render::detail::ScanIntVertex*,
                                     std::int32_t, const ZEKRect&);
using TriangleRoutine = std::int32_t (*)(std::uint8_t*, const render::detail::ScanIntVertex*,
                                         const ZEKRect&);
using RoundRoutine = bool (*)(const float*, const std::uint32_t*, std::int32_t, const ZEKRect&,
                              render::detail::ScanIntVertex*);

std::int32_t ScanConvertWith(WalkRoutine walk, std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                             std::int32_t count, const ZEKRect& clip) {
    // The header gets an empty row range first, so every early return leaves a buffer that
    // describes no rows.
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    header->y0 = 0;
    header->y1 = -1;
    if (count < 3 || clip.right < clip.left || clip.bottom < clip.top || count > kMaxScanVertices) {
        return 0;
    }
    render::detail::ScanWork work;
    const render::detail::ScanIntVertex* v = nullptr;
    const std::int32_t n = render::detail::PrepareScanVertices(points, count, clip, work, &v);
    if (n < 3) {
        return 0;
    }
    // The walk must run while work is in scope, because v points into its buffer.
    return walk(rowBuffer, v, n, clip);
}

// Here bounds is what the rounding routine checks the points against, while rows limits what is
// walked. A result of -1 means the polygon was not handled, and 0 means it was handled but gives
// no rows.
std::int32_t ScanConvertInsideWith(RoundRoutine round, WalkRoutine walk,
                                   TriangleRoutine walkTriangle, std::uint8_t* rowBuffer,
                                   const float* xy, const std::uint32_t* colours,
                                   std::int32_t count, const ZEKRect& bounds, const ZEKRect& rows) {
    if (count < 3 || count > kMaxInsideScanVertices) {
        return -1;
    }
    // The count check above keeps the points within this fixed array, so this path needs no heap.
    render::detail::ScanIntVertex v[kMaxInsideScanVertices];
    if (!round(xy, colours, count, bounds, v)) {
        return -1;
    }
    // Reset only once the points are accepted, so a -1 from the checks above leaves the row
    // buffer's header untouched.
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    header->y0 = 0;
    header->y1 = -1;
    // The rows run from the topmost point down to one above the lowest: none when
    // they all round to one row or miss the kept rows.
    std::int32_t top = v[0].y;
    std::int32_t bottom = v[0].y;
    for (std::int32_t i = 1; i < count; ++i) {
        top = v[i].y < top ? v[i].y : top;
        bottom = v[i].y > bottom ? v[i].y : bottom;
    }
    // The lowest point's row is excluded but rows.bottom is included. Points from y = 10 to 14
    // cover rows 10 to 13, so they miss when rows.top is 14 or rows.bottom is 9.
    if (top == bottom || bottom <= rows.top || top > rows.bottom || rows.bottom < rows.top ||
        rows.right < rows.left) {
        return 0;
    }
    return count == 3 ? walkTriangle(rowBuffer, v, rows) : walk(rowBuffer, v, count, rows);
}

} // namespace

std::int32_t ScanConvertInsidePolygonPlain(std::uint8_t* rowBuffer, const float* xy,
                                           const std::uint32_t* colours, std::int32_t count,
                                           const ZEKRect& bounds, const ZEKRect& rows) {
    return ScanConvertInsideWith(
        render::detail::RoundInsidePointsPlain, render::detail::WalkScanEdgesPlain,
        render::detail::WalkTrianglePlain, rowBuffer, xy, colours, count, bounds, rows);
}

std::int32_t ScanConvertInsidePolygonSse(std::uint8_t* rowBuffer, const float* xy,
                                         const std::uint32_t* colours, std::int32_t count,
                                         const ZEKRect& bounds, const ZEKRect& rows) {
    // Most small polygons are triangles inside a picture: one routine rounds and walks.
    if (count == 3) {
        const std::int32_t kept =
            render::detail::ScanInsideTriangleSse(rowBuffer, xy, colours, bounds, rows);
        // This one value means the quick routine declined, and the triangle then takes the general
        // inside path; any other result is final.
        if (kept != render::detail::kNoQuickTriangle) {
            return kept;
        }
    }
    return ScanConvertInsideWith(render::detail::RoundInsidePointsSse,
                                 render::detail::WalkScanEdgesSse, render::detail::WalkTriangleSse,
                                 rowBuffer, xy, colours, count, bounds, rows);
}

std::int32_t ScanConvertPolygonPlain(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                     std::int32_t count, const ZEKRect& clip) {
    return ScanConvertWith(render::detail::WalkScanEdgesPlain, rowBuffer, points, count, clip);
}

// Does not test the processor itself, so a direct caller must know that SSE is available.
std::int32_t ScanConvertPolygonSse(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                   std::int32_t count, const ZEKRect& clip) {
    return ScanConvertWith(render::detail::WalkScanEdgesSse, rowBuffer, points, count, clip);
}

std::int32_t ScanConvertPolygon(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                std::int32_t count, const ZEKRect& clip) {
    // The enabled processor flags are read on each call, so a change to them takes effect with the
    // next polygon. Clipping and rounding are the same either way; only the walk differs.
    const bool sse = (rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0;
    return sse ? ScanConvertPolygonSse(rowBuffer, points, count, clip)
               : ScanConvertPolygonPlain(rowBuffer, points, count, clip);
}
