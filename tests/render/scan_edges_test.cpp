/*
 * Checks the scan conversion of polygons into a row buffer, which holds a header with the first
 * and last row and then one record per row with both ends' columns, fractions and colours. Small
 * polygons worked out by hand pin down the rules for rows, fractions, colours and clipping. The
 * faster routines are then compared with a slower reference: the SSE and the enabled routine with
 * the plain one, the inside routines with the general scan, and the one-step triangle with
 * rounding followed by walking. Buffers in these comparisons are prefilled with 0xCD, so that a
 * stray or skipped write shows. The tests are parameterised and run once for each processor mask.
 */
#include "render/scan_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/detail/scan_vertices.h"
#include "tests/support/test_support.h"

namespace {

// Owns the bytes of one row buffer and reads them back through the header and record accessors. It
// has room for 64 rows, well above the last row, 15, of the clips it is used with.
struct RowBuffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RowBufferBytes(64));
    std::uint8_t* get() { return bytes.data(); }
    const ZEKRowBufferHeader& header() { return *RowBufferHeader(get()); }
    const ZEKRowRecord& row(std::int32_t y) { return *RowBufferRecord(get(), y); }
};

// Both ends are inclusive: columns 0 to 15 and rows 0 to 15 may be drawn.
const ZEKRect kClip{0, 0, 15, 15};

// Every case runs with each routine family enabled.
class ScanConvertPolygonFamilies : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // The mask must be in force before the test body makes its first scan, and the parameter is
    // read here, once the fixture exists.
    void SetUp() override { mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam()); }

private:
    // GoogleTest builds a new fixture for each test, so the scope ends with that test and does not
    // reach the next one.
    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
};

TEST_P(ScanConvertPolygonFamilies, RectangleGivesOneSpanPerRow) {
    // Either winding gives the same spans: the smaller column is the left end.
    for (bool reversed : {false, true}) {
        std::vector<ZEKScanVertex> quad = {{2, 1, 0, 0}, {6, 1, 0, 0}, {6, 4, 0, 0}, {2, 4, 0, 0}};
        if (reversed) {
            // Exchanging points 1 and 3 keeps the starting point and walks the same outline the
            // other way round.
            std::swap(quad[1], quad[3]);
        }
        RowBuffer rb;
        // The row of the bottom points is left out: y from 1 to 4 gives rows 1, 2 and 3, so 4 - 1
        // = 3 rows. The right column, 6, is stored as it stands.
        ASSERT_EQ(ScanConvertPolygon(rb.get(), quad.data(), 4, kClip), 3);
        EXPECT_EQ(rb.header().y0, 1);
        EXPECT_EQ(rb.header().y1, 3);
        for (int y = 1; y <= 3; ++y) {
            EXPECT_EQ(rb.row(y).leftX, 2) << "row " << y;
            EXPECT_EQ(rb.row(y).leftFraction, 0) << "row " << y;
            EXPECT_EQ(rb.row(y).rightX, 6) << "row " << y;
            EXPECT_EQ(rb.row(y).rightFraction, 0) << "row " << y;
        }
    }
}

TEST_P(ScanConvertPolygonFamilies, EdgesAdvanceBeforeEachRow) {
    // A right triangle: the slanted edge moves one column per row, and each row
    // already holds the position at the row's lower edge.
    const ZEKScanVertex tri[3] = {{0, 0, 0, 0}, {4, 4, 0, 0}, {0, 4, 0, 0}};
    RowBuffer rb;
    ASSERT_EQ(ScanConvertPolygon(rb.get(), tri, 3, kClip), 4);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(rb.row(y).leftX, 0) << "row " << y;
        // The edge from (0,0) to (4,4) has slope 1 and is moved on before the record is written,
        // so row 0 already holds 1 and row 3 holds 4.
        EXPECT_EQ(rb.row(y).rightX, y + 1) << "row " << y;
    }
    // Half-pixel slope: fractions alternate.
    const ZEKScanVertex slope[3] = {{0, 0, 0, 0}, {2, 4, 0, 0}, {0, 4, 0, 0}};
    // Two columns over four rows is half a column per row. Fractions count in 1/65536, so row 0
    // ends at 0 + 0x8000 and row 1 at exactly 1. The same buffer serves again, because each scan
    // writes its own header and records.
    ASSERT_EQ(ScanConvertPolygon(rb.get(), slope, 3, kClip), 4);
    EXPECT_EQ(rb.row(0).rightX, 0);
    EXPECT_EQ(rb.row(0).rightFraction, 0x8000);
    EXPECT_EQ(rb.row(1).rightX, 1);
    EXPECT_EQ(rb.row(1).rightFraction, 0);
}

TEST_P(ScanConvertPolygonFamilies, ColoursInterpolateDownTheEdges) {
    const ZEKScanVertex quad[4] = {{0, 0, 0x000000, 0x000000},
                                   {4, 0, 0x000000, 0x000000},
                                   {4, 4, 0x000080, 0x800000},
                                   {0, 4, 0x000080, 0x800000}};
    RowBuffer rb;
    ASSERT_EQ(ScanConvertPolygon(rb.get(), quad, 4, kClip), 4);
    for (int y = 0; y < 4; ++y) {
        // A rise of 0x80 = 128 over 4 rows is 32 per row, and colours are also moved on before the
        // row is stored: row 0 has 32 and row 3 the full 128. The second colour makes the same
        // rise in its third byte, hence the shift by 16 below.
        const std::uint32_t blue = 32u * (y + 1);
        EXPECT_EQ(rb.row(y).leftColour0, blue) << "row " << y;
        EXPECT_EQ(rb.row(y).rightColour0, blue) << "row " << y;
        EXPECT_EQ(rb.row(y).leftColour1, blue << 16) << "row " << y;
    }
}

