// The span writers, the Gouraud colour stage, the antialiasing step and plane fog
// on one hand-made row, for the family each processor mask selects.
#include "render/detail/span_routines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "render/rasterizer.h"
#include "render/render_context.h"
#include "tests/support/test_support.h"

namespace {

// The depth buffer holds floats as raw 32-bit words, so tests fill it and compare it by bit
// pattern.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Lets a constant table name a writer without tying it to a family; Pick finds the routine in the
// family under test.
enum class Writer { Opaque, Transparent, Multiply, MultiplyTransparent, CutOut, CutOutTransparent };

E3DSpanRoutine Pick(const E3DSpanFamily& f, Writer w) {
    switch (w) {
    case Writer::Opaque:
        return f.opaque;
    case Writer::Transparent:
        return f.transparent;
    case Writer::Multiply:
        return f.multiply;
    case Writer::MultiplyTransparent:
        return f.multiplyTransparent;
    case Writer::CutOut:
        return f.cutOut;
    case Writer::CutOutTransparent:
        return f.cutOutTransparent;
    }
    return nullptr;
}

// A row of seven pixels; the span covers columns 1 to 6, so both end pairs are
// partial and the pair (6, 7) reaches past the row's last pixel.
constexpr std::int32_t kRowWidth = 7;
constexpr std::int32_t kLeft = 1;
constexpr std::int32_t kRight = 6;

// One row with the loop record that describes it. The record holds raw pointers into the three
// buffers, so the span must not be resized once the constructor has run.
struct Row {
    // Exactly as wide as the row, so that a read or write past it shows under ASan.
    std::unique_ptr<std::uint32_t[]> pixels{new std::uint32_t[kRowWidth]};
    std::unique_ptr<std::uint32_t[]> depths{new std::uint32_t[kRowWidth]};
    // One entry serves two columns: column x is found in entry x / 2, half x & 1.
    std::vector<E3DSpanPair> span = std::vector<E3DSpanPair>(8);
    E3DRowLoop loop{};

    Row(std::uint32_t picture, float stored) {
        for (std::int32_t x = 0; x < kRowWidth; ++x) {
            pixels[x] = picture;
            depths[x] = Bits(stored);
        }
        // The clip bounds are inclusive, so the right one is the last column, 6.
        loop.clip = {0, 0, kRowWidth - 1, 0};
        loop.leftX = kLeft;
        loop.rightX = kRight;
        loop.evenLeft = kLeft & ~1;
        // The end of the pairs is exclusive. With kRight at 6 this gives 8 and evenLeft is 0, so
        // the pairs cover columns 0 to 7 although the span is 1 to 6.
        loop.evenRight = (kRight + 2) & ~1;
        loop.span = span.data();
        loop.targetRow = reinterpret_cast<std::uint8_t*>(pixels.get());
        loop.depthRow = reinterpret_cast<std::uint8_t*>(depths.get());
        loop.planeK = 1.0f;
        loop.planeNy = 0.0f;
    }
    // Gives both halves of every pair the same words and depth, so a result can differ between
    // columns only through the buffers or the span's ends.
    void Fill(std::uint32_t word0, std::uint32_t word1, float z) {
        for (auto& pair : span) {
            pair = {{word0, word0}, {word1, word1}, {z, z}};
        }
    }
};

class SpanWriters : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // The mask has to be in place before the context is created. It is a member, so it
        // outlasts TearDown and the context is also released under it.
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        // The family comes from the mask through a context, as the rasteriser takes it.
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
        family_ = rc_->rowLoop.sse ? &kE3DSpanFamilySse : &kE3DSpanFamilyPlain;
    }
    void TearDown() override { rc_->ops.ReleaseContext(rc_); }
    // Taken from the test's parameter and not from the context, so a context that chose the wrong
    // family fails wherever the two expected columns differ.
    bool Sse() const { return GetParam() != zektest::kPlainMask; }

    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    E3DRenderContext* rc_ = nullptr;
    const E3DSpanFamily* family_ = nullptr;
};

