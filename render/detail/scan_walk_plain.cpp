// The edge walk of scan conversion, plain routine: x in double precision, colours
// as saturating 8.7 fixed point, one channel at a time; and the rounding of small
// polygons' points that need no clipping.
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/detail/scan_vertices.h"

namespace render::detail {

namespace {

std::int16_t SaturatingAdd(std::int16_t a, std::int16_t b) {
    const std::int32_t s = a + b;
    return static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

struct Edge {
    std::int32_t rows;
    double x;                           // in 1/65536 pixel
    double step;                        // per row
    std::int16_t colour[kScanChannels]; // 8.7 fixed point
    std::int16_t colourStep[kScanChannels];
};

// Edges below this height divide in single precision: there floor(diff * 128 / dy)
// equals ((diff << 30) / dy) >> 23, also for falling colours.
constexpr std::int32_t kDividedRows = 1 << 23;

// 1 / 2^k, exactly.
double PowerOfTwoReciprocal(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 - k) << 52);
}

void SetUpEdge(Edge& e, const ScanIntVertex& a, const ScanIntVertex& b) {
    const std::int32_t dy = b.y - a.y;
    e.rows = dy;
    e.x = static_cast<double>(a.x) * 65536.0;
    // Edges of 2^k rows, most edges of small polygons (one or two rows), scale
    // exactly: their quotients need no division.
    const bool powerOfTwo = (dy & (dy - 1)) == 0;
    const int k = std::countr_zero(static_cast<std::uint32_t>(dy));
    const double dx = static_cast<double>(b.x) * 65536.0 - e.x;
    e.step = powerOfTwo ? dx * PowerOfTwoReciprocal(k) : dx / dy;
    for (int i = 0; i < kScanChannels; ++i) {
        e.colour[i] = static_cast<std::int16_t>(a.c[i] * 128);
        e.colourStep[i] = 0;
    }
    // One colour along the whole edge (unlit and white-lit surfaces): no steps.
    if (std::memcmp(a.c, b.c, sizeof(a.c)) == 0) {
        return;
    }
    if (powerOfTwo) {
        // floor(diff * 128 / 2^k) by an arithmetic shift
        for (int i = 0; i < kScanChannels; ++i) {
            e.colourStep[i] = static_cast<std::int16_t>(((b.c[i] - a.c[i]) * 128) >> k);
        }
        return;
    }
    if (dy < kDividedRows) {
        // The per-row change in 2^-30 units, kept to 8.7 precision, is
        // floor(diff * 128 / dy). Numerator (below 2^15) and divisor are exact
        // floats; the rounded quotient errs by at most 2^-24 of its size, less than
        // 1 / dy, the least distance of an inexact quotient from a whole number, so
        // its floor is exact.
        const auto rows = static_cast<float>(dy);
        for (int i = 0; i < kScanChannels; ++i) {
            const float q = static_cast<float>((b.c[i] - a.c[i]) * 128) / rows;
            auto t = static_cast<std::int32_t>(q);
            if (static_cast<float>(t) > q) {
                --t;
            }
            e.colourStep[i] = static_cast<std::int16_t>(t);
        }
        return;
    }
    for (int i = 0; i < kScanChannels; ++i) {
        const std::int64_t diff = static_cast<std::int64_t>(b.c[i]) - a.c[i];
        // The per-row change in 2^-30 units, kept to 8.7 precision.
        e.colourStep[i] = static_cast<std::int16_t>(((diff << 30) / dy) >> 23);
    }
}

// Walks one chain to its next edge that goes down; false when the polygon ends.
bool NextEdge(Edge& e, std::int32_t& index, std::int32_t direction, std::int32_t& used,
              const ScanIntVertex* v, std::int32_t n) {
    while (used < n) {
        const std::int32_t next = (index + direction + n) % n;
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

void Advance(Edge& e) {
    e.x += e.step;
    for (int i = 0; i < kScanChannels; ++i) {
        e.colour[i] = SaturatingAdd(e.colour[i], e.colourStep[i]);
    }
}

std::uint32_t ColourWord(const Edge& e, int first) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t c = e.colour[first + i] >> 7;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        w |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return w;
}

// floor(x + 0.5) of an edge position: positions stay far inside the 64-bit range
// (the points lie inside the clip's pixel edges), where truncation is exact.
std::int64_t Fixed(const Edge& e) {
    return RoundHalfUp(e.x);
}

// The record of one row from the two chains' edges: the smaller column is the left
// end, both columns clamped into the clip.
void StoreRow(ZEKRowRecord& rec, const Edge& left, const Edge& right, const ZEKRect& clip) {
    const std::int64_t fl = Fixed(left);
    const std::int64_t fr = Fixed(right);
    const bool swap = fr < fl;
    const Edge& l = swap ? right : left;
    const Edge& r = swap ? left : right;
    const std::int64_t lx = swap ? fr : fl;
    const std::int64_t rx = swap ? fl : fr;
    rec.leftX = static_cast<std::int32_t>(lx >> 16);
    rec.leftFraction = static_cast<std::int32_t>(lx & 0xFFFF);
    rec.rightX = static_cast<std::int32_t>(rx >> 16);
    rec.rightFraction = static_cast<std::int32_t>(rx & 0xFFFF);
    if (rec.leftX < clip.left) {
        rec.leftX = clip.left;
        rec.leftFraction = 0;
    } else if (rec.leftX > clip.right) {
        rec.leftX = clip.right;
        rec.leftFraction = 0;
    }
    if (rec.rightX > clip.right) {
        rec.rightX = clip.right;
        rec.rightFraction = 0xFFFF;
    } else if (rec.rightX < clip.left) {
        rec.rightX = clip.left;
        rec.rightFraction = 0xFFFF;
    }
    rec.leftColour0 = ColourWord(l, 0);
    rec.leftColour1 = ColourWord(l, 4);
    rec.rightColour0 = ColourWord(r, 0);
    rec.rightColour1 = ColourWord(r, 4);
}

// Stores row y, one of the clip's rows, as the next kept row of the buffer.
void KeepRow(std::uint8_t* rowBuffer, std::int32_t y, const Edge& left, const Edge& right,
             const ZEKRect& clip, std::int32_t& rows) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    if (rows == 0) {
        header->y0 = y;
    }
    header->y1 = y;
    StoreRow(*RowBufferRecord(rowBuffer, y), left, right, clip);
    ++rows;
}

} // namespace

