#pragma once
// KAPRAEncodeContext: packs bits and the three entropy codes into the stream that
// KAPRADecodeContext reads (see decode_context.h for the bit formats). Huffman trees
// and arithmetic models go through the same updates as the decoder's, symbol for
// symbol.
//
// Bits are collected most significant first in a 32-bit word; each full word is stored
// big-endian in the output buffer; a full buffer goes to WriteNextData. A short write
// is a failure that sticks: later output is dropped and reported as failed.
//
// Arithmetic code: the encoder keeps the low end of the interval in a 16-bit window
// with one carry bit above it. Bits that leave the window are held back while a carry
// could still change them: one cached bit followed by a count of 1 bits. The stream
// starts with the 16 bits above the first window (always 0, because the first range
// is 0xFFFF), so the decoder's first 32 bits cover exactly one window. Flush resolves
// the last carry and writes the whole window, so the decoder finds every bit it reads
// while renormalising after the last symbol. The decoder reads 16 bits ahead while an
// arithmetic code runs, so plain bits (WriteBits, gamma, the other codes) may only
// follow a finished code: Flush, or a new UseArithmeticCodes, finishes it.
#include <cstdint>

#include "codec/arithmetic_model.h"
#include "codec/huffman_tree.h"
#include "foundation/error.h"
#include "foundation/object.h"

class KBXFileObject;

// Write callback destination: takes up to `size` bytes from `buffer`, returns the
// count taken (fewer than `size` is a failure).
using KAPRAWriteFunction = std::uint32_t (*)(void* user, const void* buffer, std::uint32_t size);

class KAPRAEncodeContext : public KBXObject {
    KBX_DECLARE_CLASS("KAPRAEncodeContext", KBXObject)

public:
    // Allocates an output buffer of `bufferSize` bytes rounded up to a multiple of 4
    // (at least 4). Check HasBuffer: without a buffer every write fails.
    explicit KAPRAEncodeContext(std::uint32_t bufferSize);
    ~KAPRAEncodeContext() override;
    KAPRAEncodeContext(const KAPRAEncodeContext&) = delete;
    KAPRAEncodeContext& operator=(const KAPRAEncodeContext&) = delete;

    bool HasBuffer() const { return buffer_ != nullptr; }

    // Output goes to `file` (borrowed). Clears the callback destination.
    void AttachFile(KBXFileObject* file);
    // Output goes to `function(user, ...)`. Clears the file destination.
    void AttachCallback(KAPRAWriteFunction function, void* user);

    // Slot 4: hands `size` bytes to the file, else the callback; with neither, traces
    // "警告：WriteNextData 関数がオーバーライドされていません。\n" and returns 0.
    virtual std::uint32_t WriteNextData(const void* buffer, std::uint32_t size);

    // Starts a new stream: drops unwritten bits and bytes, an unfinished arithmetic
    // code and a past failure, and sets the bit count to 0.
    void ResetBits();

    // Appends the `n` (<= 32) most significant bits of `value`. 1 once output failed
    // (or n > 32).
    [[nodiscard]] KBXError WriteBits(std::uint32_t value, std::uint32_t n);
    // Finishes an arithmetic code in progress, pads the current word with zero bits and
    // hands everything buffered to WriteNextData. 1 when fewer bytes were taken, or
    // after an earlier failure.
    [[nodiscard]] KBXError Flush();
    // Appends the gamma code of `value` (>= 1; 0 is refused with 3).
    [[nodiscard]] KBXError WriteGammaCode(std::uint32_t value);

    // Bits appended since construction or ResetBits (padding excluded; arithmetic bits
    // count once they leave the coder).
    std::uint64_t GetBitCount() const { return bitCount_; }

    // Selects gamma runs for EncodeBytes.
    void UseGammaRuns();
    // Allocates the trees if needed and resets them as the decoder does; selects
    // Huffman codes. 1 when memory runs out.
    [[nodiscard]] KBXError UseHuffmanCodes(bool alwaysUpdate);
    // Allocates and resets the models, starts the arithmetic code (writing its 15 fixed
    // leading bits) and selects it. 1 when memory runs out.
    [[nodiscard]] KBXError UseArithmeticCodes();

    // Encodes `n` signed bytes with the selected code; returns the count taken, fewer
    // than `n` when output failed or no code is selected. Gamma runs write one run-kind
    // bit per call, read by the decoder's BeginGammaRuns.
    std::uint32_t EncodeBytes(const std::int8_t* bytes, std::uint32_t n);

    // Counterparts of the decoder's DecodeHuffmanSymbol (symbol 0..255),
    // DecodeHuffmanLength (length >= 1) and DecodeArithmeticSymbol (a symbol of the
    // model; 3 for one it lacks, or without UseArithmeticCodes).
    [[nodiscard]] KBXError EncodeHuffmanSymbol(HuffmanTree* tree, std::uint32_t symbol);
    [[nodiscard]] KBXError EncodeHuffmanLength(HuffmanTree* tree, std::uint32_t length);
    [[nodiscard]] KBXError EncodeArithmeticSymbol(FrequencyModel* model, std::int32_t symbol);

private:
    enum class Code { None, GammaRuns, Huffman, Arithmetic };

    void PutBits(std::uint32_t value, std::uint32_t n);
    void PutGamma(std::uint32_t value);
    void PutRun(std::uint32_t bit, std::uint64_t count);
    void StoreWord();
    void HandOver();
    void EncodeHuffman(HuffmanTree* tree, std::uint32_t value, bool length);
    void ShiftLow();
    void FinishArithmetic();
    std::uint32_t EncodeGammaRuns(const std::int8_t* bytes, std::uint32_t n);
    std::uint32_t EncodeHuffmanBytes(const std::int8_t* bytes, std::uint32_t n);
    std::uint32_t EncodeArithmeticBytes(const std::int8_t* bytes, std::uint32_t n);

    // Bit state.
    std::uint32_t word_ = 0;
    std::uint32_t wordBits_ = 0;
    std::uint64_t bitCount_ = 0;
    bool failed_ = false;
    // Output buffer.
    std::uint32_t bufferSize_ = 0;
    std::uint32_t fill_ = 0;
    std::uint8_t* buffer_ = nullptr;
    // Destinations (borrowed).
    KBXFileObject* file_ = nullptr;
    KAPRAWriteFunction callback_ = nullptr;
    void* callbackUser_ = nullptr;
    // Huffman state, as in the decoder.
    bool alwaysUpdate_ = false;
    HuffmanTree* currentTree_ = nullptr;
    HuffmanTree* trees_ = nullptr;
    HuffmanTree* contexts_[257] = {};
    // Arithmetic state: low end with its carry bit (bit 16), range, the held-back bit
    // and the count of held-back 1 bits behind it.
    bool arithmeticActive_ = false;
    std::uint32_t low_ = 0;
    std::uint32_t range_ = 0;
    std::uint32_t cache_ = 0;
    std::uint64_t pendingOnes_ = 0;
    FrequencyModel* currentModel_ = nullptr;
    FrequencyModel* models_ = nullptr;
    Code code_ = Code::None;
};
