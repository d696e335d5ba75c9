#pragma once
// The first half of scan conversion, shared by both routine families: the polygon
// clipped against the pixel edges of the clip rectangle and rounded to whole pixels.
// The edge walk that follows has a plain and an SSE routine (scan_walk_*.cpp) that
// give the very same row records.
#include <cstddef>
#include <cstdint>

#include "graphics/image_info.h"
#include "render/scan_edges.h"

namespace render::detail {

inline constexpr int kScanChannels = 8; // colour word 0 bytes, then word 1 bytes

// A polygon point on whole pixels with its eight colour channels.
struct ScanIntVertex {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t c[kScanChannels];
};

struct ScanClipVertex {
    double x;
    double y;
    double c[kScanChannels];
};

// Working storage of one scan conversion: on the stack when the polygon is small
// (two threads scan-converting at once should not meet in the heap), else from the
// global heap. Not copyable; frees what it allocated.
class ScanWork {
public:
    ScanWork() = default;
    ~ScanWork();
    ScanWork(const ScanWork&) = delete;
    ScanWork& operator=(const ScanWork&) = delete;

    // Room for the clipping passes of a polygon of `count` points; false when the
    // heap cannot give it.
    [[nodiscard]] bool Reserve(std::size_t count);
    ScanClipVertex* first() const { return first_; }
    ScanClipVertex* second() const { return second_; }

private:
    static constexpr std::size_t kLocal = 6 * 8 + 8;
    ScanClipVertex localFirst_[kLocal];
    ScanClipVertex localSecond_[kLocal];
    ScanClipVertex* first_ = localFirst_;
    ScanClipVertex* second_ = localSecond_;
};

// Clips `count` points (3 .. kMaxScanVertices, finite or not) against the pixel
// edges of `clip` (inclusive, not empty) and rounds them to whole pixels into
// storage of `work`; *out receives the points. Returns how many (0: nothing left,
// a point not finite, or no memory).
std::int32_t PrepareScanVertices(const ZEKScanVertex* points, std::int32_t count,
                                 const ZEKRect& clip, ScanWork& work, const ScanIntVertex** out);

// Rounds `count` points (xy: pairs of floats; colours: pairs of colour words) to
// whole pixels into `out` when every one lies inside the pixel edges of `bounds`;
// these need no clipping. Returns false, leaving `out` undefined, when some point
// lies outside or is not finite. Both routines give the same points.
bool RoundInsidePointsPlain(const float* xy, const std::uint32_t* colours, std::int32_t count,
                            const ZEKRect& bounds, ScanIntVertex* out);
bool RoundInsidePointsSse(const float* xy, const std::uint32_t* colours, std::int32_t count,
                          const ZEKRect& bounds, ScanIntVertex* out);

// floor(v + 0.5) of a value known to lie within the int64 range: floor by
// truncation and one step down for negative halves, no library call.
inline std::int64_t RoundHalfUp(double v) {
    const double t = v + 0.5;
    auto i = static_cast<std::int64_t>(t);
    if (static_cast<double>(i) > t) {
        --i;
    }
    return i;
}

// Nearest whole pixel, halves upwards, of a value known to lie within the int32 range.
inline std::int32_t RoundPixel(double v) {
    return static_cast<std::int32_t>(RoundHalfUp(v));
}

// Index of the topmost point (smallest y; the first one on ties): both edge chains
// start there.
inline std::int32_t TopmostVertex(const ScanIntVertex* v, std::int32_t n) {
    std::int32_t top = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) {
            top = i;
        }
    }
    return top;
}

// The edge walks: row records of the prepared polygon `v` (n >= 3 points) into
// `rowBuffer`, whose header says no rows on entry. Return the rows written.
std::int32_t WalkScanEdgesPlain(std::uint8_t* rowBuffer, const ScanIntVertex* v, std::int32_t n,
                                const ZEKRect& clip);
std::int32_t WalkScanEdgesSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, std::int32_t n,
                              const ZEKRect& clip);

// The same walk for exactly three points, with the chains' edges known from the
// order of the points' rows: the very records of WalkScanEdges* for n = 3.
std::int32_t WalkTrianglePlain(std::uint8_t* rowBuffer, const ScanIntVertex* v,
                               const ZEKRect& clip);
std::int32_t WalkTriangleSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, const ZEKRect& clip);

// What ScanInsideTriangleSse returns for bounds it leaves to the general road.
inline constexpr std::int32_t kNoQuickTriangle = -2;

// The quick road of a triangle inside the picture, SSE routine: rounds the three
// points (xy: pairs of floats; colours: pairs of colour words) and walks them into
// `rowBuffer` in one go, as ScanConvertInsidePolygonSse does for three points.
// Returns the rows written; -1, `rowBuffer` untouched, when a point lies outside the
// pixel edges of `bounds` or is not finite; kNoQuickTriangle, `rowBuffer`
// untouched, when `bounds` reach left of or above 0 or beyond 2^30 (the general
// rounding takes those).
std::int32_t ScanInsideTriangleSse(std::uint8_t* rowBuffer, const float* xy,
                                   const std::uint32_t* colours, const ZEKRect& bounds,
                                   const ZEKRect& rows);

} // namespace render::detail
