// The edge walk of scan conversion, SSE routine: the eight colour channels of an
// edge advance together with saturating 16-bit adds and are packed to colour words
// with one saturating pack; the per-row colour steps of an edge come from two
// four-lane divisions, or one shift for edges of 2^k rows. The row records equal the
// plain routine's bit for bit. Small polygons' points are rounded a point (x and y)
// at a time; a triangle inside a picture is rounded and walked in one routine.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "render/detail/scan_vertices.h"

namespace render::detail {

namespace {

static_assert(offsetof(ZEKRowRecord, rightColour1) - offsetof(ZEKRowRecord, leftColour0) == 12,
              "a record's four colour words lie side by side");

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
[[gnu::always_inline]] inline void SetUpEdgeColours(Edge& e, const ScanIntVertex& a,
                                                    const ScanIntVertex& b, std::int32_t dy) {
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
[[gnu::always_inline]] inline void SetUpEdges(Edge& e1, const ScanIntVertex& a1,
                                              const ScanIntVertex& b1, Edge& e2,
                                              const ScanIntVertex& a2, const ScanIntVertex& b2) {
    const std::int32_t dy1 = b1.y - a1.y;
    const std::int32_t dy2 = b2.y - a2.y;
    e1.rows = dy1;
    e2.rows = dy2;
    const __m128d from = _mm_mul_pd(_mm_setr_pd(a1.x, a2.x), _mm_set1_pd(65536.0));
    const __m128d to = _mm_mul_pd(_mm_setr_pd(b1.x, b2.x), _mm_set1_pd(65536.0));
    const __m128d dx = _mm_sub_pd(to, from);
    // both of 2^k rows: exact scalings
    const bool scaled = ((dy1 & (dy1 - 1)) | (dy2 & (dy2 - 1))) == 0;
    const __m128d step =
        scaled
            ? _mm_mul_pd(
                  dx, _mm_setr_pd(
                          PowerOfTwoReciprocal(std::countr_zero(static_cast<std::uint32_t>(dy1))),
                          PowerOfTwoReciprocal(std::countr_zero(static_cast<std::uint32_t>(dy2)))))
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

// floor(x + 0.5) of both edge positions (left, right) as 64-bit integers. Adding
// 1.5 * 2^52 leaves the nearest whole number (ties to even) in the low bits of the
// sum, exactly while |x| < 2^51: positions stay far inside (the points lie inside the
// clip's pixel edges, at most 2^31 pixels of 2^16 units); one less where it lies
// above.
__m128i Fixed(__m128d x) {
    const __m128d magic = _mm_set1_pd(6755399441055744.0);
    const __m128d t = _mm_add_pd(x, _mm_set1_pd(0.5));
    const __m128d sum = _mm_add_pd(t, magic);
    const __m128d nearest = _mm_sub_pd(sum, magic);
    const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(nearest, t));
    const __m128i whole = _mm_sub_epi64(_mm_castpd_si128(sum), _mm_castpd_si128(magic));
    return _mm_add_epi64(whole, above);
}

void Advance(Edge& e) {
    e.x += e.step;
    e.colour = _mm_adds_epi16(e.colour, e.colourStep);
}

// The record of one row from the chains' positions (left, right) and colours: the
// smaller column is the left end, both columns clamped into the clip.
void StoreRow(ZEKRowRecord* rec, __m128d x, __m128i leftColour, __m128i rightColour,
              const ZEKRect& clip) {
    const __m128i fixed = Fixed(x);
    const std::int64_t fl = _mm_cvtsi128_si64(fixed);
    const std::int64_t fr = _mm_cvtsi128_si64(_mm_unpackhi_epi64(fixed, fixed));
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
    // colour words 0 and 1 of the left chain, then of the right one (value >> 7,
    // clamped), in the record's order once swapped
    const __m128i words =
        _mm_packus_epi16(_mm_srai_epi16(leftColour, 7), _mm_srai_epi16(rightColour, 7));
    rec->leftX = leftX;
    rec->leftFraction = leftFraction;
    rec->rightX = rightX;
    rec->rightFraction = rightFraction;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&rec->leftColour0),
                     swap ? _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2)) : words);
}