TEST_P(ScanConvertPolygonFamilies, ClipsAndClampsToTheRectangle) {
    const ZEKRect clip{2, 2, 5, 5};
    const ZEKScanVertex big[4] = {
        {-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 0, 0}, {-100, 100, 0, 0}};
    RowBuffer rb;
    // The square covers the clip on all sides, so what is left is the clip itself: rows 2 to 5,
    // both included, which makes 4.
    ASSERT_EQ(ScanConvertPolygon(rb.get(), big, 4, clip), 4);
    EXPECT_EQ(rb.header().y0, 2);
    EXPECT_EQ(rb.header().y1, 5);
    for (int y = 2; y <= 5; ++y) {
        EXPECT_EQ(rb.row(y).leftX, 2);
        EXPECT_EQ(rb.row(y).leftFraction, 0);
        EXPECT_EQ(rb.row(y).rightX, 5);
        // A clamped right end stands at the last fraction of column 5, just short of column 6,
        // while a clamped left end starts at fraction 0 of its column.
        EXPECT_EQ(rb.row(y).rightFraction, 0xFFFF); // clamped right end
    }
}

TEST_P(ScanConvertPolygonFamilies, NothingToDraw) {
    RowBuffer rb;
    const ZEKScanVertex leftOfClip[3] = {{-10, 0, 0, 0}, {-5, 5, 0, 0}, {-10, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), leftOfClip, 3, kClip), 0);
    // An empty result is also told by the header: with y1 below y0, a loop from y0 to y1 runs over
    // no row.
    EXPECT_LT(rb.header().y1, rb.header().y0);
    // All points lie on row 2, so the polygon has no height and covers no row.
    const ZEKScanVertex flat[3] = {{0, 2, 0, 0}, {5, 2, 0, 0}, {9, 2, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), flat, 3, kClip), 0);
    const ZEKScanVertex two[2] = {{0, 0, 0, 0}, {5, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), two, 2, kClip), 0);
    // A single coordinate that is not finite makes the whole polygon give 0 rows; it is not drawn
    // from its remaining points.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ZEKScanVertex bad[3] = {{0, 0, 0, 0}, {nan, 5, 0, 0}, {0, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), bad, 3, kClip), 0);
    const float inf = std::numeric_limits<float>::infinity();
    const ZEKScanVertex huge[3] = {{0, 0, 0, 0}, {inf, 5, 0, 0}, {0, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), huge, 3, kClip), 0);
    // The right and bottom edges lie before the left and top ones, so this clip holds no pixel
    // even for a triangle that would otherwise be drawn.
    const ZEKRect empty{5, 5, 4, 4};
    const ZEKScanVertex tri[3] = {{0, 0, 0, 0}, {4, 4, 0, 0}, {0, 4, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), tri, 3, empty), 0);
}

TEST_P(ScanConvertPolygonFamilies, HugeFiniteCoordinatesStayInsideTheClip) {
    RowBuffer rb;
    // The coordinates are finite but their differences are not: 3e38 - (-3e38) = 6e38 is above the
    // largest float, about 3.4e38.
    const ZEKScanVertex tri[3] = {{-3e38f, -3e38f, 0, 0}, {3e38f, 0, 0, 0}, {0, 3e38f, 0, 0}};
    const std::int32_t rows = ScanConvertPolygon(rb.get(), tri, 3, kClip);
    // The number of rows is left open, since so much precision is lost here; only the limits of
    // the clip are held. With 0 rows the header is empty and the loop does not run.
    ASSERT_GE(rows, 0);
    for (std::int32_t y = rb.header().y0; y <= rb.header().y1; ++y) {
        EXPECT_GE(y, kClip.top);
        EXPECT_LE(y, kClip.bottom);
        EXPECT_GE(rb.row(y).leftX, kClip.left);
        EXPECT_LE(rb.row(y).rightX, kClip.right);
    }
}

} // namespace

namespace {

// A star with many spikes: every clipping pass cuts many edges.
TEST_P(ScanConvertPolygonFamilies, ManyCrossingsStayWithinTheWorkingMemory) {
    std::vector<ZEKScanVertex> star;
    for (int i = 0; i < 400; ++i) {
        const double a = i * 2 * 3.14159265358979 / 400;
        // Even points lie 4 from the centre (8,8), inside the clip of 2 to 13, and odd points lie
        // 40 away, outside it. Each of the 400 edges therefore crosses the clip's border.
        const double radius = (i % 2) != 0 ? 40.0 : 4.0;
        star.push_back({static_cast<float>(8 + radius * std::cos(a)),
                        static_cast<float>(8 + radius * std::sin(a)), 0, 0});
    }
    std::vector<std::uint8_t> rb(RowBufferBytes(64));
    EXPECT_GT(ScanConvertPolygon(rb.data(), star.data(), 400, ZEKRect{2, 2, 13, 13}), 0);
    // The array holds only 400 points, so a count above the limit has to be refused before the
    // points are read.
    EXPECT_EQ(
        ScanConvertPolygon(rb.data(), star.data(), kMaxScanVertices + 1, ZEKRect{2, 2, 13, 13}), 0);
}

} // namespace

