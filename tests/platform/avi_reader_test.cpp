/*
 * Builds small AVI files in memory from an AviRecipe, opens them with AviReader and compares the
 * decoded frames with the rows that went in. The tests separate two stages: OpenMemory refuses
 * unsupported or implausible streams, while GetFrame reports faults in a single frame's data. Raw
 * frames are expected as bottom-up rows padded to four bytes, and Motion JPEG frames as 24-bit
 * pixels.
 */
#include "platform/avi_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/picture_files.h"

namespace {

using platform::AviFrame;
using platform::AviReader;
using zektest::AviRecipe;

// The code is packed with its first letter in the lowest byte, so the value is 0x47504A4D and a
// little-endian file stores the letters in reading order.
constexpr std::uint32_t kMjpg = 'M' | 'J' << 8 | 'P' << 16 | 'G' << 24;

// Rows of a 2 x 2 picture at `bytesPerPixel`, top first, made from `seed`.
std::vector<std::vector<std::uint8_t>> Rows(int bytesPerPixel, int seed) {
    // Each byte is seed + y * 16 + i, so swapped rows or shifted bytes show up. Rows(3, 50) gives
    // 50 to 55 for the top row and 66 to 71 for the one below. A row has at most 8 bytes here,
    // fewer than the step of 16, so the two rows share no value.
    std::vector<std::vector<std::uint8_t>> rows(2);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 2 * bytesPerPixel; ++i) {
            rows[y].push_back(static_cast<std::uint8_t>(seed + y * 16 + i));
        }
    }
    return rows;
}

// One parameter set for the frame test. The name becomes part of the generated test name, so it
// must be unique and use only letters, digits and underscores.
struct AviCase {
    const char* name;
    std::uint16_t bits;
    bool topDown;
    bool audioFirst;
    bool recordLists;
};

class AviFrames : public ::testing::TestWithParam<AviCase> {};