void StoreRow(ZEKRowRecord* rec, const Edge& left, const Edge& right, const ZEKRect& clip) {
    StoreRow(rec, _mm_setr_pd(left.x, right.x), left.colour, right.colour, clip);
}

// Bounds whose pixel edges, plus one half, stay within 2^30 in size: there a point
// rounds by one 32-bit conversion.
constexpr std::int32_t kNarrowBounds = 1 << 30;

static_assert(sizeof(ScanIntVertex) == 16 && offsetof(ScanIntVertex, c) == 8,
              "a point is its position and its colour bytes, 16 bytes");

// The bounds' pixel edges as doubles: (left, top) and (right + 1, bottom + 1). The
// bounds are mostly written just before the call, one member at a time: each is read
// on its own, as one wide load of two of them would wait for both stores to leave for
// the cache.
struct BoundEdges {
    __m128d low;
    __m128d high;
};
inline BoundEdges LoadBoundEdges(const ZEKRect& bounds) {
    const __m128d zero = _mm_setzero_pd();
    return {_mm_unpacklo_pd(_mm_cvtsi32_sd(zero, bounds.left), _mm_cvtsi32_sd(zero, bounds.top)),
            _mm_add_pd(_mm_unpacklo_pd(_mm_cvtsi32_sd(zero, bounds.right),
                                       _mm_cvtsi32_sd(zero, bounds.bottom)),
                       _mm_set1_pd(1.0))};
}

} // namespace

bool RoundInsidePointsSse(const float* xy, const std::uint32_t* colours, std::int32_t count,
                          const ZEKRect& bounds, ScanIntVertex* out) {
    const auto [low, high] = LoadBoundEdges(bounds);
    const bool narrow = bounds.left > -kNarrowBounds && bounds.top > -kNarrowBounds &&
                        bounds.right < kNarrowBounds && bounds.bottom < kNarrowBounds;
    // Inside bounds that start at or right of and below 0 (every picture's), a point
    // plus one half is positive and truncation rounds it as floor does.
    const bool positive = bounds.left >= 0 && bounds.top >= 0;
    const __m128d half = _mm_set1_pd(0.5);
    for (std::int32_t i = 0; i < count; ++i) {
        // x and y side by side
        const __m128d p =
            _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(xy + 2 * i))));
        // NaN fails every comparison, infinities the range
        const __m128d inside = _mm_and_pd(_mm_cmpge_pd(p, low), _mm_cmple_pd(p, high));
        if (_mm_movemask_pd(inside) != 3) {
            return false;
        }
        __m128i whole;
        if (narrow) {
            const __m128d t = _mm_add_pd(p, half);
            whole = _mm_cvttpd_epi32(t);
            if (!positive) {
                // truncation went up for negative values: one less there
                const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(whole), t));
                whole = _mm_add_epi32(whole, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
            }
        } else {
            whole = _mm_setr_epi32(RoundPixel(_mm_cvtsd_f64(p)),
                                   RoundPixel(_mm_cvtsd_f64(_mm_unpackhi_pd(p, p))), 0, 0);
        }
        // the colour bytes of word 0, then of word 1, as they lie in memory
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(whole, c));
    }
    return true;
}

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

