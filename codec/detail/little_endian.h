#pragma once
// Little-endian loads and stores for the record formats: every multi-byte value in
// a container or image file header is little-endian whatever the host.
#include <cstdint>

namespace codec::detail {

inline std::uint32_t LoadLittle32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t LoadLittle64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadLittle32(p)) |
           static_cast<std::uint64_t>(LoadLittle32(p + 4)) << 32;
}

inline void StoreLittle32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void StoreLittle64(std::uint8_t* p, std::uint64_t v) {
    StoreLittle32(p, static_cast<std::uint32_t>(v));
    StoreLittle32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace codec::detail
