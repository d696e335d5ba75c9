/*
 * Encodes an image block by block. Stored samples become vertical differences against the row
 * buffer, then full differences against the column buffer; with three or four planes a cheap mix
 * of prediction, channel step and scan order is searched for, and its operation code is sent ahead
 * of the samples. Initialize checks the header and builds the buffers and scan tables, and must
 * succeed before EncodeImage, which may then run repeatedly. The row and column buffers carry
 * edges from block to block, so blocks must go left to right and top to bottom.
 */
#include "codec/encoder.h"

#include <cstring>
#include <utility>

#include "codec/arithmetic_model.h"
#include "codec/detail/heap_array.h"
#include "codec/detail/lossless_geometry.h"
#include "codec/encode_context.h"
#include "codec/gamma_run_cost.h"
#include "codec/huffman_tree.h"
#include "graphics/image_info.h"

namespace {

constexpr std::uint32_t kRgbaFormat = kZEKColourRGB | kZEKFormatAlpha;
constexpr std::uint32_t kGreyFormat = kZEKColourGrey;
constexpr std::uint32_t kKindVertical = 2;
constexpr std::uint32_t kKindFull = 3;
// Block buffers: originals turned into vertical differences, full differences, two for
// channel-step candidates, two for scan-order candidates.
constexpr std::uint32_t kBlockBuffers = 6;

// Stream header words (bytes b0 b1 b2 b3, big-endian).
constexpr std::uint32_t kHeaderGamma = 0x01000000;
constexpr std::uint32_t kHeaderHuffman = 0x08000008;
constexpr std::uint32_t kHeaderArithmetic = 0x10000008;

// Bits 2 and 3 of a step hold the source plane plus 1, the low two bits the planes it is
// subtracted from. 4, 8 and 12 are missing because they would subtract nothing.
constexpr std::uint32_t kAllSteps[] = {5, 6, 7, 9, 10, 11, 13, 14, 15};
constexpr std::uint32_t kPairSteps[] = {7, 11, 15};

// Splits interleaved pixels into planes of s * s bytes, byte c to plane c. When a pixel has more
// bytes than planes, as in <4, 3>, the last one is skipped.
template <std::uint32_t kPixelBytes, std::uint32_t kPlanes>
void StoreBytes(std::uint8_t* planes, std::uint32_t s, const std::uint8_t* source,
                std::int32_t stride, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t area = s * s;
    for (std::uint32_t y = 0; y < height; ++y) {
        // The signed cast comes first so that a negative stride steps backwards; an unsigned
        // 32-bit product would wrap.
        const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < kPlanes; ++c) {
                planes[c * area + y * s + x] = row[x * kPixelBytes + c];
            }
        }
    }
}

void Store8(std::uint8_t* planes, std::uint32_t s, const std::uint8_t* source, std::int32_t stride,
            std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(planes + y * s, source + static_cast<std::ptrdiff_t>(y) * stride, width);
    }
}

void Store16(std::uint8_t* planes, std::uint32_t s, const std::uint8_t* source, std::int32_t stride,
             std::uint32_t width, std::uint32_t height) {
    const std::uint32_t area = s * s;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
            // Takes 5 bits per plane from the low end and drops bit 15: 0x1234 gives 20, 17 and 4.
            planes[y * s + x] = static_cast<std::uint8_t>(v & 0x1F);
            planes[area + y * s + x] = static_cast<std::uint8_t>((v >> 5) & 0x1F);
            planes[2 * area + y * s + x] = static_cast<std::uint8_t>((v >> 10) & 0x1F);
        }
    }
}

