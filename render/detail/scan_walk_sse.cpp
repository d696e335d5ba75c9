// The edge walk of scan conversion, SSE routine: the eight colour channels of an
// edge advance together with saturating 16-bit adds and are packed to colour words
// with one saturating pack; the per-row colour steps of an edge come from two
// four-lane divisions, or one shift for edges of 2^k rows. The row records equal the
// plain routine's bit for bit.
#include <emmintrin.h>

#include <bit>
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

// Edges below this height divide in single precision: there floor(diff * 128 / dy)
// equals ((diff << 30) / dy) >> 23, also for falling colours.
constexpr std::int32_t kDividedRows = 1 << 23;

// floor(n / dy) of four numerators below 2^15 in size. Numerator and divisor are
// exact floats; the rounded quotient errs by at most 2^-24 of its size, less than
// 1 / dy, the least distance of an inexact quotient from a whole number, so its
// floor is exact.
__m128i FloorQuotients(__m128i numerators, __m128 dy) {
    const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(numerators), dy);
    const __m128i t = _mm_cvttps_epi32(q);
    // truncation went up for negative quotients: one less there
    const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), q);
    return _mm_add_epi32(t, _mm_castps_si128(above));
}

// The colours of an edge of dy rows from a to b and their per-row steps.
void SetUpEdgeColours(Edge& e, const ScanIntVertex& a, const ScanIntVertex& b, std::int32_t dy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fromBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.c));
    const __m128i toBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.c));
    const __m128i from = _mm_unpacklo_epi8(fromBytes, zero);
    e.colour = _mm_slli_epi16(from, 7);
    e.colourStep = zero;
    // One colour along the whole edge (unlit and white-lit surfaces): no steps.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(fromBytes, toBytes)) == 0xFFFF) {
        return;
    }
    const __m128i to = _mm_unpacklo_epi8(toBytes, zero);
    if ((dy & (dy - 1)) == 0) {
        // floor(diff * 128 / 2^k) by an arithmetic shift
        const __m128i n = _mm_slli_epi16(_mm_sub_epi16(to, from), 7);
        const int k = std::countr_zero(static_cast<std::uint32_t>(dy));
        e.colourStep = _mm_sra_epi16(n, _mm_cvtsi32_si128(k));
        return;
    }
    if (dy < kDividedRows) {
        // The per-row change in 2^-30 units, kept to 8.7 precision, is
        // floor(diff * 128 / dy): diff * 128 in 32-bit lanes, four at a time
        const __m128i n = _mm_slli_epi16(_mm_sub_epi16(to, from), 7);
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(n, n), 16);
        const __m128 rows = _mm_set1_ps(static_cast<float>(dy));
        e.colourStep = _mm_packs_epi32(FloorQuotients(low, rows), FloorQuotients(high, rows));
        return;
    }
    alignas(16) std::int16_t step[kScanChannels];
    for (int i = 0; i < kScanChannels; ++i) {
        const std::int64_t diff = static_cast<std::int64_t>(b.c[i]) - a.c[i];
        // The per-row change in 2^-30 units, kept to 8.7 precision.
        step[i] = static_cast<std::int16_t>(((diff << 30) / dy) >> 23);
    }
    e.colourStep = _mm_load_si128(reinterpret_cast<const __m128i*>(step));
}

// 1 / 2^k, exactly.
double PowerOfTwoReciprocal(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 - k) << 52);
}

// The divisor of an edge's x step: 1 / 2^k for an edge of 2^k rows, most edges of
// small polygons (one or two rows), which scale exactly without a division; 0 for
// the others.
double ExactReciprocal(std::int32_t dy) {
    return (dy & (dy - 1)) == 0
               ? PowerOfTwoReciprocal(std::countr_zero(static_cast<std::uint32_t>(dy)))
               : 0.0;
}

void SetUpEdge(Edge& e, const ScanIntVertex& a, const ScanIntVertex& b) {
    const std::int32_t dy = b.y - a.y;
    e.rows = dy;
    e.x = static_cast<double>(a.x) * 65536.0;
    const double dx = static_cast<double>(b.x) * 65536.0 - e.x;
    const double reciprocal = ExactReciprocal(dy);
    e.step = reciprocal != 0.0 ? dx * reciprocal : dx / dy;
    SetUpEdgeColours(e, a, b, dy);
}

