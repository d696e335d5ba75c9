#include "codec/decode_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entropy_streams.h"
#include "tests/support/test_support.h"

namespace {

using codectest::BitsToBytes;
using codectest::ByteSource;

// A context reading `bytes` through a callback, with a small buffer so that refills
// happen inside codes.
struct Reader {
    explicit Reader(const std::vector<std::uint8_t>& bytes, std::uint32_t bufferSize = 4,
                    std::uint32_t chunk = 0xFFFFFFFF)
        : source(bytes, chunk), context(bufferSize) {
        context.AttachCallback(&ByteSource::Read, &source);
        context.ResetBits();
    }
    ByteSource source;
    KAPRADecodeContext context;
};

TEST(KAPRADecodeContext, NamesItsClass) {
    KAPRADecodeContext context(65536);
    EXPECT_STREQ(context.GetClassName(), "KAPRADecodeContext");
    EXPECT_TRUE(context.IsKindOf("KBXObject"));
    EXPECT_TRUE(context.HasBuffer());
}

TEST(KAPRADecodeContext, HandsOutBigEndianWordsFromTheTopBit) {
    Reader r({0xA5, 0x0F, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A});
    EXPECT_EQ(r.context.ReadBit(), -1); // 1
    EXPECT_EQ(r.context.ReadBit(), 0);  // 0
    EXPECT_EQ(r.context.ReadBits(6), 0x25u);
    EXPECT_EQ(r.context.ReadBits(12), 0x0F0u);
    // Crosses into the second word.
    EXPECT_EQ(r.context.ReadBits(32), 0x0FF12345u);
    EXPECT_EQ(r.context.ReadBits(0), 0u);
    EXPECT_EQ(r.context.ReadBits(33), 0u);
    EXPECT_EQ(r.context.ReadBits(4), 0x6u);
    EXPECT_EQ(r.context.ReadBits(32), 0x789A0000u);
}

TEST(KAPRADecodeContext, PadsAShortSourceBlockWithZeroBytesThenEnds) {
    // Source blocks of 5, as a source delivering 5 bytes would give them.
    Reader r({1, 2, 3, 4, 5}, 64, 5);
    for (std::uint32_t expected : {1u, 2u, 3u, 4u, 5u, 0u, 0u, 0u}) {
        EXPECT_EQ(r.context.ReadBits(8), expected);
    }
    EXPECT_EQ(r.context.ReadBit(), 1);
    EXPECT_EQ(r.context.ReadBits(8), 0u);
    EXPECT_EQ(r.context.ReadGammaCode(), -1);
}

TEST(KAPRADecodeContext, LoadsAWordOnlyWhenABitIsNeeded) {
    Reader r({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, 4);
    EXPECT_EQ(r.context.ReadBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(r.source.position(), 4u);
    EXPECT_EQ(r.context.ReadBit(), 0);
    EXPECT_EQ(r.source.position(), 8u);
}

TEST(KAPRADecodeContext, ResetBitsDropsTheRestOfWordAndBuffer) {
    Reader r({0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xC0, 0, 0, 0}, 8);
    EXPECT_EQ(r.context.ReadBit(), -1);
    r.context.ResetBits();
    // The second word was buffered with the first and is gone too.
    EXPECT_EQ(r.context.ReadBits(2), 3u);
}

TEST(KAPRADecodeContext, ReadsNothingWithoutASourceAndSaysSo) {
    zektest::TraceCapture trace;
    KAPRADecodeContext context(16);
    context.ResetBits();
    EXPECT_EQ(context.ReadBit(), 1);
    EXPECT_EQ(trace.text(), "警告：ReadNextData 関数がオーバーライドされていません。\n");
}

// A derived context that supplies its own data, and claims more than it was offered.
class OverclaimingContext : public KAPRADecodeContext {
public:
    OverclaimingContext() : KAPRADecodeContext(4) {}
    std::uint32_t ReadNextData(void* buffer, std::uint32_t size) override {
        std::memset(buffer, 0xAB, size);
        return ++calls_ <= 2 ? size + 100 : 0;
    }

private:
    int calls_ = 0;
};

TEST(KAPRADecodeContext, ADerivedSourceCannotMakeItReadPastItsBuffer) {
    OverclaimingContext context;
    context.ResetBits();
    EXPECT_EQ(context.ReadBits(32), 0xABABABABu);
    EXPECT_EQ(context.ReadBits(32), 0xABABABABu);
    EXPECT_EQ(context.ReadBit(), 1);
}

// Gamma codes of the values the format's examples name and of the edges of the
// 32-bit range; both directions use the same table (see encode_context_test.cpp).
struct GammaCase {
    std::int32_t value;
    const char* bits;
};

const GammaCase kGammaCases[] = {
    {1, "0"},
    {2, "1 00"},
    {3, "1 10"},
    {4, "1 01 00"},
    {7, "1 11 10"},
    {8, "1 01 01 00"},
    {64, "1 01 01 01 01 01 00"},
    {128, "1 01 01 01 01 01 01 00"},
    {192, "1 11 01 01 01 01 01 00"},
    {255, "1 11 11 11 11 11 11 10"},
    {256, "1 01 01 01 01 01 01 01 00"},
    {0x7FFFFFFF, "1 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "
                 "11 11 11 11 10"},
};

TEST(KAPRADecodeContext, ReadsGammaCodes) {
    for (const GammaCase& c : kGammaCases) {
        SCOPED_TRACE(c.value);
        // Behind 3 bits, so codes straddle word and refill boundaries differently.
        Reader r(BitsToBytes(std::string("101") + c.bits + c.bits), 4);
        EXPECT_EQ(r.context.ReadBits(3), 5u);
        EXPECT_EQ(r.context.ReadGammaCode(), c.value);
        EXPECT_EQ(r.context.ReadGammaCode(), c.value);
    }
}

TEST(KAPRADecodeContext, RefusesGammaCodesBeyondThe32BitRangeOrCutByTheEnd) {
    std::string two31 = "1"; // 2^31: 31 data bits of 0 below the top bit
    for (int i = 0; i < 30; ++i) {
        two31 += "01";
    }
    two31 += "00";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"2^31", BitsToBytes(two31)},
        {"cut inside a pair by the end of input", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"continuation without end", std::vector<std::uint8_t>(64, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.bytes);
        EXPECT_EQ(r.context.ReadGammaCode(), -1);
    }
}

// --- Gamma runs ---

std::vector<std::int8_t> Decode(KAPRADecodeContext& context, std::uint32_t n,
                                std::uint32_t* count) {
    std::vector<std::int8_t> out(n, 0x55);
    *count = context.DecodeBytes(out.data(), n);
    out.resize(*count);
    return out;
}

TEST(KAPRADecodeContext, DecodesABlockOfZerosAsOneRun) {
    // Bit 0 (a run of zeros), then the gamma code of 64.
    Reader r(BitsToBytes("0 1 01 01 01 01 01 00"));
    r.context.UseGammaRuns();
    r.context.BeginGammaRuns();
    std::uint32_t count = 0;
    EXPECT_EQ(Decode(r.context, 64, &count), std::vector<std::int8_t>(64, 0));
    EXPECT_EQ(count, 64u);
}

TEST(KAPRADecodeContext, DecodesSignedValuesInNonZeroRuns) {
    // Non-zero first: run 3 {+1, -2, -128}, zero run 2, run 1 {+7}.
    Reader r(BitsToBytes("1  1 10  0 0  1 1 00  1 1 01 01 01 01 01 01 00"
                         "  1 00  0  0 1 11 10"));
    r.context.UseGammaRuns();
    r.context.BeginGammaRuns();
    std::uint32_t count = 0;
    const std::vector<std::int8_t> expected = {1, -2, -128, 0, 0, 7};
    EXPECT_EQ(Decode(r.context, 6, &count), expected);
}

TEST(KAPRADecodeContext, ContinuesARunIntoTheNextCallUnlessRestarted) {
    // One run of 100 zeros, then a run of 2 ones, then zeros again (run of 5).
    const std::string stream = "0  1 11 01 01 11 01 00  1 00 0 0 0 0  1 01 10";
    std::uint32_t count = 0;
    {
        Reader r(BitsToBytes(stream));
        r.context.UseGammaRuns();
        r.context.BeginGammaRuns();
        EXPECT_EQ(Decode(r.context, 64, &count), std::vector<std::int8_t>(64, 0));
        EXPECT_EQ(Decode(r.context, 36, &count), std::vector<std::int8_t>(36, 0));
        // The run was used up exactly; the next call starts the non-zero run.
        std::vector<std::int8_t> expected = {1, 1, 0, 0, 0, 0, 0};
        EXPECT_EQ(Decode(r.context, 7, &count), expected);
    }
    {
        // A new BeginGammaRuns in the middle reads a kind bit where the run went on.
        Reader r(BitsToBytes("0 1 01 01 00 1 1 00"));
        r.context.UseGammaRuns();
        r.context.BeginGammaRuns();
        EXPECT_EQ(Decode(r.context, 4, &count), std::vector<std::int8_t>(4, 0));
        r.context.BeginGammaRuns();
        std::vector<std::int8_t> expected = {1};
        EXPECT_EQ(Decode(r.context, 1, &count), expected);
    }
}

TEST(KAPRADecodeContext, DecodesNothingWithoutAPreparedCode) {
    Reader r({0, 0, 0, 0});
    std::int8_t out[4] = {};
    EXPECT_EQ(r.context.DecodeBytes(out, 4), 0u);
    r.context.UseGammaRuns();
    EXPECT_EQ(r.context.DecodeBytes(out, 0), 0u);
    EXPECT_EQ(r.source.calls(), 0);
}

TEST(KAPRADecodeContext, FailsArithmeticDecodingWhenTheCodeRegisterExceedsTheRange) {
    // A sound stream's first 16 bits are 0; here they are not.
    Reader r({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(r.context.UseArithmeticCodes(), kbxErrorSuccess);
    std::int8_t out[8] = {};
    EXPECT_EQ(r.context.DecodeBytes(out, 8), 0u);
}

} // namespace
