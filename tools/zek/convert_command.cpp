// zek convert: models into model files, pictures into raster image files, PNG or
// Windows bitmaps.
#include <cstdio>
#include <string>

#include "foundation/error.h"
#include "graphics/media_loader.h"
#include "model/model_file.h"
#include "model/model_object.h"
#include "tools/zek/cli.h"
#include "tools/zek/picture_output.h"
#include "viewer/core/open_model.h"

namespace zekcli {
namespace {

// Fallback texts, used when an error code carries no message of its own.
constexpr char kModelWriteFailed[] = "モデルファイルの書き出しに失敗しました。";
constexpr char kPictureUnreadable[] = "画像ファイルを開けませんでした。";

// Compares without regard to ASCII case, but only the path's side is folded, so `ext` has to be
// given in lower case and without a dot. Equal lengths are checked first, which keeps ext[i]
// within the string.
bool ExtensionIs(const std::string& path, const char* ext) {
    const std::string e = ModelFileExtension(path.c_str());
    if (e.size() != std::char_traits<char>::length(ext)) {
        return false;
    }
    for (std::size_t i = 0; i < e.size(); ++i) {
        const char c = (e[i] >= 'A' && e[i] <= 'Z') ? static_cast<char>(e[i] - 'A' + 'a') : e[i];
        if (c != ext[i]) {
            return false;
        }
    }
    return true;
}

int ConvertModel(const std::string& in, const std::string& out, const ModelOpenOptions& options) {
    // Tested before loading, so a wrong target is reported as bad usage without reading the model.
    if (!ExtensionIs(out, "mdf")) {
        return UsageFailure("a model converts only into a model file (.mdf)");
    }
    E3DModelObject model;
    const ModelLoadResult loaded = LoadModelFile(model, in.c_str(), options);
    if (!loaded.ok()) {
        return Fail(loaded.message);
    }
    // Saved beside the target first, so a failure never costs the file already there.
    const KBXError e = E3DSaveModelFile(model, out.c_str());
    if (e != kbxErrorSuccess) {
        return Fail(kbxErrorIsMessage(e) ? kbxGetErrorMessage(e) : kModelWriteFailed);
    }
    return kExitSuccess;
}

// `code` matters only for a .vqb target; the other two writers do not take it.
int ConvertPicture(const std::string& in, const std::string& out, std::int32_t code) {
    const bool vqb = ExtensionIs(out, "vqb");
    const bool png = ExtensionIs(out, "png");
    const bool bmp = ExtensionIs(out, "bmp");
    if (!vqb && !png && !bmp) {
        return UsageFailure("a picture converts into .vqb, .png or .bmp");
    }
    ZEKMediaLoader loader;
    const KBXError e = loader.LoadFile(in.c_str(), 0, 0);
    // A load can report success and still yield no picture, so both are tested. Only a real error
    // code is asked for its message.
    if (e != kbxErrorSuccess || loader.GetInfo() == nullptr) {
        if (e != kbxErrorSuccess && kbxErrorIsMessage(e)) {
            return Fail(kbxGetErrorMessage(e));
        }
        return Fail(kPictureUnreadable);
    }
    // The .vqb writer receives the whole loader, the others a single picture. This note goes to
    // stderr and leaves the exit status alone.
    if (loader.GetFrameCount() > 1 && !vqb) {
        std::fprintf(stderr, "%u frames: the first displayed frame is written\n",
                     loader.GetFrameCount());
    }
    std::string written;
    if (vqb) {
        written = WriteVqbFrames(out.c_str(), loader, code);
    } else if (png) {
        written = WritePng(out.c_str(), loader.GetInfo());
    } else {
        written = WriteBmp(out.c_str(), loader.GetInfo());
    }
    // The writers return an empty string for success and otherwise the message to show.
    return written.empty() ? kExitSuccess : Fail(written);
}

} // namespace

int RunConvert(const std::vector<std::string>& args) {
    const Arguments a(args, {"--entropy"}, {"--x-frames"});
    if (!a.ok()) {
        return UsageFailure(a.error());
    }
    if (a.positional().size() != 2) {
        return UsageFailure("convert takes IN and OUT");
    }
    // 0 is also what "gamma" selects, so leaving the option out equals --entropy gamma.
    std::int32_t code = 0;
    if (const auto v = a.Value("--entropy")) {
        if (*v == "gamma") {
            code = 0;
        } else if (*v == "huffman") {
            code = 1;
        } else if (*v == "arith") {
            code = 2;
        } else {
            return UsageFailure("bad --entropy '" + *v + "' (gamma, huffman or arith)");
        }
    }
    ModelOpenOptions options;
    options.xFrames = a.Has("--x-frames");
    const std::string& in = a.positional()[0];
    const std::string& out = a.positional()[1];
    // Either end can make this a model conversion. A model going to .png also lands in
    // ConvertModel, whose extension test then rejects it as bad usage, and a picture going to .mdf
    // is left to the model loader to judge. --entropy is checked in both cases but has no effect
    // on a model.
    if (ModelFileKindOf(in.c_str()) != ModelFileKind::Unknown || ExtensionIs(out, "mdf")) {
        return ConvertModel(in, out, options);
    }
    return ConvertPicture(in, out, code);
}

} // namespace zekcli
