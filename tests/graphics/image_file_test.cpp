// ZEKImage::ReadFile and WriteImageFile: one picture through a raster image file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "graphics/image.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills every pixel with a value made from its position (16-bit pixels keep bit 15
// clear: the format does not use it).
void Fill(ZEKImageInfo* image, std::uint32_t seed) {
    for (std::int32_t y = 0; y < image->height; ++y) {
        for (std::int32_t x = 0; x < image->width; ++x) {
            // Unsigned arithmetic wraps by design. The shift below then folds high bits into the
            // low ones, so that 8-bit pixels vary as well.
            std::uint32_t v = (x * 37u + y * 101u + seed) * 2654435761u;
            v ^= v >> 13;
            if (image->bitsPerPixel == 16) {
                v &= 0x7FFF;
            }
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_EQ(SetImagePixel(image, x, y, v), 0);
        }
    }
}

// Lists the pixels row by row from y = 0, the order in which PixelsEqual is given its expected
// values.
std::vector<std::uint32_t> PixelsOf(const ZEKImageInfo* image) {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = 0; y < image->height; ++y) {
        for (std::int32_t x = 0; x < image->width; ++x) {
            out.push_back(GetImagePixel(image, x, y));
        }
    }
    return out;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The bytes are
// copied out since the memory file ends with this call.
Bytes Write(ZEKImage& image, std::int32_t code, std::uint32_t flags) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), kbxErrorSuccess);
    EXPECT_EQ(image.WriteImageFile(&file, code, flags), kbxErrorSuccess);
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

KBXError Read(ZEKImage& image, const Bytes& bytes) {
    EMemoryFile file;
    file.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return image.ReadFile(&file);
}

struct RoundTripCase {
    const char* name;
    std::uint32_t format;
    std::int32_t bits;
    std::int32_t code; // 0 gamma, 1 Huffman, 2 arithmetic
    // 1 stores the top row first, 0 does not; the picture read back must be the same.
    std::uint32_t flags;
};

class ImageFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ImageFileRoundTrip, ReadsBackTheSamePicture) {
    const RoundTripCase& c = GetParam();
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        SCOPED_TRACE(zektest::MaskName(mask));
        // Named so that it lasts for the whole iteration: writing and reading both run under this
        // mask.
        zektest::ProcessorMaskScope scope(mask);
        ZEKImage source;
        // 19 x 11: blocks cut at the right and bottom edges.
        ASSERT_EQ(source.CreateImage(c.format, 19, 11, c.bits, 0), kbxErrorSuccess);
        Fill(source.GetInfo(), 7);
        if (source.GetInfo()->palette != nullptr) {
            for (std::int32_t i = 0; i < source.GetInfo()->paletteCount; ++i) {
                // Gives each entry its own value. From entry 85 on the subtraction wraps below
                // zero and sets the top byte too (entry 85 is 0xFFFF54AC), and the comparison
                // below covers all 32 bits.
                source.GetInfo()->palette[i] =
                    0x00FFFFFFu - static_cast<std::uint32_t>(i) * 0x030507u;
            }
        }
        // Taken through GetImagePixel, so it holds what the image really stores at its depth, not
        // the wider values Fill passed in.
        const auto before = PixelsOf(source.GetInfo());
        const Bytes file = Write(source, c.code, c.flags);
        EXPECT_EQ(PixelsOf(source.GetInfo()), before); // the picture is left as it was

        ZEKImage copy;
        ASSERT_EQ(Read(copy, file), kbxErrorSuccess);
        const ZEKImageInfo* info = copy.GetInfo();
        EXPECT_EQ(info->format, c.format);
        EXPECT_EQ(info->width, 19);
        EXPECT_EQ(info->height, 11);
        EXPECT_EQ(copy.GetOwnership(), ZEKImage::kFullImage);
        // 24-bit pictures read back at 32 bits; without the alpha flag the fourth
        // byte of a 32-bit pixel is not part of the picture.
        EXPECT_EQ(info->bitsPerPixel, c.bits == 24 ? 32 : c.bits);
        // Formats 1 at 24 and 32 bits compare under 0xFFFFFF. The alpha format 0x04000001 compares
        // all four bytes, and 8-bit and 16-bit pixels are compared whole.
        const bool colourOnly = c.bits >= 24 && (c.format & kZEKFormatAlpha) == 0;
        EXPECT_TRUE(zektest::PixelsEqual(info, before, colourOnly ? 0xFFFFFFu : 0xFFFFFFFFu));
        // Only palette pictures carry their palette.
        for (std::int32_t i = 0; (c.format & kZEKFormatPalette) != 0 && i < info->paletteCount;
             ++i) {
            ASSERT_EQ(info->palette[i], source.GetInfo()->palette[i]) << "entry " << i;
        }
    }
}