// Originals become differences to the row above (the row buffer's row for the first
// one); the row buffer receives every plane's last original row.
void PredictVertical(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                     std::uint8_t* row) {
    const std::uint32_t area = s * s;
    std::uint8_t last[256];
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint8_t* plane = planes + c * area;
        // Saved first because the loop overwrites this row with differences, while the block below
        // needs the originals.
        std::memcpy(last, plane + (s - 1) * s, s);
        // Runs bottom up so that the row above still holds originals. A column 10, 12, 15 below a
        // stored 7 becomes 3, 2, 3; differences wrap modulo 256.
        for (std::uint32_t y = s - 1; y > 0; --y) {
            std::uint8_t* line = plane + y * s;
            const std::uint8_t* above = line - s;
            for (std::uint32_t x = 0; x < s; ++x) {
                line[x] = static_cast<std::uint8_t>(line[x] - above[x]);
            }
        }
        for (std::uint32_t x = 0; x < s; ++x) {
            plane[x] = static_cast<std::uint8_t>(plane[x] - row[c * s + x]);
        }
        std::memcpy(row + c * s, last, s);
    }
}

// `full` = differences of neighbours in every row of `vertical`, the first value
// against the column buffer; the column buffer receives every row's last value.
void PredictHorizontal(const std::uint8_t* vertical, std::uint8_t* full, std::uint32_t channels,
                       std::uint32_t s, std::uint8_t* column) {
    for (std::uint32_t r = 0; r < channels * s; ++r) {
        const std::uint8_t* line = vertical + r * s;
        std::uint8_t* out = full + r * s;
        out[0] = static_cast<std::uint8_t>(line[0] - column[r]);
        for (std::uint32_t x = 1; x < s; ++x) {
            out[x] = static_cast<std::uint8_t>(line[x] - line[x - 1]);
        }
        column[r] = line[s - 1];
    }
}

void SubtractPlane(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t area) {
    for (std::uint32_t i = 0; i < area; ++i) {
        dst[i] = static_cast<std::uint8_t>(dst[i] - src[i]);
    }
}

// The forward channel step `step` (the inverse of the decoder's) on a copy of `in`.
void ApplyChannelStep(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n,
                      std::uint32_t area, std::uint32_t step) {
    // step 5, 6, 7: from P0; 9, 10, 11: from P1; 13, 14, 15: from P2. The low two bits
    // select the first and the second of the other two planes.
    struct Targets {
        std::uint32_t first;
        std::uint32_t second;
    };
    constexpr Targets kOthers[3] = {{1, 2}, {0, 2}, {0, 1}};
    std::memcpy(out, in, n);
    // For step 10 the source is (10 >> 2) - 1 = 1 and only bit 1 is set, so plane 1 is subtracted
    // from plane 2. The source plane itself is not changed, which lets the decoder add it back.
    const std::uint32_t from = (step >> 2) - 1;
    const Targets others = kOthers[from];
    if ((step & 1) != 0) {
        SubtractPlane(out + others.first * area, in + from * area, area);
    }
    if ((step & 2) != 0) {
        SubtractPlane(out + others.second * area, in + from * area, area);
    }
}

// The gamma-run cost ranks the candidates whatever the entropy code, so for Huffman and arithmetic
// codes it is only an estimate.
std::uint64_t Cost(const std::uint8_t* samples, std::uint32_t n) {
    return kapraGammaRunCost(reinterpret_cast<const std::int8_t*>(samples), n);
}

} // namespace

KAPRAEncoder::~KAPRAEncoder() {
    Delete();
}

void KAPRAEncoder::Delete() {
    using codec::detail::FreeArray;
    FreeArray(columnBuffer_);
    FreeArray(rowBuffer_);
    FreeArray(blocks_);
    FreeArray(scanTables_);
    FreeArray(opTree_);
    FreeArray(opModel_);
    columnBuffer_ = nullptr;
    rowBuffer_ = nullptr;
    blocks_ = nullptr;
    scanTables_ = nullptr;
    opTree_ = nullptr;
    opModel_ = nullptr;
    ready_ = false;
}

