/*
 * Decodes a lossy picture in two stages: first the whole stream is entropy-decoded into step
 * parameters and symbols, then each macroblock is dequantised, transformed and placed into an
 * interleaved output buffer. Initialize must succeed first, as it fixes the geometry, the block
 * layout and the size of every buffer that Decode relies on. The transform carries neighbour state
 * between blocks, so macroblocks have to be visited row by row, left to right. The caller's image
 * is handed over only in the last step, when the restore routine converts the finished buffer.
 */
#include "codec/lossy_decoder.h"

#include <algorithm>
#include <cstring>

#include "codec/arithmetic_model.h"
#include "codec/cosine_tables.h"
#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/detail/heap_array.h"
#include "codec/detail/lossless_geometry.h"
#include "codec/huffman_tree.h"
#include "codec/lossy_quantiser.h"
#include "graphics/image_info.h"
#include "graphics/processor.h"

namespace codec::detail {

namespace {

constexpr std::uint32_t kLossyBlockingDegree = 3;
constexpr std::uint32_t kSlotValues = 64; // one neighbour-state slot
constexpr std::uint32_t kParameterBytes = 6;
constexpr std::uint32_t kRgbaFormat = kZEKColourRGB | kZEKFormatAlpha;
constexpr std::uint32_t kGammaStream = '!';
constexpr std::uint32_t kHuffmanStream = '(';
constexpr std::uint32_t kArithmeticStream = '0';

KAPRALossyTransformFunc PickTransform() {
    const bool fixed =
        (rtwGetEnabledProcessorType() & (RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE)) != 0;
    return fixed ? LossyTransformBlockSse : LossyTransformBlockPlain;
}

// Signed samples are stored as two's complement bytes: with limits -128 and 127, -200 becomes -128
// and is stored as 0x80. Clamping before the cast keeps an overshoot such as 260 from wrapping
// round to 4.
std::uint8_t ClampByte(std::int32_t v, std::int32_t low, std::int32_t high) {
    return static_cast<std::uint8_t>(std::clamp(v, low, high));
}

} // namespace

LossyDecoder::~LossyDecoder() {
    Delete();
}

// Nulling the pointers allows repeated calls: Initialize starts with this and falls back to it on
// failure. Zeroing channels_ is what makes Decode refuse to run until the next successful
// Initialize.
void LossyDecoder::Delete() {
    FreeArray(parameters_);
    FreeArray(horizontal_);
    FreeArray(vertical_);
    FreeArray(symbols_);
    FreeArray(output_);
    FreeArray(tree_);
    FreeArray(model_);
    parameters_ = nullptr;
    horizontal_ = nullptr;
    vertical_ = nullptr;
    symbols_ = nullptr;
    output_ = nullptr;
    tree_ = nullptr;
    model_ = nullptr;
    channels_ = 0;
}

bool LossyDecoder::Initialize(const VQBImageInfo& info) {
    Delete();
    // Decoding without the factors would give plausible but wrong pixels.
    if (kapraCosineTablesComputeCount() == 0) {
        return false;
    }
    const std::uint32_t type = info.format & kZEKColourTypeMask;
    if (info.blockingDegree != kLossyBlockingDegree || info.width < 0 ||
        (type != kZEKColourRGB && type != kZEKColourGrey)) {
        return false;
    }
    if (info.sampling != VQBImageInfo::kSamplingFull &&
        info.sampling != VQBImageInfo::kSamplingHalf) {
        return false;
    }
    const std::uint32_t channels = LosslessChannelCount(info.format, info.bitsPerPixel);
    half_ = info.sampling == VQBImageInfo::kSamplingHalf;
    width_ = static_cast<std::uint32_t>(info.width);
    // The height is widened before it is negated, because the lowest 32-bit value has no positive
    // counterpart. Only the magnitude is kept; the direction of the rows plays no part in the
    // geometry.
    height_ = info.height < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(info.height))
                              : static_cast<std::uint32_t>(info.height);
    const std::uint32_t bx = (width_ + 7) / 8;
    const std::uint32_t by = (height_ + 7) / 8;
    // The extra macroblock makes room for the delay that PlaceMacroblock removes. A width of 20
    // has bx = 3: with full chroma, one block of delay needs 4 blocks, hence 3 / 2 + 1 = 2
    // macroblocks; with half chroma, a whole macroblock of delay gives (3 + 1) / 2 + 1 = 3.
    if (half_) {
        macroblocksAcross_ = (bx + 1) / 2 + 1;
        macroblocksDown_ = (by + 1) / 2 + 1;
    } else {
        macroblocksAcross_ = bx / 2 + 1;
        macroblocksDown_ = by / 2 + 1;
    }
    // Block layout of a macroblock.
    std::uint32_t count = 0;
    // Appends the blocks of one channel in stream order, row by row: four blocks, or a single one
    // that is later stretched over the macroblock. Channels 1 and 2 use step table 1, the others
    // table 0. Three channels thus take 12 blocks with full chroma and 4 + 1 + 1 = 6 with half
    // chroma.
    auto add = [&](std::uint8_t channel, bool single) {
        const std::uint32_t n = single ? 1 : 4;
        for (std::uint32_t b = 0; b < n; ++b) {
            places_[count++] = {channel, static_cast<std::uint8_t>(b / 2),
                                static_cast<std::uint8_t>(b % 2),
                                static_cast<std::uint8_t>(channel == 1 || channel == 2 ? 1 : 0),
                                static_cast<std::uint8_t>(single ? 1 : 0)};
        }
    };
    for (std::uint8_t c = 0; c < channels; ++c) {
        add(c, half_ && (c == 1 || c == 2));
    }
    channels_ = channels;
    copiesAlpha_ = info.format == kRgbaFormat;
    blocksPerMacroblock_ = count;
    // Three-channel pixels still occupy four bytes; the fourth is not written by PlaceMacroblock
    // and stays zero from the clearing in Decode.
    outputPixelBytes_ = channels == 3 ? 4 : channels;

