/*
 * Checks that picture and video files load into the expected format, depth and pixels, using small
 * files built in memory and written to a temporary folder. A test describes a file with a recipe,
 * writes it through the fixture, loads it by path, then compares the current frame with values
 * worked out by hand. LoadFile takes a format request and a depth request after the path, and 0
 * leaves either open. One loader serves a whole test, so later loads also show that a new file, or
 * a failure, replaces the earlier picture.
 */
#include "graphics/media_loader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/raw_file.h"
#include "tests/support/picture_files.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zektest::BmpRecipe;
using zektest::PngRecipe;

// The samples run row by row without padding, and the colour type sets their count per pixel: one
// index, three for RGB, four with alpha. A 2 x 2 picture with alpha therefore needs 16 of them.
PngRecipe Recipe(std::int32_t width, std::int32_t height, int colourType, Bytes samples,
             std::vector<std::uint32_t> palette = {}) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colourType = colourType;
    recipe.samples = std::move(samples);
    recipe.palette = std::move(palette);
    return recipe;
}

// GoogleTest builds a new fixture for each test, so file names may repeat between tests and no
// picture carries over from one to the next.
class MediaLoader : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_.Path(name);
        zektest::WriteBytes(path, bytes);
        return path;
    }
    // Pixels of the presented image, top row first.
    std::vector<std::uint32_t> Pixels() const {
        std::vector<std::uint32_t> out;
        // With no picture loaded the info is null and the result is empty, so a comparison with
        // expected pixels fails instead of reading through a null pointer. Values come back
        // unmasked: palette indices for 8-bit indexed pictures, and the top byte included at 32
        // bits.
        const ZEKImageInfo* info = loader_.GetInfo();
        for (std::int32_t y = 0; info != nullptr && y < info->height; ++y) {
            for (std::int32_t x = 0; x < info->width; ++x) {
                out.push_back(GetImagePixel(info, x, y));
            }
        }
        return out;
    }

    zektest::TempDir dir_;
    ZEKMediaLoader loader_;
};

// A 2 x 2 bitmap with the 256-entry grey palette: loads as grey, and through the
// palette at 32 bits.
TEST_F(MediaLoader, GreyBitmap) {
    BmpRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.bits = 8;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The multiplication repeats the index in all three colour bytes: entry 10 becomes
        // 0x0A0A0A, which is what the 32-bit load below expects for the first pixel.
        recipe.palette.push_back(i * 0x010101u);
    }
    recipe.rows = {{10, 20}, {30, 40}};
    const std::string path = Write("grey.bmp", zektest::MakeBmp(recipe));
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 2u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 8);
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(loader_.GetFrameCount(), 1u);
    EXPECT_EQ(loader_.GetSequenceLength(), 1u);

    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 32), kbxErrorSuccess);
    // Only the depth changes. The picture still reports the grey format although its pixels now
    // hold full colours.
    EXPECT_EQ(loader_.GetInfo()->format, 2u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32);
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0x0A0A0A, 0x141414, 0x1E1E1E, 0x282828}));
}

TEST_F(MediaLoader, TrueColourBitmapsBothRowOrders) {
    // A BMP with positive height stores its bottom row first, one with negative height its top row
    // first. The expected picture is the same for both, so the loader has to honour the sign.
    for (const std::int32_t height : {2, -2}) {
        BmpRecipe recipe;
        recipe.width = 2;
        recipe.height = height;
        recipe.bits = 24;
        // BMP stores blue, green, red, so the bytes 1, 2, 3 become 0x030201.
        recipe.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
        // The upper-case extension is deliberate: bitmaps are chosen by extension, and this one
        // must match without regard to case.
        const std::string path = Write("rgb.BMP", zektest::MakeBmp(recipe));
        ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 32), kbxErrorSuccess);
        EXPECT_EQ(loader_.GetInfo()->format, 1u);
        // The mask leaves out the top byte, which carries no meaning in a picture without alpha.
        EXPECT_TRUE(zektest::PixelsEqual(loader_.GetInfo(),
                                         {0x030201, 0x060504, 0x090807, 0x0C0B0A}, 0xFFFFFF))
            << height;
    }
}

TEST_F(MediaLoader, AlphaRelabelling) {
    BmpRecipe recipe;
    recipe.bits = 32;
    recipe.rows = {{1, 2, 3, 4}};
    const std::string path = Write("rgba.bmp", zektest::MakeBmp(recipe));
    // 0x04000000 asks for alpha. The result's format is that flag combined with 1, the plain
    // colour format.
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0x04000000, 16), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 0x04000001u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32); // the depth request is ignored
    // The four bytes are kept as stored. Premultiplying by the alpha of 4 would have reduced the
    // colour bytes 3, 2 and 1 to 0, so this also shows that relabelling does no arithmetic.
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0x04030201}));
}

