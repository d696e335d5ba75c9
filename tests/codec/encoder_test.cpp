// KAPRAEncoder: exact streams, the operation-code choice, and decode(encode(x)) == x
// over every depth and format, the three entropy codes, both stream versions, cut
// blocks and both routine families.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "codec/gamma_run_cost.h"
#include "image_codec_support.h"
#include "tests/support/test_support.h"

using namespace codectest;

namespace {

// Format and bit depth are separate arguments: kRgb is used with 16, 24 and 32 bits, while kGrey
// and kPalette share 8 bits but are predicted differently.
constexpr std::uint32_t kGrey = 2;
constexpr std::uint32_t kPalette = 0x01000001;
constexpr std::uint32_t kRgb = 1;
constexpr std::uint32_t kRgba = 0x04000001;

TEST(Encoder, BlackGreyPixelIsOneRunOf64Zeros) {
    ImagePtr image = MakeImage(kGrey, 1, 1, 8);
    const std::vector<std::uint8_t> bytes = Encode(LosslessInfo(kGrey, 1, 1, 8, -1), *image);
    // 01 00 00 00 | 0 reserved | 0 run of zeros | 1 01 01 01 01 01 00 (64) | padding
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0, 0, 0, 0x2A, 0xA8, 0, 0}));
}

TEST(Encoder, BlackRgbBlockIsNibbleZeroAndOneRunOf192Zeros) {
    ImagePtr image = MakeImage(kRgb, 8, 8, 24);
    const std::vector<std::uint8_t> bytes = Encode(LosslessInfo(kRgb, 8, 8, 24, -1), *image);
    // 01 00 00 00 | 0 | 0000 | 0 | 1 11 01 01 01 01 01 00 (192) | padding
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0, 0, 0, 0x03, 0xAA, 0xA0, 0}));
}

TEST(Encoder, AdaptiveCodesStartWithTheirHeaderBytes) {
    ImagePtr image = MakeImage(kRgb, 3, 3, 24);
    FillPicture(*image, 1);
    const auto huffman =
        Encode(LosslessInfo(kRgb, 3, 3, 24, -4, VQBImageInfo::kVersionAdaptive), *image);
    const auto arithmetic =
        Encode(LosslessInfo(kRgb, 3, 3, 24, -16, VQBImageInfo::kVersionAdaptive), *image);
    // Just the four header bytes are compared: what follows depends on the adaptive coding of the
    // picture. The first byte is 8 for code -4 and 16 for code -16, where the gamma streams above
    // have 1.
    EXPECT_EQ(std::vector<std::uint8_t>(huffman.begin(), huffman.begin() + 4),
              (std::vector<std::uint8_t>{8, 0, 0, 8}));
    EXPECT_EQ(std::vector<std::uint8_t>(arithmetic.begin(), arithmetic.begin() + 4),
              (std::vector<std::uint8_t>{16, 0, 0, 8}));
}

// The gradient residual x - left - up + upleft of plane c, computed independently.
std::vector<std::int8_t> GradientResidual(const ZEKImageInfo& image, std::uint32_t planes) {
    std::vector<std::int8_t> out;
    auto at = [&](int x, int y, std::uint32_t c) -> int {
        // Neighbours outside the picture count as 0, so the first pixel is kept as it is, the rest
        // of the first row is predicted from the left and the rest of the first column from above.
        return (x < 0 || y < 0) ? 0 : Row(image, y)[x * 3 + c];
    };
    // One whole plane after the other, as in the stream. The order matters because zero runs may
    // cross from one plane into the next, which changes the cost.
    for (std::uint32_t c = 0; c < planes; ++c) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // The difference is reduced modulo 256. With x = 200, left = 10, up = 20 and
                // upleft = 5 it is 175, stored as -81.
                out.push_back(static_cast<std::int8_t>(at(x, y, c) - at(x - 1, y, c) -
                                                       at(x, y - 1, c) + at(x - 1, y - 1, c)));
            }
        }
    }
    return out;
}

