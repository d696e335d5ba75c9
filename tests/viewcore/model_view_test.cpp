/*
 * Checks how a ModelView turns settings, drags and model size into projection values, joint
 * matrices and images. The fixture gives every test a newly created view of 640 by 480 for one
 * processor. Settings are read into a copy, changed, handed back with SetSettings, and checked
 * after a ResizeView call. Drags go to the object, the light or the selected bone depending on the
 * current operation, and a new view starts by turning the object. Expected rotations are built
 * with the library's own matrix calls and compared element by element.
 */
#include "viewer/core/model_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "graphics/processor.h"
#include "render/render_context.h"
#include "tests/support/test_support.h"
#include "tests/viewcore/model_fixture.h"

namespace {

// Reads each matrix as 16 consecutive floats, so E3DMatrix must hold at least that many with
// nothing in between. The tolerance is absolute: 1e-6 suits rotation elements, which lie between
// -1 and 1, but would be too strict for large translations.
void ExpectMatrixNear(const E3DMatrix& a, const E3DMatrix& b) {
    const float* x = reinterpret_cast<const float*>(&a);
    const float* y = reinterpret_cast<const float*>(&b);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(x[i], y[i], 1e-6) << "element " << i;
    }
}

// The matrix starts zeroed, so an element that SetScaleMatrix did not write would still compare as
// 0 and not as leftover memory.
E3DMatrix Identity() {
    E3DMatrix m{};
    SetScaleMatrix(m, E3DVector3{1.0f, 1.0f, 1.0f});
    return m;
}

// Member order matters: mask_ is built before view_ and destroyed after it, so the processor mask
// covers the view's whole life, including Create in SetUp. The mask and the single processor keep
// the tests from depending on the machine's own setup.
class ModelViewTest : public testing::Test {
protected:
    void SetUp() override {
        ViewSettings s;
        s.processorCount = 1;
        ASSERT_EQ(view_.Create(s), kbxErrorSuccess);
    }
    zektest::ProcessorMaskScope mask_{zektest::kSseMask};
    ModelView view_;
};

// The first two values are the picture centre, 640 / 2 and 480 / 2. The third is the screen
// distance, half the height over the view ratio: 240 / 0.577350269 = 415.692. The object distance
// is 1.5 times the radius over the same ratio: 1.5 * 100 / 0.577350269 = 259.808. The eye sits
// that far back on negative z and looks at z 0.
TEST_F(ModelViewTest, DefaultViewOfRadius100) {
    const float* v = view_.GetViewParameters();
    EXPECT_FLOAT_EQ(v[0], 320.0f);
    EXPECT_FLOAT_EQ(v[1], 240.0f);
    EXPECT_NEAR(v[2], 415.692, 1e-3);
    EXPECT_NEAR(view_.GetObjectDistance(), 259.808, 1e-3);
    const E3DViewPointJoint& eye = view_.GetRenderer().GetViewPoint();
    EXPECT_NEAR(eye.eye.z, -259.808, 1e-3);
    EXPECT_EQ(eye.eye.x, 0.0f);
    EXPECT_EQ(eye.target.z, 0.0f);
}

TEST_F(ModelViewTest, ImagesAreScreenFrames) {
    const ZEKImageInfo* frame = view_.GetFrameImage();
    const ZEKImageInfo* depth = view_.GetDepthImage();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(frame->format, 1u);
    EXPECT_EQ(frame->bitsPerPixel, 32);
    // Stored bottom-up, as the window paints it.
    EXPECT_LT(frame->stride, 0);
    EXPECT_EQ(depth->format, 0x2005u);
    EXPECT_EQ(depth->width, 640);
    EXPECT_EQ(depth->height, 480);
}

// A zero width or height keeps the current one, so ResizeView(0, 0) serves to apply new settings
// without changing the size. With usePlacement set, screenZ and objectZ replace the computed
// 415.692 and 259.808.
TEST_F(ModelViewTest, ResizeKeepsSizeForZeroAndUsesPlacement) {
    ViewSettings s = view_.GetSettings();
    s.usePlacement = true;
    s.screenZ = 700.0;
    s.objectZ = 900.0;
    view_.SetSettings(s);
    ASSERT_EQ(view_.ResizeView(0, 0), kbxErrorSuccess);
    EXPECT_EQ(view_.GetFrameImage()->width, 640);
    EXPECT_EQ(view_.GetFrameImage()->height, 480);
    EXPECT_FLOAT_EQ(view_.GetViewParameters()[2], 700.0f);
    EXPECT_DOUBLE_EQ(view_.GetObjectDistance(), 900.0);

    ASSERT_EQ(view_.ResizeView(300, 0), kbxErrorSuccess);
    EXPECT_EQ(view_.GetFrameImage()->width, 300);
    EXPECT_EQ(view_.GetFrameImage()->height, 480);
    // The new width is also written back to the settings, and the centre follows it: 300 / 2 =
    // 150.
    EXPECT_EQ(view_.GetSettings().width, 300);
    EXPECT_FLOAT_EQ(view_.GetViewParameters()[0], 150.0f);
}

