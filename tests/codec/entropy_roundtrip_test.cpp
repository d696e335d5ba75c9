// decode(encode(x)) == x for the three entropy codes, through tiny and large buffers,
// and clean failure on every prefix and on corrupted streams.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/decode_context.h"
#include "codec/encode_context.h"
#include "entropy_streams.h"

namespace {

using codectest::ByteSink;
using codectest::ByteSource;
using Bytes = std::vector<std::int8_t>;

enum class Code { GammaRuns, Huffman, HuffmanShared, Arithmetic };

struct CodeCase {
    const char* name;
    Code code;
};

const CodeCase kCodes[] = {
    {"GammaRuns", Code::GammaRuns},
    {"Huffman", Code::Huffman},
    {"HuffmanSharedTree", Code::HuffmanShared},
    {"Arithmetic", Code::Arithmetic},
};

// A frame the way the image codec lays one out: a marker byte and a reserved 0 bit,
// the code's preparation, then per block an operation code (4 plain bits, or a symbol
// of its own tree or model) followed by the block's bytes.
constexpr std::uint32_t kMarker = 0x5A;

struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits = 0;
};

std::uint8_t OpCodeOf(std::size_t block) {
    return static_cast<std::uint8_t>((block * 7) % 13);
}

Encoded Encode(Code code, const std::vector<Bytes>& blocks, std::uint32_t bufferSize) {
    ByteSink sink;
    KAPRAEncodeContext context(bufferSize);
    context.AttachCallback(&ByteSink::Write, &sink);
    context.ResetBits();
    auto opTree = std::make_unique<HuffmanTree>();
    opTree->Reset();
    auto opModel = std::make_unique<FrequencyModel>();
    opModel->Reset();
    EXPECT_EQ(context.WriteBits(kMarker << 24, 8), kbxErrorSuccess);
    EXPECT_EQ(context.WriteBits(0, 1), kbxErrorSuccess);
    switch (code) {
    case Code::GammaRuns:
        context.UseGammaRuns();
        break;
    case Code::Huffman:
    case Code::HuffmanShared:
        EXPECT_EQ(context.UseHuffmanCodes(code == Code::Huffman), kbxErrorSuccess);
        break;
    case Code::Arithmetic:
        EXPECT_EQ(context.UseArithmeticCodes(), kbxErrorSuccess);
        break;
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::uint8_t op = OpCodeOf(b);
        switch (code) {
        case Code::GammaRuns:
            EXPECT_EQ(context.WriteBits(static_cast<std::uint32_t>(op) << 28, 4), kbxErrorSuccess);
            break;
        case Code::Huffman:
        case Code::HuffmanShared:
            EXPECT_EQ(context.EncodeHuffmanSymbol(opTree.get(), op), kbxErrorSuccess);
            break;
        case Code::Arithmetic:
            EXPECT_EQ(context.EncodeArithmeticSymbol(opModel.get(), op), kbxErrorSuccess);
            break;
        }
        const auto n = static_cast<std::uint32_t>(blocks[b].size());
        EXPECT_EQ(context.EncodeBytes(blocks[b].data(), n), n);
    }
    EXPECT_EQ(context.Flush(), kbxErrorSuccess);
    return {sink.bytes, context.GetBitCount()};
}

struct Decoded {
    std::vector<Bytes> blocks;
    bool complete = true; // every block came out at full length
};

