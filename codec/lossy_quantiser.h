#pragma once
// Step sizes and dequantisation of the lossy image code.
//
// Parameter bytes of a macroblock (6; with the stream's p byte nonzero only the
// frame's first 6, shared by every macroblock):
//
//   +----+----+----+----+----+----+
//   | p0 | p1 | p2 | q0 | q1 | q2 |   p: group 0 (Y and alpha)   q: group 1 (U and V)
//   +----+----+----+----+----+----+
//
// With B[i] = round(65536 / (i + 1)), c = B[p0], b = B[p1], t = B[p2]:
//   steps 0..27  = c + k d,          d = ((b - c + 14) * 73) >> 11
//   steps 28..63 = b + (k - 28) l,   l = ((t - b) * 114) >> 12
// Step k belongs to the k-th coefficient in zig-zag order.
#include <cstdint>

namespace codec::detail {

// Row-major position of the k-th coefficient of a block (the usual 8 x 8 zig-zag).
extern const std::uint8_t kLossyZigZag[64];

// B[i] above, for i = 0..255.
std::int32_t LossyStepBase(std::uint32_t i);

// Fills `steps` (64 entries) from the three parameter bytes of one group.
void MakeLossyStepTable(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2, std::int32_t* steps);

// Dequantises one block: for symbol s_k (zig-zag order) with step e_k, a = s_k e_k and
// the coefficient at kLossyZigZag[k] is ((a >= 0) + (a >> 7)) >> 1, clamped to 16 bits.
// Writes all 64 entries of `block`.
void DequantiseLossyBlock(const std::int8_t* symbols, const std::int32_t* steps,
                          std::int16_t* block);

} // namespace codec::detail