// Each colour is scaled by alpha / 255 and rounded. For the first pixel, 200 * 128 / 255 is about
// 100 (0x64), 100 gives 50 (0x32) and 50 gives 25 (0x19), hence 0x80643219. Alpha 255 changes
// nothing, alpha 0 clears the colour as well, and white at alpha 51 becomes 51 (0x33) in every
// channel.
TEST_F(MediaLoader, PngWithAlphaIsPremultiplied) {
    const PngRecipe recipe = Recipe(2, 2, PNG_COLOR_TYPE_RGB_ALPHA,
                              {200, 100, 50, 128, 1, 2, 3, 255, 9, 9, 9, 0, 255, 255, 255, 51});
    const std::string path = Write("alpha.png", zektest::MakePng(recipe));
    // The picture is drawn into the image by either routine family.
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        // The mask has to be in force before LoadFile, because the drawing happens during the
        // load. The scope ends with the loop pass.
        zektest::ProcessorMaskScope scope(mask);
        ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 32), kbxErrorSuccess);
        const ZEKImageInfo* info = loader_.GetInfo();
        EXPECT_EQ(info->format, 0x04000001u);
        EXPECT_EQ(info->bitsPerPixel, 32);
        // Pixels() still returns the top row first, so the pixel reader must follow the negative
        // stride.
        EXPECT_LT(info->stride, 0); // rows stored bottom row first
        EXPECT_EQ(Pixels(),
                  (std::vector<std::uint32_t>{0x80643219, 0xFF010203, 0x00000000, 0x33333333}))
            << zektest::MaskName(mask);
    }
}

TEST_F(MediaLoader, OpaquePictures) {
    const PngRecipe rgb = Recipe(2, 1, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6});
    const std::string path = Write("rgb.png", zektest::MakePng(rgb));
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 0), kbxErrorSuccess);
        EXPECT_EQ(loader_.GetInfo()->format, 1u);
        EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32);
        // Compared without a mask: the top byte must be 0xFF even though the format claims no
        // alpha. The alpha request below relies on this, since it changes the label and not the
        // pixels.
        EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0xFF010203, 0xFF040506}))
            << zektest::MaskName(mask);
    }
    // Asking for alpha: the opaque picture is relabelled, its alpha bytes 0xFF.
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0x04000000, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 0x04000001u);
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0xFF010203, 0xFF040506}));

    std::vector<std::uint8_t> samples;
    // One flat colour over 16 x 16 pixels leaves no edges for the JPEG coding to blur, so a
    // tolerance of 3 is enough: red, for example, may lie between 247 and 253.
    for (int i = 0; i < 16 * 16; ++i) {
        samples.insert(samples.end(), {250, 128, 0});
    }
    const std::string jpeg = Write("photo.jpeg", zektest::MakeJpeg(16, 16, 3, samples));
    ASSERT_EQ(loader_.LoadFile(jpeg.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 1u);
    for (std::uint32_t p : Pixels()) {
        // Lossy coding of a flat colour: a few units of rounding per channel.
        ASSERT_NEAR(static_cast<int>((p >> 16) & 0xFF), 250, 3);
        ASSERT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128, 3);
        ASSERT_NEAR(static_cast<int>(p & 0xFF), 0, 3);
    }
}

TEST_F(MediaLoader, IndexedPicturesKeepTheirPalette) {
    const PngRecipe recipe =
        Recipe(3, 1, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, {0x112233, 0x445566, 0x778899});
    const std::string png = Write("indexed.png", zektest::MakePng(recipe));
    ASSERT_EQ(loader_.LoadFile(png.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 0x01000001u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 8);
    // At 8 bits the pixels are palette indices. The 32-bit load further down looks them up, so 2,
    // 0, 1 turns into the third, first and second palette colours.
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_EQ(loader_.GetInfo()->palette[2] & 0xFFFFFF, 0x778899u);
    ASSERT_EQ(loader_.LoadFile(png.c_str(), 0, 32), kbxErrorSuccess);
    EXPECT_TRUE(zektest::PixelsEqual(loader_.GetInfo(), {0x778899, 0x112233, 0x445566}, 0xFFFFFF));

    const std::string gif =
        Write("anim.gif", zektest::MakeGif(2, 2, {0, 1, 1, 0}, {0x0000FF, 0xFFFF00}));
    ASSERT_EQ(loader_.LoadFile(gif.c_str(), 0, 32), kbxErrorSuccess);
    EXPECT_TRUE(zektest::PixelsEqual(loader_.GetInfo(), {0x0000FF, 0xFFFF00, 0xFFFF00, 0x0000FF},
                                     0xFFFFFF));
    // A transparent colour makes the picture one with alpha.
    const std::string clear =
        Write("clear.gif", zektest::MakeGif(2, 1, {0, 1}, {0x0000FF, 0xFFFF00}, 1));
    ASSERT_EQ(loader_.LoadFile(clear.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 0x04000001u);
    // Index 1 is the transparent one. Its pixel becomes 0 altogether, losing the palette's
    // 0xFFFF00, while the pixel of index 0 gets full alpha.
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0xFF0000FF, 0}));
}

