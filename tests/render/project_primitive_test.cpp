/*
 * Checks the projection stage: near clipping, depth rejection, the screen mapping of polygons,
 * planes, sprites and loose points, and the bounding rectangle of projected primitives. Polygon
 * tests install a vertex table, build a block of indices into it and run preparing and projecting
 * together; plane and sprite tests fill a record by hand and pass it straight to ProjectPrimitive.
 * Expected values follow from x = 64 + 100 * X / Z and y = 48 + 100 * Y / Z, a picture of columns
 * 0 to 127 and rows 0 to 95, and a near distance of 1. Each test runs once per processor mask, and
 * the results agree between families except for off-screen rejection.
 */
#include <vector>

#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;
using rendertest::PolygonBlock;

class ProjectTest : public PipelineTest {
protected:
    E3DSurfaceAttribute surface_{}; // unshaded: lighting leaves the colours
    // Builds a plane record for nx * x + ny * y + nz * z + w = 0, so (0, 0, 1, -50) is the wall z
    // = 50. No corners or colours are set, because projection has to derive them. The record
    // points at the fixture's surface_, so colours set there later still reach it.
    E3DRenderPrimitive Plane(float nx, float ny, float nz, float w) {
        E3DRenderPrimitive r{};
        r.kind = E3D_PRIM_PLANE;
        r.surface = &surface_;
        r.plane[0] = nx;
        r.plane[1] = ny;
        r.plane[2] = nz;
        r.plane[3] = w;
        return r;
    }
};

TEST_P(ProjectTest, NearClippingTurnsATriangleIntoAQuad) {
    // Only vertex 2, at z = 0.5, lies in front of the near distance, so two edges cross it and
    // three vertices become four.
    Tables({{-1, -1, 2, 0}, {1, -1, 2, 0}, {0, 2, 0.5f, 0}});
    std::vector<E3DPolygonVertex> e = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    e[0].SetColours(0x000000, 0x0000FF);
    e[1].SetColours(0x000000, 0x00FF00);
    e[2].SetColours(0xFFFFFF, 0xFF0000);
    const PolygonBlock tri(E3D_PRIM_VERTEX_COLORS, &surface_, e);
    const E3DRenderPrimitive* r = PrepareAndProject(tri.get());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->vertexCount, 4u);
    EXPECT_EQ(r->projectedCount, 4u);
    // Order: the crossing of edge 2 -> 0, vertex 0, vertex 1, the crossing of 1 -> 2.
    EXPECT_EQ(r->positions[0].z, 1.0f);
    EXPECT_EQ(r->positions[1].x, -1.0f);
    EXPECT_EQ(r->positions[2].x, 1.0f);
    EXPECT_EQ(r->positions[3].z, 1.0f);
    // t = (1 - 0.5) / (2 - 0.5) = 1/3 from vertex 2 towards vertex 0.
    EXPECT_FLOAT_EQ(r->positions[0].x, -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(r->positions[0].y, 1.0f);
    // Colours: c_a + ((c_b - c_a) * 85 >> 8) with w = round(256 / 3) = 85.
    EXPECT_EQ(r->colours[0].word1, 0xAA0000u | ((0xFF * 85) >> 8));
    // The shift rounds down, also for negative differences: -255 * 85 = -21675, shifted gives -85,
    // and 255 - 85 = 170 = 0xAA. Dividing with truncation would give 0xAB.
    EXPECT_EQ(r->colours[0].word0, 0xAAAAAAu);
    EXPECT_EQ(r->colours[1].word1, 0x0000FFu);
    // Every vertex is projected.
    EXPECT_FLOAT_EQ(r->projected[1].x, 64.0f + -1.0f * 100.0f / 2.0f);
    // This is y = -2, above the picture: projected points are not clamped to the clip rectangle.
    EXPECT_FLOAT_EQ(r->projected[1].y, 48.0f + -1.0f * 100.0f / 2.0f);
}

