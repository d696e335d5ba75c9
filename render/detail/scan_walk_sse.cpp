// The edge walk of scan conversion, SSE routine: the eight colour channels of an
// edge advance together with saturating 16-bit adds and are packed to colour words
// with one saturating pack; the per-row colour steps come from one reciprocal per
// edge instead of a division per channel. The row records equal the plain
// routine's bit for bit.
#include <emmintrin.h>

#include <cstdint>

#include "render/detail/scan_vertices.h"

namespace render::detail {

namespace {

struct Edge {
    std::int32_t rows;
    double x;       // in 1/65536 pixel
    double step;    // per row
    __m128i colour; // eight channels in 8.7 fixed point
    __m128i colourStep;
};

// Edges at most this tall take the reciprocal road: for a numerator below 2^16 the
// product with ceil(2^32 / dy) then is off by less than 1 / dy.
constexpr std::int32_t kReciprocalRows = 4096;

// floor(diff * 128 / dy) as 8.7 per-row change: the same value as
// ((diff << 30) / dy) >> 23 for edges below kReciprocalRows rows.
std::int16_t ColourStep(std::int32_t diff, std::int32_t dy, std::uint64_t reciprocal) {
    if (diff >= 0) {
        return static_cast<std::int16_t>((static_cast<std::uint64_t>(diff * 128) * reciprocal) >>
                                         32);
    }
    const auto up = static_cast<std::uint64_t>(-diff * 128 + dy - 1);
    return static_cast<std::int16_t>(-static_cast<std::int32_t>((up * reciprocal) >> 32));
}

void SetUpEdge(Edge& e, const ScanIntVertex& a, const ScanIntVertex& b) {
    const std::int32_t dy = b.y - a.y;
    e.rows = dy;
    e.x = static_cast<double>(a.x) * 65536.0;
    e.step = (static_cast<double>(b.x) * 65536.0 - e.x) / dy;
    alignas(16) std::int16_t start[kScanChannels];
    alignas(16) std::int16_t step[kScanChannels];
    if (dy < kReciprocalRows) {
        const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + dy - 1) / dy;
        for (int i = 0; i < kScanChannels; ++i) {
            start[i] = static_cast<std::int16_t>(a.c[i] * 128);
            step[i] = ColourStep(static_cast<std::int32_t>(b.c[i]) - a.c[i], dy, reciprocal);
        }
    } else {
        for (int i = 0; i < kScanChannels; ++i) {
            start[i] = static_cast<std::int16_t>(a.c[i] * 128);
            const std::int64_t diff = static_cast<std::int64_t>(b.c[i]) - a.c[i];
            step[i] = static_cast<std::int16_t>(((diff << 30) / dy) >> 23);
        }
    }
    e.colour = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
    e.colourStep = _mm_load_si128(reinterpret_cast<const __m128i*>(step));
}

// Walks one chain to its next edge that goes down; false when the polygon ends.
bool NextEdge(Edge& e, std::int32_t& index, std::int32_t direction, std::int32_t& used,
              const ScanIntVertex* v, std::int32_t n) {
    while (used < n) {
        std::int32_t next = index + direction;
        next = next < 0 ? n - 1 : (next >= n ? 0 : next);
        ++used;
        if (v[next].y == v[index].y) {
            index = next; // horizontal edges make no rows
            continue;
        }
        if (v[next].y < v[index].y) {
            return false; // the chain turns upwards: it has met the other one
        }
        SetUpEdge(e, v[index], v[next]);
        index = next;
        return true;
    }
    return false;
}

// floor(x + 0.5) of an edge position: positions stay far inside the 64-bit range
// (the points lie inside the clip's pixel edges), where truncation is exact.
std::int64_t Fixed(double x) {
    const double t = x + 0.5;
    auto i = static_cast<std::int64_t>(t);
    if (static_cast<double>(i) > t) {
        --i;
    }
    return i;
}

// Colour word 0 in the low half, word 1 in the high half.
std::uint64_t ColourWords(__m128i colour) {
    const __m128i bytes = _mm_srai_epi16(colour, 7);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(bytes, bytes)));
}

} // namespace

std::int32_t WalkScanEdgesSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, std::int32_t n,
                              const ZEKRect& clip) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    std::int32_t top = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) {
            top = i;
        }
    }
    Edge left{};
    Edge right{};
    std::int32_t leftIndex = top;
    std::int32_t rightIndex = top;
    std::int32_t used = 0;
    std::int32_t rows = 0;
    std::int32_t y = v[top].y;
    // Rows above the clip only move the edges on.
    for (; y <= clip.bottom; ++y) {
        if (left.rows == 0 && !NextEdge(left, leftIndex, 1, used, v, n)) {
            return 0;
        }
        if (right.rows == 0 && !NextEdge(right, rightIndex, -1, used, v, n)) {
            return 0;
        }
        left.x += left.step;
        right.x += right.step;
        left.colour = _mm_adds_epi16(left.colour, left.colourStep);
        right.colour = _mm_adds_epi16(right.colour, right.colourStep);
        --left.rows;
        --right.rows;
        if (y >= clip.top) {
            break;
        }
    }
    if (y > clip.bottom) {
        return 0;
    }
    header->y0 = y;
    auto* rec = RowBufferRecord(rowBuffer, y);
    for (;;) {
        const std::int64_t fl = Fixed(left.x);
        const std::int64_t fr = Fixed(right.x);
        const bool swap = fr < fl;
        const std::int64_t lx = swap ? fr : fl;
        const std::int64_t rx = swap ? fl : fr;
        std::int32_t leftX = static_cast<std::int32_t>(lx >> 16);
        std::int32_t leftFraction = static_cast<std::int32_t>(lx & 0xFFFF);
        std::int32_t rightX = static_cast<std::int32_t>(rx >> 16);
        std::int32_t rightFraction = static_cast<std::int32_t>(rx & 0xFFFF);
        if (leftX < clip.left) {
            leftX = clip.left;
            leftFraction = 0;
        } else if (leftX > clip.right) {
            leftX = clip.right;
            leftFraction = 0;
        }
        if (rightX > clip.right) {
            rightX = clip.right;
            rightFraction = 0xFFFF;
        } else if (rightX < clip.left) {
            rightX = clip.left;
            rightFraction = 0xFFFF;
        }
        const std::uint64_t lw = ColourWords(swap ? right.colour : left.colour);
        const std::uint64_t rw = ColourWords(swap ? left.colour : right.colour);
        rec->leftX = leftX;
        rec->leftFraction = leftFraction;
        rec->rightX = rightX;
        rec->rightFraction = rightFraction;
        rec->leftColour0 = static_cast<std::uint32_t>(lw);
        rec->leftColour1 = static_cast<std::uint32_t>(lw >> 32);
        rec->rightColour0 = static_cast<std::uint32_t>(rw);
        rec->rightColour1 = static_cast<std::uint32_t>(rw >> 32);
        ++rec;
        ++rows;
        header->y1 = y;
        if (++y > clip.bottom) {
            break;
        }
        if (left.rows == 0 && !NextEdge(left, leftIndex, 1, used, v, n)) {
            break;
        }
        if (right.rows == 0 && !NextEdge(right, rightIndex, -1, used, v, n)) {
            break;
        }
        left.x += left.step;
        right.x += right.step;
        left.colour = _mm_adds_epi16(left.colour, left.colourStep);
        right.colour = _mm_adds_epi16(right.colour, right.colourStep);
        --left.rows;
        --right.rows;
    }
    return rows;
}

} // namespace render::detail