struct WriterCase {
    const char* name;
    Writer writer;
    // The share of the picture behind, out of 256; the span gets the rest. In transparent_quarter,
    // 64 keeps 200 * 64 / 256 = 50 of the picture and adds 100 * 192 / 256 = 75, giving 125 or
    // 0x7D.
    std::int32_t t;
    std::uint32_t picture; // behind, everywhere
    float stored;          // depth behind
    // Scales the picture in the multiply writers and acts as a mask in the cut-out ones, where
    // 0x7F7F7F draws the pixel while 0x80 in a channel, as in 0x800000 or 0x000080, leaves it
    // alone.
    std::uint32_t word0;
    // The colour that is added or drawn. In the multiply case, 0x80 * 0x80 / 256 = 0x40 plus 0x10
    // gives 0x50; in multiply_saturates the sum 0x7F + 0xC0 stops at 0xFF.
    std::uint32_t word1;
    float z;
    // expected result inside the span: colour and whether the depth became z
    std::uint32_t plainPixel;
    // Kept apart from the colour because the two can part ways: in multiply_white_add_black the
    // SSE writer darkens the pixel slightly yet leaves its depth.
    bool plainDepth;
    std::uint32_t ssePixel;
    bool sseDepth;
};

// The families have separate results because they differ at the edges. At equal depth the plain
// opaque and cut-out writers draw and the SSE ones do not; the transparent and multiply writers
// leave coplanar pixels alone in both. For multiply_transparent_quarter the multiply step gives
// 200 * 128 / 256 + 32 = 132, and the blend gives 50 + 132 * 192 / 256 = 149, or 0x95.
constexpr WriterCase kWriterCases[] = {
    {"opaque_nearer", Writer::Opaque, 0, 0x102030, 5, 0, 0x405060, 2, 0x405060, true, 0x405060,
     true},
    {"opaque_equal_depth", Writer::Opaque, 0, 0x102030, 5, 0, 0x405060, 5, 0x405060, true, 0x102030,
     false},
    {"opaque_farther", Writer::Opaque, 0, 0x102030, 5, 0, 0x405060, 6, 0x102030, false, 0x102030,
     false},
    {"transparent_half_over_black", Writer::Transparent, 128, 0, 5, 0, 0x80FF41, 2, 0x407F20, true,
     0x407F20, true},
    {"transparent_quarter", Writer::Transparent, 64, 0xC8C8C8, 5, 0, 0x646464, 2, 0x7D7D7D, true,
     0x7D7D7D, true},
    // the tables floor 200 * 1 / 256 to 0; the 7-bit weight of 1 / 2 is 0
    {"transparent_one", Writer::Transparent, 1, 0xC8C8C8, 5, 0, 0x646464, 2, 0x636363, true,
     0x646464, true},
    {"transparent_coplanar", Writer::Transparent, 128, 0x102030, 5, 0, 0x405060, 5, 0x102030, false,
     0x102030, false},
    // 4.993 + 4.993 / 512 is behind 5, 1.00125 * 4.993 is in front
    {"transparent_tolerance", Writer::Transparent, 128, 0, 5, 0, 0x808080, 4.993f, 0, false,
     0x404040, true},
    {"multiply", Writer::Multiply, 0, 0x808080, 5, 0x808080, 0x101010, 2, 0x505050, true, 0x505050,
     true},
    {"multiply_saturates", Writer::Multiply, 0, 0xFFFFFF, 5, 0x808080, 0xC0C0C0, 2, 0xFFFFFF, true,
     0xFFFFFF, true},
    {"multiply_word0_black", Writer::Multiply, 0, 0x808080, 5, 0, 0x123456, 2, 0x123456, true,
     0x123456, true},
    {"multiply_white_add_black", Writer::Multiply, 0, 0x80FF01, 5, 0xFFFFFF, 0, 2, 0x80FF01, false,
     0x7FFE00, false},
    {"multiply_coplanar", Writer::Multiply, 0, 0x808080, 5, 0x808080, 0x101010, 5, 0x808080, false,
     0x808080, false},
    {"multiply_transparent_half_over_black", Writer::MultiplyTransparent, 128, 0, 5, 0, 0x80FF41, 2,
     0x407F20, true, 0x407F20, true},
    {"multiply_transparent_quarter", Writer::MultiplyTransparent, 64, 0xC8C8C8, 5, 0x808080,
     0x202020, 2, 0x959595, true, 0x959595, true},
    {"multiply_transparent_one", Writer::MultiplyTransparent, 1, 0xC8C8C8, 5, 0, 0x646464, 2,
     0x636363, true, 0x656565, true},
    {"multiply_transparent_white", Writer::MultiplyTransparent, 128, 0x80FF01, 5, 0xFFFFFF, 0, 2,
     0x80FF01, false, 0x80FF01, false},
    {"cut_out_solid", Writer::CutOut, 0, 0x102030, 5, 0x7F7F7F, 0x405060, 2, 0x405060, true,
     0x405060, true},
    {"cut_out_clear", Writer::CutOut, 0, 0x102030, 5, 0x800000, 0x405060, 2, 0x102030, false,
     0x102030, false},
    {"cut_out_equal_depth", Writer::CutOut, 0, 0x102030, 5, 0, 0x405060, 5, 0x405060, true,
     0x102030, false},
    {"cut_out_transparent_solid", Writer::CutOutTransparent, 128, 0, 5, 0x7F7F7F, 0x80FF41, 2,
     0x407F20, true, 0x407F20, true},
    {"cut_out_transparent_clear", Writer::CutOutTransparent, 128, 0, 5, 0x000080, 0x80FF41, 2, 0,
     false, 0, false},
};

