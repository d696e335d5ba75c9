/*
 * Checks how joints build and combine their transforms and how weighted bones deform a model. A
 * joint's settings take effect in currentMatrix and currentTranslation through ResetTransform, and
 * a child is combined with its parent after that. Bones hold weights for a range of vertices and
 * normals; UpdatePose starts from the rest tables and writes the posed ones, leaving the rest
 * tables as they were. The pose tests share a fixture with one bone and run once for each
 * processor mask, because the result in w depends on the SSE bit.
 */
#include "model/bone_polygon_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/memory_file.h"
#include "graphics/processor.h"
#include "render/render_context.h"
#include "tests/support/test_support.h"

namespace {

// Leaves out w, which the pose tests check on its own because it depends on the processor mask.
void ExpectVector(const E3DVector& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-5) << what;
    EXPECT_NEAR(v.y, y, 1e-5) << what;
    EXPECT_NEAR(v.z, z, 1e-5) << what;
}

TEST(ViewPointJoint, LooksAlongPlusZFromTheEye) {
    E3DViewPointJoint view;
    view.SetEyePoint(E3DVector3{0, 0, -1024});
    view.ResetTransform();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(view.currentMatrix.m[r][c], r == c ? 1.0 : 0.0, 1e-7);
        }
    }
    // The transform moves the eye to the origin: -1024 + 1024 = 0. No turn is needed, since the
    // view from there to the origin already runs along plus z.
    EXPECT_EQ(view.currentTranslation.z, 1024.0f);

    // Defaults: eye (0, 0, 100), target the origin: a half turn about y.
    E3DViewPointJoint defaults;
    defaults.ResetTransform();
    E3DVector3 origin{0, 0, 0};
    TransformVector(defaults.currentMatrix, origin);
    // The matrix leaves the origin at 0, so the sum is the translation alone: the target lies 100
    // in front of the eye.
    EXPECT_NEAR(origin.z + defaults.currentTranslation.z, 100.0, 1e-5);
    EXPECT_NEAR(defaults.currentMatrix.m[0][0], -1.0, 1e-6);
    EXPECT_NEAR(defaults.currentMatrix.m[2][2], -1.0, 1e-6);
    // A point beside the target lands on the other side after the half turn.
    E3DVector3 p{10, 0, 0};
    TransformVector(defaults.currentMatrix, p);
    EXPECT_NEAR(p.x, -10.0, 1e-5);
}

TEST(ViewPointJoint, RollTurnsAboutTheViewAxis) {
    E3DViewPointJoint view;
    view.SetEyePoint(E3DVector3{0, 0, -10});
    // The angle is in degrees. From this eye point the view needs no other turn, so the quarter
    // turn from x to y seen below is the roll alone.
    view.SetRollAngle(90);
    view.ResetTransform();
    E3DVector3 p{1, 0, 0};
    TransformVector(view.currentMatrix, p);
    EXPECT_NEAR(p.x, 0.0, 1e-6);
    EXPECT_NEAR(p.y, 1.0, 1e-6);
}

TEST(ModelJoint, ComposesWithItsParentAndTransformsModels) {
    E3DModelJoint parent;
    parent.RotateZ(90);
    parent.localTranslation = E3DVector3{100, 0, 0};
    parent.ResetTransform();
    E3DModelJoint child;
    child.localTranslation = E3DVector3{1, 0, 0};
    child.ResetTransform();
    // Both joints have been reset by now, since this step combines the current values of the two
    // and not their local ones.
    child.ApplyParentTransform(&parent);
    // Child translation (1, 0, 0) turned by the parent (to (0, 1, 0)) plus (100, 0, 0).
    EXPECT_NEAR(child.currentTranslation.x, 100.0, 1e-5);
    EXPECT_NEAR(child.currentTranslation.y, 1.0, 1e-5);

    E3DPolygonModel model;
    ASSERT_TRUE(model.SetVertexCount(1));
    ASSERT_TRUE(model.SetNormalCount(1));
    model.GetVertices()[0] = E3DVector{1, 0, 0, 0};
    model.GetNormals()[0] = E3DVector{1, 0, 0, 0};
    E3DRenderContext* rc = CreateRenderContext();
    ASSERT_NE(rc, nullptr);
    child.TransformModel(rc, &model);
    // The results are stored in the model, so the context can be released before they are checked.
    rc->ops.ReleaseContext(rc);
    // The vertex (1, 0, 0) moves by the child's (1, 0, 0) to (2, 0, 0), turns to (0, 2, 0) and
    // gains the parent's (100, 0, 0).
    ExpectVector(model.GetTransformedVertices()[0], 100, 2, 0, "vertex");
    ExpectVector(model.GetTransformedNormals()[0], 0, 1, 0, "normal: no translation");
}