    // Every buffer size in 64 bits first; a hostile header must not wrap one.
    const std::uint64_t macroblocks =
        static_cast<std::uint64_t>(macroblocksAcross_) * macroblocksDown_;
    const std::uint64_t stride = (2ull * 8 * macroblocksAcross_ * outputPixelBytes_ + 15) / 16 * 16;
    const std::uint64_t symbolCount = macroblocks * blocksPerMacroblock_ * 64;
    const std::uint64_t outputBytes = stride * 16 * macroblocksDown_;
    const std::uint64_t verticalValues =
        static_cast<std::uint64_t>(macroblocksAcross_) * channels * 2 * kSlotValues;
    // Passing these limits also means that the 32-bit macroblock, parameter and symbol counts
    // recomputed in Decode cannot wrap. The vertical limit is halved because its values take two
    // bytes each.
    if (symbolCount > UINT32_MAX || outputBytes > UINT32_MAX || verticalValues > UINT32_MAX / 2 ||
        macroblocks * kParameterBytes > UINT32_MAX) {
        Delete();
        return false;
    }
    outputStride_ = static_cast<std::uint32_t>(stride);
    parameters_ =
        AllocateArray<std::uint8_t>(static_cast<std::uint32_t>(macroblocks * kParameterBytes));
    horizontal_ = AllocateArray<std::int16_t>(channels * 2 * kSlotValues);
    vertical_ = AllocateArray<std::int16_t>(static_cast<std::uint32_t>(verticalValues));
    symbols_ = AllocateArray<std::int8_t>(static_cast<std::uint32_t>(symbolCount));
    output_ = AllocateArray<std::uint8_t>(static_cast<std::uint32_t>(outputBytes));
    tree_ = AllocateArray<HuffmanTree>(1);
    model_ = AllocateArray<FrequencyModel>(1);
    if (parameters_ == nullptr || horizontal_ == nullptr || vertical_ == nullptr ||
        symbols_ == nullptr || output_ == nullptr || tree_ == nullptr || model_ == nullptr) {
        Delete();
        return false;
    }
    return true;
}

// Picks the routine by channel count and target depth, in an adding or a storing form. Alpha is
// restored only for 32-bit targets of pictures whose format is exactly kRgbaFormat; other 32-bit
// cases use the Rgb routines. A null result means an unsupported combination, which Decode
// rejects.
KAPRALossyRestoreFunc LossyDecoder::GetRestoreFunc(std::uint32_t bitsPerPixel,
                                                   std::uint32_t flags) const {
    const bool add = (flags & KAPRADecoder::kAddPixels) != 0;
    if (channels_ == 1) {
        if (bitsPerPixel != 8) {
            return nullptr;
        }
        return add ? LossyAdd8 : LossyStore8;
    }
    if (channels_ < 3) {
        return nullptr;
    }
    switch (bitsPerPixel) {
    case 24:
        return add ? LossyAdd24 : LossyStore24;
    case 32:
        if (channels_ == 4 && copiesAlpha_) {
            return add ? LossyAdd32Rgba : LossyStore32Rgba;
        }
        return add ? LossyAdd32Rgb : LossyStore32Rgb;
    default:
        return nullptr;
    }
}