namespace {

// One polygon with the clip it is scanned against; the clip is kept per case because the tall and
// the far-out polygons need their own. The name is printed when a comparison fails.
struct TwinCase {
    const char* name;
    std::vector<ZEKScanVertex> points;
    ZEKRect clip;
};

// The header and every kept record of one scan conversion.
std::vector<std::uint8_t> Rows(std::int32_t (*scan)(std::uint8_t*, const ZEKScanVertex*,
                                                    std::int32_t, const ZEKRect&),
                               const TwinCase& c, std::int32_t* count) {
    // Each routine starts from the same fill, so a byte that neither of them writes compares
    // equal, while a byte that only one of them writes normally shows as a difference.
    std::vector<std::uint8_t> rb(RowBufferBytes(c.clip.bottom + 2), 0xCD);
    *count = scan(rb.data(), c.points.data(), static_cast<std::int32_t>(c.points.size()), c.clip);
    const ZEKRowBufferHeader h = *RowBufferHeader(rb.data());
    // An empty header, y1 below y0, must not reach the cast, where a negative number would turn
    // into a huge size. Such a result keeps the 8 header bytes alone.
    const std::size_t kept = h.y1 >= h.y0 ? static_cast<std::size_t>(h.y1 - h.y0 + 1) : 0;
    // Cutting after the last kept record leaves any bytes a routine may have written further on
    // out of the comparison.
    rb.resize(8 + kept * sizeof(ZEKRowRecord));
    return rb;
}

// Builds the polygons on which the routines are compared: named special cases first, then
// generated ones. The seed is fixed, so each mask sees the same list.
std::vector<TwinCase> TwinCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ZEKRect clip{3, 2, 60, 50};
    std::vector<TwinCase> cases = {
        {"triangle", {{5, 3, 0x102030, 0xFF00FF}, {40, 20, 0xFFFFFF, 0}, {9, 45, 0, 0x80}}, clip},
        {"reversed", {{9, 45, 0, 0x80}, {40, 20, 0xFFFFFF, 0}, {5, 3, 0x102030, 0xFF00FF}}, clip},
        {"half pixels",
         {{4.5f, 2.5f, 0xFF, 0xFF00}, {20.5f, 9.5f, 0, 0xFF}, {10.49f, 30.5f, 0xFF00, 0}},
         clip},
        {"left of clip", {{-10, 5, 1, 2}, {-4, 9, 3, 4}, {-9, 20, 5, 6}}, clip},
        {"crosses every side",
         {{-30, 20, 0xFFFFFF, 0},
          {30, -40, 0, 0xFFFFFF},
          {90, 25, 0x00FF00, 0xFF},
          {20, 99, 0xFF, 0}},
         clip},
        {"above the clip top", {{10, -30, 0, 0xFFFFFF}, {50, 40, 0xFF, 0}, {12, 45, 0, 0}}, clip},
        {"flat", {{4, 9, 0, 0}, {30, 9, 0, 0}, {50, 9, 0, 0}}, clip},
        {"huge finite",
         {{-3e38f, -3e38f, 0x808080, 0}, {3e38f, 0, 0, 0x808080}, {0, 3e38f, 0xFF, 0}},
         clip},
        {"not a number", {{5, 5, 0, 0}, {nan, 20, 0, 0}, {5, 30, 0, 0}}, clip},
        {"infinite", {{5, 5, 0, 0}, {inf, 20, 0, 0}, {5, 30, 0, 0}}, clip},
        // Edges around the height where the SSE colour steps change their road.
        {"tall edges",
         {{0, 0, 0x000000, 0xFFFFFF},
          {63, 4095, 0xFFFFFF, 0x000000},
          {1, 8192, 0x7F01FF, 0x01FE80},
          {0, 8193, 0x00FF00, 0xFF00FF}},
         {0, 0, 63, 8300}},
        {"tall clipped",
         {{-5, -100, 0xFFFFFF, 0}, {70, 4000, 0, 0xFFFFFF}, {2, 5000, 0xFF00FF, 0x00FF00}},
         {0, 0, 63, 4200}},
    };
    // Many points: the clipping storage leaves the stack.
    TwinCase star{"star", {}, {2, 2, 13, 13}};
    for (int i = 0; i < 400; ++i) {
        const double a = i * 2 * 3.14159265358979 / 400;
        const double radius = (i % 2) != 0 ? 40.0 : 4.0;
        // The products also reach the top byte of the colours: 255 * 0x010203 = 16843005 is
        // already above 0xFFFFFF, so the fourth byte varies along the star too.
        star.points.push_back({static_cast<float>(8 + radius * std::cos(a)),
                               static_cast<float>(8 + radius * std::sin(a)),
                               static_cast<std::uint32_t>(i * 0x010203),
                               static_cast<std::uint32_t>(i * 0x030201)});
    }
    cases.push_back(star);
    // Every colour difference over short edges, falling and rising.
    for (std::int32_t dy = 1; dy <= 40; ++dy) {
        // c takes the 16 values 0, 17 .. 255, and a byte going from c to 255 - c changes by 255 -
        // 2c: 255, 221 .. -255. The second colour makes the opposite change, so both directions
        // occur in one polygon.
        for (std::uint32_t c = 0; c < 256; c += 17) {
            // The multiplication repeats c in the three low bytes. Subtracting that from 0xFFFFFF
            // never borrows between bytes, so each byte becomes 255 - c.
            const std::uint32_t grey = c * 0x010101;
            const auto bottom = static_cast<float>(2 + dy);
            cases.push_back({"colour steps",
                             {{4, 2, grey, 0xFFFFFF - grey},
                              {30, bottom, 0xFFFFFF - grey, grey},
                              {5, bottom, 0x00FF00, 0xFF00FF}},
                             clip});
        }
    }
    // Columns left of 0 and far out to both sides: positions round down the same way
    // on both sides of 0, and far from it.
    const ZEKRect wide{-2000000000, 0, 2000000000, 30};
    cases.push_back({"far columns",
                     {{-1.9e9f, 1, 0xFF, 0}, {1.9e9f, 12.5f, 0, 0xFF}, {-3.5f, 29, 0xFF00, 0}},
                     wide});
    cases.push_back({"far right",
                     {{1.99e9f, 0, 0xFF, 0}, {2.0e9f, 30, 0, 0xFF}, {1.98e9f, 17, 0xFF00, 0}},
                     wide});
    // Random small polygons in and around the clip.
    std::mt19937 random(20261215);
    // The range goes beyond the clip (columns 3 to 60, rows 2 to 50) on each side, so the polygons
    // fall inside, outside and across its edges.
    std::uniform_real_distribution<float> coordinate(-20.0f, 80.0f);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    for (int i = 0; i < 3000; ++i) {
        // every fourth around a clip reaching left of 0
        TwinCase c{"random", {}, i % 4 == 0 ? ZEKRect{-47, 2, 20, 50} : clip};
        // Three to six points. It follows the same remainder as the choice of the clip, so the
        // cases with the clip left of 0 are all triangles.
        const int n = 3 + i % 4;
        for (int k = 0; k < n; ++k) {
            // The elements of a braced list are evaluated from left to right, so x, y and the two
            // colours are drawn from the generator in a fixed order.
            c.points.push_back(
                {coordinate(random), coordinate(random), colour(random), colour(random)});
        }
        cases.push_back(c);
    }
    return cases;
}

