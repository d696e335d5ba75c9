#pragma once
// Scan conversion of a polygon into the row buffer: one span per picture row, with
// the sub-pixel positions of both ends and two Gouraud colour words at each end.
// Shared by the renderer's polygon set-up and the image drawing context.
//
// Row buffer: a header (first row y0, last row y1) followed by one 32-byte record per
// row from y0 to y1; it needs (clip rows) x 32 + 8 bytes, which the owners' size of
// target height x 32 + 40 always covers.
#include <cstdint>

#include "graphics/image_info.h"

struct ZEKRowBufferHeader {
    std::int32_t y0; // first row
    std::int32_t y1; // last row; below y0 when there are no rows
};

struct ZEKRowRecord {
    std::int32_t leftX;         // inclusive column
    std::int32_t leftFraction;  // sub-pixel position of the left edge, 0..0xFFFF
    std::int32_t rightX;        // inclusive column
    std::int32_t rightFraction; // 0..0xFFFF
    std::uint32_t leftColour0;  // colour words (bytes blue, green, red, 0) at both ends
    std::uint32_t leftColour1;
    std::uint32_t rightColour0;
    std::uint32_t rightColour1;
};
static_assert(sizeof(ZEKRowRecord) == 32, "row records are 32 bytes");

// Bytes of a row buffer for a target of `height` rows.
inline std::uint64_t RowBufferBytes(std::int32_t height) {
    return static_cast<std::uint64_t>(height < 0 ? 0 : height) * 32 + 40;
}

inline ZEKRowBufferHeader* RowBufferHeader(std::uint8_t* buffer) {
    return reinterpret_cast<ZEKRowBufferHeader*>(buffer);
}

// Record of row y (y0 <= y <= y1).
inline ZEKRowRecord* RowBufferRecord(std::uint8_t* buffer, std::int32_t y) {
    auto* header = RowBufferHeader(buffer);
    return reinterpret_cast<ZEKRowRecord*>(buffer + 8) + (y - header->y0);
}
inline const ZEKRowRecord* RowBufferRecord(const std::uint8_t* buffer, std::int32_t y) {
    const auto* header = reinterpret_cast<const ZEKRowBufferHeader*>(buffer);
    return reinterpret_cast<const ZEKRowRecord*>(buffer + 8) + (y - header->y0);
}

// The most points a polygon may have; more give no rows. Polygons of the system
// have a handful; the limit bounds the working memory of hostile ones.
inline constexpr std::int32_t kMaxScanVertices = 1 << 16;

// A projected point with its two colour words.
struct ZEKScanVertex {
    float x;
    float y;
    std::uint32_t colour0;
    std::uint32_t colour1;
};

// Scan-converts `count` points (any winding) into `rowBuffer`, clipped to `clip`
// (inclusive pixel rectangle): clipped in floating point against the pixel edges,
// rounded to whole pixels, then walked down two edge chains from the topmost point
// (x as 16.16, colours as saturating 8.7 fixed point). Returns the number of rows
// written (0 for fewer than 3 points, an empty clip or no overlap; the header then
// has y1 < y0). Points may be anything (NaN, huge values): such polygons give no
// rows or clamped ones, never writes outside the clip rows.
// Runs the routine of the enabled processor family (rtwGetEnabledProcessorType).
std::int32_t ScanConvertPolygon(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                std::int32_t count, const ZEKRect& clip);

// The two routines behind ScanConvertPolygon: same arguments, same row records.
std::int32_t ScanConvertPolygonPlain(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                     std::int32_t count, const ZEKRect& clip);
std::int32_t ScanConvertPolygonSse(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                   std::int32_t count, const ZEKRect& clip);

// The most points of a polygon that ScanConvertInsidePolygon takes: triangles and
// quads, the polygons of nearly every model, with room for a few clipped corners.
inline constexpr std::int32_t kMaxInsideScanVertices = 8;

// Scan conversion of a small polygon that lies wholly inside the pixel edges of
// `bounds` (left <= x <= right + 1, top <= y <= bottom + 1, as ScanConvertPolygon
// clips): its points round straight to whole pixels, with no clipping and no working
// storage, and are walked as ScanConvertPolygon walks them. Only the rows of `rows`
// (inclusive; inside bounds' rows, columns equal to bounds') are kept, so that the
// records equal those ScanConvertPolygon(bounds) gives for these rows bit for bit.
// `xy` holds `count` pairs of floats (x, y), `colours` `count` pairs of colour words
// (word 0, word 1). Returns the number of rows written (0: none; the header then has
// y1 < y0), or -1, with nothing written, when `count` is outside
// 3 .. kMaxInsideScanVertices or some point lies outside bounds' pixel edges or is
// not finite: then ScanConvertPolygon must do the work.
std::int32_t ScanConvertInsidePolygonPlain(std::uint8_t* rowBuffer, const float* xy,
                                           const std::uint32_t* colours, std::int32_t count,
                                           const ZEKRect& bounds, const ZEKRect& rows);
std::int32_t ScanConvertInsidePolygonSse(std::uint8_t* rowBuffer, const float* xy,
                                         const std::uint32_t* colours, std::int32_t count,
                                         const ZEKRect& bounds, const ZEKRect& rows);
