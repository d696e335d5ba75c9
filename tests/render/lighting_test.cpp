#include <cmath>

#include "render/lighting.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;

std::uint32_t Grey(std::int32_t v) {
    const auto c = static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    return c | c << 8 | c << 16;
}

class LightingTest : public PipelineTest {
protected:
    // The viewer's two lights: ambient 0x404040 and a white directional light of
    // intensity 0.9 travelling along +z (towards the picture).
    void ViewerLights() {
        const E3DLight lights[2] = {{kE3DLightAmbient, 0x404040, 0.0f, 0, {0, 0, 0}, 0},
                                    {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {0, 0, 5}, 0}};
        ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 2, lights), 0);
    }
    E3DColourPair Light(const E3DSurfaceAttribute& s, E3DVector n, E3DVector p,
                        E3DColourPair pair = {0xFFFFFF, 0xFFFFFF}) {
        EXPECT_EQ(rc_->ops.LightVertex(rc_, &s, &n, &p, &pair), 0);
        return pair;
    }
};

TEST_P(LightingTest, ViewerLightsFollowTheCosineLaw) {
    ViewerLights();
    const E3DSurfaceAttribute s = rendertest::ShadedSurface();
    // The normal faces the light (-z) at angle theta; the vertex faces the eye.
    for (double degrees : {0.0, 30.0, 60.0, 75.0, 89.0}) {
        const double theta = degrees * 3.14159265358979 / 180.0;
        const E3DVector n{static_cast<float>(std::sin(theta)), 0.0f,
                          static_cast<float>(-std::cos(theta)), 0.0f};
        const float cosine = -n.z;
        const auto expected = static_cast<std::int32_t>(
            std::nearbyint(255.0 * (64.0 + 0.9 * 255.0 * cosine) / 256.0));
        const E3DColourPair lit = Light(s, n, {0.0f, 0.0f, 50.0f, 0.0f});
        EXPECT_EQ(lit.word1, Grey(expected)) << degrees << " degrees";
        EXPECT_EQ(lit.word0, Grey(expected)) << degrees << " degrees";
    }
    // From behind: the light travels towards the eye and reaches the side turned
    // away from it (a and g of different signs).
    const E3DLight behind[2] = {{kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0},
                                {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {0, 0, -2}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 2, behind), 0);
    for (double degrees : {0.0, 45.0}) {
        const double theta = degrees * 3.14159265358979 / 180.0;
        const E3DVector n{static_cast<float>(std::sin(theta)), 0.0f,
                          static_cast<float>(-std::cos(theta)), 0.0f};
        const E3DColourPair lit = Light(s, n, {0.0f, 0.0f, 50.0f, 0.0f});
        const double back = 0.9 * 255.0 * static_cast<double>(-n.z) * 0.125;
        const auto expected =
            static_cast<std::int32_t>(std::nearbyint(255.0 * (64.0 - back) / 256.0));
        EXPECT_EQ(lit.word1, Grey(expected)) << degrees << " degrees from behind";
    }
}

TEST_P(LightingTest, UnshadedSurfaceKeepsItsColours) {
    ViewerLights();
    E3DSurfaceAttribute s = rendertest::ShadedSurface();
    s.flags = 0;
    s.transparency = 128;
    const E3DColourPair lit =
        Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, E3DColourPair{0x123456, 0x654321});
    EXPECT_EQ(lit.word0, 0x123456u);
    EXPECT_EQ(lit.word1, 0x654321u);
}

TEST_P(LightingTest, SingleSidedIsLitOnlyFromTheFront) {
    ViewerLights();
    E3DSurfaceAttribute s = rendertest::ShadedSurface();
    const E3DVector p{0, 0, 50, 0};
    // The light shines on the front (eye side) of the first normal and on the back
    // of the second, whose back faces the eye.
    const E3DVector front{0, 0, -1, 0};
    const E3DVector back{0, 0, 1, 0};
    const E3DColourPair doubleFront = Light(s, front, p);
    const E3DColourPair doubleBack = Light(s, back, p);
    EXPECT_EQ(doubleFront.word1, doubleBack.word1) << "double-sided: both sides alike";
    s.flags |= kSurfaceOneSided;
    EXPECT_EQ(Light(s, front, p).word1, doubleFront.word1);
    // Single-sided: the light from behind the front face only darkens.
    const E3DVector frontLitFromBehind{0, 0, -1, 0};
    const E3DLight behind[2] = {{kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0},
                                {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {0, 0, -1}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 2, behind), 0);
    const auto expected =
        static_cast<std::int32_t>(std::nearbyint(255.0 * (64.0 - 0.9 * 255.0 * 0.125) / 256.0));
    EXPECT_EQ(Light(s, frontLitFromBehind, p).word1, Grey(expected));
}

TEST_P(LightingTest, SpecularAndPointLights) {
    E3DSurfaceAttribute s = rendertest::ShadedSurface();
    s.specular = 256;
    const E3DLight lights[1] = {{kE3DLightDirectional, 0xFFFFFF, 1.0f, 0, {0, 0, 1}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 1, lights), 0);
    // Head-on: the mirrored light goes straight back to the eye: full specular.
    const E3DColourPair lit = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0, 0});
    EXPECT_EQ(lit.word1, 0xFFFFFFu);
    EXPECT_EQ(lit.word0, 0u);
    // A point light 10 units in front of the vertex along its normal, intensity 10:
    // strength 10 / 10 = 1 per unit of colour, cosine 1.
    s.specular = 0;
    const E3DLight point[1] = {{kE3DLightPoint, 0x000080, 10.0f, 0, {0, 0, 40}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 1, point), 0);
    const E3DColourPair lp = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0xFFFFFF, 0xFFFFFF});
    // Blue channel: 255 * 128 / 256 = 127.5 -> 128 (ties to even); others 0.
    EXPECT_EQ(lp.word1, 0x000080u);
}