TEST_F(MediaLoader, AviFramesAndSequence) {
    zektest::AviRecipe recipe;
    recipe.width = 1;
    recipe.height = 1;
    recipe.bits = 24;
    recipe.rate = 10;
    for (std::uint8_t f = 0; f < 3; ++f) {
        // Every frame has its own colour, blue f and green f + 1, so a wrong frame shows up in the
        // pixel check. The cast is needed because f + 1 is an int, which a braced list of bytes
        // does not accept.
        recipe.frames.push_back(zektest::PackDibRows({{f, static_cast<std::uint8_t>(f + 1), 7}}));
    }
    const std::string path = Write("clip.Avi", zektest::MakeAvi(recipe));
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 32), kbxErrorSuccess);
    ASSERT_EQ(loader_.GetFrameCount(), 3u);
    EXPECT_EQ(loader_.GetSequenceLength(), 3u);
    // Three frames at a rate of 10 per second last 300 milliseconds.
    EXPECT_EQ(loader_.GetTotalTime(), 300u);
    // Loading leaves the sequence at its first step, so the current picture is frame 0.
    EXPECT_EQ(loader_.GetInfo(), loader_.GetFrame(0));
    for (std::uint32_t step = 0; step < 3; ++step) {
        ASSERT_EQ(loader_.SetCurrentStep(step), kbxErrorSuccess);
        EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32);
        // The shift binds tighter than the or, so step 1 expects 0x070000 | 0x0200 | 1 = 0x070201.
        EXPECT_EQ(Pixels()[0] & 0xFFFFFF, 0x070000u | (step + 1) << 8 | step);
    }
}

TEST_F(MediaLoader, FallsThroughToTheNextReader) {
    // A PNG named .bmp is no bitmap; a broken .avi is no video: the imaging
    // service reads the first, nothing reads the second.
    const std::string png =
        Write("picture.bmp", zektest::MakePng(Recipe(1, 1, PNG_COLOR_TYPE_RGB, {9, 8, 7})));
    EXPECT_EQ(loader_.LoadFile(png.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(Pixels(), (std::vector<std::uint32_t>{0xFF090807}));
    const std::string avi = Write("broken.avi", {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    EXPECT_EQ(loader_.LoadFile(avi.c_str(), 0, 0), kbxErrorGeneral);
    // The PNG loaded just before is gone too: a failed load leaves no picture instead of the
    // previous one.
    EXPECT_EQ(loader_.GetInfo(), nullptr);
}

// A raster image file is recognised by its content, even named ".bmp".
TEST_F(MediaLoader, RasterImageFiles) {
    ZEKImage picture;
    // Format 1, 3 pixels wide, 2 high, 24 bits. The loop below fills it row by row: i = 4 lands at
    // x = 1, y = 1.
    ASSERT_EQ(picture.CreateImage(1, 3, 2, 24, 0), kbxErrorSuccess);
    const std::vector<std::uint32_t> colours = {0x102030, 0x405060, 0x708090,
                                                0xA0B0C0, 0xD0E0F0, 0x010203};
    for (std::int32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(SetImagePixel(picture.GetInfo(), i % 3, i / 3, colours[i]), 0);
    }
    ERawFile file;
    const std::string path = dir_.Path("texture.bmp");
    ASSERT_EQ(file.Open(path.c_str(), ERawFile::modeCreate | ERawFile::modeWrite), kbxErrorSuccess);
    ASSERT_EQ(picture.WriteImageFile(&file, 0, 0), kbxErrorSuccess);
    file.Close();

    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32); // 24-bit pictures read as 32
    EXPECT_TRUE(zektest::PixelsEqual(loader_.GetInfo(), colours, 0xFFFFFF));
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 16), kbxErrorSuccess);
    // Without an alpha request the depth request does apply to this kind of file, unlike in the
    // next load.
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 16);
    // Asking for alpha keeps the picture as it is: both requests become 0.
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0x04000000, 16), kbxErrorSuccess);
    EXPECT_EQ(loader_.GetInfo()->format, 1u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 32);
}