TEST_P(ProjectTest, BehindTheNearPlaneOrBeyondFarIsRejected) {
    Tables({{-1, -1, 0.5f, 0}, {1, -1, 0.5f, 0}, {0, 1, 0.9f, 0}});
    const PolygonBlock tri(0, &surface_, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}});
    EXPECT_EQ(PrepareAndProject(tri.get()), nullptr);
    // The block holds only indices, so the same triangle now reads the new table. Acceptance at z
    // = 20 shows that the null result below comes from the far distance of 19 alone.
    Tables({{-1, -1, 20, 0}, {1, -1, 20, 0}, {0, 1, 20, 0}});
    EXPECT_NE(PrepareAndProject(tri.get()), nullptr);
    ASSERT_EQ(rc_->ops.SetDepthRange(rc_, 1.0f, 19.0f), 0);
    EXPECT_EQ(PrepareAndProject(tri.get()), nullptr);
}

TEST_P(ProjectTest, OffScreenPolygonsOnlyTheSseFamilyRejects) {
    // Entirely left of the clip rectangle (x < 0 on screen), then touching column 0
    // from the left (max x == left).
    for (float right : {-30.0f, -25.6f}) {
        // -30 lands on 64 - 75 = -11, and -25.6 on 64 - 64 = 0, the left edge itself.
        const float x = right; // projected x = 64 + x * 100 / 40
        Tables({{x - 10.0f, -1, 40, 0}, {x, -1, 40, 0}, {x, 1, 40, 0}});
        const PolygonBlock tri(0, &surface_, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}});
        const E3DRenderPrimitive* r = PrepareAndProject(tri.get());
        // Families differ in the result here, not just in speed: the other one still returns a
        // record for a polygon that covers no column.
        if (Sse()) {
            EXPECT_EQ(r, nullptr) << right;
        } else {
            EXPECT_NE(r, nullptr) << right;
        }
    }
}

TEST_P(ProjectTest, PlaneQuadrilateralIsBoundedByItsHorizon) {
    struct Row {
        const char* name;
        float nx, ny, nz, w;
        bool visible;
        E3DScreenPoint quad[4];
    };
    // Along the ray through a pixel, with direction d = ((x - 64) / 100, (y - 48) / 100, 1), the
    // plane lies at depth -w / (n . d), and only positive depths are visible. The horizon is where
    // n . d = 0: for the normal (0, -0.6, -0.8) that is y = 48 - 133.3, above the picture. Every
    // pixel then has the same sign, so w = 10 fills the picture and w = -10 leaves nothing.
    const Row rows[] = {
        {"floor: below the horizon", 0, -1, 0, 10, true, {{0, 48}, {127, 48}, {127, 95}, {0, 95}}},
        {"ceiling: above the horizon", 0, -1, 0, -10, true, {{0, 0}, {127, 0}, {127, 48}, {0, 48}}},
        {"horizon above the picture",
         0,
         -0.6f,
         -0.8f,
         10,
         true,
         {{0, 0}, {127, 0}, {127, 95}, {0, 95}}},
        {"horizon above, visible part above it", 0, -0.6f, -0.8f, -10, false, {}},
        {"wall to the right", 1, 0, 0, -5, true, {{64, 0}, {127, 0}, {127, 95}, {64, 95}}},
        {"wall to the left", 1, 0, 0, 5, true, {{0, 0}, {64, 0}, {64, 95}, {0, 95}}},
        {"wall facing the eye", 0, 0, 1, -50, true, {{0, 0}, {127, 0}, {127, 95}, {0, 95}}},
        {"wall behind the eye", 0, 0, 1, 50, false, {}},
    };
    surface_.multiplyColour = 0x112233;
    surface_.addColour = 0x445566;
    for (const Row& row : rows) {
        E3DRenderPrimitive plane = Plane(row.nx, row.ny, row.nz, row.w);
        const E3DRenderPrimitive* r = rc_->ops.ProjectPrimitive(rc_, heap_, &plane);
        ASSERT_EQ(r != nullptr, row.visible) << row.name;
        if (r == nullptr) {
            continue;
        }
        ASSERT_EQ(r->projectedCount, 4u) << row.name;
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(r->projected[k].x, row.quad[k].x) << row.name << " corner " << k;
            EXPECT_NEAR(r->projected[k].y, row.quad[k].y, 1e-4f) << row.name << " corner " << k;
            // An unshaded surface hands its multiply colour to word0 and its add colour to word1,
            // alike at all four corners.
            EXPECT_EQ(r->colours[k].word0, 0x112233u);
            EXPECT_EQ(r->colours[k].word1, 0x445566u);
        }
    }
    // Without a surface the colours fall back to neutral ones: multiply by white, add black.
    E3DRenderPrimitive bare = Plane(0, 0, 1, -50);
    bare.surface = nullptr;
    const E3DRenderPrimitive* r = rc_->ops.ProjectPrimitive(rc_, heap_, &bare);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->colours[0].word0, 0xFFFFFFu);
    EXPECT_EQ(r->colours[0].word1, 0u);
}

