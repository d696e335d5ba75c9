// The SSE and MMX-named rows against their plain twins over many widths (vector tails
// included) and many pixel values: the same pixels except where a difference is
// named beside the routine.
#include <gtest/gtest.h>

#include <vector>

#include "render/draw_context.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using zektest::ImageHolder;
using zektest::SetPixels;

// Repeats exactly for the same length and seed, which OverDiffersOnlyWhereAnOpaquePixelIsCopied
// relies on to rebuild the starting pixels. The arithmetic wraps modulo 2^32. The alpha edits
// touch only the stored pixel and not r, so they never disturb the sequence.
std::vector<std::uint32_t> Noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint32_t> v(n);
    std::uint32_t r = seed;
    for (auto& p : v) {
        r = r * 1664525u + 1013904223u;
        p = r;
        // Every few pixels an extreme alpha, so the copy and add cases occur.
        if ((r >> 8) % 5 == 0) {
            p &= 0x00FFFFFF;
        } else if ((r >> 8) % 5 == 1) {
            p |= 0xFF000000;
        }
    }
    return v;
}

// Row by row from y = 0, so pixel (x, y) lands at index y * width + x; the failure messages turn
// an index back into a position this way.
std::vector<std::uint32_t> Pixels(const ZEKImageInfo* img) {
    std::vector<std::uint32_t> v;
    for (int y = 0; y < img->height; ++y) {
        for (int x = 0; x < img->width; ++x) {
            v.push_back(GetImagePixel(img, x, y));
        }
    }
    return v;
}

struct TransferCase {
    const char* name;
    std::uint32_t sourceFormat;
    std::uint32_t targetFormat;
    std::int32_t transparency;
};

// Runs one transfer of a width x 2 picture under `mask`; returns the target pixels.
std::vector<std::uint32_t> RunTransfer(std::uint32_t mask, const TransferCase& c, int width) {
    // Declared first and therefore destroyed last: the mask covers creating the context, the draw
    // and the finishing call.
    zektest::ProcessorMaskScope scope(mask);
    ImageHolder src(c.sourceFormat, width, 2, 32);
    ImageHolder dst(c.targetFormat, width, 2, 32);
    // The seeds depend on the width alone, never on the mask, so two runs of one case start from
    // identical pictures.
    SetPixels(src.get(), Noise(2 * width, 7u + width));
    SetPixels(dst.get(), Noise(2 * width, 1234u + width));
    ZEKDrawingContext* dc = CreateDrawingContext();
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void and
    // this one returns the pixels.
    EXPECT_EQ(dc->ops.SetTarget(dc, dst.get(), nullptr, nullptr), 0);
    ZEKDrawImageBlock block{};
    block.source = src.get();
    block.transparency = c.transparency;
    EXPECT_EQ(dc->ops.DrawImage(dc, &block), 0);
    EXPECT_EQ(dc->ops.FinishImage(dc), 0);
    static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
    return Pixels(dst.get());
}

class TransferFamilies : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferFamilies, SseMatchesPlainOverEveryWidth) {
    const TransferCase& c = GetParam();
    // For a routine taking four pixels at a time, widths 1 to 3 are all tail, 4, 8 and 12 have no
    // tail, and 13 is three groups and one pixel.
    for (int width = 1; width <= 13; ++width) {
        const auto plain = RunTransfer(zektest::kPlainMask, c, width);
        const auto sse = RunTransfer(zektest::kSseMask, c, width);
        // Guards the indexing of sse below, which runs to the size of plain.
        ASSERT_EQ(plain.size(), sse.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            // Named differences live only in the fourth byte.
            ASSERT_EQ(plain[i] & 0x00FFFFFF, sse[i] & 0x00FFFFFF)
                << "width " << width << ", pixel (" << i % width << ", " << i / width << ")";
        }
        // All four bytes must match except in "copy_into_alpha" and "over", the two rows with
        // differing formats and transparency 0; "over_faded" has differing formats too but is
        // still compared in full.
        if (c.sourceFormat == c.targetFormat || c.transparency != 0) {
            ASSERT_EQ(plain, sse) << "width " << width;
        }
    }
}

