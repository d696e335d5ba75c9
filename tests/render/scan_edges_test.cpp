#include "render/scan_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct RowBuffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RowBufferBytes(64));
    std::uint8_t* get() { return bytes.data(); }
    const ZEKRowBufferHeader& header() { return *RowBufferHeader(get()); }
    const ZEKRowRecord& row(std::int32_t y) { return *RowBufferRecord(get(), y); }
};

const ZEKRect kClip{0, 0, 15, 15};

// Every case runs with each routine family enabled.
class ScanConvertPolygonFamilies : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam()); }

private:
    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
};

TEST_P(ScanConvertPolygonFamilies, RectangleGivesOneSpanPerRow) {
    // Either winding gives the same spans: the smaller column is the left end.
    for (bool reversed : {false, true}) {
        std::vector<ZEKScanVertex> quad = {{2, 1, 0, 0}, {6, 1, 0, 0}, {6, 4, 0, 0}, {2, 4, 0, 0}};
        if (reversed) {
            std::swap(quad[1], quad[3]);
        }
        RowBuffer rb;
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
        EXPECT_EQ(rb.row(y).rightX, y + 1) << "row " << y;
    }
    // Half-pixel slope: fractions alternate.
    const ZEKScanVertex slope[3] = {{0, 0, 0, 0}, {2, 4, 0, 0}, {0, 4, 0, 0}};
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
    ASSERT_EQ(ScanConvertPolygon(rb.get(), big, 4, clip), 4);
    EXPECT_EQ(rb.header().y0, 2);
    EXPECT_EQ(rb.header().y1, 5);
    for (int y = 2; y <= 5; ++y) {
        EXPECT_EQ(rb.row(y).leftX, 2);
        EXPECT_EQ(rb.row(y).leftFraction, 0);
        EXPECT_EQ(rb.row(y).rightX, 5);
        EXPECT_EQ(rb.row(y).rightFraction, 0xFFFF); // clamped right end
    }
}

TEST_P(ScanConvertPolygonFamilies, NothingToDraw) {
    RowBuffer rb;
    const ZEKScanVertex leftOfClip[3] = {{-10, 0, 0, 0}, {-5, 5, 0, 0}, {-10, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), leftOfClip, 3, kClip), 0);
    EXPECT_LT(rb.header().y1, rb.header().y0);
    const ZEKScanVertex flat[3] = {{0, 2, 0, 0}, {5, 2, 0, 0}, {9, 2, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), flat, 3, kClip), 0);
    const ZEKScanVertex two[2] = {{0, 0, 0, 0}, {5, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), two, 2, kClip), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ZEKScanVertex bad[3] = {{0, 0, 0, 0}, {nan, 5, 0, 0}, {0, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), bad, 3, kClip), 0);
    const float inf = std::numeric_limits<float>::infinity();
    const ZEKScanVertex huge[3] = {{0, 0, 0, 0}, {inf, 5, 0, 0}, {0, 5, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), huge, 3, kClip), 0);
    const ZEKRect empty{5, 5, 4, 4};
    const ZEKScanVertex tri[3] = {{0, 0, 0, 0}, {4, 4, 0, 0}, {0, 4, 0, 0}};
    EXPECT_EQ(ScanConvertPolygon(rb.get(), tri, 3, empty), 0);
}

TEST_P(ScanConvertPolygonFamilies, HugeFiniteCoordinatesStayInsideTheClip) {
    RowBuffer rb;
    const ZEKScanVertex tri[3] = {{-3e38f, -3e38f, 0, 0}, {3e38f, 0, 0, 0}, {0, 3e38f, 0, 0}};
    const std::int32_t rows = ScanConvertPolygon(rb.get(), tri, 3, kClip);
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
        const double radius = (i % 2) != 0 ? 40.0 : 4.0;
        star.push_back({static_cast<float>(8 + radius * std::cos(a)),
                        static_cast<float>(8 + radius * std::sin(a)), 0, 0});
    }
    std::vector<std::uint8_t> rb(RowBufferBytes(64));
    EXPECT_GT(ScanConvertPolygon(rb.data(), star.data(), 400, ZEKRect{2, 2, 13, 13}), 0);
    EXPECT_EQ(
        ScanConvertPolygon(rb.data(), star.data(), kMaxScanVertices + 1, ZEKRect{2, 2, 13, 13}), 0);
}

} // namespace

namespace {

struct TwinCase {
    const char* name;
    std::vector<ZEKScanVertex> points;
    ZEKRect clip;
};

// The header and every kept record of one scan conversion.
std::vector<std::uint8_t> Rows(std::int32_t (*scan)(std::uint8_t*, const ZEKScanVertex*,
                                                    std::int32_t, const ZEKRect&),
                               const TwinCase& c, std::int32_t* count) {
    std::vector<std::uint8_t> rb(RowBufferBytes(c.clip.bottom + 2), 0xCD);
    *count = scan(rb.data(), c.points.data(), static_cast<std::int32_t>(c.points.size()), c.clip);
    const ZEKRowBufferHeader h = *RowBufferHeader(rb.data());
    const std::size_t kept = h.y1 >= h.y0 ? static_cast<std::size_t>(h.y1 - h.y0 + 1) : 0;
    rb.resize(8 + kept * sizeof(ZEKRowRecord));
    return rb;
}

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
        star.points.push_back({static_cast<float>(8 + radius * std::cos(a)),
                               static_cast<float>(8 + radius * std::sin(a)),
                               static_cast<std::uint32_t>(i * 0x010203),
                               static_cast<std::uint32_t>(i * 0x030201)});
    }
    cases.push_back(star);
    // Every colour difference over short edges, falling and rising.
    for (std::int32_t dy = 1; dy <= 40; ++dy) {
        for (std::uint32_t c = 0; c < 256; c += 17) {
            const std::uint32_t grey = c * 0x010101;
            const auto bottom = static_cast<float>(2 + dy);
            cases.push_back({"colour steps",
                             {{4, 2, grey, 0xFFFFFF - grey},
                              {30, bottom, 0xFFFFFF - grey, grey},
                              {5, bottom, 0x00FF00, 0xFF00FF}},
                             clip});
        }
    }
    // Random small polygons in and around the clip.
    std::mt19937 random(20261215);
    std::uniform_real_distribution<float> coordinate(-20.0f, 80.0f);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFF);
    for (int i = 0; i < 3000; ++i) {
        TwinCase c{"random", {}, clip};
        const int n = 3 + i % 4;
        for (int k = 0; k < n; ++k) {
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
        EXPECT_TRUE(sse == plain) << c.name;
        EXPECT_TRUE(enabled == plain) << c.name;
        keptSomewhere += plainCount > 0 ? 1 : 0;
    }
    EXPECT_GT(keptSomewhere, 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Families, ScanConvertPolygonFamilies,
                         ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });
