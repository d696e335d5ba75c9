#pragma once
// The inverse lapped transform of one 8 x 8 block of the lossy image code, as twins:
// the reference family (`...Plain`, exact rotations and a double-precision inverse
// DCT, picked by the plain processor mask) and the fixed-point family of processors
// with MMX/SSE (`...Sse`, SSE2: 16-bit saturating rotations and a two-pass 16-bit
// inverse DCT whose sums wrap in 32 bits). `...Fixed` is the fixed-point family
// written out in plain C++, with results identical to `...Sse`. The fixed-point family
// may differ from the reference by rounding (up to 2 units in a pixel value);
// everything else, including the neighbour states it leaves, is identical unless a
// rotation saturates.
//
// Block X: 64 signed 16-bit coefficients, row-major (X[r][c] at r * 8 + c).
//   1. vertical rotations on rows 5, 7, 3, 1 of every column:
//        t  = (X5 * 7931 + X7 * 31794) >> 15     X7 = (X7 * 7931 - X5 * 31794) >> 15
//        t2 = (X3 * 15103 + t * 29080) >> 15     X5 = (t * 15103 - X3 * 29080) >> 15
//        X1 = (X1 * 22236 + t2 * 24068) >> 15    X3 = (t2 * 22236 - X1 * 24068) >> 15
//   2. vertical butterflies of row pairs (2i, 2i+1) with the block above
//   3. horizontal rotations (columns 5, 7, 3, 1 of every row)
//   4. horizontal butterflies of column pairs (2m, 2m+1) with the block to the left
//   5. inverse DCT x[m][n] = 1/16 sum_j sum_k X[j][k] cos((2m+1)j pi/16) cos((2n+1)k pi/16)
//
// Neighbour state of one slot: 64 signed 16-bit values.
//   vertical:   [i * 16 + c] sum of row pair i, column c; [i * 16 + 8 + c] its difference
//   horizontal: [(r * 4 + m) * 2] sum of column pair m of row r; [... + 1] its difference
// A butterfly replaces the pair (a, d) by (g + (a - d), g - (a - d)), where g is the sum
// the neighbour left in the slot, and leaves a + d and a - d for the next neighbour.
// Sums and results wrap to 16 bits.
#include <cstdint>

// Transforms `block` in place. `vertical` and `horizontal` are this block's slots
// (64 values each, updated). Needs kapraInitializeCosineTables to have run. Any
// coefficient values are safe: results saturate to 16 bits.
using KAPRALossyTransformFunc = void (*)(std::int16_t* block, std::int16_t* vertical,
                                         std::int16_t* horizontal);

namespace codec::detail {

void LossyTransformBlockPlain(std::int16_t* block, std::int16_t* vertical,
                              std::int16_t* horizontal);
void LossyTransformBlockFixed(std::int16_t* block, std::int16_t* vertical,
                              std::int16_t* horizontal);
void LossyTransformBlockSse(std::int16_t* block, std::int16_t* vertical, std::int16_t* horizontal);

// The butterflies of steps 2 and 4, shared by both families.
void LossyVerticalButterflies(std::int16_t* block, std::int16_t* vertical);
void LossyHorizontalButterflies(std::int16_t* block, std::int16_t* horizontal);

} // namespace codec::detail
