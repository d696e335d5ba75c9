// Walks every record of any input as a record container: each record's data is
// read through the bounded Read, then either opened as a nested container (when it
// starts with the container magic) or walked as a list of child records.
#include <cstdint>
#include <cstring>

#include "codec/nlc_file.h"
#include "foundation/memory_file.h"

namespace {

// Deep enough for a model file holding an image file, shallow enough that a file
// of nested headers cannot blow the stack.
constexpr int kMaxDepth = 8;

void WalkRecords(NLCFile& file, int depth) {
    while (file.EnterRecord(nullptr) == kbxErrorSuccess) {
        std::uint8_t chunk[256];
        while (file.Read(chunk, sizeof chunk) > 0) {
        }
        if (depth < kMaxDepth) {
            file.Seek(0, 0);
            std::uint8_t magic[5] = {};
            if (file.Read(magic, 5) == 5 && std::memcmp(magic, "Tarvo", 5) == 0) {
                file.Seek(0, 0);
                NLCFile inner;
                if (inner.Open(&file) == kbxErrorSuccess) {
                    WalkRecords(inner, depth + 1);
                }
            } else {
                file.Seek(0, 0);
                WalkRecords(file, depth + 1);
            }
        }
        (void)file.LeaveRecord();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    EMemoryFile memory;
    memory.Attach(data, static_cast<std::uint32_t>(size));
    NLCFile file;
    if (file.Open(&memory) != kbxErrorSuccess) {
        return 0;
    }
    WalkRecords(file, 0);
    // A duplicate walks the same data from the start on its own.
    file.Close();
    memory.Seek(0, 0);
    if (file.Open(&memory) == kbxErrorSuccess) {
        KBXFileObject* copy = file.Duplicate();
        if (copy != nullptr) {
            WalkRecords(*static_cast<NLCFile*>(copy), 0);
            delete copy;
        }
    }
    return 0;
}
