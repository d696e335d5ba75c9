#pragma once
// Pictures, headers and the encode / decode round trip shared by the image codec
// tests.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/encode_context.h"
#include "codec/encoder.h"
#include "codec/vqb_records.h"
#include "entropy_streams.h"
#include "graphics/image_info.h"

namespace codectest {

struct ImageDeleter {
    void operator()(ZEKImageInfo* info) const { (void)DeleteImageBuffer(info); }
};
using ImagePtr = std::unique_ptr<ZEKImageInfo, ImageDeleter>;

inline ImagePtr MakeImage(std::uint32_t format, std::int32_t width, std::int32_t height,
                          std::int32_t bits) {
    return ImagePtr(CreateImageBuffer(format, width, height, bits, 0));
}

inline std::uint32_t RowBytes(const ZEKImageInfo& image) {
    return static_cast<std::uint32_t>(image.width * image.bitsPerPixel / 8);
}

inline std::uint8_t* Row(const ZEKImageInfo& image, std::int32_t y) {
    return image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride;
}

// Fills a picture with smooth gradients, noise and flat patches, so that every
// prediction, channel step and scan order gets its chance. 16-bit pixels keep bit 15
// clear (the format has no use for it and the decoder writes 0 there).
inline void FillPicture(ZEKImageInfo& image, std::uint32_t seed) {
    std::uint32_t r = seed * 2654435761u + 1;
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = Row(image, y);
        for (std::uint32_t i = 0; i < RowBytes(image); ++i) {
            r = r * 1103515245u + 12345u;
            const std::uint32_t noise = (r >> 16) & 7;
            const std::uint32_t x = i / 3;
            std::uint8_t v = static_cast<std::uint8_t>(x * 3 + y * 5 + (i % 3) * 40 + noise);
            if (((x / 11) + (y / 7)) % 4 == 0) {
                v = static_cast<std::uint8_t>(seed + (i % 4)); // flat patch
            }
            if ((r >> 8) % 97 == 0) {
                v = static_cast<std::uint8_t>(r >> 24); // outlier
            }
            row[i] = v;
        }
        if (image.bitsPerPixel == 16) {
            for (std::int32_t x = 0; x < image.width; ++x) {
                row[2 * x + 1] &= 0x7F;
            }
        }
    }
}

// Empty string when both pictures hold the same pixel bytes; otherwise the first
// differing pixel.
inline std::string ComparePixels(const ZEKImageInfo& expected, const ZEKImageInfo& actual,
                                 std::uint32_t pixelBytes = 0) {
    const std::uint32_t bytes = pixelBytes != 0 ? pixelBytes : expected.bitsPerPixel / 8;
    for (std::int32_t y = 0; y < expected.height; ++y) {
        for (std::int32_t x = 0; x < expected.width; ++x) {
            const std::uint8_t* e = Row(expected, y) + x * (expected.bitsPerPixel / 8);
            const std::uint8_t* a = Row(actual, y) + x * (actual.bitsPerPixel / 8);
            if (std::memcmp(e, a, bytes) != 0) {
                std::string s = "first difference at (" + std::to_string(x) + ", " +
                                std::to_string(y) + "): expected";
                for (std::uint32_t b = 0; b < bytes; ++b) {
                    s += " " + std::to_string(e[b]);
                }
                s += ", got";
                for (std::uint32_t b = 0; b < bytes; ++b) {
                    s += " " + std::to_string(a[b]);
                }
                return s;
            }
        }
    }
    return "";
}

inline VQBImageInfo LosslessInfo(std::uint32_t format, std::int32_t width, std::int32_t height,
                                 std::uint32_t bits, std::int32_t code,
                                 std::uint32_t version = VQBImageInfo::kVersion,
                                 std::uint32_t degree = 3) {
    VQBImageInfo info;
    info.version = version;
    info.transformation = VQBImageInfo::kLossless;
    info.entropyCode = code;
    info.format = format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    info.blockingDegree = degree;
    return info;
}

// Encodes `image` under `info` into bytes; fails the test on an error.
inline std::vector<std::uint8_t> Encode(const VQBImageInfo& info, const ZEKImageInfo& image,
                                        std::uint32_t flags = 0) {
    KAPRAEncoder encoder;
    EXPECT_EQ(encoder.Initialize(info), kbxErrorSuccess);
    KAPRAEncodeContext context(65536);
    ByteSink sink;
    context.AttachCallback(ByteSink::Write, &sink);
    EXPECT_EQ(encoder.EncodeImage(&image, &context, flags), kbxErrorSuccess);
    return sink.bytes;
}

// Decodes `bytes` (from an exact-size copy) into `image`; returns DecodeImage's result,
// or 99 when Initialize refuses the header.
inline KBXError Decode(const VQBImageInfo& info, const std::vector<std::uint8_t>& bytes,
                       ZEKImageInfo* image, std::uint32_t flags = 0) {
    KAPRADecoder decoder;
    if (decoder.Initialize(info) != kbxErrorSuccess) {
        return 99;
    }
    ByteSource source(bytes);
    KAPRADecodeContext context(65536);
    context.AttachCallback(ByteSource::Read, &source);
    return decoder.DecodeImage(image, &context, flags);
}

} // namespace codectest
