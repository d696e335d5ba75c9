/*
 * Decodes one frame into a caller's pixel buffer. Initialize copies the header and prepares either
 * lossy_ or the lossless work arrays, and must succeed before DecodeImage is called. DecodeImage
 * checks the destination, settles the row direction and hands over to the lossy or the lossless
 * path. The lossless path reads a stream header, then takes each block through entropy decoding,
 * scan reordering, reconstruction and a restore routine that writes the pixels. Blocks must run
 * left to right and top to bottom, because the column and row buffers carry state from one block
 * to the next.
 */
#include "codec/decoder.h"

#include <cstring>

#include "codec/arithmetic_model.h"
#include "codec/decode_context.h"
#include "codec/detail/heap_array.h"
#include "codec/detail/lossless_geometry.h"
#include "codec/huffman_tree.h"
#include "graphics/image_info.h"
#include "graphics/processor.h"

namespace {

// Compared with the whole format value, so a format with one more flag set does not match.
constexpr std::uint32_t kRgbaFormat = kZEKColourRGB | kZEKFormatAlpha;
constexpr std::uint32_t kGreyFormat = kZEKColourGrey;
// Operation codes of single-channel blocks, and the high bits of every gamma-coded one.
constexpr std::uint32_t kFullPrediction = 0xC0;
constexpr std::uint32_t kVerticalOnly = 0x00;

bool UseSseFamily() {
    return (rtwGetEnabledProcessorType() & (RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE)) != 0;
}

} // namespace

KAPRADecoder::~KAPRADecoder() {
    Delete();
}

// Pointers are cleared after release so that a second call, such as the destructor after a failed
// Initialize, does not free an array twice. With ready_ false, DecodeImage refuses to run until
// the next successful Initialize.
void KAPRADecoder::Delete() {
    using codec::detail::FreeArray;
    FreeArray(opTable_);
    FreeArray(columnBuffer_);
    FreeArray(rowBuffer_);
    FreeArray(blockBuffer_);
    FreeArray(symbols_);
    FreeArray(scanTables_);
    FreeArray(opTree_);
    FreeArray(opModel_);
    opTable_ = nullptr;
    columnBuffer_ = nullptr;
    rowBuffer_ = nullptr;
    blockBuffer_ = nullptr;
    symbols_ = nullptr;
    scanTables_ = nullptr;
    opTree_ = nullptr;
    opModel_ = nullptr;
    lossy_.Delete();
    ready_ = false;
}

// May be called again for another header: the old state goes first, so a failure leaves the
// decoder not ready rather than half old and half new.
KBXError KAPRADecoder::Initialize(const VQBImageInfo& info) {
    Delete();
    info_ = info;
    if (info.transformation == VQBImageInfo::kLossy) {
        return InitializeLossy();
    }
    return InitializeLossless();
}

KBXError KAPRADecoder::InitializeLossy() {
    if (!lossy_.Initialize(info_)) {
        return kbxErrorGeneral;
    }
    blockSize_ = 8;
    blockArea_ = 64;
    channels_ = lossy_.GetChannels();
    samplesPerBlock_ = channels_ * blockArea_;
    // Widened before the negation because -2147483648 has no positive 32-bit signed counterpart;
    // the result 2147483648 fits the unsigned type.
    height_ = info_.height < 0
                  ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(info_.height))
                  : static_cast<std::uint32_t>(info_.height);
    ready_ = true;
    return kbxErrorSuccess;
}

KBXError KAPRADecoder::InitializeLossless() {
    using codec::detail::AllocateArray;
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
    // The geometry check bounds both products well inside 32 bits.
    const std::uint64_t blocks = static_cast<std::uint64_t>(blocksAcross_) * blocksDown_;
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(blocksAcross_) * channels_ * blockSize_;
    // An empty picture still asks for one element, so that a null pointer below can only mean that
    // memory ran out.
    opTable_ = AllocateArray<std::uint8_t>(static_cast<std::uint32_t>(blocks > 0 ? blocks : 1));
    columnBuffer_ = AllocateArray<std::uint8_t>(channels_ * blockSize_);
    rowBuffer_ =
        AllocateArray<std::uint8_t>(static_cast<std::uint32_t>(rowBytes > 0 ? rowBytes : 1));
    blockBuffer_ = AllocateArray<std::uint8_t>(samplesPerBlock_);
    symbols_ = AllocateArray<std::int8_t>(samplesPerBlock_);
    // Four scan orders of samplesPerBlock_ entries each, laid end to end; order o starts at o *
    // samplesPerBlock_.
    scanTables_ = AllocateArray<std::uint32_t>(4 * samplesPerBlock_);
    opTree_ = AllocateArray<HuffmanTree>(1);
    opModel_ = AllocateArray<FrequencyModel>(1);
    if (opTable_ == nullptr || columnBuffer_ == nullptr || rowBuffer_ == nullptr ||
        blockBuffer_ == nullptr || symbols_ == nullptr || scanTables_ == nullptr ||
        opTree_ == nullptr || opModel_ == nullptr) {
        // Some of the arrays may have been allocated; Delete releases those and leaves the decoder
        // not ready.
        Delete();
        return kbxErrorGeneral;
    }
    codec::detail::BuildScanTables(g, scanTables_);
    ready_ = true;
    return kbxErrorSuccess;
}