// The SSE routine, and the routine of the enabled family, give the plain routine's
// header and records bit for bit.
TEST_P(ScanConvertPolygonFamilies, RoutinesGiveTheSameRows) {
    // Counts the cases that gave rows; without it the test would also pass if each routine
    // returned nothing for every polygon.
    std::int32_t keptSomewhere = 0;
    for (const TwinCase& c : TwinCases()) {
        std::int32_t plainCount = 0;
        std::int32_t sseCount = 0;
        std::int32_t enabledCount = 0;
        const std::vector<std::uint8_t> plain = Rows(ScanConvertPolygonPlain, c, &plainCount);
        const std::vector<std::uint8_t> sse = Rows(ScanConvertPolygonSse, c, &sseCount);
        const std::vector<std::uint8_t> enabled = Rows(ScanConvertPolygon, c, &enabledCount);
        EXPECT_EQ(sseCount, plainCount) << c.name;
        EXPECT_EQ(enabledCount, plainCount) << c.name;
        // Vectors of different length are unequal as well, so a wrong number of kept rows fails
        // here even before any record differs.
        EXPECT_TRUE(sse == plain) << c.name;
        EXPECT_TRUE(enabled == plain) << c.name;
        keptSomewhere += plainCount > 0 ? 1 : 0;
    }
    EXPECT_GT(keptSomewhere, 0);
}

