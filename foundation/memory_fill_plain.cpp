/*
 * Fills memory byte by byte up to a 4-byte boundary, then in 8-byte steps, then the tail.
 */
#include "foundation/detail/memory_ops_families.h"

#include <cstring>

namespace foundation::detail {

void FillMemoryPlain(void* destination, std::uint8_t value, std::size_t n) {
    auto* d = static_cast<unsigned char*>(destination);
    // align the destination to 4 bytes
    while (n != 0 && (reinterpret_cast<std::uintptr_t>(d) & 3) != 0) {
        *d++ = value;
        --n;
    }
    // 8-byte steps
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    while (n >= 8) {
        // memcpy is used because d is only sure to be 4-byte aligned here, too little for a direct
        // 64-bit store.
        std::memcpy(d, &pattern, 8);
        d += 8;
        n -= 8;
    }
    // tail bytes
    while (n != 0) {
        *d++ = value;
        --n;
    }
}

} // namespace foundation::detail
