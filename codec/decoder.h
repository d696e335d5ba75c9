#pragma once
// KAPRADecoder: turns the bit stream of one frame record into the pixels of a
// ZEKImageInfo. Set up once from the image information header ("ImageInf"), it then
// decodes any number of frames of that stream through a KAPRADecodeContext.
//
// Lossless stream of one frame (transformation 0x03020000):
//
//   +----+----+----+----+---+---------------------------+--------------------------+
//   | b0 | b1 | b2 | b3 | 0 | [operation-code table]    | blocks, row by row       |
//   +----+----+----+----+---+---------------------------+--------------------------+
//   b0: 1 gamma runs (b3 = 0), 8 Huffman (b3 = 8), 16 arithmetic (b3 = 8, b2 = 0)
//   b1: 0; b2 bit 0: operation codes of all blocks come first (3+ channels) and gamma
//   runs continue across blocks; the 0 bit is reserved.
//
//   block (3+ channels): operation code (gamma: 4 bits, the high nibble being 0xC;
//   Huffman: a symbol of the operation-code tree; arithmetic: a symbol of the
//   operation-code model), then s * s * channels signed bytes of the entropy code.
//   Grey blocks use operation code 0xC0, other single-channel blocks 0.
//
// The operation code is drawn in decoder_restore.h, with the reconstruction steps.
// A picture is cut into s x s blocks (s = 2^blocking degree); coded rows fill the
// destination from its first row, or from its last when the header height is
// negative (flags bit 0 reverses this).
//
// The lossy transformation (0x00000005) branches off in Initialize and DecodeImage to
// codec::detail::LossyDecoder (codec/lossy_decoder.h, which draws its stream).
#include <cstdint>

#include "codec/decoder_restore.h"
#include "codec/lossy_decoder.h"
#include "codec/vqb_records.h"
#include "foundation/error.h"
#include "foundation/object.h"

class FrequencyModel;
class HuffmanTree;
class KAPRADecodeContext;
struct ZEKImageInfo;

class KAPRADecoder : public KBXObject {
    KBX_DECLARE_CLASS("KAPRADecoder", KBXObject)

public:
    // Flags of DecodeImage.
    static constexpr std::uint32_t kReverseRows = 0x1; // flip the coded row order
    static constexpr std::uint32_t kAddPixels = 0x2;   // add to the pixels (differential frames)

    KAPRADecoder() = default;
    ~KAPRADecoder() override;
    KAPRADecoder(const KAPRADecoder&) = delete;
    KAPRADecoder& operator=(const KAPRADecoder&) = delete;

    // Slot 4: Delete, then set up for frames described by `info` (which may be
    // hostile). Returns 0, or 1 for an unsupported header (see MakeLosslessGeometry in
    // codec/detail/lossless_geometry.h) or when memory runs out.
    [[nodiscard]] virtual KBXError Initialize(const VQBImageInfo& info);
    // Slot 5: frees every buffer, table, tree and model; the decoder then refuses
    // DecodeImage until the next Initialize.
    virtual void Delete();
    // Slot 6: decodes one frame from `context` (attached to the frame record and
    // positioned at its start) into `image` (borrowed), which must be at least the
    // header's width and |height|. Returns 0; 1 for a bad stream header, a set reserved
    // bit, a destination depth without a restore routine, too few symbols or a corrupt
    // stream; or what OnDecodedBlock returned when it was nonzero. After a failure the
    // blocks decoded so far stay in the destination. Hostile streams are safe: reads
    // stop at the context's end of input and writes stay inside the destination.
    [[nodiscard]] virtual KBXError DecodeImage(ZEKImageInfo* image, KAPRADecodeContext* context,
                                               std::uint32_t flags);
    // Slot 7: called after every block with its block row and column and the progress
    // of the frame in 1/65536 (65536 after the last block). Nonzero aborts decoding
    // and becomes DecodeImage's result. The base returns 0.
    virtual KBXError OnDecodedBlock(std::uint32_t blockRow, std::uint32_t blockColumn,
                                    std::uint32_t progress);
    // Slot 8: the routine writing a lossless block into a destination of
    // `bitsPerPixel` under `flags` (format word unused; the header decides between the
    // 32-bit RGB and RGBA routines), in the family the processor mask picks; null for
    // other depths.
    virtual KAPRARestoreFunc GetRestoreFunc(std::uint32_t format, std::uint32_t bitsPerPixel,
                                            std::uint32_t flags);
    // Slot 9: the counterpart for the lossy transformation: the routine writing the
    // lossy output buffer into a destination of `bitsPerPixel` (its fourth argument
    // is the buffer's stride; see codec/lossy_restore.h). 8 bits for grey, 24 and 32
    // for colour; null otherwise or before a lossy Initialize.
    virtual KAPRARestoreFunc GetLossyRestoreFunc(std::uint32_t format, std::uint32_t bitsPerPixel,
                                                 std::uint32_t flags);

    const VQBImageInfo& GetInfo() const { return info_; }
    std::uint32_t GetChannels() const { return channels_; }
    std::uint32_t GetBlockSize() const { return blockSize_; }

private:
    KBXError InitializeLossless();
    KBXError InitializeLossy();
    KBXError DecodeLossless(ZEKImageInfo* target, KAPRADecodeContext* context, std::uint32_t flags);
    KBXError DecodeLossy(ZEKImageInfo* target, KAPRADecodeContext* context, std::uint32_t flags);
    // Planes the restore routine for `bitsPerPixel` reads.
    std::uint32_t PlanesRead(std::uint32_t bitsPerPixel) const;

    VQBImageInfo info_;
    bool ready_ = false;
    // Geometry.
    std::uint32_t blockSize_ = 0;
    std::uint32_t blockArea_ = 0;
    std::uint32_t samplesPerBlock_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t blocksAcross_ = 0;
    std::uint32_t blocksDown_ = 0;
    std::uint32_t height_ = 0;
    // Buffers (global heap, owned).
    std::uint8_t* opTable_ = nullptr;      // one operation code per block
    std::uint8_t* columnBuffer_ = nullptr; // channels * s
    std::uint8_t* rowBuffer_ = nullptr;    // blocks across * channels * s
    std::uint8_t* blockBuffer_ = nullptr;  // channel planes of s x s
    std::int8_t* symbols_ = nullptr;       // samples per block
    std::uint32_t* scanTables_ = nullptr;  // 4 x samples per block
    // Operation-code statistics of the adaptive codes. Both exist for either stream
    // version, so that no header can send the decoder to an absent tree or model.
    HuffmanTree* opTree_ = nullptr;
    FrequencyModel* opModel_ = nullptr;
    // Everything of the lossy path.
    codec::detail::LossyDecoder lossy_;
};
