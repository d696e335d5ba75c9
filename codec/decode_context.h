#pragma once
// KAPRADecodeContext: reads the bit stream of one frame and decodes its entropy code
// into signed bytes. It knows nothing of what the bytes mean; the image decoder asks
// it for a block's worth of symbols at a time.
//
// Bit input: bytes are taken as 32-bit big-endian words and handed out from the most
// significant bit:
//
//   bytes  b0       b1       b2       b3       b4 ...
//   bits   76543210 76543210 76543210 76543210 7...    (read left to right)
//
// A source block whose length is not a multiple of 4 is padded with zero bytes.
//
// Gamma code of v >= 1 (k = position of v's top bit): k = 0 is the single bit 0;
// otherwise a 1, then for each bit of v below its top, from the high end, the data bit
// followed by a continuation bit (1, or 0 after the last data bit):
//
//   1 -> 0    2 -> 1 00    3 -> 1 10    4 -> 1 01 00    7 -> 1 11 10
//
// Gamma runs: a leading bit (BeginGammaRuns) gives the kind of the first run (1
// non-zero values, 0 zeros); runs then alternate, each a gamma-coded length; a value
// of a non-zero run is a sign bit (1 negative) and the gamma code of its magnitude.
//
// Huffman codes: 257 adaptive trees (HuffmanTree), one per previous symbol plus one
// (tree 256) for the length of a zero run: after a symbol 0 comes the length L >= 1 of
// the zero run that it starts (L - 1 further zeros).
//
// Arithmetic code: 257 adaptive models (FrequencyModel), one per previous symbol, with
// a 16-bit range; after a symbol 0 a symbol of the zero-run model gives 0..255 further
// zeros. The code register starts with 32 bits of the stream.
//
// Hostile input: every read is bounded by the buffer and by what the source delivered;
// a corrupt or truncated stream gives the failure values below, never a fault.
#include <cstdint>

#include "codec/arithmetic_model.h"
#include "codec/huffman_tree.h"
#include "foundation/error.h"
#include "foundation/object.h"

class KBXFileObject;

// Read callback source: fills `buffer` with up to `size` bytes, returns the count
// (0 at the end of the data).
using KAPRAReadFunction = std::uint32_t (*)(void* user, void* buffer, std::uint32_t size);

class KAPRADecodeContext : public KBXObject {
    KBX_DECLARE_CLASS("KAPRADecodeContext", KBXObject)

public:
    // DecodeHuffmanSymbol / DecodeHuffmanLength at the end of input or on a corrupt code.
    static constexpr std::int32_t kHuffmanFailure = 0x7FFFFFFF;
    // Tree and model of zero-run lengths.
    static constexpr std::uint32_t kRunContext = 256;

    // Allocates an input buffer of `bufferSize` bytes rounded up to a multiple of 4
    // (at least 4); the system uses 65536. Check HasBuffer: without a buffer every read
    // meets the end of input.
    explicit KAPRADecodeContext(std::uint32_t bufferSize);
    ~KAPRADecodeContext() override;
    KAPRADecodeContext(const KAPRADecodeContext&) = delete;
    KAPRADecodeContext& operator=(const KAPRADecodeContext&) = delete;

    bool HasBuffer() const { return buffer_ != nullptr; }

    // Reads will come from `file` (borrowed; it must outlive its use here). Clears the
    // callback source.
    void AttachFile(KBXFileObject* file);
    // Reads will come from `function(user, ...)`. Clears the file source.
    void AttachCallback(KAPRAReadFunction function, void* user);

    // Slot 4: fills `buffer` with up to `size` bytes from the file, else the callback;
    // with neither, traces "警告：ReadNextData 関数がオーバーライドされていません。\n" and
    // returns 0. A result above `size` is treated as `size`.
    virtual std::uint32_t ReadNextData(void* buffer, std::uint32_t size);

    // Empties the bit state and the buffer; the next bit comes from a fresh read.
    void ResetBits();

