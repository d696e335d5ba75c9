// The lossy path of KAPRADecoder: geometry, parameter bytes and step tables,
// dequantisation, the neighbour states, the transform against a direct inverse DCT,
// placement, restore into 8, 24 and 32 bits, differential frames and hostile streams.
// Streams are built here with the encode context from chosen coefficient symbols.
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "codec/arithmetic_model.h"
#include "codec/cosine_tables.h"
#include "codec/huffman_tree.h"
#include "codec/lossy_quantiser.h"
#include "codec/lossy_transform.h"
#include "image_codec_support.h"
#include "tests/support/test_support.h"

using namespace codectest;

namespace {

constexpr std::uint32_t kGrey = 2;
constexpr std::uint32_t kRgb = 1;
constexpr std::uint32_t kRgba = 0x04000001;
constexpr std::uint32_t kFull = VQBImageInfo::kSamplingFull;
constexpr std::uint32_t kHalf = VQBImageInfo::kSamplingHalf;

// GoogleTest runs this SetUp once, before the first test. Without it, the transforms and the
// cosine test would read factors that had not been computed.
class LossyEnvironment : public testing::Environment {
public:
    // The factors are computed by library start; these tests start no library.
    void SetUp() override { kapraInitializeCosineTables(); }
};
// Registration happens while namespace-scope objects are initialised, before main can start the
// tests. GoogleTest takes ownership of the environment, so nothing here may delete it.
const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new LossyEnvironment);

VQBImageInfo LossyInfo(std::uint32_t format, std::int32_t width, std::int32_t height,
                       std::uint32_t bits, std::uint32_t sampling) {
    VQBImageInfo info;
    info.version = VQBImageInfo::kVersionAdaptive;
    info.transformation = VQBImageInfo::kLossy;
    // The header names Huffman codes even for frames in gamma or arithmetic codes. The first byte
    // of the frame picks the code that is used, so one header serves '!', '(' and '0'.
    info.entropyCode = VQBImageInfo::kHuffmanCodes;
    info.format = format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    info.sampling = sampling;
    info.blockingDegree = 3;
    return info;
}

std::uint32_t Channels(std::uint32_t format) {
    return format == kGrey ? 1 : format == kRgba ? 4 : 3;
}

// Macroblock geometry worked out from the picture size, independently of the decoder.
struct Geometry {
    std::uint32_t across, down, blocks;
};

Geometry GeometryOf(const VQBImageInfo& info) {
    const std::uint32_t bx = (static_cast<std::uint32_t>(info.width) + 7) / 8;
    const std::uint32_t by = (static_cast<std::uint32_t>(std::abs(info.height)) + 7) / 8;
    const std::uint32_t channels = Channels(info.format);
    if (info.sampling == kFull) {
        // With full chroma the picture appears one block late in both directions, so bx + 1 block
        // columns are needed at two per macroblock. A width of 17 gives bx = 3 and 2 macroblocks;
        // a width of 33 gives bx = 5 and 3.
        return {bx / 2 + 1, by / 2 + 1, channels * 4};
    }
    // With half chroma the delay is a whole macroblock, so one is added after rounding up: a width
    // of 24 gives bx = 3, then 2 + 1 = 3. A macroblock holds four Y blocks, then one U and one V
    // block for colour, then four alpha blocks.
    return {(bx + 1) / 2 + 1, (by + 1) / 2 + 1, channels == 1 ? 4u : channels == 3 ? 6u : 10u};
}

// Channel of block b of a macroblock (0 Y, 1 U, 2 V, 3 alpha).
std::uint32_t BlockChannel(const VQBImageInfo& info, std::uint32_t b) {
    // Full chroma stores four blocks per channel in turn. Half chroma shares that rule for the Y
    // blocks 0 to 3 alone; blocks 6 to 9 are the alpha ones.
    if (info.sampling == kFull || b < 4) {
        return b / 4;
    }
    return b == 4 ? 1 : b == 5 ? 2 : 3;
}

// A frame: stream code, p byte, parameter bytes and coefficient symbols.
struct LossyFrame {
    char code = '(';
    std::uint8_t shared = 1;
    std::vector<std::uint8_t> parameters;
    std::vector<std::int8_t> symbols;
    std::uint32_t reservedBit = 0;

    std::vector<std::uint8_t> Build() const {
        KAPRAEncodeContext context(4096);
        ByteSink sink;
        context.AttachCallback(ByteSink::Write, &sink);
        // The code takes the top byte and the shared flag the next one. The code goes through an
        // unsigned byte first so that a char with its high bit set could not spread its sign over
        // the rest of the word.
        const std::uint32_t header = static_cast<std::uint32_t>(static_cast<std::uint8_t>(code))
                                         << 24 |
                                     static_cast<std::uint32_t>(shared) << 16 | 0x1234;
        EXPECT_EQ(context.WriteBits(header, 32), kbxErrorSuccess);
        // WriteBits takes its bits from the top of the word, so a single bit has to be moved to
        // bit 31. It sits between the four header bytes and the first parameter.
        EXPECT_EQ(context.WriteBits(reservedBit << 31, 1), kbxErrorSuccess);
        HuffmanTree tree;
        tree.Reset();
        FrequencyModel model;
        model.Reset();
        // The parameter bytes share one tree or model that adapts from one byte to the next. Gamma
        // frames also send their parameters as Huffman symbols; the gamma runs apply to the
        // coefficients. A code other than '0' or '!' takes the Huffman path, which lets a test
        // write a wrong code byte in front of an otherwise normal frame.
        if (code == '0') {
            EXPECT_EQ(context.UseArithmeticCodes(), kbxErrorSuccess);
            for (const std::uint8_t p : parameters) {
                EXPECT_EQ(context.EncodeArithmeticSymbol(&model, p), kbxErrorSuccess);
            }
        } else {
            if (code == '!') {
                context.UseGammaRuns();
            } else {
                EXPECT_EQ(context.UseHuffmanCodes(shared == 0), kbxErrorSuccess);
            }
            for (const std::uint8_t p : parameters) {
                EXPECT_EQ(context.EncodeHuffmanSymbol(&tree, p), kbxErrorSuccess);
            }
        }
        EXPECT_EQ(context.EncodeBytes(symbols.data(), static_cast<std::uint32_t>(symbols.size())),
                  symbols.size());
        // Flush must come before the sink is read, or bits still held by the context would be
        // missing from the frame.
        EXPECT_EQ(context.Flush(), kbxErrorSuccess);
        return sink.bytes;
    }
};