TEST_P(SpanWriters, WriteTheSpanWithTheirDepthTestAndBlend) {
    for (const WriterCase& c : kWriterCases) {
        Row row(c.picture, c.stored);
        row.Fill(c.word0, c.word1, c.z);
        row.loop.transparency = c.t;
        // The tables must be built from the same t as the loop's transparency. Both are set in
        // every case, so the loop need not know which writer reads which.
        BuildBlendTables(row.loop, c.t);
        Pick(*family_, c.writer)(row.loop);
        const std::uint32_t pixel = Sse() ? c.ssePixel : c.plainPixel;
        const bool depth = Sse() ? c.sseDepth : c.plainDepth;
        // The whole row is checked, so column 0, which shares a pair with the span's first pixel,
        // has to keep its colour and depth.
        for (std::int32_t x = 0; x < kRowWidth; ++x) {
            const bool inside = x >= kLeft && x <= kRight;
            // The top byte is masked off, so these cases say nothing about what a writer leaves
            // there.
            EXPECT_EQ(row.pixels[x] & 0xFFFFFF, inside ? pixel : c.picture)
                << c.name << " at " << x;
            EXPECT_EQ(row.depths[x], Bits(inside && depth ? c.z : c.stored))
                << c.name << " at " << x;
        }
    }
}

TEST_P(SpanWriters, EveryPixelIsTestedAgainstItsOwnDepth) {
    // Alternate columns lie behind; pixel colours differ per column.
    for (Writer w : {Writer::Opaque, Writer::Multiply, Writer::CutOut}) {
        Row row(0x010101, 5);
        for (std::int32_t x = 0; x < kRowWidth; x += 2) {
            // Stored depth 1 at columns 0, 2, 4 and 6 is in front of the span's 2, while 5
            // elsewhere is behind it, so one pair holds a hidden and a visible pixel.
            row.depths[x] = Bits(1.0f);
        }
        for (std::size_t i = 0; i < row.span.size(); ++i) {
            const auto even = static_cast<std::uint32_t>(0x100 * (2 * i));
            const auto odd = static_cast<std::uint32_t>(0x100 * (2 * i + 1));
            // A zero word 0 makes the three writers agree: multiply adds word 1 to nothing and
            // cut-out counts the pixel as solid. Column x then shows 0x100 * x.
            row.span[i] = {{0, 0}, {even, odd}, {2, 2}};
        }
        Pick(*family_, w)(row.loop);
        for (std::int32_t x = 0; x < kRowWidth; ++x) {
            const bool drawn = x >= kLeft && x <= kRight && (x & 1) != 0;
            EXPECT_EQ(row.pixels[x] & 0xFFFFFF, drawn ? 0x100u * x : 0x010101u) << x;
        }
    }
}

