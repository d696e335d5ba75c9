/*
 * Checks the encode context bit by bit: how plain bits, gamma codes, zero runs, Huffman and
 * arithmetic codes come out, and how errors are reported. Bits go into the context, which collects
 * them in a buffer and passes them to a ByteSink through a callback; the tests then compare the
 * sink's bytes, the running bit count or the returned codes. The order of calls matters: attach a
 * destination, reset the bits, choose a code, encode, and flush before looking at the sink.
 */
#include "codec/encode_context.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/decode_context.h"
#include "codec/gamma_run_cost.h"
#include "entropy_streams.h"
#include "tests/support/test_support.h"

namespace {

using codectest::BitsToBytes;
using codectest::ByteSink;
using codectest::BytesToBits;
using codectest::StripBlanks;

// Ties a context to a sink that can be told to refuse data after `limit` bytes. The context is
// given the address of the `sink` member, so a Writer must not be copied or moved.
struct Writer {
    explicit Writer(std::uint32_t bufferSize = 4, std::size_t limit = SIZE_MAX)
        : sink(limit), context(bufferSize) {
        context.AttachCallback(&ByteSink::Write, &sink);
        context.ResetBits();
    }
    // Flushes and returns the first `bits` bits written.
    std::string Bits(std::uint64_t bits) {
        // Without the flush the last bits could still sit in the context's buffer. The zero
        // padding it adds is cut off again by `bits`.
        EXPECT_EQ(context.Flush(), kbxErrorSuccess);
        return BytesToBits(sink.bytes, bits);
    }
    // Declared before the context, so it is built first and destroyed last, and the callback's
    // target exists for the context's whole life.
    ByteSink sink;
    KAPRAEncodeContext context;
};

TEST(KAPRAEncodeContext, NamesItsClass) {
    KAPRAEncodeContext context(65536);
    EXPECT_STREQ(context.GetClassName(), "KAPRAEncodeContext");
    EXPECT_TRUE(context.IsKindOf("KBXObject"));
}

TEST(KAPRAEncodeContext, PacksBitsIntoBigEndianWordsPaddedWithZeros) {
    // The buffer size must not show in the output, even at 1 byte, which is less than one 32-bit
    // word.
    for (std::uint32_t bufferSize : {1u, 4u, 8u, 65536u}) {
        SCOPED_TRACE(bufferSize);
        Writer w(bufferSize);
        EXPECT_EQ(w.context.WriteBits(0xF0000000, 4), kbxErrorSuccess);
        // The field is taken from the top of the word: its upper 4 bits are 0000, and the 28 set
        // bits below must not leak out. After the 1111 before it, this completes the byte 0xF0.
        EXPECT_EQ(w.context.WriteBits(0x0FFFFFFF, 4), kbxErrorSuccess);
        EXPECT_EQ(w.context.WriteBits(0xAB000000, 8), kbxErrorSuccess);
        EXPECT_EQ(w.context.WriteBits(0x12345678, 32), kbxErrorSuccess);
        // Width 0 is accepted and width 33 refused; neither adds a bit, so the count stays at 4 +
        // 4 + 8 + 32 = 48.
        EXPECT_EQ(w.context.WriteBits(0xFFFFFFFF, 0), kbxErrorSuccess);
        EXPECT_EQ(w.context.WriteBits(0, 33), kbxErrorGeneral);
        EXPECT_EQ(w.context.GetBitCount(), 48u);
        EXPECT_EQ(w.context.Flush(), kbxErrorSuccess);
        const std::vector<std::uint8_t> expected = {0xF0, 0xAB, 0x12, 0x34, 0x56, 0x78, 0, 0};
        EXPECT_EQ(w.sink.bytes, expected);
    }
}

// The same table as the decoder's (decode_context_test.cpp), written this time.
struct GammaCase {
    std::uint32_t value;
    const char* bits;
};

// The first bit is 0 for the value 1 and 1 for larger values. Then comes a pair for each binary
// digit below the leading one: the digit, and 1 if another pair follows. 7 is binary 111, so its
// two lower digits give 1 11 10. The length is 1 + 2 * floor(log2(value)), up to 63 bits for
// 0xFFFFFFFF.
const GammaCase kGammaCases[] = {
    {1, "0"},
    {2, "1 00"},
    {3, "1 10"},
    {4, "1 01 00"},
    {7, "1 11 10"},
    {64, "1 01 01 01 01 01 00"},
    {192, "1 11 01 01 01 01 01 00"},
    {256, "1 01 01 01 01 01 01 01 00"},
    {0x10000, "1 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00"},
    {0xFFFFFFFF, "1 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "
                 "11 11 11 11 11 11 10"},
};

TEST(KAPRAEncodeContext, WritesGammaCodes) {
    for (const GammaCase& c : kGammaCases) {
        SCOPED_TRACE(c.value);
        Writer w;
        // Three bits go first so that the code does not start on a byte boundary; the length check
        // below takes them off again.
        ASSERT_EQ(w.context.WriteBits(0xA0000000, 3), kbxErrorSuccess);
        ASSERT_EQ(w.context.WriteGammaCode(c.value), kbxErrorSuccess);
        const std::string expected = "101" + StripBlanks(c.bits);
        EXPECT_EQ(w.context.GetBitCount(), expected.size());
        EXPECT_EQ(w.context.GetBitCount() - 3, kapraGammaCodeLength(c.value));
        EXPECT_EQ(w.Bits(expected.size()), expected);
    }
    Writer w;
    // Zero has no leading one digit and so no code. The refusal must leave the stream untouched.
    EXPECT_EQ(w.context.WriteGammaCode(0), kbxErrorInvalidParameter);
    EXPECT_EQ(w.context.GetBitCount(), 0u);
}

TEST(KAPRAEncodeContext, WritesAnAllBlackRgbBlockAsOneZeroRun) {
    Writer w;
    w.context.UseGammaRuns();
    const std::vector<std::int8_t> block(192, 0);
    EXPECT_EQ(w.context.EncodeBytes(block.data(), 192), 192u);
    // One bit says that the block starts with zeros; the run length 192 then takes 1 + 2 * 7 = 15
    // bits.
    EXPECT_EQ(w.context.GetBitCount(), 16u);
    EXPECT_EQ(w.Bits(16), StripBlanks("0 1 11 01 01 01 01 01 00"));
}

TEST(KAPRAEncodeContext, WritesGammaRunsWithSignsAndMagnitudes) {
    Writer w;
    w.context.UseGammaRuns();
    const std::vector<std::int8_t> block = {1, -2, -128, 0, 0, 7};
    EXPECT_EQ(w.context.EncodeBytes(block.data(), 6), 6u);
    // The leading 1 says that the block starts with nonzero values, and 1 10 that there are three.
    // Each is a sign bit and the gamma code of its magnitude, so -128 needs the code of 128, which
    // int8_t cannot hold. Then 1 00 is a run of two zeros, 0 a run of one value, and 7 follows
    // with sign 0. Runs alternate, so their kind is not repeated.
    const std::string expected =
        StripBlanks("1  1 10  0 0  1 1 00  1 1 01 01 01 01 01 01 00  1 00  0  0 1 11 10");
    EXPECT_EQ(w.context.GetBitCount(), expected.size());
    EXPECT_EQ(w.Bits(expected.size()), expected);
}

TEST(KAPRAEncodeContext, GammaRunCostIsTheExactBitCount) {
    std::mt19937 rng(11);
    std::vector<std::vector<std::int8_t>> blocks = {
        {},
        {0},
        {-128},
        {127, -127, 1, -1},
        std::vector<std::int8_t>(64, 0),
        std::vector<std::int8_t>(192, -128),
        std::vector<std::int8_t>(256, 5),
    };
    for (int k = 0; k < 20; ++k) {
        std::vector<std::int8_t> b(64 * 3 + static_cast<std::size_t>(k));
        for (std::int8_t& v : b) {
            // Mostly small values and zeros, as predicted blocks are.
            const int r = static_cast<int>(rng() % 16);
            v = static_cast<std::int8_t>(r < 8    ? 0
                                         : r < 14 ? static_cast<int>(rng() % 7) - 3
                                                  : static_cast<int>(rng() % 256));
        }
        blocks.push_back(b);
    }
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.size());
        Writer w(65536);
        w.context.UseGammaRuns();
        // For the empty block the expected result is 0, which is also what a failed call returns,
        // so there the bit count is the check that tells.
        ASSERT_EQ(w.context.EncodeBytes(b.data(), static_cast<std::uint32_t>(b.size())), b.size());
        EXPECT_EQ(w.context.GetBitCount(),
                  kapraGammaRunCost(b.data(), static_cast<std::uint32_t>(b.size())));
    }
}

