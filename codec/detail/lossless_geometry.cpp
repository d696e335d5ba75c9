/*
 * Turns an image header into the block layout that both lossless directions share. The header is
 * checked first, with sizes widened to 64 bits, and the geometry is written only after all checks
 * pass, so a refusal leaves the caller's structure untouched. The scan tables are then built from
 * a finished geometry alone and need room for four times its samples per block.
 */
#include "codec/detail/lossless_geometry.h"

#include <algorithm>

#include "graphics/image_info.h"

namespace codec::detail {

std::uint32_t LosslessChannelCount(std::uint32_t format, std::uint32_t bitsPerPixel) {
    if ((format & kZEKColourTypeMask) == kZEKColourRGB && bitsPerPixel > 8) {
        return (format & kZEKFormatAlpha) != 0 ? 4 : 3;
    }
    return 1;
}

bool MakeLosslessGeometry(const VQBImageInfo& info, LosslessGeometry* geometry) {
    if (info.transformation != VQBImageInfo::kLossless) {
        return false;
    }
    if (info.entropyCode != VQBImageInfo::kGammaCodes &&
        info.entropyCode != VQBImageInfo::kHuffmanCodes &&
        info.entropyCode != VQBImageInfo::kArithmeticCodes) {
        return false;
    }
    const std::uint32_t type = info.format & kZEKColourTypeMask;
    if (type != kZEKColourRGB && type != kZEKColourGrey) {
        return false;
    }
    if (info.version != VQBImageInfo::kVersion && info.version != VQBImageInfo::kVersionAdaptive) {
        return false;
    }
    // Also bounds the shifts and products below: at degree 8 a block side is 256, so a
    // four-channel block has 262144 samples.
    if (info.blockingDegree == 0 || info.blockingDegree > kMaxBlockingDegree) {
        return false;
    }
    // A negative width has no blocks; a picture that no 32-bit image block could hold
    // would only make the buffers below unbounded.
    if (info.width < 0) {
        return false;
    }
    const std::uint64_t width = static_cast<std::uint64_t>(info.width);
    // Widening before the negation matters for the lowest 32-bit height, -2147483648, whose
    // magnitude does not fit a signed 32-bit value.
    const std::uint64_t height =
        info.height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(info.height))
                        : static_cast<std::uint64_t>(info.height);
    // An empty side still makes its picture one pixel wide or high; the row buffer
    // (whole blocks across, up to 4 planes) must fit 32 bits too.
    if (std::max<std::uint64_t>(width, 1) * std::max<std::uint64_t>(height, 1) * 4 > UINT32_MAX ||
        (width + (1u << kMaxBlockingDegree)) * 4 > UINT32_MAX) {
        return false;
    }
    const std::uint32_t s = 1u << info.blockingDegree;
    geometry->blockSize = s;
    geometry->blockArea = s * s;
    geometry->channels = LosslessChannelCount(info.format, info.bitsPerPixel);
    geometry->samplesPerBlock = s * s * geometry->channels;
    // Rounds up so that a partly filled block counts: width 20 with s = 8 gives 27 / 8 = 3 blocks.
    // A zero width or height gives no blocks.
    geometry->blocksAcross = static_cast<std::uint32_t>((width + s - 1) / s);
    geometry->blocksDown = static_cast<std::uint32_t>((height + s - 1) / s);
    geometry->height = static_cast<std::uint32_t>(height);
    return true;
}

void BuildScanTables(const LosslessGeometry& geometry, std::uint32_t* tables) {
    const std::uint32_t s = geometry.blockSize;
    const std::uint32_t area = geometry.blockArea;
    const std::uint32_t channels = geometry.channels;
    const std::uint32_t n = geometry.samplesPerBlock;
    std::uint32_t* t0 = tables;
    std::uint32_t* t1 = tables + n;
    std::uint32_t* t2 = tables + 2 * n;
    std::uint32_t* t3 = tables + 3 * n;
    for (std::uint32_t k = 0; k < n; ++k) {
        t0[k] = k;
    }
    // With s = 2 and 3 channels (area 4), table 1 starts 0, 2, 1, 3 and goes on in the next plane
    // with 4, 6, 5, 7.
    std::uint32_t k = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t x = 0; x < s; ++x) {
            for (std::uint32_t y = 0; y < s; ++y) {
                t1[k++] = c * area + y * s + x;
            }
        }
    }
    // For the same block table 2 starts 0, 4, 8, 1, 5, 9: one sample of each plane, pixel by
    // pixel.
    k = 0;
    for (std::uint32_t p = 0; p < area; ++p) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            t2[k++] = c * area + p;
        }
    }
    k = 0;
    for (std::uint32_t x = 0; x < s; ++x) {
        for (std::uint32_t y = 0; y < s; ++y) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                t3[k++] = c * area + y * s + x;
            }
        }
    }
}

} // namespace codec::detail
