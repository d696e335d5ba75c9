/*
 * Exercises two presentation steps on in-memory images: filling a whole image with one pixel
 * value, and drawing an image, or a rectangle of it, onto a target. The fill tests run once per
 * processor mask, with the mask held by the fixture for the length of each test; the drawing tests
 * run once, without a mask. Each test gives an image known contents, makes the call, and compares
 * what can then be read back. The drawing tests draw to a memory target that keeps its pixels and
 * counts unscaled and stretched copies, so they can check the path taken as well as the picture. A
 * return of 0 means done, including when there was nothing to draw.
 */
#include "render/frame_presentation.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using zektest::ImageHolder;
using zektest::PixelsEqual;
using zektest::SetPixels;

class FillImageTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // Set up from the test parameter when the fixture is built, so the mask is in force before the
    // test body makes its first call and stays until the fixture is destroyed.
    zektest::ProcessorMaskScope scope_{GetParam()};
};

TEST_P(FillImageTest, DepthImageOfAFrame) {
    ImageHolder depth(0x2005, 640, 480, 32);
    // Read as a float, 0x7F000000 is 2 to the power 127, so a cleared depth lies far beyond
    // ordinary ones.
    ASSERT_EQ(FillImage(depth.get(), 0x7F000000), 0);
    EXPECT_TRUE(PixelsEqual(depth.get(), std::vector<std::uint32_t>(640 * 480, 0x7F000000)));
}

// One fill: value goes to FillImage as it is, and pixel is what must read back, the low bits that
// the depth can hold. At 24 bits 0x12345678 leaves 0x345678, at 16 bits 0x5678, at 8 bits 0x78.
struct FillCase {
    int bits;
    int width;
    std::uint32_t value;
    std::uint32_t pixel;
};

TEST_P(FillImageTest, PatternPerDepth) {
    // Widths around the 16-byte unit and, at 24 bits, the 48-byte period.
    const FillCase cases[] = {{8, 3, 0x12345678, 0x78},       {8, 17, 0xAB, 0xAB},
                              {16, 3, 0x12345678, 0x5678},    {16, 9, 0x7FFF, 0x7FFF},
                              {24, 1, 0x12345678, 0x345678},  {24, 7, 0xABCDEF, 0xABCDEF},
                              {24, 17, 0x010203, 0x010203},   {32, 5, 0x80FF0102, 0x80FF0102},
                              {32, 1, 0xFFFFFFFF, 0xFFFFFFFF}};
    for (const FillCase& c : cases) {
        // Three rows make each case start its pattern afresh more than once. A 24-bit row of 17
        // pixels takes 51 bytes, three past the 48-byte period, and its three differing bytes
        // would show a pattern that slipped.
        ImageHolder img(1, c.width, 3, c.bits);
        ASSERT_EQ(FillImage(img.get(), c.value), 0);
        EXPECT_TRUE(PixelsEqual(img.get(), std::vector<std::uint32_t>(3 * c.width, c.pixel)))
            << c.bits << " bits, width " << c.width;
    }
}

// The fill must reach all 20 pixels when the row order is reversed. With one value everywhere,
// this checks coverage and not the order of the rows.
TEST_P(FillImageTest, FlippedRows) {
    ImageHolder img(1, 5, 4, 32);
    FlipImageRows(img.get());
    ASSERT_EQ(FillImage(img.get(), 0x01020304), 0);
    EXPECT_TRUE(PixelsEqual(img.get(), std::vector<std::uint32_t>(20, 0x01020304)));
}

TEST_P(FillImageTest, RefusesViewsAndOtherDepths) {
    ImageHolder img(1, 4, 3, 32);
    ZEKImageInfo view{};
    ASSERT_EQ(MakeImageView(&view, img.get(), {0, 0, 4, 3}), 0);
    // A refusal returns 1 and must leave the pixels alone; the all-ones value would stand out
    // against the zeros the image starts with.
    EXPECT_EQ(FillImage(&view, 0xFFFFFFFF), 1);
    EXPECT_TRUE(PixelsEqual(img.get(), std::vector<std::uint32_t>(12, 0)));
    ImageHolder nibbles(0x01000001, 4, 3, 4);
    EXPECT_EQ(FillImage(nibbles.get(), 0xFF), 1);
    EXPECT_TRUE(PixelsEqual(nibbles.get(), std::vector<std::uint32_t>(12, 0)));
    EXPECT_EQ(FillImage(nullptr, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, FillImageTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const auto& row) { return zektest::MaskName(row.param); });

// DrawImageToDC --------------------------------------------------------------

std::vector<std::uint32_t> TargetRows(const platform::MemoryPresentationTarget& t) {
    return t.pixels();
}

TEST(DrawImageToDC, BottomUpImageAppearsUpright) {
    ImageHolder img(1, 3, 2, 32);
    FlipImageRows(img.get()); // as the viewer does with its frame image
    SetPixels(img.get(), {1, 2, 3, 4, 5, 6});
    platform::MemoryPresentationTarget target(4, 3);
    EXPECT_EQ(DrawImageToDC(&target, img.get(), 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(target.blitCount(), 1);
    // Placed at (1, 1), the 3 by 2 image leaves target row 0 and column 0 at zero: the rows read 0
    // 0 0 0, then 0 1 2 3, then 0 4 5 6.
    EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}));
}