TEST(KAPRAEncodeContext, ReportsAShortWriteAndKeepsFailing) {
    // The destination takes 8 bytes, then no more.
    Writer w(8, 8);
    w.context.UseGammaRuns();
    std::vector<std::int8_t> block(64);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::int8_t>(i * 37 + 1);
    }
    // None of the 64 bytes is zero, so they form one run: 1 bit for its kind, 13 for its length
    // and at least 2 per value, 142 bits or more. That overfills the 8-byte buffer twice, so the
    // refusal happens inside this call.
    EXPECT_EQ(w.context.EncodeBytes(block.data(), 64), 0u);
    EXPECT_EQ(w.context.WriteBits(0, 1), kbxErrorGeneral);
    EXPECT_EQ(w.context.Flush(), kbxErrorGeneral);
    EXPECT_EQ(w.sink.bytes.size(), 8u);
    // A new stream starts clean.
    w.context.ResetBits();
    // The sink is still full, so this success shows that the reset cleared the error, not that the
    // bit was delivered.
    EXPECT_EQ(w.context.WriteBits(0, 1), kbxErrorSuccess);
}

TEST(KAPRAEncodeContext, FlushFailsWhenTheLastBytesAreRefused) {
    Writer w(64, 3);
    // The 4 bytes fit in the 64-byte buffer, so the sink's limit of 3 is not met until the flush.
    EXPECT_EQ(w.context.WriteBits(0xFFFFFFFF, 32), kbxErrorSuccess);
    EXPECT_EQ(w.context.Flush(), kbxErrorGeneral);
}

