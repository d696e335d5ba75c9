/*
 * Builds BMP files in memory, reads them through a memory file and compares the image with values
 * worked out here. One set of rows feeds both sides: PatternRows makes the bytes, the recipe turns
 * them into a file, and RawPixels decodes the same bytes into the expected pixels. The depth table
 * covers what must be read; the refusal cases and the prefixes cover what must fail. A successful
 * read leaves the caller an image to release with DeleteImageBuffer.
 */
#include "graphics/bmp_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "tests/support/picture_files.h"
#include "tests/support/pixel_expect.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zektest::BmpRecipe;

// Rows top first of `width` pixels at `bits`, with distinct bytes.
std::vector<Bytes> PatternRows(std::int32_t width, std::int32_t height, int bits) {
    std::vector<Bytes> rows(static_cast<std::size_t>(height));
    // Rounds up to whole bytes: 19 pixels at 1 bit give (19 + 7) / 8 = 3. The padding of a BMP row
    // to four bytes is not part of these rows.
    const std::size_t bytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < bytes; ++i) {
            rows[y].push_back(static_cast<std::uint8_t>(y * 31 + i * 7 + 1));
        }
    }
    return rows;
}

// The raw pixel values GetImagePixel must give for those rows.
std::vector<std::uint32_t> RawPixels(const std::vector<Bytes>& rows, std::int32_t width, int bits) {
    std::vector<std::uint32_t> out;
    for (const Bytes& r : rows) {
        for (std::int32_t x = 0; x < width; ++x) {
            switch (bits) {
            case 1:
                // The leftmost pixel sits in the highest bit: pixel 0 is bit 7 of byte 0, pixel 9
                // is bit 6 of byte 1.
                out.push_back((r[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                out.push_back(x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2] & 0xF);
                break;
            default: {
                std::uint32_t v = 0;
                for (int b = 0; b < bits / 8; ++b) {
                    // Lowest byte first: the first 24-bit pixel of row 0 has the bytes 1, 8, 15
                    // and becomes 0x0F0801.
                    v |= std::uint32_t{r[x * (bits / 8) + b]} << (8 * b);
                }
                out.push_back(v);
            }
            }
        }
    }
    return out;
}

KBXError Read(const Bytes& file, ZEKImageInfo** image) {
    EMemoryFile memory;
    memory.Attach(file.data(), static_cast<std::uint32_t>(file.size()));
    return ReadBitmapImage(&memory, image);
}

struct DepthCase {
    const char* name;
    int bits;
    std::int32_t width;
    std::uint32_t paletteEntries; // 0: none
    // The colour count put in the header; the rows that leave it 0 supply a full table, 2 entries
    // at 1 bit or 256 at 8 bits.
    std::uint32_t coloursUsed;
    bool grey; // 256 entries (i, i, i)
    std::uint32_t expectedFormat;
};

class BitmapDepths : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BitmapDepths, ReadBottomUpAndTopDown) {
    const DepthCase& c = GetParam();
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top down" : "bottom up");
        BmpRecipe recipe;
        recipe.width = c.width;
        // A negative height marks a file stored top row first. The image must still report 3 and
        // give the same pixels in the same order either way.
        recipe.height = topDown ? -3 : 3;
        recipe.bits = static_cast<std::uint16_t>(c.bits);
        recipe.coloursUsed = c.coloursUsed;
        for (std::uint32_t i = 0; i < c.paletteEntries; ++i) {
            recipe.palette.push_back(c.grey ? i * 0x010101u : 0x100000u + i * 3);
        }
        recipe.rows = PatternRows(c.width, 3, c.bits);
        ZEKImageInfo* image = nullptr;
        // The file is a temporary that is gone after this statement, so the checks below also need
        // an image that does not point into it.
        ASSERT_EQ(Read(zektest::MakeBmp(recipe), &image), kbxErrorSuccess);
        EXPECT_EQ(image->format, c.expectedFormat);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->bitsPerPixel, c.bits);
        EXPECT_TRUE(zektest::PixelsEqual(image, RawPixels(recipe.rows, c.width, c.bits)));
        for (std::uint32_t i = 0; i < c.paletteEntries; ++i) {
            ASSERT_EQ(image->palette[i], recipe.palette[i]) << "entry " << i;
        }
        // The first test also keeps the shift from running at 32 bits, where it would be
        // undefined. With 3 entries at 4 bits, entry 3 must be 0x030303.
        if (c.paletteEntries != 0 && c.paletteEntries < (1u << c.bits)) {
            // Entries the file did not give keep the image's grey ramp.
            EXPECT_EQ(image->palette[c.paletteEntries], c.paletteEntries * 0x010101u);
        }
        EXPECT_EQ(DeleteImageBuffer(image), 0);
    }
}

