// The textured colour stages driven directly on a row loop, each table under both
// processor masks: which texel a pixel takes (clamping, wrapping, rounding,
// perspective), how it is combined with the Gouraud colour words, alpha, emission,
// bilinear weights, depth, and how far along the span buffer a stage writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/surface_attribute.h"
#include "render/texture_span.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::Combined;
using texspantest::FacingPlane;
using texspantest::Hex;
using texspantest::Image;
using texspantest::MakeTexture;
using texspantest::SpanRig;
using texspantest::WhereTexel;

constexpr std::uint32_t kTile = kSurfaceTiling;
constexpr std::uint32_t kSmooth = kSurfaceInterpolation;

class TextureSpan : public testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Families, TextureSpan, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

struct NearestCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool tiling;
    float u;
    float v;
    std::int32_t column; // texel expected at the first pixel
    std::int32_t row;
};

constexpr NearestCase kNearestCases[] = {
    {"minus_3_4_clamped", 64, 64, false, -3.4f, 2.25f, 0, 2},
    {"minus_3_4_wrapped", 64, 64, true, -3.4f, 2.25f, 61, 2},
    {"63_5_rounds_to_64_clamped", 64, 64, false, 63.5f, 0.0f, 63, 0},
    {"right_of_texture_clamped", 64, 64, false, 70.25f, 5.0f, 63, 5},
    {"right_of_texture_wrapped", 64, 64, true, 70.25f, 5.0f, 6, 5},
    {"above_texture_clamped", 64, 64, false, 9.0f, -1.25f, 9, 0},
    {"above_texture_wrapped", 64, 64, true, 9.0f, -1.25f, 9, 63},
    {"below_texture_clamped", 64, 64, false, 9.0f, 80.25f, 9, 63},
    {"rounds_down_below_half", 64, 64, false, 10.4f, 20.45f, 10, 20},
    {"rounds_up_above_half", 64, 64, false, 10.6f, 20.55f, 11, 21},
    {"small_texture_wrapped", 4, 4, true, 5.25f, -2.25f, 1, 2},
    {"small_texture_clamped", 4, 4, false, 5.25f, -2.25f, 3, 0},
    // a 100-wide texture repeats with period 64 (mask 63)
    {"width_100_wrapped", 100, 100, true, 99.2f, 70.0f, 35, 6},
    // mask 63 on a 63-wide texture: the wrapped index 63 is not in the picture
    {"width_63_wrap_stays_inside", 63, 63, true, 63.25f, 127.0f, 62, 62},
    {"width_1_wrap_stays_inside", 1, 1, true, 1.25f, 3.0f, 0, 0},
    {"far_outside_clamped", 64, 64, false, -1.0e9f, 3.0e6f, 0, 63},
    // beyond 32 bits the conversion gives 0x80000000 in both families
    {"beyond_32_bits_counts_as_negative", 64, 64, false, 5.0f, 3.0e9f, 5, 0},
    {"beyond_32_bits_wrapped", 64, 64, true, 5.0f, -3.0e9f, 5, 0},
};

TEST_P(TextureSpan, NearestTexelIsClampedOrWrapped) {
    for (const NearestCase& c : kNearestCases) {
        SCOPED_TRACE(c.name);
        SpanRig rig(GetParam());
        Image texture = MakeTexture(c.width, c.height, false, WhereTexel);
        rig.SetTextures(texture.get());
        FacingPlane(rig.primitive(), c.u, c.v);
        rig.Run(c.tiling ? kTile : 0u);
        const std::uint32_t expected =
            Combined(WhereTexel(c.column, c.row), 0xFFFFFF, 0, rig.sse());
        EXPECT_EQ(Hex(rig.Word1(0)), Hex(expected));
        EXPECT_EQ(rig.Word0(0), 0u);
    }
}

