/*
 * Encodes small PNG, JPEG and GIF images in memory, opens them through Picture and compares the
 * pixels delivered by LockBits with known values. Pixels are copied out while the lock is held,
 * then compared as 32-bit words or palette indices. Further tests cover the locking rules,
 * recognition of files by content, truncated data, and headers that declare far more pixels than
 * the file carries. The oversized cases patch bytes in otherwise valid files, so they depend on
 * the header layouts of the three formats.
 */
#include "platform/imaging.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"

namespace {

using platform::LockedPicture;
using platform::Picture;
using platform::PictureLayout;
using zektest::PngRecipe;

// 32-bit pixel words (B, G, R, A as 0xAARRGGBB) of a locked picture, top row first.
std::vector<std::uint32_t> Words(const LockedPicture& locked) {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; y < locked.height; ++y) {
        // Rows are found through the stride, not the width, because a row may be longer than its
        // pixels. The cast makes the offset signed and pointer-sized before the multiplication.
        const std::uint8_t* row = locked.pixels + static_cast<std::ptrdiff_t>(y) * locked.stride;
        for (std::int32_t x = 0; x < locked.width; ++x) {
            std::uint32_t w = 0;
            // memcpy reads the four bytes without any alignment or aliasing demands on the buffer.
            // The word has alpha in its top byte on a little-endian machine.
            std::memcpy(&w, row + x * 4, 4);
            out.push_back(w);
        }
    }
    return out;
}

// Copies the words out before unlocking, so callers hold no pointer into the picture and can lock
// it again at once.
std::vector<std::uint32_t> Lock(Picture& picture, PictureLayout layout) {
    LockedPicture locked;
    EXPECT_TRUE(picture.LockBits(layout, &locked));
    auto words = Words(locked);
    picture.UnlockBits();
    return words;
}

// One PNG and what it should turn into. The pixel format is what the picture reports once opened,
// and it may differ from the layout asked for: a palette image reports itself as indexed yet can
// be locked as 32-bit colour.
struct PngCase {
    const char* name;
    PngRecipe recipe;
    std::uint32_t pixelFormat;
    PictureLayout layout;
    std::vector<std::uint32_t> expected; // 32-bit words, or indices for Indexed8
};

class PngDecoding : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngDecoding, DeliversTheLockedLayout) {
    const PngCase& c = GetParam();
    const auto bytes = zektest::MakePng(c.recipe);
    Picture picture;
    ASSERT_TRUE(picture.OpenMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(picture.GetPixelFormat(), c.pixelFormat);
    EXPECT_EQ(picture.GetWidth(), c.recipe.width);
    EXPECT_EQ(picture.GetHeight(), c.recipe.height);
    if (c.layout == PictureLayout::Indexed8) {
        LockedPicture locked;
        ASSERT_TRUE(picture.LockBits(c.layout, &locked));
        std::vector<std::uint32_t> indices;
        for (std::int32_t y = 0; y < locked.height; ++y) {
            for (std::int32_t x = 0; x < locked.width; ++x) {
                // Each index is widened to 32 bits so that one expected vector type serves both
                // indexed and colour layouts.
                indices.push_back(locked.pixels[y * locked.stride + x]);
            }
        }
        EXPECT_EQ(indices, c.expected);
    } else {
        EXPECT_EQ(Lock(picture, c.layout), c.expected);
    }
}

// Packed samples are written as file bytes. In grey_1_bit, 0xA0 is 1010 0000, so the three pixels
// are white, black, white. In palette_4_bit a row of three pixels takes two bytes: 0x01 0x20 gives
// 0, 1, 2 and leaves the last half byte unused. For 16-bit colour the high byte is kept, so 0x1234
// becomes 0x12. In grey_alpha, 100 x 51 / 255 = 20, which is 0x14. A transparency list shorter
// than the palette leaves the remaining entries opaque.
const PngCase kPngCases[] = {
    {"rgb",
     {2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 200, 100, 0}, {}, {}, false},
     platform::kPicture32bpp,
     PictureLayout::Rgb32,
     {0xFF0A141E, 0xFFC86400}},
    {"rgb_locked_as_argb",
     {1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, false},
     platform::kPicture32bpp,
     PictureLayout::Argb32,
     {0xFF010203}},
    {"rgba_premultiplied",
     {3,
      1,
      PNG_COLOR_TYPE_RGB_ALPHA,
      8,
      {200, 100, 50, 128, 255, 255, 255, 0, 9, 8, 7, 255},
      {},
      {},
      false},
     platform::kPicture32bpp | platform::kPictureAlpha,
     PictureLayout::PremultipliedArgb32,
     // 200 x 128 / 255 = 100.4 -> 100; 100 -> 50.2 -> 50; 50 -> 25.1 -> 25
     {0x80643219, 0x00000000, 0xFF090807}},
    {"rgba_straight",
     {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 50, 128}, {}, {}, false},
     platform::kPicture32bpp | platform::kPictureAlpha,
     PictureLayout::Argb32,
     {0x80C86432}},
    {"grey",
     {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 77}, {}, {}, false},
     platform::kPicture32bpp,
     PictureLayout::Rgb32,
     {0xFF000000, 0xFF4D4D4D}},
    {"grey_1_bit",
     {3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}, false},
     platform::kPicture32bpp,
     PictureLayout::Rgb32,
     {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
    {"grey_alpha",
     {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {100, 51}, {}, {}, false},
     platform::kPicture32bpp | platform::kPictureAlpha,
     PictureLayout::PremultipliedArgb32,
     {0x33141414}},
    {"rgb_16_bit",
     {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}, {}, {}, false},
     platform::kPicture32bpp,
     PictureLayout::Rgb32,
     {0xFF12ABFF}},
    {"palette_4_bit",
     {3,
      2,
      PNG_COLOR_TYPE_PALETTE,
      4,
      {0x01, 0x20, 0x21, 0x00},
      {0xFF0000, 0x00FF00, 0x0000FF},
      {},
      false},
     platform::kPictureIndexed | platform::kPicture8bpp,
     PictureLayout::Indexed8,
     {0, 1, 2, 2, 1, 0}},
    {"palette_as_rgb",
     {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {0x112233, 0x445566}, {}, false},
     platform::kPictureIndexed | platform::kPicture8bpp,
     PictureLayout::Rgb32,
     {0xFF445566, 0xFF112233}},
    {"palette_with_transparency",
     {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {0x112233, 0x445566}, {0}, false},
     platform::kPictureIndexed | platform::kPicture8bpp | platform::kPictureAlpha,
     PictureLayout::Argb32,
     {0x00112233, 0xFF445566}},
};

