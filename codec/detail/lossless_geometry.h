#pragma once
// What the lossless decoder and encoder derive alike from an image information header:
// the checks, the block geometry and the four scan orders.
#include <cstdint>

#include "codec/vqb_records.h"

namespace codec::detail {

// Largest blocking degree accepted: blocks of 256 x 256 keep the four scan tables of a
// four-channel block at 4 MB; no file of this system uses more than 3.
inline constexpr std::uint32_t kMaxBlockingDegree = 8;

struct LosslessGeometry {
    std::uint32_t blockSize = 0;       // s = 2^n
    std::uint32_t blockArea = 0;       // s * s
    std::uint32_t channels = 0;        // 1, 3 or 4
    std::uint32_t samplesPerBlock = 0; // s * s * channels
    std::uint32_t blocksAcross = 0;
    std::uint32_t blocksDown = 0;
    std::uint32_t height = 0; // |header height|
};

// Planes of a picture: RGB above 8 bits has 3 (4 with the alpha flag); RGB of 8 bits
// or less and grey have 1.
std::uint32_t LosslessChannelCount(std::uint32_t format, std::uint32_t bitsPerPixel);

// Checks a lossless header (transformation 0x03020000, entropy code -1, -4 or -16,
// format type 1 or 2, stream version 0x00020100 or 0x00020200, blocking degree 1 to
// kMaxBlockingDegree, width >= 0, a picture of at most 4 GB at 32 bits) and fills
// `geometry`. False for anything else; the header may be hostile.
bool MakeLosslessGeometry(const VQBImageInfo& info, LosslessGeometry* geometry);

// Fills four scan tables of geometry.samplesPerBlock positions each (table t at
// tables + t * samplesPerBlock): entry k is the block-buffer position of the k-th
// coded sample.
//   0: plane after plane, row after row       1: per plane, column after column
//   2: per pixel, the channels interleaved    3: column after column, channels interleaved
void BuildScanTables(const LosslessGeometry& geometry, std::uint32_t* tables);

} // namespace codec::detail
