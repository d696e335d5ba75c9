// Reads any input as a model file into a model object. A model that reads is then
// posed (bones with whatever ranges and weights the file gave), written back and
// read again: the second writing must give the same bytes as the first.
#include <cstdint>
#include <cstring>

#include "foundation/memory_file.h"
#include "model/model_object.h"

namespace {

bool WriteTo(E3DModelObject& model, EMemoryFile& out) {
    return out.Create(0) == kbxErrorSuccess && model.WriteModelFile(&out) == kbxErrorSuccess;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    EMemoryFile input;
    input.Attach(data, static_cast<std::uint32_t>(size));
    E3DModelObject model;
    if (model.ReadModelFile(&input) != kbxErrorSuccess) {
        return 0;
    }
    model.UpdatePose();
    EMemoryFile first;
    if (!WriteTo(model, first)) {
        return 0;
    }
    E3DModelObject again;
    first.Seek(0, 0);
    if (again.ReadModelFile(&first) != kbxErrorSuccess) {
        __builtin_trap(); // what the writer wrote must read
    }
    EMemoryFile second;
    if (!WriteTo(again, second) || second.GetLength() != first.GetLength() ||
        std::memcmp(second.GetData(), first.GetData(), first.GetLength()) != 0) {
        __builtin_trap();
    }
    return 0;
}