bool RoundInsidePointsPlain(const float* xy, const std::uint32_t* colours, std::int32_t count,
                            const ZEKRect& bounds, ScanIntVertex* out) {
    const double left = bounds.left;
    const double right = static_cast<double>(bounds.right) + 1.0;
    const double top = bounds.top;
    const double bottom = static_cast<double>(bounds.bottom) + 1.0;
    // Inside bounds that start at or right of and below 0 (every picture's), a point
    // plus one half is positive and truncation rounds it as floor does.
    const bool positive = bounds.left >= 0 && bounds.top >= 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const double x = xy[2 * i];
        const double y = xy[2 * i + 1];
        // NaN fails every comparison, infinities the range
        if (!(x >= left && x <= right && y >= top && y <= bottom)) {
            return false;
        }
        if (positive) {
            out[i].x = static_cast<std::int32_t>(x + 0.5);
            out[i].y = static_cast<std::int32_t>(y + 0.5);
        } else {
            out[i].x = RoundPixel(x);
            out[i].y = RoundPixel(y);
        }
        // the colour bytes of word 0, then of word 1, as they lie in memory
        std::memcpy(out[i].c, colours + 2 * i, sizeof(out[i].c));
    }
    return true;
}

std::int32_t WalkScanEdgesPlain(std::uint8_t* rowBuffer, const ScanIntVertex* v, std::int32_t n,
                                const ZEKRect& clip) {
    const std::int32_t top = TopmostVertex(v, n);
    Edge left{};
    Edge right{};
    std::int32_t leftIndex = top;
    std::int32_t rightIndex = top;
    std::int32_t used = 0;
    std::int32_t rows = 0;
    for (std::int32_t y = v[top].y; y <= clip.bottom; ++y) {
        if (left.rows == 0 && !NextEdge(left, leftIndex, 1, used, v, n)) {
            break;
        }
        if (right.rows == 0 && !NextEdge(right, rightIndex, -1, used, v, n)) {
            break;
        }
        Advance(left);
        Advance(right);
        --left.rows;
        --right.rows;
        if (y >= clip.top) {
            KeepRow(rowBuffer, y, left, right, clip, rows);
        }
    }
    return rows;
}

std::int32_t WalkTrianglePlain(std::uint8_t* rowBuffer, const ScanIntVertex* v,
                               const ZEKRect& clip) {
    // The chains of the general walk: forward a, b, c and backward a, c, b.
    const std::int32_t top = TopmostVertex(v, 3);
    const ScanIntVertex& a = v[top];
    const ScanIntVertex& b = v[top == 2 ? 0 : top + 1];
    const ScanIntVertex& c = v[top == 0 ? 2 : top - 1];
    Edge left{};
    Edge right{};
    // the row where one chain turns onto its second edge, and the row below the last
    std::int32_t turn = a.y - 1;
    std::int32_t end = 0;
    if (b.y == a.y) {
        // a flat top: the forward chain skips it
        if (c.y == a.y) {
            return 0;
        }
        SetUpEdge(left, b, c);
        SetUpEdge(right, a, c);
        end = c.y;
    } else if (c.y == a.y) {
        SetUpEdge(left, a, b);
        SetUpEdge(right, c, b);
        end = b.y;
    } else {
        SetUpEdge(left, a, b);
        SetUpEdge(right, a, c);
        end = b.y > c.y ? b.y : c.y;
        turn = b.y != c.y ? (b.y < c.y ? b.y : c.y) : turn;
    }
    const std::int32_t last = end - 1 < clip.bottom ? end - 1 : clip.bottom;
    std::int32_t rows = 0;
    for (std::int32_t y = a.y; y <= last; ++y) {
        if (y == turn) {
            // the shorter chain goes on to the lowest point
            if (b.y < c.y) {
                SetUpEdge(left, b, c);
            } else {
                SetUpEdge(right, c, b);
            }
        }
        Advance(left);
        Advance(right);
        if (y >= clip.top) {
            KeepRow(rowBuffer, y, left, right, clip, rows);
        }
    }
    return rows;
}

} // namespace render::detail