TEST(ModelJoint, ClearJointDeletesChildrenButNotModels) {
    E3DModelJoint root;
    E3DPolygonModel model;
    ASSERT_TRUE(root.models.Add(&model));
    // The child is allocated with new because the joint takes it over and deletes it in
    // ClearJoint. The model above lives on the stack and must only be dropped from the list.
    ASSERT_TRUE(root.AddChild(new E3DModelJoint));
    EXPECT_EQ(root.children.GetAt(0)->parent, &root);
    root.ClearJoint();
    EXPECT_EQ(root.models.GetCount(), 0u);
    EXPECT_EQ(root.children.GetCount(), 0u);
    E3DViewPointJoint view;
    // The caller owns the joint that CreateJoint returns. A view joint makes a plain model joint,
    // not another of its own class.
    std::unique_ptr<E3DModelJoint> made(view.CreateJoint());
    EXPECT_STREQ(made->GetClassName(), "E3DModelJoint");
}

TEST(BoneJoint, RangesKeepTheWeightsTheyShare) {
    E3DBoneJoint bone;
    EXPECT_STREQ(bone.GetClassName(), "E3DBonePolygonModel::E3DBoneJoint");
    EXPECT_TRUE(bone.IsKindOf("E3DModelJoint"));
    ASSERT_TRUE(bone.SetVertexRange(10, 4));
    for (int i = 0; i < 4; ++i) {
        bone.GetVertexWeights()[i] = float(i + 1); // vertices 10..13 -> 1, 2, 3, 4
    }
    ASSERT_TRUE(bone.SetVertexRange(12, 4)); // vertices 12..15
    // Weights follow their vertices, not their slots: vertices 12 and 13 move from slots 2 and 3
    // to 0 and 1, and the newly covered 14 and 15 start at 0.
    EXPECT_EQ(bone.GetVertexWeights()[0], 3.0f);
    EXPECT_EQ(bone.GetVertexWeights()[1], 4.0f);
    EXPECT_EQ(bone.GetVertexWeights()[2], 0.0f);
    EXPECT_EQ(bone.GetVertexWeights()[3], 0.0f);
    ASSERT_TRUE(bone.SetVertexRange(11, 2)); // vertices 11..12
    // Vertex 11 once had weight 2 but fell out of the range in the step before. Weights outside
    // the range are not remembered, so it comes back as 0.
    EXPECT_EQ(bone.GetVertexWeights()[0], 0.0f);
    EXPECT_EQ(bone.GetVertexWeights()[1], 3.0f);
    bone.ReleaseBone();
    EXPECT_EQ(bone.GetVertexCount(), 0u);
    EXPECT_EQ(bone.GetVertexWeights(), nullptr);
}

// A bone model whose one bone turns a quarter about z around the pivot (1, 0, 0)
// and moves by (0, 0, 5): M (p - pivot) + pivot + T.
class BonePose : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // Set before the model and the bone are filled, so that all work on them runs under the
        // chosen mask.
        scope_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        ASSERT_TRUE(model_.SetVertexCount(5));
        ASSERT_TRUE(model_.SetNormalCount(1));
        for (int i = 0; i < 5; ++i) {
            // The 9 in w is a marker: it shows whether an entry was replaced as a whole or only
            // its x, y and z were blended.
            model_.GetRestVertices()[i] = E3DVector{2, 0, 0, 9};
        }
        model_.GetRestNormals()[0] = E3DVector{1, 0, 0, 9};
        bone_ = new E3DBoneJoint;
        bone_->pivot = E3DVector3{1, 0, 0};
        bone_->RotateZ(90);
        bone_->localTranslation = E3DVector3{0, 0, 5};
        ASSERT_TRUE(bone_->SetVertexRange(0, 5));
        ASSERT_TRUE(bone_->SetNormalRange(0, 1));
        // The bone passes to the model here; bone_ stays as a plain pointer for the tests and is
        // never deleted by the fixture.
        ASSERT_TRUE(model_.AddBone(bone_));
    }
    bool Sse() const { return (GetParam() & RTW_PROCESSOR_SSE) != 0; }

    // Declared first, so it is destroyed last and the mask outlives the model.
    std::unique_ptr<zektest::ProcessorMaskScope> scope_;
    E3DBonePolygonModel model_;
    E3DBoneJoint* bone_ = nullptr;
};

