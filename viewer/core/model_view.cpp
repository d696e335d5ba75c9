/*
 * Turns a model, a set of view settings and mouse drags into frames in memory. ResizeView rebuilds
 * whatever depends on the picture size or the settings: images, projection, renderer and eye.
 * RenderFrame then redraws from the current joint and light matrices. Drag changes one of those
 * matrices, or a translation, and renders again without rebuilding anything. A new radius or new
 * settings therefore show up only after another ResizeView, and the renderer must have been
 * initialised there before frames can be drawn.
 */
#include "viewer/core/model_view.h"

#include <algorithm>
#include <cmath>

#include "model/model_importer.h"
#include "render/frame_presentation.h"
#include "render/lighting.h"

namespace {

// The frame image's format word (32-bit RGB) and the depth image's.
constexpr std::uint32_t kFrameFormat = 1;
constexpr std::uint32_t kDepthFormat = 0x2005;
// A depth image filled with this reads as farther than anything drawn.
constexpr std::uint32_t kDepthFar = 0x7F000000;
// Renderer sizes: frame heap bytes (initial and growth) and list capacity.
constexpr std::uint32_t kFrameHeapSize = 65536;
constexpr std::uint32_t kListCapacity = 32768;
// One degree, as the light drag has always computed it (not pi / 180).
constexpr double kLightDegree = 0.017453292222222222;

// A scale of one on each axis. Resets rely on it overwriting the whole matrix, since leftover
// off-diagonal terms would keep part of an old rotation.
void SetIdentity(E3DMatrix& m) {
    SetScaleMatrix(m, E3DVector3{1.0f, 1.0f, 1.0f});
}

// Back to rest: no translation, identity matrix, for a bone and its subtree.
void ResetBone(E3DBoneJoint* bone) {
    bone->localTranslation = E3DVector3{0.0f, 0.0f, 0.0f};
    SetIdentity(bone->localMatrix);
    // The recursion goes as deep as the bone hierarchy. Only local transforms change here; the
    // caller runs UpdatePose once after the last bone.
    for (std::uint32_t i = 0; i < bone->children.GetCount(); ++i) {
        ResetBone(bone->GetChild(i));
    }
}

} // namespace

ModelView::ModelView() {
    SetIdentity(lightRotation_);
}

ModelView::~ModelView() {
    static_cast<void>(renderer_.CloseRenderer());
    objectJoint_.models.RemoveAll();
}

// The processor setting is applied before ResizeView because that call initialises the renderer
// and draws the first frame.
KBXError ModelView::Create(const ViewSettings& settings) {
    settings_ = settings;
    ApplyProcessorSetting(settings_);
    ResetView();
    return ResizeView(settings_.width, settings_.height);
}

void ModelView::ResetView() {
    objectJoint_.localTranslation = E3DVector3{0.0f, 0.0f, 0.0f};
    SetIdentity(objectJoint_.localMatrix);
    SetIdentity(lightRotation_);
    for (std::uint32_t i = 0; i < model_.GetBoneCount(); ++i) {
        ResetBone(model_.GetBone(i));
    }
    model_.UpdatePose();
}

KBXError ModelView::ResizeView(std::int32_t width, std::int32_t height) {
    // Zero means keep the current size, which is read from the existing frame image, so this has
    // to happen before CreateImage replaces it.
    if (width == 0 && frame_.GetInfo() != nullptr) {
        width = frame_.GetInfo()->width;
    }
    if (height == 0 && frame_.GetInfo() != nullptr) {
        height = frame_.GetInfo()->height;
    }
    settings_.width = width;
    settings_.height = height;

    // Failures leave the images empty; the renderer's initialisation then reports
    // the missing target.
    if (frame_.CreateImage(kFrameFormat, width, height, 32, kZEKImageDIBSection) == 0) {
        FlipImageRows(frame_.GetInfo());
    }
    static_cast<void>(depth_.CreateImage(kDepthFormat, width, height, 32, 0));

    // Emptying the list first keeps the model hung exactly once however often the view is resized;
    // a second entry would submit it twice per frame.
    objectJoint_.models.RemoveAll();
    static_cast<void>(objectJoint_.models.Add(&model_));

    const double w = width;
    const double h = height;
    // Half the shorter side over the tangent gives the screen distance: 640 x 480 with ratio
    // 0.57735 gives 240 / 0.57735, about 415.7. Radius 100 puts the model at 150 / 0.57735, about
    // 259.8. The ratio cancels between the two, leaving 240 / 150 = 1.6 pixels per unit at the
    // model's centre, so the radius spans 160 of the 240 pixels.
    double screenDistance = std::min(w * 0.5, h * 0.5) / settings_.viewRatio;
    objectDistance_ = 1.5 * modelRadius_ / settings_.viewRatio;
    // A fixed placement replaces both distances together, so neither the picture size nor the
    // model radius affects them any more.
    if (settings_.usePlacement) {
        screenDistance = settings_.screenZ;
        objectDistance_ = settings_.objectZ;
    }
    view_[0] = static_cast<float>(w * 0.5);
    view_[1] = static_cast<float>(h * 0.5);
    view_[2] = static_cast<float>(screenDistance);

    static_cast<void>(renderer_.CloseRenderer());
    // The result is kept rather than returned at once, so the eye, flags and sort mode are set
    // even when initialisation fails.
    const KBXError result =
        renderer_.InitializeRenderer(frame_.GetInfo(), nullptr, depth_.GetInfo(), view_,
                                     kFrameHeapSize, kListCapacity, settings_.processorCount);

    // The eye sits on the negative z axis looking at the origin, where ResetView puts the object
    // joint, so an unmoved model lies objectDistance_ away.
    E3DViewPointJoint& eye = renderer_.GetViewPoint();
    eye.SetEyePoint(E3DVector3{0.0f, 0.0f, static_cast<float>(-objectDistance_)});
    eye.SetTargetPoint(E3DVector3{0.0f, 0.0f, 0.0f});
    eye.SetRollAngle(0.0);
    eye.ResetTransform();

    if (E3DRenderContext* rc = renderer_.GetMainContext()) {
        rc->ops.SetRenderFlags(rc, settings_.renderingFlags);
    }
    // The sort mode follows the same antialiasing flag that the context was just given, so the two
    // must be changed together.
    renderer_.SetSortMode((settings_.renderingFlags & kE3DRenderAntialias) != 0 ? 3 : 1);

    static_cast<void>(RenderFrame());
    return result;
}

