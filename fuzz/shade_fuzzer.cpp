// Imports any input as a Shade text export. What an import leaves must be a model
// the rest of the system can use: every primitive's references lie inside the
// tables and its surface is in the library; the model poses, and it saves and reads
// back.
#include <cstdint>

#include "foundation/memory_file.h"
#include "import/shade_text_importer.h"

namespace {

// Embedded pictures are kept small so that each run stays fast; the size checks
// themselves do not depend on the limit.
constexpr std::uint64_t kFuzzPictureLimit = 1 << 16;

bool ReferencesAreInside(const E3DModelObject& model) {
    for (std::uint32_t p = 0; p < model.GetPrimitiveCount(); ++p) {
        const E3DPrimitive* primitive = model.GetPrimitive(p);
        EWideString name;
        if (model.GetSurfaceLibrary().GetSurfaceName(primitive->surface, name, false) != 0) {
            return false;
        }
        for (std::uint32_t j = 0; j < primitive->vertexCount; ++j) {
            const E3DPolygonVertex& entry = E3DPolygonVertices(primitive)[j];
            if (entry.vertex >= model.GetVertexCount() || entry.normal >= model.GetNormalCount()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    EMemoryFile input;
    input.Attach(data, static_cast<std::uint32_t>(size));
    E3DModelObject model;
    EShadeTextImporter importer(&model);
    importer.SetPictureLimit(kFuzzPictureLimit);
    const KBXError result = importer.Import(&input);
    if (result == kbxErrorSuccess && !ReferencesAreInside(model)) {
        __builtin_trap();
    }
    if (result != kbxErrorSuccess) {
        return 0;
    }
    model.UpdatePose();
    EMemoryFile saved;
    if (saved.Create(0) != kbxErrorSuccess || model.WriteModelFile(&saved) != kbxErrorSuccess) {
        __builtin_trap(); // an imported model always saves
    }
    saved.Seek(0, KBXFileObject::kSeekBegin);
    E3DModelObject again;
    if (again.ReadModelFile(&saved) != kbxErrorSuccess ||
        again.GetPrimitiveCount() != model.GetPrimitiveCount() ||
        again.GetVertexCount() != model.GetVertexCount()) {
        __builtin_trap(); // and reads back
    }
    return 0;
}