// Writes the transformed blocks to their delayed positions, interleaving the channels by byte
// offset within the pixel. It must follow the transform of all blocks of the macroblock.
void LossyDecoder::PlaceMacroblock(std::uint32_t mx, std::uint32_t my, bool differential) {
    const std::uint32_t step = outputPixelBytes_;
    for (std::uint32_t b = 0; b < blocksPerMacroblock_; ++b) {
        const BlockPlace& place = places_[b];
        // Y and alpha are unsigned pictures; U, V and every difference are signed.
        const bool isSigned = differential || place.channel == 1 || place.channel == 2;
        const std::int32_t low = isSigned ? -128 : 0;
        const std::int32_t high = isSigned ? 127 : 255;
        std::int64_t x0;
        std::int64_t y0;
        // With mx = 0, column 0 gives x0 = -8 and column 1 gives 0; with mx = 1, column 0 gives 8.
        if (!half_ || channels_ == 1) {
            // One block of delay.
            x0 = (2 * static_cast<std::int64_t>(mx) + place.column - 1) * 8;
            y0 = (2 * static_cast<std::int64_t>(my) + place.row - 1) * 8;
        } else {
            // One macroblock of delay.
            x0 = (static_cast<std::int64_t>(mx) - 1) * 16 + place.column * 8;
            y0 = (static_cast<std::int64_t>(my) - 1) * 16 + place.row * 8;
        }
        // The first blocks of a row or column fall before the picture because of the delay. They
        // matter only for the neighbour state, so they are not stored; the coordinates are signed
        // to make this test possible.
        if (x0 < 0 || y0 < 0) {
            continue;
        }
        const std::int16_t* values = blocks_[b];
        std::uint8_t* area = output_ + static_cast<std::size_t>(y0) * outputStride_ +
                             static_cast<std::size_t>(x0) * step + place.channel;
        if (place.expanded) {
            // Half-chroma U or V: value (x, y) covers pixels (2x, 2y) .. (2x + 1, 2y + 1).
            for (std::uint32_t y = 0; y < 16; ++y) {
                std::uint8_t* row = area + static_cast<std::size_t>(y) * outputStride_;
                for (std::uint32_t x = 0; x < 16; ++x) {
                    // Pixel (5, 3) takes value (2, 1), which is index 1 * 8 + 2 = 10.
                    row[x * step] = ClampByte(values[(y / 2) * 8 + x / 2], low, high);
                }
            }
            continue;
        }
        for (std::uint32_t y = 0; y < 8; ++y) {
            std::uint8_t* row = area + static_cast<std::size_t>(y) * outputStride_;
            for (std::uint32_t x = 0; x < 8; ++x) {
                row[x * step] = ClampByte(values[y * 8 + x], low, high);
            }
        }
    }
}

