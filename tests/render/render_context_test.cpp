/*
 * Checks how a render context is created, bound to a frame and reset. The tests work through its
 * table of function pointers, rc->ops, whose entries come from a plain or an SSE family picked by
 * the processor mask, at creation and again in BeginFrame. BeginFrame also takes the images, clip
 * rectangle and view and clears the environment and lights, so those have to be set after it.
 * ReleaseContext ends the context, and the images are deleted after that.
 */
#include <bit>
#include <cmath>

#include "render/transform_points.h"
#include "tests/render/pipeline_fixture.h"

namespace {

TEST(RenderContext, CreationFillsTheTableByTheMask) {
    for (std::uint32_t mask : zektest::kProcessorMasks) {
        // The mask is in force while the context is created, and the context is released before
        // the scope ends.
        zektest::ProcessorMaskScope scope(mask);
        E3DRenderContext* rc = CreateRenderContext();
        ASSERT_NE(rc, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rc) % 16, 0u);
        // Compared as bits, so the defaults must be exact: 0x3F800000 is 1.0f and 0x4F800000 is 2
        // to the 32nd, 4294967296.0f.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rc->nearZ), 0x3F800000u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rc->farZ), 0x4F800000u);
        const bool sse = mask != zektest::kPlainMask;
        EXPECT_EQ(rc->ops.TransformPoints, sse ? TransformPointsSse : TransformPointsPlain);
        EXPECT_EQ(rc->ops.PreparePrimitive, sse ? PreparePrimitiveSse : PreparePrimitivePlain);
        EXPECT_EQ(rc->ops.ProjectPrimitive, sse ? ProjectPrimitiveSse : ProjectPrimitivePlain);
        EXPECT_EQ(rc->ops.ModulatePrimitive, sse ? ModulatePrimitiveSse : ModulatePrimitivePlain);
        EXPECT_EQ(rc->ops.GetPrimitiveBounds,
                  sse ? GetPrimitiveBoundsSse : GetPrimitiveBoundsPlain);
        EXPECT_EQ(rc->ops.LightVertex, sse ? LightVertexSse : LightVertexPlain);
        EXPECT_EQ(rc->ops.ProjectPoints, sse ? ProjectPointsSse : ProjectPointsPlain);
        for (void* unused : rc->ops.unused20_23) {
            EXPECT_EQ(unused, nullptr);
        }
        EXPECT_EQ(rc->ops.ReleaseContext(rc), 0);
    }
}

TEST(RenderContext, BeginFrameChoosesTheFamilyAgain) {
    ZEKImageInfo* target = CreateImageBuffer(1, 16, 8, 32, 0);
    E3DRenderContext* rc = nullptr;
    {
        // This scope ends at the closing brace, while rc is declared outside it and lives on with
        // the SSE table.
        zektest::ProcessorMaskScope scope(zektest::kSseMask);
        rc = CreateRenderContext();
    }
    zektest::ProcessorMaskScope plain(zektest::kPlainMask);
    // A new mask alone does not touch an existing table; the entries change when BeginFrame runs.
    EXPECT_EQ(rc->ops.PreparePrimitive, PreparePrimitiveSse);
    ASSERT_EQ(rc->ops.BeginFrame(rc, target, nullptr, nullptr, rendertest::kView), 0);
    EXPECT_EQ(rc->ops.PreparePrimitive, PreparePrimitivePlain);
    EXPECT_EQ(rc->ops.SetTransform, SetTransformPlain);
    rc->ops.ReleaseContext(rc);
    static_cast<void>(DeleteImageBuffer(target));
}