// If clearing the primitives fails, the images still hold the previous picture. A failure in a
// later step leaves them already filled with the background, because each step runs only while the
// ones before it succeeded.
KBXError ModelView::RenderFrame() {
    KBXError r = renderer_.ClearPrimitives();
    if (r != kbxErrorSuccess) {
        return r;
    }
    static_cast<void>(FillImage(frame_.GetInfo(), 0));
    static_cast<void>(FillImage(depth_.GetInfo(), kDepthFar));

    E3DLight lights[2] = {};
    lights[0].type = kE3DLightAmbient;
    lights[0].colour = 0x404040;
    lights[1].type = kE3DLightDirectional;
    lights[1].colour = 0xFFFFFF;
    lights[1].intensity = 0.9f;
    // The base direction is rebuilt each frame and turned by lightRotation_, so that matrix is the
    // only light state carried between frames. Normalising makes each component about 0.577.
    E3DVector3 direction{1.0f, 1.0f, 1.0f};
    NormalizeVector(direction);
    TransformVector(lightRotation_, direction);
    lights[1].vector[0] = direction.x;
    lights[1].vector[1] = direction.y;
    lights[1].vector[2] = direction.z;

    r = renderer_.SetLights(2, lights);
    if (r == kbxErrorSuccess) {
        r = renderer_.AddJoint(&objectJoint_, nullptr, 0);
    }
    if (r == kbxErrorSuccess) {
        r = renderer_.SortPrimitives();
    }
    if (r == kbxErrorSuccess) {
        r = renderer_.Render(nullptr);
    }
    return r;
}

// The new turn is built alone in the joint's matrix, because the Rotate calls work on that matrix,
// and is then combined with the saved orientation. A drag of dx 10, dy 0 without shift turns by
// -10 degrees about y. The translation is untouched.
void ModelView::TurnJoint(E3DModelJoint& joint, double dx, double dy, bool shift) {
    const E3DMatrix saved = joint.localMatrix;
    SetIdentity(joint.localMatrix);
    joint.RotateX(-dy);
    if (shift) {
        joint.RotateZ(-dx);
    } else {
        joint.RotateY(-dx);
    }
    MultiplyMatrix(joint.localMatrix, saved);
}

KBXError ModelView::Drag(std::int32_t dx, std::int32_t dy, bool ctrl, bool shift) {
    if (ctrl) {
        const E3DVector3 t = shift
                                 ? E3DVector3{0.0f, static_cast<float>(dy), static_cast<float>(dx)}
                                 : E3DVector3{static_cast<float>(dx), static_cast<float>(dy), 0.0f};
        // Stays null in light mode, or in bone mode with nothing selected; then nothing moves and
        // only the frame is redrawn.
        E3DModelJoint* joint = nullptr;
        if (operation_ == ViewOperation::ObjectRotation) {
            joint = &objectJoint_;
        } else if (operation_ == ViewOperation::BoneRotation) {
            joint = selectedBone_;
        }
        if (joint != nullptr) {
            joint->localTranslation.x += t.x;
            joint->localTranslation.y += t.y;
            joint->localTranslation.z += t.z;
            // A moved bone needs the model's pose recomputed, while the object joint is handed to
            // the renderer afresh in each frame.
            if (joint == selectedBone_) {
                model_.UpdatePose();
            }
        }
    } else if (operation_ == ViewOperation::ObjectRotation) {
        TurnJoint(objectJoint_, dx, dy, shift);
    } else if (operation_ == ViewOperation::LightRotation) {
        E3DMatrix r;
        SetIdentity(r);
        // The light has no joint to turn it, so degrees become radians here: dy 10 gives about
        // -0.1745, with sine -0.174 and cosine 0.985.
        const double a = -dy * kLightDegree;
        RotateMatrixX(r, std::sin(a), std::cos(a));
        const double b = -dx * kLightDegree;
        if (shift) {
            RotateMatrixZ(r, std::sin(b), std::cos(b));
        } else {
            RotateMatrixY(r, std::sin(b), std::cos(b));
        }
        PreMultiplyMatrix(r, lightRotation_);
    } else if (selectedBone_ != nullptr) {
        TurnJoint(*selectedBone_, dx, dy, shift);
        model_.UpdatePose();
    }
    return RenderFrame();
}

// Only stores the radius; the eye distance keeps its old value until ResizeView computes it again.
void ModelView::UpdateModelRadius() {
    EModelImporter importer(&model_);
    modelRadius_ = importer.GetModelRadius();
}
