// Throughput of the three entropy codes on predicted-looking blocks (mostly small
// signed values and zeros), 192 symbols per call as for an 8 x 8 RGB block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/decode_context.h"
#include "codec/encode_context.h"

namespace {

// 8 * 8 * 3 symbols. With kBlocks a pass covers 192 * 2048 = 393,216 symbols of one byte each.
constexpr std::uint32_t kBlock = 192;
constexpr std::uint32_t kBlocks = 2048;

std::vector<std::int8_t> Symbols() {
    // The fixed seed gives the encode and decode runs, and all three codes, the same symbols.
    std::mt19937 rng(1);
    std::geometric_distribution<int> magnitude(0.45);
    std::vector<std::int8_t> s(kBlock * kBlocks);
    for (std::int8_t& v : s) {
        // A geometric draw with p = 0.45 is 0 in about 45% of cases and has no upper limit. The
        // clamp to 127 keeps both m and -m within an int8.
        const int m = std::min(magnitude(rng), 127);
        v = static_cast<std::int8_t>((rng() & 1) != 0 ? -m : m);
    }
    return s;
}

struct Sink {
    std::vector<std::uint8_t> bytes;
    static std::uint32_t Write(void* user, const void* buffer, std::uint32_t n) {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        auto& b = static_cast<Sink*>(user)->bytes;
        b.insert(b.end(), p, p + n);
        return n;
    }
};

struct Source {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
    static std::uint32_t Read(void* user, void* buffer, std::uint32_t n) {
        auto* s = static_cast<Source*>(user);
        // Near the end of the stream the read comes up short, and after it the callback returns 0.
        const std::size_t take = std::min<std::size_t>(n, s->bytes->size() - s->position);
        std::memcpy(buffer, s->bytes->data() + s->position, take);
        s->position += take;
        return static_cast<std::uint32_t>(take);
    }
};

// Selects the entropy code on a context whose bits were just reset. BM_Decode makes the same
// choice in the same order, since both sides have to agree on the code.
void Prepare(KAPRAEncodeContext& c, int code) {
    if (code == 0) {
        c.UseGammaRuns();
    } else if (code == 1) {
        (void)c.UseHuffmanCodes(true);
    } else {
        (void)c.UseArithmeticCodes();
    }
}

std::vector<std::uint8_t> Encode(const std::vector<std::int8_t>& s, int code) {
    Sink sink;
    KAPRAEncodeContext c(65536);
    c.AttachCallback(&Sink::Write, &sink);
    c.ResetBits();
    Prepare(c, code);
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        c.EncodeBytes(s.data() + b * kBlock, kBlock);
    }
    (void)c.Flush();
    return sink.bytes;
}

void BM_Encode(benchmark::State& state) {
    const auto symbols = Symbols();
    const int code = static_cast<int>(state.range(0));
    // A pass includes building the context and growing the sink, not just the coding.
    for (auto _ : state) {
        benchmark::DoNotOptimize(Encode(symbols, code));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock * kBlocks);
}

void BM_Decode(benchmark::State& state) {
    const auto symbols = Symbols();
    const int code = static_cast<int>(state.range(0));
    const auto stream = Encode(symbols, code);
    std::vector<std::int8_t> out(kBlock);
    for (auto _ : state) {
        // The source and the context are made anew for each pass so that decoding starts again at
        // the first byte.
        Source source{&stream};
        KAPRADecodeContext c(65536);
        c.AttachCallback(&Source::Read, &source);
        c.ResetBits();
        if (code == 0) {
            c.UseGammaRuns();
        } else if (code == 1) {
            (void)c.UseHuffmanCodes(true);
        } else {
            (void)c.UseArithmeticCodes();
        }
        for (std::uint32_t b = 0; b < kBlocks; ++b) {
            // Only the gamma code is restarted for each block, in step with the encoder's one
            // EncodeBytes call per block.
            if (code == 0) {
                c.BeginGammaRuns();
            }
            benchmark::DoNotOptimize(c.DecodeBytes(out.data(), kBlock));
        }
    }
    // Counts decoded symbols, not stream bytes, so the codes compare directly even though their
    // streams differ in length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock * kBlocks);
}

} // namespace

// Argument: 0 gamma runs, 1 Huffman, 2 arithmetic.
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_MAIN();