// The plain family with the smoothing flag samples exactly as without it.
TEST_P(TextureSpan, PlainFamilyIgnoresSmoothing) {
    if (SpanRig(GetParam()).sse()) {
        GTEST_SKIP() << "the SSE family smooths";
    }
    for (bool tiling : {false, true}) {
        SpanRig smooth(GetParam());
        SpanRig sharp(GetParam());
        Image texture = MakeTexture(8, 8, false, WhereTexel);
        for (SpanRig* rig : {&smooth, &sharp}) {
            rig->SetSpan(0, 9);
            rig->SetTextures(texture.get());
            FacingPlane(rig->primitive(), 1.3f, 2.7f, 0.5f);
        }
        const std::uint32_t flags = tiling ? kTile : 0u;
        smooth.Run(flags | kSurfaceInterpolation);
        sharp.Run(flags);
        for (std::size_t i = 0; i < sharp.PairCount(); ++i) {
            EXPECT_EQ(std::memcmp(&smooth.PairAt(i), &sharp.PairAt(i), sizeof(E3DSpanPair)), 0)
                << "pair " << i;
        }
    }
}

struct CombineCase {
    const char* name;
    std::uint32_t texel;
    std::uint32_t word0;
    std::uint32_t word1;
    std::uint32_t plain;
    std::uint32_t sse;
};

constexpr CombineCase kCombineCases[] = {
    {"multiply_808080_halves", 0xC8643C, 0x808080, 0x000000, 0x64321E, 0x64321E},
    {"add_101010_after_halving", 0xC8643C, 0x808080, 0x101010, 0x74422E, 0x74422E},
    {"add_saturates", 0xFFFFFF, 0x808080, 0xF0F0F0, 0xFFFFFF, 0xFFFFFF},
    {"white_multiplier", 0xC8643C, 0xFFFFFF, 0x000000, 0xC8643C, 0xC7633B},
    {"white_multiplier_add", 0xC8643C, 0xFFFFFF, 0x101010, 0xD8744C, 0xD7734B},
    {"white_multiplier_saturates", 0xF0F0F0, 0xFFFFFF, 0x202020, 0xFFFFFF, 0xFFFFFF},
    {"nearly_white_multiplies", 0xC8643C, 0xFFFFFE, 0x000000, 0xC7633B, 0xC7633B},
    {"zero_multiplier_keeps_add", 0xC8643C, 0x000000, 0x123456, 0x123456, 0x123456},
    {"channels_apart", 0x804020, 0x40FF80, 0x010203, 0x214113, 0x214113},
};

TEST_P(TextureSpan, TexelIsCombinedWithTheColourWords) {
    for (const CombineCase& c : kCombineCases) {
        SCOPED_TRACE(c.name);
        SpanRig rig(GetParam());
        Image texture = MakeTexture(4, 4, false, [&](int, int) { return c.texel; });
        rig.SetTextures(texture.get());
        FacingPlane(rig.primitive(), 1.25f, 1.25f);
        rig.SetSpan(0, 3);
        rig.SetWords(c.word0, c.word1);
        rig.Run(0);
        for (int x = 0; x <= 3; ++x) {
            EXPECT_EQ(Hex(rig.Word1(x)), Hex(rig.sse() ? c.sse : c.plain)) << "x " << x;
            EXPECT_EQ(rig.Word0(x), 0u) << "x " << x;
            EXPECT_EQ(rig.Depth(x), texspantest::kDistance) << "x " << x;
        }
    }
}

// Each pixel takes its own colour words from the accumulators: pixel i of the span
// buffer gets start + i steps, added with saturation, each channel clamped to 0..255.
TEST_P(TextureSpan, ColourWordsFollowTheAccumulators) {
    SpanRig rig(GetParam());
    Image black = MakeTexture(4, 4, false, [](int, int) { return 0u; });
    Image white = MakeTexture(4, 4, false, [](int, int) { return 0xFFFFFFu; });
    for (std::int32_t left : {2, 3}) {
        SCOPED_TRACE(left);
        // word 1 alone, on a black texture
        rig.SetTextures(black.get());
        FacingPlane(rig.primitive(), 0.25f, 0.25f);
        rig.SetSpan(left, 13);
        std::int16_t* g = rig.loop().gouraud;
        std::int16_t* s = rig.loop().gouraudStep;
        rig.SetWords(0, 0);
        g[4] = 10 * 128, s[4] = 5 * 128;  // blue rises
        g[5] = 20 * 128, s[5] = -3 * 128; // green falls below 0
        g[6] = 32000, s[6] = 500;         // red passes 255.99 and saturates
        rig.Run(0);
        for (int i = 0; i < 12; ++i) {
            const std::uint32_t blue = 10 + 5 * i;
            const std::uint32_t green = 20 - 3 * i > 0 ? 20 - 3 * i : 0;
            const std::uint32_t red = 32000 + 500 * i > 32767 ? 255 : (32000 + 500 * i) >> 7;
            EXPECT_EQ(Hex(rig.Word1(2 + i)), Hex(blue | green << 8 | red << 16)) << "pixel " << i;
        }
        // word 0 alone, on a white texture (not white: each family multiplies)
        rig.SetTextures(white.get());
        rig.SetSpan(left, 13);
        rig.SetWords(0, 0);
        g[0] = 0, s[0] = 16 * 128;
        g[1] = 200 * 128, s[1] = -7 * 128;
        g[2] = 50 * 128, s[2] = 1;
        rig.Run(0);
        for (int i = 0; i < 12; ++i) {
            const std::uint32_t blue = (255 * (16 * i)) >> 8;
            const std::uint32_t green = (255 * (200 - 7 * i)) >> 8;
            const std::uint32_t red = (255 * ((50 * 128 + i) >> 7)) >> 8;
            EXPECT_EQ(Hex(rig.Word1(2 + i)), Hex(blue | green << 8 | red << 16)) << "pixel " << i;
        }
    }
}