// Called after each lossless block has been written. A result other than kbxErrorSuccess stops the
// decoding and becomes the result of DecodeImage; blocks written by then stay in the destination.
KBXError KAPRADecoder::OnDecodedBlock(std::uint32_t, std::uint32_t, std::uint32_t) {
    return kbxErrorSuccess;
}

// kAddPixels matters only at 24 and 32 bits. At 32 bits the choice rests on the format of the
// coded frame, not on that of the destination. DecodeLossless turns the null result for other
// depths into an error.
KAPRARestoreFunc KAPRADecoder::GetRestoreFunc(std::uint32_t, std::uint32_t bitsPerPixel,
                                              std::uint32_t flags) {
    using namespace codec::detail;
    const bool sse = UseSseFamily();
    const bool add = (flags & kAddPixels) != 0;
    switch (bitsPerPixel) {
    case 8:
        return sse ? RestoreStore8Sse : RestoreStore8Plain;
    case 16:
        return sse ? RestoreStore16Sse : RestoreStore16Plain;
    case 24:
        if (add) {
            return sse ? RestoreAdd24Sse : RestoreAdd24Plain;
        }
        return sse ? RestoreStore24Sse : RestoreStore24Plain;
    case 32:
        if (info_.format == kRgbaFormat) {
            if (add) {
                return sse ? RestoreAdd32RgbaSse : RestoreAdd32RgbaPlain;
            }
            return sse ? RestoreStore32RgbaSse : RestoreStore32RgbaPlain;
        }
        if (add) {
            return sse ? RestoreAdd32RgbSse : RestoreAdd32RgbPlain;
        }
        return sse ? RestoreStore32RgbSse : RestoreStore32RgbPlain;
    default:
        return nullptr;
    }
}

KAPRARestoreFunc KAPRADecoder::GetLossyRestoreFunc(std::uint32_t, std::uint32_t bitsPerPixel,
                                                   std::uint32_t flags) {
    return lossy_.GetRestoreFunc(bitsPerPixel, flags);
}

// Must stay in step with GetRestoreFunc: it tells how many channels the chosen routine reads. A
// three-channel RGB frame passes at 32 bits (3 planes), while a single-channel frame is refused at
// 24.
std::uint32_t KAPRADecoder::PlanesRead(std::uint32_t bitsPerPixel) const {
    if (bitsPerPixel == 8) {
        return 1;
    }
    return bitsPerPixel == 32 && info_.format == kRgbaFormat ? 4 : 3;
}

KBXError KAPRADecoder::DecodeImage(ZEKImageInfo* image, KAPRADecodeContext* context,
                                   std::uint32_t flags) {
    if (!ready_ || image == nullptr || context == nullptr || image->pixels == nullptr) {
        return kbxErrorGeneral;
    }
    // Blocks are written without further clipping, so the destination must hold the
    // header's picture.
    const std::int64_t imageHeight =
        image->height < 0 ? -static_cast<std::int64_t>(image->height) : image->height;
    if (image->width < info_.width || imageHeight < static_cast<std::int64_t>(height_)) {
        return kbxErrorGeneral;
    }
    // Rows are coded from the first row of the picture as seen, or from its last one.
    ZEKImageInfo target = *image;
    const bool lastRowFirst = info_.height < 0;
    // Either condition alone turns the rows round; both together cancel out. For 480 rows and a
    // stride of 1920, pixels moves on by 479 * 1920 = 919680 bytes and the stride becomes -1920.
    // Only the local copy changes. The height test keeps height_ - 1 from wrapping at zero.
    if (lastRowFirst != ((flags & kReverseRows) != 0) && height_ > 0) {
        target.pixels += static_cast<std::ptrdiff_t>(height_ - 1) * target.stride;
        target.stride = -target.stride;
    }
    if (info_.transformation == VQBImageInfo::kLossy) {
        return DecodeLossy(&target, context, flags);
    }
    return DecodeLossless(&target, context, flags);
}