// The case name becomes the test suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Imaging, PngDecoding, ::testing::ValuesIn(kPngCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Imaging, InterlacedPngEqualsPlainPng) {
    // PNG interlacing works on 8 x 8 blocks, so 9 x 9 spills one pixel into a second block both
    // ways and exercises partly filled passes.
    PngRecipe recipe{9, 9, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, false};
    for (int i = 0; i < 9 * 9 * 3; ++i) {
        recipe.samples.push_back(static_cast<std::uint8_t>(i * 7));
    }
    Picture plain;
    Picture interlaced;
    const auto a = zektest::MakePng(recipe);
    // Only the interlace flag changes between the two encodings, so any difference in the locked
    // words comes from the order in which rows are stored.
    recipe.interlace = true;
    const auto b = zektest::MakePng(recipe);
    ASSERT_TRUE(plain.OpenMemory(a.data(), a.size()));
    ASSERT_TRUE(interlaced.OpenMemory(b.data(), b.size()));
    EXPECT_EQ(Lock(plain, PictureLayout::Rgb32), Lock(interlaced, PictureLayout::Rgb32));
}

// Flat colours survive JPEG coding within a few units.
::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, int tolerance) {
    // Compares the four channels one by one, alpha included. As whole numbers 0x0100 and 0x00FF
    // differ by 1, but their low bytes differ by 255, which is what matters for a colour.
    for (int i = 0; i < 32; i += 8) {
        const int d = static_cast<int>((got >> i) & 0xFF) - static_cast<int>((want >> i) & 0xFF);
        if (d > tolerance || d < -tolerance) {
            return ::testing::AssertionFailure() << std::hex << got << " vs " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Imaging, JpegColourGreyAndProgressive) {
    struct Case {
        int components;
        bool progressive;
        std::vector<std::uint8_t> sample;
        std::uint32_t expected;
    };
    // The expected words are the samples in hexadecimal behind an opaque alpha: 200, 40, 90 is C8
    // 28 5A. The single grey value 99, or 0x63, is repeated in all three colour channels.
    const Case cases[] = {
        {3, false, {200, 40, 90}, 0xFFC8285A},
        {3, true, {10, 220, 130}, 0xFF0ADC82},
        {1, false, {99}, 0xFF636363},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> samples;
        for (int i = 0; i < 24 * 16; ++i) {
            samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        }
        const auto bytes = zektest::MakeJpeg(24, 16, c.components, samples, 95, c.progressive);
        Picture picture;
        ASSERT_TRUE(picture.OpenMemory(bytes.data(), bytes.size()));
        EXPECT_EQ(picture.GetPixelFormat(), platform::kPicture32bpp);
        ASSERT_EQ(picture.GetWidth(), 24);
        ASSERT_EQ(picture.GetHeight(), 16);
        for (std::uint32_t w : Lock(picture, PictureLayout::Rgb32)) {
            // Lossy coding of a flat colour: a unit or two of rounding.
            ASSERT_TRUE(Near(w, c.expected, 3));
        }
    }
}

TEST(Imaging, GifIndicesPaletteAndTransparency) {
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (bool interlace : {false, true}) {
        const auto opaque = zektest::MakeGif(4, 2, indices, palette, -1, interlace);
        Picture picture;
        ASSERT_TRUE(picture.OpenMemory(opaque.data(), opaque.size()));
        EXPECT_EQ(picture.GetPixelFormat(), platform::kPictureIndexed | platform::kPicture8bpp);
        ASSERT_EQ(picture.GetPaletteCount(), 4u);
        // The palette was given without alpha, and the picture returns its entries as opaque,
        // hence the leading FF.
        EXPECT_EQ(picture.GetPalette()[1], 0xFFFF0000u);
        LockedPicture locked;
        ASSERT_TRUE(picture.LockBits(PictureLayout::Indexed8, &locked));
        // Reading 8 bytes in one run works because a row of 4 one-byte indices already fills a
        // multiple of four, so the second row is expected right behind the first.
        EXPECT_EQ(std::vector<std::uint8_t>(locked.pixels, locked.pixels + 8), indices);
        picture.UnlockBits();
    }
    const auto transparent = zektest::MakeGif(4, 2, indices, palette, 2);
    Picture picture;
    ASSERT_TRUE(picture.OpenMemory(transparent.data(), transparent.size()));
    EXPECT_EQ(picture.GetPixelFormat(),
              platform::kPictureIndexed | platform::kPicture8bpp | platform::kPictureAlpha);
    // The transparent entry keeps its green and loses only its alpha.
    EXPECT_EQ(picture.GetPalette()[2], 0x0000FF00u);
    // Pixel 2 has index 2, the transparent one. Premultiplying by an alpha of zero clears the
    // colour too, so the whole word is 0.
    EXPECT_EQ(Lock(picture, PictureLayout::PremultipliedArgb32)[2], 0u);
}

TEST(Imaging, LockingRules) {
    const auto bytes = zektest::MakePng({1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, false});
    Picture picture;
    LockedPicture locked;
    EXPECT_FALSE(picture.LockBits(PictureLayout::Rgb32, &locked)); // nothing open
    ASSERT_TRUE(picture.OpenMemory(bytes.data(), bytes.size()));
    EXPECT_FALSE(picture.LockBits(PictureLayout::Indexed8, &locked)); // not indexed
    // The refused request for indices must not leave the picture locked, or this call would fail.
    ASSERT_TRUE(picture.LockBits(PictureLayout::Rgb32, &locked));
    EXPECT_FALSE(picture.LockBits(PictureLayout::Rgb32, &locked)); // already locked
    picture.UnlockBits();
    // Unlocking makes the picture lockable again. This second lock is still held when Close is
    // called, and the picture must nevertheless end up closed with a pixel format of 0.
    EXPECT_TRUE(picture.LockBits(PictureLayout::Rgb32, &locked));
    picture.Close();
    EXPECT_FALSE(picture.IsOpen());
    EXPECT_EQ(picture.GetPixelFormat(), 0u);
}

TEST(Imaging, OpensFilesByContentNotName) {
    zektest::TempDir dir;
    const auto png = zektest::MakePng({1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, false});
    // The extension deliberately disagrees with the content: PNG data under a .jpg name opens,
    // while plain text under a .png name does not.
    zektest::WriteBytes(dir.Path("really_a_png.jpg"), png);
    zektest::WriteBytes(dir.Path("text.png"), {'h', 'e', 'l', 'l', 'o'});
    Picture picture;
    EXPECT_TRUE(picture.OpenFile(dir.Path("really_a_png.jpg").c_str()));
    EXPECT_FALSE(picture.OpenFile(dir.Path("text.png").c_str()));
    EXPECT_FALSE(picture.OpenFile(dir.Path("missing.png").c_str()));
    EXPECT_FALSE(picture.OpenFile(dir.Path("").c_str())); // a folder
}

// Every prefix of a valid file is refused cleanly (each in its own allocation, so
// that an overread shows under AddressSanitizer).
TEST(Imaging, EveryPrefixFailsCleanly) {
    // The samples are varied, so the compressed data is long enough to be cut at many different
    // places. The first 256 also serve as GIF indices, and the palette has 256 entries, so every
    // byte value is a valid index.
    std::vector<std::uint8_t> samples(16 * 16 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint8_t>(i * 13);
    }
    const std::vector<std::vector<std::uint8_t>> files = {
        zektest::MakePng({16, 16, PNG_COLOR_TYPE_RGB, 8, samples, {}, {}, false}),
        zektest::MakeJpeg(16, 16, 3, samples, 90, true),
        zektest::MakeGif(16, 16, std::vector<std::uint8_t>(samples.begin(), samples.begin() + 256),
                         std::vector<std::uint32_t>(256, 0x123456)),
    };
    for (const auto& file : files) {
        // The loop stops short of the full size, so each buffer lacks at least one byte.
        for (std::size_t n = 0; n < file.size(); ++n) {
            std::vector<std::uint8_t> prefix(file.begin(),
                                             file.begin() + static_cast<std::ptrdiff_t>(n));
            Picture picture;
            // The first byte tells the formats apart: of the three files only the JPEG starts with
            // 0xFF, and it may open at any cut. The others may open only when just the final byte
            // is missing.
            if (picture.OpenMemory(prefix.data(), prefix.size())) {
                // A JPEG cut inside its last scan still shows what arrived; a GIF
                // needs no more than its picture, not the trailer behind it.
                EXPECT_TRUE(file[0] == 0xFF || n + 1 == file.size()) << "prefix " << n;
                EXPECT_EQ(picture.GetWidth(), 16);
            }
        }
    }
}

// Computes the CRC-32 that PNG chunks carry, bit by bit and without a table. The term 0u - (c & 1)
// is all ones when the low bit is set and zero otherwise, so the polynomial is applied only when a
// one is shifted out. The register starts inverted and is inverted again at the end.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
    }
    return ~c;
}

