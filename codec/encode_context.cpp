/*
 * Turns bytes into a bit stream by gamma runs, adaptive Huffman trees or an adaptive arithmetic
 * code. Each path ends in PutBits, which fills a 32-bit word; StoreWord moves full words to the
 * buffer, and HandOver passes full buffers to the destination. They share a failure flag that
 * sticks, so coding steps can run on and test it afterwards. A caller attaches a destination,
 * selects a code, encodes and ends with Flush, which delivers a partly filled buffer. Trees and
 * models are updated as symbols are coded, so the order of calls shapes the stream.
 */
#include "codec/encode_context.h"

#include <algorithm>
#include <bit>

#include "codec/detail/file_transfer.h"
#include "codec/detail/heap_array.h"
#include "foundation/heap.h"
#include "platform/diagnostics.h"

namespace {

// Contexts and models 0 to 255 are picked by the preceding byte; this index, just past them, is
// the tree for zero-run lengths.
constexpr std::uint32_t kRunContext = 256;
constexpr std::uint32_t kZeroRunModel = 257;
constexpr std::uint32_t kModelCount = 260;
constexpr std::uint32_t kMaxBufferSize = 0xFFFFFFFCu;
// A zero run coded with the arithmetic code's zero-run model holds at most this many
// zeros after the symbol 0 that starts it.
constexpr std::uint32_t kMaxArithmeticRun = 255;
// A Huffman zero run is sent as its length + 1, which must stay below the decoder's
// failure value 0x7FFFFFFF; longer runs simply start again with another symbol 0.
constexpr std::uint32_t kMaxHuffmanRun = 0x7FFFFFFDu;

// Number of zero bytes at bytes[from..n), at most `limit`.
std::uint32_t ZerosFrom(const std::int8_t* bytes, std::uint32_t from, std::uint32_t n,
                        std::uint32_t limit) {
    // Starting at n gives 0. With limit 255, 300 zeros are coded as a 0 plus 255, then a 0 plus
    // 43.
    std::uint32_t z = 0;
    while (from + z < n && z < limit && bytes[from + z] == 0) {
        ++z;
    }
    return z;
}

} // namespace

KAPRAEncodeContext::KAPRAEncodeContext(std::uint32_t bufferSize) {
    // Requests of 0 to 4 give 4 bytes and 10 gives 12. StoreWord depends on the multiple of 4 to
    // hit the end of the buffer exactly, and the cap keeps the rounding from wrapping.
    const std::uint32_t size = std::max<std::uint32_t>(4, std::min(bufferSize, kMaxBufferSize));
    bufferSize_ = (size + 3u) & ~3u;
    buffer_ = static_cast<std::uint8_t*>(kbxHeapAllocate(nullptr, bufferSize_, 0));
    if (buffer_ == nullptr) {
        bufferSize_ = 0;
        failed_ = true;
    }
}

KAPRAEncodeContext::~KAPRAEncodeContext() {
    if (buffer_ != nullptr) {
        kbxHeapFree(nullptr, buffer_, 0);
    }
    codec::detail::FreeArray(trees_);
    codec::detail::FreeArray(models_);
}

// Bytes already buffered stay and go to whichever destination is attached at the next hand-over,
// so Flush has to come before a switch.
void KAPRAEncodeContext::AttachFile(KBXFileObject* file) {
    file_ = file;
    callback_ = nullptr;
    callbackUser_ = nullptr;
}

void KAPRAEncodeContext::AttachCallback(KAPRAWriteFunction function, void* user) {
    file_ = nullptr;
    callback_ = function;
    callbackUser_ = user;
}

std::uint32_t KAPRAEncodeContext::WriteNextData(const void* buffer, std::uint32_t size) {
    if (file_ != nullptr) {
        return codec::detail::WriteToFile(file_, buffer, size);
    }
    if (callback_ != nullptr) {
        return callback_(callbackUser_, buffer, size);
    }
    platform::Trace("警告：WriteNextData 関数がオーバーライドされていません。\n");
    return 0;
}

// Keeps the destination, the selected code and the adapted trees and models, so a new stream also
// needs its code selected again. Without a buffer the failure stays set, as nothing could be
// stored.
void KAPRAEncodeContext::ResetBits() {
    word_ = 0;
    wordBits_ = 0;
    bitCount_ = 0;
    fill_ = 0;
    failed_ = buffer_ == nullptr;
    arithmeticActive_ = false;
    pendingOnes_ = 0;
}

void KAPRAEncodeContext::HandOver() {
    if (fill_ > 0 && !failed_) {
        const std::uint32_t taken = WriteNextData(buffer_, fill_);
        if (taken != fill_) {
            failed_ = true;
        }
    }
    fill_ = 0;
}

