/*
 * Passes each block transfer straight to the file object and hands back its count unchanged, so
 * callers can detect short transfers.
 */
#include "codec/detail/file_transfer.h"

#include "foundation/file_object.h"

namespace codec::detail {

std::uint32_t ReadFromFile(KBXFileObject* file, void* buffer, std::uint32_t size) {
    return file->Read(buffer, size);
}

std::uint32_t WriteToFile(KBXFileObject* file, const void* buffer, std::uint32_t size) {
    return file->Write(buffer, size);
}

} // namespace codec::detail