// The last argument makes each row's name part of the test name, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, TransferFamilies,
                         ::testing::Values(TransferCase{"copy", 1, 1, 0},
                                           TransferCase{"copy_into_alpha", 1, 0x04000001, 0},
                                           TransferCase{"blend_1", 1, 1, 1},
                                           TransferCase{"blend_128", 1, 1, 128},
                                           TransferCase{"blend_255", 1, 1, 255},
                                           TransferCase{"over", 0x04000001, 1, 0},
                                           TransferCase{"over_faded", 0x04000001, 1, 77}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TransferFamilies, OverDiffersOnlyWhereAnOpaquePixelIsCopied) {
    const TransferCase c{"over", 0x04000001, 1, 0};
    const int width = 11;
    const auto plain = RunTransfer(zektest::kPlainMask, c, width);
    const auto sse = RunTransfer(zektest::kSseMask, c, width);
    // These must repeat the seeds and lengths in RunTransfer, since they stand for the pictures as
    // they were before the draw.
    const auto source = Noise(2 * width, 7u + width);
    const auto target = Noise(2 * width, 1234u + width);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const bool opaque = (source[i] >> 24) == 0xFF;
        EXPECT_EQ(plain[i] >> 24, target[i] >> 24) << "pixel " << i;
        // With source 0xFF123456 over target 0x33ABCDEF, the plain row leaves 0x33 in the fourth
        // byte and the SSE row leaves 0. The shift binds tighter than the conditional, so it
        // applies to the target alone.
        EXPECT_EQ(sse[i] >> 24, opaque ? 0u : target[i] >> 24) << "pixel " << i;
    }
}

// The blended span fill: plain, and the MMX-named routine picked by either bit.
TEST(FillFamilies, BlendedSpansMatchUnderEveryMask) {
    // Mask 0 comes first because results[0] is the reference for the other two.
    const std::uint32_t masks[] = {0, RTW_PROCESSOR_MMX, RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE};
    for (std::uint32_t format : {1u, 0x04000001u}) {
        for (std::uint32_t colour : {0x80FF4020u, 0x00FFFFFFu, 0xFF123456u, 0x01FEFEFEu}) {
            // 300 and -5 lie outside 0 to 255; no expected pixels are given for them, only that
            // the three masks agree.
            for (std::int32_t t : {0, 1, 128, 255, 300, -5}) {
                std::vector<std::vector<std::uint32_t>> results;
                for (std::uint32_t mask : masks) {
                    zektest::ProcessorMaskScope scope(mask);
                    ImageHolder img(format, 9, 1, 32);
                    // The seed varies with colour and t but not with the mask: 0x00FFFFFF with t =
                    // -5 gives 0xFF000004 under all three.
                    SetPixels(img.get(), Noise(9, colour ^ static_cast<std::uint32_t>(t)));
                    ZEKDrawingContext* dc = CreateDrawingContext();
                    ASSERT_EQ(dc->ops.SetTarget(dc, img.get(), nullptr, nullptr), 0);
                    // Both ends are inclusive, so columns 1 to 8 of 9 are filled. Column 0 stays
                    // outside but is still compared, which shows up a fill that spills to the left
                    // under one mask only.
                    const ZEKRect rect{1, 0, 8, 0}; // 8 pixels from an odd column
                    ASSERT_EQ(dc->ops.FillRect(dc, &rect, colour, t, kZEKPrimitiveBlended), 0);
                    ASSERT_EQ(dc->ops.FinishPrimitive(dc), 0);
                    static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
                    results.push_back(Pixels(img.get()));
                }
                // Non-fatal, so one mismatch does not stop the remaining combinations. The stream
                // returns to decimal before t, or -5 would print as fffffffb.
                EXPECT_EQ(results[0], results[1]) << std::hex << colour << " t " << std::dec << t;
                EXPECT_EQ(results[0], results[2]) << std::hex << colour << " t " << std::dec << t;
            }
        }
    }
}

} // namespace