// Decodes from an exact-size copy of `bytes` (fresh allocation: overreads show under
// AddressSanitizer).
Decoded Decode(Code code, const std::vector<std::uint8_t>& bytes,
               const std::vector<std::size_t>& sizes, std::uint32_t bufferSize) {
    ByteSource source(bytes);
    KAPRADecodeContext context(bufferSize);
    context.AttachCallback(&ByteSource::Read, &source);
    context.ResetBits();
    auto opTree = std::make_unique<HuffmanTree>();
    opTree->Reset();
    auto opModel = std::make_unique<FrequencyModel>();
    opModel->Reset();
    Decoded out;
    if (context.ReadBits(8) != kMarker || context.ReadBit() != 0) {
        out.complete = false;
        return out;
    }
    switch (code) {
    case Code::GammaRuns:
        context.UseGammaRuns();
        break;
    case Code::Huffman:
    case Code::HuffmanShared:
        EXPECT_EQ(context.UseHuffmanCodes(code == Code::Huffman), kbxErrorSuccess);
        break;
    case Code::Arithmetic:
        EXPECT_EQ(context.UseArithmeticCodes(), kbxErrorSuccess);
        break;
    }
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        std::int32_t op = 0;
        switch (code) {
        case Code::GammaRuns:
            op = static_cast<std::int32_t>(context.ReadBits(4));
            context.BeginGammaRuns();
            break;
        case Code::Huffman:
        case Code::HuffmanShared:
            op = context.DecodeHuffmanSymbol(opTree.get());
            break;
        case Code::Arithmetic:
            op = context.DecodeArithmeticSymbol(opModel.get());
            break;
        }
        if (op != OpCodeOf(b)) {
            out.complete = false;
            return out;
        }
        Bytes block(sizes[b]);
        const auto n = static_cast<std::uint32_t>(sizes[b]);
        const std::uint32_t got = context.DecodeBytes(block.data(), n);
        block.resize(got);
        out.blocks.push_back(block);
        if (got != n) {
            out.complete = false;
            return out;
        }
    }
    return out;
}

std::vector<std::size_t> SizesOf(const std::vector<Bytes>& blocks) {
    std::vector<std::size_t> sizes;
    for (const Bytes& b : blocks) {
        sizes.push_back(b.size());
    }
    return sizes;
}

// Symbol sequences, cut into blocks of 192 (an RGB block of 8 x 8 pixels) unless the
// pattern says otherwise (a huge block size: one call for everything).
struct PatternCase {
    const char* name;
    std::function<Bytes()> make;
    std::size_t blockSize;
};

Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::int8_t& v : b) {
        v = static_cast<std::int8_t>(rng() & 0xFF);
    }
    return b;
}

Bytes Skewed(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> magnitude(0.45);
    Bytes b(n);
    for (std::int8_t& v : b) {
        const int m = std::min(magnitude(rng), 128);
        v = static_cast<std::int8_t>((rng() & 1) != 0 ? -m : std::min(m, 127));
    }
    return b;
}

Bytes LongZeroRuns() {
    Bytes b;
    for (int run : {1, 254, 255, 256, 257, 300, 1000, 5000}) {
        b.push_back(
            static_cast<std::int8_t>(run & 0x7F) == 0 ? 1 : static_cast<std::int8_t>(run & 0x7F));
        b.insert(b.end(), static_cast<std::size_t>(run), 0);
    }
    b.push_back(-1);
    return b;
}

// Zero runs of 700 different lengths: the Huffman run-length tree fills all its nodes
// and then replaces leaves, and lengths sharing their low 8 bits displace each other
// in its symbol table.
Bytes ManyRunLengths() {
    Bytes b;
    for (int run = 700; run >= 1; --run) {
        b.push_back(static_cast<std::int8_t>(1 + run % 100));
        b.insert(b.end(), static_cast<std::size_t>(run), 0);
        if (run % 3 == 0) {
            b.push_back(-3);
            b.insert(b.end(), static_cast<std::size_t>(run / 2 + 1), 0);
        }
    }
    return b;
}

// Every byte value after every byte value: each of the 256 contexts sees all symbols.
Bytes AllTransitions() {
    Bytes b;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            b.push_back(static_cast<std::int8_t>(a));
            b.push_back(static_cast<std::int8_t>(c));
        }
    }
    return b;
}