struct ExtentCase {
    std::int32_t left;
    std::int32_t right;
    std::size_t pairs; // pairs the stage fills from evenLeft
};

// Single pixels on either column of a pair, both ends odd or even, and pair counts
// around the SSE routine's four pixels.
constexpr ExtentCase kExtentCases[] = {
    {4, 4, 1}, {5, 5, 1}, {4, 5, 1}, {4, 6, 2}, {3, 10, 5}, {0, 13, 7}, {0, 15, 8}, {1, 17, 9},
};

TEST_P(TextureSpan, FillsThePairsUpToTheRightEndAndNoMore) {
    for (const ExtentCase& c : kExtentCases) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right);
        SpanRig rig(GetParam());
        Image texture = MakeTexture(64, 64, false, WhereTexel);
        rig.SetTextures(texture.get());
        FacingPlane(rig.primitive(), 0.25f, 3.25f);
        rig.SetSpan(c.left, c.right, 0);
        rig.Run(kSurfaceTiling);
        ASSERT_EQ(rig.PairCount(), c.pairs);
        for (std::size_t i = 0; i < c.pairs; ++i) {
            for (int slot = 0; slot < 2; ++slot) {
                const std::int32_t x = (c.left & ~1) + 2 * static_cast<std::int32_t>(i) + slot;
                EXPECT_EQ(Hex(rig.Word1(x)),
                          Hex(Combined(WhereTexel(x, 3), 0xFFFFFF, 0, rig.sse())))
                    << "x " << x;
                EXPECT_EQ(rig.Depth(x), texspantest::kDistance) << "x " << x;
            }
        }
        const E3DSpanPair guard = SpanRig::Marker();
        EXPECT_EQ(std::memcmp(&rig.PairAt(c.pairs), &guard, sizeof guard), 0)
            << "the pair behind the span was written";
    }
}

// A span that ends left of its even start (nothing to draw) leaves the buffer alone.
TEST_P(TextureSpan, EmptySpanWritesNothing) {
    SpanRig rig(GetParam());
    Image texture = MakeTexture(4, 4, false, WhereTexel);
    rig.SetTextures(texture.get());
    FacingPlane(rig.primitive(), 0.25f, 0.25f);
    rig.SetSpan(4, 5);
    rig.loop().rightX = 3;
    rig.Run(0);
    const E3DSpanPair guard = SpanRig::Marker();
    EXPECT_EQ(std::memcmp(&rig.PairAt(0), &guard, sizeof guard), 0);
}

struct AlphaCase {
    const char* name;
    std::uint32_t alpha;
    std::uint32_t word0;
};

constexpr AlphaCase kAlphaCases[] = {
    {"opaque", 0xFF, 0x000000},
    {"quarter", 0x40, 0xBFBFBF},
    {"transparent", 0x00, 0xFFFFFF},
};