    // Next bit: 0 for a 0 bit, -1 for a 1 bit, 1 at the end of input.
    std::int32_t ReadBit();
    // Next `n` (<= 32) bits, most significant first; 0 at the end of input (or n > 32).
    std::uint32_t ReadBits(std::uint32_t n);
    // Next gamma code (>= 1); -1 at the end of input or for a value beyond 0x7FFFFFFF.
    std::int32_t ReadGammaCode();

    // Selects gamma-run decoding for DecodeBytes.
    void UseGammaRuns();
    // Reads the run kind bit and starts a new run.
    void BeginGammaRuns();
    // Allocates the trees if needed. With `alwaysUpdate` all 257 trees start empty and
    // adapt forever; without it contexts 0..255 share tree 0, which stops adapting at
    // weight 0x3FFF. Selects Huffman decoding. Returns 1 (nothing selected) when memory
    // runs out.
    [[nodiscard]] KBXError UseHuffmanCodes(bool alwaysUpdate);
    // Allocates and resets the models, loads 32 bits into the code register and
    // selects arithmetic decoding. Returns 1 (nothing selected) when memory runs out.
    [[nodiscard]] KBXError UseArithmeticCodes();

    // Decodes up to `n` signed bytes into `buffer` with the selected code; returns the
    // count decoded, fewer than `n` at the end of input or on a corrupt stream (and 0
    // when no code is selected).
    std::uint32_t DecodeBytes(std::int8_t* buffer, std::uint32_t n);

    // One symbol 0..255 with `tree` (new symbols arrive as escape + 8 plain bits), or
    // kHuffmanFailure. The tree adapts.
    std::int32_t DecodeHuffmanSymbol(HuffmanTree* tree);
    // One length >= 1 with `tree` (new values arrive as escape + gamma code), or
    // kHuffmanFailure.
    std::int32_t DecodeHuffmanLength(HuffmanTree* tree);
    // One symbol with `model` (which adapts), or -1 at the end of input or on a
    // corrupt stream. Requires UseArithmeticCodes for the code register.
    std::int32_t DecodeArithmeticSymbol(FrequencyModel* model);

private:
    enum class Code { None, GammaRuns, Huffman, Arithmetic };

    bool LoadWord();
    bool NextBit(std::uint32_t* bit);
    bool TakeBits(std::uint32_t n, std::uint32_t* value);
    std::int32_t DecodeHuffman(HuffmanTree* tree, bool length);
    std::uint32_t DecodeGammaRuns(std::int8_t* buffer, std::uint32_t n);
    std::uint32_t DecodeHuffmanBytes(std::int8_t* buffer, std::uint32_t n);
    std::uint32_t DecodeArithmeticBytes(std::int8_t* buffer, std::uint32_t n);
    std::uint32_t WritePendingZeros(std::int8_t* buffer, std::uint32_t n);

    // Bit state.
    std::uint32_t bitsLeft_ = 0;
    std::uint32_t word_ = 0;
    // Input buffer.
    std::uint32_t bufferSize_ = 0;
    std::uint32_t bytesLeft_ = 0;
    std::uint8_t* buffer_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    // Sources (borrowed).
    KBXFileObject* file_ = nullptr;
    KAPRAReadFunction callback_ = nullptr;
    void* callbackUser_ = nullptr;
    // Gamma runs: 0 for a run of zeros, -1 for a run of non-zero values.
    std::int32_t runKind_ = 0;
    std::uint32_t runLeft_ = 0;
    // Huffman state: trees_ holds 257 trees; contexts_ maps each context to its tree.
    bool alwaysUpdate_ = false;
    HuffmanTree* currentTree_ = nullptr;
    HuffmanTree* trees_ = nullptr;
    HuffmanTree* contexts_[257] = {};
    // Arithmetic state: models_ holds the 257 context models, then the zero-run model
    // and two models for values outside the byte range.
    std::uint32_t codeRegister_ = 0;
    std::uint32_t range_ = 0;
    FrequencyModel* currentModel_ = nullptr;
    FrequencyModel* models_ = nullptr;
    // Zeros of a run already decoded but not yet written (Huffman and arithmetic).
    std::uint32_t pendingZeros_ = 0;
    Code code_ = Code::None;
};
