// Reads hostile bytes as a description tree in either escape mode and any of the
// three encodings (chosen by the last input byte), writes the tree back, reads the
// written bytes again and writes that tree once more. Trees do not always survive
// the trip unchanged (a tag made of symbols may swallow the slash written behind
// it, characters an encoding lacks become '?'), so the harness looks for crashes,
// hangs, leaks and unbounded growth, not for equality.
#include <cstdint>
#include <cstdlib>

#include "foundation/description.h"
#include "foundation/memory_file.h"
#include "foundation/stream_buffer.h"

namespace {

// Writes a tree into memory and returns the bytes in a stream buffer.
bool WriteToBuffer(const EDescription& tree, int mode, int encoding, EStreamBuffer& out) {
    EMemoryFile file;
    if (file.Create(0) != kbxErrorSuccess) {
        return false;
    }
    if (tree.Write(&file, 0, mode, encoding) != kbxErrorSuccess) {
        return false;
    }
    const std::uint32_t n = file.GetLength();
    void* dest = out.GetWriteBuffer(n == 0 ? 1 : n);
    if (dest == nullptr) {
        return false;
    }
    file.Seek(0, KBXFileObject::kSeekBegin);
    out.CommitWrite(file.Read(dest, n));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) {
        return 0;
    }
    const std::uint8_t options = data[size - 1];
    --size;
    const int mode = options & 1;
    const int encoding = (options >> 1) % 3;

    EStreamBuffer input;
    if (size != 0 && input.Write(data, static_cast<std::uint32_t>(size)) != size) {
        return 0;
    }
    EDescription first;
    if (first.ReadFromBuffer(input, mode, encoding) != kbxErrorSuccess) {
        return 0;
    }
    EStreamBuffer written;
    if (!WriteToBuffer(first, mode, encoding, written)) {
        return 0;
    }
    EDescription second;
    if (second.ReadFromBuffer(written, mode, encoding) != kbxErrorSuccess) {
        return 0;
    }
    EStreamBuffer again;
    if (!WriteToBuffer(second, mode, encoding, again)) {
        std::abort(); // writing a tree the reader made never fails in memory
    }
    return 0;
}
