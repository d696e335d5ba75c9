/*
 * Loads a file chosen by its extension into a model and brings a view into line with the outcome.
 * LoadModelFile does the file work and reports through its result without touching a view;
 * OpenModelFile wraps it, shows the message and refreshes the view. An empty message stands for
 * success throughout, so a failing branch has to supply text.
 */
#include "viewer/core/open_model.h"

#include <cstring>

#include "foundation/raw_file.h"
#include "platform/user_interface.h"
#include "viewer/core/model_import.h"
#include "viewer/core/model_view.h"

namespace {

// Only `a` is folded, so `b` must be given in lower case: "MDF" matches "mdf", but nothing would
// match "MDF" as `b`. The length check keeps b[i] within the string.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != b[i]) {
            return false;
        }
    }
    return true;
}

void ShowError(const std::string& text) {
    platform::MessageRequest request;
    request.text = text;
    request.caption = open_model_messages::kCaption;
    request.buttons = platform::MessageButtons::Ok;
    request.icon = platform::MessageIcon::Error;
    static_cast<void>(platform::ShowMessage(request));
}

} // namespace

// A separator discards any point seen before it, so "dir.x/model" has no extension while
// "dir.x/a.b.MDF" gives "MDF". A trailing point also gives an empty string.
std::string ModelFileExtension(const char* path) {
    const char* dot = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '.') {
            dot = p;
        } else if (*p == '/' || *p == '\\') {
            dot = nullptr;
        }
    }
    return dot == nullptr ? std::string() : std::string(dot + 1);
}

ModelFileKind ModelFileKindOf(const char* path) {
    const std::string ext = ModelFileExtension(path);
    if (EqualsIgnoringAsciiCase(ext, "mdf")) {
        return ModelFileKind::ModelFile;
    }
    if (EqualsIgnoringAsciiCase(ext, "txt")) {
        return ModelFileKind::ShadeText;
    }
    if (EqualsIgnoringAsciiCase(ext, "x")) {
        return ModelFileKind::XFile;
    }
    return ModelFileKind::Unknown;
}

ModelLoadResult LoadModelFile(E3DModelObject& model, const char* path,
                              const ModelOpenOptions& options) {
    ModelLoadResult result;
    ERawFile file;
    if (file.Open(path, ERawFile::modeRead | ERawFile::shareRead) != kbxErrorSuccess) {
        result.message = open_model_messages::kCannotOpen;
        return result;
    }
    result.opened = true;
    std::string& message = result.message;
    // The extension is looked at only after the file has opened, so a missing file reports
    // kCannotOpen whatever its name.
    switch (ModelFileKindOf(path)) {
    case ModelFileKind::ModelFile:
        if (model.ReadModelFile(&file) != kbxErrorSuccess) {
            message = open_model_messages::kReadFailed;
        }
        break;
    case ModelFileKind::ShadeText:
        if (const KBXError e = ImportShadeText(model, &file); e != kbxErrorSuccess) {
            message = kbxGetErrorMessage(e);
        }
        break;
    case ModelFileKind::XFile:
        if (const KBXError e = ImportXFile(model, &file, options.xFrames); e != kbxErrorSuccess) {
            message = kbxGetErrorMessage(e);
        }
        break;
    case ModelFileKind::Unknown:
        message = open_model_messages::kUnknownExtension;
        break;
    }
    // A failed import can leave a half-built model, so the contents are dropped. An unknown
    // extension takes this path too and empties the model that was open before.
    if (!message.empty()) {
        model.DeleteContents();
    }
    return result;
}

bool OpenModelFile(ModelView& view, const char* path, const ModelOpenOptions& options) {
    const ModelLoadResult loaded = LoadModelFile(view.GetModel(), path, options);
    if (!loaded.opened) {
        ShowError(loaded.message);
        return false;
    }
    if (loaded.ok()) {
        view.SetCurrentFile(path);
    } else {
        view.SetCurrentFile(std::string());
        ShowError(loaded.message);
    }

    // The selected bone may belong to contents that are now gone, so it is cleared before a later
    // Drag could use it. The radius must be updated before ResizeView, which derives the eye
    // distance from it; the zeros keep the picture size.
    view.ResetView();
    view.SetSelectedBone(nullptr);
    view.UpdateModelRadius();
    static_cast<void>(view.ResizeView(0, 0));
    return loaded.ok();
}