TEST_P(ProjectTest, SpritesAndPoints) {
    E3DRenderPrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.centroid = {10, -20, 50, 0};
    // A sprite is projected in place: the same record comes back with screenX and screenY filled
    // in, here 84 and 8.
    ASSERT_EQ(rc_->ops.ProjectPrimitive(rc_, heap_, &sprite), &sprite);
    EXPECT_FLOAT_EQ(sprite.screenX, 64.0f + 10.0f * 100.0f / 50.0f);
    EXPECT_FLOAT_EQ(sprite.screenY, 48.0f - 20.0f * 100.0f / 50.0f);
    sprite.centroid.z = 4294967296.0f;
    EXPECT_NE(rc_->ops.ProjectPrimitive(rc_, heap_, &sprite), nullptr) << "far itself is inside";
    sprite.centroid.z = 0.999f;
    EXPECT_EQ(rc_->ops.ProjectPrimitive(rc_, heap_, &sprite), nullptr);

    // Widths 0, 1, 2, 3 (the SSE routine's pairs and tail).
    const E3DVector src[3] = {{1, 2, 4, 0}, {-3, 5, 8, 0}, {7, 7, 7, 0}};
    for (std::uint32_t n = 0; n <= 3; ++n) {
        // One slot more than the longest run, so that dst[n] is a valid sentinel even for n = 3.
        E3DScreenPoint dst[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
        ASSERT_EQ(rc_->ops.ProjectPoints(rc_, dst, src, n), 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Exact comparison works because these quotients have exact float values, such as -300
            // / 8 = -37.5. Point 0 gives y = 98, past the last row, and is still written.
            EXPECT_EQ(dst[i].x, 64.0f + src[i].x * 100.0f / src[i].z) << n;
            EXPECT_EQ(dst[i].y, 48.0f + src[i].y * 100.0f / src[i].z) << n;
        }
        EXPECT_EQ(dst[n].x, -1.0f) << "nothing written past the end";
    }
}

TEST_P(ProjectTest, PrimitiveBounds) {
    E3DScreenPoint a[3] = {{10.5f, 20.25f}, {30.0f, 5.0f}, {12.0f, 40.75f}};
    E3DRenderPrimitive tri{};
    tri.projectedCount = 3;
    tri.projected = a;
    // The null entry must be skipped, not read; a count of 1 below leaves it as the whole list.
    E3DRenderPrimitive* list[2] = {nullptr, &tri};
    ZEKRect out{};
    ASSERT_EQ(rc_->ops.GetPrimitiveBounds(rc_, &out, list, 2), 0);
    // Fractions are dropped on all four sides, the far ones included: 40.75 gives bottom 40, not
    // 41.
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.top, 5);
    EXPECT_EQ(out.right, 30);
    EXPECT_EQ(out.bottom, 40);
    // Nothing: the clip rectangle's far corners (an inverted rectangle).
    ASSERT_EQ(rc_->ops.GetPrimitiveBounds(rc_, &out, list, 1), 0);
    EXPECT_EQ(out.left, 127);
    EXPECT_EQ(out.top, 95);
    EXPECT_EQ(out.right, 0);
    EXPECT_EQ(out.bottom, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, ProjectTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
