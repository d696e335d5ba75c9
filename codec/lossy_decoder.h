#pragma once
// The lossy path of KAPRADecoder (transformation 0x00000005): 8 x 8 blocks in 16 x 16
// macroblocks, colour as Y, U, V (and alpha) at full or half chroma resolution.
//
// Stream of one frame:
//
//   +---+---+---+---+---+--------------------------+------------------------------+
//   | c | p | - | - | 0 | parameter bytes          | coefficient symbols          |
//   +---+---+---+---+---+--------------------------+------------------------------+
//   c: '!' gamma runs, '(' Huffman (always updating when p = 0), '0' arithmetic
//   p: 0: 6 parameter bytes per macroblock; else 6 for the whole frame
//   parameter bytes: symbols of the operation-code tree ('!', '(') or model ('0');
//   with '!' the run-kind bit of the gamma runs follows them.
//   coefficient symbols: per macroblock (row by row), per block, 64 signed bytes in
//   zig-zag order (codec/lossy_quantiser.h).
//
// Blocks of a macroblock, in coded order ([channel] 2 x 2 blocks row by row):
//   full chroma (0x00040404): Y[4] U[4] V[4] A[4]   (grey: Y[4])
//   half chroma (0x00040101): Y[4] U V A[4]          (grey: Y[4])
// Macroblocks across: full bx / 2 + 1, half (bx + 1) / 2 + 1 (bx = blocks of 8 across;
// the same down). Every block lands one block up and left of its macroblock's place
// (full chroma, and grey), or the whole macroblock one macroblock up and left (half
// chroma); the extra macroblock row and column complete the blocks before them.
#include <cstdint>

#include "codec/lossy_restore.h"
#include "codec/lossy_transform.h"
#include "codec/vqb_records.h"
#include "foundation/error.h"

class FrequencyModel;
class HuffmanTree;
class KAPRADecodeContext;
class KAPRADecoder;
struct ZEKImageInfo;

namespace codec::detail {

// Owned by a KAPRADecoder; one thread at a time.
class LossyDecoder {
public:
    LossyDecoder() = default;
    ~LossyDecoder();
    LossyDecoder(const LossyDecoder&) = delete;
    LossyDecoder& operator=(const LossyDecoder&) = delete;

    // Frees everything, then sets up for a lossy header (may be hostile): blocking
    // degree 3, sampling full or half, format type RGB or grey, width >= 0, buffers
    // within 32 bits. False for anything else, when memory runs out, or before the
    // cosine tables were computed (library start).
    [[nodiscard]] bool Initialize(const VQBImageInfo& info);
    // Frees every buffer, tree and model.
    void Delete();

    std::uint32_t GetChannels() const { return channels_; }
    std::uint32_t GetMacroblocksAcross() const { return macroblocksAcross_; }
    std::uint32_t GetMacroblocksDown() const { return macroblocksDown_; }
    std::uint32_t GetBlocksPerMacroblock() const { return blocksPerMacroblock_; }

    // The restore routine for a destination of `bitsPerPixel` under the decoder's
    // flags (bit 1: differential frame); null where the picture's channels do not fit
    // the depth (8 bits needs grey; 24 and 32 need colour) and for other depths. Alpha
    // reaches a 32-bit destination only when the header's format word is 0x04000001.
    KAPRALossyRestoreFunc GetRestoreFunc(std::uint32_t bitsPerPixel, std::uint32_t flags) const;

    // Decodes one frame from `context` into `target` (rows already in coded order,
    // at least the header's width x |height|) with `restore`; `owner` receives
    // OnDecodedBlock per macroblock. 0, 1 for a bad or short stream, or the hook's
    // nonzero result. On failure the destination is left untouched: pixels are
    // written only after the whole frame decoded.
    [[nodiscard]] KBXError Decode(ZEKImageInfo* target, KAPRADecodeContext* context,
                                  std::uint32_t flags, KAPRALossyRestoreFunc restore,
                                  KAPRADecoder* owner);

private:
    // Where block b of a macroblock comes from and goes to.
    struct BlockPlace {
        std::uint8_t channel;  // 0 Y, 1 U, 2 V, 3 alpha
        std::uint8_t row;      // i: 0 or 1 inside the macroblock's 2 x 2
        std::uint8_t column;   // j
        std::uint8_t group;    // step table: 0 Y and alpha, 1 U and V
        std::uint8_t expanded; // half-chroma U or V: one value per 2 x 2 pixels
    };

    bool MakeParameters();
    void PlaceMacroblock(std::uint32_t mx, std::uint32_t my, bool differential);

    std::uint32_t channels_ = 0;
    bool half_ = false;
    bool copiesAlpha_ = false; // format word exactly RGB with alpha
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t macroblocksAcross_ = 0;
    std::uint32_t macroblocksDown_ = 0;
    std::uint32_t blocksPerMacroblock_ = 0;
    std::uint32_t outputPixelBytes_ = 0;
    std::uint32_t outputStride_ = 0;
    BlockPlace places_[16] = {};
    std::int32_t steps_[2][64] = {};
    std::int16_t blocks_[16][64] = {};
    // Buffers (global heap, owned).
    std::uint8_t* parameters_ = nullptr; // 6 per macroblock
    std::int16_t* horizontal_ = nullptr; // channels x 2 slots x 64
    std::int16_t* vertical_ = nullptr;   // macroblocks across x channels x 2 slots x 64
    std::int8_t* symbols_ = nullptr;     // the whole frame's coefficient symbols
    std::uint8_t* output_ = nullptr;     // output stride x 16 x macroblocks down
    HuffmanTree* tree_ = nullptr;
    FrequencyModel* model_ = nullptr;
};

} // namespace codec::detail
