/*
 * Places the nodes of a joint tree and moves their geometry with them. ResetTransform copies local
 * to current, then ApplyParentTransform folds in the parent's current transform, so a parent must
 * be finished before its children. TransformModel uses the result last, filling the model's
 * transformed tables from its source tables. Rotations change only the local matrix and show after
 * the next reset.
 */
#include "model/model_joint.h"

#include "model/polygon_model.h"
#include "render/render_context.h"

#include <cmath>

namespace {

// Degrees to radians, with the constant the system has always used.
constexpr double kRadiansPerDegree = 0.01745329251993889;

E3DMatrix Identity() {
    E3DMatrix m;
    SetScaleMatrix(m, E3DVector3{1.0f, 1.0f, 1.0f});
    return m;
}

} // namespace

E3DModelJoint::E3DModelJoint() : localMatrix(Identity()) {}

E3DModelJoint* E3DModelJoint::CreateJoint() {
    return new E3DModelJoint;
}

void E3DModelJoint::ResetTransform() {
    currentMatrix = localMatrix;
    currentTranslation = localTranslation;
}

// Run once per reset, or the parent is applied twice. The offset is turned before the parent's is
// added: under a parent turned 180 degrees about z and moved by (0, 0, 5), (1, 0, 0) becomes about
// (-1, 0, 5).
void E3DModelJoint::ApplyParentTransform(const E3DModelJoint* parentJoint) {
    PreMultiplyMatrix(parentJoint->currentMatrix, currentMatrix);
    TransformVector(parentJoint->currentMatrix, currentTranslation);
    const double x = currentTranslation.x, y = currentTranslation.y, z = currentTranslation.z;
    currentTranslation.x = static_cast<float>(x + parentJoint->currentTranslation.x);
    currentTranslation.y = static_cast<float>(y + parentJoint->currentTranslation.y);
    currentTranslation.z = static_cast<float>(z + parentJoint->currentTranslation.z);
}

void E3DModelJoint::TransformModel(E3DRenderContext* rc, E3DPolygonModel* model) {
    if (model->GetVertexCount() > 0 &&
        rc->ops.SetTransform(rc, &currentMatrix, &currentTranslation, nullptr) == 0) {
        rc->ops.TransformPoints(rc, model->GetTransformedVertices(), model->GetVertices(),
                                model->GetVertexCount());
    }
    // Normals are directions: no translation.
    if (model->GetNormalCount() > 0 &&
        rc->ops.SetTransform(rc, &currentMatrix, nullptr, nullptr) == 0) {
        rc->ops.TransformPoints(rc, model->GetTransformedNormals(), model->GetNormals(),
                                model->GetNormalCount());
    }
}

void E3DModelJoint::RotateX(double degrees) {
    const double a = degrees * kRadiansPerDegree;
    RotateMatrixX(localMatrix, std::sin(a), std::cos(a));
}

void E3DModelJoint::RotateY(double degrees) {
    const double a = degrees * kRadiansPerDegree;
    RotateMatrixY(localMatrix, std::sin(a), std::cos(a));
}

void E3DModelJoint::RotateZ(double degrees) {
    const double a = degrees * kRadiansPerDegree;
    RotateMatrixZ(localMatrix, std::sin(a), std::cos(a));
}

void E3DModelJoint::ClearJoint() {
    models.RemoveAll();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i) {
        delete children.GetAt(i);
    }
    // The pointers are already deleted; left in place, the owning array would delete them again.
    children.RemoveAll();
}

// The child is consumed either way, so the caller must not use it after false.
bool E3DModelJoint::AddChild(E3DModelJoint* child) {
    if (!children.Add(child)) {
        delete child;
        return false;
    }
    child->parent = this;
    return true;
}

void E3DViewPointJoint::ResetTransform() {
    // Starting from identity keeps repeated resets from accumulating turns.
    localMatrix = Identity();
    RotateZ(roll);
    const E3DVector3 direction{static_cast<float>(static_cast<double>(target.x) - eye.x),
                               static_cast<float>(static_cast<double>(target.y) - eye.y),
                               static_cast<float>(static_cast<double>(target.z) - eye.z)};
    OrientMatrix(localMatrix, direction);
    // Turning -eye by the finished matrix puts the eye at the origin. With the default eye (0, 0,
    // 100) and target (0, 0, 0), the target lands at (0, 0, 100).
    localTranslation = E3DVector3{-eye.x, -eye.y, -eye.z};
    TransformVector(localMatrix, localTranslation);
    E3DModelJoint::ResetTransform();
}