TEST_P(SpanWriters, OpaqueLeavesTheLastPixelToTheAntialiasingStep) {
    struct Case {
        const char* name;
        bool antialias;
        std::int32_t clipRight;
        std::int32_t lastDrawn;
    };
    for (const Case c : {Case{"no antialiasing", false, 6, 6}, Case{"inside the clip", true, 6, 6},
                         Case{"left of the clip's edge", true, 7, 5}}) {
        Row row(0, 5);
        row.Fill(0, 0xABCDEF, 2);
        row.loop.clip.right = c.clipRight;
        row.loop.antialias = c.antialias ? AntialiasSpanEnds : nullptr;
        family_->opaque(row.loop);
        // The writer shortens the span in the loop record itself, so the step that follows sees
        // the reduced end. It does so only with antialiasing on and the clip reaching past column
        // 6.
        EXPECT_EQ(row.loop.rightX, c.lastDrawn) << c.name;
        for (std::int32_t x = kLeft; x <= kRight; ++x) {
            EXPECT_EQ(row.pixels[x], x <= c.lastDrawn ? 0xABCDEFu : 0u) << c.name << " at " << x;
        }
    }
}

TEST_P(SpanWriters, GouraudStepsBothWordsAndComputesTheDepthPlane) {
    Row row(0, 5);
    // word 0: blue 0 -> up by 1.5 a pixel; word 1: red down from 200 by 10 a pixel,
    // green clamped at 255 from 250 up by 2, channel 4 negative (clamped to 0)
    const std::int16_t start[8] = {0, 0, 0, 0, 0, 250 * 128, 200 * 128, -256};
    const std::int16_t step[8] = {192, 0, 0, 0, 0, 256, -1280, 0};
    std::memcpy(row.loop.gouraud, start, sizeof start);
    std::memcpy(row.loop.gouraudStep, step, sizeof step);
    // The start values belong to column evenLeft, which is 0 here, so the expected values below
    // can use x directly as the number of steps.
    row.loop.evenLeft = 0;
    row.loop.evenRight = 8;
    row.loop.planeA = 0.5f;
    row.loop.planeRow = 2.0f;
    row.loop.planeK = 12.0f;
    family_->gouraud(row.loop);
    for (int x = 0; x < 8; ++x) {
        const E3DSpanPair& pair = row.span[static_cast<std::size_t>(x / 2)];
        // A step of 192 is 1.5 levels, and the fraction is dropped: column 1 gives 1 and column 3
        // gives 576 >> 7 = 4.
        const std::uint32_t blue = (192u * x) >> 7;
        // Column 3 would reach 256, so clamping shows from there on.
        const std::uint32_t green = std::min(255, 250 + 2 * x);
        const std::uint32_t red = static_cast<std::uint32_t>(200 - 10 * x);
        EXPECT_EQ(pair.word0[x & 1], blue) << x;
        // The full word is compared, so the negative fourth channel has to come out as 0 in the
        // top byte.
        EXPECT_EQ(pair.word1[x & 1], (red << 16) | (green << 8)) << x;
        // Depth is planeK / (planeA * x + planeRow), for example 12 / (2 + 2) = 3 at column 4. The
        // divisors are exact in a float and the comparison is exact too, so an approximate
        // reciprocal would not do.
        EXPECT_EQ(pair.depth[x & 1], 12.0f / (0.5f * static_cast<float>(x) + 2.0f)) << x;
    }
}