TEST(Encoder, GammaStreamIsExactlyHeaderNibbleAndTheCostOfTheGradientResidual) {
    ImagePtr image = MakeImage(kRgb, 8, 8, 24);
    FillPicture(*image, 4);
    KAPRAEncoder encoder;
    ASSERT_EQ(encoder.Initialize(LosslessInfo(kRgb, 8, 8, 24, -1)), kbxErrorSuccess);
    KAPRAEncodeContext context(65536);
    ByteSink sink;
    context.AttachCallback(ByteSink::Write, &sink);
    // Without a choice of operation the nibble stays 0 and no plane is subtracted from another, so
    // the plain residual is what gets coded. The picture is exactly one block, so one nibble and
    // one cost make up the sum below.
    ASSERT_EQ(encoder.EncodeImage(image.get(), &context, KAPRAEncoder::kChoiceNone),
              kbxErrorSuccess);
    const std::vector<std::int8_t> residual = GradientResidual(*image, 3);
    EXPECT_EQ(context.GetBitCount(), 32 + 1 + 4 + kapraGammaRunCost(residual.data(), 192));
}

// Operation-code nibble of the first block of a gamma stream (bits 33 to 36).
std::uint32_t FirstNibble(const std::vector<std::uint8_t>& bytes) {
    // The first 33 of the 37 bits are the header and the reserved bit; the remaining four
    // characters are read as a binary number. The stream must be at least 5 bytes long.
    return std::stoul(BytesToBits(bytes, 37).substr(33), nullptr, 2);
}

TEST(Encoder, ChannelStepFollowsTheFlags) {
    // Three equal planes: subtracting P0 from both others is the first strictly
    // cheaper candidate (code 7) whenever channel steps are tried.
    ImagePtr image = MakeImage(kRgb, 8, 8, 24);
    FillPicture(*image, 2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = Row(*image, y) + 3 * x;
            // With equal planes, subtracting the first from the other two leaves 128 zeros, which
            // cost far less than two more copies of the first plane's residual.
            p[1] = p[2] = p[0];
        }
    }
    const VQBImageInfo info = LosslessInfo(kRgb, 8, 8, 24, -1);
    EXPECT_EQ(FirstNibble(Encode(info, *image, 0)), 7u);
    EXPECT_EQ(FirstNibble(Encode(info, *image, KAPRAEncoder::kChoiceReduced)), 7u);
    EXPECT_EQ(FirstNibble(Encode(info, *image, KAPRAEncoder::kChoiceFull)), 7u);
    // The same picture keeps code 0 when choosing is switched off, so the 7 above comes from the
    // choice and not from the picture alone.
    EXPECT_EQ(FirstNibble(Encode(info, *image, KAPRAEncoder::kChoiceNone)), 0u);
}

TEST(Encoder, RefusesDepthsWithoutAStoreRoutineOrWithMorePlanes) {
    const VQBImageInfo grey = LosslessInfo(kGrey, 8, 8, 8, -1);
    for (const std::int32_t bits : {4, 24, 32}) {
        ImagePtr image = MakeImage(kRgb, 8, 8, bits);
        KAPRAEncoder encoder;
        // Initialize sees just the grey description and succeeds; the mismatch with the picture
        // can first be noticed in EncodeImage. A new encoder for each depth keeps one failure from
        // causing the next.
        ASSERT_EQ(encoder.Initialize(grey), kbxErrorSuccess);
        KAPRAEncodeContext context(64);
        ByteSink sink;
        context.AttachCallback(ByteSink::Write, &sink);
        EXPECT_EQ(encoder.EncodeImage(image.get(), &context, 0), kbxErrorGeneral) << bits;
    }
    KAPRAEncoder lossy;
    VQBImageInfo info = LosslessInfo(kRgb, 8, 8, 24, -1);
    info.transformation = VQBImageInfo::kLossy;
    // A lossy description is refused already here, before there is a picture.
    EXPECT_EQ(lossy.Initialize(info), kbxErrorGeneral);
}