TEST(RenderContext, BeginFrameBindsImagesClipAndView) {
    ZEKImageInfo* target = CreateImageBuffer(1, 16, 8, 32, 0);
    ZEKImageInfo* depth = CreateImageBuffer(1, 16, 8, 32, 0);
    // One column narrower than the target, which is enough for BeginFrame to return 1 when it is
    // passed as the depth image.
    ZEKImageInfo* small = CreateImageBuffer(1, 15, 8, 32, 0);
    E3DRenderContext* rc = CreateRenderContext();
    EXPECT_EQ(rc->ops.BeginFrame(rc, target, nullptr, small, rendertest::kView), 1);
    EXPECT_EQ(rc->ops.BeginFrame(rc, nullptr, nullptr, nullptr, rendertest::kView),
              kbxErrorInvalidParameter);
    struct Row {
        ZEKRect in;
        ZEKRect out;
    };
    // Right and bottom are inclusive. Swapped edges are put in order, and a rectangle that reaches
    // outside is cut to the 16 x 8 target.
    for (Row row : {Row{{3, 2, 9, 5}, {3, 2, 9, 5}}, Row{{9, 5, 3, 2}, {3, 2, 9, 5}},
                    Row{{-4, -1, 40, 30}, {0, 0, 15, 7}}}) {
        ASSERT_EQ(rc->ops.BeginFrame(rc, target, &row.in, depth, rendertest::kView), 0);
        EXPECT_EQ(rc->clip.left, row.out.left);
        EXPECT_EQ(rc->clip.top, row.out.top);
        EXPECT_EQ(rc->clip.right, row.out.right);
        EXPECT_EQ(rc->clip.bottom, row.out.bottom);
    }
    // Without a clip rectangle the whole target is used: the last column is 16 - 1 = 15 and the
    // last row 8 - 1 = 7.
    ASSERT_EQ(rc->ops.BeginFrame(rc, target, nullptr, depth, rendertest::kView), 0);
    EXPECT_EQ(rc->clip.right, 15);
    EXPECT_EQ(rc->clip.bottom, 7);
    EXPECT_EQ(rc->cx, rendertest::kView[0]);
    EXPECT_EQ(rc->d, rendertest::kView[2]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rc->columnBuffer) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rc->spanBuffer) % 16, 0u);
    // The image-surface interface reports the same target.
    ZEKDrawingOperations* surface = rc->ops.GetSurface(rc);
    // The surface is not a separate object: its table starts 24 pointers into rc->ops, and the
    // same address is passed back as the drawing context. Adding or removing an entry before that
    // slot breaks this layout.
    EXPECT_EQ(static_cast<void*>(surface),
              static_cast<void*>(reinterpret_cast<void**>(&rc->ops) + 24));
    ZEKTargetRect area{};
    surface->GetTargetRect(reinterpret_cast<ZEKDrawingContext*>(surface), &area);
    EXPECT_EQ(area.target, target);
    EXPECT_EQ(area.depth, depth);
    EXPECT_EQ(area.right, 15);
    EXPECT_EQ(surface->ReleaseDrawingContext(reinterpret_cast<ZEKDrawingContext*>(surface)), 0);
    // Flags and depth range are plain words.
    rc->ops.SetRenderFlags(rc, 0x80000003u);
    EXPECT_EQ(rc->ops.GetRenderFlags(rc), 0x80000003u);
    EXPECT_EQ(rc->ops.SetDepthRange(rc, 2.0f, 50.0f), 0);
    EXPECT_EQ(rc->nearZ, 2.0f);
    EXPECT_EQ(rc->farZ, 50.0f);
    rc->ops.ReleaseContext(rc);
    for (ZEKImageInfo* image : {target, depth, small}) {
        static_cast<void>(DeleteImageBuffer(image));
    }
}

TEST(RenderContext, EnvironmentAndLightsResetByBeginFrame) {
    ZEKImageInfo* target = CreateImageBuffer(1, 16, 8, 32, 0);
    E3DRenderContext* rc = CreateRenderContext();
    ASSERT_EQ(rc->ops.BeginFrame(rc, target, nullptr, nullptr, rendertest::kView), 0);
    // A quarter turn about z with scale 2: the inverse turns back and halves.
    E3DMatrix m{};
    m.m[0][1] = -2.0f;
    m.m[1][0] = 2.0f;
    m.m[2][2] = 2.0f;
    ZEKImageInfo* images[6] = {target, nullptr, nullptr, nullptr, nullptr, target};
    ASSERT_EQ(rc->ops.SetEnvironment(rc, &m, images), 0);
    // The inverse of a rotation with scale 2 is its transpose divided by 4: [0][1] is m[1][0] / 4
    // = 2 / 4 = 0.5, and [1][0] is -2 / 4 = -0.5.
    EXPECT_FLOAT_EQ(rc->environment[0][1], 0.5f);
    EXPECT_FLOAT_EQ(rc->environment[1][0], -0.5f);
    EXPECT_FLOAT_EQ(rc->environment[2][2], 0.5f);
    EXPECT_EQ(rc->environmentImages[5], target);
    const E3DLight light{kE3DLightDirectional, 0xFFFFFF, 1.0f, 0, {0, 0, 1}, 0};
    ASSERT_EQ(rc->ops.SetLights(rc, nullptr, 1, &light), 0);
    EXPECT_EQ(rc->lights.directionalCount, 1u);
    // Beginning another frame, even on the same target, brings back the identity matrix and drops
    // the environment images and lights.
    ASSERT_EQ(rc->ops.BeginFrame(rc, target, nullptr, nullptr, rendertest::kView), 0);
    EXPECT_EQ(rc->environment[0][0], 1.0f);
    EXPECT_EQ(rc->environment[0][1], 0.0f);
    EXPECT_EQ(rc->environmentImages[5], nullptr);
    EXPECT_EQ(rc->lights.directionalCount, 0u);
    EXPECT_EQ(rc->lights.directional, nullptr);
    rc->ops.ReleaseContext(rc);
    static_cast<void>(DeleteImageBuffer(target));
}

} // namespace