// The sort mode depends on the lowest flag bit alone: flags 3 and 1 give mode 3, flags 2 and 0
// give mode 1. The flags themselves must arrive unchanged.
struct FlagsCase {
    std::uint32_t flags;
    std::uint32_t sortMode;
};

class ModelViewFlags : public ModelViewTest, public testing::WithParamInterface<FlagsCase> {};

TEST_P(ModelViewFlags, FlagsReachTheContextAndPickTheSortMode) {
    ViewSettings s = view_.GetSettings();
    s.renderingFlags = GetParam().flags;
    view_.SetSettings(s);
    ASSERT_EQ(view_.ResizeView(0, 0), kbxErrorSuccess);
    E3DRenderContext* rc = view_.GetRenderer().GetMainContext();
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->ops.GetRenderFlags(rc), GetParam().flags);
    EXPECT_EQ(view_.GetRenderer().GetSortMode(), GetParam().sortMode);
}

INSTANTIATE_TEST_SUITE_P(Flags, ModelViewFlags,
                         testing::Values(FlagsCase{3, 3}, FlagsCase{1, 3}, FlagsCase{2, 1},
                                         FlagsCase{0, 1}));

TEST_F(ModelViewTest, EmptyFrameIsBlackAndFar) {
    ASSERT_EQ(view_.RenderFrame(), kbxErrorSuccess);
    const ZEKImageInfo* frame = view_.GetFrameImage();
    const ZEKImageInfo* depth = view_.GetDepthImage();
    // Steps of 479 and 639 visit just the first and last row and column, so the four corners stand
    // for the whole picture. The mask drops the top byte, which may hold anything.
    for (std::int32_t y = 0; y < frame->height; y += 479) {
        for (std::int32_t x = 0; x < frame->width; x += 639) {
            EXPECT_EQ(GetImagePixel(frame, x, y) & 0xFFFFFFu, 0u);
            EXPECT_EQ(GetImagePixel(depth, x, y), 0x7F000000u);
        }
    }
}

// One pixel counts as one degree, with the sign reversed. The second drag checks the order of
// multiplication: the new turn goes in front of the matrix already there, and the two orders give
// different results here.
TEST_F(ModelViewTest, ObjectDragTurnsInViewSpaceInFrontOfEarlierTurns) {
    // 90 pixels to the right: -90 degrees about y, as RotateY counts.
    ASSERT_EQ(view_.Drag(90, 0, false, false), kbxErrorSuccess);
    E3DMatrix expected = Identity();
    RotateMatrixY(expected, std::sin(-M_PI / 2), std::cos(-M_PI / 2));
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, expected);

    // Then 30 pixels down with Shift: x by -30, z by 0, put in front.
    ASSERT_EQ(view_.Drag(0, 30, false, true), kbxErrorSuccess);
    E3DMatrix turn = Identity();
    RotateMatrixX(turn, std::sin(-M_PI / 6), std::cos(-M_PI / 6));
    PreMultiplyMatrix(turn, expected);
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, expected);
}

TEST_F(ModelViewTest, ShiftDragTurnsAboutZ) {
    ASSERT_EQ(view_.Drag(45, 0, false, true), kbxErrorSuccess);
    E3DMatrix expected = Identity();
    RotateMatrixZ(expected, std::sin(-M_PI / 4), std::cos(-M_PI / 4));
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, expected);
}

// Without Shift the drag (7, -3) moves along x and y; with Shift the horizontal part goes to z
// instead, and the vertical part stays on y. These small whole numbers are exact in a float, so
// the test compares them without a tolerance.
struct MoveCase {
    const char* name;
    bool shift;
    E3DVector3 expected;
};