const PatternCase kPatterns[] = {
    {"Random", [] { return Random(192 * 40, 1); }, 192},
    {"Skewed", [] { return Skewed(192 * 600, 2); }, 192}, // trees rebuild, models halve
    {"AllZero", [] { return Bytes(192 * 50, 0); }, 192},
    {"Extremes", [] { return Bytes{-128, 127, -128, -1, 1, 0, -128}; }, 7},
    {"LongZeroRuns", LongZeroRuns, 64},
    {"AllTransitions", AllTransitions, 4096},
    {"ManyRunLengths", ManyRunLengths, 0x7FFFFFFF},
    {"SingleBytes", [] { return Skewed(300, 3); }, 1},
};

std::vector<Bytes> Cut(const Bytes& data, std::size_t blockSize) {
    std::vector<Bytes> blocks;
    for (std::size_t i = 0; i < data.size(); i += blockSize) {
        blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                            data.begin() +
                                static_cast<std::ptrdiff_t>(std::min(data.size(), i + blockSize)));
    }
    return blocks;
}

class EntropyRoundTrip : public ::testing::TestWithParam<std::tuple<CodeCase, PatternCase>> {};

TEST_P(EntropyRoundTrip, DecodesWhatWasEncoded) {
    const Code code = std::get<0>(GetParam()).code;
    const PatternCase& pattern = std::get<1>(GetParam());
    const std::vector<Bytes> blocks = Cut(pattern.make(), pattern.blockSize);
    const Encoded large = Encode(code, blocks, 65536);
    // The buffer size never changes the stream.
    EXPECT_EQ(Encode(code, blocks, 4).bytes, large.bytes);
    EXPECT_EQ(large.bytes.size(), (large.bits + 31) / 32 * 4);
    for (std::uint32_t bufferSize : {4u, 12u, 65536u}) {
        SCOPED_TRACE(bufferSize);
        const Decoded d = Decode(code, large.bytes, SizesOf(blocks), bufferSize);
        EXPECT_TRUE(d.complete);
        ASSERT_EQ(d.blocks.size(), blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            ASSERT_EQ(d.blocks[b], blocks[b]) << "first differing block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, EntropyRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCodes),
                                            ::testing::ValuesIn(kPatterns)),
                         [](const ::testing::TestParamInfo<EntropyRoundTrip::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

// Zero runs that the Huffman and arithmetic decoders hold as pending cross the end of
// a DecodeBytes call, so the decoder may ask for other amounts than were encoded.
TEST(EntropyRoundTripPartition, AdaptiveCodesDecodeInAnyChunks) {
    const Bytes data = LongZeroRuns();
    for (Code code : {Code::Huffman, Code::Arithmetic}) {
        SCOPED_TRACE(static_cast<int>(code));
        ByteSink sink;
        KAPRAEncodeContext encoder(8);
        encoder.AttachCallback(&ByteSink::Write, &sink);
        encoder.ResetBits();
        ASSERT_EQ(code == Code::Huffman ? encoder.UseHuffmanCodes(true)
                                        : encoder.UseArithmeticCodes(),
                  kbxErrorSuccess);
        for (std::size_t i = 0; i < data.size(); i += 64) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(64, data.size() - i));
            ASSERT_EQ(encoder.EncodeBytes(data.data() + i, n), n);
        }
        ASSERT_EQ(encoder.Flush(), kbxErrorSuccess);
        for (std::uint32_t chunk : {1u, 7u, 1000u}) {
            SCOPED_TRACE(chunk);
            ByteSource source(sink.bytes);
            KAPRADecodeContext decoder(4);
            decoder.AttachCallback(&ByteSource::Read, &source);
            decoder.ResetBits();
            ASSERT_EQ(code == Code::Huffman ? decoder.UseHuffmanCodes(true)
                                            : decoder.UseArithmeticCodes(),
                      kbxErrorSuccess);
            Bytes out(data.size());
            for (std::size_t i = 0; i < data.size(); i += chunk) {
                const auto n =
                    static_cast<std::uint32_t>(std::min<std::size_t>(chunk, data.size() - i));
                ASSERT_EQ(decoder.DecodeBytes(out.data() + i, n), n) << "at " << i;
            }
            EXPECT_EQ(out, data);
        }
    }
}

// Starting a second arithmetic code finishes the first one, so that the decoder, which
// reads the first code's last bits before loading 32 new ones, stays in step.
TEST(EntropyRoundTripPartition, ArithmeticCodesFollowEachOther) {
    const Bytes first = Skewed(500, 8);
    const Bytes second = Random(300, 9);
    ByteSink sink;
    KAPRAEncodeContext encoder(8);
    encoder.AttachCallback(&ByteSink::Write, &sink);
    encoder.ResetBits();
    ASSERT_EQ(encoder.UseArithmeticCodes(), kbxErrorSuccess);
    ASSERT_EQ(encoder.EncodeBytes(first.data(), 500), 500u);
    ASSERT_EQ(encoder.UseArithmeticCodes(), kbxErrorSuccess);
    ASSERT_EQ(encoder.EncodeBytes(second.data(), 300), 300u);
    ASSERT_EQ(encoder.Flush(), kbxErrorSuccess);

    ByteSource source(sink.bytes);
    KAPRADecodeContext decoder(4);
    decoder.AttachCallback(&ByteSource::Read, &source);
    decoder.ResetBits();
    Bytes out1(500), out2(300);
    ASSERT_EQ(decoder.UseArithmeticCodes(), kbxErrorSuccess);
    ASSERT_EQ(decoder.DecodeBytes(out1.data(), 500), 500u);
    ASSERT_EQ(decoder.UseArithmeticCodes(), kbxErrorSuccess);
    ASSERT_EQ(decoder.DecodeBytes(out2.data(), 300), 300u);
    EXPECT_EQ(out1, first);
    EXPECT_EQ(out2, second);
}

// Each prefix of a valid stream: when it lacks bits the decoder needs, the original
// never comes out whole (zero padding may still decode as other symbols); when only
// padding is missing, everything decodes. Missing bits that happen to equal the zero
// padding prove nothing either way.
class EntropyTruncation : public ::testing::TestWithParam<CodeCase> {};

TEST_P(EntropyTruncation, EveryPrefixFailsCleanly) {
    const Code code = GetParam().code;
    const std::vector<Bytes> blocks = Cut(Skewed(192 * 6, 4), 192);
    const Encoded full = Encode(code, blocks, 65536);
    int incomplete = 0;
    for (std::size_t p = 0; p < full.bytes.size(); ++p) {
        SCOPED_TRACE(p);
        const std::vector<std::uint8_t> prefix(full.bytes.begin(),
                                               full.bytes.begin() + static_cast<std::ptrdiff_t>(p));
        const Decoded d = Decode(code, prefix, SizesOf(blocks), 4);
        incomplete += d.complete ? 0 : 1;
        // The source's last word is padded with zero bytes.
        const std::uint64_t available = (p + 3) / 4 * 4 * 8;
        if (p * 8 >= full.bits) {
            EXPECT_TRUE(d.complete);
            EXPECT_EQ(d.blocks, blocks);
        } else if (available < full.bits) {
            EXPECT_FALSE(d.complete && d.blocks == blocks);
        }
    }
    // Nearly every prefix runs out of input before the last block is complete.
    EXPECT_GT(incomplete, static_cast<int>(full.bytes.size()) * 9 / 10);
}

TEST_P(EntropyTruncation, CorruptedStreamsNeverReadOutside) {
    const Code code = GetParam().code;
    const std::vector<Bytes> blocks = Cut(Skewed(192 * 4, 5), 192);
    const Encoded full = Encode(code, blocks, 65536);
    std::mt19937 rng(6);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> bytes = full.bytes;
        const int flips = 1 + trial % 4;
        for (int f = 0; f < flips; ++f) {
            bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        // Also cut some streams short after corrupting them.
        if (trial % 3 == 0) {
            bytes.resize(rng() % bytes.size());
        }
        const Decoded d = Decode(code, bytes, SizesOf(blocks), 4);
        for (std::size_t b = 0; b < d.blocks.size(); ++b) {
            EXPECT_LE(d.blocks[b].size(), blocks[b].size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, EntropyTruncation, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<CodeCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
