#pragma once
// ModelView: everything the model view window owns for drawing, without any window.
// It holds the open model, the object joint the model hangs from, the renderer with
// its frame and depth images, the light rotation and the mouse operation state, and
// builds frames exactly as the window does: ResetView, ResizeView (images, view
// parameters, renderer, view point, flags and sort mode, a frame) and RenderFrame
// (clear, fill, two lights, the object joint, sort, draw). The Qt viewer paints the
// frame image; the command-line tool writes it to a file. One thread at a time
// (the renderer may use its worker inside RenderFrame).
#include <cstdint>
#include <string>

#include "foundation/error.h"
#include "graphics/image.h"
#include "model/model_joint.h"
#include "model/model_object.h"
#include "render/render_polygon.h"
#include "viewer/core/view_settings.h"

// Mouse operation modes.
enum class ViewOperation : std::int32_t {
    ObjectRotation = 0,
    LightRotation = 1,
    BoneRotation = 2,
};

class ModelView {
public:
    // Model radius 100, identity light rotation, object rotation mode, no images.
    ModelView();
    ~ModelView();
    ModelView(const ModelView&) = delete;
    ModelView& operator=(const ModelView&) = delete;

    // The window's creation: applies the processor setting, then ResetView and
    // ResizeView(settings.width, settings.height). Returns ResizeView's result.
    [[nodiscard]] KBXError Create(const ViewSettings& settings);

    // Object joint and light rotation back to identity and no translation, every
    // bone of the model likewise (recursively), then the model's pose is updated.
    void ResetView();
    // Recreates the frame image (bottom-up, 32-bit RGB) and the depth image at
    // width x height (0 keeps the current size), hangs the model from the object
    // joint, reinitialises the renderer with the view parameters (picture centre,
    // screen distance) and the processor count, places the view point, sets the
    // rendering flags and sort mode, and renders a frame. Returns the renderer's
    // initialisation result (0 on success); a frame that fails is ignored.
    [[nodiscard]] KBXError ResizeView(std::int32_t width, std::int32_t height);
    // One frame into the frame and depth images: the first non-zero result of the
    // renderer's steps, or 0. Touches no screen.
    [[nodiscard]] KBXError RenderFrame();

    // A mouse move of (dx, dy) client pixels while the left button is held, in the
    // current operation mode: a turn of one degree per pixel (about x for dy, about
    // y for dx, or z with `shift`), or with `ctrl` a move of one model unit per pixel
    // (along x and y, or with `shift` along y and z). Renders a frame when anything
    // may have changed (always, as the window does); returns RenderFrame's result.
    KBXError Drag(std::int32_t dx, std::int32_t dy, bool ctrl, bool shift);

    // The object's turn of one drag without the frame: (dx, dy) in degrees, as a
    // drag of that many pixels in object rotation mode turns it. Lets callers turn
    // by any angle, one axis at a time, and render once afterwards.
    void TurnObject(double dx, double dy, bool shift) { TurnJoint(objectJoint_, dx, dy, shift); }

    // The model's radius (at least 100), recomputed from its current vertices.
    void UpdateModelRadius();
    double GetModelRadius() const { return modelRadius_; }

    // Settings in force; changing them takes effect at the next ResizeView.
    const ViewSettings& GetSettings() const { return settings_; }
    void SetSettings(const ViewSettings& settings) { settings_ = settings; }

    ViewOperation GetOperation() const { return operation_; }
    void SetOperation(ViewOperation operation) { operation_ = operation; }
    // The bone turned in bone rotation mode (a bone of the model, or null).
    E3DBoneJoint* GetSelectedBone() const { return selectedBone_; }
    void SetSelectedBone(E3DBoneJoint* bone) { selectedBone_ = bone; }

    // Path of the open model, empty when none.
    const std::string& GetCurrentFile() const { return currentFile_; }
    void SetCurrentFile(std::string path) { currentFile_ = std::move(path); }

    E3DModelObject& GetModel() { return model_; }
    E3DModelJoint& GetObjectJoint() { return objectJoint_; }
    const E3DMatrix& GetLightRotation() const { return lightRotation_; }
    E3DRenderPolygon& GetRenderer() { return renderer_; }
    // The frame image (seen top row first, stored bottom-up) and the depth image;
    // null before the first ResizeView or when they could not be made.
    ZEKImageInfo* GetFrameImage() const { return frame_.GetInfo(); }
    ZEKImageInfo* GetDepthImage() const { return depth_.GetInfo(); }
    // The view parameters of the last ResizeView: centre x, centre y, screen
    // distance; and the distance of the model from the eye.
    const float* GetViewParameters() const { return view_; }
    double GetObjectDistance() const { return objectDistance_; }

private:
    // The window's own turn: local := R(x by -dy, then y or z by -dx) . local.
    static void TurnJoint(E3DModelJoint& joint, double dx, double dy, bool shift);

    // Declared so that the renderer goes first, then the images it draws into,
    // then the joint and the model it reads.
    E3DModelObject model_;
    E3DModelJoint objectJoint_;
    ZEKImage frame_;
    ZEKImage depth_;
    E3DRenderPolygon renderer_;
    E3DMatrix lightRotation_{};
    double modelRadius_ = 100.0;
    ViewSettings settings_;
    float view_[3] = {0.0f, 0.0f, 0.0f};
    double objectDistance_ = 0.0;
    ViewOperation operation_ = ViewOperation::ObjectRotation;
    E3DBoneJoint* selectedBone_ = nullptr;
    std::string currentFile_;
};