// Writes the highest byte first, as PNG stores its numbers: 8000 is 0x1F40 and becomes 00 00 1F
// 40. The caller must provide four writable bytes.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Sizes a file cannot hold, or that pass the pixel limit, are refused before the
// pixels are allocated.
TEST(Imaging, OversizedPicturesAreRefused) {
    auto png = zektest::MakePng({1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {}, false});
    // IHDR data starts at byte 16: width, height (big-endian), then its CRC at 29.
    for (std::uint32_t size : {8000u, 30000u}) {
        // Each size is patched into a fresh copy, so the chunks after the header stay those of a
        // valid 1 x 1 picture.
        auto big = png;
        PutBe32(big.data() + 16, size);
        PutBe32(big.data() + 20, size);
        // The checksum covers the 4-byte chunk type and 13 data bytes, 17 in all from byte 12. It
        // has to be computed after both sizes are written, otherwise the file could be refused for
        // a bad checksum and the size check would go untested.
        PutBe32(big.data() + 29, Crc(big.data() + 12, 17));
        Picture picture;
        EXPECT_FALSE(picture.OpenMemory(big.data(), big.size())) << size;
    }

    std::vector<std::uint8_t> samples(8 * 8 * 3, 128);
    Picture picture;
    // 0x2000 squared is within the pixel limit but not within what the file can
    // code; 0x4000 squared is over the limit.
    for (std::uint8_t high : {0x20, 0x40}) {
        auto jpeg = zektest::MakeJpeg(8, 8, 3, samples);
        // The frame header (FF C0, length, precision, height, width), found by marker.
        for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
            // The search starts behind the two-byte start marker and stops at the first match, so
            // only the frame header is changed.
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                // Two marker bytes, two length bytes and one precision byte put the height at
                // offset 5 and the width at offset 7. Only the high bytes change, so 0x0008
                // becomes 0x2008 (8200) or 0x4008 (16392).
                jpeg[i + 5] = high;
                jpeg[i + 7] = high;
                break;
            }
        }
        EXPECT_FALSE(picture.OpenMemory(jpeg.data(), jpeg.size())) << int{high};
    }

    auto gif = zektest::MakeGif(2, 2, {0, 1, 1, 0}, {0, 0xFFFFFF});
    // Bytes 6 to 9 hold the screen width and height. The image inside is still 2 x 2, so the
    // refusal has to come from the declared screen size.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF; // logical screen 65535 x 65535
    EXPECT_FALSE(picture.OpenMemory(gif.data(), gif.size()));
}

} // namespace
