// Entropy codes on arbitrary bytes. The last two input bytes choose what to do:
//   last byte:   bits 0-1 code (gamma runs, Huffman, Huffman with a shared tree,
//                arithmetic), bit 2 round trip instead of decoding, bits 3-4 buffer
//                size (4, 12, 256, 65536)
//   before it:   block size - 1 (1..256 symbols per DecodeBytes/EncodeBytes call)
// Decoding must stop cleanly; a round trip must give back its input (the input itself
// taken as signed symbols).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode_context.h"
#include "codec/encode_context.h"

namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    static std::uint32_t Read(void* user, void* buffer, std::uint32_t n) {
        auto* s = static_cast<Source*>(user);
        const std::size_t take = std::min<std::size_t>(n, s->size - s->position);
        std::memcpy(buffer, s->data + s->position, take);
        s->position += take;
        return static_cast<std::uint32_t>(take);
    }
};

struct Sink {
    std::vector<std::uint8_t> bytes;
    static std::uint32_t Write(void* user, const void* buffer, std::uint32_t n) {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        static_cast<Sink*>(user)->bytes.insert(static_cast<Sink*>(user)->bytes.end(), p, p + n);
        return n;
    }
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Prepare(KAPRADecodeContext& context, int code) {
    switch (code) {
    case 0:
        context.UseGammaRuns();
        return true;
    case 1:
    case 2:
        return context.UseHuffmanCodes(code == 1) == kbxErrorSuccess;
    default:
        return context.UseArithmeticCodes() == kbxErrorSuccess;
    }
}

// Decodes blocks until the input runs out; the output is bounded because long runs
// in a short input could otherwise go on for billions of zeros.
void DecodeAll(const std::uint8_t* data, std::size_t size, int code, std::uint32_t bufferSize,
               std::uint32_t blockSize) {
    Source source{data, size, 0};
    KAPRADecodeContext context(bufferSize);
    context.AttachCallback(&Source::Read, &source);
    context.ResetBits();
    if (!Prepare(context, code)) {
        return;
    }
    std::vector<std::int8_t> block(blockSize);
    const std::size_t limit = 64 * size + 4096;
    for (std::size_t total = 0; total < limit; total += blockSize) {
        if (code == 0) {
            context.BeginGammaRuns();
        }
        if (context.DecodeBytes(block.data(), blockSize) != blockSize) {
            break;
        }
    }
}

void RoundTrip(const std::uint8_t* data, std::size_t size, int code, std::uint32_t bufferSize,
               std::uint32_t blockSize) {
    const auto* symbols = reinterpret_cast<const std::int8_t*>(data);
    Sink sink;
    {
        KAPRAEncodeContext encoder(bufferSize);
        encoder.AttachCallback(&Sink::Write, &sink);
        encoder.ResetBits();
        switch (code) {
        case 0:
            encoder.UseGammaRuns();
            break;
        case 1:
        case 2:
            Require(encoder.UseHuffmanCodes(code == 1) == kbxErrorSuccess);
            break;
        default:
            Require(encoder.UseArithmeticCodes() == kbxErrorSuccess);
            break;
        }
        for (std::size_t i = 0; i < size; i += blockSize) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockSize, size - i));
            Require(encoder.EncodeBytes(symbols + i, n) == n);
        }
        Require(encoder.Flush() == kbxErrorSuccess);
    }
    Source source{sink.bytes.data(), sink.bytes.size(), 0};
    KAPRADecodeContext decoder(bufferSize);
    decoder.AttachCallback(&Source::Read, &source);
    decoder.ResetBits();
    Require(Prepare(decoder, code));
    std::vector<std::int8_t> out(blockSize);
    for (std::size_t i = 0; i < size; i += blockSize) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(blockSize, size - i));
        if (code == 0) {
            decoder.BeginGammaRuns();
        }
        Require(decoder.DecodeBytes(out.data(), n) == n);
        Require(std::memcmp(out.data(), symbols + i, n) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t options = data[size - 1];
    const std::uint32_t blockSize = data[size - 2] + 1u;
    size -= 2;
    const int code = options & 3;
    static const std::uint32_t kBufferSizes[] = {4, 12, 256, 65536};
    const std::uint32_t bufferSize = kBufferSizes[(options >> 3) & 3];
    if ((options & 4) != 0) {
        RoundTrip(data, size, code, bufferSize, blockSize);
    } else {
        DecodeAll(data, size, code, bufferSize, blockSize);
    }
    return 0;
}
