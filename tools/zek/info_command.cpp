// zek info: what a model or a picture file holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/vqb_file.h"
#include "foundation/error.h"
#include "foundation/raw_file.h"
#include "foundation/string.h"
#include "graphics/media_loader.h"
#include "model/model_library.h"
#include "model/model_object.h"
#include "tools/zek/cli.h"
#include "tools/zek/info_tree.h"
#include "viewer/core/open_model.h"

namespace zekcli {
namespace {

constexpr char kPictureUnreadable[] = "画像ファイルを開けませんでした。";

// Narrows the text through EString. Lengths are passed explicitly in both steps, so neither copy
// has to search for a terminator.
std::string Utf8(const EWideString& text) {
    const EString narrow(text.GetText(), static_cast<std::int32_t>(text.GetLength()));
    return std::string(narrow.GetText(), narrow.GetLength());
}

// Adds the size and format of a picture to `n`.
void AddPictureSummary(InfoNode& n, const ZEKImageInfo* picture) {
    // Without a picture a single "picture" entry replaces the four fields, so a consumer of the
    // output has to expect either form.
    if (picture == nullptr) {
        n.Add("picture", InfoNode::Text("none"));
        return;
    }
    n.Add("width", InfoNode::Number(picture->width));
    n.Add("height", InfoNode::Number(picture->height));
    n.Add("format", InfoNode::Hex(picture->format));
    n.Add("bits", InfoNode::Number(picture->bitsPerPixel));
}

// Describes a bone together with all its descendants, each child nested as a complete object in
// its parent's "children" array.
InfoNode BoneInfo(const E3DBoneJoint* bone) {
    InfoNode n = InfoNode::Object();
    n.Add("name", InfoNode::Text(Utf8(bone->name)));
    // Add returns the stored node, which is then filled in place. Here and in the functions below,
    // such a reference is finished with before the next Add to the same parent; keep that order,
    // as a growing parent might move its children. Array elements get an empty key.
    InfoNode& pivot = n.Add("pivot", InfoNode::Array());
    pivot.Add("", InfoNode::Real(bone->pivot.x));
    pivot.Add("", InfoNode::Real(bone->pivot.y));
    pivot.Add("", InfoNode::Real(bone->pivot.z));
    InfoNode& vertices = n.Add("vertices", InfoNode::Object());
    vertices.Add("start", InfoNode::Number(bone->GetVertexStart()));
    vertices.Add("count", InfoNode::Number(bone->GetVertexCount()));
    InfoNode& normals = n.Add("normals", InfoNode::Object());
    normals.Add("start", InfoNode::Number(bone->GetNormalStart()));
    normals.Add("count", InfoNode::Number(bone->GetNormalCount()));
    InfoNode& children = n.Add("children", InfoNode::Array());
    // The model reader bounds the nesting of bone trees, so this recursion is bounded too.
    for (std::uint32_t i = 0; i < bone->children.GetCount(); ++i) {
        children.Add("", BoneInfo(bone->GetChild(i)));
    }
    return n;
}

// Builds the whole tree before anything is printed. The order of the Add calls groups the output:
// counts first, then textures, surfaces, bones and parts.
InfoNode ModelInfo(const std::string& path, E3DModelObject& model) {
    InfoNode root = InfoNode::Object();
    root.Add("model", InfoNode::Text(path));
    root.Add("vertices", InfoNode::Number(model.GetVertexCount()));
    root.Add("normals", InfoNode::Number(model.GetNormalCount()));
    std::int64_t polygons = 0;
    std::int64_t planes = 0;
    std::int64_t sprites = 0;
    for (std::uint32_t i = 0; i < model.GetPrimitiveCount(); ++i) {
        // A polygon's kind is a combination of bits, hence the helper, while planes and sprites
        // are matched by their exact value. A primitive that fits none of the three shows up only
        // in "count".
        const std::uint32_t kind = model.GetPrimitive(i)->kind;
        polygons += E3DIsPolygonKind(kind) ? 1 : 0;
        planes += kind == E3D_PRIM_PLANE ? 1 : 0;
        sprites += kind == E3D_PRIM_SPRITE ? 1 : 0;
    }
    InfoNode& primitives = root.Add("primitives", InfoNode::Object());
    primitives.Add("count", InfoNode::Number(model.GetPrimitiveCount()));
    primitives.Add("polygons", InfoNode::Number(polygons));
    primitives.Add("planes", InfoNode::Number(planes));
    primitives.Add("sprites", InfoNode::Number(sprites));

    const E3DTextureLibrary& textures = model.GetTextureLibrary();
    InfoNode& textureList = root.Add("textures", InfoNode::Array());
    for (std::uint32_t i = 0; i < textures.GetCount(); ++i) {
        const E3DTextureEntry* entry = textures.GetAt(i);
        InfoNode t = InfoNode::Object();
        t.Add("name", InfoNode::Text(Utf8(entry->name)));
        // An entry may have no image, which the summary then reports as "none".
        AddPictureSummary(t, entry->image ? entry->image->GetInfo() : nullptr);
        textureList.Add("", std::move(t));
    }

    const E3DSurfaceLibrary& surfaces = model.GetSurfaceLibrary();
    InfoNode& surfaceList = root.Add("surfaces", InfoNode::Array());
    for (std::uint32_t i = 0; i < surfaces.GetCount(); ++i) {
        const E3DSurfaceEntry* entry = surfaces.GetAt(i);
        InfoNode s = InfoNode::Object();
        s.Add("name", InfoNode::Text(Utf8(entry->name)));
        // The record is dumped as raw 32-bit words. The assertion stops the build if the
        // structure's size no longer matches 18 words, and memcpy reads it without breaking the
        // aliasing rules.
        std::uint32_t words[18];
        static_assert(sizeof(words) == sizeof(E3DSurfaceAttribute));
        std::memcpy(words, entry->record, sizeof(words));
        InfoNode& w = s.Add("words", InfoNode::Array());
        for (const std::uint32_t word : words) {
            w.Add("", InfoNode::Hex(word));
        }
        // Texture slots hold handles that only mean something in this process;
        // their texture names say which pictures they are.
        InfoNode& slots = s.Add("texture_slots", InfoNode::Object());
        for (int slot = 0; slot < 6; ++slot) {
            if (!entry->record->IsTextureSlot(slot)) {
                continue;
            }
            const ZEKImageInfo* picture = entry->record->GetTexture(slot);
            EWideString name;
            // The name is used only when the lookup returns 0. A slot that is empty, or whose
            // picture has no name in the library, is left out instead of being listed blank.
            if (picture != nullptr && textures.GetTextureName(picture, name, true) == 0) {
                // The slot number is the key, so gaps stay visible: a surface with named pictures
                // in slots 0 and 4 lists "0" and "4".
                slots.Add(std::to_string(slot), InfoNode::Text(Utf8(name)));
            }
        }
        surfaceList.Add("", std::move(s));
    }

    InfoNode& bones = root.Add("bones", InfoNode::Array());
    for (std::uint32_t i = 0; i < model.GetBoneCount(); ++i) {
        // Each entry brings its whole subtree, so the length of this array is not the total number
        // of bones once a bone has children.
        bones.Add("", BoneInfo(model.GetBone(i)));
    }

    InfoNode& parts = root.Add("parts", InfoNode::Array());
    for (std::uint32_t i = 0; i < model.GetPartCount(); ++i) {
        const E3DModelPart* part = model.GetPart(i);
        InfoNode p = InfoNode::Object();
        p.Add("name", InfoNode::Text(Utf8(part->name)));
        p.Add("first", InfoNode::Number(part->first));
        p.Add("count", InfoNode::Number(part->count));
        parts.Add("", std::move(p));
    }
    return root;
}

// The header records of a raster image file, or nothing when the file is none.
bool RasterHeaders(const std::string& path, InfoNode& root) {
    // Declared before `file`, which works on it through a pointer: locals are destroyed in reverse
    // order, so the raw file outlives its user.
    ERawFile raw;
    if (raw.Open(path.c_str(), ERawFile::modeRead | ERawFile::shareRead) != kbxErrorSuccess) {
        return false;
    }
    VQBFile file;
    if (file.Open(&raw, VQBFile::kDepthHeader) != kbxErrorSuccess) {
        return false;
    }
    // Added only after both opens have succeeded, so a false result leaves `root` as it was.
    InfoNode& headers = root.Add("headers", InfoNode::Object());
    const std::uint32_t flags = file.GetReadFlags();
    if ((flags & VQBFile::kReadFileHeader) != 0) {
        const VQBFileHeader& h = file.GetImageFileHeader();
        InfoNode& n = headers.Add("file_header", InfoNode::Object());
        n.Add("version", InfoNode::Hex(h.version));
        n.Add("contents", InfoNode::Hex(h.contents));
        n.Add("key_frame_interval", InfoNode::Number(h.keyFrameInterval));
        n.Add("frame_count", InfoNode::Number(h.frameCount));
        n.Add("total_time_ms", InfoNode::Number(h.totalTime));
    }
    if ((flags & VQBFile::kReadImageInfo) != 0) {
        const VQBImageInfo& h = file.GetImageInfo();
        InfoNode& n = headers.Add("image_info", InfoNode::Object());
        n.Add("version", InfoNode::Hex(h.version));
        n.Add("transformation", InfoNode::Hex(h.transformation));
        n.Add("entropy_code", InfoNode::Number(h.entropyCode));
        n.Add("format", InfoNode::Hex(h.format));
        n.Add("width", InfoNode::Number(h.width));
        n.Add("height", InfoNode::Number(h.height));
        n.Add("bits", InfoNode::Number(h.bitsPerPixel));
        n.Add("key_colour", InfoNode::Hex(h.keyColour));
        n.Add("sampling", InfoNode::Hex(h.sampling));
        n.Add("blocking_degree", InfoNode::Number(h.blockingDegree));
        n.Add("frame_transformation", InfoNode::Hex(h.frameTransformation));
        n.Add("frame_degree", InfoNode::Number(h.frameDegree));
    }
    // Preview and sound are reported as present or not, without their contents, and both lines are
    // written in either case.
    headers.Add("preview_info", InfoNode::Text((flags & VQBFile::kReadPreviewInfo) ? "yes" : "no"));
    headers.Add("sound_info", InfoNode::Text((flags & VQBFile::kReadSoundInfo) ? "yes" : "no"));
    // Only the step count is wanted, so the returned sequence is dropped. Without the sequence bit
    // the output says 0, whatever the call stored.
    std::uint32_t steps = 0;
    static_cast<void>(file.GetSequence(&steps));
    headers.Add("sequence_steps", InfoNode::Number((flags & VQBFile::kReadSequence) ? steps : 0));
    if ((flags & VQBFile::kReadCopyright) != 0) {
        headers.Add("copyright", InfoNode::Text(Utf8(file.GetCopyright())));
    }
    if ((flags & VQBFile::kReadDescription) != 0) {
        headers.Add("description", InfoNode::Text(Utf8(file.GetDescription())));
    }
    return true;
}

// Loads the picture first and then opens the path again in RasterHeaders for the header records,
// which the loader is not asked for here.
int PictureInfo(const std::string& path, bool json) {
    ZEKMediaLoader loader;
    const KBXError e = loader.LoadFile(path.c_str(), 0, 0);
    if (e != kbxErrorSuccess) {
        // Separates a file of an unknown type from one that cannot be opened, but only if the
        // error has no message of its own. An existing "notes.abc" that fails this way gets the
        // unknown-extension text; if the file is missing, fopen fails and the general text below
        // is used.
        if (ModelFileKindOf(path.c_str()) == ModelFileKind::Unknown &&
            !ModelFileExtension(path.c_str()).empty() && !kbxErrorIsMessage(e)) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f != nullptr) {
                std::fclose(f);
                return Fail(open_model_messages::kUnknownExtension);
            }
        }
        return Fail(kbxErrorIsMessage(e) ? kbxGetErrorMessage(e) : kPictureUnreadable);
    }
    InfoNode root = InfoNode::Object();
    root.Add("picture", InfoNode::Text(path));
    // False is no failure here: a picture that is not a raster image file simply gets no "headers"
    // section.
    static_cast<void>(RasterHeaders(path, root));
    InfoNode& frames = root.Add("frames", InfoNode::Array());
    for (std::uint32_t i = 0; i < loader.GetFrameCount(); ++i) {
        InfoNode f = InfoNode::Object();
        AddPictureSummary(f, loader.GetFrame(i));
        frames.Add("", std::move(f));
    }
    root.Add("display_steps", InfoNode::Number(loader.GetSequenceLength()));
    root.Add("total_time_ms", InfoNode::Number(loader.GetTotalTime()));
    // Printing comes last, so a failed load leaves stdout empty. The temporary string behind
    // c_str() lives until the end of the full expression, and so through the fputs call.
    std::fputs(json ? root.ToJson().c_str() : root.ToText().c_str(), stdout);
    return kExitSuccess;
}

} // namespace

// The kind found for the path decides the route: an unknown kind is tried as a picture, anything
// else is loaded as a model. --x-frames is accepted for both but reaches only the model loader.
int RunInfo(const std::vector<std::string>& args) {
    const Arguments a(args, {}, {"--json", "--x-frames"});
    if (!a.ok()) {
        return UsageFailure(a.error());
    }
    if (a.positional().size() != 1) {
        return UsageFailure("info takes one file");
    }
    const std::string& path = a.positional()[0];
    const bool json = a.Has("--json");
    if (ModelFileKindOf(path.c_str()) == ModelFileKind::Unknown) {
        return PictureInfo(path, json);
    }
    ModelOpenOptions options;
    options.xFrames = a.Has("--x-frames");
    E3DModelObject model;
    const ModelLoadResult loaded = LoadModelFile(model, path.c_str(), options);
    if (!loaded.ok()) {
        return Fail(loaded.message);
    }
    const InfoNode root = ModelInfo(path, model);
    std::fputs(json ? root.ToJson().c_str() : root.ToText().c_str(), stdout);
    return kExitSuccess;
}

} // namespace zekcli