namespace {

// The triangle walk of WalkTriangleSse from its topmost point v[top], inline in both
// of its callers.
[[gnu::always_inline]] inline std::int32_t WalkTriangle(std::uint8_t* rowBuffer,
                                                        const ScanIntVertex* v, std::int32_t top,
                                                        const ZEKRect& limits) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    // The chains of the general walk: forward a, b, c and backward a, c, b.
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
    const std::int32_t last = end - 1 < limits.bottom ? end - 1 : limits.bottom;
    // the positions of both chains side by side (left, right), and the chains' colours
    // and steps kept in registers rather than in the edges
    __m128d x = _mm_setr_pd(left.x, right.x);
    __m128d xStep = _mm_setr_pd(left.step, right.step);
    __m128i leftColour = left.colour;
    __m128i leftStep = left.colourStep;
    __m128i rightColour = right.colour;
    __m128i rightStep = right.colourStep;
    // Both edges on to row y; at the turn the shorter chain goes on to the lowest point.
    const auto step = [&](std::int32_t row) {
        if (row == turn) {
            if (b.y < c.y) {
                SetUpEdge(left, b, c);
                x = _mm_move_sd(x, _mm_set_sd(left.x));
                xStep = _mm_move_sd(xStep, _mm_set_sd(left.step));
                leftColour = left.colour;
                leftStep = left.colourStep;
            } else {
                SetUpEdge(right, c, b);
                x = _mm_unpacklo_pd(x, _mm_set_sd(right.x));
                xStep = _mm_unpacklo_pd(xStep, _mm_set_sd(right.step));
                rightColour = right.colour;
                rightStep = right.colourStep;
            }
        }
        x = _mm_add_pd(x, xStep);
        leftColour = _mm_adds_epi16(leftColour, leftStep);
        rightColour = _mm_adds_epi16(rightColour, rightStep);
    };
    std::int32_t rows = 0;
    std::int32_t y = a.y;
    // Rows above the clip only move the edges on.
    for (; y <= last; ++y) {
        step(y);
        if (y >= limits.top) {
            break;
        }
    }
    if (y > last) {
        return 0;
    }
    header->y0 = y;
    auto* rec = RowBufferRecord(rowBuffer, y);
    for (;;) {
        StoreRow(rec, x, leftColour, rightColour, limits);
        ++rec;
        ++rows;
        if (++y > last) {
            break;
        }
        step(y);
    }
    header->y1 = y - 1;
    return rows;
}
// A colour point's channels in 8.7 fixed point.
__m128i PointColour(const ScanIntVertex& p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.c));
    return _mm_slli_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), 7);
}

// The walk of a triangle one or two rows high (from its topmost point v[top]) whose
// rows all lie in the kept rows' range or overlap it. Every edge then is one or two
// rows high, and the walk's steps are exact: whole pixels in 1/65536 units and their
// halves are exact doubles, and a colour's whole or halved difference (a multiple of
// 128, halved by a shift) added to it stays in range. So a chain is, one step below
// an edge's upper point, at the edge's lower point when the edge is one row high and
// at its middle when two; two steps down it is at the lower point. These are the
// very records of WalkTriangle.
[[gnu::always_inline]] inline std::int32_t WalkShortTriangle(std::uint8_t* rowBuffer,
                                                             const ScanIntVertex* v,
                                                             std::int32_t top,
                                                             const ZEKRect& limits) {
    const ScanIntVertex& a = v[top];
    const ScanIntVertex& b = v[top == 2 ? 0 : top + 1];
    const ScanIntVertex& c = v[top == 0 ? 2 : top - 1];
    const std::int32_t y = a.y;
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    if (b.y != y + 2 && c.y != y + 2) {
        // one row: the forward chain's edge ends at b unless b is on the top row
        // (then the chain skips to c), the backward one's at c likewise
        const ScanIntVertex& left = b.y != y ? b : c;
        const ScanIntVertex& right = c.y != y ? c : b;
        header->y0 = y;
        header->y1 = y;
        StoreRow(RowBufferRecord(rowBuffer, y),
                 _mm_mul_pd(_mm_setr_pd(left.x, right.x), _mm_set1_pd(65536.0)), PointColour(left),
                 PointColour(right), limits);
        return 1;
    }
    // Two rows. On the first, each chain is in the middle of its edge from *l0 to *l1
    // (the lower point itself when l0 is l1: an edge of one row); on the second, at
    // its lower point.
    const ScanIntVertex* l0 = &a;
    const ScanIntVertex* l1 = &b;
    const ScanIntVertex* r0 = &a;
    const ScanIntVertex* r1 = &c;
    const ScanIntVertex* lowLeft = &b;
    const ScanIntVertex* lowRight = &c;
    if (b.y == y) {
        l0 = &b; // a flat top: the forward chain goes from b to c
        l1 = &c;
        lowLeft = &c;
    } else if (c.y == y) {
        r0 = &c; // the backward chain goes from c to b
        r1 = &b;
        lowRight = &b;
    } else if (b.y < c.y) {
        l0 = &b; // b on the second row: the forward chain turns there towards c
        lowLeft = &c;
    } else if (c.y < b.y) {
        r0 = &c;
        lowRight = &b;
    }
    const __m128d unit = _mm_set1_pd(65536.0);
    const __m128d from = _mm_mul_pd(_mm_setr_pd(l0->x, r0->x), unit);
    const __m128d to = _mm_mul_pd(_mm_setr_pd(l1->x, r1->x), unit);
    const __m128d middle = _mm_add_pd(from, _mm_mul_pd(_mm_sub_pd(to, from), _mm_set1_pd(0.5)));
    const auto middleColour = [](const ScanIntVertex& p, const ScanIntVertex& q) {
        const __m128i upper = PointColour(p);
        return _mm_adds_epi16(upper, _mm_srai_epi16(_mm_sub_epi16(PointColour(q), upper), 1));
    };
    const std::int32_t first = y < limits.top ? limits.top : y;
    const std::int32_t last = y + 1 > limits.bottom ? limits.bottom : y + 1;
    header->y0 = first;
    header->y1 = last;
    if (first == y) {
        StoreRow(RowBufferRecord(rowBuffer, y), middle, middleColour(*l0, *l1),
                 middleColour(*r0, *r1), limits);
    }
    if (last == y + 1) {
        StoreRow(RowBufferRecord(rowBuffer, y + 1),
                 _mm_mul_pd(_mm_setr_pd(lowLeft->x, lowRight->x), unit), PointColour(*lowLeft),
                 PointColour(*lowRight), limits);
    }
    return last - first + 1;
}

} // namespace