KBXError KAPRADecoder::DecodeLossy(ZEKImageInfo* target, KAPRADecodeContext* context,
                                   std::uint32_t flags) {
    const KAPRARestoreFunc restore = GetLossyRestoreFunc(
        target->format, static_cast<std::uint32_t>(target->bitsPerPixel), flags);
    return lossy_.Decode(target, context, flags, restore, this);
}

KBXError KAPRADecoder::DecodeLossless(ZEKImageInfo* target, KAPRADecodeContext* context,
                                      std::uint32_t flags) {
    const std::int32_t code = info_.entropyCode;
    // Stream header.
    context->ResetBits();
    const std::uint32_t b0 = context->ReadBits(8);
    const std::uint32_t b1 = context->ReadBits(8);
    const std::uint32_t b2 = context->ReadBits(8);
    const std::uint32_t b3 = context->ReadBits(8);
    // Accepts 1,0,x,0 and 8,0,x,8 with x 0 or 1, and 16,0,0,8. ReadBits gives 0 at the end of
    // input, so an empty stream fails here through b0 = 0.
    const bool headerOk =
        b1 == 0 && b2 <= 1 &&
        ((b0 == 1 && b3 == 0) || (b0 == 8 && b3 == 8) || (b0 == 16 && b3 == 8 && b2 == 0));
    if (!headerOk) {
        return kbxErrorGeneral;
    }
    const std::uint32_t bitsPerPixel = static_cast<std::uint32_t>(target->bitsPerPixel);
    const KAPRARestoreFunc restore = GetRestoreFunc(target->format, bitsPerPixel, flags);
    // A restore routine reading planes the block does not have would read past it.
    if (restore == nullptr || PlanesRead(bitsPerPixel) > channels_) {
        return kbxErrorGeneral;
    }
    const KAPRAReconstructFunc reconstruct =
        UseSseFamily() ? codec::detail::ReconstructBlockSse : codec::detail::ReconstructBlockPlain;
    // The operation tree and model outlive a call, so each frame has to start them afresh.
    opTree_->Reset();
    opModel_->Reset();
    const bool opCodes = channels_ >= 3;
    const bool tableFirst = (b2 & 1) != 0;
    const std::uint32_t blockCount = blocksAcross_ * blocksDown_;
    if (tableFirst && opCodes) {
        for (std::uint32_t i = 0; i < blockCount; ++i) {
            if (code == VQBImageInfo::kGammaCodes) {
                // Bits 0101 give 0xC5. Bits 4 and 5 stay clear, so gamma-coded blocks always use
                // scan order 0.
                opTable_[i] = static_cast<std::uint8_t>(context->ReadBits(4) | kFullPrediction);
            } else {
                const std::int32_t op = context->DecodeHuffmanSymbol(opTree_);
                if (op == KAPRADecodeContext::kHuffmanFailure) {
                    return kbxErrorGeneral;
                }
                opTable_[i] = static_cast<std::uint8_t>(op);
            }
        }
    }
    // ReadBit gives -1 for a set bit and 1 at the end of input, so this one test rejects both.
    if (context->ReadBit() != 0) {
        return kbxErrorGeneral;
    }
    // The code is selected only after the table and the bit above have been read:
    // UseArithmeticCodes takes the next 32 bits into its register and would swallow them if called
    // earlier.
    if (code == VQBImageInfo::kGammaCodes) {
        context->UseGammaRuns();
        // With the table in front, one sequence of runs spans all blocks. Otherwise each block
        // starts its own runs in the loop below.
        if (tableFirst) {
            context->BeginGammaRuns();
        }
    } else if (code == VQBImageInfo::kHuffmanCodes) {
        if (context->UseHuffmanCodes(true) != kbxErrorSuccess) {
            return kbxErrorGeneral;
        }
    } else if (context->UseArithmeticCodes() != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }

    const std::uint32_t s = blockSize_;
    const std::uint32_t pixelBytes = bitsPerPixel / 8;
    const std::uint32_t width = static_cast<std::uint32_t>(info_.width);
    const std::uint32_t* scan = nullptr;
    // Cleared once per image, since it carries values from one row of blocks to the next; the
    // column buffer is cleared for every row of blocks.
    std::memset(rowBuffer_, 0, static_cast<std::size_t>(blocksAcross_) * channels_ * s);
    std::uint32_t done = 0;
    for (std::uint32_t by = 0; by < blocksDown_; ++by) {
        std::memset(columnBuffer_, 0, channels_ * s);
        // The last row takes what is left: a height of 100 in 7 rows of 16 gives 100 - 96 = 4.
        const std::uint32_t blockHeight = by + 1 < blocksDown_ ? s : height_ - by * s;
        for (std::uint32_t bx = 0; bx < blocksAcross_; ++bx) {
            std::uint32_t op;
            if (opCodes) {
                if (tableFirst) {
                    op = opTable_[by * blocksAcross_ + bx];
                } else if (code == VQBImageInfo::kArithmeticCodes) {
                    const std::int32_t v = context->DecodeArithmeticSymbol(opModel_);
                    if (v < 0) {
                        return kbxErrorGeneral;
                    }
                    op = static_cast<std::uint32_t>(v);
                } else if (code == VQBImageInfo::kHuffmanCodes) {
                    const std::int32_t v = context->DecodeHuffmanSymbol(opTree_);
                    // The Huffman failure value is positive, so the sign test used for arithmetic
                    // symbols would miss it.
                    if (v == KAPRADecodeContext::kHuffmanFailure) {
                        return kbxErrorGeneral;
                    }
                    op = static_cast<std::uint32_t>(v);
                } else {
                    // The four operation bits come before the run kind bit. At the end of input
                    // they read as 0, and the short count from DecodeBytes then reports the
                    // truncation.
                    op = context->ReadBits(4) | kFullPrediction;
                    context->BeginGammaRuns();
                }
            } else {
                op = info_.format == kGreyFormat ? kFullPrediction : kVerticalOnly;
                // Blocks without an operation code still carry their own run kind bit.
                if (code == VQBImageInfo::kGammaCodes && !tableFirst) {
                    context->BeginGammaRuns();
                }
            }
            op &= 0xFF;
            // Scan order 0 is the block buffer's own order: decode straight into it.
            const std::uint32_t order = (op >> 4) & 3;
            if (order == 0) {
                if (context->DecodeBytes(reinterpret_cast<std::int8_t*>(blockBuffer_),
                                         samplesPerBlock_) < samplesPerBlock_) {
                    return kbxErrorGeneral;
                }
            } else {
                if (context->DecodeBytes(symbols_, samplesPerBlock_) < samplesPerBlock_) {
                    return kbxErrorGeneral;
                }
                // An op of 0xE5 gives order 2; with 768 samples per block its table starts at
                // entry 1536. Entries are destinations: symbol k goes to position scan[k].
                scan = scanTables_ + order * samplesPerBlock_;
                for (std::uint32_t k = 0; k < samplesPerBlock_; ++k) {
                    blockBuffer_[scan[k]] = static_cast<std::uint8_t>(symbols_[k]);
                }
            }
            // Works in place on blockBuffer_, so it must come between decoding and restore. Each
            // block column has its own slice of the row buffer.
            reconstruct(blockBuffer_, channels_, s, op, columnBuffer_,
                        rowBuffer_ + static_cast<std::size_t>(bx) * channels_ * s);
            const std::uint32_t blockWidth = bx + 1 < blocksAcross_ ? s : width - bx * s;
            // With turned rows the stride is negative and the offset runs backwards: by = 2, s =
            // 16 and stride -1920 give -61440.
            std::uint8_t* at = target->pixels +
                               static_cast<std::ptrdiff_t>(by) * s * target->stride +
                               static_cast<std::ptrdiff_t>(bx) * s * pixelBytes;
            restore(at, target->stride, blockBuffer_, s, blockWidth, blockHeight);
            ++done;
            // Progress is a fraction of 65536: 3 of 12 blocks give 16384, and the last block gives
            // 65536. The shift is done in 64 bits because it would overflow 32 from 65536 blocks
            // on.
            const std::uint32_t progress =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(done) << 16) / blockCount);
            const KBXError hook = OnDecodedBlock(by, bx, progress);
            if (hook != kbxErrorSuccess) {
                return hook;
            }
        }
    }
    return kbxErrorSuccess;
}