class ModelViewMove : public ModelViewTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(ModelViewMove, CtrlDragMovesOneUnitPerPixel) {
    ASSERT_EQ(view_.Drag(7, -3, true, GetParam().shift), kbxErrorSuccess);
    const E3DVector3 t = view_.GetObjectJoint().localTranslation;
    EXPECT_EQ(t.x, GetParam().expected.x);
    EXPECT_EQ(t.y, GetParam().expected.y);
    EXPECT_EQ(t.z, GetParam().expected.z);
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, Identity());
}

INSTANTIATE_TEST_SUITE_P(Moves, ModelViewMove,
                         testing::Values(MoveCase{"AlongXY", false, {7.0f, -3.0f, 0.0f}},
                                         MoveCase{"AlongYZ", true, {0.0f, -3.0f, 7.0f}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ModelViewTest, LightDragTurnsOnlyTheLight) {
    view_.SetOperation(ViewOperation::LightRotation);
    ASSERT_EQ(view_.Drag(0, 90, false, false), kbxErrorSuccess);
    E3DMatrix expected = Identity();
    // This degree factor differs from pi / 180 only from the tenth decimal on. Over 90 degrees
    // that is about 3e-8 radians, far inside the tolerance of ExpectMatrixNear.
    const double a = -90 * 0.017453292222222222;
    RotateMatrixX(expected, std::sin(a), std::cos(a));
    ExpectMatrixNear(view_.GetLightRotation(), expected);
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, Identity());
    // A move with Ctrl does nothing in this mode.
    ASSERT_EQ(view_.Drag(5, 5, true, false), kbxErrorSuccess);
    EXPECT_EQ(view_.GetObjectJoint().localTranslation.x, 0.0f);
}

// With no bone selected, both kinds of drag still return success, and they must not fall through
// to the object.
TEST_F(ModelViewTest, BoneDragWithoutBoneChangesNothing) {
    view_.SetOperation(ViewOperation::BoneRotation);
    ASSERT_EQ(view_.Drag(30, 30, false, false), kbxErrorSuccess);
    ASSERT_EQ(view_.Drag(30, 30, true, false), kbxErrorSuccess);
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, Identity());
    EXPECT_EQ(view_.GetObjectJoint().localTranslation.x, 0.0f);
}

// Drags in all three modes before the reset, so that the bone, the object and the light each have
// something to undo. ResetView must also clear the bone's translation, not only the rotations.
TEST_F(ModelViewTest, BoneDragTurnsTheSelectedBoneAndResetRestoresEverything) {
    viewtest::BuildTriangle(view_.GetModel(), 50.0f, true);
    E3DBoneJoint* root = view_.GetModel().GetBone(0);
    E3DBoneJoint* child = root->GetChild(0);
    view_.SetOperation(ViewOperation::BoneRotation);
    view_.SetSelectedBone(child);
    ASSERT_EQ(view_.Drag(20, 0, false, false), kbxErrorSuccess);
    ASSERT_EQ(view_.Drag(4, 2, true, false), kbxErrorSuccess);
    EXPECT_EQ(child->localTranslation.x, 4.0f);
    view_.SetOperation(ViewOperation::ObjectRotation);
    ASSERT_EQ(view_.Drag(10, 10, false, false), kbxErrorSuccess);
    view_.SetOperation(ViewOperation::LightRotation);
    ASSERT_EQ(view_.Drag(10, 10, false, false), kbxErrorSuccess);

    view_.ResetView();
    ExpectMatrixNear(child->localMatrix, Identity());
    EXPECT_EQ(child->localTranslation.x, 0.0f);
    ExpectMatrixNear(root->localMatrix, Identity());
    ExpectMatrixNear(view_.GetObjectJoint().localMatrix, Identity());
    ExpectMatrixNear(view_.GetLightRotation(), Identity());
}

TEST_F(ModelViewTest, RadiusFollowsTheModelAndPlacesTheEye) {
    viewtest::BuildTriangle(view_.GetModel(), 250.0f);
    view_.UpdateModelRadius();
    EXPECT_NEAR(view_.GetModelRadius(), 250.0, 1e-4);
    ASSERT_EQ(view_.ResizeView(0, 0), kbxErrorSuccess);
    EXPECT_NEAR(view_.GetObjectDistance(), 1.5 * 250.0 / 0.577350269, 1e-3);
    view_.GetModel().DeleteContents();
    view_.UpdateModelRadius();
    // Never below 100, so an empty or tiny model keeps the default view.
    EXPECT_DOUBLE_EQ(view_.GetModelRadius(), 100.0);
}

} // namespace