std::int32_t WalkTriangleSse(std::uint8_t* rowBuffer, const ScanIntVertex* v, const ZEKRect& clip) {
    // The clip in registers: the records' stores could otherwise alias it, and each
    // row would read it again.
    const ZEKRect limits = clip;
    return WalkTriangle(rowBuffer, v, TopmostVertex(v, 3), limits);
}

std::int32_t ScanInsideTriangleSse(std::uint8_t* rowBuffer, const float* xy,
                                   const std::uint32_t* colours, const ZEKRect& bounds,
                                   const ZEKRect& rows) {
    // Bounds right of and below 0 and within 2^30: a point plus one half is positive
    // and rounds by one 32-bit truncation (as RoundInsidePointsSse does there).
    if (bounds.left < 0 || bounds.top < 0 || bounds.right >= kNarrowBounds ||
        bounds.bottom >= kNarrowBounds) {
        return kNoQuickTriangle;
    }
    const auto [low, high] = LoadBoundEdges(bounds);
    // the three points' x and y side by side
    const __m128 xy01 = _mm_loadu_ps(xy);
    const __m128d p0 = _mm_cvtps_pd(xy01);
    const __m128d p1 = _mm_cvtps_pd(_mm_movehl_ps(xy01, xy01));
    const __m128d p2 =
        _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(xy + 4))));
    // NaN fails every comparison, infinities the range
    const auto inside = [&](__m128d p) {
        return _mm_and_pd(_mm_cmpge_pd(p, low), _mm_cmple_pd(p, high));
    };
    if (_mm_movemask_pd(_mm_and_pd(_mm_and_pd(inside(p0), inside(p1)), inside(p2))) != 3) {
        return -1;
    }
    const __m128d half = _mm_set1_pd(0.5);
    ScanIntVertex v[3];
    const __m128d points[3] = {p0, p1, p2};
    for (int i = 0; i < 3; ++i) {
        const __m128i whole = _mm_cvttpd_epi32(_mm_add_pd(points[i], half));
        // the colour bytes of word 0, then of word 1, as they lie in memory
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_unpacklo_epi64(whole, c));
    }
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    header->y0 = 0;
    header->y1 = -1;
    // The rows run from the topmost point down to one above the lowest: none when
    // they all round to one row or miss the kept rows.
    const std::int32_t top = TopmostVertex(v, 3);
    const std::int32_t bottom = std::max(std::max(v[0].y, v[1].y), v[2].y);
    const ZEKRect limits = rows;
    if (v[top].y == bottom || bottom <= limits.top || v[top].y > limits.bottom ||
        limits.bottom < limits.top || limits.right < limits.left) {
        return 0;
    }
    if (bottom - v[top].y <= 2) {
        return WalkShortTriangle(rowBuffer, v, top, limits);
    }
    return WalkTriangle(rowBuffer, v, top, limits);
}

} // namespace render::detail
