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
