// The antialiasing blend of two pixels at once gives each pixel what the one-pixel
// blend gives it: every weight the row records can make, the extremes of every byte
// (the fourth included), then random words.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "render/detail/span_end_blend.h"
#include "render/detail/span_end_blend_sse.h"

namespace {

using render::detail::MoveTowards;
using render::detail::MoveTowardsPairSse;
using render::detail::PairWeightsFit;

struct Pixel {
    std::uint32_t from;
    std::uint32_t target;
};

// The expected values come from MoveTowards itself, so this proves that the two blends agree, not
// that the rule is right. Shift 8 makes weight 256 the whole way to the target.
void ExpectPair(const Pixel& a, std::int32_t weightA, const Pixel& b, std::int32_t weightB) {
    const __m128i moved = MoveTowardsPairSse(a.from, a.target, weightA, b.from, b.target, weightB);
    const auto first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(moved));
    // The first pixel sits in the lowest 32 bits and the second in the next 32, hence the shift by
    // 4 bytes.
    const auto second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(moved, 4)));
    EXPECT_EQ(first, MoveTowards(a.from, a.target, weightA, 8))
        << std::hex << a.from << " to " << a.target << " by " << std::dec << weightA;
    EXPECT_EQ(second, MoveTowards(b.from, b.target, weightB, 8))
        << std::hex << b.from << " to " << b.target << " by " << std::dec << weightB;
}

// The pairs cover full rises and falls, no movement, neighbouring channels moving in opposite
// directions, and a fall of one step from 0x80 to 0x7F, which is sensitive to rounding.
constexpr Pixel kPixels[] = {
    {0x00000000, 0xFFFFFFFF}, {0xFFFFFFFF, 0x00000000}, {0xFFFFFFFF, 0xFFFFFFFF},
    {0x00000000, 0x00000000}, {0x00FF00FF, 0xFF00FF00}, {0x80808080, 0x7F7F7F7F},
    {0x01020304, 0xFEFDFCFB}, {0x12345678, 0x9ABCDEF0},
};

TEST(SpanEndBlend, PairMatchesOnePixelBlendForEveryWeight) {
    // weights 0 (left fraction 0xFFFF, right fraction below 0x100) to 255, and 256
    for (std::int32_t weight = 0; weight <= 256; ++weight) {
        for (const Pixel& a : kPixels) {
            for (const Pixel& b : kPixels) {
                // The weights differ except at 128, so a blend that mixed up the two pixels'
                // weights would show.
                ExpectPair(a, weight, b, 256 - weight);
            }
        }
    }
}

TEST(SpanEndBlend, PairMatchesOnePixelBlendOnRandomWords) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> word(0, 0xFFFFFFFF);
    std::uniform_int_distribution<std::int32_t> weight(0, 256);
    for (int i = 0; i < 20000; ++i) {
        const Pixel a{word(random), word(random)};
        const Pixel b{word(random), word(random)};
        // The order in which the two weights are drawn is unspecified in C++, so compilers may
        // test different combinations from the same seed.
        ExpectPair(a, weight(random), b, weight(random));
    }
}

TEST(SpanEndBlend, WeightsOutsideTheBlendsRangeAreNotTaken) {
    struct Case {
        std::int32_t first;
        std::int32_t second;
        bool fit;
    };
    constexpr Case kCases[] = {
        {0, 0, true},    {256, 256, true}, {255, 0, true},   {-1, 0, false},         {0, -1, false},
        {257, 0, false}, {0, 257, false},  {-256, 5, false}, {0x7FFFFFFF, 0, false},
    };
    // Each weight must lie in 0 to 256 by itself: 256 with 256 fits, while 257 with 0 does not,
    // and either position can spoil the pair.
    for (const Case& c : kCases) {
        EXPECT_EQ(PairWeightsFit(c.first, c.second), c.fit) << c.first << ", " << c.second;
    }
}

} // namespace