TEST_P(LightingTest, FogAndTransparency) {
    const E3DLight lights[2] = {{kE3DLightAmbient, 0xFFFFFF, 0, 0, {0, 0, 0}, 0},
                                {kE3DLightFog, 0x00FF00, 1000.0f, 0, {0, 0, 0}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 2, lights), 0);
    E3DSurfaceAttribute s = rendertest::ShadedSurface();
    s.addColour = 0x000000;
    // At and beyond the fog distance everything is the fog colour.
    for (float z : {1000.0f, 5000.0f}) {
        const E3DColourPair lit = Light(s, {0, 0, -1, 0}, {0, 0, z, 0}, {0x808080, 0x0000FF});
        EXPECT_EQ(lit.word1, 0x00FF00u) << z;
        EXPECT_EQ(lit.word0, 0u) << z;
    }
    // Half way: q = 128.
    const E3DColourPair half = Light(s, {0, 0, -1, 0}, {0, 0, 500, 0}, {0x808080, 0x000080});
    // Lit word 1 = 0x80 * 255 / 256 -> 127.5 -> 128 blue; fog moves blue to 64, green to 127.
    EXPECT_EQ(half.word1, 0x007F40u);

    // Transparency of an untextured surface lets the picture through: word 0 moves
    // towards 256, word 1 towards 0.
    const E3DLight ambient[1] = {{kE3DLightAmbient, 0xFFFFFF, 0, 0, {0, 0, 0}, 0}};
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 1, ambient), 0);
    s.transparency = 128;
    s.ambient = 1; // light level 256: colours pass unchanged
    const E3DColourPair t = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0x000000, 0xC8C8C8});
    EXPECT_EQ(t.word1, 0x646464u);
    EXPECT_EQ(t.word0, 0x808080u);
    // Texture-mapped with depth 0: the primitive carries the transparency instead.
    s.flags |= kSurfaceTextureMapping;
    const E3DColourPair tm = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0x000000, 0xC8C8C8});
    EXPECT_EQ(tm.word1, 0xC8C8C8u);
    // Transparency depth: seen head-on (|g| / |p| = 1) it adds D.
    s.flags &= ~kSurfaceTextureMapping;
    s.transparency = 0;
    s.transparencyDepth = 64;
    const E3DColourPair d = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0x000000, 0xC8C8C8});
    EXPECT_EQ(d.word1, 0x969696u); // 200 * 192 >> 8
}

TEST_P(LightingTest, ManyLightsFillPartialBlocks) {
    // Five directional lights (one full block and one lane of the next) and the same
    // lights split differently must sum alike in both families.
    E3DLight lights[5];
    for (int i = 0; i < 5; ++i) {
        lights[i] = {kE3DLightDirectional,
                     0x102030u * static_cast<std::uint32_t>(i + 1),
                     0.2f,
                     0,
                     {0.1f * static_cast<float>(i), 0.3f, 1.0f},
                     0};
    }
    ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, 5, lights), 0);
    const E3DSurfaceAttribute s = rendertest::ShadedSurface();
    const E3DColourPair lit = Light(s, {0, 0, -1, 0}, {0, 0, 50, 0}, {0x808080, 0x404040});
    double level[3] = {0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const double x = 0.1 * i;
        const double cosine = 1.0 / std::sqrt(x * x + 0.09 + 1.0);
        for (int c = 0; c < 3; ++c) {
            level[c] += 0.2 * cosine * static_cast<double>((lights[i].colour >> (8 * c)) & 0xFF);
        }
    }
    for (int c = 0; c < 3; ++c) {
        const double expected = 0x40 * level[c] / 256.0;
        EXPECT_NEAR(static_cast<double>((lit.word1 >> (8 * c)) & 0xFF), expected, 0.51) << c;
    }
}

TEST_P(LightingTest, ModulateCombinesTransparencyAndTints) {
    E3DColourPair colours[2] = {{0xFF8000, 0x102030}, {0x000000, 0xF0F0F0}};
    E3DRenderPrimitive r{};
    r.kind = 0;
    r.transparency = 128;
    r.vertexCount = 2;
    r.colours = colours;
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, nullptr, 128), 0);
    EXPECT_EQ(r.transparency, 192);
    EXPECT_EQ(colours[0].word0, 0xFF8000u) << "no pair: colours unchanged";
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, nullptr, 0), 0);
    EXPECT_EQ(r.transparency, 192) << "0 keeps the transparency";
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, nullptr, 300), 0);
    EXPECT_EQ(r.transparency, 256);
    const E3DColourPair tint{0x7F7F7F, 0x202020};
    r.transparency = 0;
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, &tint, 0), 0);
    EXPECT_EQ(colours[0].word0, 0x7F4000u); // (c * 128) >> 8
    EXPECT_EQ(colours[0].word1, 0x283038u); // ((c * 128) >> 8) + 0x20
    EXPECT_EQ(colours[1].word1, 0x989898u);
    const E3DColourPair saturate{0xFFFFFF, 0xFFFFFF};
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, &saturate, 0), 0);
    EXPECT_EQ(colours[1].word1, 0xFFFFFFu);
    // Sprites keep their (absent) colours.
    r.kind = E3D_PRIM_SPRITE;
    r.colours = nullptr;
    ASSERT_EQ(rc_->ops.ModulatePrimitive(rc_, &r, &tint, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, LightingTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
