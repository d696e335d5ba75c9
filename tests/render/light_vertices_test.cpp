// LightVertices against LightVertex: a run of vertices lit in one call gets, pair for
// pair, what lighting each vertex alone gives, in both families, for the light sets
// and surfaces whose paths differ (fast clamp-only finish, fog, transparency, specular,
// point lights, partly filled light blocks, runs longer than one pass).
#include <cmath>
#include <vector>

#include "render/lighting.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;

// Names the light sets that SetLightSet builds; kNone installs an empty list.
enum class Lights { kViewer, kSixDirectional, kPointAndFog, kNone };

// One surface and light set to compare. The flags and the five strengths are copied into the
// surface unchanged, negative ones included, and vertices is the length of the run lit in one
// call.
struct LightCase {
    const char* name;
    Lights lights;
    std::uint32_t flags;
    std::int32_t diffuse;
    std::int32_t specular;
    std::int32_t ambient;
    std::int32_t transparency;
    std::int32_t transparencyDepth;
    std::uint32_t vertices;
};

// The shading setting shared by every case except "unshaded", which leaves it out to reach the
// extra check at the end of the test.
constexpr std::uint32_t kShaded = 2;
constexpr std::uint32_t kSingle = kShaded | kSurfaceOneSided;

// The run lengths mix multiples of four (4, 16, 20) with lengths that leave a remainder (3, 5, 9,
// 17, 33, 37), so a routine working in groups must also get its leftover vertices right.
constexpr LightCase kCases[] = {
    {"viewer_single_sided", Lights::kViewer, kSingle, 256, 0, 0, 0, 0, 3},
    {"viewer_double_sided_long_run", Lights::kViewer, kShaded, 160, 0, 32, 0, 0, 37},
    {"viewer_specular", Lights::kViewer, kSingle, 200, 300, 0, 0, 0, 16},
    {"negative_strengths", Lights::kViewer, kShaded, -300, -500, -40, 0, 0, 17},
    {"six_directional", Lights::kSixDirectional, kShaded, 256, 64, 0, 0, 0, 33},
    {"point_lights_and_fog", Lights::kPointAndFog, kSingle, 256, 128, 0, 0, 0, 20},
    {"transparent", Lights::kViewer, kShaded, 256, 0, 0, 100, 0, 5},
    {"transparency_depth", Lights::kViewer, kShaded, 256, 0, 0, 20, 300, 9},
    {"textured_transparent", Lights::kViewer, kShaded | kSurfaceTextureMapping, 256, 0, 0, 90, 0,
     4},
    {"textured_transparency_depth", Lights::kViewer, kShaded | kSurfaceTextureMapping, 256, 0, 0, 0,
     -200, 4},
    {"no_lights", Lights::kNone, kShaded, 256, 0, 10, 0, 0, 3},
    {"unshaded", Lights::kViewer, kSurfaceOneSided, 256, 0, 0, 50, 0, 3},
};

using rendertest::Numbers;

class LightVerticesTest : public PipelineTest {
protected:
    // Builds the chosen set and hands it to the context. The cases share one context, so each call
    // has to replace the set before it entirely; with kNone the count is 0.
    void SetLightSet(Lights set) {
        std::vector<E3DLight> l;
        switch (set) {
        case Lights::kViewer:
            l.push_back({kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0});
            l.push_back({kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {1, 1, 1}, 0});
            break;
        case Lights::kSixDirectional:
            l.push_back({kE3DLightAmbient, 0x203040, 0, 0, {0, 0, 0}, 0});
            // Each light gets its own colour, strength and direction, so that mixing up two of
            // them changes the sum. The colours rise by 0x10 per channel up to 0x80B0F0 for the
            // last, without a carry from one channel into the next.
            for (int i = 0; i < 6; ++i) {
                const float f = static_cast<float>(i);
                l.push_back({kE3DLightDirectional,
                             0x3060A0u + 0x101010u * static_cast<unsigned>(i),
                             0.3f + 0.1f * f,
                             0,
                             {f - 2.5f, 1.0f - f * 0.4f, 0.5f + f},
                             0});
            }
            break;
        case Lights::kPointAndFog:
            l.push_back({kE3DLightAmbient, 0x101010, 0, 0, {0, 0, 0}, 0});
            l.push_back({kE3DLightPoint, 0xFF8040, 40.0f, 0, {10, -20, 30}, 0});
            // Placed between the two point lights, so the kinds do not arrive grouped together.
            l.push_back({kE3DLightDirectional, 0x80FF80, 0.5f, 0, {0, 0, 1}, 0});
            l.push_back({kE3DLightPoint, 0x4080FF, 25.0f, 0, {-30, 5, 80}, 0});
            l.push_back({kE3DLightFog, 0x608090, 120.0f, 0, {0, 0, 0}, 0});
            break;
        case Lights::kNone:
            break;
        }
        ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, static_cast<std::uint32_t>(l.size()), l.data()),
                  0);
    }
};