KBXError KAPRAEncoder::Initialize(const VQBImageInfo& info) {
    using codec::detail::AllocateArray;
    Delete();
    info_ = info;
    codec::detail::LosslessGeometry g;
    if (!codec::detail::MakeLosslessGeometry(info_, &g)) {
        return kbxErrorGeneral;
    }
    blockSize_ = g.blockSize;
    blockArea_ = g.blockArea;
    channels_ = g.channels;
    samplesPerBlock_ = g.samplesPerBlock;
    blocksAcross_ = g.blocksAcross;
    blocksDown_ = g.blocksDown;
    height_ = g.height;
    // The geometry check has already bounded this product to 32 bits. A zero width has no blocks,
    // so one byte is requested instead of none.
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(blocksAcross_) * channels_ * blockSize_;
    columnBuffer_ = AllocateArray<std::uint8_t>(channels_ * blockSize_);
    rowBuffer_ =
        AllocateArray<std::uint8_t>(static_cast<std::uint32_t>(rowBytes > 0 ? rowBytes : 1));
    blocks_ = AllocateArray<std::uint8_t>(kBlockBuffers * samplesPerBlock_);
    scanTables_ = AllocateArray<std::uint32_t>(4 * samplesPerBlock_);
    opTree_ = AllocateArray<HuffmanTree>(1);
    opModel_ = AllocateArray<FrequencyModel>(1);
    if (columnBuffer_ == nullptr || rowBuffer_ == nullptr || blocks_ == nullptr ||
        scanTables_ == nullptr || opTree_ == nullptr || opModel_ == nullptr) {
        Delete();
        return kbxErrorGeneral;
    }
    codec::detail::BuildScanTables(g, scanTables_);
    ready_ = true;
    return kbxErrorSuccess;
}

KBXError KAPRAEncoder::OnEncodedBlock(std::uint32_t, std::uint32_t) {
    return kbxErrorSuccess;
}

// The depth and the format given to Initialize decide here. PlanesWritten has to match this
// choice, since EncodeImage relies on it to keep a store function inside the planes.
KAPRAStoreFunc KAPRAEncoder::GetStoreFunc(std::uint32_t, std::uint32_t bitsPerPixel,
                                          std::uint32_t) {
    switch (bitsPerPixel) {
    case 8:
        return Store8;
    case 16:
        return Store16;
    case 24:
        return StoreBytes<3, 3>;
    case 32:
        return info_.format == kRgbaFormat ? StoreBytes<4, 4> : StoreBytes<4, 3>;
    default:
        return nullptr;
    }
}

KAPRAStoreFunc KAPRAEncoder::GetLossyStoreFunc(std::uint32_t, std::uint32_t, std::uint32_t) {
    return nullptr;
}

std::uint32_t KAPRAEncoder::PlanesWritten(std::uint32_t bitsPerPixel) const {
    if (bitsPerPixel == 8) {
        return 1;
    }
    return bitsPerPixel == 32 && info_.format == kRgbaFormat ? 4 : 3;
}

