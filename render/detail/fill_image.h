#pragma once
// The two routine families of FillImage. Both fill `height` rows of `rowBytes` bytes
// from `pixels`, stepping by `stride`, with the depth's repeating pattern.
#include <cstdint>

namespace render::detail {

// 32-bit words (24 bits: byte triples); rowBytes rounded up to whole words.
void FillRowsPlain(std::uint8_t* pixels, std::int32_t stride, std::int32_t height,
                   std::int32_t rowBytes, std::int32_t bits, std::uint32_t pattern);
// Whole 16-byte units of the full stride with non-temporal stores, then a store
// fence. Needs pixels and stride to be multiples of 16.
// `rowBytes` is not needed: the whole stride is written.
void FillRowsSse(std::uint8_t* pixels, std::int32_t stride, std::int32_t height,
                 std::int32_t rowBytes, std::int32_t bits, std::uint32_t pattern);

} // namespace render::detail
