#pragma once
// Little-endian reads and writes of the model file's words through a file object.
// The host is little-endian, so tables and UTF-16 names are copied as they lie.
#include "foundation/file_object.h"
#include "foundation/wide_string.h"

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "model files are little-endian and are copied as they lie");

namespace model_detail {

// Bytes between the position and the end of the current record (or file).
inline std::uint32_t BytesLeft(KBXFileObject* file) {
    const std::uint32_t length = file->GetLength();
    const std::uint32_t position = file->GetPosition();
    return position < length ? length - position : 0;
}

// False when fewer than 4 bytes could be read.
inline bool ReadWord(KBXFileObject* file, std::uint32_t& value) {
    return file->Read(&value, 4) == 4;
}

// Writes one word; true when all 4 bytes went out.
inline bool WriteWord(KBXFileObject* file, std::uint32_t value) {
    return file->Write(&value, 4) == 4;
}

// Writes a counted string: uint32 length, then the UTF-16LE units.
inline bool WriteCountedName(KBXFileObject* file, const EWideString& name) {
    const std::uint32_t n = name.GetLength();
    return WriteWord(file, n) && (n == 0 || file->Write(name.GetText(), n * 2) == n * 2);
}

} // namespace model_detail
