// The routines a textured opaque primitive runs after FuseTextureWriter draw what its
// colour stage followed by the opaque writer and the antialiasing step draw: same
// pixels, same depths, same right end, on a table of spans over random pictures,
// depths and textures, each table under both processor masks.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "model/surface_attribute.h"
#include "render/detail/span_routines.h"
#include "render/texture_span.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::FacingPlane;
using texspantest::Hex;
using texspantest::Image;
using texspantest::kOpaqueStages;
using texspantest::MakeTexture;
using texspantest::SpanRig;
using texspantest::StageCase;
using texspantest::TextureCase;

constexpr std::uint32_t kTile = kSurfaceTiling;
constexpr std::uint32_t kSmooth = kSurfaceInterpolation;
constexpr std::int32_t kRowWidth = 48;
constexpr std::uint32_t kFar = 0x7F000000;

class TextureOpaque : public testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Families, TextureOpaque, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

constexpr TextureCase kTextures[] = {
    {"one_texel", 1, 1, 0.3f, 0.6f, 0.7f, 0.0f},
    {"odd_3x5_negative", 3, 5, -4.3f, -2.2f, 0.37f, 0.002f},
    {"64_square_across_edges", 64, 64, 55.1f, 61.7f, 1.3f, -0.003f},
    {"100x37_far_negative", 100, 37, -180.6f, -75.2f, 2.6f, 0.004f},
    {"255x3_wide", 255, 3, 240.2f, 1.5f, -0.6f, 0.001f},
    {"17x64_shrinking", 17, 64, 8.45f, 30.5f, 0.11f, 0.01f},
};

struct SpanCase {
    std::int32_t left;
    std::int32_t right;
    std::int32_t clipRight;
    bool antialias;
};

// Single pixels, odd and even ends, spans around four pixels, ends on the clip's
// right edge (not lowered) and near it (pixel by pixel), a whole row; then every
// length from 1 to 9 from odd and even starts (one group holding both ends, two,
// three) and single groups that pass the clip's right edge.
constexpr SpanCase kSpans[] = {
    {0, 0, 47, true},   {5, 5, 47, true},    {4, 5, 47, true},   {5, 6, 47, true},
    {3, 10, 47, true},  {1, 17, 47, false},  {0, 47, 47, true},  {30, 46, 47, true},
    {41, 46, 46, true}, {2, 44, 45, true},   {7, 14, 47, false}, {9, 12, 12, true},
    {16, 31, 47, true}, {44, 47, 47, false}, {0, 3, 47, true},   {6, 9, 47, true},
    {1, 1, 47, true},   {2, 3, 47, true},    {3, 4, 47, true},   {7, 9, 47, true},
    {8, 11, 47, true},  {11, 15, 47, true},  {12, 17, 47, true}, {21, 27, 47, true},
    {22, 29, 47, true}, {25, 33, 47, true},  {45, 45, 45, true}, {43, 45, 45, true},
    {13, 14, 14, true},
};

std::uint32_t RandomTexel(std::mt19937& random) {
    return static_cast<std::uint32_t>(random());
}

struct Row {
    std::vector<std::uint32_t> picture;
    std::vector<std::uint32_t> depth;
    std::vector<E3DSpanPair> span;
    std::int32_t rightX = 0; // as the writer leaves it
};

// Runs the colour stage and writer slots of `loop` on one row, then the
// antialiasing step as the row loop does.
Row Draw(E3DRowLoop loop, const Row& before) {
    Row row = before;
    // what an earlier row left: colours and depths a writer reading them would draw
    row.span.assign(kRowWidth / 2 + 2, E3DSpanPair{{0, 0}, {0xABCDEF, 0xFEDCBA}, {0.5f, 0.25f}});
    loop.span = row.span.data();
    loop.targetRow = reinterpret_cast<std::uint8_t*>(row.picture.data());
    loop.depthRow = reinterpret_cast<std::uint8_t*>(row.depth.data());
    const std::int32_t left = loop.leftX;
    const std::int32_t right = loop.rightX;
    loop.colourStage(loop);
    loop.writer(loop);
    if (loop.antialias != nullptr && right > left) {
        loop.antialias(loop);
    }
    row.rightX = loop.rightX;
    return row;
}