TEST(KAPRAEncodeContext, WritesNothingWithoutADestinationAndSaysSo) {
    zektest::TraceCapture trace;
    KAPRAEncodeContext context(16);
    context.ResetBits();
    EXPECT_EQ(context.WriteBits(0xFFFFFFFF, 32), kbxErrorSuccess); // still buffered
    EXPECT_EQ(context.Flush(), kbxErrorGeneral);
    EXPECT_EQ(trace.text(), "警告：WriteNextData 関数がオーバーライドされていません。\n");
}

TEST(KAPRAEncodeContext, RefusesSymbolsItsCodesCannotCarry) {
    Writer w;
    auto tree = std::make_unique<HuffmanTree>();
    tree->Reset();
    auto model = std::make_unique<FrequencyModel>();
    model->Reset();
    EXPECT_EQ(w.context.EncodeHuffmanSymbol(tree.get(), 256), kbxErrorInvalidParameter);
    EXPECT_EQ(w.context.EncodeHuffmanLength(tree.get(), 0), kbxErrorInvalidParameter);
    EXPECT_EQ(w.context.EncodeHuffmanLength(tree.get(), 0x7FFFFFFF), kbxErrorInvalidParameter);
    // No arithmetic code started yet.
    EXPECT_EQ(w.context.EncodeArithmeticSymbol(model.get(), 1), kbxErrorInvalidParameter);
    ASSERT_EQ(w.context.UseArithmeticCodes(), kbxErrorSuccess);
    EXPECT_EQ(w.context.EncodeArithmeticSymbol(model.get(), 1000), kbxErrorInvalidParameter);
    // The refused symbols must not have been added to the tree on the way, or later codes would
    // differ from the decoder's.
    EXPECT_TRUE(tree->IsEmpty());
    std::int8_t byte = 1;
    // No code has been chosen for this context, so it has no way to encode bytes and reports 0 of
    // them.
    KAPRAEncodeContext none(16);
    EXPECT_EQ(none.EncodeBytes(&byte, 1), 0u);
}

TEST(KAPRAEncodeContext, SharesTreeZeroAmongContextsUnlessAlwaysUpdating) {
    // The second 5 is coded in context 5: with a shared tree it is already known (one
    // bit of code), with a tree per context it is new again (empty tree: 8 plain bits).
    const std::int8_t symbols[] = {5, 5};
    struct Row {
        bool alwaysUpdate;
        std::uint64_t bits;
    } rows[] = {{false, 8 + 1}, {true, 8 + 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.alwaysUpdate);
        Writer w;
        ASSERT_EQ(w.context.UseHuffmanCodes(r.alwaysUpdate), kbxErrorSuccess);
        EXPECT_EQ(w.context.EncodeBytes(symbols, 2), 2u);
        // Neither symbol is zero, so no run length adds to the count.
        EXPECT_EQ(w.context.GetBitCount(), r.bits);
    }
}

TEST(KAPRAEncodeContext, StartsAnArithmeticCodeWith16ZeroBits) {
    Writer w;
    ASSERT_EQ(w.context.UseArithmeticCodes(), kbxErrorSuccess);
    // An empty code: 15 + 1 held-back zero bits and the 16-bit window.
    EXPECT_EQ(w.Bits(32), std::string(32, '0'));
    EXPECT_EQ(w.context.GetBitCount(), 32u);
}

} // namespace
