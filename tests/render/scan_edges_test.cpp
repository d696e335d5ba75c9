#include "render/scan_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct RowBuffer {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(RowBufferBytes(64));
    std::uint8_t* get() { return bytes.data(); }
    const ZEKRowBufferHeader& header() { return *RowBufferHeader(get()); }
    const ZEKRowRecord& row(std::int32_t y) { return *RowBufferRecord(get(), y); }
};

const ZEKRect kClip{0, 0, 15, 15};

TEST(ScanConvertPolygon, RectangleGivesOneSpanPerRow) {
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

TEST(ScanConvertPolygon, EdgesAdvanceBeforeEachRow) {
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

TEST(ScanConvertPolygon, ColoursInterpolateDownTheEdges) {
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

TEST(ScanConvertPolygon, ClipsAndClampsToTheRectangle) {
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

TEST(ScanConvertPolygon, NothingToDraw) {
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

TEST(ScanConvertPolygon, HugeFiniteCoordinatesStayInsideTheClip) {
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
TEST(ScanConvertPolygon, ManyCrossingsStayWithinTheWorkingMemory) {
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