// Every block of a channel carries the same coefficients: `coefficients[channel]` maps
// zig-zag index to symbol. Steps: group parameter bytes (31, 31, 31), so that every
// coefficient below index 28 has step 2048 and dequantises to 8 x symbol.
LossyFrame UniformFrame(const VQBImageInfo& info, char code,
                        const std::vector<std::pair<int, std::int8_t>> (&coefficients)[4],
                        std::uint8_t shared = 1) {
    const Geometry g = GeometryOf(info);
    LossyFrame frame;
    frame.code = code;
    frame.shared = shared;
    // A shared frame has one group of six parameter bytes for the whole picture. Otherwise a group
    // is needed for each macroblock, the ones outside the visible picture included.
    const std::uint32_t groups = shared != 0 ? 1 : g.across * g.down;
    for (std::uint32_t i = 0; i < groups; ++i) {
        frame.parameters.insert(frame.parameters.end(), {31, 31, 31, 31, 31, 31});
    }
    // Symbols are laid out by macroblock, then block, then zig-zag index, with 64 to a block. An
    // 11 x 9 picture with alpha and half chroma needs 2 x 2 macroblocks of 10 blocks, so 2560
    // symbols.
    frame.symbols.assign(static_cast<std::size_t>(g.across) * g.down * g.blocks * 64, 0);
    for (std::uint32_t m = 0; m < g.across * g.down; ++m) {
        for (std::uint32_t b = 0; b < g.blocks; ++b) {
            for (const auto& [k, s] : coefficients[BlockChannel(info, b)]) {
                frame.symbols[(static_cast<std::size_t>(m) * g.blocks + b) * 64 + k] = s;
            }
        }
    }
    return frame;
}

std::uint8_t Clamp(double v) {
    // The cast drops the fraction, so a caller that wants rounding has to round first. Clamping
    // comes before the cast because converting a double outside the range of a byte is undefined.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Direct double-precision inverse DCT of one coefficient block, every term weighted 1.
double DirectIdct(const double (&x)[64], int m, int n) {
    double sum = 0;
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) {
            sum += x[j * 8 + k] * std::cos((2 * m + 1) * j * std::numbers::pi / 16) *
                   std::cos((2 * n + 1) * k * std::numbers::pi / 16);
        }
    }
    // The DC term gets no smaller weight than the others, so a lone x[0] of 32 gives 32 / 16 = 2
    // on every pixel. Index j and m run down the block, k and n across it.
    return sum / 16;
}

// ----- geometry and the block hook -----

struct HookDecoder : KAPRADecoder {
    std::vector<std::array<std::uint32_t, 3>> calls;
    std::size_t abortAt = 0;
    KBXError OnDecodedBlock(std::uint32_t row, std::uint32_t column,
                            std::uint32_t progress) override {
        calls.push_back({row, column, progress});
        // The count is taken after the push, so abortAt = 1 stops at the first macroblock, and the
        // default of 0 can never match. DecodeImage is expected to hand the 7 back unchanged.
        return calls.size() == abortAt ? 7 : 0;
    }
};

struct GeometryCase {
    const char* name;
    std::uint32_t format, sampling;
    std::int32_t width, height;
    std::uint32_t across, down;
};

// The last two numbers are written out by hand, so that GeometryOf is checked before other tests
// build frames with it. For half_1x17, one block column gives 1 + 1 = 2 across, and three block
// rows give 2 + 1 = 3 down.
const GeometryCase kGeometryCases[] = {
    {"full_16x16", kRgb, kFull, 16, 16, 2, 2},     {"full_17x9", kRgb, kFull, 17, 9, 2, 2},
    {"full_1x1", kGrey, kFull, 1, 1, 1, 1},        {"full_rgba_33x8", kRgba, kFull, 33, 8, 3, 1},
    {"half_24x8", kRgb, kHalf, 24, 8, 3, 2},       {"half_16x16", kRgba, kHalf, 16, 16, 2, 2},
    {"half_grey_10x3", kGrey, kHalf, 10, 3, 2, 2}, {"half_1x17", kRgb, kHalf, 1, 17, 2, 3},
};

class LossyGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(LossyGeometry, MacroblocksAreVisitedRowByRowAndTheHookAborts) {
    const GeometryCase& c = GetParam();
    const VQBImageInfo info =
        LossyInfo(c.format, c.width, c.height, c.format == kGrey ? 8 : 32, c.sampling);
    const Geometry g = GeometryOf(info);
    ASSERT_EQ(g.across, c.across);
    ASSERT_EQ(g.down, c.down);
    const std::vector<std::uint8_t> bytes =
        UniformFrame(info, '(', {{{0, 20}}, {}, {}, {}}).Build();
    HookDecoder decoder;
    ASSERT_EQ(decoder.Initialize(info), kbxErrorSuccess);
    {
        ImagePtr image = MakeImage(c.format, c.width, c.height, info.bitsPerPixel);
        ByteSource source(bytes);
        KAPRADecodeContext context(65536);
        context.AttachCallback(ByteSource::Read, &source);
        ASSERT_EQ(decoder.DecodeImage(image.get(), &context, 0), kbxErrorSuccess);
    }
    // The hook fires once per macroblock, counting those that produce no visible pixels because of
    // the delay. Progress ends at 65536, which stands for the whole picture.
    ASSERT_EQ(decoder.calls.size(), c.across * c.down);
    for (std::uint32_t i = 0; i < decoder.calls.size(); ++i) {
        EXPECT_EQ(decoder.calls[i][0], i / c.across);
        EXPECT_EQ(decoder.calls[i][1], i % c.across);
    }
    EXPECT_EQ(decoder.calls.back()[2], 65536u);