// Alpha variants: word 0 is 255 - alpha in every channel, word 1 the combined
// colour without alpha; with tiling or not, nearest or (SSE) bilinear.
TEST_P(TextureSpan, AlphaVariantsPutTheShareBehindInWordZero) {
    for (const AlphaCase& c : kAlphaCases) {
        for (std::uint32_t flags : {0u, kTile, kSmooth, kTile | kSmooth}) {
            SCOPED_TRACE(testing::Message() << c.name << " flags " << Hex(flags));
            SpanRig rig(GetParam());
            Image texture =
                MakeTexture(8, 8, true, [&](int, int) { return c.alpha << 24 | 0x8040C0; });
            rig.SetTextures(texture.get());
            FacingPlane(rig.primitive(), 2.0f, 3.0f);
            rig.SetSpan(0, 3);
            rig.SetWords(0x808080, 0x010101);
            rig.Run(flags);
            for (int x = 0; x <= 3; ++x) {
                EXPECT_EQ(Hex(rig.Word0(x)), Hex(c.word0)) << "x " << x;
                EXPECT_EQ(Hex(rig.Word1(x)), Hex(0x412161)) << "x " << x;
            }
        }
    }
}

struct EmissionCase {
    const char* name;
    std::int32_t degree;
    std::uint32_t texel; // diffuse, its fourth byte included
    std::uint32_t glow;  // emission texel
    std::uint32_t word0;
    std::uint32_t plainWord1;
    std::uint32_t sseWord1;
    std::uint32_t shareBehind; // word 0 of the span
};

constexpr EmissionCase kEmissionCases[] = {
    {"degree_256_adds_nothing", 256, 0x102030, 0x203040, 0x808080, 0x081018, 0x081018, 0x7F7F7F},
    {"degree_0_adds_in_full", 0, 0x102030, 0x203040, 0x808080, 0x284058, 0x284058, 0x7F7F7F},
    {"degree_0_saturates", 0, 0x102030, 0xFFF0FF, 0x808080, 0xFFFFFF, 0xFFFFFF, 0x7F7F7F},
    {"degree_128_adds_half", 128, 0x102030, 0x204060, 0x808080, 0x183048, 0x183048, 0x7F7F7F},
    {"degree_above_256_adds_nothing", 1000, 0x102030, 0x204060, 0x808080, 0x081018, 0x081018,
     0x7F7F7F},
    // a degree below 0 from a file: more than the texel itself
    {"degree_minus_256_adds_twice", -256, 0x102030, 0x102030, 0x808080, 0x285078, 0x285078,
     0x7F7F7F},
    {"degree_int_min_saturates", INT32_MIN, 0x102030, 0x010001, 0x808080, 0xFF10FF, 0xFF10FF,
     0x7F7F7F},
    {"white_word0_alpha_byte", 0, 0x40102030, 0x000000, 0xFFFFFF, 0x102030, 0x0F1F2F, 0xBFBFBF},
    {"share_per_channel", 0, 0x40102030, 0x000000, 0x80FF40, 0x081F0C, 0x081F0C, 0x5FBE2F},
};

TEST_P(TextureSpan, EmissionIsAddedWithItsWeight) {
    for (const EmissionCase& c : kEmissionCases) {
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (smoothing ? " smoothing" : ""));
            SpanRig rig(GetParam());
            Image texture = MakeTexture(8, 8, false, [&](int, int) { return c.texel; });
            Image glow = MakeTexture(8, 8, false, [&](int, int) { return c.glow; });
            rig.SetTextures(texture.get(), glow.get(), c.degree);
            FacingPlane(rig.primitive(), 2.0f, 3.0f);
            rig.SetSpan(0, 5);
            rig.SetWords(c.word0, 0);
            rig.Run(kSurfaceTiling | (smoothing ? kSurfaceInterpolation : 0u));
            for (int x = 0; x <= 5; ++x) {
                EXPECT_EQ(Hex(rig.Word1(x)), Hex(rig.sse() ? c.sseWord1 : c.plainWord1))
                    << "x " << x;
                EXPECT_EQ(Hex(rig.Word0(x)), Hex(c.shareBehind)) << "x " << x;
            }
        }
    }
}

