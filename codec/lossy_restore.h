#pragma once
// The restore routines of the lossy image code: they write the decoder's output
// buffer into the destination picture.
//
// Output buffer pixel (1 byte for grey, else 4):
//
//   +---+---+---+---+
//   | Y | U | V | A |   Y, A unsigned; U, V signed (-128..127)
//   +---+---+---+---+   differential frames: all four signed differences
//
// Colour: B = Y + (7U >> 2), G = Y - ((3U + 6V) >> 3), R = Y + (3V >> 1), each
// clamped to 0..255. Differential frames add twice the converted difference to the
// pixel and clamp (8 bits: d + 2Y), which lets a difference span the whole byte range.
#include <cstdint>

// Writes `width` x `height` pixels from `source` (output-buffer rows `sourceStride`
// bytes apart) to `destination` (rows `stride` bytes apart, negative strides walk
// upwards). The caller guarantees both areas. Same type as KAPRARestoreFunc.
using KAPRALossyRestoreFunc = void (*)(std::uint8_t* destination, std::int32_t stride,
                                       const std::uint8_t* source, std::uint32_t sourceStride,
                                       std::uint32_t width, std::uint32_t height);

namespace codec::detail {

// Grey (1-byte source pixels) into 8 bits: store, or add twice the signed difference.
void LossyStore8(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                 std::uint32_t);
void LossyAdd8(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
               std::uint32_t);
// Colour (4-byte source pixels) into 24 bits, 32 bits keeping byte 3, and 32 bits with
// alpha copied (or added) from the source's fourth byte.
void LossyStore24(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                  std::uint32_t);
void LossyAdd24(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                std::uint32_t);
void LossyStore32Rgb(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                     std::uint32_t);
void LossyAdd32Rgb(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                   std::uint32_t);
void LossyStore32Rgba(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,
                      std::uint32_t, std::uint32_t);
void LossyAdd32Rgba(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, std::uint32_t,
                    std::uint32_t);

} // namespace codec::detail
