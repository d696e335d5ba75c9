#include "codec/decode_context.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/detail/file_transfer.h"
#include "codec/detail/heap_array.h"
#include "foundation/heap.h"
#include "platform/diagnostics.h"

namespace {

// The zero-run model follows the 257 context models; two more models (values outside
// the byte range) complete the set.
constexpr std::uint32_t kZeroRunModel = 257;
constexpr std::uint32_t kModelCount = 260;
// The largest buffer whose size, rounded up to a whole word, still fits 32 bits.
constexpr std::uint32_t kMaxBufferSize = 0xFFFFFFFCu;

// Values of non-zero gamma runs (a sign bit, then the gamma code of the magnitude)
// decoded by the next kPeekBits bits: the byte written and the bits used, 0 when the
// code is longer (magnitudes of 64 and more), so the bit-by-bit path takes over.
constexpr std::uint32_t kPeekBits = 12;

struct SignedGamma {
    std::int8_t value;
    std::uint8_t length;
};

struct SignedGammaTable {
    SignedGamma entries[1u << kPeekBits];
    constexpr SignedGammaTable() : entries() {
        for (std::uint32_t p = 0; p < (1u << kPeekBits); ++p) {
            auto bit = [p](std::int32_t at) { return (p >> at) & 1u; };
            const std::uint32_t sign = bit(kPeekBits - 1);
            std::uint32_t magnitude = 1;
            std::int32_t at = kPeekBits - 2; // the gamma code's first bit
            std::uint32_t length = 0;
            if (bit(at) == 0) {
                length = 2;
            } else {
                for (at -= 1; at >= 1; at -= 2) {
                    magnitude = (magnitude << 1) | bit(at);
                    if (bit(at - 1) == 0) {
                        length = kPeekBits - static_cast<std::uint32_t>(at - 1);
                        break;
                    }
                }
            }
            const auto byte = static_cast<std::uint8_t>(magnitude);
            entries[p].value = static_cast<std::int8_t>(sign != 0 ? 0u - byte : byte);
            entries[p].length = static_cast<std::uint8_t>(length);
        }
    }
};

constexpr SignedGammaTable kSignedGamma;

// Gamma codes (run lengths) decoded by the next kPeekBits bits: the value and the
// bits used, 0 when the code is longer (values of 64 and more).
struct GammaTable {
    std::uint8_t value[1u << kPeekBits];
    std::uint8_t length[1u << kPeekBits];
    constexpr GammaTable() : value(), length() {
        for (std::uint32_t p = 0; p < (1u << kPeekBits); ++p) {
            auto bit = [p](std::int32_t at) { return (p >> at) & 1u; };
            std::uint32_t v = 1;
            std::int32_t at = kPeekBits - 1;
            std::uint32_t used = 0;
            if (bit(at) == 0) {
                used = 1;
            } else {
                for (at -= 1; at >= 1; at -= 2) {
                    v = (v << 1) | bit(at);
                    if (bit(at - 1) == 0) {
                        used = kPeekBits - static_cast<std::uint32_t>(at - 1);
                        break;
                    }
                }
            }
            value[p] = static_cast<std::uint8_t>(used != 0 ? v : 0);
            length[p] = static_cast<std::uint8_t>(used);
        }
    }
};

constexpr GammaTable kGamma;

} // namespace

KAPRADecodeContext::KAPRADecodeContext(std::uint32_t bufferSize) {
    const std::uint32_t size = std::max<std::uint32_t>(4, std::min(bufferSize, kMaxBufferSize));
    bufferSize_ = (size + 3u) & ~3u;
    buffer_ = static_cast<std::uint8_t*>(kbxHeapAllocate(nullptr, bufferSize_, 0));
    if (buffer_ == nullptr) {
        bufferSize_ = 0;
    }
}

KAPRADecodeContext::~KAPRADecodeContext() {
    if (buffer_ != nullptr) {
        kbxHeapFree(nullptr, buffer_, 0);
    }
    codec::detail::FreeArray(trees_);
    codec::detail::FreeArray(models_);
}