// Without tiling the emission texture is not used.
TEST_P(TextureSpan, EmissionNeedsTiling) {
    SpanRig rig(GetParam());
    Image texture = MakeTexture(4, 4, false, [](int, int) { return 0x102030u; });
    Image glow = MakeTexture(4, 4, false, [](int, int) { return 0x404040u; });
    rig.SetTextures(texture.get(), glow.get(), 0);
    FacingPlane(rig.primitive(), 1.0f, 1.0f);
    rig.SetWords(0x808080, 0);
    rig.Run(0);
    EXPECT_EQ(Hex(rig.Word1(0)), Hex(0x081018));
    EXPECT_EQ(rig.Word0(0), 0u);
}

struct EmissionSizeCase {
    const char* name;
    std::int32_t size; // of the emission texture; the diffuse one is 64 x 64
    float u;
    float v;
    std::int32_t column; // of the emission texel
    std::int32_t row;
};

// The emission texel is taken at the pixel's indices in the emission texture's own
// tiling, so one of another size is never read outside its rows.
constexpr EmissionSizeCase kEmissionSizeCases[] = {
    {"same_size", 64, 37.0f, 50.0f, 37, 50},
    {"smaller", 4, 37.0f, 50.0f, 1, 2},
    {"smaller_negative", 4, -3.0f, -6.0f, 1, 2},
    {"larger", 128, -3.0f, 10.0f, 125, 10},
};

TEST_P(TextureSpan, EmissionTextureWrapsWithItsOwnMasks) {
    for (const EmissionSizeCase& c : kEmissionSizeCases) {
        for (bool smoothing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (smoothing ? " smoothing" : ""));
            SpanRig rig(GetParam());
            Image texture = MakeTexture(64, 64, false, [](int, int) { return 0u; });
            Image glow = MakeTexture(c.size, c.size, false, WhereTexel);
            rig.SetTextures(texture.get(), glow.get(), 0);
            FacingPlane(rig.primitive(), c.u, c.v);
            rig.SetWords(0x808080, 0);
            rig.Run(kSurfaceTiling | (smoothing ? kSurfaceInterpolation : 0u));
            EXPECT_EQ(Hex(rig.Word1(0)), Hex(WhereTexel(c.column, c.row)));
        }
    }
}

// Channel values of a 4 x 4 texture for the bilinear cases, alpha included.
std::uint32_t Ramp(int x, int y) {
    const std::uint32_t values[4][4] = {{0x00000000, 0xFF10FF80, 0x20208040, 0x40FF0010},
                                        {0x64010203, 0xC8305070, 0x80808080, 0x10A0B0C0},
                                        {0xFF00FF00, 0x00FF00FF, 0x7F7F7F7F, 0x01020304},
                                        {0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F0FF}};
    return values[y][x];
}

// The bilinear rule per channel in 16-bit steps with 15-bit fractions.
std::uint32_t BilinearReference(int u0, int u1, int v0, int v1, int fu, int fv) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const auto ch = [&](int x, int y) {
            return static_cast<int>((Ramp(x, y) >> (8 * c)) & 0xFF);
        };
        const int top = ch(u0, v0) + (((ch(u1, v0) - ch(u0, v0)) * fu) >> 15);
        const int bottom = ch(u0, v1) + (((ch(u1, v1) - ch(u0, v1)) * fu) >> 15);
        const int texel = top + (((bottom - top) * fv) >> 15);
        out |= static_cast<std::uint32_t>(texel) << (8 * c);
    }
    return out;
}

struct BilinearCase {
    const char* name;
    bool tiling;
    float u;
    float v;
    int u0, u1, v0, v1; // texel columns and rows after clamping or wrapping
    int fu, fv;         // 15-bit fractions
};

constexpr BilinearCase kBilinearCases[] = {
    {"on_a_texel", false, 1.0f, 1.0f, 1, 2, 1, 2, 0, 0},
    {"half_across", false, 0.5f, 0.0f, 0, 1, 0, 1, 16384, 0},
    {"quarter_down", false, 2.0f, 0.25f, 2, 3, 0, 1, 0, 8192},
    {"both_fractions", false, 1.75f, 2.5f, 1, 2, 2, 3, 24576, 16384},
    {"left_of_texture_clamped", false, -0.25f, 1.5f, 0, 0, 1, 2, 24576, 16384},
    {"right_edge_clamped", false, 3.5f, 3.5f, 3, 3, 3, 3, 16384, 16384},
    {"right_edge_wrapped", true, 3.5f, 0.0f, 3, 0, 0, 1, 16384, 0},
    {"left_of_texture_wrapped", true, -0.5f, -0.75f, 3, 0, 3, 0, 16384, 8192},
};