// Edge colours follow the 8.7 rule: each row adds floor(difference x 2^30 / height)
// taken to 8.7 precision. Every difference of a byte, over edges of many heights.
TEST_P(ScanConvertPolygonFamilies, EdgeColoursStepByTheFlooredQuotient) {
    for (const std::int32_t dy : {1, 2, 3, 5, 7, 8, 13, 64, 100, 255, 256, 257, 1000, 4096, 4097}) {
        std::vector<std::uint8_t> rb(RowBufferBytes(dy + 1));
        // Each pass tests eight neighbouring differences, one per colour byte. The last pass
        // starts at -255 + 63 * 8 = 249 and would reach 256, which the minimum below brings back
        // to 255.
        for (std::int32_t first = -255; first <= 255; first += 8) {
            std::uint8_t from[8];
            std::uint8_t to[8];
            std::int32_t diff[8];
            for (int i = 0; i < 8; ++i) {
                diff[i] = std::min(first + i, 255);
                // The start is chosen so that both ends fit in a byte: a difference of -200 goes
                // from 200 to 0, and one of 30 goes from 0 to 30.
                from[i] = static_cast<std::uint8_t>(std::max(0, -diff[i]));
                to[i] = static_cast<std::uint8_t>(from[i] + diff[i]);
            }
            std::uint32_t a[2];
            std::uint32_t b[2];
            // Bytes 0 to 3 make the first colour word and 4 to 7 the second. The results are
            // copied back in the same way, so the test does not depend on the machine's byte
            // order.
            std::memcpy(a, from, 8);
            std::memcpy(b, to, 8);
            // both chains run from the top point to the bottom row
            const auto bottom = static_cast<float>(dy);
            const ZEKScanVertex tri[3] = {
                {0, 0, a[0], a[1]}, {4, bottom, b[0], b[1]}, {0, bottom, b[0], b[1]}};
            // The bottom points at y = dy give rows 0 to dy - 1, thus dy records. The left edge
            // runs straight down column 0 over the full height, so its colours take dy steps.
            ASSERT_EQ(ScanConvertPolygon(rb.data(), tri, 3, ZEKRect{0, 0, 7, dy}), dy);
            for (std::int32_t y = 0; y < dy; ++y) {
                const ZEKRowRecord& rec = *RowBufferRecord(rb.data(), y);
                const std::uint32_t words[2] = {rec.leftColour0, rec.leftColour1};
                std::uint8_t got[8];
                std::memcpy(got, words, 8);
                for (int i = 0; i < 8; ++i) {
                    // Shifting right by 23 turns the 30-bit fraction into a 7-bit one, rounding
                    // down. A difference of 1 over 3 rows gives 357913941 >> 23 = 42, not 42.67,
                    // and after three rows 126 >> 7 is still 0: a rising colour may stop short of
                    // its end value.
                    const std::int64_t step =
                        ((static_cast<std::int64_t>(diff[i]) << 30) / dy) >> 23;
                    const std::int64_t value = (from[i] * 128 + (y + 1) * step) >> 7;
                    // Rounding down makes falling colours overshoot: from 1 to 0 over 3 rows the
                    // step is -43, and the last row has (128 - 129) >> 7 = -1, which has to be
                    // held at 0.
                    const auto expected = static_cast<int>(std::clamp<std::int64_t>(value, 0, 255));
                    ASSERT_EQ(got[i], expected)
                        << "height " << dy << ", difference " << diff[i] << ", row " << y;
                }
            }
        }
    }
}

struct InsideCase {
    const char* name;
    std::vector<ZEKScanVertex> points;
};

// Polygons that the inside routines must accept: 3 to 8 points with x from 3 to 61 and y from 0 to
// 51, the test's bounds with one added to the right and bottom edges. A new case outside these
// limits would be refused with -1 and fail the test.
std::vector<InsideCase> InsideCases() {
    std::vector<InsideCase> cases = {
        {"edges at halves",
         {{4.5f, 2.5f, 0xFF, 0xFF00}, {20.5f, 9.5f, 0, 0xFF}, {10.5f, 30.5f, 0xFF00, 0}}},
        {"quad at halves",
         {{6.5f, 10.5f, 0x102030, 0},
          {9.5f, 10.5f, 0, 0x405060},
          {9.5f, 12.5f, 0xFFFFFF, 0},
          {6.5f, 12.5f, 0, 0xFFFFFF}}},
        {"on the bounds' edges",
         {{3, 0, 0xFFFFFF, 0}, {61, 0, 0, 0xFFFFFF}, {61, 51, 0x00FF00, 0}, {3, 51, 0, 0x0000FF}}},
        {"just below a half",
         {{10.499999f, 4.499999f, 1, 2}, {11.5f, 4.5f, 3, 4}, {10.5f, 7.4999995f, 5, 6}}},
        // in single precision 0.49999997 + 0.5 would round up to 1
        {"just below a half at the top",
         {{5.5f, 0.49999997f, 1, 2}, {9.5f, 0.49999997f, 3, 4}, {4.5f, 3.5f, 5, 6}}},
        {"one row", {{5.2f, 8.6f, 0, 0}, {9.1f, 9.4f, 0, 0}, {7.7f, 8.51f, 0, 0}}},
        {"flat", {{4, 9, 0, 0}, {30, 9.3f, 0, 0}, {50, 8.6f, 0, 0}}},
        {"self-crossing quad",
         {{5, 5, 0xFF0000, 0}, {30, 40, 0, 0xFF}, {30, 5, 0xFF, 0}, {5, 40, 0, 0xFF0000}}},
        {"eight points",
         {{20, 5, 1, 2},
          {30, 8, 3, 4},
          {34, 18, 5, 6},
          {30, 28, 7, 8},
          {20, 31, 9, 10},
          {10, 28, 11, 12},
          {6, 18, 13, 14},
          {10, 8, 15, 16}}},
    };
    std::mt19937 random(15102026);
    std::uniform_real_distribution<float> place(3.0f, 58.0f);
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    std::uniform_int_distribution<int> eighths(-24, 24);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    for (int i = 0; i < 4000; ++i) {
        // sub-pixel and few-pixel triangles and quads; every third on eighths of a
        // pixel, so that many points lie exactly on halves
        InsideCase c{"random", {}};
        const float x = place(random);
        // Scales the drawn range of 3 to 58 down to about 2.6 to 50, to suit bounds that are less
        // high than wide.
        const float y = place(random) * (50.0f / 58.0f);
        const float spread = (i % 2) != 0 ? 1.0f : 4.0f;
        // Halving i first makes the number of points change every second case while the spread
        // changes every case, so small and larger triangles and quads all occur.
        const int n = 3 + (i / 2) % 2;
        for (int k = 0; k < n; ++k) {
            float dx = offset(random) * spread;
            float dy = offset(random) * spread;
            if (i % 3 == 0) {
                dx = static_cast<float>(eighths(random)) / 8.0f * spread;
                dy = static_cast<float>(eighths(random)) / 8.0f * spread;
            }
            // The offsets can carry a point over the border; clamping to 61 and 51 puts it exactly
            // on the far edges, which still count as inside.
            c.points.push_back({std::clamp(x + dx, 3.0f, 61.0f), std::clamp(y + dy, 0.0f, 51.0f),
                                colour(random), colour(random)});
        }
        cases.push_back(c);
    }
    return cases;
}

