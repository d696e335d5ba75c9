#pragma once
// The exact size in bits of a block coded with gamma runs (KAPRAEncodeContext's
// EncodeBytes after UseGammaRuns), computed without coding it. The image encoder
// compares candidate predictions of a block by this figure.
//
//   cost = 1 (run-kind bit)
//        + sum over maximal zero runs of g(length)
//        + sum over maximal non-zero runs of g(length) + sum of (1 + g(|byte|))
//   g(v) = 2 * floor(log2 v) + 1, the length of the gamma code of v (|-128| = 128)
#include <cstdint>

// Bits that EncodeBytes writes for `count` bytes in gamma-run mode. `bytes` may be
// null when count is 0.
std::uint64_t kapraGammaRunCost(const std::int8_t* bytes, std::uint32_t count);

// Length in bits of the gamma code of `value` (>= 1).
std::uint32_t kapraGammaCodeLength(std::uint32_t value);
