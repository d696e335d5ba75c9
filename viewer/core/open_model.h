#pragma once
// Opening a model as the viewer's Open command does: the file is opened for
// reading, dispatched on its extension ("mdf" model file, "txt" Shade text export,
// "x" DirectX text file; ASCII letters compared ignoring case), read or imported
// into the view's model, and the view is reset and redrawn. Used by the Open
// command, the command line, dropped files and the command-line tool.
#include <string>

class E3DModelObject;
class ModelView;

// Messages of the Open command.
namespace open_model_messages {
inline constexpr char kCannotOpen[] = "モデルファイルを開けませんでした。";
inline constexpr char kReadFailed[] = "モデルファイルの読み込みに失敗しました。";
inline constexpr char kUnknownExtension[] = "対応していないファイル拡張子です";
// Caption of the message box that shows one of them.
inline constexpr char kCaption[] = "ZEKModelViewer";
} // namespace open_model_messages

// What kind of file an extension names.
enum class ModelFileKind { ModelFile, ShadeText, XFile, Unknown };

struct ModelOpenOptions {
    // The X importer also imports meshes nested in "Frame" objects (off: the
    // viewer's default behaviour, top-level meshes only).
    bool xFrames = false;
};

// The extension of `path` (the text after the last point that no path separator,
// '/' or '\\', follows; empty when there is none), and its kind.
std::string ModelFileExtension(const char* path);
ModelFileKind ModelFileKindOf(const char* path);

// What LoadModelFile did: whether the file could be opened at all, and the
// failure's message (empty on success).
struct ModelLoadResult {
    bool opened = false;
    std::string message;
    bool ok() const { return message.empty(); }
};

// Steps of opening that do not involve a view: opens `path` (UTF-8) for reading
// and reads or imports it into `model` by its extension. A file that cannot be
// opened gives kCannotOpen and leaves the model untouched; a failed read or import
// (kReadFailed for a model file, the importer's own message, or kUnknownExtension)
// empties the model. Nothing is shown. The file may be hostile.
ModelLoadResult LoadModelFile(E3DModelObject& model, const char* path,
                              const ModelOpenOptions& options = {});

// Opens `path` (UTF-8) into the view's model. A file that cannot be opened shows
// kCannotOpen and changes nothing else. Otherwise the model is read or imported;
// on failure (kReadFailed for a model file, the importer's own message, or
// kUnknownExtension) the message is shown, the model is emptied and the current
// file becomes empty; on success the current file becomes `path`. Either way the
// view is then reset, the selected bone cleared, the model radius recomputed and
// the view resized at its size (which renders a frame). Messages go through the
// user-interface hook (error icon, one OK button). Returns true on success.
bool OpenModelFile(ModelView& view, const char* path, const ModelOpenOptions& options = {});