TEST_P(TextureSpan, BilinearWeightsFifteenBitFractions) {
    SpanRig probe(GetParam());
    if (!probe.sse()) {
        GTEST_SKIP() << "only the SSE family smooths";
    }
    // the rule by hand once: halfway between 0x00000000 and 0xFF10FF80, flooring
    EXPECT_EQ(Hex(BilinearReference(0, 1, 0, 0, 16384, 0)), Hex(0x7F087F40));
    for (const BilinearCase& c : kBilinearCases) {
        SCOPED_TRACE(c.name);
        SpanRig rig(GetParam());
        Image texture = MakeTexture(4, 4, true, Ramp);
        rig.SetTextures(texture.get());
        FacingPlane(rig.primitive(), c.u, c.v);
        rig.SetWords(0xFFFFFF, 0);
        rig.Run(kSurfaceInterpolation | (c.tiling ? kSurfaceTiling : 0u));
        const std::uint32_t texel = BilinearReference(c.u0, c.u1, c.v0, c.v1, c.fu, c.fv);
        EXPECT_EQ(Hex(rig.Word0(0)), Hex((255 - (texel >> 24)) * 0x010101u));
        EXPECT_EQ(Hex(rig.Word1(0)), Hex(Combined(texel, 0xFFFFFF, 0, true)));
    }
}

// A tilted plane seen in perspective: every pixel takes the texel of the surface
// point on its ray, and its depth is that point's z.
TEST_P(TextureSpan, PerspectiveMappingAndDepth) {
    SpanRig rig(GetParam());
    Image texture = MakeTexture(64, 64, false, WhereTexel);
    rig.SetTextures(texture.get());
    E3DRenderPrimitive& p = rig.primitive();
    p.origin = E3DVector{-30.0f, -20.0f, 150.0f, 0};
    p.du = E3DVector{1.5f, 0.0f, 0.9f, 0};
    p.dv = E3DVector{0.2f, 1.1f, -0.4f, 0};
    int checked = 0;
    for (std::int32_t y : {-15, 0, 7, 31}) {
        rig.SetSpan(-40, 61, y);
        rig.Run(kSurfaceTiling);
        for (std::int32_t x = -40; x <= 61; ++x) {
            // solve O + u Du + v Dv = t S by Cramer's rule in double precision
            const double s[3] = {double(x), double(y), texspantest::kDistance};
            const double a[3][3] = {
                {p.du.x, p.dv.x, -s[0]}, {p.du.y, p.dv.y, -s[1]}, {p.du.z, p.dv.z, -s[2]}};
            const double b[3] = {-p.origin.x, -p.origin.y, -p.origin.z};
            const auto det = [](const double m[3][3]) {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };
            double solution[3];
            for (int k = 0; k < 3; ++k) {
                double m[3][3];
                std::memcpy(m, a, sizeof m);
                for (int r = 0; r < 3; ++r) {
                    m[r][k] = b[r];
                }
                solution[k] = det(m) / det(a);
            }
            const double u = solution[0];
            const double v = solution[1];
            const double z = solution[2] * s[2];
            // the plain routine differs from exact only by rounding to float; the SSE
            // one also by its refined reciprocal estimate (about 2^-22)
            const double tolerance = rig.sse() ? 4e-6 : 3e-7;
            EXPECT_NEAR(rig.Depth(x), z, z * tolerance) << "x " << x << " y " << y;
            const auto nearHalf = [](double t) {
                return std::fabs(t - std::floor(t) - 0.5) < 1e-3;
            };
            if (nearHalf(u) || nearHalf(v)) {
                continue;
            }
            const int column = static_cast<int>(std::lround(u)) & 63;
            const int row = static_cast<int>(std::lround(v)) & 63;
            EXPECT_EQ(Hex(rig.Word1(x)),
                      Hex(Combined(WhereTexel(column, row), 0xFFFFFF, 0, rig.sse())))
                << "x " << x << " y " << y << " u " << u << " v " << v;
            ++checked;
        }
    }
    EXPECT_GT(checked, 300) << "the plane should cover most pixels";
}

} // namespace