    // An abort at the first macroblock leaves the destination untouched.
    decoder.calls.clear();
    decoder.abortAt = 1;
    ImagePtr image = MakeImage(c.format, c.width, c.height, info.bitsPerPixel);
    std::memset(image->pixels, 0x5A, static_cast<std::size_t>(std::abs(image->size)));
    // The first source has been read already, so the second decode needs a new source and context.
    // The decoder itself is reused on purpose: a finished frame must not disturb the next one.
    ByteSource source(bytes);
    KAPRADecodeContext context(65536);
    context.AttachCallback(ByteSource::Read, &source);
    EXPECT_EQ(decoder.DecodeImage(image.get(), &context, 0), 7);
    EXPECT_EQ(decoder.calls.size(), 1u);
    EXPECT_EQ(image->pixels[0], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyGeometry, testing::ValuesIn(kGeometryCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ----- flat colour and single coefficients, both families -----

struct PictureCase {
    const char* name;
    std::uint32_t format, sampling, bits;
    std::int32_t width, height;
    char code;
};

// The sizes are mostly no multiples of 8, so blocks are cut at the right and lower edges. The rows
// pair both samplings with all three stream codes, and one has a negative height, which stores the
// picture upside down.
const PictureCase kPictureCases[] = {
    {"grey_full_21x13_huffman", kGrey, kFull, 8, 21, 13, '('},
    {"grey_half_10x3_gamma", kGrey, kHalf, 8, 10, 3, '!'},
    {"rgb_full_21x13_arith", kRgb, kFull, 24, 21, 13, '0'},
    {"rgb_half_21x13_huffman", kRgb, kHalf, 32, 21, -13, '('},
    {"rgb_half_35x17_gamma", kRgb, kHalf, 24, 35, 17, '!'},
    {"rgba_full_9x18_gamma", kRgba, kFull, 32, 9, 18, '!'},
    {"rgba_half_17x9_arith", kRgba, kHalf, 32, 17, 9, '0'},
};

// Decodes a frame into a destination 3 pixels wider and 2 rows higher than the
// picture, prefilled with 0x5A, and checks that nothing outside the picture changed.
ImagePtr DecodeFrame(const PictureCase& c, const LossyFrame& frame, std::uint32_t flags = 0,
                     std::uint8_t fill = 0x5A) {
    const VQBImageInfo info = LossyInfo(c.format, c.width, c.height, c.bits, c.sampling);
    const std::int32_t height = std::abs(c.height);
    // The destination has a positive height even where the header's is negative. The spare columns
    // and rows catch a block at the edge that is written in full instead of being cut to the
    // picture.
    ImagePtr image =
        MakeImage(c.format, c.width + 3, height + 2, static_cast<std::int32_t>(c.bits));
    std::memset(image->pixels, fill, static_cast<std::size_t>(std::abs(image->size)));
    // EXPECT is used because the ASSERT macros return without a value, which a function that
    // returns an image cannot do.
    EXPECT_EQ(Decode(info, frame.Build(), image.get(), flags), kbxErrorSuccess);
    const std::uint32_t bytes = c.bits / 8;
    for (std::int32_t y = 0; y < height + 2; ++y) {
        for (std::int32_t x = 0; x < c.width + 3; ++x) {
            if (x < c.width && y < height) {
                continue;
            }
            for (std::uint32_t b = 0; b < bytes; ++b) {
                EXPECT_EQ(Row(*image, y)[x * bytes + b], fill) << x << "," << y;
            }
        }
    }
    return image;
}

// Expected pixel bytes (blue, green, red, alpha) of a Y, U, V, A value.
std::array<std::uint8_t, 4> ToPixel(double y, double u, double v, double a, std::uint32_t format) {
    if (format == kGrey) {
        return {Clamp(y), 0, 0, 0};
    }
    // The chroma terms are computed in integers and their shifts round down, also for negative
    // values. For Y 100, U -20, V 40, blue is 100 + (-140 >> 2) = 65, green 100 - (180 >> 3) = 78
    // and red 100 + (120 >> 1) = 160.
    const int yi = static_cast<int>(y), ui = static_cast<int>(u), vi = static_cast<int>(v);
    return {Clamp(yi + ((7 * ui) >> 2)), Clamp(yi - ((3 * ui + 6 * vi) >> 3)),
            Clamp(yi + ((3 * vi) >> 1)), Clamp(a)};
}

class LossyPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(LossyPicture, DcOnlyBlocksGiveFlatColour) {
    // Interior blocks see their neighbours' sums: a DC of 8s becomes 32s, which the
    // inverse DCT turns into 2s on every pixel (exactly, in both families).
    const PictureCase& c = GetParam();
    const VQBImageInfo info = LossyInfo(c.format, c.width, c.height, c.bits, c.sampling);
    const LossyFrame frame =
        UniformFrame(info, c.code, {{{0, 50}}, {{0, -10}}, {{0, 20}}, {{0, 99}}});
    // Symbol 50 dequantises to 400, the two butterfly passes make it 1600, and the inverse DCT
    // divides by 16, giving 100. The same factor of 2 turns -10, 20 and 99 into -20, 40 and 198.
    // Blocks in the first row and column lack a neighbour, but the delay keeps them out of the
    // picture.
    const auto expected = ToPixel(100, -20, 40, 198, c.format);
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        // The mask holds for one pass of the loop, and the frame is decoded anew under it, so the
        // same stream has to give the same colours with each set of processor features.
        zektest::ProcessorMaskScope scope(mask);
        ImagePtr image = DecodeFrame(c, frame);
        const std::uint32_t bytes = c.bits / 8;
        for (std::int32_t y = 0; y < std::abs(c.height); ++y) {
            for (std::int32_t x = 0; x < c.width; ++x) {
                const std::uint8_t* p = Row(*image, y) + x * bytes;
                for (std::uint32_t b = 0; b < std::min(bytes, 3u); ++b) {
                    ASSERT_EQ(p[b], expected[b]) << zektest::MaskName(mask) << " " << x << "," << y;
                }
                if (bytes == 4) {
                    // Alpha is copied from an alpha picture; RGB keeps the fourth byte.
                    ASSERT_EQ(p[3], c.format == kRgba ? expected[3] : 0x5A);
                }
            }
        }
    }
}

TEST_P(LossyPicture, SingleCoefficientsFollowADirectInverseDct) {
    // One coefficient, the same in every block of Y: interior blocks hold four times
    // the rotated block (the butterflies add a neighbour's equal sum), so a pixel is
    // the direct inverse DCT of that block, on top of a DC of 2 x 60.
    const PictureCase& c = GetParam();
    const VQBImageInfo info = LossyInfo(c.format, c.width, c.height, c.bits, c.sampling);
    // The indices stay below 28, where UniformFrame's step is 2048 and a symbol counts 8. Odd and
    // even indices get opposite signs so that both directions of rounding are met.
    for (const int k : {1, 2, 3, 4, 5, 12, 24, 27}) {
        const std::int8_t s = k % 2 == 0 ? 9 : -7;
        const LossyFrame frame = UniformFrame(info, c.code, {{{0, 60}, {k, s}}, {}, {}, {}});
        // The coefficient block of an interior block: the vertical rotations, times 2
        // (the vertical butterflies), the horizontal rotations, times 2 again.
        std::int32_t block[64] = {};
        block[0] = 8 * 60;
        block[codec::detail::kLossyZigZag[k]] = 8 * s;
        // Three rotations on the odd entries 1, 3, 5 and 7; even entries pass through. Their order
        // matters, since the second takes t from the first and the third takes t2 from the second.
        // The squares of each factor pair add up to about 2^30, so the shift by 15 keeps the
        // length of the pair while rounding down.
        auto rotate = [](std::int32_t* p, int step) {
            const std::int32_t x1 = p[step], x3 = p[3 * step], x5 = p[5 * step], x7 = p[7 * step];
            const std::int32_t t = (x5 * 7931 + x7 * 31794) >> 15;
            p[7 * step] = (x7 * 7931 - x5 * 31794) >> 15;
            const std::int32_t t2 = (x3 * 15103 + t * 29080) >> 15;
            p[5 * step] = (t * 15103 - x3 * 29080) >> 15;
            p[step] = (x1 * 22236 + t2 * 24068) >> 15;
            p[3 * step] = (t2 * 22236 - x1 * 24068) >> 15;
        };
        for (int i = 0; i < 8; ++i) {
            rotate(block + i, 8);
        }
        // A butterfly turns a pair a, d into N + (a - d) and N - (a - d), where N is the
        // neighbour's a + d. With equal neighbours that is 2a and 2d. The doubling comes before
        // the horizontal rotations because their shifts round, and a later doubling could give
        // other low bits.
        for (std::int32_t& v : block) {
            v *= 2;
        }
        for (int i = 0; i < 8; ++i) {
            rotate(block + 8 * i, 1);
        }
        double coefficients[64];
        for (int i = 0; i < 64; ++i) {
            coefficients[i] = 2.0 * block[i];
        }
        for (const std::uint32_t mask : zektest::kProcessorMasks) {
            zektest::ProcessorMaskScope scope(mask);
            // The fixed-point family rounds its two passes down.
            const int tolerance = mask == zektest::kProcessorMasks[0] ? 0 : 2;
            ImagePtr image = DecodeFrame(c, frame);
            const std::uint32_t bytes = c.bits / 8;
            for (std::int32_t y = 0; y < std::abs(c.height); ++y) {
                for (std::int32_t x = 0; x < c.width; ++x) {
                    // A negative header height codes the rows from the last one up.
                    const std::int32_t coded = c.height < 0 ? -c.height - 1 - y : y;
                    // Visible pixels start on a block boundary, so the remainders by 8 give the
                    // place inside the block. With height -13, destination row 0 is coded row 12,
                    // which is row 4 of its block.
                    const double value = std::round(DirectIdct(coefficients, coded % 8, x % 8));
                    // U and V are zero here, so the colour bytes equal Y, and comparing blue and
                    // red is enough to catch a chroma block that leaks in.
                    const auto expected = ToPixel(std::clamp(value, 0.0, 255.0), 0, 0, 0, c.format);
                    const std::uint8_t* p = Row(*image, y) + x * bytes;
                    ASSERT_NEAR(p[0], expected[0], tolerance)
                        << zektest::MaskName(mask) << " k " << k << " at " << x << "," << y;
                    if (c.format != kGrey) {
                        ASSERT_NEAR(p[2], expected[2], tolerance);
                    }
                }
            }
        }
    }
}

TEST_P(LossyPicture, EveryMacroblockWithItsOwnEqualParametersMatchesSharedOnes) {
    const PictureCase& c = GetParam();
    const VQBImageInfo info = LossyInfo(c.format, c.width, c.height, c.bits, c.sampling);
    const std::vector<std::pair<int, std::int8_t>> coefficients[4] = {
        {{0, 40}, {3, 5}}, {{0, 4}}, {{0, -6}, {1, 2}}, {{0, 70}}};
    // Both frames hold the same symbols and the same steps and differ in how often the parameters
    // are sent. A decoder that lost its place between the groups, or applied one to the wrong
    // macroblock, would show other pixels.
    ImagePtr shared = DecodeFrame(c, UniformFrame(info, c.code, coefficients, 1));
    ImagePtr own = DecodeFrame(c, UniformFrame(info, c.code, coefficients, 0));
    EXPECT_EQ(ComparePixels(*shared, *own), "");
}

INSTANTIATE_TEST_SUITE_P(Lossy, LossyPicture, testing::ValuesIn(kPictureCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LossyDecoder, ABlockLandsWithItsDelayAndReachesOnlyTheBlocksAfterIt) {
    // One Y block with a DC of 8 x 100 among zero blocks. With empty neighbour sums it
    // becomes a, -a / -a, a in its four top-left coefficients; its own sums reach only
    // the block to its right, the one below and the one below that one's left.
    struct Case {
        std::uint32_t format, sampling;
        std::uint32_t macroblock, block; // macroblock index (row by row), block inside it
        std::int32_t x0, y0;             // where its pixels land
        std::int32_t size;               // picture width and height
    };
    // Macroblock 1 * 3 + 1 is row 1, column 1 of a grid three across. In full chroma its block 2
    // is block row 3, column 2 of the whole grid, and the delay of one block moves it to row 2,
    // column 1, hence x 8 and y 16.
    const Case cases[] = {
        // Full chroma: block (i, j) = (1, 0) of macroblock (1, 1) -> block (1, 2).
        {kGrey, kFull, 1 * 3 + 1, 2, 8, 16, 40},
        // Half chroma: macroblock (1, 1) -> the 16 x 16 area at (0, 0); Y block 3.
        {kRgb, kHalf, 1 * 3 + 1, 3, 8, 8, 32},
    };
    for (const Case& c : cases) {
        const VQBImageInfo info =
            LossyInfo(c.format, c.size, c.size, c.format == kGrey ? 8 : 24, c.sampling);
        const Geometry g = GeometryOf(info);
        // The macroblock indices above are worked out for three across; another width would put
        // the lone symbol into a different place.
        ASSERT_EQ(g.across, 3u);
        LossyFrame frame = UniformFrame(info, '(', {{}, {}, {}, {}});
        frame.symbols[(static_cast<std::size_t>(c.macroblock) * g.blocks + c.block) * 64] = 100;
        const std::int32_t a = 800;
        double coefficients[64] = {};
        coefficients[0] = a;
        coefficients[1] = -a;
        coefficients[8] = -a;
        coefficients[9] = a;
        const PictureCase pc{"", c.format, c.sampling, info.bitsPerPixel, c.size, c.size, '('};
        ImagePtr image = DecodeFrame(pc, frame);
        const std::uint32_t bytes = info.bitsPerPixel / 8;
        bool any = false;
        for (std::int32_t y = 0; y < c.size; ++y) {
            for (std::int32_t x = 0; x < c.size; ++x) {
                const std::uint8_t value = Row(*image, y)[x * bytes];
                const bool inBlock = x >= c.x0 && x < c.x0 + 8 && y >= c.y0 && y < c.y0 + 8;
                // The 16 x 16 square starting at the block takes in the neighbours that its sums
                // can reach. Pixels there but outside the block itself are left unchecked; beyond
                // the square they have to be 0.
                const bool reached = x >= c.x0 && x < c.x0 + 16 && y >= c.y0 && y < c.y0 + 16;
                if (inBlock) {
                    const double expected = std::clamp(
                        std::round(DirectIdct(coefficients, y - c.y0, x - c.x0)), 0.0, 255.0);
                    ASSERT_EQ(value, expected) << x << "," << y;
                    // Near the top-left corner the four terms almost cancel and round to 0, while
                    // the far corner comes to about 196. Asking for one non-zero pixel makes sure
                    // that the comparison did not pass on an empty block.
                    any = any || value != 0;
                } else if (!reached) {
                    ASSERT_EQ(value, 0) << x << "," << y;
                }
            }
        }
        EXPECT_TRUE(any);
    }
}

// ----- differential frames -----

TEST(LossyDecoder, DifferentialFramesAddTwiceTheDifferenceAndSaturate) {
    struct Case {
        std::uint32_t format, bits;
        std::int8_t y, u, v, a;
    };
    const Case cases[] = {
        {kGrey, 8, 10, 0, 0, 0},   {kGrey, 8, -40, 0, 0, 0}, {kGrey, 8, 50, 0, 0, 0},
        {kRgb, 24, 10, 3, -5, 0},  {kRgb, 32, -30, 8, 8, 0}, {kRgba, 32, 5, -4, 2, -20},
        {kRgba, 32, 40, 0, 0, 63},
    };
    for (const Case& c : cases) {
        const PictureCase pc{"", c.format, kFull, c.bits, 13, 11, '('};
        const VQBImageInfo info = LossyInfo(c.format, 13, 11, c.bits, kFull);
        const LossyFrame frame =
            UniformFrame(info, '(', {{{0, c.y}}, {{0, c.u}}, {{0, c.v}}, {{0, c.a}}});
        // The fill of 100 is the earlier picture to which the differences are added. The margin
        // checked by DecodeFrame has to keep that value as well.
        ImagePtr image = DecodeFrame(pc, frame, KAPRADecoder::kAddPixels, 100);
        // Differences are 2 x symbol, clamped to -128..127, then added twice.
        auto diff = [](std::int8_t s) { return std::clamp(2 * s, -128, 127); };
        const int dy = diff(c.y), du = diff(c.u), dv = diff(c.v), da = diff(c.a);
        // The doubling comes after the colour conversion, so its shifts act on the single
        // difference. For symbols 10, 3, -5 the differences are 20, 6, -10: blue is 100 + 2 * (20
        // + 10) = 160, green 100 + 2 * (20 + 6) = 152 and red 100 + 2 * (20 - 15) = 110. A fourth
        // byte without alpha stays at 100.
        std::array<int, 4> expected;
        if (c.format == kGrey) {
            expected = {std::clamp(100 + 2 * dy, 0, 255), 0, 0, 0};
        } else {
            expected = {std::clamp(100 + 2 * (dy + ((7 * du) >> 2)), 0, 255),
                        std::clamp(100 + 2 * (dy - ((3 * du + 6 * dv) >> 3)), 0, 255),
                        std::clamp(100 + 2 * (dy + ((3 * dv) >> 1)), 0, 255),
                        c.format == kRgba ? std::clamp(100 + 2 * da, 0, 255) : 100};
        }
        const std::uint32_t bytes = c.bits / 8;
        for (std::int32_t y = 0; y < 11; ++y) {
            for (std::int32_t x = 0; x < 13; ++x) {
                for (std::uint32_t b = 0; b < bytes; ++b) {
                    ASSERT_EQ(Row(*image, y)[x * bytes + b], expected[b])
                        << "format " << c.format << " bits " << c.bits << " byte " << b;
                }
            }
        }
    }
}

// ----- step tables, dequantisation and the butterflies -----

TEST(LossyRoutines, StepBaseAndTablesFromParameterBytes) {
    using codec::detail::LossyStepBase;
    // The base is 65536 / (p + 1), rounded to nearest: p = 2 gives 21845.33 and so 21845, while p
    // = 5 gives 10922.67 and so 10923. A larger parameter byte therefore means a finer step.
    EXPECT_EQ(LossyStepBase(0), 65536);
    EXPECT_EQ(LossyStepBase(1), 32768);
    EXPECT_EQ(LossyStepBase(2), 21845);
    EXPECT_EQ(LossyStepBase(4), 13107);
    EXPECT_EQ(LossyStepBase(5), 10923);
    EXPECT_EQ(LossyStepBase(254), 257);
    EXPECT_EQ(LossyStepBase(255), 256);

    struct Case {
        std::uint8_t p[3];
        std::pair<int, std::int32_t> entries[5];
    };
    // The table runs in two straight lines, from the first base towards the second over entries 0
    // to 27, and from the second towards the third from entry 28. In the last row entry 27 is
    // 65536 - 27 * 2327 = 2707, and entry 63 is 256 + 35 * 7 = 501, a little short of the third
    // base, 508.
    const Case cases[] = {
        {{0, 0, 0}, {{0, 65536}, {1, 65536}, {27, 65536}, {28, 65536}, {63, 65536}}},
        // d = (65294 * 73) >> 11 = 2327, l = 0
        {{255, 0, 0}, {{0, 256}, {1, 2583}, {27, 63085}, {28, 65536}, {63, 65536}}},
        // d = (-65266 * 73) >> 11 = -2327 (rounded down), l = (252 * 114) >> 12 = 7
        {{0, 255, 128}, {{0, 65536}, {1, 63209}, {27, 2707}, {28, 256}, {63, 501}}},
    };
    for (const Case& c : cases) {
        std::int32_t steps[64];
        codec::detail::MakeLossyStepTable(c.p[0], c.p[1], c.p[2], steps);
        for (const auto& [k, value] : c.entries) {
            EXPECT_EQ(steps[k], value) << int(c.p[0]) << "," << int(c.p[1]) << " entry " << k;
        }
    }
}

TEST(LossyRoutines, DequantisationRoundsClampsAndUnzigzags) {
    struct Case {
        std::int8_t symbol;
        std::int32_t step;
        std::int16_t value;
    };
    // The value is symbol times step over 256. Positive halves round up, so 1 x 128 gives 1, while
    // the negative rows round down: -3 x 100 is -300 and gives -2, and even -1 x 1 gives -1. The
    // rows with step 131072 exceed 16 bits and have to clamp, not wrap.
    const Case cases[] = {
        {1, 65536, 256}, {-1, 65536, -256}, {3, 100, 1},          {-3, 100, -2},
        {1, 128, 1},     {-1, 128, -1},     {127, 131072, 32767}, {-128, 131072, -32768},
        {0, 65536, 0},   {-1, 1, -1},
    };
    for (const Case& c : cases) {
        for (const int k : {0, 2, 63}) {
            std::int8_t symbols[64] = {};
            std::int32_t steps[64];
            std::fill(std::begin(steps), std::end(steps), c.step);
            symbols[k] = c.symbol;
            // The block is left uninitialised, so the routine has to write all 64 places, the
            // zeros included.
            std::int16_t block[64];
            codec::detail::DequantiseLossyBlock(symbols, steps, block);
            for (int i = 0; i < 64; ++i) {
                const std::int16_t want = i == codec::detail::kLossyZigZag[k] ? c.value : 0;
                ASSERT_EQ(block[i], want) << int(c.symbol) << " x " << c.step << " k " << k;
            }
        }
    }
    EXPECT_EQ(codec::detail::kLossyZigZag[2], 8);
    EXPECT_EQ(codec::detail::kLossyZigZag[63], 63);
}

TEST(LossyRoutines, ButterfliesUseTheNeighboursSumAndLeaveTheirOwn) {
    std::int16_t block[64] = {};
    std::int16_t vertical[64] = {};
    std::int16_t horizontal[64] = {};
    // Row pair 1 (rows 2 and 3), column 4: a = 30, d = 8, neighbour's sum 100.
    block[2 * 8 + 4] = 30;
    block[3 * 8 + 4] = 8;
    vertical[1 * 16 + 4] = 100;
    vertical[1 * 16 + 8 + 4] = 555; // the neighbour's difference is not used
    // The pair leaves N + (a - d) and N - (a - d), so 100 + 22 = 122 and 100 - 22 = 78. The state
    // is read before it is overwritten with this block's own sum 38 and difference 22, ready for
    // the block below.
    codec::detail::LossyVerticalButterflies(block, vertical);
    EXPECT_EQ(block[2 * 8 + 4], 122);
    EXPECT_EQ(block[3 * 8 + 4], 78);
    EXPECT_EQ(vertical[1 * 16 + 4], 38);
    EXPECT_EQ(vertical[1 * 16 + 8 + 4], 22);
    // Untouched pairs with an empty neighbour stay zero and leave zeros.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(vertical[0], 0);

    // Row 5, column pair 3 (columns 6 and 7): a = -20, d = 12, neighbour's sum -7.
    std::int16_t row[64] = {};
    row[5 * 8 + 6] = -20;
    row[5 * 8 + 7] = 12;
    // A row takes four pairs of state values, a sum followed by its difference, whereas the
    // vertical state keeps eight sums and then eight differences per row pair. Here a - d is -32,
    // so the outputs are -7 - 32 = -39 and -7 + 32 = 25.
    horizontal[(5 * 4 + 3) * 2] = -7;
    codec::detail::LossyHorizontalButterflies(row, horizontal);
    EXPECT_EQ(row[5 * 8 + 6], -39);
    EXPECT_EQ(row[5 * 8 + 7], 25);
    EXPECT_EQ(horizontal[(5 * 4 + 3) * 2], -8);
    EXPECT_EQ(horizontal[(5 * 4 + 3) * 2 + 1], -32);

    // Sums wrap to 16 bits like the coefficients.
    std::int16_t big[64] = {};
    std::int16_t state[64] = {};
    big[0] = 30000;
    big[8] = 30000;
    codec::detail::LossyVerticalButterflies(big, state);
    EXPECT_EQ(state[0], static_cast<std::int16_t>(60000 - 65536));
}

TEST(LossyRoutines, TransformOfOneBlockMatchesTheDirectInverseDctInBothFamilies) {
    // With empty neighbour states, X[0][2] = a becomes a in (0,2) and (1,3) and -a in
    // (0,3) and (1,2) before the inverse DCT; the states keep the sums.
    struct Family {
        KAPRALossyTransformFunc transform;
        int tolerance;
    };
    const Family families[] = {{codec::detail::LossyTransformBlockPlain, 0},
                               {codec::detail::LossyTransformBlockFixed, 1},
                               {codec::detail::LossyTransformBlockSse, 1}};
    for (const Family& family : families) {
        for (const std::int16_t a : {64, -200, 1000}) {
            std::int16_t block[64] = {};
            std::int16_t vertical[64] = {};
            std::int16_t horizontal[64] = {};
            // Row 0 and column 2 are both even, so the rotations leave this coefficient alone and
            // the expected values need the butterflies only. The vertical pass gives a and -a in
            // rows 0 and 1, and the horizontal pass splits each of them over columns 2 and 3.
            block[2] = a;
            family.transform(block, vertical, horizontal);
            double expected[64] = {};
            expected[2] = a;
            expected[3] = -a;
            expected[8 + 2] = -a;
            expected[8 + 3] = a;
            for (int m = 0; m < 8; ++m) {
                for (int n = 0; n < 8; ++n) {
                    ASSERT_NEAR(block[m * 8 + n], std::round(DirectIdct(expected, m, n)),
                                family.tolerance)
                        << a << " at " << m << "," << n;
                }
            }
            EXPECT_EQ(vertical[2], a);
            EXPECT_EQ(vertical[8 + 2], a);
            EXPECT_EQ(horizontal[2], a);   // row 0, pair 1: a + 0
            EXPECT_EQ(horizontal[10], -a); // row 1, pair 1: -a + 0
        }
    }
}

TEST(LossyRoutines, SseTransformMatchesTheFixedPointFormBitForBit) {
    // Random blocks and states of growing magnitude, up to the 16-bit limits where
    // rotations saturate and inverse DCT sums wrap.
    std::mt19937 random(3);
    for (const int range : {0, 1, 100, 4000, 32767}) {
        for (int round = 0; round < 200; ++round) {
            std::int16_t block[64], vertical[64], horizontal[64];
            auto fill = [&](std::int16_t* values) {
                for (int i = 0; i < 64; ++i) {
                    // The remainder is made signed before the range is taken off; in unsigned
                    // arithmetic a small remainder would wrap to a huge number. A range of 0
                    // leaves a remainder by 1, so all values are zero.
                    values[i] = static_cast<std::int16_t>(
                        static_cast<int>(random() % (2 * range + 1)) - range);
                }
            };
            fill(block);
            fill(vertical);
            fill(horizontal);
            // Every tenth round uses a constant block, by turns at range and at -range - 1. With
            // the largest range this reaches -32768, which the random values cannot, and it drives
            // the DC sum as high as it will go.
            if (round % 10 == 0) {
                std::fill(std::begin(block), std::end(block),
                          static_cast<std::int16_t>(round % 20 == 0 ? range : -range - 1));
            }
            // The transforms work in place on the block and both states, so the second form needs
            // copies taken before the first one runs.
            std::int16_t block2[64], vertical2[64], horizontal2[64];
            std::copy(std::begin(block), std::end(block), block2);
            std::copy(std::begin(vertical), std::end(vertical), vertical2);
            std::copy(std::begin(horizontal), std::end(horizontal), horizontal2);
            codec::detail::LossyTransformBlockFixed(block, vertical, horizontal);
            codec::detail::LossyTransformBlockSse(block2, vertical2, horizontal2);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(block[i], block2[i])
                    << "range " << range << " round " << round << " at " << i;
                ASSERT_EQ(vertical[i], vertical2[i]);
                ASSERT_EQ(horizontal[i], horizontal2[i]);
            }
        }
    }
}

TEST(LossyRoutines, CosineFactorsAreTheTransformsCosines) {
    const double* factors = kapraCosineFactors();
    const std::int16_t* fixed = kapraFixedCosineFactors();
    EXPECT_DOUBLE_EQ(factors[0], 1.0);
    // The entry at m * 8 + k is cos((2m + 1) k pi / 16), with the sample index first and the
    // frequency second. This one has m = 1 and k = 2; swapping the two would give cos(5 pi / 16)
    // instead. The fixed table has the same layout, scaled by 16384.
    EXPECT_NEAR(factors[1 * 8 + 2], std::cos(3 * 2 * std::numbers::pi / 16), 1e-15);
    EXPECT_EQ(fixed[0], 16384);
    EXPECT_EQ(fixed[4], 11585); // round(16384 cos(pi / 4))
    EXPECT_EQ(fixed[1], 16069); // round(16384 cos(pi / 16))
    EXPECT_EQ(fixed[7 * 8 + 1], -16069);
}

// ----- refused headers and destinations, hostile streams -----

TEST(LossyDecoder, RefusesHeadersItCannotDecode) {
    const VQBImageInfo base = LossyInfo(kRgb, 16, 16, 24, kFull);
    // Each copy changes one aspect of a header that is accepted as it stands, which the last check
    // of this test confirms, so a refusal can be put down to that change.
    std::vector<VQBImageInfo> refused(6, base);
    refused[0].blockingDegree = 4;
    refused[1].sampling = 0x00040202;
    refused[2].format = 4; // YUV
    refused[3].width = -8;
    // The product of these sides does not fit in 32 bits, so the size has to be refused before a
    // buffer is computed from it.
    refused[4].width = refused[4].height = 0x7FFFFFFF;
    refused[5].sampling = 0;
    for (const VQBImageInfo& info : refused) {
        KAPRADecoder decoder;
        EXPECT_EQ(decoder.Initialize(info), kbxErrorGeneral);
    }
    KAPRADecoder decoder;
    EXPECT_EQ(decoder.Initialize(base), kbxErrorSuccess);
}

TEST(LossyDecoder, StreamHeaderReservedBitAndDestinationDepthAreChecked) {
    const VQBImageInfo info = LossyInfo(kRgb, 16, 16, 24, kFull);
    LossyFrame good = UniformFrame(info, '(', {{{0, 10}}, {}, {}, {}});
    for (const char code : {'!', '(', '0'}) {
        LossyFrame frame = good;
        frame.code = code;
        ImagePtr image = MakeImage(kRgb, 16, 16, 24);
        EXPECT_EQ(Decode(info, frame.Build(), image.get()), kbxErrorSuccess) << code;
    }
    LossyFrame badCode = good;
    // Build writes this frame like a '(' frame, so it differs from a good one in the code byte and
    // nothing else.
    badCode.code = '"';
    LossyFrame reserved = good;
    reserved.reservedBit = 1;
    for (const LossyFrame& frame : {badCode, reserved}) {
        ImagePtr image = MakeImage(kRgb, 16, 16, 24);
        EXPECT_EQ(Decode(info, frame.Build(), image.get()), kbxErrorGeneral);
    }
    // Colour needs 24 or 32 bits, grey 8.
    for (const std::int32_t bits : {8, 16}) {
        // The header still says 24 bits and the stream is good, so the refusal has to come from
        // the depth of the destination. The grey case below tests the reverse, a one-channel
        // picture into 24-bit pixels.
        ImagePtr image = MakeImage(kRgb, 16, 16, bits);
        EXPECT_EQ(Decode(info, good.Build(), image.get()), kbxErrorGeneral) << bits;
    }
    const VQBImageInfo grey = LossyInfo(kGrey, 16, 16, 8, kFull);
    ImagePtr image = MakeImage(kRgb, 16, 16, 24);
    EXPECT_EQ(Decode(grey, UniformFrame(grey, '(', {{{0, 10}}, {}, {}, {}}).Build(), image.get()),
              kbxErrorGeneral);
}

TEST(LossyDecoder, EveryPrefixFailsOrDecodesThePictureInAnExactBuffer) {
    for (const char code : {'!', '(', '0'}) {
        for (const std::uint8_t shared : {0, 1}) {
            const VQBImageInfo info = LossyInfo(kRgba, 11, 9, 32, kHalf);
            std::vector<std::pair<int, std::int8_t>> coefficients[4] = {
                {{0, 40}, {4, -3}, {20, 2}}, {{0, 5}}, {{0, -5}, {2, 1}}, {{0, 90}}};
            LossyFrame frame = UniformFrame(info, code, coefficients, shared);
            // Some variety in the symbols, so that runs and trees are not trivial.
            std::mt19937 random(code + shared);
            // A stride of 7 shares no factor with the 64 places of a block, so the changes move
            // through all zig-zag positions, DC included. The values lie between -4 and 4.
            for (std::size_t i = 0; i < frame.symbols.size(); i += 7) {
                frame.symbols[i] = static_cast<std::int8_t>(random() % 9) - 4;
            }
            const std::vector<std::uint8_t> bytes = frame.Build();
            ImagePtr whole = MakeImage(kRgba, 11, 9, 32);
            // The complete stream has to decode first, or the failures of its prefixes would prove
            // nothing.
            ASSERT_EQ(Decode(info, bytes, whole.get()), kbxErrorSuccess);
            for (std::size_t n = 0; n < bytes.size(); ++n) {
                // The prefix gets its own exact allocation in Decode, so a read past the cut falls
                // outside the block. At n = 0 even the first header byte is absent.
                const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + n);
                ImagePtr image = MakeImage(kRgba, 11, 9, 32);
                // Padding zeros decode into symbols in every code, so a cut stream
                // may still fill its frame; it must never read or write out of bounds,
                // and without the reserved bit after the header it fails.
                const KBXError result = Decode(info, prefix, image.get());
                // Four bytes hold the code, the shared flag and the rest of the header word, but
                // not the reserved bit that follows.
                if (n <= 4) {
                    ASSERT_EQ(result, kbxErrorGeneral) << code << " n " << n;
                } else {
                    ASSERT_TRUE(result == kbxErrorSuccess || result == kbxErrorGeneral);
                }
            }
            for (int round = 0; round < 100; ++round) {
                std::vector<std::uint8_t> corrupt = bytes;
                // One bit is flipped in a copy, anywhere from the stream code to the last symbol.
                // The result may be a wrong picture or an error; the decode has to end with one of
                // these two results and stay inside its buffers.
                corrupt[random() % corrupt.size()] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
                ImagePtr image = MakeImage(kRgba, 11, 9, 32);
                const KBXError result = Decode(info, corrupt, image.get());
                ASSERT_TRUE(result == kbxErrorSuccess || result == kbxErrorGeneral);
            }
        }
    }
}

} // namespace
