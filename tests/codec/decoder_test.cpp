// KAPRADecoder: stream header checks, operation codes, scan orders, row order, the
// add mode, hostile headers and streams, and the block routines' two families.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "codec/decoder_restore.h"
#include "codec/huffman_tree.h"
#include "image_codec_support.h"
#include "tests/support/test_support.h"

using namespace codectest;

namespace {

constexpr std::uint32_t kGrey = 2;
// Palette and RGBA share the low value 1 with plain RGB and differ from it only in the top byte,
// so a test that swaps one of these for another changes the flag bits and not the base format.
constexpr std::uint32_t kPalette = 0x01000001;
constexpr std::uint32_t kRgb = 1;
constexpr std::uint32_t kRgba = 0x04000001;

// A gamma-coded frame: the 4 header bytes, the reserved 0 bit, then for every block an
// optional operation-code nibble and the block's samples.
struct GammaFrame {
    KAPRAEncodeContext context{4096};
    ByteSink sink;
    // The constructor writes what every gamma frame starts with, in stream order: 32 header bits,
    // one 0 bit, and only then the switch to gamma runs. Block data can therefore follow directly.
    // This layout has no room for an operation-code table ahead of the blocks; tests that need one
    // drive a context by hand.
    explicit GammaFrame(std::uint32_t header) {
        // The context is given the address of this object's own sink. A copied or moved frame
        // would go on writing into the old sink, so frames stay where they are built.
        context.AttachCallback(ByteSink::Write, &sink);
        EXPECT_EQ(context.WriteBits(header, 32), kbxErrorSuccess);
        EXPECT_EQ(context.WriteBits(0, 1), kbxErrorSuccess);
        context.UseGammaRuns();
    }
    void Op(std::uint32_t nibble) {
        // WriteBits takes its bits from the top of the 32-bit word, so the nibble has to be moved
        // up first: nibble 7 becomes 0x70000000 and the four bits written are 0111.
        EXPECT_EQ(context.WriteBits(nibble << 28, 4), kbxErrorSuccess);
    }
    void Samples(const std::vector<std::int8_t>& samples) {
        // One call stands for one block: 64 samples for a single channel, 192 for three.
        // EncodeBytes reports how many samples it coded, so a short count fails the test here and
        // not later as a puzzling decode error.
        EXPECT_EQ(context.EncodeBytes(samples.data(), static_cast<std::uint32_t>(samples.size())),
                  samples.size());
    }
    std::vector<std::uint8_t> Finish() {
        // Bits that do not yet fill the context's output are still held back, so the flush has to
        // come before the sink is read. The bytes are returned by copy and may outlive the frame.
        EXPECT_EQ(context.Flush(), kbxErrorSuccess);
        return sink.bytes;
    }
};

std::vector<std::int8_t> Filled(std::size_t n, std::int8_t v) {
    return std::vector<std::int8_t>(n, v);
}

// ----- stream header -----

struct HeaderCase {
    const char* name;
    // Bytes in stream order: b[0] is the first byte of the stream and ends up as the most
    // significant byte of the header word.
    std::uint8_t b[4];
    bool accepted;
};

// The last byte must be 0 with code 1 and 8 with codes 8 and 16, and the second byte must be 0.
// The third byte may be 1 for code 8 but not for code 16. Code 1 also takes a third byte of 1,
// which the read-ahead test below relies on. The names become part of the test names, so they must
// be unique and hold only letters, digits and underscores.
constexpr HeaderCase kHeaderCases[] = {
    {"gamma", {1, 0, 0, 0}, true},
    {"huffman_table_first", {8, 0, 1, 8}, true},
    {"huffman", {8, 0, 0, 8}, true},
    {"arithmetic", {16, 0, 0, 8}, true},
    {"arithmetic_table_first", {16, 0, 1, 8}, false},
    {"gamma_with_b3", {1, 0, 0, 8}, false},
    {"huffman_without_b3", {8, 0, 0, 0}, false},
    {"b1_set", {1, 1, 0, 0}, false},
    {"b2_is_2", {1, 0, 2, 0}, false},
    {"unknown_code", {2, 0, 0, 0}, false},
};

class StreamHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(StreamHeader, OnlyTheByteCombinationsOfTheThreeCodesAreAccepted) {
    // A 1 x 1 grey picture: the header's entropy code (gamma) decides how the body is
    // read; b0 is only checked. The body is one block of 64 zeros.
    const HeaderCase& c = GetParam();
    // For example {8, 0, 1, 8} gives 0x08000108.
    const std::uint32_t header = (c.b[0] << 24) | (c.b[1] << 16) | (c.b[2] << 8) | c.b[3];
    GammaFrame frame(header);
    // Blocks are coded whole even when the picture covers one pixel of them, hence 64 samples for
    // a 1 x 1 picture. A grey stream carries no operation codes, so the accepted case with b2 = 1
    // needs no table written either.
    frame.Samples(Filled(64, 0));
    ImagePtr image = MakeImage(kGrey, 1, 1, 8);
    // The marker tells the two outcomes apart: an accepted stream overwrites it with 0, while a
    // refused header must return before any pixel is written.
    Row(*image, 0)[0] = 0x77;
    const KBXError result = Decode(LosslessInfo(kGrey, 1, 1, 8, VQBImageInfo::kGammaCodes),
                                   frame.Finish(), image.get());
    EXPECT_EQ(result, c.accepted ? kbxErrorSuccess : kbxErrorGeneral);
    EXPECT_EQ(Row(*image, 0)[0], c.accepted ? 0 : 0x77);
}

INSTANTIATE_TEST_SUITE_P(Decoder, StreamHeader, testing::ValuesIn(kHeaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Decoder, ReservedBitAfterTheHeaderFails) {
    KAPRAEncodeContext context(64);
    ByteSink sink;
    context.AttachCallback(ByteSink::Write, &sink);
    ASSERT_EQ(context.WriteBits(0x01000000, 32), kbxErrorSuccess);
    // A count of 1 takes the top bit of the word, so 0x80000000 writes a single 1 where the frame
    // helper writes its 0.
    ASSERT_EQ(context.WriteBits(0x80000000u, 1), kbxErrorSuccess);
    ASSERT_EQ(context.Flush(), kbxErrorSuccess);
    ImagePtr image = MakeImage(kGrey, 1, 1, 8);
    EXPECT_EQ(Decode(LosslessInfo(kGrey, 1, 1, 8, -1), sink.bytes, image.get()), kbxErrorGeneral);
}

// ----- what single-channel operation codes do -----

TEST(Decoder, GreyBlocksIntegrateBothWaysPaletteBlocksOnlyDownwards) {
    // The same pictures are decoded under each processor mask, so the expected values hold
    // whichever block routines the decoder picks. The mask is part of the failure message, because
    // a mistake may show up under only one of them.
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        for (const std::uint32_t format : {kGrey, kPalette}) {
            GammaFrame frame(0x01000000);
            frame.Samples(Filled(64, 1));
            ImagePtr image = MakeImage(format, 8, 8, 8);
            ASSERT_EQ(Decode(LosslessInfo(format, 8, 8, 8, -1), frame.Finish(), image.get()),
                      kbxErrorSuccess);
            for (std::int32_t y = 0; y < 8; ++y) {
                for (std::int32_t x = 0; x < 8; ++x) {
                    // With every difference equal to 1, a running sum gives the number of samples
                    // it has passed. Grey sums along the row and then down the column, so x = 2, y
                    // = 3 gives 3 * 4 = 12. Palette sums only down the column and gives 4 there.
                    // The largest value is 64, so nothing wraps.
                    const int expected = format == kGrey ? (x + 1) * (y + 1) : y + 1;
                    ASSERT_EQ(Row(*image, y)[x], expected) << zektest::MaskName(mask) << " format "
                                                           << format << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Decoder, CutBlocksWriteOnlyThePicture) {
    // 10 x 3 with 8 x 8 blocks: two blocks, the right one writes 2 columns, both 3 rows.
    GammaFrame frame(0x01000000);
    frame.Samples(Filled(64, 1));
    frame.Samples(Filled(64, 1));
    // The destination is larger than the 10 x 3 picture on purpose. The two extra columns and two
    // extra rows hold 0x5A and show any write beyond the picture, although both coded blocks are a
    // full 8 x 8.
    ImagePtr image = MakeImage(kPalette, 12, 5, 8);
    for (std::int32_t y = 0; y < 5; ++y) {
        std::memset(Row(*image, y), 0x5A, 12);
    }
    ASSERT_EQ(Decode(LosslessInfo(kPalette, 10, 3, 8, -1), frame.Finish(), image.get()),
              kbxErrorSuccess);
    for (std::int32_t y = 0; y < 5; ++y) {
        for (std::int32_t x = 0; x < 12; ++x) {
            // The value does not depend on x, because palette blocks sum only downwards: coded
            // rows 0 to 2 hold 1, 2 and 3 in both blocks.
            const int expected = (x < 10 && y < 3) ? y + 1 : 0x5A;
            ASSERT_EQ(Row(*image, y)[x], expected) << x << "," << y;
        }
    }
}

struct RowOrderCase {
    const char* name;
    std::int32_t height;
    std::uint32_t flags;
    // Destination row that receives the first coded row. Only 0 and 3 occur: 0 means rows are
    // filled from 0 upwards in number, 3 means from the last row back.
    std::int32_t rowOfCodedRow0;
};

// A negative height and kReverseRows each turn the row order round, so together they cancel out.
// Adding a case means keeping this exclusive-or relation.
constexpr RowOrderCase kRowOrderCases[] = {
    {"positive", 4, 0, 0},
    {"negative", -4, 0, 3},
    {"positive_reversed", 4, KAPRADecoder::kReverseRows, 3},
    {"negative_reversed", -4, KAPRADecoder::kReverseRows, 0},
};

class RowOrder : public testing::TestWithParam<RowOrderCase> {};

TEST_P(RowOrder, CodedRowsStartAtTheRowTheHeaderAndFlagsSay) {
    // Palette blocks integrate downwards: coded rows 10, 11, 12, 13.
    std::vector<std::int8_t> samples(64, 0);
    samples[0] = 10;
    // Column 0 holds the differences 10, 1, 1, 1, which sum to 10, 11, 12, 13. Giving each row its
    // own value is what makes the direction visible. Coded rows 4 to 7 fall outside the four-row
    // picture.
    for (int y = 1; y < 4; ++y) {
        samples[y * 8] = 1;
    }
    GammaFrame frame(0x01000000);
    frame.Samples(samples);
    const RowOrderCase& c = GetParam();
    // The image is always made with 4 rows; the sign of the height exists only in the stream
    // information passed to Decode.
    ImagePtr image = MakeImage(kPalette, 1, 4, 8);
    ASSERT_EQ(
        Decode(LosslessInfo(kPalette, 1, c.height, 8, -1), frame.Finish(), image.get(), c.flags),
        kbxErrorSuccess);
    for (std::int32_t k = 0; k < 4; ++k) {
        const std::int32_t y = c.rowOfCodedRow0 == 0 ? k : 3 - k;
        EXPECT_EQ(Row(*image, y)[0], 10 + k) << "coded row " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, RowOrder, testing::ValuesIn(kRowOrderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Decoder, AddModeAddsColourBytesAndStoreKeepsTheFourthByte) {
    // Plane 0 decodes to 0xFF everywhere, planes 1 and 2 to 0.
    std::vector<std::int8_t> samples(192, 0);
    // The first sample of plane 0 is the only non-zero difference. Summing both ways carries it to
    // every position of the block, so one -1 fills the plane with 0xFF.
    samples[0] = -1;
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        for (const std::uint32_t flags : {0u, KAPRADecoder::kAddPixels}) {
            GammaFrame frame(0x01000000);
            frame.Op(0);
            frame.Samples(samples);
            ImagePtr image = MakeImage(kRgb, 9, 1, 32);
            for (std::int32_t x = 0; x < 9; ++x) {
                std::memcpy(Row(*image, 0) + 4 * x, "\x44\x33\x22\x11", 4);
            }
            ASSERT_EQ(Decode(LosslessInfo(kRgb, 8, 1, 32, -1), frame.Finish(), image.get(), flags),
                      kbxErrorSuccess);
            const std::uint8_t* p = Row(*image, 0);
            for (std::int32_t x = 0; x < 8; ++x) {
                // Adding wraps within each byte: 0x44 + 0xFF is 0x143 and leaves 0x43, with no
                // carry into the neighbouring 0x33. Storing replaces the three colour bytes by
                // 0xFF, 0, 0. The fourth byte stays 0x11 in both modes, since a three-plane stream
                // has nothing to put there.
                const std::uint8_t expected[4] = {
                    static_cast<std::uint8_t>(flags != 0 ? 0x43 : 0xFF),
                    static_cast<std::uint8_t>(flags != 0 ? 0x33 : 0),
                    static_cast<std::uint8_t>(flags != 0 ? 0x22 : 0), 0x11};
                EXPECT_EQ(std::memcmp(p + 4 * x, expected, 4), 0)
                    << zektest::MaskName(mask) << " flags " << flags << " x " << x;
            }
            // the 9th pixel lies outside the coded picture
            EXPECT_EQ(std::memcmp(p + 32, "\x44\x33\x22\x11", 4), 0);
        }
    }
}

// ----- operation codes read ahead of the blocks -----

// Decodes an 16 x 8 RGB picture from per-block operation codes and the same picture
// with the codes read ahead (b2 bit 0); both must give the same pixels.
TEST(Decoder, OperationCodesReadAheadMatchCodesPerBlock) {
    // A fixed seed makes every run use the same blocks, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::int8_t> blocks[2];
    const std::uint32_t nibbles[2] = {7, 13};
    for (auto& b : blocks) {
        b.resize(192);
        for (auto& v : b) {
            // Samples lie between -4 and 4: random() % 9 gives 0 to 8, and 4 is taken away. Zeros
            // and non-zero values are mixed, so the gamma coder produces many short runs of both
            // kinds.
            v = static_cast<std::int8_t>(random() % 9) - 4;
        }
    }
    const VQBImageInfo gamma = LosslessInfo(kRgb, 16, 8, 24, -1);
    ImagePtr perBlock = MakeImage(kRgb, 16, 8, 24);
    ImagePtr readAhead = MakeImage(kRgb, 16, 8, 24);
    {
        GammaFrame frame(0x01000000);
        for (int i = 0; i < 2; ++i) {
            frame.Op(nibbles[i]);
            frame.Samples(blocks[i]);
        }
        ASSERT_EQ(Decode(gamma, frame.Finish(), perBlock.get()), kbxErrorSuccess);
    }
    {
        // table first, then one run sequence across both blocks
        KAPRAEncodeContext context(4096);
        ByteSink sink;
        context.AttachCallback(ByteSink::Write, &sink);
        // This header differs from the per-block one only in b2 = 1. The order after it changes
        // too: both nibbles come first and the 0 bit follows them, whereas the per-block frame has
        // the 0 bit straight after the header and a nibble before each block.
        ASSERT_EQ(context.WriteBits(0x01000100, 32), kbxErrorSuccess);
        for (const std::uint32_t n : nibbles) {
            ASSERT_EQ(context.WriteBits(n << 28, 4), kbxErrorSuccess);
        }
        ASSERT_EQ(context.WriteBits(0, 1), kbxErrorSuccess);
        context.UseGammaRuns();
        std::vector<std::int8_t> all(blocks[0]);
        all.insert(all.end(), blocks[1].begin(), blocks[1].end());
        // Both blocks go into one call because no operation code stands between them. A run may
        // begin in the first block and end in the second, so the decoder must carry its run on
        // from block to block; in the per-block stream each block is coded by its own call.
        ASSERT_EQ(context.EncodeBytes(all.data(), 384), 384u);
        ASSERT_EQ(context.Flush(), kbxErrorSuccess);
        ASSERT_EQ(Decode(gamma, sink.bytes, readAhead.get()), kbxErrorSuccess);
    }
    EXPECT_EQ(ComparePixels(*perBlock, *readAhead), "");

    // Huffman: the table is coded with the operation-code tree before the blocks.
    const std::uint32_t ops[2] = {0x97, 0x2B}; // every scan order bit and kind differ
    ImagePtr huffmanPerBlock = MakeImage(kRgb, 16, 8, 24);
    ImagePtr huffmanAhead = MakeImage(kRgb, 16, 8, 24);
    const VQBImageInfo huffman = LosslessInfo(kRgb, 16, 8, 24, -4, VQBImageInfo::kVersionAdaptive);
    // Both streams hold the same operation codes and samples and differ only in where the codes
    // stand, so any difference between the two pictures comes from the order of reading.
    for (const bool ahead : {false, true}) {
        KAPRAEncodeContext context(4096);
        ByteSink sink;
        context.AttachCallback(ByteSink::Write, &sink);
        // One tree codes both operation symbols, apart from the trees the context uses for
        // samples. It is created and reset for each stream, so that both start from the same state
        // as the decoder's tree. Reusing it across the two passes would carry over what the first
        // one had coded.
        auto tree = std::make_unique<HuffmanTree>();
        tree->Reset();
        ASSERT_EQ(context.WriteBits(ahead ? 0x08000108 : 0x08000008, 32), kbxErrorSuccess);
        if (ahead) {
            for (const std::uint32_t op : ops) {
                ASSERT_EQ(context.EncodeHuffmanSymbol(tree.get(), op), kbxErrorSuccess);
            }
        }
        ASSERT_EQ(context.WriteBits(0, 1), kbxErrorSuccess);
        // The sample coder is switched on once, after the header part and before the first block.
        // The operation symbols name their tree explicitly and can be written before this call, as
        // the read-ahead stream does.
        ASSERT_EQ(context.UseHuffmanCodes(true), kbxErrorSuccess);
        for (int i = 0; i < 2; ++i) {
            if (!ahead) {
                ASSERT_EQ(context.EncodeHuffmanSymbol(tree.get(), ops[i]), kbxErrorSuccess);
            }
            ASSERT_EQ(context.EncodeBytes(blocks[i].data(), 192), 192u);
        }
        ASSERT_EQ(context.Flush(), kbxErrorSuccess);
        ASSERT_EQ(Decode(huffman, sink.bytes, ahead ? huffmanAhead.get() : huffmanPerBlock.get()),
                  kbxErrorSuccess);
    }
    EXPECT_EQ(ComparePixels(*huffmanPerBlock, *huffmanAhead), "");
}

// ----- hostile headers and destinations -----

struct InitializeCase {
    const char* name;
    VQBImageInfo info;
};

// Works on its own copy and returns it, so each table entry is the valid base header with only the
// named change. The parameter is a plain function pointer, so the lambdas passed in cannot capture
// anything.
VQBImageInfo With(VQBImageInfo info, void (*change)(VQBImageInfo&)) {
    change(info);
    return info;
}

// Must stay above kRefusedHeaders: both are set up at run time in the order in which they are
// defined, and every entry there starts from a copy of this one.
const VQBImageInfo kBase = LosslessInfo(kRgb, 16, 16, 24, -1);

// Some cases aim at arithmetic. 40000 x 40000 pixels at 3 bytes are 4.8 billion bytes, which does
// not fit in 32 bits. A height of 0 makes the total size 0, so the huge width has to be noticed by
// itself. INT32_MIN has no positive counterpart in 32 bits. Ordinary negative heights are valid
// and only flip the row order, while a negative width is refused.
const InitializeCase kRefusedHeaders[] = {
    {"lossy", With(kBase, [](VQBImageInfo& i) { i.transformation = VQBImageInfo::kLossy; })},
    {"other_transformation", With(kBase, [](VQBImageInfo& i) { i.transformation = 0x03010000; })},
    {"entropy_code_minus_2", With(kBase, [](VQBImageInfo& i) { i.entropyCode = -2; })},
    {"yuv_format", With(kBase, [](VQBImageInfo& i) { i.format = 4; })},
    {"version_0x00020300", With(kBase, [](VQBImageInfo& i) { i.version = 0x00020300; })},
    {"degree_0", With(kBase, [](VQBImageInfo& i) { i.blockingDegree = 0; })},
    {"degree_9", With(kBase, [](VQBImageInfo& i) { i.blockingDegree = 9; })},
    {"degree_31", With(kBase, [](VQBImageInfo& i) { i.blockingDegree = 31; })},
    {"negative_width", With(kBase, [](VQBImageInfo& i) { i.width = -16; })},
    {"picture_beyond_4_gb", With(kBase, [](VQBImageInfo& i) { i.width = i.height = 40000; })},
    {"huge_width_no_height",
     With(kBase, [](VQBImageInfo& i) { i.width = 0x40000000, i.height = 0; })},
    {"most_negative_height", With(kBase, [](VQBImageInfo& i) { i.height = INT32_MIN; })},
};

class RefusedHeader : public testing::TestWithParam<InitializeCase> {};

TEST_P(RefusedHeader, InitializeReturnsOneAndDecodingFails) {
    KAPRADecoder decoder;
    EXPECT_EQ(decoder.Initialize(GetParam().info), kbxErrorGeneral);
    // The destination fits the base header exactly, so it gives no reason of its own for a
    // refusal. A decoder whose Initialize failed must still answer DecodeImage with an error.
    ImagePtr image = MakeImage(kRgb, 16, 16, 24);
    KAPRADecodeContext context(64);
    EXPECT_EQ(decoder.DecodeImage(image.get(), &context, 0), kbxErrorGeneral);
}

INSTANTIATE_TEST_SUITE_P(Decoder, RefusedHeader, testing::ValuesIn(kRefusedHeaders),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Decoder, AcceptsBothStreamVersionsWithEveryCode) {
    // Covers all six pairs of version and entropy code, and only the header check: nothing is
    // decoded.
    for (const std::uint32_t version : {VQBImageInfo::kVersion, VQBImageInfo::kVersionAdaptive}) {
        for (const std::int32_t code : {-1, -4, -16}) {
            KAPRADecoder decoder;
            EXPECT_EQ(decoder.Initialize(LosslessInfo(kRgb, 3, 3, 24, code, version)),
                      kbxErrorSuccess);
        }
    }
}

TEST(Decoder, DestinationWithMorePlanesThanTheHeaderIsRefused) {
    // A grey stream has one plane; a 32-bit restore would read three.
    GammaFrame frame(0x01000000);
    // The stream itself is valid for an 8 x 8 grey picture, so every error below has to come from
    // the destination.
    frame.Samples(Filled(64, 0));
    const std::vector<std::uint8_t> bytes = frame.Finish();
    for (const std::int32_t bits : {16, 24, 32}) {
        ImagePtr image = MakeImage(kRgb, 8, 8, bits);
        EXPECT_EQ(Decode(LosslessInfo(kGrey, 8, 8, 8, -1), bytes, image.get()), kbxErrorGeneral);
    }
    // One column too few is enough to be refused. A destination larger than the picture is fine,
    // as the cut-block test shows.
    ImagePtr small = MakeImage(kGrey, 7, 8, 8);
    EXPECT_EQ(Decode(LosslessInfo(kGrey, 8, 8, 8, -1), bytes, small.get()), kbxErrorGeneral);
    ImagePtr fourBits = MakeImage(kPalette, 8, 8, 4);
    EXPECT_EQ(Decode(LosslessInfo(kGrey, 8, 8, 8, -1), bytes, fourBits.get()), kbxErrorGeneral);
}

// ----- the block hook -----

class StoppingDecoder : public KAPRADecoder {
public:
    KBXError OnDecodedBlock(std::uint32_t row, std::uint32_t column,
                            std::uint32_t progress) override {
        calls.push_back({row, column, progress});
        // The call is recorded before the comparison, so the size is at least 1 here and a
        // stopAfter of 0 never stops. The value 7 is returned to check that the hook's own result
        // reaches the caller of DecodeImage unchanged.
        return calls.size() == stopAfter ? 7 : 0;
    }
    struct Call {
        std::uint32_t row, column, progress;
    };
    std::vector<Call> calls;
    std::size_t stopAfter = 0;
};

TEST(Decoder, OnDecodedBlockSeesEveryBlockAndItsResultAborts) {
    ImagePtr picture = MakeImage(kGrey, 20, 10, 8);
    FillPicture(*picture, 3);
    const VQBImageInfo info = LosslessInfo(kGrey, 20, 10, 8, -1);
    // 20 x 10 pixels in 8 x 8 blocks make 3 columns and 2 rows, so 6 calls are expected.
    const std::vector<std::uint8_t> bytes = Encode(info, *picture);
    for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{2}}) {
        StoppingDecoder decoder;
        decoder.stopAfter = stopAfter;
        ASSERT_EQ(decoder.Initialize(info), kbxErrorSuccess);
        // Reading moves the source forward, so each decoder gets a new source and a new context
        // over the same bytes.
        ByteSource source(bytes);
        KAPRADecodeContext context(65536);
        context.AttachCallback(ByteSource::Read, &source);
        ImagePtr image = MakeImage(kGrey, 20, 10, 8);
        const KBXError result = decoder.DecodeImage(image.get(), &context, 0);
        if (stopAfter == 0) {
            EXPECT_EQ(result, kbxErrorSuccess);
            ASSERT_EQ(decoder.calls.size(), 6u);
            // Blocks arrive row by row: call 4 is the fifth block, which is row 1, column 1.
            // Progress counts finished blocks on a scale where 65536 is the whole picture, so 3 of
            // 6 gives 32768 and the last block gives 65536.
            EXPECT_EQ(decoder.calls[4].row, 1u);
            EXPECT_EQ(decoder.calls[4].column, 1u);
            EXPECT_EQ(decoder.calls[2].progress, 32768u);
            EXPECT_EQ(decoder.calls[5].progress, 65536u);
        } else {
            EXPECT_EQ(result, 7);
            EXPECT_EQ(decoder.calls.size(), 2u);
        }
    }
}

// ----- truncated and corrupt streams -----

TEST(Decoder, EveryPrefixFailsOrDecodesThePictureInAnExactBuffer) {
    ImagePtr picture = MakeImage(kRgba, 19, 10, 32);
    FillPicture(*picture, 5);
    for (const std::int32_t code : {-1, -4, -16}) {
        const VQBImageInfo info =
            LosslessInfo(kRgba, 19, 10, 32, code, VQBImageInfo::kVersionAdaptive);
        const std::vector<std::uint8_t> bytes = Encode(info, *picture);
        // Starts with an empty stream and stops one byte short of the full one, for each entropy
        // code.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + n);
            ImagePtr image = MakeImage(kRgba, 19, 10, 32);
            const KBXError result = Decode(info, prefix, image.get());
            // Missing trailing zero bytes come back as the context's padding.
            if (result == kbxErrorSuccess) {
                // Success is allowed only with a perfect picture, so a shortened stream can never
                // pass with wrong pixels. After an error the image is not compared, as some blocks
                // may already have been written.
                ASSERT_EQ(ComparePixels(*picture, *image), "") << "code " << code << " n " << n;
            } else {
                ASSERT_EQ(result, kbxErrorGeneral) << "code " << code << " n " << n;
            }
        }
    }
}

TEST(Decoder, RandomCorruptionNeverEscapesTheDestination) {
    ImagePtr picture = MakeImage(kRgb, 21, 9, 24);
    FillPicture(*picture, 9);
    std::mt19937 random(11);
    for (const std::int32_t code : {-1, -4, -16}) {
        const VQBImageInfo info =
            LosslessInfo(kRgb, 21, 9, 24, code, VQBImageInfo::kVersionAdaptive);
        const std::vector<std::uint8_t> bytes = Encode(info, *picture);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::uint8_t> corrupt = bytes;
            for (int k = 0; k < 3; ++k) {
                // Three times, one random bit is flipped in a byte after the first four. The
                // header stays intact, so the damage reaches the block data and is not simply
                // turned away by the header check. The subtraction relies on the encoded stream
                // being longer than 4 bytes.
                corrupt[4 + random() % (corrupt.size() - 4)] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
            }
            ImagePtr image = MakeImage(kRgb, 21, 9, 24);
            const KBXError result = Decode(info, corrupt, image.get());
            // Damaged bits can still form valid codes, so success with wrong pixels is a legal
            // outcome and the pixels are not compared. What counts is that the call returns with
            // one of these two results.
            EXPECT_TRUE(result == kbxErrorSuccess || result == kbxErrorGeneral);
        }
    }
}

// ----- the two routine families -----

TEST(DecoderRoutines, ReconstructionTwinsAgreeForEveryOperationAndBlockSize) {
    std::mt19937 random(3);
    for (const std::uint32_t s : {2u, 4u, 8u, 16u, 32u}) {
        for (const std::uint32_t channels : {1u, 3u, 4u}) {
            // A single channel is tried with 0, 64, 128 and 192, so only the top two bits vary.
            // Three and four channels go through all 256 operations.
            for (std::uint32_t op = 0; op < 256; op += (channels == 1 ? 64 : 1)) {
                const std::uint32_t n = s * s * channels;
                // The column and row buffers hold s bytes for each channel: with s = 8 and 3
                // channels there are 192 plane bytes and 24 in each of the other two.
                std::vector<std::uint8_t> planes(n), column(channels * s), row(channels * s);
                for (auto& v : planes)
                    v = static_cast<std::uint8_t>(random());
                for (auto& v : column)
                    v = static_cast<std::uint8_t>(random());
                for (auto& v : row)
                    v = static_cast<std::uint8_t>(random());
                // The routines work in place, so the second set has to be copied before the first
                // call changes anything.
                auto planes2 = planes;
                auto column2 = column;
                auto row2 = row;
                codec::detail::ReconstructBlockPlain(planes.data(), channels, s, op, column.data(),
                                                     row.data());
                codec::detail::ReconstructBlockSse(planes2.data(), channels, s, op, column2.data(),
                                                   row2.data());
                ASSERT_EQ(planes, planes2) << "s " << s << " channels " << channels << " op " << op;
                // Column and row are compared as well as the planes, because the routines can
                // write to them; a difference there would matter even if this block's pixels
                // agreed.
                ASSERT_EQ(column, column2) << "s " << s << " op " << op;
                ASSERT_EQ(row, row2) << "s " << s << " op " << op;
            }
        }
    }
}

struct RestorePair {
    const char* name;
    KAPRARestoreFunc plain;
    KAPRARestoreFunc sse;
    // Used only by the last routine test, to tell the 16-bit layout from the 32-bit one. The
    // number of source planes is separate: store32rgb writes 4-byte pixels from 3 planes.
    std::uint32_t pixelBytes;
    std::uint32_t planes;
};

// Restore16PacksTheFieldsAndRgbStoreKeepsTheFourthByte picks entries 1 and 4 by index, so new
// entries belong at the end unless those indexes are changed too.
const RestorePair kRestorePairs[] = {
    {"store8", codec::detail::RestoreStore8Plain, codec::detail::RestoreStore8Sse, 1, 1},
    {"store16", codec::detail::RestoreStore16Plain, codec::detail::RestoreStore16Sse, 2, 3},
    {"store24", codec::detail::RestoreStore24Plain, codec::detail::RestoreStore24Sse, 3, 3},
    {"add24", codec::detail::RestoreAdd24Plain, codec::detail::RestoreAdd24Sse, 3, 3},
    {"store32rgb", codec::detail::RestoreStore32RgbPlain, codec::detail::RestoreStore32RgbSse, 4,
     3},
    {"add32rgb", codec::detail::RestoreAdd32RgbPlain, codec::detail::RestoreAdd32RgbSse, 4, 3},
    {"store32rgba", codec::detail::RestoreStore32RgbaPlain, codec::detail::RestoreStore32RgbaSse, 4,
     4},
    {"add32rgba", codec::detail::RestoreAdd32RgbaPlain, codec::detail::RestoreAdd32RgbaSse, 4, 4},
};

class RestoreTwins : public testing::TestWithParam<RestorePair> {};

TEST_P(RestoreTwins, AgreeOnEveryWidthAndHeightAndTouchNothingElse) {
    const RestorePair& r = GetParam();
    std::mt19937 random(5);
    for (const std::uint32_t s : {2u, 4u, 8u, 16u, 32u}) {
        std::vector<std::uint8_t> planes(s * s * r.planes);
        for (auto& v : planes)
            v = static_cast<std::uint8_t>(random());
        // Width 0 is included, and so are widths that leave a remainder after whole vector steps,
        // where the two versions are most likely to differ.
        for (std::uint32_t width = 0; width <= s; ++width) {
            for (const std::uint32_t height : {1u, s}) {
                // rows of the destination are walked upwards: a negative stride
                const std::int32_t stride = -static_cast<std::int32_t>(s * 4 + 8);
                // There is one row more than the tallest block needs, and every row has at least 8
                // spare bytes. With s = 8 a row is 40 bytes and the buffer 360: writing starts at
                // offset 320 and a full-height block ends with the row at offset 40, which leaves
                // the row at offset 0 unused.
                std::vector<std::uint8_t> a(static_cast<std::size_t>(-stride) * (s + 1));
                for (auto& v : a)
                    v = static_cast<std::uint8_t>(random());
                // Both buffers start with the same random bytes. The add routines read the
                // destination as well as writing it, so its old content is part of the input.
                auto b = a;
                std::uint8_t* lastRowA = a.data() + static_cast<std::size_t>(-stride) * s;
                std::uint8_t* lastRowB = b.data() + static_cast<std::size_t>(-stride) * s;
                r.plain(lastRowA, stride, planes.data(), s, width, height);
                r.sse(lastRowB, stride, planes.data(), s, width, height);
                // Compares the whole buffer, including the spare bytes and unused rows, so a write
                // by only one of the two outside the block shows up as well.
                ASSERT_EQ(a, b) << r.name << " s " << s << " width " << width << " height "
                                << height;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, RestoreTwins, testing::ValuesIn(kRestorePairs),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DecoderRoutines, Restore16PacksTheFieldsAndRgbStoreKeepsTheFourthByte) {
    const std::uint32_t s = 2;
    // Three 2 x 2 planes one after another, with the only non-zero samples at offsets 0, 4 and 8.
    // These are the three parts of the first pixel.
    std::uint8_t planes[12] = {0x21, 0, 0, 0, 0x3F, 0, 0, 0, 0xE1, 0, 0, 0};
    for (const auto& pair : {kRestorePairs[1], kRestorePairs[4]}) {
        for (const KAPRARestoreFunc f : {pair.plain, pair.sse}) {
            std::uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
            f(out, 8, planes, s, 1, 1);
            if (pair.pixelBytes == 2) {
                // 0x01 | 0x1F << 5 | 0x01 << 10
                EXPECT_EQ(out[0] | out[1] << 8, 0x01 | 0x3E0 | 0x400);
            } else {
                EXPECT_EQ(out[0], 0x21);
                EXPECT_EQ(out[1], 0x3F);
                EXPECT_EQ(out[2], 0xE1);
                EXPECT_EQ(out[3], 9);
            }
            // Width and height are 1, so the byte after the first four must still be 9 for either
            // pixel size.
            EXPECT_EQ(out[4], 9);
        }
    }
}

} // namespace

namespace {

TEST(Decoder, SmallContextBuffersAndShortReadsGiveTheSamePicture) {
    // The stream arrives in buffers of 4 to 12 bytes, so codes straddle every refill.
    // (A source must fill the buffer: a short read is padded with zeros.)
    ImagePtr picture = MakeImage(kRgb, 45, 13, 24);
    FillPicture(*picture, 17);
    for (const std::int32_t code : {-1, -4, -16}) {
        const VQBImageInfo info =
            LosslessInfo(kRgb, 45, 13, 24, code, VQBImageInfo::kVersionAdaptive);
        const std::vector<std::uint8_t> bytes = Encode(info, *picture);
        // The sizes are whole 32-bit words, the unit in which the context hands out bits. At 4
        // bytes every word needs a refill of its own.
        for (const std::uint32_t bufferSize : {4u, 8u, 12u}) {
            KAPRADecoder decoder;
            ASSERT_EQ(decoder.Initialize(info), kbxErrorSuccess);
            ByteSource source(bytes);
            // The context is built by hand here so that the test can choose the buffer size.
            // Decoder, source and context are new for each size, so no buffered bits or read
            // position carry over.
            KAPRADecodeContext context(bufferSize);
            context.AttachCallback(ByteSource::Read, &source);
            ImagePtr image = MakeImage(kRgb, 45, 13, 24);
            ASSERT_EQ(decoder.DecodeImage(image.get(), &context, 0), kbxErrorSuccess)
                << "code " << code << " buffer " << bufferSize;
            ASSERT_EQ(ComparePixels(*picture, *image), "")
                << "code " << code << " buffer " << bufferSize;
        }
    }
}

} // namespace