TEST_P(BonePose, WeightsFollowTheirBitPatterns) {
    float* w = bone_->GetVertexWeights();
    w[0] = 1.0f;    // full: the transformed entry, w included
    w[1] = 0.9997f; // below 0.999755859375: blends
    w[2] = 0.0f;    // untouched
    w[3] = -0.5f;   // negative: moves away
    w[4] = 0.5f;
    bone_->GetNormalWeights()[0] = 1.0f;
    model_.UpdatePose();
    // Transformed point: (2,0,0) - (1,0,0) = (1,0,0) -> (0,1,0) -> + (1,0,5) = (1,1,5).
    const E3DVector* v = model_.GetVertices();
    ExpectVector(v[0], 1, 1, 5, "weight 1");
    // With SSE the transformed entry has 0 in w, without it the 9 of the rest vertex. A caller
    // must not rely on w after a full weight.
    EXPECT_EQ(v[0].w, Sse() ? 0.0f : 9.0f) << "the whole entry is copied";
    // A blend adds weight * (transformed - rest) to the rest point. The difference is (-1, 1, 5),
    // so x = 2 - 0.9997 and z = 5 * 0.9997.
    ExpectVector(v[1], 2 - 0.9997f, 0.9997f, 5 * 0.9997f, "weight 0.9997");
    EXPECT_EQ(v[1].w, 9.0f) << "a blend keeps w";
    ExpectVector(v[2], 2, 0, 0, "weight 0");
    // The same sum with -0.5 goes the opposite way: (2, 0, 0) - 0.5 * (-1, 1, 5) = (2.5, -0.5,
    // -2.5).
    ExpectVector(v[3], 2.5f, -0.5f, -2.5f, "weight -0.5");
    ExpectVector(v[4], 1.5f, 0.5f, 2.5f, "weight 0.5");
    // Normals turn without pivot or translation.
    ExpectVector(model_.GetNormals()[0], 0, 1, 0, "normal");
    // The rest pose is untouched.
    ExpectVector(model_.GetRestVertices()[0], 2, 0, 0, "rest");
}

TEST_P(BonePose, IdentityBoneLeavesTheRangeAlone) {
    bone_->localMatrix = E3DMatrix{};
    // Scaling by 1 on each axis gives the identity and replaces the quarter turn from SetUp. The
    // pivot can stay at (1, 0, 0), because it is subtracted and added back.
    SetScaleMatrix(bone_->localMatrix, E3DVector3{1, 1, 1});
    bone_->localTranslation = E3DVector3{0, 0, 0};
    float* w = bone_->GetVertexWeights();
    // The weights lie on both sides of the blend limit and outside 0 to 1. With no difference
    // between the transformed and the rest point, none of them may move a vertex.
    const float weights[5] = {1.0f, 0.3f, -2.0f, 0.9999f, 7.0f};
    for (int i = 0; i < 5; ++i) {
        w[i] = weights[i];
    }
    model_.UpdatePose();
    for (int i = 0; i < 5; ++i) {
        ExpectVector(model_.GetVertices()[i], 2, 0, 0, "identity");
    }
}

TEST_P(BonePose, ChildrenDeformFirstAndTheParentTurnsOnTop) {
    // Child: moves vertex 1 by (0, 10, 0) with weight 1. Parent (the fixture's
    // bone) covers vertices 0 and 1 with weight 1.
    auto* child = new E3DBoneJoint;
    child->localTranslation = E3DVector3{0, 10, 0};
    ASSERT_TRUE(child->SetVertexRange(1, 1));
    // Slot 0 belongs to vertex 1, because weights are counted from the start of the bone's own
    // range.
    child->GetVertexWeights()[0] = 1.0f;
    ASSERT_TRUE(bone_->AddChild(child));
    bone_->GetVertexWeights()[0] = 1.0f;
    bone_->GetVertexWeights()[1] = 1.0f;
    // The order shows in vertex 1: with the parent first it would go to (1, 1, 5) and then to (1,
    // 11, 5).
    model_.UpdatePose();
    ExpectVector(model_.GetVertices()[0], 1, 1, 5, "parent only");
    // Child: (2, 10, 0). Parent: (1, 10, 0) -> (-10, 1, 0) -> (-9, 1, 5).
    ExpectVector(model_.GetVertices()[1], -9, 1, 5, "child then parent");
}

TEST_P(BonePose, RangesBeyondTheTableAreLeftOut) {
    // A range read from a file may reach past the table; only existing entries move.
    ASSERT_TRUE(bone_->SetVertexRange(3, 10));
    for (int i = 0; i < 10; ++i) {
        // The bone keeps weights for its full range, vertices 3 to 12, although the model has only
        // vertices 0 to 4. The pose must stop at the end of the table and move just 3 and 4.
        bone_->GetVertexWeights()[i] = 1.0f;
    }
    model_.UpdatePose();
    ExpectVector(model_.GetVertices()[2], 2, 0, 0, "outside the range");
    ExpectVector(model_.GetVertices()[3], 1, 1, 5, "inside");
    ExpectVector(model_.GetVertices()[4], 1, 1, 5, "inside");
}

TEST_P(BonePose, WritingTheFileRestoresTheRestPose) {
    bone_->GetVertexWeights()[0] = 1.0f;
    model_.UpdatePose();
    ExpectVector(model_.GetVertices()[0], 1, 1, 5, "posed");
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    // Writing puts the rest pose back into the posed vertices, so a caller who still wants the
    // pose has to call UpdatePose again.
    ASSERT_EQ(model_.WriteModelFile(&file), 0);
    ExpectVector(model_.GetVertices()[0], 2, 0, 0, "rest after writing");
}

INSTANTIATE_TEST_SUITE_P(Masks, BonePose, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const auto& row) { return zektest::MaskName(row.param); });

} // namespace