TEST_P(TextureOpaque, FusedStageDrawsAsTheStageAndTheOpaqueWriter) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    const E3DSpanFamily& family = sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    std::mt19937 random(20261215);
    for (const TextureCase& tc : kTextures) {
        Image texture =
            MakeTexture(tc.width, tc.height, false, [&](int, int) { return RandomTexel(random); });
        Image glow = MakeTexture((tc.width + 1) / 2, tc.height, false,
                                 [&](int, int) { return RandomTexel(random); });
        for (const StageCase& sc : kOpaqueStages) {
            for (const SpanCase& span : kSpans) {
                SCOPED_TRACE(testing::Message()
                             << tc.name << " flags " << Hex(sc.flags)
                             << (sc.emission ? " emission" : "") << " span " << span.left << ".."
                             << span.right << " clip " << span.clipRight);
                SpanRig rig(GetParam());
                rig.SetTextures(texture.get(), sc.emission ? glow.get() : nullptr, 100);
                FacingPlane(rig.primitive(), tc.u0, tc.v0, tc.step);
                rig.primitive().du.z = tc.tilt;
                const std::int32_t y = static_cast<std::int32_t>(random() % 7) - 3;
                rig.SetSpan(span.left, span.right, y);
                E3DRowLoop& loop = rig.loop();
                bool drawNothing = true;
                ASSERT_EQ(LoadTextureRegisters(loop, rig.context(), rig.primitive(), &drawNothing),
                          0);
                ASSERT_FALSE(drawNothing);
                for (int c = 0; c < 8; ++c) {
                    loop.gouraud[c] = static_cast<std::int16_t>(random() % 40000 - 4000);
                    loop.gouraudStep[c] = static_cast<std::int16_t>(random() % 4000 - 2000);
                }
                loop.gouraud[3] = loop.gouraud[7] = 0;
                loop.gouraudStep[3] = loop.gouraudStep[7] = 0;
                loop.sse = sse;
                loop.clip = ZEKRect{0, 0, span.clipRight, 0};
                loop.leftFraction = static_cast<std::int32_t>(random() & 0xFFFF);
                loop.rightFraction = static_cast<std::int32_t>(random() & 0xFFFF);
                loop.antialias = span.antialias ? &AntialiasSpanEnds : nullptr;
                loop.fogFactor = 0.0f;
                loop.colourStage =
                    ChooseTextureColourStage(sse, false, sc.flags, false, sc.emission);
                loop.writer = family.opaque;

                // the depths the stage computes, to put equal, nearer and farther ones
                // in the depth row
                Row before;
                before.picture.resize(kRowWidth);
                for (auto& p : before.picture) {
                    p = static_cast<std::uint32_t>(random());
                }
                std::vector<E3DSpanPair> probe(kRowWidth / 2 + 2, SpanRig::Marker());
                E3DRowLoop probing = loop;
                probing.span = probe.data();
                probing.colourStage(probing);
                before.depth.resize(kRowWidth);
                for (std::int32_t x = 0; x < kRowWidth; ++x) {
                    const std::int32_t i = x - loop.evenLeft;
                    const bool covered = i >= 0 && x <= (span.right | 1);
                    const auto z =
                        covered ? std::bit_cast<std::uint32_t>(probe[i / 2].depth[i & 1]) : kFar;
                    const std::uint32_t choices[] = {kFar, 0u, z, z + 1, z - 1, 0xBF800000u};
                    before.depth[x] = choices[random() % 6];
                }

                const Row expected = Draw(loop, before);
                E3DRowLoop fused = loop;
                FuseTextureWriter(fused);
                EXPECT_EQ(fused.writer, loop.writer);
                // the SSE family fuses every one of these stages, the plain one none
                EXPECT_EQ(fused.colourStage != loop.colourStage, sse);
                const Row actual = Draw(fused, before);
                for (std::int32_t x = 0; x < kRowWidth; ++x) {
                    EXPECT_EQ(Hex(actual.picture[x]), Hex(expected.picture[x])) << "x " << x;
                    EXPECT_EQ(Hex(actual.depth[x]), Hex(expected.depth[x])) << "x " << x;
                }
                EXPECT_EQ(actual.rightX, expected.rightX);
            }
        }
    }
}

struct KeepCase {
    const char* name;
    std::uint32_t flags;
    bool alpha;
    bool fog;
    bool opaqueWriter;
};

// Only a stage without alpha before the opaque writer of its family, with no fog
// between them, is fused (and only in the SSE family, see above).
constexpr KeepCase kKeepCases[] = {
    {"alpha", kSmooth, true, false, true},
    {"fog", kTile | kSmooth, false, true, true},
    {"transparent_writer", kSmooth, false, false, false},
};

TEST_P(TextureOpaque, OtherRoutinesAreLeftAlone) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    const E3DSpanFamily& family = sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    const E3DSpanFamily& other = sse ? kE3DSpanFamilyPlain : kE3DSpanFamilySse;
    for (const KeepCase& c : kKeepCases) {
        SCOPED_TRACE(c.name);
        E3DRowLoop loop{};
        loop.sse = sse;
        loop.colourStage = ChooseTextureColourStage(sse, false, c.flags, c.alpha, false);
        loop.writer = c.opaqueWriter ? family.opaque : family.transparent;
        loop.fogFactor = c.fog ? 0.5f : 0.0f;
        const E3DRowLoop before = loop;
        FuseTextureWriter(loop);
        EXPECT_EQ(loop.colourStage, before.colourStage);
        EXPECT_EQ(loop.writer, before.writer);
        EXPECT_EQ(loop.rows, before.rows);
    }
    // a stage of one family before the opaque writer of the other
    E3DRowLoop loop{};
    loop.sse = sse;
    loop.colourStage = ChooseTextureColourStage(sse, false, 0, false, false);
    loop.writer = other.opaque;
    FuseTextureWriter(loop);
    EXPECT_EQ(loop.colourStage, ChooseTextureColourStage(sse, false, 0, false, false));
}

} // namespace
