#pragma once
// E3DModelJoint: a node of a tree of rigid transforms. Its local matrix and
// translation are combined with its parent's current transform into its current
// transform, which it applies to the polygon models attached to it through the
// render context's transform service. E3DViewPointJoint is the camera: it builds
// its local transform from eye, target and roll so that camera space looks along
// +z. The bones of a skinned model (E3DBonePolygonModel::E3DBoneJoint) derive from
// E3DModelJoint as well. One thread at a time.
#include "foundation/ptr_array.h"
#include "model/math3d.h"

struct E3DRenderContext;
class E3DPolygonModel;

class E3DModelJoint : public KBXObject {
    KBX_DECLARE_CLASS("E3DModelJoint", KBXObject)

public:
    // Identity local matrix, zero translation, no parent, models or children.
    E3DModelJoint();
    // Deletes the children; the attached models are not owned.
    ~E3DModelJoint() override = default;
    E3DModelJoint(const E3DModelJoint&) = delete;
    E3DModelJoint& operator=(const E3DModelJoint&) = delete;

    // Slot 4: a new default joint of this family (null when memory runs out); the
    // caller owns it.
    virtual E3DModelJoint* CreateJoint();
    // Slot 5: current := local (matrix and translation).
    virtual void ResetTransform();
    // Slot 6: current matrix := P.current . current; current translation :=
    // P.current . translation + P.translation.
    virtual void ApplyParentTransform(const E3DModelJoint* parentJoint);
    // Slot 7: transforms the model's vertex table (with the translation) and normal
    // table (without) into its transformed tables.
    virtual void TransformModel(E3DRenderContext* rc, E3DPolygonModel* model);

    // Turns the local matrix about an axis (degrees): RotateMatrixX/Y/Z with the
    // sine and cosine of the angle.
    void RotateX(double degrees);
    void RotateY(double degrees);
    void RotateZ(double degrees);
    // Empties the models array (models are not deleted), deletes every child and
    // empties the children array.
    void ClearJoint();
    // Appends a child (ownership passes; its parent becomes this joint). False when
    // memory runs out (the child is then deleted).
    bool AddChild(E3DModelJoint* child);

    E3DModelJoint* parent = nullptr;
    E3DMatrix currentMatrix{};
    E3DVector3 currentTranslation{};
    EPtrArray models;                        // E3DPolygonModel*, not owned
    EOwningPtrArray<E3DModelJoint> children; // owned
    E3DMatrix localMatrix{};
    E3DVector3 localTranslation{};
};

class E3DViewPointJoint : public E3DModelJoint {
    KBX_DECLARE_CLASS("E3DViewPointJoint", E3DModelJoint)

public:
    E3DViewPointJoint() = default;
    ~E3DViewPointJoint() override = default;

    // Slot 5: local := RotateZ(roll) then OrientMatrix(target - eye) from the
    // identity; local translation := local . (-eye); then current := local.
    void ResetTransform() override;

    // Store only; ResetTransform applies them.
    void SetTargetPoint(const E3DVector3& point) { target = point; }
    void SetEyePoint(const E3DVector3& point) { eye = point; }
    void SetRollAngle(double degrees) { roll = degrees; }

    E3DVector3 target{0.0f, 0.0f, 0.0f};
    E3DVector3 eye{0.0f, 0.0f, 100.0f};
    double roll = 0.0;
};