void KAPRAEncodeContext::StoreWord() {
    if (buffer_ == nullptr) {
        failed_ = true;
    } else if (!failed_) {
        buffer_[fill_] = static_cast<std::uint8_t>(word_ >> 24);
        buffer_[fill_ + 1] = static_cast<std::uint8_t>(word_ >> 16);
        buffer_[fill_ + 2] = static_cast<std::uint8_t>(word_ >> 8);
        buffer_[fill_ + 3] = static_cast<std::uint8_t>(word_);
        fill_ += 4;
        if (fill_ == bufferSize_) {
            HandOver();
        }
    }
    word_ = 0;
    wordBits_ = 0;
}

void KAPRAEncodeContext::PutBits(std::uint32_t value, std::uint32_t n) {
    // A shift by 32 below would be undefined, so a request for zero bits must leave here.
    if (n == 0) {
        return;
    }
    bitCount_ += n;
    const std::uint32_t top = value >> (32 - n);
    const std::uint32_t room = 32 - wordBits_;
    if (n < room) {
        word_ |= top << (room - n);
        wordBits_ += n;
        return;
    }
    // The value fills this word and may run into the next. With 30 bits used and the 5 bits 10110,
    // room is 2 and rest is 3: 10 completes this word and 110 starts the next one.
    const std::uint32_t rest = n - room;
    word_ |= top >> rest;
    StoreWord();
    if (rest > 0) {
        word_ = top << (32 - rest);
        wordBits_ = rest;
    }
}

// Needs value >= 1, which the callers ensure. For 5 (binary 101) k is 2 and the code is 1, then 0
// with continuation 1, then 1 with continuation 0: 10110, 5 bits. The value 1 is the single bit 0.
void KAPRAEncodeContext::PutGamma(std::uint32_t value) {
    const std::uint32_t k = 31u - static_cast<std::uint32_t>(std::countl_zero(value));
    if (k == 0) {
        PutBits(0, 1);
        return;
    }
    // The leading 1, then (data, continuation) pairs: at most 63 bits.
    std::uint64_t code = 1;
    for (std::uint32_t i = k; i-- > 0;) {
        code = (code << 2) | (((value >> i) & 1u) << 1) | (i > 0 ? 1u : 0u);
    }
    const std::uint32_t length = 2 * k + 1;
    if (length > 32) {
        const std::uint32_t high = length - 32;
        PutBits(static_cast<std::uint32_t>(code >> 32) << (32 - high), high);
        PutBits(static_cast<std::uint32_t>(code), 32);
    } else {
        PutBits(static_cast<std::uint32_t>(code) << (32 - length), length);
    }
}

void KAPRAEncodeContext::PutRun(std::uint32_t bit, std::uint64_t count) {
    const std::uint32_t pattern = bit != 0 ? 0xFFFFFFFFu : 0u;
    while (count > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 32));
        PutBits(pattern, n);
        count -= n;
    }
}