// Each of the three codes appears with more than one format, and the row order flag is tried with
// both gamma and arithmetic coding.
const RoundTripCase kRoundTrips[] = {
    {"rgb32_gamma", 1, 32, 0, 0},
    {"rgb32_gamma_top_row_first", 1, 32, 0, 1},
    {"rgba_huffman", 0x04000001, 32, 1, 0},
    {"rgb32_arithmetic", 1, 32, 2, 0},
    {"rgb24_gamma", 1, 24, 0, 0},
    {"rgb16_huffman", 1, 16, 1, 0},
    {"grey_gamma", 2, 8, 0, 0},
    {"palette_gamma", 0x01000001, 8, 0, 0},
    {"palette_arithmetic_top_row_first", 0x01000001, 8, 2, 1},
};

INSTANTIATE_TEST_SUITE_P(ImageFile, ImageFileRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

// The position of the data of the first record named `id` (searched as bytes).
std::size_t FindRecordData(const Bytes& file, const char* id) {
    // Takes exactly 8 characters without looking for a terminator, so `id` must have at least that
    // many; "ImageInf" and "ImageFrm" fit.
    const std::string needle(id, 8);
    const auto at = std::search(file.begin(), file.end(), needle.begin(), needle.end());
    // The data starts 16 bytes after the start of the name. A found record therefore gives at
    // least 16, which keeps 0 free to mean that there is none.
    return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin()) + 16;
}

// Stores the lowest byte first: 30000 is 0x7530 and becomes 30 75 00 00 in hex.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Each damaged file is a fresh copy of a good one with one thing changed, and the message tells at
// which stage reading stopped: opening the file, checking the picture's description or expanding
// its data.
TEST(ImageFile, ReadFailures) {
    ZEKImage source;
    ASSERT_EQ(source.CreateImage(1, 8, 8, 32, 0), kbxErrorSuccess);
    Fill(source.GetInfo(), 1);
    const Bytes good = Write(source, 0, 0);
    ZEKImage image;

    EXPECT_STREQ(kbxGetErrorMessage(Read(image, Bytes{'B', 'M', 0, 0})),
                 "画像ファイルを開けませんでした。");

    Bytes lossy = good;
    Set32(lossy, FindRecordData(lossy, "ImageInf") + 4, 0x00000005); // lossy transformation
    EXPECT_STREQ(kbxGetErrorMessage(Read(image, lossy)), "未対応の画像フォーマットです。");

    Bytes huge = good;
    // 30000 x 30000 at 32 bits would take 3,600,000,000 bytes. The size must be refused from the
    // description, before the frame data is expanded.
    Set32(huge, FindRecordData(huge, "ImageInf") + 16, 30000); // width
    Set32(huge, FindRecordData(huge, "ImageInf") + 20, 30000); // height
    EXPECT_STREQ(kbxGetErrorMessage(Read(image, huge)), "未対応の画像フォーマットです。");

    Bytes corrupt = good;
    corrupt[FindRecordData(corrupt, "ImageFrm")] = 16; // stream header 16, 0, 0, 0
    EXPECT_STREQ(kbxGetErrorMessage(Read(image, corrupt)), "画像の展開に失敗しました。");
    // A failed read must leave the object without a picture, not with a partly filled one.
    EXPECT_EQ(image.GetInfo(), nullptr);

    // Every prefix fails cleanly, in its own allocation.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        // Unlike the BMP reader, this one may not accept a file that lacks just its last byte. The
        // same object is reused, so a failure must also leave it fit for the next read.
        EXPECT_NE(Read(image, prefix), kbxErrorSuccess) << "prefix " << n;
    }
}

TEST(ImageFile, WriteFailures) {
    ZEKImage empty;
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), kbxErrorSuccess);
    // An object that was never given a picture has nothing to write, even though the file is
    // ready.
    EXPECT_EQ(empty.WriteImageFile(&file, 0, 0), kbxErrorGeneral);
    ZEKImage image;
    ASSERT_EQ(image.CreateImage(1, 2, 2, 32, 0), kbxErrorSuccess);
    const int parameters = 0;
    // What counts is that the pointer is not null: the calls above leave this argument out, and
    // passing parameters must be refused, not ignored.
    EXPECT_EQ(image.WriteImageFile(&file, 0, 0, &parameters), kbxErrorNotImplemented);
    // A file opened for reading only cannot take a container.
    const Bytes bytes(100, 0);
    EMemoryFile readOnly;
    readOnly.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_NE(image.WriteImageFile(&readOnly, 0, 0), kbxErrorSuccess);
}

} // namespace