// Apart from the 32-bit row, the widths give rows that are no multiple of four bytes, so padding
// has to be skipped. The grey ramp cut to 255 entries ends up complete, since entry 255 keeps its
// default 0xFFFFFF, yet the format must stay that of a palette picture: only 256 given entries
// make it format 2.
const DepthCase kDepthCases[] = {
    {"bits1", 1, 19, 2, 0, false, 0x01000001},
    {"bits4_short_palette", 4, 5, 3, 3, false, 0x01000001},
    {"bits8", 8, 3, 256, 0, false, 0x01000001},
    {"bits8_grey", 8, 3, 256, 0, true, 2},
    {"bits8_grey_ramp_cut_short", 8, 3, 255, 255, true, 0x01000001},
    {"bits16", 16, 3, 0, 0, false, 1},
    {"bits24", 24, 5, 0, 0, false, 1},
    {"bits32", 32, 2, 0, 0, false, 1},
};

INSTANTIATE_TEST_SUITE_P(BmpReader, BitmapDepths, ::testing::ValuesIn(kDepthCases),
                         [](const auto& row) { return std::string(row.param.name); });

BmpRecipe SmallRgb() {
    BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bits = 24;
    recipe.rows = PatternRows(3, 2, 24);
    return recipe;
}

void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Written byte by byte, lowest first, because header fields such as the one at 10 are not
        // aligned. The caller keeps at + 3 inside the file.
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Each case changes a single field of a file that is otherwise readable, so the refusal can be
// traced to that field. The image pointer must stay null, which leaves the caller nothing to
// release.
TEST(BmpReader, RefusesWhatItDoesNotRead) {
    const Bytes good = zektest::MakeBmp(SmallRgb());
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        int bytes; // 1, 2 or 4
    };
    // Positions count from the start of the file. 0xFFFFFFFF at 18 reads as a width of -1, and 1
    // << 27 there asks for 2^28 pixels over the two rows.
    const Case cases[] = {
        {"type", 0, 'X', 1},
        {"reserved1", 6, 1, 2},
        {"reserved2", 8, 1, 2},
        {"offset_below_54", 10, 53, 4},
        {"core_header", 14, 12, 4},
        {"v5_header", 14, 124, 4},
        {"rle8", 30, 1, 4},
        {"bitfields", 30, 3, 4},
        {"bits2", 28, 2, 2},
        {"zero_width", 18, 0, 4},
        {"negative_width", 18, 0xFFFFFFFF, 4},
        {"zero_height", 22, 0, 4},
        {"over_pixel_limit", 18, 1u << 27, 4},
        {"more_rows_than_the_file", 22, 3, 4},
        {"offset_past_the_end", 10, 1000, 4},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.bytes == 4) {
            Set32(bad, c.at, c.value);
        } else {
            bad[c.at] = static_cast<std::uint8_t>(c.value);
            if (c.bytes == 2) {
                bad[c.at + 1] = static_cast<std::uint8_t>(c.value >> 8);
            }
        }
        ZEKImageInfo* image = nullptr;
        EXPECT_EQ(Read(bad, &image), kbxErrorGeneral) << c.name;
        EXPECT_EQ(image, nullptr) << c.name;
    }

    BmpRecipe palette;
    palette.bits = 4;
    palette.coloursUsed = 17; // more than 4 bits can index
    palette.palette = {1, 2};
    palette.rows = PatternRows(1, 1, 4);
    ZEKImageInfo* image = nullptr;
    EXPECT_EQ(Read(zektest::MakeBmp(palette), &image), kbxErrorGeneral);
}

// Every prefix fails cleanly, except the one that lacks only the padding of the
// last row; each prefix in its own allocation, so overreads show under ASan.
TEST(BmpReader, EveryPrefixFailsCleanly) {
    BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bits = 8;
    recipe.palette = {0x102030, 0x405060, 0x708090};
    recipe.coloursUsed = 3;
    recipe.rows = PatternRows(3, 2, 8);
    const Bytes file = zektest::MakeBmp(recipe);
    for (std::size_t n = 0; n < file.size(); ++n) {
        Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        ZEKImageInfo* image = nullptr;
        const KBXError result = Read(prefix, &image);
        // Each row is 3 bytes plus 1 of padding, so dropping the last byte of the file loses no
        // pixel. One byte less would cut into the last row.
        if (n + 1 == file.size()) {
            ASSERT_EQ(result, kbxErrorSuccess);
            EXPECT_TRUE(zektest::PixelsEqual(image, RawPixels(recipe.rows, 3, 8)));
            EXPECT_EQ(DeleteImageBuffer(image), 0);
        } else {
            EXPECT_EQ(result, kbxErrorGeneral) << "prefix " << n;
        }
    }
}

} // namespace