using InsideRoutine = std::int32_t (*)(std::uint8_t*, const float*, const std::uint32_t*,
                                       std::int32_t, const ZEKRect&, const ZEKRect&);

// Splits the points into the two arrays the inside routines take, x,y pairs and colour pairs, and
// passes on the routine's result: the number of rows kept, or -1 for a refusal. The points are
// measured against `bounds`, while `rows` only selects the rows to keep.
std::int32_t ScanInside(InsideRoutine routine, std::uint8_t* rb,
                        const std::vector<ZEKScanVertex>& points, const ZEKRect& bounds,
                        const ZEKRect& rows) {
    std::vector<float> xy;
    std::vector<std::uint32_t> colours;
    for (const ZEKScanVertex& p : points) {
        xy.insert(xy.end(), {p.x, p.y});
        colours.insert(colours.end(), {p.colour0, p.colour1});
    }
    return routine(rb, xy.data(), colours.data(), static_cast<std::int32_t>(points.size()), bounds,
                   rows);
}

// The quick road of small polygons inside the bounds gives the general road's records
// for every kept row: the whole bounds, either half of a split frame, a few rows.
TEST_P(ScanConvertPolygonFamilies, InsidePolygonsGiveTheGeneralRows) {
    const ZEKRect bounds{3, 0, 60, 50};
    // The second and third sets meet between rows 25 and 26, so together they keep each row of the
    // bounds once. The last one keeps three rows, often from the middle of a polygon.
    const ZEKRect rowSets[] = {bounds, {3, 0, 60, 25}, {3, 26, 60, 50}, {3, 10, 60, 12}};
    std::int32_t kept = 0;
    for (const InsideCase& c : InsideCases()) {
        std::vector<std::uint8_t> general(RowBufferBytes(64));
        const std::int32_t all = ScanConvertPolygon(
            general.data(), c.points.data(), static_cast<std::int32_t>(c.points.size()), bounds);
        const ZEKRowBufferHeader whole = *RowBufferHeader(general.data());
        for (const InsideRoutine routine :
             {ScanConvertInsidePolygonPlain, ScanConvertInsidePolygonSse}) {
            for (const ZEKRect& rows : rowSets) {
                std::vector<std::uint8_t> rb(RowBufferBytes(64), 0xCD);
                const std::int32_t count = ScanInside(routine, rb.data(), c.points, bounds, rows);
                // The expected rows are the general result cut to the kept ones. A polygon on rows
                // 5 to 39 with rows 26 to 50 kept leaves 26 to 39, which is 14.
                const std::int32_t y0 = std::max(whole.y0, rows.top);
                const std::int32_t y1 = std::min(whole.y1, rows.bottom);
                const std::int32_t expected = all > 0 && y1 >= y0 ? y1 - y0 + 1 : 0;
                ASSERT_EQ(count, expected)
                    << c.name << ", rows " << rows.top << ".." << rows.bottom;
                const ZEKRowBufferHeader h = *RowBufferHeader(rb.data());
                if (count == 0) {
                    EXPECT_LT(h.y1, h.y0) << c.name;
                    continue;
                }
                ASSERT_EQ(h.y0, y0) << c.name;
                ASSERT_EQ(h.y1, y1) << c.name;
                // Rows dropped above y0 must still have moved the edges and colours on, or the
                // first kept record would differ. One comparison covers all rows because the
                // records of successive rows lie next to each other.
                EXPECT_EQ(std::memcmp(RowBufferRecord(rb.data(), y0),
                                      RowBufferRecord(general.data(), y0),
                                      static_cast<std::size_t>(count) * sizeof(ZEKRowRecord)),
                          0)
                    << c.name << ", rows " << rows.top << ".." << rows.bottom;
                kept += count;
            }
        }
    }
    EXPECT_GT(kept, 0);
}