TEST_P(SpanWriters, GouraudSaturatesInsteadOfWrapping) {
    Row row(0, 5);
    const std::int16_t start[8] = {32767, 0, 0, 0, -32000, 0, 0, 0};
    // The first step already leaves the 16-bit range. Wrapped, 32767 + 1000 would turn negative
    // and show as 0, and -32000 - 1000 would become 32536 and show as 254.
    const std::int16_t step[8] = {1000, 0, 0, 0, -1000, 0, 0, 0};
    std::memcpy(row.loop.gouraud, start, sizeof start);
    std::memcpy(row.loop.gouraudStep, step, sizeof step);
    row.loop.evenLeft = 0;
    row.loop.evenRight = 6;
    // Gives the depth plane a divisor other than zero; the depths themselves are not checked here.
    row.loop.planeRow = 1.0f;
    family_->gouraud(row.loop);
    for (int x = 0; x < 6; ++x) {
        const E3DSpanPair& pair = row.span[static_cast<std::size_t>(x / 2)];
        EXPECT_EQ(pair.word0[x & 1], 0xFFu) << x;
        EXPECT_EQ(pair.word1[x & 1], 0u) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SpanWriters, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

// The left neighbour's weight is (0xFFFF - leftFraction) >> 8 and the right one's is rightFraction
// >> 8. At 0x8000 these are 127 and 128, so channel 0xFF becomes 255 * 127 >> 8 = 0x7E on the left
// and 0x7F on the right. These tests call the routines directly, so they need no family or mask.
TEST(SpanEdges, AntialiasingWeightsFollowTheEdgeFractions) {
    struct Case {
        const char* name;
        std::int32_t leftFraction;
        std::int32_t rightFraction;
        bool won;
        std::uint32_t leftNeighbour;
        std::uint32_t rightNeighbour;
    };
    // Behind: 0x00 in every channel; the span colour 0xFF0080 (blue 0x80).
    const Case cases[] = {
        {"fraction 0 on the left", 0, 0, true, 0xFE007F, 0},
        {"fraction 0xFFFF on the left", 0xFFFF, 0xFFFF, true, 0, 0xFE007F},
        {"half", 0x8000, 0x8000, true, 0x7E003F, 0x7F0040},
        {"span lost its depth test", 0, 0xFFFF, false, 0, 0},
    };
    for (const Case& c : cases) {
        Row row(0, 5);
        row.Fill(0, 0xFF0080, 2);
        row.loop.leftX = 2;
        row.loop.rightX = 4; // as reduced by the opaque writer
        row.loop.leftFraction = c.leftFraction;
        row.loop.rightFraction = c.rightFraction;
        for (std::int32_t x = 2; x <= 4; ++x) {
            // No writer has run, so the depth row is filled by hand: 2 equals the span's own depth
            // and means its pixels were drawn, while 1 means something nearer kept them out.
            row.depths[x] = c.won ? Bits(2.0f) : Bits(1.0f);
        }
        AntialiasSpanEnds(row.loop);
        // The blend lands just outside the span, at leftX - 1 and rightX + 1. With rightX already
        // reduced, the latter is the pixel the opaque writer left out.
        EXPECT_EQ(row.pixels[1], c.leftNeighbour) << c.name;
        EXPECT_EQ(row.pixels[5], c.rightNeighbour) << c.name;
        EXPECT_EQ(row.pixels[0], 0u) << c.name;
        EXPECT_EQ(row.pixels[6], 0u) << c.name;
        EXPECT_EQ(row.depths[1], Bits(5.0f)) << "depths stay: " << c.name;
        EXPECT_EQ(row.depths[5], Bits(5.0f)) << "depths stay: " << c.name;
    }
}

TEST(SpanEdges, AntialiasingStaysInsideTheClip) {
    Row row(0, 5);
    row.Fill(0, 0xFFFFFF, 2);
    row.loop.leftX = 2;
    row.loop.rightX = 4;
    // The clip ends exactly where the span does, so both neighbours, columns 1 and 5, lie outside
    // it.
    row.loop.clip = {2, 0, 4, 0};
    for (std::int32_t x = 2; x <= 4; ++x) {
        row.depths[x] = Bits(2.0f);
    }
    AntialiasSpanEnds(row.loop);
    EXPECT_EQ(row.pixels[1], 0u);
    EXPECT_EQ(row.pixels[5], 0u);
}

// c + (((target - c) * weight) >> shift), flooring, in each of the four channels.
std::uint32_t Towards(std::uint32_t from, std::uint32_t target, int weight, int shift) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = static_cast<int>((from >> (8 * i)) & 0xFF);
        const int t = static_cast<int>((target >> (8 * i)) & 0xFF);
        // A falling channel makes the product negative, and the shift then rounds down: from 255
        // to 0 by weight 5 of 256, -1275 >> 8 is -5 and gives 250, where truncation would give
        // 251. Weights from 0 to 1 << shift keep the result between c and t, so nothing spills
        // into the next channel.
        out |= static_cast<std::uint32_t>(c + (((t - c) * weight) >> shift)) << (8 * i);
    }
    return out;
}