// Frames come out as bottom-up packed bitmaps whatever the file's row order.
TEST_P(AviFrames, ComeOutAsBottomUpBitmaps) {
    const AviCase& c = GetParam();
    const int bpp = c.bits / 8;
    AviRecipe recipe;
    recipe.width = 2;
    // A negative height marks rows stored top first. The reader must still report a height of 2.
    recipe.height = c.topDown ? -2 : 2;
    recipe.bits = c.bits;
    recipe.audioFirst = c.audioFirst;
    recipe.recordLists = c.recordLists;
    if (c.bits == 8) {
        recipe.palette = {0x010203, 0x040506};
    }
    for (int f = 0; f < 3; ++f) {
        // Seeds 0, 50 and 100 make the three frames differ, so returning the wrong frame fails the
        // pixel comparison.
        recipe.frames.push_back(zektest::PackDibRows(Rows(bpp, f * 50), c.topDown));
    }
    const auto bytes = zektest::MakeAvi(recipe);
    AviReader avi;
    ASSERT_TRUE(avi.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(avi.GetFrameCount(), 3u);
    EXPECT_EQ(avi.GetTotalTime(), 120u); // 3 frames at 25 a second
    EXPECT_EQ(avi.GetFrameWidth(), 2);
    EXPECT_EQ(avi.GetFrameHeight(), 2);
    for (std::uint32_t f = 0; f < 3; ++f) {
        AviFrame frame;
        ASSERT_TRUE(avi.GetFrame(f, &frame));
        EXPECT_EQ(frame.width, 2);
        EXPECT_EQ(frame.height, 2);
        EXPECT_EQ(frame.bitsPerPixel, c.bits);
        // Rows are padded to a multiple of four bytes: two 24-bit pixels take 6 bytes, and 4 * ((6
        // + 3) / 4) gives 8. Two 8-bit pixels take 2 bytes and give 4.
        EXPECT_EQ(frame.stride, 4 * ((2 * bpp + 3) / 4));
        // The expected bytes are packed without the top-down flag in every case, so the top_down
        // case passes only if the reader turns the rows over.
        EXPECT_EQ(frame.pixels, zektest::PackDibRows(Rows(bpp, static_cast<int>(f) * 50)));
        if (c.bits == 8) {
            EXPECT_EQ(frame.palette, (std::vector<std::uint32_t>{0x010203, 0x040506}));
        } else {
            EXPECT_TRUE(frame.palette.empty());
        }
    }
    AviFrame frame;
    // Valid indexes are 0 to 2, so the frame count itself is already out of range.
    EXPECT_FALSE(avi.GetFrame(3, &frame));
}

const AviCase kAviCases[] = {
    {"rgb8", 8, false, false, false},        {"rgb16", 16, false, false, false},
    {"rgb24", 24, false, false, false},      {"rgb32", 32, false, false, false},
    {"top_down", 24, true, false, false},    {"after_audio", 24, false, true, false},
    {"record_lists", 32, false, true, true},
};

INSTANTIATE_TEST_SUITE_P(AviReader, AviFrames, ::testing::ValuesIn(kAviCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(AviReader, MotionJpegFramesDecodeTo24Bits) {
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 16 * 8; ++i) {
        samples.insert(samples.end(), {30, 160, 220});
    }
    AviRecipe recipe;
    recipe.width = 16;
    recipe.height = 8;
    recipe.compression = kMjpg;
    recipe.frames = {zektest::MakeJpeg(16, 8, 3, samples)};
    const auto bytes = zektest::MakeAvi(recipe);
    AviReader avi;
    ASSERT_TRUE(avi.OpenMemory(bytes.data(), bytes.size()));
    AviFrame frame;
    ASSERT_TRUE(avi.GetFrame(0, &frame));
    EXPECT_EQ(frame.bitsPerPixel, 24);
    // 16 pixels of 3 bytes make 48, already a multiple of four. With no padding between rows, the
    // loop below can step through the whole buffer three bytes at a time.
    EXPECT_EQ(frame.stride, 48);
    // Pixels are stored blue, green, red, the reverse of the samples given to the encoder, so 220
    // comes first and 30 last.
    for (std::size_t i = 0; i < frame.pixels.size(); i += 3) {
        // Lossy coding of a flat colour: a few units of rounding.
        ASSERT_NEAR(frame.pixels[i], 220, 3) << i;
        ASSERT_NEAR(frame.pixels[i + 1], 160, 3) << i;
        ASSERT_NEAR(frame.pixels[i + 2], 30, 3) << i;
    }

    // A JPEG of another size than the stream's is refused.
    recipe.frames = {zektest::MakeJpeg(8, 8, 3, std::vector<std::uint8_t>(8 * 8 * 3, 9))};
    const auto wrong = zektest::MakeAvi(recipe);
    // The same reader is opened again on new data. Opening succeeds because the size mismatch only
    // comes to light when the frame is decoded.
    ASSERT_TRUE(avi.OpenMemory(wrong.data(), wrong.size()));
    EXPECT_FALSE(avi.GetFrame(0, &frame));
}

TEST(AviReader, EmptyChunkRepeatsThePreviousFrame) {
    AviRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.frames = {{}, zektest::PackDibRows(Rows(3, 7)), {}};
    const auto bytes = zektest::MakeAvi(recipe);
    AviReader avi;
    ASSERT_TRUE(avi.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(avi.GetFrameCount(), 3u);
    AviFrame frame;
    EXPECT_FALSE(avi.GetFrame(0, &frame)); // nothing to repeat yet
    // Frame 1 has not been requested, so the reader has to find the last frame with data by itself
    // rather than rely on an earlier call.
    ASSERT_TRUE(avi.GetFrame(2, &frame));
    EXPECT_EQ(frame.pixels, zektest::PackDibRows(Rows(3, 7)));
}

TEST(AviReader, RefusesWhatItCannotRead) {
    AviRecipe base;
    base.width = 2;
    base.height = 2;
    base.frames = {zektest::PackDibRows(Rows(3, 1))};
    struct Case {
        const char* name;
        AviRecipe recipe;
    };
    // Each case copies the readable base recipe and changes only what its name says, so a refusal
    // can be traced to that change.
    std::vector<Case> cases;
    cases.push_back({"bits_4", base});
    cases.back().recipe.bits = 4;
    cases.push_back({"rle8", base});
    cases.back().recipe.compression = 1;
    cases.push_back({"zero_width", base});
    cases.back().recipe.width = 0;
    cases.push_back({"over_pixel_limit", base});
    // 2^20 by 2^10 is 2^30 pixels, while the frame data stays as small as in the base.
    cases.back().recipe.width = 1 << 20;
    cases.back().recipe.height = 1 << 10;
    cases.push_back({"no_frames", base});
    cases.back().recipe.frames.clear();
    AviReader avi;
    for (const Case& c : cases) {
        const auto bytes = zektest::MakeAvi(c.recipe);
        EXPECT_FALSE(avi.OpenMemory(bytes.data(), bytes.size())) << c.name;
    }
    // A complete RIFF header of another form type: the length of 4 covers just the letters WAVE.
    const std::vector<std::uint8_t> riffWave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(avi.OpenMemory(riffWave.data(), riffWave.size()));
    EXPECT_FALSE(avi.OpenFile("/nonexistent/file.avi"));

    // A chunk too short for its frame opens but does not decode.
    AviRecipe shortChunk = base;
    // Two rows of 6 bytes padded to 8 need 16 bytes, so 10 bytes end inside the second row.
    shortChunk.frames[0].resize(10);
    const auto bytes = zektest::MakeAvi(shortChunk);
    ASSERT_TRUE(avi.OpenMemory(bytes.data(), bytes.size()));
    AviFrame frame;
    EXPECT_FALSE(avi.GetFrame(0, &frame));
}

// Every prefix opens cleanly or not at all, and every frame it offers decodes or
// fails cleanly (fresh allocations, so AddressSanitizer sees overreads).
TEST(AviReader, EveryPrefixIsSafe) {
    AviRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bits = 8;
    recipe.palette = {0x102030};
    // Three 8-bit pixels pad to 4 bytes a row, so two rows take 8 bytes, the size each decoded
    // frame must have below.
    recipe.frames = {std::vector<std::uint8_t>(8, 0), std::vector<std::uint8_t>(8, 0)};
    const auto bytes = zektest::MakeAvi(recipe);
    // The range includes 0 and the full length, so the empty buffer and the whole file are tried
    // too.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::vector<std::uint8_t> prefix(bytes.begin(),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(n));
        AviReader avi;
        if (!avi.OpenMemory(prefix.data(), prefix.size())) {
            continue;
        }
        // A cut file may offer fewer frames than were written, but not more than the two in the
        // recipe.
        EXPECT_LE(avi.GetFrameCount(), 2u);
        for (std::uint32_t f = 0; f < avi.GetFrameCount(); ++f) {
            AviFrame frame;
            if (avi.GetFrame(f, &frame)) {
                EXPECT_EQ(frame.pixels.size(), 8u);
            }
        }
    }
}

// Runs the same decoding through OpenFile, with a clip written to a temporary folder.
TEST(AviReader, ReadsFromAFile) {
    zektest::TempDir dir;
    AviRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.frames = {zektest::PackDibRows(Rows(3, 3))};
    zektest::WriteBytes(dir.Path("clip.avi"), zektest::MakeAvi(recipe));
    AviReader avi;
    ASSERT_TRUE(avi.OpenFile(dir.Path("clip.avi").c_str()));
    AviFrame frame;
    ASSERT_TRUE(avi.GetFrame(0, &frame));
    EXPECT_EQ(frame.pixels, zektest::PackDibRows(Rows(3, 3)));
}

} // namespace