TEST(Encoder, AFailingDestinationFails) {
    ImagePtr image = MakeImage(kRgb, 64, 64, 24);
    FillPicture(*image, 8);
    KAPRAEncoder encoder;
    ASSERT_EQ(encoder.Initialize(LosslessInfo(kRgb, 64, 64, 24, -1)), kbxErrorSuccess);
    KAPRAEncodeContext context(64);
    // The limit is larger than the 64-byte buffer, so the sink can accept a first piece. The later
    // refusal must still reach the result of EncodeImage.
    ByteSink sink(100);
    context.AttachCallback(ByteSink::Write, &sink);
    EXPECT_EQ(encoder.EncodeImage(image.get(), &context, 0), kbxErrorGeneral);
}

// Asks for a stop at the third call by returning 9, and returns 0 at the others. A fourth call
// would therefore not stop anything, but it would show in `calls`.
class StoppingEncoder : public KAPRAEncoder {
public:
    KBXError OnEncodedBlock(std::uint32_t, std::uint32_t) override { return ++calls == 3 ? 9 : 0; }
    int calls = 0;
};

TEST(Encoder, OnEncodedBlockResultAborts) {
    // In blocks of 8 x 8 pixels this picture needs 4 x 2 = 8, so there is work left when the third
    // call asks to stop.
    ImagePtr image = MakeImage(kGrey, 30, 9, 8);
    StoppingEncoder encoder;
    ASSERT_EQ(encoder.Initialize(LosslessInfo(kGrey, 30, 9, 8, -1)), kbxErrorSuccess);
    KAPRAEncodeContext context(64);
    ByteSink sink;
    context.AttachCallback(ByteSink::Write, &sink);
    // The hook's own value must come back unchanged, not replaced by a general error.
    EXPECT_EQ(encoder.EncodeImage(image.get(), &context, 0), 9);
    EXPECT_EQ(encoder.calls, 3);
}

TEST(Encoder, PalettePictureDecodesToItself) {
    // Palette indices are predicted vertically only, the inverse of the decoder's
    // operation code 0 for single-channel pictures that are not grey.
    ImagePtr image = MakeImage(kPalette, 13, 11, 8);
    FillPicture(*image, 6);
    const VQBImageInfo info = LosslessInfo(kPalette, 13, 11, 8, -1);
    ImagePtr decoded = MakeImage(kPalette, 13, 11, 8);
    ASSERT_EQ(Decode(info, Encode(info, *image), decoded.get()), kbxErrorSuccess);
    EXPECT_EQ(ComparePixels(*image, *decoded), "");
}

// ----- the round-trip table -----

struct Format {
    const char* name;
    std::uint32_t format;
    std::int32_t bits;
    std::uint32_t comparedBytes; // 32-bit RGB does not code its fourth byte
};

constexpr Format kFormats[] = {
    {"grey8", kGrey, 8, 1}, {"palette8", kPalette, 8, 1}, {"rgb16", kRgb, 16, 2},
    {"rgb24", kRgb, 24, 3}, {"rgb32", kRgb, 32, 3},       {"rgba32", kRgba, 32, 4},
};

struct Size {
    std::int32_t width;
    std::int32_t height;
};

// From a single pixel through pictures smaller than a block to one of many blocks: 333 = 41 * 8 +
// 5 and 17 = 2 * 8 + 1, so its right and bottom blocks are cut. The last entry has a negative
// height.
constexpr Size kSizes[] = {{1, 1}, {7, 3}, {10, 3}, {333, 17}, {16, -9}};

using RoundTripParam = std::tuple<Format, std::int32_t, std::uint32_t, Size, std::uint32_t>;

// Holds no state. The tuple's order must match both the structured bindings and the generators in
// Combine.
class RoundTrip : public testing::TestWithParam<RoundTripParam> {};