void KAPRADecodeContext::AttachFile(KBXFileObject* file) {
    file_ = file;
    callback_ = nullptr;
    callbackUser_ = nullptr;
}

void KAPRADecodeContext::AttachCallback(KAPRAReadFunction function, void* user) {
    file_ = nullptr;
    callback_ = function;
    callbackUser_ = user;
}

std::uint32_t KAPRADecodeContext::ReadNextData(void* buffer, std::uint32_t size) {
    if (file_ != nullptr) {
        return codec::detail::ReadFromFile(file_, buffer, size);
    }
    if (callback_ != nullptr) {
        return callback_(callbackUser_, buffer, size);
    }
    platform::Trace("警告：ReadNextData 関数がオーバーライドされていません。\n");
    return 0;
}

void KAPRADecodeContext::ResetBits() {
    bitsLeft_ = 0;
    word_ = 0;
    bytesLeft_ = 0;
    cursor_ = buffer_;
}

bool KAPRADecodeContext::LoadWord() {
    if (bytesLeft_ == 0) {
        if (buffer_ == nullptr) {
            return false;
        }
        std::uint32_t n = ReadNextData(buffer_, bufferSize_);
        if (n == 0) {
            return false;
        }
        // A source claiming more than it was offered cannot have written it here.
        n = std::min(n, bufferSize_);
        const std::uint32_t padded = (n + 3u) & ~3u;
        std::memset(buffer_ + n, 0, padded - n);
        cursor_ = buffer_;
        bytesLeft_ = padded;
    }
    word_ = (static_cast<std::uint32_t>(cursor_[0]) << 24) |
            (static_cast<std::uint32_t>(cursor_[1]) << 16) |
            (static_cast<std::uint32_t>(cursor_[2]) << 8) | cursor_[3];
    cursor_ += 4;
    bytesLeft_ -= 4;
    bitsLeft_ = 32;
    return true;
}

bool KAPRADecodeContext::NextBit(std::uint32_t* bit) {
    if (bitsLeft_ == 0 && !LoadWord()) {
        return false;
    }
    *bit = word_ >> 31;
    word_ <<= 1;
    --bitsLeft_;
    return true;
}