// Every channel moves on its own, up or down, from both ends and for every
// fraction's weight, all four bytes of the picture included.
TEST(SpanEdges, AntialiasingBlendsEachChannelByTheRule) {
    const std::uint32_t colours[] = {0x00000000, 0xFFFFFFFF, 0x00FF00FF, 0xFF00FF00,
                                     0x80017FFE, 0x12345678, 0xFEDCBA98, 0x7F807F80};
    std::uint32_t seed = 12345;
    for (const std::uint32_t behind : colours) {
        for (const std::uint32_t spanColour : colours) {
            for (int weight = 0; weight < 256; weight += 5) {
                // Unsigned overflow wraps by definition, so the sequence is the same on every run.
                seed = seed * 1664525u + 1013904223u;
                const auto low = static_cast<std::int32_t>(seed >> 24); // below the weight
                Row row(behind, 5.0f);
                row.Fill(0, spanColour, 2.0f);
                row.loop.leftX = 2;
                row.loop.rightX = 4;
                // Both fractions are built to give the same weight whatever the low byte is.
                // Weight 5 with low byte 0x20 gives 0xFADF on the left and 0x0520 on the right,
                // and both reduce to 5. The left value stays within 0 to 0xFFFF even at weight
                // 255.
                row.loop.leftFraction = 0xFFFF - (weight << 8) - (low & 0xFF);
                row.loop.rightFraction = (weight << 8) | (low & 0xFF);
                for (std::int32_t x = 2; x <= 4; ++x) {
                    row.depths[x] = Bits(2.0f);
                }
                AntialiasSpanEnds(row.loop);
                const std::uint32_t expected = Towards(behind, spanColour, weight, 8);
                ASSERT_EQ(row.pixels[1], expected)
                    << std::hex << behind << " towards " << spanColour << " by " << weight;
                ASSERT_EQ(row.pixels[5], expected)
                    << std::hex << behind << " towards " << spanColour << " by " << weight;
            }
        }
    }
}

// Fog level h leaves the span colour a weight of (256 - h) >> 1 out of 128. At h = 128 that is 64,
// so red becomes 0x20 + (0x80 * 64 >> 7) = 0x60; at 255 it is already 0, the same as full fog.
TEST(SpanEdges, PlaneFogByDepth) {
    struct Case {
        const char* name;
        float depth;
        std::uint32_t colour;
    };
    // Fog factor 1: h = round(depth); fog colour 0x204060, span colour 0xA0C0E0.
    const Case cases[] = {
        {"no fog at h = 0", 0.4f, 0xA0C0E0},
        {"h = 1", 1.0f, 0x9FBFDF}, // weight (256 - 1) >> 1 = 127: fog + (0x80 * 127 >> 7)
        {"h = 128", 128.0f, 0x6080A0},
        {"h = 255", 255.0f, 0x204060},
        {"h = 256 is all fog", 256.0f, 0x204060},
        {"far away", 1.0e30f, 0x204060},
    };
    for (const Case& c : cases) {
        Row row(0, 5);
        row.Fill(0, 0xA0C0E0, c.depth);
        row.loop.fogFactor = 1.0f;
        row.loop.fogColour = 0x204060;
        FogPlaneSpan(row.loop);
        // Entry 2 holds columns 4 and 5, which lie inside the span, and both halves have to be
        // fogged.
        EXPECT_EQ(row.span[2].word1[0], c.colour) << c.name;
        EXPECT_EQ(row.span[2].word1[1], c.colour) << c.name;
    }
    // every level, channels above and below the fog's
    for (const std::uint32_t colour : {0xA0C0E0u, 0x00FF10u, 0xFF0030u}) {
        for (int level = 1; level <= 255; ++level) {
            Row row(0, 5);
            row.Fill(0, colour, static_cast<float>(level));
            row.loop.fogFactor = 1.0f;
            row.loop.fogColour = 0x204060;
            FogPlaneSpan(row.loop);
            // The blend starts from the fog and moves towards the span colour, and the direction
            // matters because the shift rounds down. At level 1 a red of 0 against fog 0x20 gives
            // 32 + (-32 * 127 >> 7) = 0.
            ASSERT_EQ(row.span[2].word1[0], Towards(0x204060, colour, (256 - level) >> 1, 7))
                << std::hex << colour << std::dec << " level " << level;
        }
    }
}

} // namespace
