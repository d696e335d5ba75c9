// The two twins of the texture registers' set-up (and the routine of the row loop's
// family) load the same registers bit for bit: every divisor axis and the ties
// between axes, components at and around the smallest divisor, zero and negative
// zero components, planes that are not drawn (|O . N| at 2^33, not a number, no
// plane), refusals, and random vectors of many magnitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/detail/row_loop.h"
#include "render/detail/texture_registers.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::Image;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = 5.9604644775390625e-8f; // 2^-24, the smallest divisor

struct VectorCase {
    std::string name;
    E3DVector origin;
    E3DVector du;
    E3DVector dv;
    float cx, cy, d;
};

std::vector<VectorCase> EdgeCases() {
    const float limit = 8589934592.0f; // 2^33: |O . N| with a unit normal
    const float below = 8589934080.0f; // the float just below it
    return {
        // N along each axis, and each axis leading by a little
        {"normal_z", {3, -2, 50, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 64, 48, 100},
        {"normal_x", {3, -2, 50, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 64, 48, 100},
        {"normal_y", {3, -2, 50, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, 64, 48, 100},
        {"x_leads", {-7.5f, 4, 20, 0}, {0.1f, 1, 0.2f, 0}, {0.05f, -0.3f, 1, 0}, 320, 240, 415},
        {"y_leads", {1, 2, 3, 0}, {1, 0.1f, 0.3f, 0}, {0.2f, -0.1f, -1, 0}, 320, 240, 415},
        {"negative_z_leads", {1, 2, -30, 0}, {0.5f, -1, 0, 0}, {1, 0.25f, 0.1f, 0}, 0, 0, 1},
        // ties: |x| = |y| > |z| picks y, |x| = |z| > |y| picks x, |y| = |z| and all
        // equal pick z
        {"tie_x_y", {5, 6, 7, 0}, {0, 0, 1, 0}, {1, -1, 0, 0}, 10, 20, 30},
        {"tie_x_z", {5, 6, 7, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, 10, 20, 30},
        {"tie_y_z", {5, 6, 7, 0}, {1, 0, 0, 0}, {0, 1, -1, 0}, 10, 20, 30},
        {"tie_all", {5, 6, 7, 0}, {1, -1, 0, 0}, {0, 1, -1, 0}, 10, 20, 30},
        // components at, below and just above the smallest divisor
        {"x_at_smallest", {1, 1, 1, 0}, {0, kTiny, 0, 0}, {0, 0, 1, 0}, 2, 3, 4},
        {"x_above_smallest", {1, 1, 1, 0}, {0, kTiny * 1.5f, 0, 0}, {0, 0, 1, 0}, 2, 3, 4},
        {"y_below_smallest", {1, 1, 1, 0}, {0, 0, kTiny * 0.5f, 0}, {1, 0, 0, 0}, 2, 3, 4},
        {"all_tiny", {1, 2, 3, 0}, {kTiny, 0, 0, 0}, {0, kTiny, kTiny, 0}, 2, 3, 4},
        // N.z exactly 0 with tiny x and y: no divisor at all
        {"z_zero_xy_tiny", {1, 2, 3, 0}, {0, 0, kTiny, 0}, {kTiny, kTiny, 0, 0}, 2, 3, 4},
        {"negative_zeros", {-0.0f, 2, 3, 0}, {-0.0f, 1, 0, 0}, {1, -0.0f, -0.0f, 0}, 2, 3, 4},
        // planes that are not drawn: no plane, |O . N| at and around 2^33, not a
        // number, infinities
        {"no_plane", {1, 2, 3, 0}, {1, 2, 3, 0}, {2, 4, 6, 0}, 2, 3, 4},
        {"origin_dot_normal_2_33", {0, 0, limit, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 2, 3, 4},
        {"origin_dot_normal_below_2_33", {0, 0, -below, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 2, 3, 4},
        {"origin_dot_normal_2_34", {0, 0, -2 * limit, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 2, 3, 4},
        {"origin_not_a_number", {kNaN, 1, 2, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 2, 3, 4},
        {"axis_infinite", {1, 1, 2, 0}, {kInf, 0, 0, 0}, {0, 1, 0, 0}, 2, 3, 4},
        {"huge_components", {3e38f, -3e38f, 1, 0}, {3e38f, 1, 0, 0}, {0, 1, 3e38f, 0}, 2, 3, 4},
        // w is not part of the mapping
        {"w_ignored", {1, 2, 3, kNaN}, {1, 0.5f, 0, kInf}, {0, 1, 0.25f, -1}, 2, 3, 4},
    };
}

// Components of many magnitudes and both signs, some exactly zero.
std::vector<VectorCase> RandomCases() {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-24, 10);
    const auto component = [&]() {
        if (random() % 9 == 0) {
            return 0.0f;
        }
        return std::ldexp(mantissa(random), exponent(random));
    };
    const auto vector = [&]() { return E3DVector{component(), component(), component(), 0}; };
    std::vector<VectorCase> cases;
    for (int i = 0; i < 400; ++i) {
        cases.push_back({"random_" + std::to_string(i), vector(), vector(), vector(),
                         std::ldexp(mantissa(random), 10), std::ldexp(mantissa(random), 10),
                         std::ldexp(std::fabs(mantissa(random)) + 0.5f, exponent(random) / 3)});
    }
    return cases;
}

// What a set-up leaves, with the mapping registers as bits.
struct Loaded {
    std::int32_t result = -1;
    bool drawNothing = true;
    E3DTextureRegisters registers{};
};

using LoadFn = std::int32_t (*)(E3DRowLoop&, const E3DRenderContext&, const E3DRenderPrimitive&,
                                bool*);

Loaded Load(LoadFn load, const VectorCase& c, const E3DRenderPrimitive& textures, bool sse) {
    E3DRenderContext rc{};
    rc.cx = c.cx;
    rc.cy = c.cy;
    rc.d = c.d;
    E3DRenderPrimitive primitive = textures;
    primitive.origin = c.origin;
    primitive.du = c.du;
    primitive.dv = c.dv;
    E3DRowLoop loop{};
    loop.sse = sse;
    Loaded out;
    out.result = load(loop, rc, primitive, &out.drawNothing);
    out.registers = loop.texture;
    return out;
}

// Same bits; a not-a-number only comes with a plane that is not drawn, where the
// payload that survives the arithmetic does not matter.
bool SameDouble(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

bool SameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

void ExpectSame(const Loaded& actual, const Loaded& expected, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.result, expected.result);
    EXPECT_EQ(actual.drawNothing, expected.drawNothing);
    if (expected.result != 0) {
        return;
    }
    const E3DTextureRegisters& a = actual.registers;
    const E3DTextureRegisters& e = expected.registers;
    EXPECT_EQ(a.divisorAxis, e.divisorAxis);
    const E3DMappingPlane* planesA[3] = {&a.u, &a.v, &a.w};
    const E3DMappingPlane* planesE[3] = {&e.u, &e.v, &e.w};
    for (int i = 0; i < 3; ++i) {
        EXPECT_PRED2(SameDouble, planesA[i]->perX, planesE[i]->perX) << "plane " << i;
        EXPECT_PRED2(SameDouble, planesA[i]->perY, planesE[i]->perY) << "plane " << i;
        EXPECT_PRED2(SameDouble, planesA[i]->constant, planesE[i]->constant) << "plane " << i;
    }
    EXPECT_PRED2(SameDouble, a.depthNumerator, e.depthNumerator);
    EXPECT_PRED2(SameFloat, a.originDotNormal, e.originDotNormal);
    for (int i = 0; i < 3; ++i) {
        EXPECT_PRED2(SameFloat, a.normal[i], e.normal[i]) << "normal " << i;
        EXPECT_PRED2(SameFloat, a.origin[i], e.origin[i]) << "origin " << i;
        EXPECT_PRED2(SameFloat, a.du[i], e.du[i]) << "du " << i;
        EXPECT_PRED2(SameFloat, a.dv[i], e.dv[i]) << "dv " << i;
    }
    EXPECT_EQ(a.hasEmission, e.hasEmission);
    EXPECT_EQ(a.emissionWeight, e.emissionWeight);
    EXPECT_EQ(a.diffuse.pixels, e.diffuse.pixels);
    EXPECT_EQ(a.diffuse.widthMask, e.diffuse.widthMask);
}

class TextureRegisterTwins : public testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Families, TextureRegisterTwins,
                         testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

// The SSE twin, and the routine of the family the mask selects, give the plain
// twin's registers.
TEST_P(TextureRegisterTwins, BothTwinsLoadTheSameRegisters) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    Image diffuse(CreateImageBuffer(1, 64, 32, 32, 0));
    Image glow(CreateImageBuffer(1, 64, 32, 32, 0));
    E3DRenderPrimitive textures{};
    textures.texture = diffuse.get();
    std::vector<VectorCase> cases = EdgeCases();
    const std::vector<VectorCase> random = RandomCases();
    cases.insert(cases.end(), random.begin(), random.end());
    int drawn = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const VectorCase& c = cases[i];
        // every other case with an emission texture, of varying degree
        textures.emission = i % 2 == 0 ? glow.get() : nullptr;
        textures.emissionDegree = static_cast<std::int32_t>(i * 37 % 300) - 20;
        const Loaded plain = Load(LoadTextureRegistersPlain, c, textures, sse);
        ExpectSame(Load(LoadTextureRegistersSse, c, textures, sse), plain, c.name + " sse");
        ExpectSame(Load(LoadTextureRegisters, c, textures, sse), plain, c.name + " family");
        drawn += plain.drawNothing ? 0 : 1;
    }
    // most random planes are drawn, the edge cases above mark the others
    EXPECT_GT(drawn, 300);
}

// The axis each edge case divides through, and which are drawn, as the rule says:
// so that the twins agree on the intended values, not merely with each other.
TEST_P(TextureRegisterTwins, EdgeCasesPickTheirAxisAndDrawing) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    Image diffuse(CreateImageBuffer(1, 8, 8, 32, 0));
    E3DRenderPrimitive textures{};
    textures.texture = diffuse.get();
    const struct {
        const char* name;
        std::int32_t axis;
        bool drawNothing;
    } expected[] = {
        {"normal_z", 2, false},
        {"normal_x", 0, false},
        {"normal_y", 1, false},
        {"x_leads", 0, false},
        {"y_leads", 1, false},
        {"negative_z_leads", 2, false},
        {"tie_x_y", 1, false},
        {"tie_x_z", 0, false},
        {"tie_y_z", 2, false},
        {"tie_all", 2, false},
        {"x_at_smallest", 2, false},
        {"x_above_smallest", 0, false},
        {"y_below_smallest", 2, false},
        {"z_zero_xy_tiny", 2, false},
        {"no_plane", 2, true},
        {"origin_dot_normal_2_33", 2, true},
        {"origin_dot_normal_below_2_33", 2, false},
        {"origin_dot_normal_2_34", 2, true},
        {"origin_not_a_number", 2, true},
    };
    const std::vector<VectorCase> cases = EdgeCases();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto c = std::find_if(cases.begin(), cases.end(),
                                    [&](const VectorCase& v) { return v.name == e.name; });
        ASSERT_NE(c, cases.end());
        const Loaded loaded = Load(LoadTextureRegisters, *c, textures, sse);
        ASSERT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.registers.divisorAxis, e.axis);
        EXPECT_EQ(loaded.drawNothing, e.drawNothing);
    }
}

// Both twins refuse what the colour stages cannot read, and report "drawn" then.
TEST_P(TextureRegisterTwins, BothTwinsRefuseTheSameTextures) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    Image full(CreateImageBuffer(1, 8, 8, 32, 0));
    Image deep24(CreateImageBuffer(1, 8, 8, 24, 0));
    ZEKImageInfo view{};
    ASSERT_EQ(MakeImageView(&view, full.get(), ZEKTransferRect{0, 0, 8, 8}), 0);
    const struct {
        const char* name;
        ZEKImageInfo* diffuse;
        ZEKImageInfo* emission;
    } refusals[] = {
        {"missing_diffuse", nullptr, full.get()},
        {"diffuse_is_a_view", &view, nullptr},
        {"diffuse_of_24_bits", deep24.get(), nullptr},
        {"emission_is_a_view", full.get(), &view},
        {"emission_of_24_bits", full.get(), deep24.get()},
    };
    const VectorCase c = EdgeCases().front();
    for (const auto& r : refusals) {
        E3DRenderPrimitive textures{};
        textures.texture = r.diffuse;
        textures.emission = r.emission;
        for (const LoadFn load :
             {LoadTextureRegistersPlain, LoadTextureRegistersSse, LoadTextureRegisters}) {
            const Loaded loaded = Load(load, c, textures, sse);
            EXPECT_EQ(loaded.result, 3) << r.name;
            EXPECT_FALSE(loaded.drawNothing) << r.name;
        }
    }
}

} // namespace
