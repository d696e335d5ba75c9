// Imports any input as an X file, in the default mode or the frames mode (the
// last byte's low bit chooses), and checks that an import that succeeds leaves a
// model whose every reference is valid.
#include <cstdint>

#include "foundation/memory_file.h"
#include "import/xfile_importer.h"

namespace {

bool IsValid(const E3DModelObject& model) {
    for (std::uint32_t i = 0; i < model.GetPrimitiveCount(); ++i) {
        const E3DPrimitive* primitive = model.GetPrimitive(i);
        if (!E3DIsPolygonKind(primitive->kind) || primitive->surface == nullptr) {
            return false;
        }
        EWideString name;
        if (model.GetSurfaceLibrary().GetSurfaceName(primitive->surface, name, false) != 0) {
            return false;
        }
        const E3DPolygonVertex* entries = E3DPolygonVertices(primitive);
        for (std::uint32_t k = 0; k < primitive->vertexCount; ++k) {
            if (entries[k].vertex >= model.GetVertexCount()) {
                return false;
            }
            if ((primitive->kind & E3D_PRIM_NORMALS) != 0 &&
                entries[k].normal >= model.GetNormalCount()) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return 0;
    }
    const bool frames = (data[size - 1] & 1) != 0;
    EMemoryFile input;
    input.Attach(data, static_cast<std::uint32_t>(size - 1));
    E3DModelObject model;
    EXFileImporter importer(&model, frames);
    if (importer.Import(&input) == kbxErrorSuccess && !IsValid(model)) {
        __builtin_trap();
    }
    return 0;
}