// Lights the same vertices three ways: as one run, one by one through the context's entry, and one
// by one through the plain routine. The run must equal the context's result and that must equal
// the plain one, so a mismatch tells whether the run handling or the family's arithmetic differs.
TEST_P(LightVerticesTest, RunsLightAsSingleVertices) {
    for (const LightCase& c : kCases) {
        SetLightSet(c.lights);
        E3DSurfaceAttribute s = rendertest::ShadedSurface();
        s.flags = c.flags;
        s.diffuse = c.diffuse;
        s.specular = c.specular;
        s.ambient = c.ambient;
        s.transparency = c.transparency;
        s.transparencyDepth = c.transparencyDepth;
        // Seeded anew for each case, so every case draws from the same sequence and a failure
        // repeats exactly, whichever cases ran before.
        Numbers random(12345);
        std::vector<E3DVector> normals(c.vertices);
        std::vector<E3DVector> positions(c.vertices);
        std::vector<E3DColourPair> pairs(c.vertices);
        for (std::uint32_t i = 0; i < c.vertices; ++i) {
            E3DVector n{random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1), 0};
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // Scaled to unit length, since the components are drawn independently.
            normals[i] = {n.x / length, n.y / length, n.z / length, 0};
            // Depths on both sides of the fog distance.
            positions[i] = {random.Next(-60, 60), random.Next(-60, 60), random.Next(2, 200), 0};
            pairs[i] = {random.Word() & 0xFFFFFF, random.Word() & 0xFFFFFF};
        }
        // Lighting overwrites the colour pairs in place. The originals stay in pairs, because both
        // single-vertex calls and the unshaded check below need the unlit colours again.
        std::vector<E3DColourPair> run = pairs;
        // The run routine is picked directly by family, to match the family whose LightVertex
        // entry the context uses under the current mask.
        const auto lightRun = Sse() ? LightVerticesSse : LightVerticesPlain;
        ASSERT_EQ(lightRun(rc_, &s, normals.data(), positions.data(), run.data(), c.vertices), 0);
        for (std::uint32_t i = 0; i < c.vertices; ++i) {
            // The context's own entry, and the plain routine as the reference of both.
            E3DColourPair single = pairs[i];
            ASSERT_EQ(rc_->ops.LightVertex(rc_, &s, &normals[i], &positions[i], &single), 0);
            E3DColourPair reference = pairs[i];
            ASSERT_EQ(LightVertexPlain(rc_, &s, &normals[i], &positions[i], &reference), 0);
            EXPECT_EQ(run[i].word0, single.word0) << c.name << " vertex " << i;
            EXPECT_EQ(run[i].word1, single.word1) << c.name << " vertex " << i;
            EXPECT_EQ(single.word0, reference.word0) << c.name << " vertex " << i;
            EXPECT_EQ(single.word1, reference.word1) << c.name << " vertex " << i;
        }
        if ((c.flags & kSurfaceShadingMask) == 0) {
            for (std::uint32_t i = 0; i < c.vertices; ++i) {
                // Only word1 is held to its input value here. The unshaded case also sets a
                // transparency of 50, and word0 is covered just by the comparisons above.
                EXPECT_EQ(run[i].word1, pairs[i].word1) << c.name << ": unshaded stays unlit";
            }
        }
    }
}

// With a count of zero the routine must succeed without needing the normal and position arrays,
// which are null here. The lights and the shaded surface are real, so only the count keeps the
// pair from being lit.
TEST_P(LightVerticesTest, EmptyRunTouchesNothing) {
    SetLightSet(Lights::kViewer);
    const E3DSurfaceAttribute s = rendertest::ShadedSurface();
    E3DColourPair pair{0x123456, 0x654321};
    const auto lightRun = Sse() ? LightVerticesSse : LightVerticesPlain;
    ASSERT_EQ(lightRun(rc_, &s, nullptr, nullptr, &pair, 0), 0);
    EXPECT_EQ(pair.word0, 0x123456u);
    EXPECT_EQ(pair.word1, 0x654321u);
}

// Runs both tests once for each processor mask, so the run routines of both families are compared
// with the plain single-vertex reference.
INSTANTIATE_TEST_SUITE_P(Families, LightVerticesTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
