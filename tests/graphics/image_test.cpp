/*
 * Checks image records through free functions and the ZEKImage class: creating and deleting
 * buffers, flipping rows, single-pixel access, views, clipping, conversion and duplication. The
 * usual path is that an ImageHolder creates an image, SetPixels fills it row by row, the function
 * under test runs, and PixelsEqual or direct member reads compare the outcome with literal values.
 * Functions with a status return 0 on success and 1 on refusal, while creation and clipping signal
 * failure with a null pointer. Images made without a holder are deleted by the test itself. The
 * duplication tests for 32-bit images repeat under several processor masks, since the result must
 * not depend on the mask.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "graphics/image.h"
#include "graphics/image_info.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using zektest::ImageHolder;
using zektest::PixelsEqual;
using zektest::SetPixels;

// A multiple of 16 has its low four bits clear, so masking the address with 15 must leave zero.
bool Aligned16(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0;
}

TEST(CreateImageBuffer, BadSizesBecomeOnePixel) {
    // Width 0 and height -5 are each raised to 1 instead of being refused. One 32-bit pixel needs
    // 4 bytes, which the 16-byte row unit rounds up to a stride of 16.
    ImageHolder img(1, 0, -5, 32);
    ASSERT_NE(img.get(), nullptr);
    EXPECT_EQ(img->width, 1);
    EXPECT_EQ(img->height, 1);
    EXPECT_EQ(img->stride, 16);
    EXPECT_EQ(img->size, 32); // one spare row
}

TEST(CreateImageBuffer, RecordLayout) {
    // Three 8-bit pixels take 3 bytes, so the stride is 16. The size counts five rows plus the
    // spare one, 6 * 16 = 96 bytes, and the loop at the end expects the spare row to be zeroed
    // too.
    ImageHolder img(0x01000001, 3, 5, 8);
    ASSERT_NE(img.get(), nullptr);
    EXPECT_EQ(img->kind, 72u);
    EXPECT_EQ(img->format, 0x01000001u);
    EXPECT_EQ(img->reserved, 0u);
    EXPECT_EQ(img->stride, 16);
    EXPECT_EQ(img->size, 6 * 16);
    EXPECT_EQ(img->keyColour, 0u);
    EXPECT_TRUE(Aligned16(img.get()));
    EXPECT_TRUE(Aligned16(img->pixels));
    EXPECT_TRUE(Aligned16(img->palette));
    EXPECT_TRUE(Aligned16(img->rowTable));
    ASSERT_EQ(img->paletteCount, 256);
    EXPECT_EQ(img->palette[0], 0u);
    EXPECT_EQ(img->palette[1], 0x010101u); // a grey ramp, not a black-and-white pair
    EXPECT_EQ(img->palette[255], 0xFFFFFFu);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(img->rowTable[y], img->pixels + y * 16) << "row " << y;
    }
    for (int i = 0; i < 6 * 16; ++i) {
        ASSERT_EQ(img->pixels[i], 0) << "byte " << i;
    }
}

TEST(CreateImageBuffer, PaletteOnlyUpToEightBits) {
    struct Case {
        int bits;
        int count;
    };
    // Up to 8 bits the palette has 2 to the power of the depth entries, for example 16 at 4 bits.
    // From 16 bits on the count is 0 and the pointer must be null, so callers can test either one.
    for (Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{16, 0}, Case{24, 0}, Case{32, 0}}) {
        ImageHolder img(1, 4, 4, c.bits);
        ASSERT_NE(img.get(), nullptr);
        EXPECT_EQ(img->paletteCount, c.count) << c.bits << " bits";
        EXPECT_EQ(img->palette == nullptr, c.count == 0) << c.bits << " bits";
    }
}

TEST(CreateImageBuffer, StrideHoldsWhole16ByteUnits) {
    struct Case {
        int width;
        int bits;
        int stride;
    };
    // The stride is width * bits rounded up to a multiple of 128 bits, given in bytes. 5 pixels of
    // 24 bits are 120 bits and fit in 16 bytes; 6 are 144 bits and need 32. The cases sit on both
    // sides of such limits for each depth listed.
    const Case cases[] = {{1, 1, 16},  {128, 1, 16}, {129, 1, 32}, {3, 8, 16},  {16, 8, 16},
                          {17, 8, 32}, {8, 16, 16},  {9, 16, 32},  {5, 24, 16}, {6, 24, 32},
                          {4, 32, 16}, {5, 32, 32},  {31, 4, 16},  {33, 4, 32}};
    for (const Case& c : cases) {
        ImageHolder img(1, c.width, 2, c.bits);
        ASSERT_NE(img.get(), nullptr);
        EXPECT_EQ(img->stride, c.stride) << c.width << " x " << c.bits << " bits";
    }
}

TEST(CreateImageBuffer, MasksWrapToPowersOfTwo) {
    struct Case {
        int dimension;
        int mask;
    };
    // The mask is the largest number of the form 2^k - 1 that does not exceed the dimension. 100
    // gives 63 because 127 is too large, 255 gives 255, and 257 still gives 255.
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{100, 63}, Case{255, 255},
                   Case{256, 255}, Case{257, 255}, Case{511, 511}}) {
        ImageHolder img(1, c.dimension, c.dimension, 8);
        ASSERT_NE(img.get(), nullptr);
        EXPECT_EQ(img->widthMask, c.mask) << c.dimension;
        EXPECT_EQ(img->heightMask, c.mask) << c.dimension;
    }
}

TEST(CreateImageBuffer, DibSectionFallsBackToMemory) {
    // Created directly because this test passes creation flags. The request for a DIB section
    // succeeds, but the record must show what it really got: the flag cleared, no device context
    // or section, and ordinary aligned pixel memory.
    ZEKImageInfo* img = CreateImageBuffer(1, 8, 8, 32, kZEKImageDIBSection);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->creationFlags & kZEKImageDIBSection, 0u);
    EXPECT_EQ(img->deviceContext, nullptr);
    EXPECT_EQ(img->dibSection, nullptr);
    EXPECT_TRUE(Aligned16(img->pixels));
    EXPECT_EQ(DeleteImageBuffer(img), 0);
}

TEST(CreateImageBuffer, RefusesSizesThatOverflow) {
    // Each of these four sizes needs more bytes than a signed 32-bit size can hold. 100000 pixels
    // of 32 bits make a stride of 400000, and 100001 rows of that are about 40 billion bytes. In
    // the fourth call the stride is only 16, but the row count pushes the product over.
    EXPECT_EQ(CreateImageBuffer(1, 0x7FFFFFFF, 0x7FFFFFFF, 32, 0), nullptr);
    EXPECT_EQ(CreateImageBuffer(1, 100000, 100000, 32, 0), nullptr);
    EXPECT_EQ(CreateImageBuffer(1, 0x7FFFFFFF, 1, 32, 0), nullptr);
    EXPECT_EQ(CreateImageBuffer(1, 1, 0x7FFFFFFF, 8, 0), nullptr);
    // Here the dimensions are small and the depth alone is refused: 0 bits and 64 bits are both
    // outside the accepted range.
    EXPECT_EQ(CreateImageBuffer(1, 4, 4, 0, 0), nullptr);
    EXPECT_EQ(CreateImageBuffer(1, 4, 4, 64, 0), nullptr);
}

TEST(DeleteImageBuffer, RefusesWhatIsNotAFullImage) {
    EXPECT_EQ(DeleteImageBuffer(nullptr), 1);
    ImageHolder img(1, 4, 4, 32);
    ZEKImageInfo view{};
    ASSERT_EQ(MakeImageView(&view, img.get(), {0, 0, 2, 2}), 0);
    // The copy is placed on a 16-byte boundary so that misalignment cannot be the reason for the
    // refusal; what remains is the kind.
    alignas(16) ZEKImageInfo copy = view;
    EXPECT_EQ(DeleteImageBuffer(&copy), 1); // kind tag 48
    // The buffer starts on a 16-byte boundary, so raw + 8 is 8 bytes off one. The bytes copied
    // there come from a genuine full image, which leaves the address as the only difference. The
    // extra 16 bytes make room for the shifted record.
    alignas(16) unsigned char raw[sizeof(ZEKImageInfo) + 16] = {};
    auto* misaligned = reinterpret_cast<ZEKImageInfo*>(raw + 8);
    std::memcpy(raw + 8, img.get(), sizeof(ZEKImageInfo));
    EXPECT_EQ(DeleteImageBuffer(misaligned), 1);
}

TEST(FlipImageRows, TwiceRestoresEveryMember) {
    ImageHolder img(1, 4, 3, 32);
    SetPixels(img.get(), {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    // A snapshot of the record by value, taken before the first flip, so that the second flip can
    // be compared with it byte for byte.
    const ZEKImageInfo before = *img.get();
    FlipImageRows(img.get());
    // Flipping moves no pixel data: pixels now points at the former last row and the stride turns
    // negative. The size takes the same sign, -(3 + 1) * 16 = -64 with the spare row, and row 2
    // lies two strides lower, at pixels - 32.
    EXPECT_EQ(img->stride, -16);
    EXPECT_EQ(img->size, -64);
    EXPECT_EQ(img->rowTable[0], img->pixels);
    EXPECT_EQ(img->rowTable[2], img->pixels - 32);
    EXPECT_TRUE(PixelsEqual(img.get(), {20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3}));
    FlipImageRows(img.get());
    EXPECT_EQ(std::memcmp(&before, img.get(), sizeof before), 0);
    // The row pointers are checked one by one against the snapshot's pixel address, since they
    // have to be rebuilt on each flip to match the stride.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(img->rowTable[y], before.pixels + y * 16);
    }
}

TEST(FlipImageRows, ViewKeepsNoRowTable) {
    ImageHolder img(1, 4, 3, 8);
    SetPixels(img.get(), {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    ZEKImageInfo view{};
    // The rectangle is given as left, top, width, height, so the view covers 11, 12 over 21, 22.
    // After the flip its size is -(2 * 16) = -32, because a view counts no spare row.
    ASSERT_EQ(MakeImageView(&view, img.get(), {1, 1, 2, 2}), 0);
    FlipImageRows(&view);
    EXPECT_TRUE(PixelsEqual(&view, {21, 22, 11, 12}));
    EXPECT_EQ(view.size, -32);
}

// One store into row 1 of a blank image. The expected bytes fix the bit or byte order within the
// row, and their zeros show that the bytes around the pixel were left alone.
struct DepthCase {
    const char* name;
    int bits;
    std::uint32_t value; // stored at (x, 1)
    int x;
    std::vector<std::uint8_t> bytes; // row 1 from byte 0
};

class PixelAccess : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PixelAccess, StoresAndReadsRawValues) {
    const DepthCase& c = GetParam();
    ImageHolder img(1, 12, 3, c.bits);
    ASSERT_EQ(SetImagePixel(img.get(), c.x, 1, c.value), 0);
    // Row 1 begins one stride after pixels, so these are the raw bytes in memory, read without
    // GetImagePixel. A matching mistake in the setter and the getter would otherwise cancel out.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
        EXPECT_EQ(img->pixels[img->stride + i], c.bytes[i]) << "byte " << i;
    }
    // Shifting a 32-bit value by 32 is undefined, so the full mask is spelled out for that depth.
    // Elsewhere the value is cut to the depth: 0x1234 stored at 8 bits reads back as 0x34.
    const std::uint32_t mask = c.bits == 32 ? 0xFFFFFFFFu : ((1u << c.bits) - 1);
    EXPECT_EQ(GetImagePixel(img.get(), c.x, 1), c.value & mask);
    // The image is 12 by 3, so x = 12 and y = 3 are the first positions outside. Reads there give
    // 0, which looks the same as a black pixel; only the setter reports the bad position, by
    // returning 1.
    EXPECT_EQ(GetImagePixel(img.get(), 12, 1), 0u);
    EXPECT_EQ(GetImagePixel(img.get(), -1, 1), 0u);
    EXPECT_EQ(GetImagePixel(img.get(), 0, 3), 0u);
    EXPECT_EQ(SetImagePixel(img.get(), 12, 1, c.value), 1);
    EXPECT_EQ(SetImagePixel(img.get(), 0, -1, c.value), 1);
}

// Below 8 bits the leftmost pixel is in the highest bits: at 1 bit, x = 9 is byte 1 and 0x80 >> 1
// = 0x40, and at 4 bits an even x takes the high nibble. Wider pixels are stored low byte first,
// so 0x5678 becomes 78 56.
INSTANTIATE_TEST_SUITE_P(
    Depths, PixelAccess,
    ::testing::Values(DepthCase{"bit1_leftmost", 1, 1, 0, {0x80, 0}},
                      DepthCase{"bit1_ninth", 1, 1, 9, {0, 0x40}},
                      DepthCase{"nibble_even", 4, 0xA, 2, {0, 0xA0}},
                      DepthCase{"nibble_odd", 4, 0x5, 3, {0, 0x05}},
                      DepthCase{"byte", 8, 0x1234, 2, {0, 0, 0x34, 0}},
                      DepthCase{"word", 16, 0x12345678, 1, {0, 0, 0x78, 0x56, 0}},
                      DepthCase{"triple", 24, 0x00ABCDEF, 1, {0, 0, 0, 0xEF, 0xCD, 0xAB, 0}},
                      DepthCase{"dword", 32, 0x80FF0102, 1, {0, 0, 0, 0, 2, 1, 0xFF, 0x80}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SetImagePixel, SubBytePixelsKeepTheirNeighbours) {
    ImageHolder img(1, 8, 1, 4);
    SetPixels(img.get(), {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(SetImagePixel(img.get(), 3, 0, 0xF), 0);
    EXPECT_TRUE(PixelsEqual(img.get(), {1, 2, 3, 0xF, 5, 6, 7, 8}));
    // The pattern 1, 0, 1, 0, 1, 0, 1, 0 packs to 0xAA. Pixel 2 is bit 0x20, and clearing it must
    // leave 0x8A, with the other seven pixels unchanged.
    ImageHolder bits(1, 8, 1, 1);
    SetPixels(bits.get(), {1, 0, 1, 0, 1, 0, 1, 0});
    ASSERT_EQ(SetImagePixel(bits.get(), 2, 0, 0), 0);
    EXPECT_EQ(bits->pixels[0], 0x8A);
    EXPECT_EQ(SetImagePixel(img.get(), 0, 0, 0), 0);
    ImageHolder odd(1, 2, 2, 2); // no such depth for single pixels
    EXPECT_EQ(SetImagePixel(odd.get(), 0, 0, 1), 1);
    EXPECT_EQ(GetImagePixel(odd.get(), 0, 0), 0u);
}

TEST(MakeImageView, CutsAtTheEdges) {
    ImageHolder img(0x01000001, 4, 3, 8);
    img->keyColour = 7;
    SetPixels(img.get(), {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    ZEKImageInfo view{};
    // Only columns 2 and 3 and rows 1 and 2 exist inside the 4 by 3 image, so 10 by 10 shrinks to
    // 2 by 2. The view takes over format and key colour and points at the source's own palette, so
    // it depends on the source staying alive.
    ASSERT_EQ(MakeImageView(&view, img.get(), {2, 1, 10, 10}), 0);
    EXPECT_EQ(view.kind, 48u);
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.size, 32);
    EXPECT_EQ(view.keyColour, 7u);
    EXPECT_EQ(view.format, 0x01000001u);
    EXPECT_EQ(view.palette, img->palette);
    EXPECT_TRUE(PixelsEqual(&view, {12, 13, 22, 23}));

    // A negative origin also shortens the view: 5 - 3 leaves two columns and 2 - 1 leaves one row,
    // starting at pixel (0, 0). The record from the first view is simply filled again.
    ASSERT_EQ(MakeImageView(&view, img.get(), {-3, -1, 5, 2}), 0);
    EXPECT_TRUE(PixelsEqual(&view, {0, 1}));
}

TEST(MakeImageView, FailsWhenNothingOverlaps) {
    ImageHolder img(1, 4, 3, 32);
    ZEKImageInfo view{};
    // A marker value. It must still be there after the three refusals, which shows that a failed
    // call does not write to the caller's record.
    view.width = 99;
    EXPECT_EQ(MakeImageView(&view, img.get(), {-10, 0, 5, 3}), 1); // entirely left
    EXPECT_EQ(MakeImageView(&view, img.get(), {0, 3, 4, 2}), 1);   // below
    EXPECT_EQ(MakeImageView(&view, img.get(), {0, 1, 4, 0}), 1);   // no rows
    EXPECT_EQ(view.width, 99);
}

// Each optional argument comes with a flag, because an all-zero rectangle or point is a valid
// value and could not stand for a missing one. The test passes a null pointer when the flag is
// false.
struct ClipCase {
    const char* name;
    bool hasClip;
    ZEKRect clip;
    bool hasSrc;
    ZEKRect src;
    bool hasPos;
    ZEKPoint pos;
    bool hasSize;
    ZEKSize size;
    bool expectResult;
    ZEKTransferRect expected;
};

class ClipTransfer : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTransfer, Result) {
    const ClipCase& c = GetParam();
    // No case expects -7, so a member that the function failed to fill cannot match by accident.
    ZEKTransferRect out{-7, -7, -7, -7};
    ZEKTransferRect* r =
        ClipTransferRect(&out, c.hasClip ? &c.clip : nullptr, c.hasSrc ? &c.src : nullptr,
                         c.hasPos ? &c.pos : nullptr, c.hasSize ? &c.size : nullptr);
    if (!c.expectResult) {
        EXPECT_EQ(r, nullptr);
        return;
    }
    ASSERT_EQ(r, &out);
    EXPECT_EQ(out.left, c.expected.left);
    EXPECT_EQ(out.top, c.expected.top);
    EXPECT_EQ(out.width, c.expected.width);
    EXPECT_EQ(out.height, c.expected.height);
}

// A ZEKRect includes its right and bottom edges, while the result holds a width and a height. With
// the clip ending at 9, an image placed at (8, 7) keeps columns 8 and 9 and rows 7 to 9, giving 2
// by 3. Placed at (-1, -3), a 4 by 4 source loses its first column and three rows, so the result
// starts at (1, 3) and is 3 by 1. Results are in source coordinates.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipTransfer,
    ::testing::Values(
        ClipCase{"whole_source", false, {}, false, {}, false, {}, true, {4, 3}, true, {0, 0, 4, 3}},
        ClipCase{"nothing_given", false, {}, false, {}, false, {}, false, {}, false, {}},
        ClipCase{"source_rect_limited",
                 false,
                 {},
                 true,
                 {-2, 1, 9, 9},
                 false,
                 {},
                 true,
                 {4, 3},
                 true,
                 {0, 1, 4, 2}},
        ClipCase{"source_rect_without_size",
                 false,
                 {},
                 true,
                 {1, 1, 2, 2},
                 false,
                 {},
                 false,
                 {},
                 true,
                 {1, 1, 2, 2}},
        ClipCase{"clip_right_bottom",
                 true,
                 {0, 0, 9, 9},
                 false,
                 {},
                 true,
                 {8, 7},
                 true,
                 {4, 4},
                 true,
                 {0, 0, 2, 3}},
        ClipCase{"clip_left_top",
                 true,
                 {0, 0, 9, 9},
                 false,
                 {},
                 true,
                 {-1, -3},
                 true,
                 {4, 4},
                 true,
                 {1, 3, 3, 1}},
        ClipCase{
            "outside_clip", true, {0, 0, 9, 9}, false, {}, true, {10, 0}, true, {4, 4}, false, {}},
        ClipCase{
            "inverted_source", false, {}, true, {3, 0, 1, 2}, false, {}, true, {4, 4}, false, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Conversions ----------------------------------------------------------------

TEST(ConvertImagePixels, RefusesDifferentSizes) {
    // Both images have twelve pixels, so comparing only the totals would let this pair through;
    // width and height have to match separately. The destination is the first argument.
    ImageHolder a(1, 4, 3, 32);
    ImageHolder b(1, 3, 4, 32);
    EXPECT_EQ(ConvertImagePixels(a.get(), b.get()), 1);
}

TEST(ConvertImagePixels, RGBToGreyWeightsRedThreeGreenTwo) {
    ImageHolder src(1, 4, 1, 24);
    ImageHolder dst(2, 4, 1, 8);
    // The grey value is (3R + 2G + B) / 6, cut to a whole number. Red gives 765 / 6 = 127, green
    // 510 / 6 = 85, blue 255 / 6 = 42, and white reaches exactly 255.
    SetPixels(src.get(), {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {127, 85, 42, 255}));
}

TEST(ConvertImagePixels, GreyToGreyGoesPixelByPixel) {
    ImageHolder src(2, 3, 1, 8);
    ImageHolder dst(2, 3, 1, 8);
    // The middle value shows that this is no plain copy: 128 becomes (6 * 128 * 43) >> 8 = 129.
    // For 255 the same product would give 256, and the stored byte must stay at 255.
    SetPixels(src.get(), {0, 128, 255});
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    // Through the palette (grey ramp) and ((B + 2R + 3G) * 43) >> 8.
    EXPECT_TRUE(PixelsEqual(dst.get(), {0, 129, 255}));
}

TEST(ConvertImagePixels, YUVBothWays) {
    ImageHolder rgb(1, 4, 1, 32);
    ImageHolder yuv(4, 4, 1, 24);
    ImageHolder back(1, 4, 1, 32);
    // White, black and grey have no colour, so U and V sit at their midpoint 0x80. Red gives Y
    // 0x4A, U 0x55 and V 0xF8. The differing top bytes are there to show that they do not leak
    // into the 24-bit result.
    SetPixels(rgb.get(), {0xAAFFFFFF, 0x11000000, 0x22FF0000, 0x33808080});
    ASSERT_EQ(ConvertImagePixels(yuv.get(), rgb.get()), 0);
    // Bytes Y, U, V read as a little-endian triple: V << 16 | U << 8 | Y.
    EXPECT_TRUE(PixelsEqual(yuv.get(), {0x8080FF, 0x808000, 0xF8554A, 0x808080}));
    ASSERT_EQ(ConvertImagePixels(back.get(), yuv.get()), 0);
    // The source had 0xAA in its fourth byte, but the 24-bit image in between cannot hold it, so
    // it comes back as 0.
    EXPECT_EQ(GetImagePixel(back.get(), 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(GetImagePixel(back.get(), 1, 0), 0u);
    EXPECT_EQ(GetImagePixel(back.get(), 3, 0), 0x808080u);
}

TEST(ConvertImagePixels, YUVCarriesTheFourthByte) {
    ImageHolder rgb(1, 1, 1, 32);
    ImageHolder yuv(4, 1, 1, 32);
    // With 32 bits on both sides the fourth byte passes through unchanged. Black turns into Y 0
    // with U and V at 0x80, and 0x5A stays on top.
    SetPixels(rgb.get(), {0x5A000000});
    ASSERT_EQ(ConvertImagePixels(yuv.get(), rgb.get()), 0);
    EXPECT_EQ(GetImagePixel(yuv.get(), 0, 0), 0x5A808000u);
}

TEST(ConvertImagePixels, HSBPrimariesRoundTrip) {
    // The hue circle is divided into 256 steps, so neighbouring primaries lie 256 / 6 = 42.67
    // apart. Rounded, that gives 0x2B for yellow, 0x55 for green and 0x80 for cyan. Grey and black
    // have no saturation and use hue 0.
    const std::vector<std::uint32_t> colours = {0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                                0x0000FF, 0xFF00FF, 0x808080, 0x000000};
    ImageHolder rgb(1, 8, 1, 24);
    ImageHolder hsb(6, 8, 1, 24);
    ImageHolder back(1, 8, 1, 24);
    SetPixels(rgb.get(), colours);
    ASSERT_EQ(ConvertImagePixels(hsb.get(), rgb.get()), 0);
    // Bytes brightness, saturation, hue: hue << 16 | saturation << 8 | brightness.
    EXPECT_TRUE(PixelsEqual(hsb.get(), {0x00FFFF, 0x2BFFFF, 0x55FFFF, 0x80FFFF, 0xABFFFF, 0xD5FFFF,
                                        0x000080, 0x000000}));
    ASSERT_EQ(ConvertImagePixels(back.get(), hsb.get()), 0);
    EXPECT_TRUE(PixelsEqual(back.get(), colours));
}

TEST(ConvertImagePixels, UnsupportedPairsChangeNothing) {
    ImageHolder yuv(4, 2, 1, 24);
    ImageHolder hsb(6, 2, 1, 24);
    ImageHolder rgb16(1, 2, 1, 16);
    ImageHolder odd(3, 2, 1, 24);
    ImageHolder rgb(1, 2, 1, 24);
    // The source needs nonzero pixels; if it were blank, a conversion that wrongly ran could leave
    // zeros and the check on the destination would prove little.
    SetPixels(hsb.get(), {0x123456, 0x654321});
    EXPECT_EQ(ConvertImagePixels(yuv.get(), hsb.get()), 1);   // neither side RGB
    EXPECT_EQ(ConvertImagePixels(yuv.get(), rgb16.get()), 1); // colour space at 16 bits
    EXPECT_EQ(ConvertImagePixels(rgb.get(), odd.get()), 1);   // unknown colour type
    EXPECT_TRUE(PixelsEqual(yuv.get(), {0, 0}));
    EXPECT_TRUE(PixelsEqual(rgb.get(), {0, 0}));
}

TEST(ConvertImagePixels, PaletteToTrueColour) {
    ImageHolder src(0x03000001, 3, 1, 8); // palette with key colour
    src->keyColour = 2;
    src->palette[1] = 0x00112233;
    src->palette[2] = 0x00445566;
    SetPixels(src.get(), {1, 2, 0});
    // The destination format decides what the key colour means. This one carries alpha, so index 2
    // becomes fully transparent 0 and the other pixels get 0xFF on top, black included. The plain
    // format below has no transparency, and index 2 appears there in its palette colour.
    ImageHolder alpha(0x04000001, 3, 1, 32);
    ASSERT_EQ(ConvertImagePixels(alpha.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(alpha.get(), {0xFF112233, 0, 0xFF000000}));
    ImageHolder plain(1, 3, 1, 32);
    ASSERT_EQ(ConvertImagePixels(plain.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(plain.get(), {0x00112233, 0x00445566, 0}));
    ImageHolder triple(1, 3, 1, 24);
    ASSERT_EQ(ConvertImagePixels(triple.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(triple.get(), {0x112233, 0x445566, 0}));
    // A copy of the record alone, still pointing at the pixels of src. Clearing its palette
    // pointer leaves src intact, and without a palette the indices cannot be resolved, so the call
    // is refused.
    ZEKImageInfo noPalette = *src.get();
    noPalette.palette = nullptr;
    EXPECT_EQ(ConvertImagePixels(plain.get(), &noPalette), 1);
}

TEST(ConvertImagePixels, ShortCallerPaletteReadsBlackPastItsEnd) {
    ImageHolder src(0x01000001, 2, 1, 8);
    SetPixels(src.get(), {1, 200});
    // Only the count changes; the ramp's entry for index 200 is still in memory and is not black.
    // The expected 0 therefore shows that the count is respected. Index 1 is below 4 and gives
    // 0x010101 as usual.
    src->paletteCount = 4;
    ImageHolder dst(1, 2, 1, 32);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x010101, 0}));
}

TEST(ConvertImagePixels, From555) {
    ImageHolder src(1, 4, 1, 16);
    // Five bits have to spread over the full byte range: 31 becomes 255, where a plain shift by
    // three would stop at 248, and 1 becomes 8. Red is in the top five bits used, so 0x7C00 is
    // pure red.
    SetPixels(src.get(), {0x7FFF, 0x001F, 0x0001, 0x7C00});
    ImageHolder dst(1, 4, 1, 32);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x00FFFFFF, 0x000000FF, 0x00000008, 0x00FF0000}));
}

TEST(ConvertImagePixels, To555WithDither) {
    ImageHolder src(1, 10, 1, 24);
    SetPixels(src.get(), {0x000000, 0xFFFFFF, 0x848484, 0x848484, 0x848484, 0x848484, 0x848484,
                          0x848484, 0x848484, 0x848484});
    ImageHolder dst(1, 10, 1, 16);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    // Black and white are exact; 132 (16.5 in five bits) rounds either way by the
    // pseudo-random sequence that restarts on every call.
    const std::vector<std::uint32_t> expected = {0,      0x7FFF, 0x4630, 0x4631, 0x4630,
                                                 0x4611, 0x4610, 0x4230, 0x4610, 0x4610};
    // Each channel rounds independently. 0x4630 unpacks to red 17, green 17, blue 16, while 0x4230
    // is 16, 17, 16. A change in the order or number of random draws changes this list.
    EXPECT_TRUE(PixelsEqual(dst.get(), expected));
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), expected));
}

TEST(ConvertImagePixels, SmallPalettes) {
    // Key index 0 turns transparent and index 1 takes the replaced palette entry with full alpha,
    // so the 1-bit path follows the same rules as the 8-bit one.
    ImageHolder bits(0x03000001, 4, 1, 1);
    bits->keyColour = 0;
    bits->palette[1] = 0x00ABCDEF;
    SetPixels(bits.get(), {1, 0, 1, 1});
    ImageHolder dst(0x04000001, 4, 1, 32);
    ASSERT_EQ(ConvertImagePixels(dst.get(), bits.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0xFFABCDEF, 0, 0xFFABCDEF, 0xFFABCDEF}));

    // From palette to palette the index numbers are carried over as they are, with no search for a
    // matching colour.
    ImageHolder nibbles(0x01000001, 3, 1, 4);
    SetPixels(nibbles.get(), {3, 15, 0});
    ImageHolder indices(0x01000001, 3, 1, 8);
    ASSERT_EQ(ConvertImagePixels(indices.get(), nibbles.get()), 0);
    EXPECT_TRUE(PixelsEqual(indices.get(), {3, 15, 0}));
}

TEST(ConvertImagePixels, TrueColourCopies) {
    ImageHolder s24(1, 2, 1, 24);
    SetPixels(s24.get(), {0x123456, 0xABCDEF});
    ImageHolder alpha(0x04000001, 2, 1, 32);
    ASSERT_EQ(ConvertImagePixels(alpha.get(), s24.get()), 0);
    EXPECT_TRUE(PixelsEqual(alpha.get(), {0xFF123456, 0xFFABCDEF}));
    ImageHolder s32(1, 2, 1, 32);
    SetPixels(s32.get(), {0x7F123456, 0x01ABCDEF});
    // The source format does not declare alpha, yet a 32-bit to 32-bit copy keeps the fourth byte.
    // Only the 24-bit source above needs 0xFF filled in, and the 24-bit target below drops the
    // byte.
    ASSERT_EQ(ConvertImagePixels(alpha.get(), s32.get()), 0);
    EXPECT_TRUE(PixelsEqual(alpha.get(), {0x7F123456, 0x01ABCDEF}));
    ImageHolder d24(1, 2, 1, 24);
    ASSERT_EQ(ConvertImagePixels(d24.get(), s32.get()), 0);
    EXPECT_TRUE(PixelsEqual(d24.get(), {0x123456, 0xABCDEF}));
}

TEST(ConvertImagePixels, RowsFollowEachRecordsStride) {
    ImageHolder src(1, 2, 2, 32);
    SetPixels(src.get(), {1, 2, 3, 4});
    // After the flip the source has a negative stride and the destination a positive one. Each
    // side has to step by its own stride, which makes the source's logical first row, 3 and 4, the
    // first row written.
    FlipImageRows(src.get());
    ImageHolder dst(1, 2, 2, 32);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {3, 4, 1, 2}));
}

TEST(ConvertImagePixels, PaletteDitherPicksTheTwoNearest) {
    ImageHolder src(1, 64, 1, 24);
    std::vector<std::uint32_t> colours(64, 0x808080);
    colours[0] = 0xFFFFFF;
    colours[1] = 0x000000;
    colours[2] = 0xFF0000;
    SetPixels(src.get(), colours);
    ImageHolder dst(0x01000001, 64, 1, 8);
    // Replaces the default grey ramp, which contains greys close to 0x808080. With the count at 3,
    // the choice is limited to black, white and red.
    for (int i = 0; i < 256; ++i) {
        dst->palette[i] = 0;
    }
    dst->paletteCount = 3;
    dst->palette[1] = 0xFFFFFF;
    dst->palette[2] = 0xFF0000;
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_EQ(GetImagePixel(dst.get(), 0, 0), 1u); // exact matches never dither
    EXPECT_EQ(GetImagePixel(dst.get(), 1, 0), 0u);
    EXPECT_EQ(GetImagePixel(dst.get(), 2, 0), 2u);
    // Collects the distinct indices chosen for the 61 identical grey pixels, so the test depends
    // on which entries are used and not on their exact order.
    std::set<std::uint32_t> seen;
    for (int x = 3; x < 64; ++x) {
        seen.insert(GetImagePixel(dst.get(), x, 0));
    }
    // Mid grey lies between black and white (red is farther): both are used.
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 1}));
}

TEST(ConvertImagePixels, PaletteTo555StoresAColour) {
    ImageHolder src(0x01000001, 2, 1, 8);
    // Index 255 is white in the default ramp and must arrive as the colour 0x7FFF. Had the index
    // itself been copied, the word would be 0x00FF.
    SetPixels(src.get(), {255, 0});
    ImageHolder dst(1, 2, 1, 16);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {0x7FFF, 0}));
}

TEST(ConvertImagePixels, From555ToGreyExpandsTheWord) {
    ImageHolder src(1, 2, 1, 16);
    // The 16-bit word is first widened to full channels, so 0x7FFF counts as white and gives grey
    // 255.
    SetPixels(src.get(), {0x7FFF, 0});
    ImageHolder dst(2, 2, 1, 8);
    ASSERT_EQ(ConvertImagePixels(dst.get(), src.get()), 0);
    EXPECT_TRUE(PixelsEqual(dst.get(), {255, 0}));
}

// Duplicates -----------------------------------------------------------------

TEST(DuplicateImageBuffer, KeepsRowOrderPaletteAndPixels) {
    // Five 32-bit pixels make 20 bytes, which leaves a remainder for code that copies 8 or 16
    // bytes at a time. The flipped source checks that the copy keeps the negative stride as well
    // as the visible order.
    for (std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        ImageHolder src(1, 5, 3, 32);
        SetPixels(src.get(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x80000015});
        FlipImageRows(src.get());
        ZEKImageInfo* copy = DuplicateImageBuffer(src.get(), 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_LT(copy->stride, 0) << zektest::MaskName(mask);
        EXPECT_TRUE(PixelsEqual(copy, {11, 12, 13, 14, 0x80000015, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5}))
            << zektest::MaskName(mask);
        EXPECT_EQ(DeleteImageBuffer(copy), 0);
    }
}

TEST(DuplicateImageBuffer, KeepsAlphaAndKeyColour) {
    for (std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        ImageHolder src(0x04000001, 5, 1, 32);
        // Transparent, half-transparent and opaque pixels must come through bit for bit; blending
        // or scaling by alpha would alter 0x80404040.
        SetPixels(src.get(), {0xFF112233, 0x80404040, 0, 0x01010101, 0xFFFFFFFF});
        ZEKImageInfo* copy = DuplicateImageBuffer(src.get(), 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(PixelsEqual(copy, {0xFF112233, 0x80404040, 0, 0x01010101, 0xFFFFFFFF}))
            << zektest::MaskName(mask);
        EXPECT_EQ(DeleteImageBuffer(copy), 0);
    }
    ImageHolder keyed(0x03000001, 2, 1, 8);
    keyed->keyColour = 5;
    SetPixels(keyed.get(), {5, 6});
    ZEKImageInfo* copy = DuplicateImageBuffer(keyed.get(), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->keyColour, 5u);
    EXPECT_TRUE(PixelsEqual(copy, {5, 6}));
    EXPECT_EQ(DeleteImageBuffer(copy), 0);
}

TEST(DuplicateImageBuffer, DepthsOfEveryKind) {
    for (int bits : {1, 4, 8, 16, 24}) {
        ImageHolder src(bits <= 8 ? 0x01000001 : 1, 5, 2, bits);
        // Cuts the test values to what the depth can store. At 4 bits m is 15 and 0xABCDEF becomes
        // 0xF.
        const std::uint32_t m = (1u << (bits > 24 ? 24 : bits)) - 1;
        SetPixels(src.get(),
                  {1 & m, 2 & m, 3 & m, 0xABCDEF & m, 5 & m, 6 & m, 7 & m, 8 & m, 9 & m, 10 & m});
        if (src->palette != nullptr) {
            // Differs from the entry a new palette gets, so the check on the copy shows that the
            // palette was carried over and not created afresh.
            src->palette[1] = 0x00FF0000;
        }
        ZEKImageInfo* copy = DuplicateImageBuffer(src.get(), 0);
        ASSERT_NE(copy, nullptr);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 5; ++x) {
                expected.push_back(GetImagePixel(src.get(), x, y));
            }
        }
        EXPECT_TRUE(PixelsEqual(copy, expected)) << bits << " bits";
        if (src->palette != nullptr) {
            EXPECT_EQ(copy->palette[1], 0x00FF0000u) << bits << " bits";
        }
        EXPECT_EQ(DeleteImageBuffer(copy), 0);
    }
}

// ZEKImage -------------------------------------------------------------------

TEST(ZEKImage, OwnershipFollowsHowTheRecordCame) {
    auto* image = new ZEKImage;
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->GetClassName(), "ZEKImage");
    EXPECT_TRUE(image->IsKindOf("KBXObject"));
    EXPECT_EQ(image->GetInfo(), nullptr);

    ASSERT_EQ(image->CreateImage(1, 4, 3, 32, 0), 0);
    EXPECT_EQ(image->GetOwnership(), ZEKImage::kFullImage);
    ZEKImageInfo* full = image->GetInfo();
    SetPixels(full, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});

    ZEKImage view;
    const ZEKRect rect{1, 1, 2, 2};
    ASSERT_EQ(view.AttachView(full, &rect), 0);
    EXPECT_EQ(view.GetOwnership(), ZEKImage::kView);
    EXPECT_TRUE(PixelsEqual(view.GetInfo(), {11, 12, 21, 22}));
    // A null rectangle selects the whole image. Attaching again replaces the previous view without
    // a Release in between.
    ASSERT_EQ(view.AttachView(full, nullptr), 0);
    EXPECT_EQ(view.GetInfo()->width, 4);
    const ZEKRect outside{10, 10, 12, 12};
    // A failed attach leaves the object empty and drops the view it held, unlike MakeImageView,
    // which leaves its record as it was.
    EXPECT_EQ(view.AttachView(full, &outside), 1);
    EXPECT_EQ(view.GetInfo(), nullptr);

    ZEKImage copy;
    ASSERT_EQ(copy.CreateCopy(full, 0), 0);
    EXPECT_EQ(copy.GetOwnership(), ZEKImage::kFullImage);
    EXPECT_NE(copy.GetInfo(), full);
    EXPECT_TRUE(PixelsEqual(copy.GetInfo(), {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));

    ZEKImage borrowed;
    ASSERT_EQ(borrowed.AttachImage(full), 0);
    EXPECT_EQ(borrowed.GetOwnership(), ZEKImage::kBorrowed);
    EXPECT_EQ(borrowed.Release(), 0);
    EXPECT_EQ(borrowed.GetInfo(), nullptr);
    EXPECT_EQ(full->kind, 72u); // a borrowed record survives its presenter

    // The other objects are destroyed after this line. view and borrowed hold no record by now and
    // copy has its own, so none of them still refers to full.
    delete image; // frees the full image
}

} // namespace