std::uint32_t KAPRAEncoder::ChooseOperation(std::uint32_t flags, const std::uint8_t** symbols) {
    const std::uint32_t n = samplesPerBlock_;
    // The first two buffers arrive filled by EncodeImage; the other four are scratch. The chosen
    // symbols point into these buffers and hold only until the next block is stored.
    std::uint8_t* vertical = blocks_;
    std::uint8_t* full = blocks_ + n;
    std::uint8_t* stepTry = blocks_ + 2 * n;
    std::uint8_t* stepBest = blocks_ + 3 * n;
    std::uint8_t* scanTry = blocks_ + 4 * n;
    std::uint8_t* scanBest = blocks_ + 5 * n;
    const bool gamma = info_.entropyCode == VQBImageInfo::kGammaCodes;
    const std::uint32_t d = flags & kChoiceMask;

    // 1. prediction
    std::uint32_t kind = kKindFull;
    const std::uint8_t* residual = full;
    std::uint64_t cost = 0;
    // With gamma codes only the low four bits of the operation are written, so neither the kind
    // nor a scan order could be sent: the kind stays full and the scan stage is skipped.
    if (gamma || (flags & kChoiceFull) != 0) {
        cost = Cost(full, n);
    } else {
        const std::uint64_t costFull = Cost(full, n);
        const std::uint64_t costVertical = Cost(vertical, n);
        if (costFull < costVertical) {
            cost = costFull;
        } else {
            kind = kKindVertical;
            residual = vertical;
            cost = costVertical;
        }
    }
    if (d == kChoiceNone) {
        *symbols = residual;
        return kind * 64;
    }
    // 2. channel step (the alpha plane is never involved)
    std::uint32_t step = 0;
    const std::uint8_t* best = residual;
    const std::uint32_t* steps = d == 0 ? kAllSteps : kPairSteps;
    const std::uint32_t stepCount = d == 0 ? 9 : 3;
    for (std::uint32_t i = 0; i < stepCount; ++i) {
        // Each trial starts from the residual, not from the best so far, so at most one step
        // applies. The swap keeps the winner from being overwritten by the next trial, and a tie
        // keeps the earlier choice.
        ApplyChannelStep(residual, stepTry, n, blockArea_, steps[i]);
        const std::uint64_t c = Cost(stepTry, n);
        if (c < cost) {
            cost = c;
            step = steps[i];
            std::swap(stepTry, stepBest);
            best = stepBest;
        }
    }
    // 3. scan order
    std::uint32_t order = 0;
    const std::uint8_t* bestSymbols = best;
    // Reorders the winner of the channel stage by one scan table and keeps the result when it is
    // strictly cheaper. Orders are not combined, as each trial reads from the same input. Order 0
    // needs no trial because its table is the identity.
    auto tryOrder = [&](std::uint32_t t) {
        const std::uint32_t* table = scanTables_ + t * n;
        for (std::uint32_t k = 0; k < n; ++k) {
            scanTry[k] = best[table[k]];
        }
        const std::uint64_t c = Cost(scanTry, n);
        if (c < cost) {
            cost = c;
            order = t;
            std::swap(scanTry, scanBest);
            bestSymbols = scanBest;
            return true;
        }
        return false;
    };
    if (!gamma && d == 0) {
        tryOrder(1);
        tryOrder(2);
        tryOrder(3);
    } else if (!gamma && d == kChoiceReduced) {
        if (tryOrder(2)) {
            tryOrder(3);
        } else {
            tryOrder(1);
        }
    }
    *symbols = bestSymbols;
    // Full differences, order 2 and step 7 give 192 + 32 + 7 = 231. The largest value is 255, the
    // limit of EncodeHuffmanSymbol.
    return kind * 64 + order * 16 + step;
}