TEST_F(MediaLoader, ExtensionsFollowTheLastSeparator) {
    // "x.bmp/picture" has no extension, so the bitmap is not read as one (and no
    // other reader knows bitmaps).
    std::filesystem::create_directory(dir_.Path("x.bmp"));
    BmpRecipe recipe;
    recipe.rows = {{1, 2, 3}};
    // The same bitmap is written under both names, so only the path can explain the different
    // results.
    const std::string inFolder = Write("x.bmp/picture", zektest::MakeBmp(recipe));
    EXPECT_EQ(loader_.LoadFile(inFolder.c_str(), 0, 0), kbxErrorGeneral);
    const std::string named = Write("picture.bmp", zektest::MakeBmp(recipe));
    EXPECT_EQ(loader_.LoadFile(named.c_str(), 0, 0), kbxErrorSuccess);
}

TEST_F(MediaLoader, Failures) {
    EXPECT_EQ(loader_.LoadFile(dir_.Path("missing.bmp").c_str(), 0, 0), kbxErrorGeneral);
    EXPECT_EQ(loader_.LoadFile(dir_.Path("missing.png").c_str(), 0, 0), kbxErrorGeneral);
    // A null path is reported with the same general error as a missing file.
    EXPECT_EQ(loader_.LoadFile(nullptr, 0, 0), kbxErrorGeneral);
    const std::string text = Write("notes.txt", {'n', 'o', 't', 'e'});
    EXPECT_EQ(loader_.LoadFile(text.c_str(), 0, 0), kbxErrorGeneral);

    // A bitmap that claims more rows than it holds, and a PNG cut short.
    BmpRecipe recipe;
    recipe.width = 4;
    recipe.height = 4;
    // Twelve bytes make one row of four 24-bit pixels, while the header announces four rows.
    recipe.rows = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const std::string tall = Write("tall.bmp", zektest::MakeBmp(recipe));
    EXPECT_EQ(loader_.LoadFile(tall.c_str(), 0, 0), kbxErrorGeneral);
    // 4 x 4 RGB pixels need 48 samples. The parentheses matter: Bytes{48, 5} would be a vector of
    // two bytes.
    Bytes png = zektest::MakePng(Recipe(4, 4, PNG_COLOR_TYPE_RGB, Bytes(48, 5)));
    // A PNG ends with a 12-byte IEND chunk, so dropping 20 bytes also damages the chunk before it
    // and not just the end marker.
    png.resize(png.size() - 20);
    const std::string cut = Write("cut.png", png);
    EXPECT_EQ(loader_.LoadFile(cut.c_str(), 0, 0), kbxErrorGeneral);
    EXPECT_EQ(loader_.GetInfo(), nullptr);
}

// A conversion the image routines do not support fails instead of leaving a blank
// frame behind.
TEST_F(MediaLoader, UnsupportedConversionKeepsTheFrame) {
    BmpRecipe recipe;
    recipe.bits = 8;
    recipe.palette = {0x123456};
    // Tells the header that the palette has a single entry. An 8-bit bitmap that leaves this count
    // at 0 is taken to have 256.
    recipe.coloursUsed = 1;
    recipe.rows = {{0}};
    const std::string path = Write("one.bmp", zektest::MakeBmp(recipe));
    ASSERT_EQ(loader_.LoadFile(path.c_str(), 0, 0), kbxErrorSuccess);
    EXPECT_EQ(loader_.ConvertFrames(4 /* YUV */, 0), kbxErrorGeneral);
    // Format and depth must be those from before the call. This palette is not the grey ramp of
    // the first test, so the picture loads as an indexed one and not as format 2.
    EXPECT_EQ(loader_.GetInfo()->format, 0x01000001u);
    EXPECT_EQ(loader_.GetInfo()->bitsPerPixel, 8);
}

TEST_F(MediaLoader, ClassNames) {
    EXPECT_STREQ(loader_.GetClassName(), "ZEKMediaLoader");
    // The kind test has to accept the names of base classes as well as the class's own.
    EXPECT_TRUE(loader_.IsKindOf("ZEKAnimation"));
    EXPECT_TRUE(loader_.IsKindOf("ZEKImage"));
}

} // namespace
