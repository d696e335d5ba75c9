#pragma once
// Pixel comparisons for image tests: a failure names the first differing pixel and
// its coordinates instead of dumping the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "graphics/image_info.h"

namespace zektest {

// Compares every pixel of `image` (raw values from GetImagePixel, row by row) with
// `expected` (width x height values), under `mask`.
inline ::testing::AssertionResult PixelsEqual(const ZEKImageInfo* image,
                                              const std::vector<std::uint32_t>& expected,
                                              std::uint32_t mask = 0xFFFFFFFFu) {
    if (image == nullptr) {
        return ::testing::AssertionFailure() << "no image";
    }
    const auto count = static_cast<std::size_t>(image->width) * image->height;
    if (expected.size() != count) {
        return ::testing::AssertionFailure()
               << "expected " << expected.size() << " pixels, image has " << count;
    }
    for (std::int32_t y = 0; y < image->height; ++y) {
        for (std::int32_t x = 0; x < image->width; ++x) {
            const std::uint32_t got = GetImagePixel(image, x, y) & mask;
            const std::uint32_t want =
                expected[static_cast<std::size_t>(y) * image->width + x] & mask;
            if (got != want) {
                std::ostringstream text;
                text << "first difference at (" << x << ", " << y << "): got 0x" << std::hex << got
                     << ", expected 0x" << want;
                return ::testing::AssertionFailure() << text.str();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Fills an image from row-major raw values.
inline void SetPixels(ZEKImageInfo* image, const std::vector<std::uint32_t>& values) {
    for (std::int32_t y = 0; y < image->height; ++y) {
        for (std::int32_t x = 0; x < image->width; ++x) {
            static_cast<void>(
                SetImagePixel(image, x, y, values[static_cast<std::size_t>(y) * image->width + x]));
        }
    }
}

// Owns a full image for a test.
struct ImageHolder {
    ZEKImageInfo* info;
    ImageHolder(std::uint32_t format, std::int32_t w, std::int32_t h, std::int32_t bits)
        : info(CreateImageBuffer(format, w, h, bits, 0)) {}
    ~ImageHolder() { static_cast<void>(DeleteImageBuffer(info)); }
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    ZEKImageInfo* operator->() const { return info; }
    ZEKImageInfo* get() const { return info; }
};

} // namespace zektest