KBXError KAPRAEncoder::EncodeImage(const ZEKImageInfo* image, KAPRAEncodeContext* context,
                                   std::uint32_t flags) {
    if (!ready_ || image == nullptr || context == nullptr || image->pixels == nullptr) {
        return kbxErrorGeneral;
    }
    const std::int64_t imageHeight =
        image->height < 0 ? -static_cast<std::int64_t>(image->height) : image->height;
    // The image may be larger than the header says; the surplus columns and rows are left out.
    if (image->width < info_.width || imageHeight < static_cast<std::int64_t>(height_)) {
        return kbxErrorGeneral;
    }
    ZEKImageInfo source = *image;
    // A negative header height reverses the row order: with 100 rows and stride 256, reading
    // starts at byte 99 * 256 and steps by -256. Working on a copy leaves the caller's structure
    // as it was.
    if (info_.height < 0 && height_ > 0) {
        source.pixels += static_cast<std::ptrdiff_t>(height_ - 1) * source.stride;
        source.stride = -source.stride;
    }
    const std::uint32_t bitsPerPixel = static_cast<std::uint32_t>(source.bitsPerPixel);
    const KAPRAStoreFunc store = GetStoreFunc(source.format, bitsPerPixel, flags);
    // Fewer planes than channels are accepted and the rest stay 0; more would write past the
    // samples of the block.
    if (store == nullptr || PlanesWritten(bitsPerPixel) > channels_) {
        return kbxErrorGeneral;
    }
    const std::int32_t code = info_.entropyCode;
    context->ResetBits();
    KBXError result = kbxErrorSuccess;
    // The header word and one 0 bit go out as plain bits before the code is selected, since plain
    // bits must not be mixed into a running arithmetic code. The model for operations is separate
    // from the context's own models and starts afresh with each image.
    if (code == VQBImageInfo::kArithmeticCodes) {
        result = context->WriteBits(kHeaderArithmetic, 32);
        if (result == kbxErrorSuccess) {
            result = context->WriteBits(0, 1);
        }
        opModel_->Reset();
        if (result == kbxErrorSuccess) {
            result = context->UseArithmeticCodes();
        }
    } else if (code == VQBImageInfo::kHuffmanCodes) {
        result = context->WriteBits(kHeaderHuffman, 32);
        if (result == kbxErrorSuccess) {
            result = context->WriteBits(0, 1);
        }
        opTree_->Reset();
        if (result == kbxErrorSuccess) {
            result = context->UseHuffmanCodes(true);
        }
    } else {
        result = context->WriteBits(kHeaderGamma, 32);
        if (result == kbxErrorSuccess) {
            result = context->WriteBits(0, 1);
        }
        context->UseGammaRuns();
    }
    if (result != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }

    const std::uint32_t s = blockSize_;
    const std::uint32_t n = samplesPerBlock_;
    const std::uint32_t pixelBytes = bitsPerPixel / 8;
    const std::uint32_t width = static_cast<std::uint32_t>(info_.width);
    const bool grey = info_.format == kGreyFormat;
    // Nothing lies above the first row of blocks, so its prediction starts from 0. This buffer is
    // cleared once per image, the column buffer at the start of each block row.
    std::memset(rowBuffer_, 0, static_cast<std::size_t>(blocksAcross_) * channels_ * s);
    for (std::uint32_t by = 0; by < blocksDown_; ++by) {
        std::memset(columnBuffer_, 0, channels_ * s);
        // The last row of blocks may be cut: height 20 with s = 8 leaves 20 - 16 = 4 rows.
        const std::uint32_t blockHeight = by + 1 < blocksDown_ ? s : height_ - by * s;
        for (std::uint32_t bx = 0; bx < blocksAcross_; ++bx) {
            const std::uint32_t blockWidth = bx + 1 < blocksAcross_ ? s : width - bx * s;
            const std::uint8_t* at = source.pixels +
                                     static_cast<std::ptrdiff_t>(by) * s * source.stride +
                                     static_cast<std::ptrdiff_t>(bx) * s * pixelBytes;
            // Samples outside a cut block, and planes the depth does not fill, are 0.
            std::memset(blocks_, 0, n);
            store(blocks_, s, at, source.stride, blockWidth, blockHeight);
            PredictVertical(blocks_, channels_, s,
                            rowBuffer_ + static_cast<std::size_t>(bx) * channels_ * s);
            PredictHorizontal(blocks_, blocks_ + n, channels_, s, columnBuffer_);

            const std::uint8_t* symbols = nullptr;
            if (channels_ >= 3) {
                const std::uint32_t op = ChooseOperation(flags, &symbols);
                if (code == VQBImageInfo::kArithmeticCodes) {
                    result =
                        context->EncodeArithmeticSymbol(opModel_, static_cast<std::int32_t>(op));
                } else if (code == VQBImageInfo::kHuffmanCodes) {
                    result = context->EncodeHuffmanSymbol(opTree_, op);
                } else {
                    // Only the step goes out, shifted to the top where WriteBits takes its bits:
                    // operation 199 (192 + 7) sends 0111.
                    result = context->WriteBits((op & 0x0F) << 28, 4);
                }
                if (result != kbxErrorSuccess) {
                    return kbxErrorGeneral;
                }
            } else {
                // The decoder integrates grey blocks both ways and all other
                // single-channel blocks vertically only.
                symbols = grey ? blocks_ + n : blocks_;
            }
            // The samples are read as signed, so a difference of 255 counts as -1. With gamma runs
            // this call also writes the kind bit of the block's first run.
            if (context->EncodeBytes(reinterpret_cast<const std::int8_t*>(symbols), n) < n) {
                return kbxErrorGeneral;
            }
            const KBXError hook = OnEncodedBlock(by, bx);
            // The hook can stop the encoding: its own error is returned unchanged, and the stream
            // is left without the final Flush.
            if (hook != kbxErrorSuccess) {
                return hook;
            }
        }
    }
    // Delivers what is still buffered, so a failing destination may show only here.
    return context->Flush() == kbxErrorSuccess ? kbxErrorSuccess : kbxErrorGeneral;
}
