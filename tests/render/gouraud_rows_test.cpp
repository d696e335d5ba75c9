// The fused rows of untextured opaque polygons against the row loop's own steps (the
// family's Gouraud set-up, colour stage and opaque writer, row by row): the very
// pixels and depths, for the family each processor mask selects.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "render/detail/span_routines.h"
#include "render/render_context.h"
#include "tests/render/row_frame.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::uint32_t kFarDepth = 0x7F000000;

// An odd width: the last four-pixel group of a row reaches past it, and so does the
// plain routines' last pair.
constexpr std::int32_t kWidth = 13;
constexpr std::int32_t kHeight = 8;

std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

struct RowCase {
    std::int32_t left;
    std::int32_t right;
    std::uint32_t leftColour1;
    std::uint32_t rightColour1;
};

// The frame's picture and depth image filled, its row buffer, and the depth plane.
struct Frame : rowframetest::RowFrame<kWidth, kHeight> {
    Frame(std::int32_t y0, const std::vector<RowCase>& records, bool substitute,
          std::uint32_t seed) {
        std::mt19937 random(seed);
        // stored depths around the plane's, so that rows win and lose pixel by pixel
        std::uniform_real_distribution<float> depth(0.9f, 1.6f);
        for (std::int32_t i = 0; i < kWidth * kHeight; ++i) {
            pixels[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
            depths[i] = i % 11 == 3 ? kFarDepth : Bits(depth(random));
        }
        for (std::int32_t x = 0; x < Frame::kColumnEntries; ++x) {
            column[x] = 0x12345678;
        }
        auto* header = RowBufferHeader(rows.data());
        header->y0 = y0;
        header->y1 = y0 + static_cast<std::int32_t>(records.size()) - 1;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const RowCase& r = records[i];
            // word 0 carries a pattern the opaque rows must not show
            *RowBufferRecord(rows.data(), y0 + static_cast<std::int32_t>(i)) = {
                r.left,    0x1234,        r.right,   0x8765,
                0xA5A5A5u, r.leftColour1, 0x5A5A5Au, r.rightColour1};
        }
        Bind(substitute);
        loop.clip = {0, 0, kWidth - 1, kHeight - 1};
        // z = K / (a x + rowBase + ny (y - cy)): between about 1 and 1.5
        loop.planeA = 0.01f;
        loop.planeNy = -0.03f;
        loop.planeRowBase = 0.8f;
        loop.cy = 3.5f;
        loop.planeK = 1.0f;
    }
};

// The row loop of the rasteriser for these routines, one step after the other.
void DrawByRowLoop(E3DRowLoop& loop, const std::uint8_t* rows, std::int32_t first,
                   std::int32_t last, bool sse) {
    const E3DSpanFamily& family = sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    for (std::int32_t y = first; y <= last; ++y) {
        const ZEKRowRecord& rec = *RowBufferRecord(rows, y);
        loop.leftX = rec.leftX;
        loop.rightX = rec.rightX;
        loop.evenLeft = rec.leftX & ~1;
        loop.evenRight = (rec.rightX + 2) & ~1;
        loop.targetRow = loop.target.pixels + static_cast<std::intptr_t>(y) * loop.target.stride;
        loop.depthRow = loop.depth.pixels + static_cast<std::intptr_t>(y) * loop.depth.stride;
        loop.planeRow = loop.planeRowBase + loop.planeNy * (static_cast<float>(y) - loop.cy);
        (sse ? SetUpGouraudSse : SetUpGouraudPlain)(loop, rec);
        if (loop.substituteDepth) {
            auto* column = reinterpret_cast<std::uint32_t*>(loop.depthRow);
            std::fill(column + loop.evenLeft, column + loop.evenRight, kFarDepth);
        }
        family.gouraud(loop);
        family.opaque(loop);
    }
}

