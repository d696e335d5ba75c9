/*
 * Checks how model polygons, sprites and planes are turned into render primitives on the frame
 * heap, or rejected with a null result. A test installs vertex and normal tables, builds a
 * primitive that refers to them by index, calls Prepare and inspects the record. Because a block
 * holds indices and a surface pointer, the same block can be prepared again after the tables or
 * the surface change. Parameterised tests run under each processor mask, and Sse() picks the
 * expected value where the two families differ in thresholds, precision or level of detail. The
 * remaining tests call the family templates directly.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/detail/family_plain.h"
#include "render/detail/family_sse.h"
#include "render/detail/prepare_primitive.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;
using rendertest::PolygonBlock;

struct V3 {
    double x, y, z;
};

// Rounds to single precision as the last step, so the geometry worked out in double reaches the
// tables with one rounding per coordinate. The fourth float is 0.
E3DVector At(V3 v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f};
}

// Entry i refers to vertex i and normal firstNormal + i, with texel (0, 0). Entries(3, 2), for
// example, pairs vertices 0 to 2 with normals 2 to 4, so the tables must reach that far when
// normals are used.
std::vector<E3DPolygonVertex> Entries(std::uint32_t n, std::uint32_t firstNormal = 0) {
    std::vector<E3DPolygonVertex> e(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        e[i] = {i, firstNormal + i, 0.0f, 0.0f};
    }
    return e;
}

class PrepareTest : public PipelineTest {
protected:
    E3DSurfaceAttribute surface_ = rendertest::ShadedSurface();
    // A triangle at depth 10 whose plane is tilted so that |w| / |centroid| = k.
    void TiltedTriangle(double k) {
        // n is a unit normal, and e1 and e2 = n x e1 span the plane at right angles to it. The
        // corners lie on a unit circle around (0, 0, 10), so the centroid is that point and |w| =
        // |n . centroid| = 10k. Dividing by the centroid's length of 10 gives exactly the ratio k
        // under test.
        const V3 n{std::sqrt(1.0 - k * k), 0.0, -k};
        const V3 e1{0.0, 1.0, 0.0};
        const V3 e2{n.y * e1.z - n.z * e1.y, n.z * e1.x - n.x * e1.z, n.x * e1.y - n.y * e1.x};
        const double s = std::sqrt(3.0) / 2.0;
        Tables(
            {At({e1.x, e1.y, 10.0 + e1.z}),
             At({-0.5 * e1.x + s * e2.x, -0.5 * e1.y + s * e2.y, 10.0 - 0.5 * e1.z + s * e2.z}),
             At({-0.5 * e1.x - s * e2.x, -0.5 * e1.y - s * e2.y, 10.0 - 0.5 * e1.z - s * e2.z})});
    }
};

TEST_P(PrepareTest, PolygonGetsPositionsCentroidAndPlane) {
    // The fourth floats are 7 so that a plain copy of the table entries would be noticed. Lifting
    // vertex 2 to 12 moves the centroid to (10 + 10 + 12 + 10) / 4 = 10.5 without moving the
    // plane.
    Tables({{-1, -1, 10, 7}, {1, -1, 10, 7}, {1, 1, 12, 7}, {-1, 1, 10, 7}});
    const PolygonBlock quad(0, &surface_, Entries(4));
    const E3DRenderPrimitive* r = Prepare(quad.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertexCount, 4u);
    EXPECT_EQ(r->positions[2].z, 12.0f);
    EXPECT_EQ(r->positions[2].w, 0.0f) << "fourth float cleared";
    EXPECT_FLOAT_EQ(r->centroid.z, 10.5f);
    // The plane comes from vertices 0, 1 and 3 (the lifted vertex 2 plays no part):
    // (2, 0, 0) x (0, 2, 0) points along +z.
    const float tolerance = Sse() ? 1e-3f : 1e-6f;
    EXPECT_NEAR(r->plane[0], 0.0f, tolerance);
    EXPECT_NEAR(r->plane[1], 0.0f, tolerance);
    EXPECT_NEAR(r->plane[2], 1.0f, tolerance);
    // The plane's fourth term is the normal times a point at depth 10, so an error in the normal
    // reaches it ten times larger.
    EXPECT_NEAR(r->plane[3], -10.0f, 10 * tolerance);
    // Without normals every vertex carries the plane normal; colours from the surface.
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Compared exactly although plane[2] itself is only near 1: each vertex must hold the same
        // computed value, not one normalised separately.
        EXPECT_EQ(r->normals[i].z, r->plane[2]);
        EXPECT_EQ(r->colours[i].word0, 0xFFFFFFu);
        EXPECT_EQ(r->colours[i].word1, 0xFFFFFFu);
    }
    EXPECT_EQ(r->kind, 0u);
    EXPECT_EQ(r->surface, &surface_);
}

TEST_P(PrepareTest, PlaneIndicesFollowTheVertexCount) {
    // (5n + 8) / 16 and (5n + 4) / 8.
    struct Row {
        std::uint32_t n, i1, i2;
    };
    // Integer division rounds down: n = 5 gives 33 / 16 = 2 and 29 / 8 = 3. Together with vertex 0
    // the two indices are spread around the polygon, and for n = 3 they are simply the other two
    // corners.
    for (Row row : {Row{3, 1, 2}, Row{4, 1, 3}, Row{5, 2, 3}, Row{8, 3, 5}, Row{16, 5, 10}}) {
        EXPECT_EQ(render::detail::PlaneIndex1(row.n), row.i1) << row.n;
        EXPECT_EQ(render::detail::PlaneIndex2(row.n), row.i2) << row.n;
    }
}

TEST_P(PrepareTest, RejectsTooFewVerticesAndCollinearOnes) {
    Tables({{0, 0, 10, 0}, {1, 1, 10, 0}, {2, 2, 10, 0}});
    const PolygonBlock line(0, &surface_, Entries(2));
    EXPECT_EQ(Prepare(line.get()), nullptr);
    const PolygonBlock collinear(0, &surface_, Entries(3));
    EXPECT_EQ(Prepare(collinear.get()), nullptr);
    // An index outside the tables.
    const PolygonBlock wild(0, &surface_, {{0, 0, 0, 0}, {1, 0, 0, 0}, {9, 0, 0, 0}});
    EXPECT_EQ(Prepare(wild.get()), nullptr);
}

TEST_P(PrepareTest, DegenerateThresholdOfEachFamily) {
    // Right triangles of leg a: the normal's length is a^2.
    struct Row {
        double a;
        bool plainKeeps;
        bool sseKeeps;
    };
    // The normal lengths are 1e-2, 1e-6 and 1e-10, so the rows bracket each family's limit without
    // stating it. The middle row is the one on which the families disagree. The legs run along x
    // and y from 0, where such small steps survive single precision; added to the depth of 10 they
    // would be lost.
    for (Row row : {Row{1e-1, true, true}, Row{1e-3, true, false}, Row{1e-5, false, false}}) {
        Tables({At({0, 0, 10}), At({row.a, 0, 10}), At({0, row.a, 10})});
        const PolygonBlock tri(0, &surface_, Entries(3));
        const bool kept = Prepare(tri.get()) != nullptr;
        EXPECT_EQ(kept, Sse() ? row.sseKeeps : row.plainKeeps) << "leg " << row.a;
    }
}

TEST_P(PrepareTest, EdgeOnThresholdOfEachFamily) {
    struct Row {
        double k; // |w| / |centroid|
        bool plainKeeps;
        bool sseKeeps;
    };
    // Each limit is bracketed again: the plain family's lies between 0.015 and 0.03, the SSE
    // family's between 0.005 and 0.015. A change to either constant that crosses a row fails here.
    for (Row row : {Row{0.5, true, true}, Row{0.03, true, true}, Row{0.015, false, true},
                    Row{0.005, false, false}}) {
        TiltedTriangle(row.k);
        const PolygonBlock tri(0, &surface_, Entries(3));
        const bool kept = Prepare(tri.get()) != nullptr;
        EXPECT_EQ(kept, Sse() ? row.sseKeeps : row.plainKeeps) << "ratio " << row.k;
    }
}

// The edge-on test decides early where the margin allows; every decision must be
// the one the single-precision ratio gives, also at the limit itself and for
// values that are not finite.
TEST(EdgeOnTest, DecidesAsTheSinglePrecisionRatio) {
    // The family argument only carries its type, and k is that family's limit. Both families are
    // checked whatever the processor mask, since EdgeOn is called as a template and not through
    // the context.
    auto check = [](auto family, float k) {
        using Family = decltype(family);
        std::uint32_t state = 99;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        // Pairs of w and the squared centroid length. Some would break a shortcut that squares w:
        // 3e19 squared overflows a float and 1e-40 squared becomes 0. In the pair (2k, 4) the
        // ratio is k itself, which does not count as edge-on.
        std::vector<std::pair<float, float>> cases = {
            {0.0f, 0.0f},     {1.0f, 0.0f},         {0.0f, 4.0f},       {INFINITY, 1.0f},
            {1.0f, INFINITY}, {INFINITY, INFINITY}, {NAN, 1.0f},        {1.0f, NAN},
            {-3.0f, 9.0f},    {1e-40f, 1e-30f},     {1e-20f, 1e-44f},   {3e19f, 1e38f},
            {k * 2.0f, 4.0f}, {-k * 2.0f, 4.0f},    {k * 1000.0f, 1e6f}};
        for (int i = 0; i < 20000; ++i) {
            // Around the limit: w = k sqrt(cc) (1 + e), e down to a few ulps.
            const float cc = std::ldexp(0.5f + next(), static_cast<int>(next() * 80.0f) - 40);
            const float e = std::ldexp(next() - 0.5f, -static_cast<int>(next() * 26.0f));
            const float w = k * std::sqrt(cc) * (1.0f + e);
            // The sign alternates because the ratio uses |w|. The neighbours one float below and
            // above w are added too, since an early decision with too narrow a margin would go
            // wrong there first.
            cases.push_back({i % 2 == 0 ? w : -w, cc});
            cases.push_back({std::nextafter(w, 0.0f), cc});
            cases.push_back({std::nextafter(w, INFINITY), cc});
        }
        for (const auto& [w, cc] : cases) {
            // The reference for every case. A ratio that is not a number, as from 0 / 0, makes the
            // comparison false, so EdgeOn must then keep the polygon.
            const bool exact = std::fabs(w) / std::sqrt(cc) < k;
            EXPECT_EQ(render::detail::EdgeOn<Family>(w, cc), exact) << w << ", " << cc;
        }
    };
    check(render::detail::PlainFamily{}, render::detail::PlainFamily::kEdgeOn);
    check(render::detail::SseFamily{}, render::detail::SseFamily::kEdgeOn);
}

// The eye looks along +z, so normals with positive z point away from it. Normals 0 to 2 do so and
// normal 3 faces the eye. Their lengths differ from 1, apart from normal 2, which shows that
// preparation normalises them: z = 2 becomes 1 and z = -4 becomes -1.
TEST_P(PrepareTest, SingleSidedFacing) {
    Tables({{0, 0, 10, 0}, {1, 0, 10, 0}, {0, 1, 10, 0}},
           {{0, 0, 2, 0}, {0, 0, 3, 0}, {0, 0, 1, 0}, {0, 0, -4, 0}});
    surface_.flags |= kSurfaceOneSided;
    // All vertex normals point away from the eye: rejected.
    const PolygonBlock away(E3D_PRIM_NORMALS, &surface_, Entries(3));
    EXPECT_EQ(Prepare(away.get()), nullptr);
    // One vertex faces the eye: kept, with unit normals.
    const PolygonBlock one(E3D_PRIM_NORMALS, &surface_, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 0, 0}});
    const E3DRenderPrimitive* r = Prepare(one.get());
    ASSERT_NE(r, nullptr);
    const float tolerance = Sse() ? 1e-3f : 0.0f;
    EXPECT_NEAR(r->normals[0].z, 1.0f, tolerance);
    EXPECT_NEAR(r->normals[2].z, -1.0f, tolerance);
    // Without per-vertex normals no facing test is made.
    const PolygonBlock flat(0, &surface_, Entries(3));
    EXPECT_NE(Prepare(flat.get()), nullptr);
    // Double-sided surfaces keep back faces.
    surface_.flags &= ~kSurfaceOneSided;
    EXPECT_NE(Prepare(away.get()), nullptr);
}

TEST_P(PrepareTest, VertexColoursComeFromTheEntries) {
    Tables({{0, 0, 10, 0}, {1, 0, 10, 0}, {0, 1, 10, 0}});
    std::vector<E3DPolygonVertex> e = Entries(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // None of these colours is the surface's white, so a match shows that the entries were
        // used. The factor i + 1 also tells the vertices apart.
        e[i].SetColours(0x010203 * (i + 1), 0x102030 * (i + 1));
    }
    const PolygonBlock tri(E3D_PRIM_VERTEX_COLORS, &surface_, e);
    const E3DRenderPrimitive* r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r->colours[i].word0, 0x010203u * (i + 1));
        EXPECT_EQ(r->colours[i].word1, 0x102030u * (i + 1));
    }
}

// Gives the surface a full texture and emission image in slots 0 and 1 and the pair for distant
// polygons in slots 4 and 5. The tests tell the images apart by pointer. SetUp runs the base
// first, so the images are created under the mask, and TearDown deletes them before the base
// releases the context.
class TexturedPrepareTest : public PrepareTest {
protected:
    void SetUp() override {
        PrepareTest::SetUp();
        for (auto*& image : images_) {
            image = CreateImageBuffer(1, 64, 32, 32, 0);
        }
        surface_.flags |= kSurfaceTextureMapping;
        for (int slot : {0, 1, 4, 5}) {
            surface_.SetTexture(slot, images_[slot]);
        }
        surface_.SetSwitchDistance(10.0f);
        surface_.SetReductionScale(2);
        surface_.reserved2 = 0x1234;
        surface_.emissionWeight = 77;
        surface_.transparency = 100;
    }
    void TearDown() override {
        for (auto* image : images_) {
            static_cast<void>(DeleteImageBuffer(image));
        }
        PrepareTest::TearDown();
    }
    ZEKImageInfo* images_[6] = {};
};

TEST_P(TexturedPrepareTest, TextureAxesMapTexelsOntoThePlane) {
    // x covers 4 units while u covers 40 texels, and y covers 3 units over 30 texels, so each axis
    // is 0.1 per texel. The origin is the place of texel (0, 0), outside the triangle at about
    // (-1.5, -1.7, 8). Depth 8 is nearer than the switch distance of 10, which keeps the full
    // images.
    Tables({{-1, -1, 8, 0}, {3, -1, 8, 0}, {-1, 2, 8, 0}});
    std::vector<E3DPolygonVertex> e = Entries(3);
    e[0].u = 5;
    e[0].v = 7;
    e[1].u = 45;
    e[1].v = 7;
    e[2].u = 5;
    e[2].v = 37;
    const PolygonBlock tri(E3D_PRIM_TEXTURED, &surface_, e);
    const E3DRenderPrimitive* r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, E3D_PRIM_TEXTURED);
    EXPECT_EQ(r->texture, images_[0]);
    EXPECT_EQ(r->emission, images_[1]);
    EXPECT_EQ(r->surfaceWord, 0x1234u);
    EXPECT_EQ(r->emissionDegree, 77);
    EXPECT_EQ(r->transparency, 100) << "texture-mapped with depth 0: the surface's";
    for (int i = 0; i < 3; ++i) {
        const float u = e[i].u;
        const float v = e[i].v;
        EXPECT_NEAR(r->origin.x + u * r->du.x + v * r->dv.x, r->positions[i].x, 1e-4f) << i;
        EXPECT_NEAR(r->origin.y + u * r->du.y + v * r->dv.y, r->positions[i].y, 1e-4f) << i;
        EXPECT_NEAR(r->origin.z + u * r->du.z + v * r->dv.z, r->positions[i].z, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(r->du.x, 0.1f);
    EXPECT_FLOAT_EQ(r->dv.y, 0.1f);
}

TEST_P(TexturedPrepareTest, LevelOfDetailAtTheSwitchDistance) {
    // Centroid z equals the switch distance: the plain routine keeps the full
    // texture, the SSE routine switches (at least, not beyond).
    Tables({{-1, -1, 10, 0}, {3, -1, 10, 0}, {-1, 2, 10, 0}});
    std::vector<E3DPolygonVertex> e = Entries(3);
    e[1].u = 40;
    e[2].v = 30;
    const PolygonBlock tri(E3D_PRIM_TEXTURED, &surface_, e);
    const E3DRenderPrimitive* r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->texture, Sse() ? images_[4] : images_[0]);
    EXPECT_EQ(r->emission, Sse() ? images_[5] : images_[1]);
    // The full texture has 4 / 40 = 0.1 units per texel. With a reduction scale of 2 a texel of
    // the smaller image covers 2^2 = 4 times as much, hence 0.4.
    EXPECT_FLOAT_EQ(r->du.x, Sse() ? 0.4f : 0.1f) << "reduced axes grow by 2^k";
    // Beyond it both families switch.
    Tables({{-1, -1, 11, 0}, {3, -1, 11, 0}, {-1, 2, 11, 0}});
    r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->texture, images_[4]);
}

TEST_P(TexturedPrepareTest, RepeatedTexelBorrowsATurnedAxisAndUntexturedClearsTheBit) {
    Tables({{-1, -1, 8, 0}, {3, -1, 8, 0}, {-1, 2, 8, 0}});
    std::vector<E3DPolygonVertex> e = Entries(3);
    e[2].u = 10; // corners 0 and 1 share texel (0, 0)
    e[2].v = 20;
    const PolygonBlock tri(E3D_PRIM_TEXTURED, &surface_, e);
    const E3DRenderPrimitive* r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    // With two corners on one texel the texel differences (0, 0) and (10, 20) span no area, and
    // solving for the axes directly would divide by 0. The test asks for finite axes, not for
    // particular ones.
    EXPECT_TRUE(std::isfinite(r->du.x) && std::isfinite(r->dv.y));
    // The primitive is textured but its surface does not map textures: drawn plain.
    surface_.flags &= ~kSurfaceTextureMapping;
    r = Prepare(tri.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 0u);
    // Not the surface's 100: for an untextured surface LightVertex works the transparency into the
    // vertex colours, so carrying it here as well would apply it twice.
    EXPECT_EQ(r->transparency, 0);
    EXPECT_EQ(r->texture, nullptr);
}

TEST_P(TexturedPrepareTest, ReflectionPicksTheImagePairByTheReflectedRays) {
    surface_.flags = 2 | kSurfaceEnvironmentMap;
    // Three pairs of texture and emission: entries 0 and 1 are the spherical pair, 2 and 3 serve
    // rays going down, 4 and 5 rays going up. The null in entry 4 makes the last pair
    // recognisable.
    ZEKImageInfo* const env[6] = {images_[0], images_[1], images_[4],
                                  images_[5], nullptr,    images_[0]};
    E3DMatrix identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
    // With the identity matrix the rays keep their directions. On a plane of constant z, the ray
    // to (x, y, 10) is reflected to (x, y, -10), so the sign of each vertex's y decides the pair.
    ASSERT_EQ(rc_->ops.SetEnvironment(rc_, &identity, env), 0);
    // A plane seen head-on below the eye: every reflected ray goes down (+y).
    Tables({{-1, 5, 10, 0}, {1, 5, 10, 0}, {0, 6, 10, 0}});
    const PolygonBlock below(0, &surface_, Entries(3));
    const E3DRenderPrimitive* r = Prepare(below.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind & E3D_PRIM_TEXTURED, E3D_PRIM_TEXTURED);
    EXPECT_EQ(r->texture, images_[4]) << "pair 1 for y >= 0";
    // Straddling the eye's level: mixed signs, spherical pair 0.
    Tables({{-1, -1, 10, 0}, {1, -1, 10, 0}, {0, 1, 10, 0}});
    r = Prepare(below.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->texture, images_[0]);
    EXPECT_EQ(r->emission, images_[1]);
    // Above: pair 2 (images 4 and 5).
    Tables({{-1, -5, 10, 0}, {1, -5, 10, 0}, {0, -6, 10, 0}});
    r = Prepare(below.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(r->emission, images_[0]);
}

TEST(PrepareFamilies, ArctangentOfEachFamily) {
    // The SSE family's four-term series: atan(1) = 1 - 1/3 + 1/5 - 1/7.
    EXPECT_NEAR(render::detail::SseFamily::Atan2(1.0f, 1.0f), 0.7238095f, 1e-6f);
    EXPECT_NEAR(render::detail::PlainFamily::Atan2(1.0f, 1.0f), 0.7853982f, 1e-6f);
    // Quadrants and the reciprocal branch agree with atan2 to the series' accuracy.
    for (float y : {-3.0f, -0.2f, 0.0f, 0.5f, 4.0f}) {
        for (float x : {-2.0f, -0.1f, 0.3f, 5.0f}) {
            // The series is furthest off where |y| = |x|: 0.7854 - 0.7238 = 0.0616, just inside
            // the tolerance of 0.07.
            EXPECT_NEAR(render::detail::SseFamily::Atan2(y, x), std::atan2(y, x), 0.07f)
                << y << ", " << x;
        }
    }
}

TEST_P(PrepareTest, SpritesAndPlanes) {
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = &surface_;
    sprite.position = 0;
    sprite.size = 0;
    sprite.value[0] = 3.0f; // hot spot
    sprite.value[1] = 4.0f;
    sprite.value[2] = std::bit_cast<float>(200u); // transparency word
    sprite.value[3] = 0.5f;                       // angle
    // The sprite's position index refers to the vertex table and its size index to the normal
    // table, so (8, 6) is the size. It is scaled by view distance over depth, 100 / 50, to 16 by
    // 12.
    Tables({{1, 2, 50, 0}}, {{8, 6, 0, 0}});
    const E3DRenderPrimitive* r = Prepare(&sprite);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, E3D_PRIM_SPRITE);
    EXPECT_FLOAT_EQ(r->origin.x, 8.0f * 100.0f / 50.0f);
    EXPECT_FLOAT_EQ(r->origin.y, 6.0f * 100.0f / 50.0f);
    EXPECT_EQ(r->origin.z, 3.0f);
    EXPECT_EQ(r->transparency, 200);
    EXPECT_EQ(r->angle, 0.5f);
    EXPECT_EQ(r->centroid.z, 50.0f);
    EXPECT_EQ(r->texture, nullptr) << "the sprite has no texture reference";
    // Outside [near, far): rejected.
    for (float z : {0.5f, 4294967296.0f}) {
        Tables({{1, 2, z, 0}}, {{8, 6, 0, 0}});
        EXPECT_EQ(Prepare(&sprite), nullptr) << z;
    }
    Tables({{1, 2, 1.0f, 0}}, {{8, 6, 0, 0}});
    EXPECT_NE(Prepare(&sprite), nullptr) << "near itself is inside";

    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = &surface_;
    plane.origin = 0;
    plane.direction1 = 0;
    plane.direction2 = 1;
    plane.value[0] = 0.25f;
    plane.value[1] = std::bit_cast<float>(0x00336699u);
    // The plane's point is at depth 0, where a sprite would be rejected, and it must still be
    // kept. Its directions come from the normal table and stay unnormalised in du and dv.
    Tables({{0, 10, 0, 0}}, {{2, 0, 0, 0}, {0, 0, 3, 0}});
    r = Prepare(&plane);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, E3D_PRIM_PLANE);
    EXPECT_EQ(r->transparency, 0);
    const float tolerance = Sse() ? 1e-3f : 0.0f;
    // (2, 0, 0) x (0, 0, 3) = (0, -6, 0): normal (0, -1, 0), w = 10.
    EXPECT_NEAR(r->plane[1], -1.0f, tolerance);
    EXPECT_NEAR(r->plane[3], 10.0f, 10 * tolerance);
    EXPECT_EQ(r->planeFog, 0.25f);
    EXPECT_EQ(r->planeFogColour, 0x00336699u);
    EXPECT_EQ(r->du.x, 2.0f);
    EXPECT_EQ(r->dv.z, 3.0f);
}

// Records are written member by member into frame heap memory that is not cleared
// first: whatever an earlier frame left there must not show in any byte of a record
// or its arrays, before or after projection.
TEST_P(TexturedPrepareTest, RecordsDoNotDependOnWhatTheFrameHeapHeld) {
    E3DSurfaceAttribute plainSurface = rendertest::ShadedSurface();
    plainSurface.flags |= kSurfaceOneSided;
    std::vector<E3DVector> vertices;
    std::vector<E3DVector> normals;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // A fan around the view axis at depth 20..30; vertex 0 near the eye, so that
        // the 24-gon is cut by the near plane.
        const float a = 0.26f * static_cast<float>(i);
        // Steps of 0.26 take the 24 points to 5.98 radians, short of a full turn, so the outline
        // does not overlap itself. The normals point towards the eye, so the single-sided shapes
        // that use them pass the facing test.
        vertices.push_back({8 * std::cos(a), 8 * std::sin(a), i == 0 ? 0.5f : 20.0f + a, 0});
        normals.push_back({0.1f * std::cos(a), 0.1f * std::sin(a), -1.0f, 0});
    }
    Tables(vertices, normals);
    std::vector<E3DPolygonVertex> e = Entries(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        e[i].u = 10.0f * static_cast<float>(i);
        e[i].v = 7.0f * static_cast<float>(i * i);
    }
    std::vector<E3DPolygonVertex> coloured = Entries(4, 1);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Moves the coloured quad to vertices 4 to 7, away from vertex 0, so that one shape
        // reaches projection without being cut by the near plane.
        coloured[i].vertex = i + 4;
        coloured[i].SetColours(0x102030u * (i + 1), 0x605040u + i);
    }
    const PolygonBlock shapes[] = {
        PolygonBlock(E3D_PRIM_TEXTURED | E3D_PRIM_NORMALS, &surface_, e),
        PolygonBlock(E3D_PRIM_NORMALS, &plainSurface, Entries(3, 2)),
        PolygonBlock(E3D_PRIM_VERTEX_COLORS, &plainSurface, coloured),
        PolygonBlock(E3D_PRIM_NORMALS, &plainSurface, Entries(24)),
        PolygonBlock(0, &surface_, Entries(20)),
    };
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = &surface_;
    sprite.texture = images_[0];
    sprite.position = 5;
    sprite.size = 1;
    sprite.value[3] = 0.75f;
    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = &surface_;
    plane.origin = 3;
    plane.direction1 = 0;
    plane.direction2 = 2;
    std::vector<const E3DPrimitive*> list;
    for (const PolygonBlock& shape : shapes) {
        list.push_back(shape.get());
    }
    list.push_back(&sprite);
    list.push_back(&plane);

    auto bytes = [](std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    auto snapshot = [&](const E3DRenderPrimitive* r, std::vector<std::uint8_t>& out) {
        // Takes the raw record, padding and pointers included. The pointers can match between runs
        // because collect empties the heap and prepares the same list in the same order, so the
        // allocations must stay deterministic.
        bytes(out, r, sizeof *r);
        const std::uint32_t n = r->vertexCount;
        if (r->positions != nullptr) {
            bytes(out, r->positions, n * sizeof(E3DVector));
            bytes(out, r->normals, n * sizeof(E3DVector));
        }
        if (r->colours != nullptr) {
            bytes(out, r->colours, n * sizeof(E3DColourPair));
        }
        // Also reached before projection, so preparation has to write a null here. A pointer left
        // over from the fill would be followed to a wild address.
        if (r->projected != nullptr) {
            bytes(out, r->projected, r->projectedCount * sizeof(E3DScreenPoint));
        }
    };
    auto collect = [&](std::uint8_t fill) {
        // Fills 60000 bytes of the heap and hands them back, so that the records prepared next are
        // placed on top of the pattern.
        kbxStackHeapFree(heap_);
        void* old = kbxStackHeapAllocate(heap_, 60000);
        std::memset(old, fill, 60000);
        kbxStackHeapFree(heap_);
        std::vector<std::uint8_t> out;
        std::uint32_t kept = 0;
        for (const E3DPrimitive* p : list) {
            E3DRenderPrimitive* r = Prepare(p);
            if (r == nullptr) {
                // A one-byte mark for a rejected shape, so that a shape accepted in one run and
                // rejected in another changes the output.
                out.push_back(0xEE);
                continue;
            }
            snapshot(r, out);
            r = rc_->ops.ProjectPrimitive(rc_, heap_, r);
            if (r != nullptr) {
                snapshot(r, out);
                ++kept;
            }
        }
        // Guards against an empty success: if most of the seven primitives were rejected, the runs
        // would agree without having compared much.
        EXPECT_GE(kept, 5u) << "most shapes reach the picture";
        return out;
    };
    const std::vector<std::uint8_t> clean = collect(0x00);
    for (std::uint8_t fill : {0xFF, 0xA5, 0x7F}) {
        const std::vector<std::uint8_t> dirty = collect(fill);
        ASSERT_EQ(dirty.size(), clean.size()) << int(fill);
        std::size_t first = 0;
        // Looks for the first difference so that a failure reports its offset. The size check
        // above keeps the index inside both arrays.
        while (first < clean.size() && clean[first] == dirty[first]) {
            ++first;
        }
        EXPECT_EQ(first, clean.size()) << "first differing byte after a fill of " << int(fill);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PrepareTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);
INSTANTIATE_TEST_SUITE_P(Families, TexturedPrepareTest,
                         ::testing::ValuesIn(zektest::kProcessorMasks), rendertest::FamilyName);

} // namespace