TEST_P(RoundTrip, DecodesToThePictureUnderBothFamilies) {
    const auto& [format, code, version, size, choice] = GetParam();
    // The picture in memory gets the absolute height; the sign of size.height reaches the codec
    // through the info alone.
    ImagePtr picture = MakeImage(format.format, size.width, std::abs(size.height), format.bits);
    // Varies the contents with width and code. The smallest sum is 31 - 16 = 15, so the cast does
    // not meet a negative number.
    FillPicture(*picture, static_cast<std::uint32_t>(size.width * 31 + code));
    const VQBImageInfo info = LosslessInfo(format.format, size.width, size.height,
                                           static_cast<std::uint32_t>(format.bits), code, version);
    // Encoded once, outside the loop, so that both decodings start from the same bytes.
    const std::vector<std::uint8_t> bytes = Encode(info, *picture, choice);
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        // Needs a name: an unnamed temporary would be destroyed at the end of this statement,
        // before Decode runs.
        zektest::ProcessorMaskScope scope(mask);
        ImagePtr decoded = MakeImage(format.format, size.width, std::abs(size.height), format.bits);
        ASSERT_EQ(Decode(info, bytes, decoded.get()), kbxErrorSuccess) << zektest::MaskName(mask);
        ASSERT_EQ(ComparePixels(*picture, *decoded, format.comparedBytes), "")
            << zektest::MaskName(mask);
    }
}

std::string RoundTripName(const testing::TestParamInfo<RoundTripParam>& row) {
    const auto& [format, code, version, size, choice] = row.param;
    // GoogleTest wants unique names without signs, so the code is negated and a negative height is
    // marked with m. Format rgb24 with code -4, the adaptive version, size 16 x -9 and choice 0x20
    // becomes rgb24_code4_v0200_16xm9_choice2. The shift drops the low four bits, so choices
    // differing just there would collide.
    return std::string(format.name) + "_code" + std::to_string(-code) + "_v" +
           (version == VQBImageInfo::kVersion ? "0100" : "0200") + "_" +
           std::to_string(size.width) + "x" + (size.height < 0 ? "m" : "") +
           std::to_string(std::abs(size.height)) + "_choice" + std::to_string(choice >> 4);
}

// 6 formats * 3 codes * 2 versions * 5 sizes * 4 choices = 720 tests, each decoding under the
// listed processor masks.
INSTANTIATE_TEST_SUITE_P(
    Encoder, RoundTrip,
    testing::Combine(testing::ValuesIn(kFormats), testing::Values(-1, -4, -16),
                     testing::Values(VQBImageInfo::kVersion, VQBImageInfo::kVersionAdaptive),
                     testing::ValuesIn(kSizes), testing::Values(0u, 0x10u, 0x20u, 0x30u)),
    RoundTripName);

TEST(Encoder, RoundTripsAtEveryBlockingDegree) {
    for (const std::uint32_t degree : {1u, 2u, 4u, 5u, 8u}) {
        // Picked by position: grey8, rgba32 and rgb16. Reordering kFormats would silently change
        // what is covered here.
        for (const Format& format : {kFormats[0], kFormats[5], kFormats[2]}) {
            // Both sides are odd, so no even block size divides them and the last column and row
            // of blocks are cut.
            ImagePtr picture = MakeImage(format.format, 37, 21, format.bits);
            FillPicture(*picture, degree);
            const VQBImageInfo info = LosslessInfo(format.format, 37, 21, format.bits, -4,
                                                   VQBImageInfo::kVersionAdaptive, degree);
            const std::vector<std::uint8_t> bytes = Encode(info, *picture);
            for (const std::uint32_t mask : zektest::kProcessorMasks) {
                zektest::ProcessorMaskScope scope(mask);
                ImagePtr decoded = MakeImage(format.format, 37, 21, format.bits);
                ASSERT_EQ(Decode(info, bytes, decoded.get()), kbxErrorSuccess);
                ASSERT_EQ(ComparePixels(*picture, *decoded, format.comparedBytes), "")
                    << format.name << " degree " << degree << " " << zektest::MaskName(mask);
            }
        }
    }
}

} // namespace