class GouraudRows : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
        sse_ = rc_->rowLoop.sse;
    }
    void TearDown() override { rc_->ops.ReleaseContext(rc_); }

    // Draws the records from row y0 on both ways and compares every pixel and depth
    // (and the substitute column's entries).
    void ExpectSameAsRowLoop(std::int32_t y0, const std::vector<RowCase>& records, bool substitute,
                             std::uint32_t seed, const char* name) {
        Frame expected(y0, records, substitute, seed);
        Frame actual(y0, records, substitute, seed);
        const std::int32_t last = y0 + static_cast<std::int32_t>(records.size()) - 1;
        DrawByRowLoop(expected.loop, expected.rows.data(), y0, last, sse_);
        const E3DSpanFamily& family = sse_ ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
        family.gouraudOpaqueRows(actual.loop, actual.rows.data(), y0, last);
        for (std::int32_t i = 0; i < kWidth * kHeight; ++i) {
            ASSERT_EQ(actual.pixels[i], expected.pixels[i])
                << name << ": pixel (" << i % kWidth << ", " << i / kWidth << ")";
            ASSERT_EQ(actual.depths[i], expected.depths[i])
                << name << ": depth (" << i % kWidth << ", " << i / kWidth << ")";
        }
        for (std::int32_t x = 0; x < Frame::kColumnEntries; ++x) {
            ASSERT_EQ(actual.column[x], expected.column[x]) << name << ": column " << x;
        }
    }

    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    E3DRenderContext* rc_ = nullptr;
    bool sse_ = false;
};

struct RowsCase {
    const char* name;
    std::int32_t y0;
    std::vector<RowCase> rows;
};

const RowsCase kRowsCases[] = {
    // one and two pixels at even and odd columns, the common rows of small polygons
    {"short_spans",
     0,
     {{4, 4, 0x102030, 0x102030},
      {5, 5, 0x00FF00, 0x00FF00},
      {4, 5, 0x000000, 0xFFFFFF},
      {5, 6, 0xFFFFFF, 0x000000},
      {3, 7, 0x0080FF, 0xFF8000},
      {2, 5, 0x01FF80, 0x80FF01}}},
    // widths one group and more, odd and even ends, steep and gentle colour changes
    {"wide_spans",
     1,
     {{0, 12, 0x000000, 0xFFFFFF},
      {1, 11, 0xFFFFFF, 0x000000},
      {0, 7, 0x203040, 0x607080},
      {1, 8, 0x7F7F7F, 0x808080},
      {2, 10, 0xFF0000, 0x0000FF}}},
    // the row's last columns: the last group lies partly past the row
    {"right_end",
     2,
     {{12, 12, 0x445566, 0x445566},
      {11, 12, 0x000000, 0xFFFFFF},
      {10, 12, 0xFFFFFF, 0x000000},
      {9, 12, 0x123456, 0x654321},
      {8, 12, 0xFF00FF, 0x00FF00},
      {5, 12, 0x0000FF, 0xFF0000}}},
    // an odd start one step early saturates below -32768 and above 32767
    {"saturating_starts", 4, {{1, 1, 0x000000, 0xFFFFFF}, {3, 4, 0xFFFFFF, 0x000000}}},
};

TEST_P(GouraudRows, FusedRowsEqualTheRowLoop) {
    for (const RowsCase& c : kRowsCases) {
        for (bool substitute : {false, true}) {
            ExpectSameAsRowLoop(c.y0, c.rows, substitute, 1, c.name);
        }
    }
}

TEST_P(GouraudRows, RandomRowsEqualTheRowLoop) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> column(0, kWidth - 1);
    std::uniform_int_distribution<std::int32_t> width(0, 5);
    std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFF);
    for (std::uint32_t round = 0; round < 300; ++round) {
        std::vector<RowCase> rows;
        const std::int32_t y0 = static_cast<std::int32_t>(round % 3);
        for (std::int32_t y = y0; y < kHeight; ++y) {
            // mostly narrow spans, as small polygons give
            const std::int32_t a = column(random);
            const std::int32_t b =
                std::min(kWidth - 1, a + (round % 4 == 0 ? column(random) : width(random)));
            rows.push_back({a, b, word(random), word(random)});
        }
        ExpectSameAsRowLoop(y0, rows, round % 5 == 0, round, "random");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, GouraudRows, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

} // namespace