// Without the flip, the row set first comes out at the bottom: 1 2 lands below 3 4.
TEST(DrawImageToDC, TopDownImageAppearsAsAWindowsBitmapWould) {
    ImageHolder img(1, 2, 2, 24);
    SetPixels(img.get(), {1, 2, 3, 4});
    platform::MemoryPresentationTarget target(2, 2);
    EXPECT_EQ(DrawImageToDC(&target, img.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{3, 4, 1, 2}));
}

TEST(DrawImageToDC, SourceRectangleAndSizes) {
    ImageHolder img(1, 4, 3, 32);
    FlipImageRows(img.get());
    SetPixels(img.get(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The last two numbers are the right and bottom edges, both included. Pixel (x, y) holds 4y +
    // x + 1, so corners (1, 1) and (2, 2) enclose 6, 7, 10 and 11.
    const ZEKRect rect{1, 1, 2, 2};
    {
        platform::MemoryPresentationTarget target(2, 2);
        const ZEKSize same{2, 2};
        EXPECT_EQ(DrawImageToDC(&target, img.get(), 0, 0, &same, &rect), 0);
        EXPECT_EQ(target.blitCount(), 1); // equal size: the unscaled copy
        EXPECT_EQ(target.stretchCount(), 0);
        EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{6, 7, 10, 11}));
    }
    {
        platform::MemoryPresentationTarget target(4, 4);
        // Doubling both sides turns each source pixel into a 2 by 2 block, with no blending
        // between neighbours.
        const ZEKSize twice{4, 4};
        EXPECT_EQ(DrawImageToDC(&target, img.get(), 0, 0, &twice, &rect), 0);
        EXPECT_EQ(target.stretchCount(), 1);
        EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{6, 6, 7, 7, 6, 6, 7, 7, 10, 10,
                                                                  11, 11, 10, 10, 11, 11}));
    }
    {
        platform::MemoryPresentationTarget target(2, 2);
        // Right edge 1 lies before left edge 2, so the width is 1 - 2 + 1 = 0. That counts as
        // success, with neither kind of copy made.
        const ZEKRect backwards{2, 0, 1, 1};
        EXPECT_EQ(DrawImageToDC(&target, img.get(), 0, 0, nullptr, &backwards), 0);
        EXPECT_EQ(target.blitCount() + target.stretchCount(), 0);
    }
}

TEST(DrawImageToDC, PaletteAndFiveFiveFive) {
    ImageHolder img(0x01000001, 3, 1, 8);
    // Only entry 7 is set here; white for index 255 and black for index 0 come from the image as
    // created.
    img->palette[7] = 0x00123456;
    SetPixels(img.get(), {7, 255, 0});
    platform::MemoryPresentationTarget target(3, 2);
    EXPECT_EQ(DrawImageToDC(&target, img.get(), 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{0, 0, 0, 0x123456, 0xFFFFFF, 0}));
    ImageHolder words(1, 2, 1, 16);
    SetPixels(words.get(), {0x7C00, 0x001F});
    platform::MemoryPresentationTarget t16(2, 1);
    EXPECT_EQ(DrawImageToDC(&t16, words.get(), 0, 0, nullptr, nullptr), 0);
    // Each five-bit channel is shifted up by three without filling the low bits: 31 becomes 31 x 8
    // = 0xF8, not 0xFF.
    EXPECT_EQ(TargetRows(t16), (std::vector<std::uint32_t>{0xF80000, 0x0000F8}));
}

TEST(DrawImageToDC, PartsOutsideBitmapOrTargetAreLeftOut) {
    ImageHolder img(1, 2, 2, 32);
    FlipImageRows(img.get());
    SetPixels(img.get(), {1, 2, 3, 4});
    platform::MemoryPresentationTarget target(3, 3);
    // The offset of -1 and the rectangle's start of -1 cancel out, so target pixel (0, 0) shows
    // bitmap pixel (0, 0), the value 1.
    const ZEKRect rect{-1, -1, 5, 5};
    EXPECT_EQ(DrawImageToDC(&target, img.get(), -1, -1, nullptr, &rect), 0);
    // Target and bitmap coordinates move together; left of and above the bitmap
    // nothing is read, and its padded columns (rows hold 4 pixels) are black.
    EXPECT_EQ(TargetRows(target), (std::vector<std::uint32_t>{1, 2, 0, 3, 4, 0, 0, 0, 0}));
}

} // namespace
