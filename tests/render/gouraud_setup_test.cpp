// The Gouraud set-up of a row: both routines give the same accumulators and steps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/detail/span_routines.h"

namespace {

// A copy of what one set-up call leaves behind. Entries 0 to 3 belong to colour word 0 and entries
// 4 to 7 to colour word 1, lowest byte first within each word.
struct Registers {
    std::int16_t gouraud[8];
    std::int16_t step[8];
};

// Runs one routine on a zeroed row loop, so nothing from an earlier row can reach the result and
// the two routines start from equal state.
Registers SetUpRow(void (*routine)(E3DRowLoop&, const ZEKRowRecord&), const ZEKRowRecord& rec) {
    E3DRowLoop loop{};
    routine(loop, rec);
    Registers out{};
    std::memcpy(out.gouraud, loop.gouraud, sizeof(out.gouraud));
    std::memcpy(out.step, loop.gouraudStep, sizeof(out.step));
    return out;
}

TEST(GouraudSetUp, RoutinesAgree) {
    // left x, right x, the four colour words; odd starts, one-pixel spans (reciprocal
    // 0x8000), spans wider than 0x8000 (reciprocal 0) and every channel extreme.
    std::vector<ZEKRowRecord> records = {
        {0, 0, 0, 0, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000},
        {1, 0, 1, 0, 0xFF00FF, 0x00FF00, 0x00FF00, 0xFF00FF},
        {3, 0, 10, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF},
        {-7, 0, 90, 0, 0x10FF01, 0x7F8081, 0x01FF10, 0x81807F},
        {5, 0, 40005, 0, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000},
        {2, 0, 257, 0, 0x123456, 0x654321, 0xFEDCBA, 0x0A0B0C},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFF);
    std::uniform_int_distribution<std::int32_t> column(-50, 700);
    for (int i = 0; i < 5000; ++i) {
        const std::int32_t a = column(random);
        // The remainder keeps the sign of a negative draw, so the distance added runs from -50 +
        // 50 = 0 to 299 + 50 = 349. The spans are therefore 1 to 350 pixels wide, and the right
        // end never falls before the left.
        const std::int32_t b = a + column(random) % 300 + 50;
        records.push_back(
            {a, 0, b > a ? b : a, 0, word(random), word(random), word(random), word(random)});
    }
    for (const ZEKRowRecord& rec : records) {
        const Registers plain = SetUpRow(SetUpGouraudPlain, rec);
        const Registers sse = SetUpRow(SetUpGouraudSse, rec);
        for (int c = 0; c < 8; ++c) {
            ASSERT_EQ(sse.gouraud[c], plain.gouraud[c]) << "channel " << c << " x " << rec.leftX;
            ASSERT_EQ(sse.step[c], plain.step[c]) << "channel " << c << " x " << rec.leftX;
        }
    }
}

TEST(GouraudSetUp, OddStartBeginsOneStepEarly) {
    // 0 -> 255 over 4 pixels: step (255 x 0x2000) >> 8 = 8160; an odd left x starts at
    // -8160, and a start below -32768 saturates.
    const ZEKRowRecord odd{1, 0, 4, 0, 0x000000, 0x0000FF, 0x0000FF, 0x000000};
    // Same width of four as the odd row, but an even start: the accumulators hold the plain left
    // colour times 128, with no step taken off.
    const ZEKRowRecord even{2, 0, 5, 0, 0x000000, 0x0000FF, 0x0000FF, 0x000000};
    const ZEKRowRecord saturating{1, 0, 1, 0, 0x000000, 0xFF, 0x0000FF, 0x00};
    for (auto routine : {SetUpGouraudPlain, SetUpGouraudSse}) {
        const Registers o = SetUpRow(routine, odd);
        EXPECT_EQ(o.step[0], 8160);
        EXPECT_EQ(o.gouraud[0], -8160);
        EXPECT_EQ(o.step[4], -8160);
        // Stepping back along a falling channel raises it: 32640 + 8160 = 40800, which does not
        // fit 16 bits and is held at 32767.
        EXPECT_EQ(o.gouraud[4], 255 * 128 + 8160 > 32767 ? 32767 : 255 * 128 + 8160);
        const Registers e = SetUpRow(routine, even);
        EXPECT_EQ(e.gouraud[0], 0);
        EXPECT_EQ(e.gouraud[4], 255 * 128);
        const Registers s = SetUpRow(routine, saturating);
        EXPECT_EQ(s.step[0], 32640);
        EXPECT_EQ(s.gouraud[0], -32640);
        EXPECT_EQ(s.gouraud[4], 32767); // 32640 + 32640 saturates
    }
}

// Steps per pixel are ((right - left) x (0x8000 / width)) >> 8 for every width, narrow
// and wide, in both directions.
TEST(GouraudSetUp, StepsFollowTheWidthRule) {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 1100; ++w) {
        widths.push_back(w);
    }
    // These sit where the whole-number reciprocal is small or changes: 0x8000 / width is 8 for
    // 4095 and 4096, 1 for 32767 and 32768, and 0 for 32769, where every step becomes zero.
    widths.insert(widths.end(), {4095, 4096, 32767, 32768, 32769});
    for (const std::int32_t width : widths) {
        // The right end is included, hence the - 1. The colours give rising, falling and constant
        // channels in the same row.
        const ZEKRowRecord rec{10, 0, 10 + width - 1, 0, 0x00FF00, 0x01FE80, 0xFF00FF, 0x80FE01};
        for (auto routine : {SetUpGouraudPlain, SetUpGouraudSse}) {
            const Registers r = SetUpRow(routine, rec);
            const std::uint32_t left[2] = {rec.leftColour0, rec.leftColour1};
            const std::uint32_t right[2] = {rec.rightColour0, rec.rightColour1};
            for (int c = 0; c < 8; ++c) {
                const auto l = static_cast<std::int32_t>((left[c / 4] >> (8 * (c % 4))) & 0xFF);
                const auto rt = static_cast<std::int32_t>((right[c / 4] >> (8 * (c % 4))) & 0xFF);
                // The shift rounds towards minus infinity, so opposite slopes need not mirror each
                // other. At width 3 the reciprocal is 10922: channel 6 rises by 127 and steps
                // 5418, while channel 4 falls by 127 and steps -5419. Dividing by 256 instead
                // would give -5418 and fail here.
                ASSERT_EQ(r.step[c], ((rt - l) * (0x8000 / width)) >> 8)
                    << "width " << width << ", channel " << c;
            }
        }
    }
}

} // namespace