// Polygons the quick road cannot take are left to the general one, untouched.
TEST_P(ScanConvertPolygonFamilies, InsideRoadRefusesWhatNeedsClipping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ZEKRect bounds{3, 0, 60, 50};
    // Most of the coordinates miss the limits by as little as a float allows: 2.9999998 is the
    // float just below 3, and 61.000004 the one just above 61. The last two cases have one point
    // too few and one too many.
    const std::vector<InsideCase> refused = {
        {"left of the left edge", {{2.9999998f, 5, 0, 0}, {20, 5, 0, 0}, {10, 20, 0, 0}}},
        {"right of the right edge", {{5, 5, 0, 0}, {61.000004f, 5, 0, 0}, {10, 20, 0, 0}}},
        {"above the top", {{5, -0.0001f, 0, 0}, {20, 5, 0, 0}, {10, 20, 0, 0}}},
        {"below the bottom", {{5, 5, 0, 0}, {20, 5, 0, 0}, {10, 51.000004f, 0, 0}}},
        {"not a number", {{5, 5, 0, 0}, {nan, 5, 0, 0}, {10, 20, 0, 0}}},
        {"infinite", {{5, 5, 0, 0}, {20, inf, 0, 0}, {10, 20, 0, 0}}},
        {"two points", {{5, 5, 0, 0}, {20, 20, 0, 0}}},
        {"nine points",
         {{20, 5, 0, 0},
          {30, 8, 0, 0},
          {34, 18, 0, 0},
          {30, 28, 0, 0},
          {20, 31, 0, 0},
          {10, 28, 0, 0},
          {6, 18, 0, 0},
          {10, 8, 0, 0},
          {15, 6, 0, 0}}},
    };
    for (const InsideCase& c : refused) {
        for (const InsideRoutine routine :
             {ScanConvertInsidePolygonPlain, ScanConvertInsidePolygonSse}) {
            std::vector<std::uint8_t> rb(RowBufferBytes(64), 0xCD);
            // The refusal is -1, not 0, so a caller can tell it from a polygon that merely covers
            // no row.
            EXPECT_EQ(ScanInside(routine, rb.data(), c.points, bounds, bounds), -1) << c.name;
            // The header counts too: not even an empty result may be written when the polygon is
            // refused.
            EXPECT_TRUE(std::all_of(rb.begin(), rb.end(), [](std::uint8_t b) { return b == 0xCD; }))
                << c.name;
        }
    }
}

// The rounding of points that need no clipping: both routines give the same whole
// pixels and colour bytes, or both refuse, for bounds left of and above 0, far out
// (where one 32-bit conversion could not hold them) and on a picture's.
TEST_P(ScanConvertPolygonFamilies, InsidePointsRoundAlikeInBothRoutines) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ZEKRect boundsSet[] = {{3, 0, 60, 50},
                                 {-40, -30, 20, 10},
                                 {-2000000000, -2000000000, 2000000000, 2000000000},
                                 {1073741000, 0, 2147483000, 100}};
    // The values sit on and next to halves, on both sides of 0, and far out. Floats just below
    // 2^30 are 64 apart, so 1073741000.5f is held as 1073740992, slightly left of the last bounds'
    // left edge.
    std::vector<float> values = {
        0.5f,         -0.5f, 1.5f,   -1.5f,   2.4999998f,   -2.5000002f,  0.49999997f,
        -0.49999997f, 3,     -3,     59.5f,   60.999996f,   -39.5f,       -30,
        11,           nan,   1.5e9f, -1.5e9f, 1.0737418e9f, 2.1474830e9f, 1073741000.5f,
        50.5f};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(-45.0f, 65.0f);
    for (int i = 0; i < 200; ++i) {
        values.push_back(any(random));
    }
    // All eight bytes differ, so a byte put in the wrong place shows in the comparison of the
    // colours.
    const std::uint32_t colours[2] = {0x11223344, 0x55667788};
    for (const ZEKRect& bounds : boundsSet) {
        for (const float x : values) {
            // Each of the 222 values serves as x and as y, which makes 49284 points per bounds, so
            // a value out of range is met in either coordinate with the other one good or bad.
            for (const float y : values) {
                const float xy[2] = {x, y};
                render::detail::ScanIntVertex plain{};
                render::detail::ScanIntVertex sse{};
                const bool plainInside =
                    render::detail::RoundInsidePointsPlain(xy, colours, 1, bounds, &plain);
                const bool sseInside =
                    render::detail::RoundInsidePointsSse(xy, colours, 1, bounds, &sse);
                ASSERT_EQ(sseInside, plainInside) << x << ", " << y << " in " << bounds.left;
                // On a refusal only the answers have to agree; what the routines leave in the
                // vertex is not compared.
                if (plainInside) {
                    ASSERT_EQ(sse.x, plain.x) << x << " in " << bounds.left;
                    ASSERT_EQ(sse.y, plain.y) << y << " in " << bounds.top;
                    ASSERT_EQ(std::memcmp(sse.c, plain.c, sizeof(sse.c)), 0);
                }
            }
        }
    }
}