// Any failure, or a nonzero result from the owner's hook, returns before restore is called, so no
// partly decoded picture is handed to the target. The context must already be attached to the
// stream, and owner must not be null.
KBXError LossyDecoder::Decode(ZEKImageInfo* target, KAPRADecodeContext* context,
                              std::uint32_t flags, KAPRALossyRestoreFunc restore,
                              KAPRADecoder* owner) {
    if (channels_ == 0 || restore == nullptr) {
        return kbxErrorGeneral;
    }
    // Stream header: the code, the parameter-byte mode and two unused bytes.
    context->ResetBits();
    const std::uint32_t code = context->ReadBits(8);
    const std::uint32_t shared = context->ReadBits(8);
    context->ReadBits(8);
    context->ReadBits(8);
    if (context->ReadBit() != 0) {
        return kbxErrorGeneral;
    }
    // The parameter bytes have their own tree or model, reset for every picture so that nothing
    // learned from an earlier one leaks in.
    if (code == kGammaStream) {
        tree_->Reset();
        context->UseGammaRuns();
    } else if (code == kHuffmanStream) {
        tree_->Reset();
        if (context->UseHuffmanCodes(shared == 0) != kbxErrorSuccess) {
            return kbxErrorGeneral;
        }
    } else if (code == kArithmeticStream) {
        model_->Reset();
        if (context->UseArithmeticCodes() != kbxErrorSuccess) {
            return kbxErrorGeneral;
        }
    } else {
        return kbxErrorGeneral;
    }

    const std::uint32_t macroblocks = macroblocksAcross_ * macroblocksDown_;
    // Shared mode sends one set of six bytes for the whole picture; otherwise each macroblock has
    // its own, so 4 macroblocks read 24 bytes.
    const std::uint32_t parameterCount =
        shared != 0 ? kParameterBytes : kParameterBytes * macroblocks;
    for (std::uint32_t i = 0; i < parameterCount; ++i) {
        std::int32_t v;
        if (code == kArithmeticStream) {
            v = context->DecodeArithmeticSymbol(model_);
        } else {
            v = context->DecodeHuffmanSymbol(tree_);
        }
        // Checked before narrowing, since a cast would turn a negative or oversized result into a
        // plausible parameter.
        if (v < 0 || v > 255) {
            return kbxErrorGeneral;
        }
        parameters_[i] = static_cast<std::uint8_t>(v);
    }
    // Begun only now because the parameter bytes before the runs are read with Huffman codes even
    // in a gamma stream.
    if (code == kGammaStream) {
        context->BeginGammaRuns();
    }
    const std::uint32_t symbolCount = macroblocks * blocksPerMacroblock_ * 64;
    if (context->DecodeBytes(symbols_, symbolCount) < symbolCount) {
        return kbxErrorGeneral;
    }

    const bool differential = (flags & KAPRADecoder::kAddPixels) != 0;
    const KAPRALossyTransformFunc transform = PickTransform();
    // The top row has no neighbours above, so its state starts at zero; the last factor 2 is the
    // size of a value in bytes.
    std::memset(vertical_, 0,
                static_cast<std::size_t>(macroblocksAcross_) * channels_ * 2 * kSlotValues * 2);
    // Blocks the picture does not reach keep what earlier frames left in the buffer
    // out of the destination; clearing makes every frame start alike.
    std::memset(output_, 0, static_cast<std::size_t>(outputStride_) * 16 * macroblocksDown_);
    const std::int8_t* symbols = symbols_;
    std::uint32_t done = 0;
    for (std::uint32_t my = 0; my < macroblocksDown_; ++my) {
        // Cleared for every macroblock row, or the right end of one row would act as left
        // neighbour of the next.
        std::memset(horizontal_, 0, static_cast<std::size_t>(channels_) * 2 * kSlotValues * 2);
        for (std::uint32_t mx = 0; mx < macroblocksAcross_; ++mx) {
            // In shared mode the tables are built for the first macroblock and then kept.
            // Otherwise macroblock 2 uses bytes 12 to 17, the first three for table 0 and the last
            // three for table 1.
            if (shared == 0 || done == 0) {
                const std::uint8_t* p = parameters_ + (shared == 0 ? done * kParameterBytes : 0);
                MakeLossyStepTable(p[0], p[1], p[2], steps_[0]);
                MakeLossyStepTable(p[3], p[4], p[5], steps_[1]);
            }
            std::int16_t* vertical =
                vertical_ + static_cast<std::size_t>(mx) * channels_ * 2 * kSlotValues;
            for (std::uint32_t b = 0; b < blocksPerMacroblock_; ++b, symbols += 64) {
                const BlockPlace& place = places_[b];
                DequantiseLossyBlock(symbols, steps_[place.group], blocks_[b]);
                // Vertical state is chosen by block column and horizontal state by block row, so
                // blocks above or beside each other meet in the same slot. Channel 1, column 1
                // uses slot 3, values 192 to 255.
                std::int16_t* v = vertical + (place.channel * 2 + place.column) * kSlotValues;
                std::int16_t* h = horizontal_ + (place.channel * 2 + place.row) * kSlotValues;
                transform(blocks_[b], v, h);
            }
            PlaceMacroblock(mx, my, differential);
            ++done;
            // Progress is a fraction of 65536: 1 of 4 macroblocks gives 16384, the last one 65536.
            // The shift is done in 64 bits as it would overflow from macroblock 65536 on.
            const std::uint32_t progress =
                static_cast<std::uint32_t>((static_cast<std::uint64_t>(done) << 16) / macroblocks);
            const KBXError hook = owner->OnDecodedBlock(my, mx, progress);
            if (hook != kbxErrorSuccess) {
                return hook;
            }
        }
    }
    // Passing the header's size leaves out the padding of the output buffer, which covers whole
    // macroblocks.
    restore(target->pixels, target->stride, output_, outputStride_, width_, height_);
    return kbxErrorSuccess;
}

} // namespace codec::detail