// Two edges at once (a1 to b1, a2 to b2), their x steps from one division (or one
// exact scaling).
void SetUpEdges(Edge& e1, const ScanIntVertex& a1, const ScanIntVertex& b1, Edge& e2,
                const ScanIntVertex& a2, const ScanIntVertex& b2) {
    const std::int32_t dy1 = b1.y - a1.y;
    const std::int32_t dy2 = b2.y - a2.y;
    e1.rows = dy1;
    e2.rows = dy2;
    const __m128d from = _mm_mul_pd(_mm_setr_pd(a1.x, a2.x), _mm_set1_pd(65536.0));
    const __m128d to = _mm_mul_pd(_mm_setr_pd(b1.x, b2.x), _mm_set1_pd(65536.0));
    const double r1 = ExactReciprocal(dy1);
    const double r2 = ExactReciprocal(dy2);
    const __m128d dx = _mm_sub_pd(to, from);
    const __m128d step = r1 != 0.0 && r2 != 0.0 ? _mm_mul_pd(dx, _mm_setr_pd(r1, r2))
                                                : _mm_div_pd(dx, _mm_setr_pd(dy1, dy2));
    e1.x = _mm_cvtsd_f64(from);
    e2.x = _mm_cvtsd_f64(_mm_unpackhi_pd(from, from));
    e1.step = _mm_cvtsd_f64(step);
    e2.step = _mm_cvtsd_f64(_mm_unpackhi_pd(step, step));
    SetUpEdgeColours(e1, a1, b1, dy1);
    SetUpEdgeColours(e2, a2, b2, dy2);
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

void Advance(Edge& e) {
    e.x += e.step;
    e.colour = _mm_adds_epi16(e.colour, e.colourStep);
}

// The record of one row from the two chains' edges: the smaller column is the left
// end, both columns clamped into the clip.
void StoreRow(ZEKRowRecord* rec, const Edge& left, const Edge& right, const ZEKRect& clip) {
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
}

} // namespace

std::int32_t WalkScanEdgesSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, std::int32_t n,
                              const ZEKRect& clip) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    const std::int32_t top = TopmostVertex(v, n);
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
        Advance(left);
        Advance(right);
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
        StoreRow(rec, left, right, clip);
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
        Advance(left);
        Advance(right);
        --left.rows;
        --right.rows;
    }
    return rows;
}

std::int32_t WalkTriangleSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, const ZEKRect& clip) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    // The chains of the general walk: forward a, b, c and backward a, c, b.
    const std::int32_t top = TopmostVertex(v, 3);
    const ScanIntVertex& a = v[top];
    const ScanIntVertex& b = v[top == 2 ? 0 : top + 1];
    const ScanIntVertex& c = v[top == 0 ? 2 : top - 1];
    Edge left;
    Edge right;
    // the row where one chain turns onto its second edge, and the row below the last
    std::int32_t turn = a.y - 1;
    std::int32_t end = 0;
    if (b.y == a.y) {
        // a flat top: the forward chain skips it
        if (c.y == a.y) {
            return 0;
        }
        SetUpEdges(left, b, c, right, a, c);
        end = c.y;
    } else if (c.y == a.y) {
        SetUpEdges(left, a, b, right, c, b);
        end = b.y;
    } else {
        SetUpEdges(left, a, b, right, a, c);
        end = b.y > c.y ? b.y : c.y;
        turn = b.y != c.y ? (b.y < c.y ? b.y : c.y) : turn;
    }
    const std::int32_t last = end - 1 < clip.bottom ? end - 1 : clip.bottom;
    // Both edges on to row y; at the turn the shorter chain goes on to the lowest point.
    const auto step = [&](std::int32_t row) {
        if (row == turn) {
            if (b.y < c.y) {
                SetUpEdge(left, b, c);
            } else {
                SetUpEdge(right, c, b);
            }
        }
        Advance(left);
        Advance(right);
    };
    std::int32_t rows = 0;
    std::int32_t y = a.y;
    // Rows above the clip only move the edges on.
    for (; y <= last; ++y) {
        step(y);
        if (y >= clip.top) {
            break;
        }
    }
    if (y > last) {
        return 0;
    }
    header->y0 = y;
    auto* rec = RowBufferRecord(rowBuffer, y);
    for (;;) {
        StoreRow(rec, left, right, clip);
        ++rec;
        ++rows;
        header->y1 = y;
        if (++y > last) {
            break;
        }
        step(y);
    }
    return rows;
}

} // namespace render::detail
