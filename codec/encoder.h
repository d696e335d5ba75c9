#pragma once
// KAPRAEncoder: turns a picture into the lossless bit stream that KAPRADecoder reads
// (the stream is drawn in codec/decoder.h, the operation code in
// codec/decoder_restore.h).
//
// Per block the encoder predicts every plane from the row above (the row buffer
// carries the last row of the block above) and, for full prediction, from the left
// (the column buffer carries the vertical differences of the block to the left), then
// picks a channel step and a scan order by the exact gamma-run bit count of the
// candidates (kapraGammaRunCost; also the estimate for the adaptive codes):
//
//   flags & 0x30   prediction              channel steps tried      scan orders tried
//   0x00           cheaper of both (*)     5 6 7 9 10 11 13 14 15   0, then 1, 2, 3
//   0x10           cheaper of both (*)     7 11 15                  0, 2, then 3 or 1
//   0x20           full                    7 11 15                  0
//   0x30           cheaper of both (*)     none                     0
//   (*) full prediction for gamma runs, whose operation code is only its low nibble;
//   a candidate replaces the best only when it is strictly cheaper. With 0x10, scan
//   order 3 is tried when order 2 won (interleaved columns), else order 1.
//
// Single-channel pictures carry no operation code: grey pictures (format word 2) are
// fully predicted (the decoder's 0xC0), all others - palette indices among them -
// vertically only (the decoder's 0), so that every picture decodes to itself.
#include <cstdint>

#include "codec/vqb_records.h"
#include "foundation/error.h"
#include "foundation/object.h"

class FrequencyModel;
class HuffmanTree;
class KAPRAEncodeContext;
struct ZEKImageInfo;

// Reads the top-left `width` x `height` pixels at `source` (rows `stride` bytes apart)
// into the planes of a block (s x s bytes each, plane c at c * s * s); other bytes of
// the block are left as they are.
using KAPRAStoreFunc = void (*)(std::uint8_t* planes, std::uint32_t s, const std::uint8_t* source,
                                std::int32_t stride, std::uint32_t width, std::uint32_t height);

class KAPRAEncoder : public KBXObject {
    KBX_DECLARE_CLASS("KAPRAEncoder", KBXObject)

public:
    // Flags of EncodeImage choosing how operation codes are searched (table above).
    static constexpr std::uint32_t kChoiceMask = 0x30;
    static constexpr std::uint32_t kChoiceReduced = 0x10;
    static constexpr std::uint32_t kChoiceFull = 0x20;
    static constexpr std::uint32_t kChoiceNone = 0x30;

    KAPRAEncoder() = default;
    ~KAPRAEncoder() override;
    KAPRAEncoder(const KAPRAEncoder&) = delete;
    KAPRAEncoder& operator=(const KAPRAEncoder&) = delete;

    // Slot 4: Delete, then set up for pictures described by `info`, with the decoder's
    // checks. Returns 0, or 1 for an unsupported header (the lossy transformation
    // included) or when memory runs out.
    [[nodiscard]] virtual KBXError Initialize(const VQBImageInfo& info);
    // Slot 5: frees every buffer; EncodeImage then fails until the next Initialize.
    virtual void Delete();
    // Slot 6: encodes `image` (borrowed, at least the header's width and |height|, read
    // from its last row up when the header height is negative) into `context` and
    // flushes it. Flags: kChoice* (above); other bits play no part. Returns 0; 1 when
    // the picture's depth has no store routine, does not fit the header's planes, or
    // the context fails to take the output; or what OnEncodedBlock returned when it
    // was nonzero.
    [[nodiscard]] virtual KBXError EncodeImage(const ZEKImageInfo* image,
                                               KAPRAEncodeContext* context, std::uint32_t flags);
    // Slot 7: called after every block; nonzero aborts encoding and becomes
    // EncodeImage's result. The base returns 0.
    virtual KBXError OnEncodedBlock(std::uint32_t blockRow, std::uint32_t blockColumn);
    // Slot 8: the routine reading a block of a picture of `bitsPerPixel` (8: the byte;
    // 16: the 5-bit fields; 24 and 32: bytes 0..2, or 0..3 when the header's format
    // word is 0x04000001); null for other depths. Format word and flags are unused.
    virtual KAPRAStoreFunc GetStoreFunc(std::uint32_t format, std::uint32_t bitsPerPixel,
                                        std::uint32_t flags);
    // Slot 9: the lossy counterpart; the lossy transformation is never written: null.
    virtual KAPRAStoreFunc GetLossyStoreFunc(std::uint32_t format, std::uint32_t bitsPerPixel,
                                             std::uint32_t flags);

    const VQBImageInfo& GetInfo() const { return info_; }

private:
    // Chooses the block's operation code; returns it and points *symbols at the
    // samples to code.
    std::uint32_t ChooseOperation(std::uint32_t flags, const std::uint8_t** symbols);
    std::uint32_t PlanesWritten(std::uint32_t bitsPerPixel) const;

    VQBImageInfo info_;
    bool ready_ = false;
    std::uint32_t blockSize_ = 0;
    std::uint32_t blockArea_ = 0;
    std::uint32_t samplesPerBlock_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t blocksAcross_ = 0;
    std::uint32_t blocksDown_ = 0;
    std::uint32_t height_ = 0;
    // Buffers (global heap, owned).
    std::uint8_t* columnBuffer_ = nullptr; // channels * s vertical differences
    std::uint8_t* rowBuffer_ = nullptr;    // blocks across * channels * s original rows
    std::uint8_t* blocks_ = nullptr;       // six block buffers (see ChooseOperation)
    std::uint32_t* scanTables_ = nullptr;  // 4 x samples per block
    HuffmanTree* opTree_ = nullptr;
    FrequencyModel* opModel_ = nullptr;
};
