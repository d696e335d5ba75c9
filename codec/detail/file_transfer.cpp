#include "codec/detail/file_transfer.h"

namespace codec::detail {

// File objects are not part of the build yet: a context attached to one sees an empty
// source and a sink that takes nothing.
std::uint32_t ReadFromFile(KBXFileObject*, void*, std::uint32_t) {
    return 0;
}

std::uint32_t WriteToFile(KBXFileObject*, const void*, std::uint32_t) {
    return 0;
}

} // namespace codec::detail