KBXError KAPRAEncodeContext::WriteBits(std::uint32_t value, std::uint32_t n) {
    if (n > 32) {
        return kbxErrorGeneral;
    }
    PutBits(value, n);
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

KBXError KAPRAEncodeContext::WriteGammaCode(std::uint32_t value) {
    if (value == 0) {
        return kbxErrorInvalidParameter;
    }
    PutGamma(value);
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

// The arithmetic code must release its held-back bits before the last word is padded, and that
// word must reach the buffer before the hand-over. Afterwards an arithmetic code has to be
// selected again before more bytes can be encoded.
KBXError KAPRAEncodeContext::Flush() {
    if (arithmeticActive_) {
        FinishArithmetic();
    }
    if (wordBits_ > 0) {
        StoreWord();
    }
    HandOver();
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

void KAPRAEncodeContext::UseGammaRuns() {
    code_ = Code::GammaRuns;
}

// A failure deselects any code, so EncodeBytes then takes nothing. On success the first byte is
// coded with context 0, as if a 0 had come before it.
KBXError KAPRAEncodeContext::UseHuffmanCodes(bool alwaysUpdate) {
    if (!kapraBindHuffmanContexts(trees_, contexts_, alwaysUpdate)) {
        code_ = Code::None;
        return kbxErrorGeneral;
    }
    alwaysUpdate_ = alwaysUpdate;
    currentTree_ = contexts_[0];
    code_ = Code::Huffman;
    return kbxErrorSuccess;
}

KBXError KAPRAEncodeContext::UseArithmeticCodes() {
    if (models_ == nullptr) {
        models_ = codec::detail::AllocateArray<FrequencyModel>(kModelCount);
        if (models_ == nullptr) {
            code_ = Code::None;
            return kbxErrorGeneral;
        }
    }
    // The decoder reads every bit of a code before it starts the next one.
    if (arithmeticActive_) {
        FinishArithmetic();
    }
    for (std::uint32_t i = 0; i < kModelCount; ++i) {
        models_[i].Reset();
    }
    currentModel_ = &models_[0];
    // The first window lies 16 bits into the decoder's first 32; of the 16 bits above
    // it, 15 are written now and the last is held back as the cache.
    PutBits(0, 15);
    low_ = 0;
    range_ = 0xFFFF;
    cache_ = 0;
    pendingOnes_ = 0;
    arithmeticActive_ = true;
    code_ = Code::Arithmetic;
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

// Example with cache 0 and two held-back ones: low 0x2000 has no carry and sends 0, 1, 1; low
// 0x12000 carries and sends 1, 0, 0. Both leave a cache of 0 and a low end of 0x4000.
void KAPRAEncodeContext::ShiftLow() {
    // The window's top bit leaves it. Unless it is a 1 with no carry yet (which a later
    // carry could still turn into 0), everything held back is now final. A cached 1
    // never meets a carry: the low end plus the range never exceeds two windows, so
    // after a carry the interval ends within the window.
    if (low_ < 0x8000u || low_ >= 0x10000u) {
        const std::uint32_t carry = low_ >> 16;
        PutBits((cache_ + carry) << 31, 1);
        PutRun(carry != 0 ? 0 : 1, pendingOnes_);
        pendingOnes_ = 0;
        cache_ = (low_ >> 15) & 1u;
    } else {
        ++pendingOnes_;
    }
    low_ = (low_ & 0x7FFFu) << 1;
}

// Sends the cached bit, the held-back ones and the window. A code finished without any symbol thus
// takes 15 + 1 + 16 = 32 bits, just what the decoder reads first.
void KAPRAEncodeContext::FinishArithmetic() {
    const std::uint32_t carry = low_ >> 16;
    PutBits((cache_ + carry) << 31, 1);
    PutRun(carry != 0 ? 0 : 1, pendingOnes_);
    pendingOnes_ = 0;
    // The low end itself lies inside the final interval.
    PutBits((low_ & 0xFFFFu) << 16, 16);
    arithmeticActive_ = false;
}

KBXError KAPRAEncodeContext::EncodeArithmeticSymbol(FrequencyModel* model, std::int32_t symbol) {
    if (!arithmeticActive_) {
        return kbxErrorInvalidParameter;
    }
    const std::int32_t found = model->FindSymbol(symbol);
    if (found < 0) {
        return kbxErrorInvalidParameter;
    }
    const auto index = static_cast<std::uint32_t>(found);
    const std::uint64_t total = model->GetTotal();
    const std::uint64_t cum = model->CountBefore(index);
    const std::uint64_t count = model->GetEntry(index).count;
    // The decoder's region for this entry starts at ceil(range * cum / total) and is at
    // least floor(range * count / total) long; the new interval is exactly that long.
    low_ += static_cast<std::uint32_t>((range_ * cum + total - 1) / total);
    // From low 0 and range 65535, an entry with count 1, 1 before it and total 4 gives low 16384
    // and range 16383. Two doublings bring the range to 65532, back to at least 0x8000, and move
    // two bits out of the window.
    range_ = static_cast<std::uint32_t>(range_ * count / total);
    while (range_ < 0x8000u) {
        ShiftLow();
        range_ <<= 1;
    }
    model->Update(index);
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

// An empty tree has no codes, not even an escape, so its first value goes out raw. A value that a
// filled tree lacks sends the escape path and then the raw value. In both cases the value is then
// added to the tree.
void KAPRAEncodeContext::EncodeHuffman(HuffmanTree* tree, std::uint32_t value, bool length) {
    std::int32_t leaf = HuffmanTree::kAbsent;
    if (!tree->IsEmpty()) {
        leaf = tree->FindLeaf(value);
        const std::int32_t target = leaf != HuffmanTree::kAbsent ? leaf : tree->GetEscapeNode();
        // The path from the root, collected from the leaf upwards. Children sit below
        // their parents, so a path has at most 512 steps.
        std::uint8_t path[HuffmanTree::kNodeCount];
        std::uint32_t depth = 0;
        for (std::int32_t node = target; node != HuffmanTree::kRoot;) {
            const std::int32_t parent = tree->GetNode(node).parent;
            path[depth++] = static_cast<std::uint8_t>(node - tree->GetNode(parent).childOrCode);
            node = parent;
        }
        while (depth > 0) {
            PutBits(static_cast<std::uint32_t>(path[--depth]) << 31, 1);
        }
        // The use is recorded on the tree as it was when the path was sent, before Add changes it;
        // swapping the two would put the tree out of step with the decoder's.
        tree->RecordUse(target, alwaysUpdate_);
        if (leaf != HuffmanTree::kAbsent) {
            return;
        }
    }
    if (length) {
        PutGamma(value);
    } else {
        PutBits(value << 24, 8);
    }
    tree->Add(value);
}

KBXError KAPRAEncodeContext::EncodeHuffmanSymbol(HuffmanTree* tree, std::uint32_t symbol) {
    if (symbol > 255) {
        return kbxErrorInvalidParameter;
    }
    EncodeHuffman(tree, symbol, false);
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

KBXError KAPRAEncodeContext::EncodeHuffmanLength(HuffmanTree* tree, std::uint32_t length) {
    // 0x7FFFFFFF is the decoder's failure value.
    if (length == 0 || length >= 0x7FFFFFFFu) {
        return kbxErrorInvalidParameter;
    }
    EncodeHuffman(tree, length, true);
    return failed_ ? kbxErrorGeneral : kbxErrorSuccess;
}

std::uint32_t KAPRAEncodeContext::EncodeBytes(const std::int8_t* bytes, std::uint32_t n) {
    switch (code_) {
    case Code::GammaRuns:
        return EncodeGammaRuns(bytes, n);
    case Code::Huffman:
        return EncodeHuffmanBytes(bytes, n);
    case Code::Arithmetic:
        return arithmeticActive_ ? EncodeArithmeticBytes(bytes, n) : 0;
    case Code::None:
        break;
    }
    return 0;
}

std::uint32_t KAPRAEncodeContext::EncodeGammaRuns(const std::int8_t* bytes, std::uint32_t n) {
    // Runs alternate between zero and nonzero bytes, so the kind of the first is enough. The bytes
    // 0, 0, 5, -1 give the kind bit 0, length 2 (100), length 2 (100), plus 5 (0 10110) and minus
    // 1 (1 0): 15 bits. An empty input still writes a single 0.
    PutBits(n > 0 && bytes[0] != 0 ? 0x80000000u : 0u, 1);
    std::uint32_t i = 0;
    while (i < n && !failed_) {
        const bool zeros = bytes[i] == 0;
        std::uint32_t j = i + 1;
        while (j < n && (bytes[j] == 0) == zeros) {
            ++j;
        }
        PutGamma(j - i);
        if (!zeros) {
            for (std::uint32_t k = i; k < j; ++k) {
                const std::int32_t v = bytes[k];
                PutBits(v < 0 ? 0x80000000u : 0u, 1);
                PutGamma(static_cast<std::uint32_t>(v < 0 ? -v : v));
            }
        }
        if (failed_) {
            return i;
        }
        i = j;
    }
    return failed_ ? 0 : n;
}

std::uint32_t KAPRAEncodeContext::EncodeHuffmanBytes(const std::int8_t* bytes, std::uint32_t n) {
    std::uint32_t i = 0;
    while (i < n) {
        const std::uint32_t start = i;
        const auto symbol = static_cast<std::uint8_t>(bytes[i++]);
        EncodeHuffman(currentTree_, symbol, false);
        if (symbol == 0) {
            // The run length is sent plus 1, since a gamma code cannot hold 0. For 0, 0, 0, 7 the
            // current tree codes 0, the run tree codes 3, and context 0 codes 7.
            const std::uint32_t zeros = ZerosFrom(bytes, i, n, kMaxHuffmanRun);
            EncodeHuffman(contexts_[kRunContext], zeros + 1u, true);
            i += zeros;
        }
        currentTree_ = contexts_[symbol];
        if (failed_) {
            return start;
        }
    }
    return n;
}

// Follows the Huffman loop, but the run count goes to its model as it is, 0 included. The results
// of the calls are dropped; output failures are caught through the shared flag at the end of each
// pass, and a failed pass is not counted.
std::uint32_t KAPRAEncodeContext::EncodeArithmeticBytes(const std::int8_t* bytes, std::uint32_t n) {
    std::uint32_t i = 0;
    while (i < n) {
        const std::uint32_t start = i;
        const auto symbol = static_cast<std::uint8_t>(bytes[i++]);
        (void)EncodeArithmeticSymbol(currentModel_, symbol);
        if (symbol == 0) {
            const std::uint32_t zeros = ZerosFrom(bytes, i, n, kMaxArithmeticRun);
            (void)EncodeArithmeticSymbol(&models_[kZeroRunModel], static_cast<std::int32_t>(zeros));
            i += zeros;
        }
        currentModel_ = &models_[symbol];
        if (failed_) {
            return start;
        }
    }
    return n;
}
