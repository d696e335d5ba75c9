#pragma once
// The one place where the entropy contexts touch a file object: reading a block for
// the decode context and writing a block for the encode context.
#include <cstdint>

class KBXFileObject;

namespace codec::detail {

// Reads up to `size` bytes from `file` into `buffer`; returns the count read (0 at the
// end of the file or on failure).
std::uint32_t ReadFromFile(KBXFileObject* file, void* buffer, std::uint32_t size);

// Writes `size` bytes from `buffer` to `file`; returns the count the file took.
std::uint32_t WriteToFile(KBXFileObject* file, const void* buffer, std::uint32_t size);

} // namespace codec::detail