bool KAPRADecodeContext::TakeBits(std::uint32_t n, std::uint32_t* value) {
    std::uint64_t v = 0;
    while (n > 0) {
        if (bitsLeft_ == 0 && !LoadWord()) {
            return false;
        }
        const std::uint32_t take = std::min(n, bitsLeft_);
        v = (v << take) | (word_ >> (32 - take));
        word_ = take == 32 ? 0 : word_ << take;
        bitsLeft_ -= take;
        n -= take;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

std::int32_t KAPRADecodeContext::ReadBit() {
    std::uint32_t bit = 0;
    if (!NextBit(&bit)) {
        return 1;
    }
    return bit != 0 ? -1 : 0;
}

std::uint32_t KAPRADecodeContext::ReadBits(std::uint32_t n) {
    std::uint32_t value = 0;
    if (n > 32 || !TakeBits(n, &value)) {
        return 0;
    }
    return value;
}

std::int32_t KAPRADecodeContext::ReadGammaCode() {
    // Most codes are short and lie whole in the bits left of the current word: the
    // continuation bits sit at every second position behind the leading 1, and the
    // first 0 among them ends the code.
    if (bitsLeft_ > 0) {
        if ((word_ >> 31) == 0) {
            word_ <<= 1;
            --bitsLeft_;
            return 1;
        }
        const std::uint32_t valid = bitsLeft_ == 32 ? ~0u : ~(~0u >> bitsLeft_);
        const std::uint32_t ends = ~word_ & valid & 0x2AAAAAAAu;
        if (ends != 0) {
            const auto last = static_cast<std::uint32_t>(std::countl_zero(ends));
            std::uint32_t value = 1;
            for (std::uint32_t at = 1; at < last; at += 2) {
                value = (value << 1) | ((word_ >> (31 - at)) & 1u);
            }
            word_ <<= last + 1; // last + 1 <= 31
            bitsLeft_ -= last + 1;
            return static_cast<std::int32_t>(value);
        }
    }
    std::uint32_t bit = 0;
    if (!NextBit(&bit)) {
        return -1;
    }
    if (bit == 0) {
        return 1;
    }
    std::uint32_t value = 1;
    for (;;) {
        std::uint32_t pair = 0;
        if (!TakeBits(2, &pair)) {
            return -1;
        }
        // A 32nd value bit cannot be returned as a positive 32-bit result: such a code
        // only occurs in a corrupt stream, and stopping here also bounds the loop.
        if (value >= 0x40000000u) {
            return -1;
        }
        value = (value << 1) | (pair >> 1);
        if ((pair & 1) == 0) {
            return static_cast<std::int32_t>(value);
        }
    }
}

void KAPRADecodeContext::UseGammaRuns() {
    code_ = Code::GammaRuns;
}

void KAPRADecodeContext::BeginGammaRuns() {
    runKind_ = ReadBit() != 0 ? -1 : 0;
    runLeft_ = 0;
}

KBXError KAPRADecodeContext::UseHuffmanCodes(bool alwaysUpdate) {
    if (!kapraBindHuffmanContexts(trees_, contexts_, alwaysUpdate)) {
        code_ = Code::None;
        return kbxErrorGeneral;
    }
    alwaysUpdate_ = alwaysUpdate;
    currentTree_ = contexts_[0];
    pendingZeros_ = 0;
    code_ = Code::Huffman;
    return kbxErrorSuccess;
}

KBXError KAPRADecodeContext::UseArithmeticCodes() {
    if (models_ == nullptr) {
        models_ = codec::detail::AllocateArray<FrequencyModel>(kModelCount);
        if (models_ == nullptr) {
            code_ = Code::None;
            return kbxErrorGeneral;
        }
    }
    for (std::uint32_t i = 0; i < kModelCount; ++i) {
        models_[i].Reset();
    }
    currentModel_ = &models_[0];
    codeRegister_ = ReadBits(32);
    range_ = 0xFFFF;
    pendingZeros_ = 0;
    code_ = Code::Arithmetic;
    return kbxErrorSuccess;
}

std::uint32_t KAPRADecodeContext::DecodeBytes(std::int8_t* buffer, std::uint32_t n) {
    if (n == 0) {
        return 0;
    }
    switch (code_) {
    case Code::GammaRuns:
        return DecodeGammaRuns(buffer, n);
    case Code::Huffman:
        return DecodeHuffmanBytes(buffer, n);
    case Code::Arithmetic:
        return DecodeArithmeticBytes(buffer, n);
    case Code::None:
        break;
    }
    return 0;
}

std::uint32_t KAPRADecodeContext::DecodeGammaRuns(std::int8_t* buffer, std::uint32_t n) {
    // Short codes are decoded from the next kPeekBits bits through the tables; longer
    // codes and the end of the buffer take the bit-by-bit path. Meanwhile the bits
    // live in a 64-bit reservoir in locals (the byte stores below may alias any
    // member, which would otherwise be reloaded after every store), refilled from
    // whole words of the buffer; words not yet touched go back to the buffer before
    // the members are used again.
    std::uint64_t acc = static_cast<std::uint64_t>(word_) << 32; // next bit at bit 63
    std::uint32_t avail = bitsLeft_;
    const std::uint8_t* cursor = cursor_;
    std::uint32_t bytes = bytesLeft_;
    auto refill = [&] {
        if (avail <= 32 && bytes >= 4) {
            const std::uint32_t next = (static_cast<std::uint32_t>(cursor[0]) << 24) |
                                       (static_cast<std::uint32_t>(cursor[1]) << 16) |
                                       (static_cast<std::uint32_t>(cursor[2]) << 8) | cursor[3];
            acc |= static_cast<std::uint64_t>(next) << (32 - avail);
            avail += 32;
            cursor += 4;
            bytes -= 4;
        }
    };
    auto peek = [&](std::uint32_t* bits) {
        if (avail < kPeekBits) {
            refill();
            if (avail < kPeekBits) {
                return false;
            }
        }
        *bits = static_cast<std::uint32_t>(acc >> (64 - kPeekBits));
        return true;
    };
    auto skip = [&](std::uint32_t used) {
        acc <<= used;
        avail -= used;
    };
    auto save = [&] {
        if (avail > 32) {
            // the last word loaded is untouched: back to the buffer
            avail -= 32;
            cursor -= 4;
            bytes += 4;
        }
        word_ = static_cast<std::uint32_t>(acc >> 32) & (avail == 0 ? 0u : ~0u << (32 - avail));
        bitsLeft_ = avail;
        cursor_ = cursor;
        bytesLeft_ = bytes;
    };
    auto load = [&] {
        acc = static_cast<std::uint64_t>(word_) << 32;
        avail = bitsLeft_;
        cursor = cursor_;
        bytes = bytesLeft_;
    };
    std::uint32_t count = 0;
    std::uint32_t run = runLeft_;
    std::int32_t kind = runKind_;
    for (;;) {
        if (run == 0) {
            std::uint32_t bits = 0;
            if (peek(&bits) && kGamma.length[bits] != 0) {
                run = kGamma.value[bits];
                skip(kGamma.length[bits]);
            } else {
                save();
                const std::int32_t length = ReadGammaCode();
                load();
                if (length < 0) {
                    runLeft_ = 0;
                    runKind_ = kind;
                    return count;
                }
                run = static_cast<std::uint32_t>(length);
            }
        }
        const std::uint32_t m = std::min(run, n - count);
        if (kind == 0) {
            // Most zero runs between residuals are a few bytes long: one 8-byte store
            // covers them (the bytes behind the run are written again by what follows).
            if (m <= 8 && n - count >= 8) {
                const std::uint64_t zeros = 0;
                std::memcpy(buffer + count, &zeros, 8);
            } else {
                std::memset(buffer + count, 0, m);
            }
            count += m;
            run -= m;
        } else {
            const std::uint32_t end = count + m;
            while (count < end) {
                std::uint32_t bits = 0;
                if (peek(&bits)) {
                    const SignedGamma e = kSignedGamma.entries[bits];
                    if (e.length != 0) {
                        buffer[count++] = e.value;
                        skip(e.length);
                        continue;
                    }
                }
                save();
                std::uint32_t sign = 0;
                const bool signRead = NextBit(&sign);
                const std::int32_t magnitude = signRead ? ReadGammaCode() : -1;
                load();
                if (magnitude < 0) {
                    runLeft_ = run - (m - (end - count));
                    runKind_ = kind;
                    return count;
                }
                const auto byte = static_cast<std::uint8_t>(magnitude);
                buffer[count++] = static_cast<std::int8_t>(sign != 0 ? 0u - byte : byte);
            }
            run -= m;
        }
        if (count == n) {
            if (run == 0) {
                kind = ~kind;
            }
            runLeft_ = run;
            runKind_ = kind;
            save();
            return count;
        }
        kind = ~kind;
    }
}

std::int32_t KAPRADecodeContext::DecodeHuffman(HuffmanTree* tree, bool length) {
    if (!tree->IsEmpty()) {
        std::int32_t node = HuffmanTree::kRoot;
        std::int32_t child = tree->GetNode(node).childOrCode;
        while (child >= 0) {
            std::uint32_t bit = 0;
            if (!NextBit(&bit)) {
                return kHuffmanFailure;
            }
            node = child + static_cast<std::int32_t>(bit);
            child = tree->GetNode(node).childOrCode;
        }
        // The contents of the leaf move while its weight rises.
        const std::int32_t code = child;
        tree->RecordUse(node, alwaysUpdate_);
        if (code != HuffmanTree::kEscapeCode) {
            return code & 0x7FFFFFFF;
        }
    }
    std::uint32_t value = 0;
    if (length) {
        const std::int32_t gamma = ReadGammaCode();
        // 0x7FFFFFFF is the failure value, and its leaf would read as the escape.
        if (gamma < 0 || gamma == kHuffmanFailure) {
            return kHuffmanFailure;
        }
        value = static_cast<std::uint32_t>(gamma);
    } else if (!TakeBits(8, &value)) {
        return kHuffmanFailure;
    }
    tree->Add(value);
    return static_cast<std::int32_t>(value);
}

std::int32_t KAPRADecodeContext::DecodeHuffmanSymbol(HuffmanTree* tree) {
    return DecodeHuffman(tree, false);
}

std::int32_t KAPRADecodeContext::DecodeHuffmanLength(HuffmanTree* tree) {
    return DecodeHuffman(tree, true);
}

std::uint32_t KAPRADecodeContext::WritePendingZeros(std::int8_t* buffer, std::uint32_t n) {
    const std::uint32_t m = std::min(pendingZeros_, n);
    std::memset(buffer, 0, m);
    pendingZeros_ -= m;
    return m;
}

std::uint32_t KAPRADecodeContext::DecodeHuffmanBytes(std::int8_t* buffer, std::uint32_t n) {
    std::uint32_t count = 0;
    while (count < n) {
        if (pendingZeros_ > 0) {
            count += WritePendingZeros(buffer + count, n - count);
            continue;
        }
        const std::int32_t symbol = DecodeHuffmanSymbol(currentTree_);
        if (symbol == kHuffmanFailure) {
            return count;
        }
        buffer[count++] = static_cast<std::int8_t>(static_cast<std::uint8_t>(symbol));
        if (symbol == 0) {
            const std::int32_t run = DecodeHuffmanLength(contexts_[kRunContext]);
            if (run == kHuffmanFailure) {
                return count;
            }
            pendingZeros_ = static_cast<std::uint32_t>(run) - 1u;
        }
        currentTree_ = contexts_[symbol & 0xFF];
    }
    return count;
}

std::int32_t KAPRADecodeContext::DecodeArithmeticSymbol(FrequencyModel* model) {
    const std::uint32_t total = model->GetTotal();
    if (total == 0 || range_ == 0) {
        return -1;
    }
    // The code register lies below the range in a sound stream, so acc < total; a
    // larger acc runs past the entries and marks the stream corrupt.
    std::uint64_t acc = static_cast<std::uint64_t>(codeRegister_) * total / range_;
    std::uint32_t cum = 0;
    std::uint32_t index = 0;
    const std::uint32_t used = model->GetUsed();
    for (; index < used; ++index) {
        const std::uint32_t count = model->GetEntry(index).count;
        if (acc < count) {
            break;
        }
        acc -= count;
        cum += count;
    }
    if (index == used) {
        return -1;
    }
    const FrequencyModel::Entry entry = model->GetEntry(index);
    std::uint32_t range =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(range_) * entry.count / total);
    if (range == 0) {
        return -1;
    }
    std::uint32_t code =
        codeRegister_ -
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(range_) * cum + total - 1) / total);
    while ((range & 0x8000u) == 0) {
        std::uint32_t bit = 0;
        if (!NextBit(&bit)) {
            return -1;
        }
        range <<= 1;
        code = (code << 1) | bit;
    }
    range_ = range;
    codeRegister_ = code;
    model->Update(index);
    return entry.symbol;
}

std::uint32_t KAPRADecodeContext::DecodeArithmeticBytes(std::int8_t* buffer, std::uint32_t n) {
    std::uint32_t count = 0;
    while (count < n) {
        if (pendingZeros_ > 0) {
            count += WritePendingZeros(buffer + count, n - count);
            continue;
        }
        // The byte models never see the escape entry (-1) in a stream written for
        // bytes, so it counts as corruption like the failure value it equals.
        const std::int32_t symbol = DecodeArithmeticSymbol(currentModel_);
        if (symbol < 0) {
            return count;
        }
        buffer[count++] = static_cast<std::int8_t>(static_cast<std::uint8_t>(symbol));
        if (symbol == 0) {
            const std::int32_t zeros = DecodeArithmeticSymbol(&models_[kZeroRunModel]);
            if (zeros < 0) {
                return count;
            }
            pendingZeros_ = static_cast<std::uint32_t>(zeros);
        }
        currentModel_ = &models_[symbol & 0xFF];
    }
    return count;
}