// The one-step road of a triangle inside a picture gives what rounding the points
// and walking them in two steps gives: the same result, header and records, or the
// same refusal with the row buffer untouched; bounds it does not take are left to
// the general rounding. Tiny and larger triangles, on and off halves, points on
// and beyond the bounds' edges, all rows kept or a few.
TEST_P(ScanConvertPolygonFamilies, QuickTriangleRoadWalksAsTheTwoSteps) {
    // `quick` tells whether the one-step routine is expected to take these bounds at all, whatever
    // the triangle.
    struct Bounds {
        ZEKRect bounds;
        bool quick;
    };
    // The last three sets are turned down for a left edge below 0, a top edge below 0 and a right
    // edge of 2^30.
    const Bounds boundsSet[] = {{{3, 0, 60, 50}, true},
                                {{0, 0, 63, 55}, true},
                                {{-4, 0, 60, 50}, false},
                                {{3, -1, 60, 50}, false},
                                {{0, 0, 1 << 30, 50}, false}};
    // The last set ends before it starts, 20 to 19, so even a good triangle must give 0 rows
    // there.
    const ZEKRect rowSets[] = {
        {3, 0, 60, 50}, {3, 0, 60, 25}, {3, 26, 60, 50}, {3, 10, 60, 12}, {3, 20, 60, 19}};
    std::mt19937 random(2112);
    std::uniform_real_distribution<float> place(-1.0f, 62.0f);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
    std::uniform_int_distribution<int> eighths(-24, 24);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::vector<float>> triangles = {
        {4.5f, 2.5f, 20.5f, 9.5f, 10.5f, 30.5f}, // on halves
        {5, 5, 5, 5, 5, 5},                      // one point
        {10, 7, 20, 7, 15, 7.4f},                // one row
        {10, 7, 20, 7, 15, 12},                  // flat top
        {10, 12, 20, 12, 15, 7},                 // flat bottom
        {3, 0, 61, 0, 61, 51},                   // on the edges
        {2.9999998f, 5, 20, 5, 10, 20},          // left of the left edge
        {5, 5, 20, 51.000004f, 10, 20},          // below the bottom
        {5, 5, nan, 5, 10, 20},                  // not a number
    };
    for (int i = 0; i < 3000; ++i) {
        const float x = place(random);
        const float y = place(random) * (52.0f / 63.0f);
        const float spread = (i % 3 == 0) ? 8.0f : 1.0f;
        std::vector<float> t;
        for (int k = 0; k < 3; ++k) {
            if (i % 2 == 0) {
                t.push_back(x + static_cast<float>(eighths(random)) / 8.0f * spread);
                t.push_back(y + static_cast<float>(eighths(random)) / 8.0f * spread);
            } else {
                t.push_back(x + offset(random) * spread);
                t.push_back(y + offset(random) * spread);
            }
        }
        triangles.push_back(t);
    }
    std::int32_t walked = 0;
    for (const Bounds& b : boundsSet) {
        for (const std::vector<float>& t : triangles) {
            const std::uint32_t colours[6] = {colour(random), colour(random), colour(random),
                                              colour(random), colour(random), colour(random)};
            for (const ZEKRect& rows : rowSets) {
                std::vector<std::uint8_t> quick(RowBufferBytes(64), 0xCD);
                const std::int32_t got = render::detail::ScanInsideTriangleSse(
                    quick.data(), t.data(), colours, b.bounds, rows);
                const std::string where = std::to_string(t[0]) + ", " + std::to_string(t[1]) +
                                          " bounds " + std::to_string(b.bounds.left) + " rows " +
                                          std::to_string(rows.top);
                if (!b.quick) {
                    // This answer must come before any look at the points, as it is expected for
                    // the triangles with bad or outside points as well.
                    ASSERT_EQ(got, render::detail::kNoQuickTriangle) << where;
                    EXPECT_TRUE(std::all_of(quick.begin(), quick.end(),
                                            [](std::uint8_t v) { return v == 0xCD; }));
                    continue;
                }
                render::detail::ScanIntVertex v[3];
                std::vector<std::uint8_t> steps(RowBufferBytes(64), 0xCD);
                // Stays -1 when the rounding refuses the points. The buffer then keeps its fill,
                // so the comparison below demands that the one-step routine wrote nothing either.
                std::int32_t expected = -1;
                if (render::detail::RoundInsidePointsSse(t.data(), colours, 3, b.bounds, v)) {
                    // An empty header, rows 0 to -1, is put in first, because the walk is not
                    // called when no row is kept. The one-step routine must leave these same
                    // values in that case.
                    RowBufferHeader(steps.data())->y0 = 0;
                    RowBufferHeader(steps.data())->y1 = -1;
                    const std::int32_t top = std::min({v[0].y, v[1].y, v[2].y});
                    const std::int32_t bottom = std::max({v[0].y, v[1].y, v[2].y});
                    // The bottom row is not drawn, hence `<=` on that side and `>` on the other: a
                    // triangle ending at 26 has 25 as its last row and gives nothing for rows 26
                    // to 50. The walk is thus called only when at least one row is kept.
                    expected = top == bottom || bottom <= rows.top || top > rows.bottom ||
                                       rows.bottom < rows.top
                                   ? 0
                                   : render::detail::WalkTriangleSse(steps.data(), v, rows);
                }
                ASSERT_EQ(got, expected) << where;
                // Compares the whole buffers, not just the kept records, so the one-step routine
                // may not touch a byte that the two steps leave alone.
                ASSERT_EQ(quick, steps) << where;
                walked += got;
            }
        }
    }
    EXPECT_GT(walked, 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Families, ScanConvertPolygonFamilies,
                         ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             // GoogleTest appends this to the test names, so the masks need names
                             // that differ and consist of letters, digits and underscores.
                             return zektest::MaskName(row.param);
                         });
