// The bilinear sampling of the SSE textured stages, four pixels at a time, against
// the rule worked out per pixel and channel: the 16.16 split, the neighbours clamped
// or wrapped, 15-bit fractions, flooring lerps. Groups are chosen so that each way of
// fetching is taken: every right and lower neighbour next to its texel, lower rows
// clamped or wrapped, columns clamped or wrapped; textures with short rows (compact)
// and with strides that only scalar addresses reach, top-down and bottom-up.
// Only the SSE family smooths, so these helpers have no plain twin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/detail/texture_sample_sse.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using render::detail::MakeSseTexelFetch;
using render::detail::SseBilinear;
using render::detail::SseQuad;
using render::detail::SseSmooth;
using render::detail::SseSmoothCompact;
using render::detail::SseSplit;
using render::detail::SseTexelFetch;
using texspantest::Hex;

// A texture in its own memory: `strideBytes` between rows, negative for a bottom-up
// picture (its top row then lies last in memory).
class Texture {
public:
    Texture(std::int32_t width, std::int32_t height, std::int32_t strideBytes, std::uint32_t seed)
        : width_(width), height_(height), stride_(strideBytes) {
        const std::int32_t rowBytes = strideBytes < 0 ? -strideBytes : strideBytes;
        bytes_.resize(static_cast<std::size_t>(rowBytes) * height + 8);
        std::mt19937 random(seed);
        for (auto& b : bytes_) {
            b = static_cast<std::uint8_t>(random());
        }
        top_ = bytes_.data() +
               (strideBytes < 0 ? static_cast<std::size_t>(rowBytes) * (height - 1) : 0);
    }

    E3DTextureImage Image() {
        E3DTextureImage image{};
        image.widthMask = static_cast<std::uint16_t>(Mask(width_));
        image.heightMask = static_cast<std::uint16_t>(Mask(height_));
        image.width = width_;
        image.height = height_;
        image.bytesPerPixel = 4;
        image.stride = stride_;
        image.pixels = top_;
        return image;
    }

    std::uint32_t Texel(std::int32_t column, std::int32_t row) const {
        std::uint32_t t;
        std::memcpy(&t, top_ + static_cast<std::ptrdiff_t>(row) * stride_ + column * 4, 4);
        return t;
    }

    // 2^k - 1 for the largest 2^k not above size + 1
    static std::int32_t Mask(std::int32_t size) {
        std::int32_t p = 1;
        while (p * 2 <= size + 1) {
            p *= 2;
        }
        return p - 1;
    }

    std::int32_t width_;
    std::int32_t height_;

private:
    std::int32_t stride_;
    std::vector<std::uint8_t> bytes_;
    std::uint8_t* top_;
};

std::int32_t Index(std::int64_t i, std::int32_t size, bool wrap) {
    if (wrap) {
        i &= Texture::Mask(size);
    } else if (i < 0) {
        i = 0;
    }
    return static_cast<std::int32_t>(i < size - 1 ? i : size - 1);
}

// The smoothed texel at (u, v), worked out for one pixel.
std::uint32_t Expected(const Texture& t, bool wrap, float u, float v) {
    const auto fixedU = static_cast<std::int32_t>(std::lrintf(u * 65536.0f));
    const auto fixedV = static_cast<std::int32_t>(std::lrintf(v * 65536.0f));
    const std::int32_t u0 = fixedU >> 16; // flooring
    const std::int32_t v0 = fixedV >> 16;
    const int fu = (fixedU & 0xFFFF) >> 1;
    const int fv = (fixedV & 0xFFFF) >> 1;
    const std::int32_t c0 = Index(u0, t.width_, wrap);
    const std::int32_t c1 = Index(std::int64_t{u0} + 1, t.width_, wrap);
    const std::int32_t r0 = Index(v0, t.height_, wrap);
    const std::int32_t r1 = Index(std::int64_t{v0} + 1, t.height_, wrap);
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const auto ch = [&](std::int32_t x, std::int32_t y) {
            return static_cast<int>((t.Texel(x, y) >> (8 * c)) & 0xFF);
        };
        const int top = ch(c0, r0) + (((ch(c1, r0) - ch(c0, r0)) * fu) >> 15);
        const int bottom = ch(c0, r1) + (((ch(c1, r1) - ch(c0, r1)) * fu) >> 15);
        out |= static_cast<std::uint32_t>(top + (((bottom - top) * fv) >> 15)) << (8 * c);
    }
    return out;
}

// Pixel i of a quad as a texel word (its four 16-bit channels are 0..255).
std::uint32_t Pixel(const SseQuad& q, int i) {
    alignas(16) std::uint16_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), q.low);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), q.high);
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        EXPECT_LE(lanes[4 * i + c], 255) << "pixel " << i << " channel " << c;
        out |= static_cast<std::uint32_t>(lanes[4 * i + c] & 0xFF) << (8 * c);
    }
    return out;
}

struct TextureCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t padBytes; // beyond width * 4; 2 leaves rows that no pixel offset reaches
    bool bottomUp;
    bool compact; // what the fetch constants must say
};

constexpr TextureCase kTextures[] = {
    {"one_texel", 1, 1, 0, false, true},
    {"odd_3x5", 3, 5, 0, false, true},
    {"17x64_padded_bottom_up", 17, 64, 12, true, true},
    {"255x3", 255, 3, 4, false, true},
    {"64x64", 64, 64, 0, true, true},
    {"odd_stride_5x7", 5, 7, 2, false, false},
    {"odd_stride_64x9_bottom_up", 64, 9, 6, true, false},
};

// Four pixels of a group as fractions of the texture's size plus texel offsets, so
// that each group lands on the same kind of place on every texture.
struct GroupCase {
    const char* name;
    float at[4][4]; // per pixel: u = a * width + b, v = c * height + d
};

constexpr GroupCase kGroups[] = {
    {"inside",
     {{0, 0.25f, 0, 0.5f}, {0, 1.75f, 0, 0.125f}, {0, 0.5f, 0, 0.0f}, {0, 0.0f, 0, 0.99f}}},
    {"last_row_below",
     {{0, 0.3f, 1, -0.5f}, {0, 0.6f, 1, -0.25f}, {0, 0.1f, 1, -0.75f}, {0, 0.2f, 1, -0.01f}}},
    {"last_column_right",
     {{1, -0.5f, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {1, -0.25f, 0, 0.0f}, {0, 0.0f, 0, 0.25f}}},
    {"negative",
     {{0, -0.25f, 0, -0.5f}, {-1, 0.0f, 0, 0.5f}, {0, -3.4f, -2, 0.3f}, {0, -1.0f, 0, -1.0f}}},
    {"far_out", {{3, 0.7f, 0, 0.2f}, {0, 0.2f, 5, 0.9f}, {-4, 0.3f, -3, 0.6f}, {2, 0.5f, 2, 0.5f}}},
    {"whole_parts_at_16_bit_ends",
     {{0, 32767.5f, 0, 0.5f},
      {0, -32768.0f, 0, 0.5f},
      {0, 0.5f, 0, 32767.75f},
      {0, 32767.25f, 0, -32767.5f}}},
};

template <bool Wrap> SseQuad Sample(const SseTexelFetch& f, const SseBilinear& b) {
    return f.compact ? SseSmoothCompact<Wrap>(f, b) : SseSmooth<Wrap>(f, b);
}

TEST(TextureSampleSse, BilinearTexelsOfFourPixelsFollowTheRule) {
    std::uint32_t seed = 1;
    for (const TextureCase& tc : kTextures) {
        const std::int32_t stride = tc.width * 4 + tc.padBytes;
        Texture texture(tc.width, tc.height, tc.bottomUp ? -stride : stride, seed++);
        const E3DTextureImage image = texture.Image();
        const SseTexelFetch f = MakeSseTexelFetch(image);
        ASSERT_EQ(f.compact, tc.compact) << tc.name;
        for (const GroupCase& g : kGroups) {
            alignas(16) float u[4];
            alignas(16) float v[4];
            for (int i = 0; i < 4; ++i) {
                u[i] = g.at[i][0] * static_cast<float>(tc.width) + g.at[i][1];
                v[i] = g.at[i][2] * static_cast<float>(tc.height) + g.at[i][3];
            }
            const SseBilinear b = SseSplit(_mm_load_ps(u), _mm_load_ps(v));
            for (const bool wrap : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << tc.name << " " << g.name << (wrap ? " wrapped" : " clamped"));
                const SseQuad q = wrap ? Sample<true>(f, b) : Sample<false>(f, b);
                for (int i = 0; i < 4; ++i) {
                    EXPECT_EQ(Hex(Pixel(q, i)), Hex(Expected(texture, wrap, u[i], v[i])))
                        << "pixel " << i << " at " << u[i] << ", " << v[i];
                }
            }
        }
    }
}

// Random groups around and across the texture, both ways of fetching.
TEST(TextureSampleSse, RandomGroupsFollowTheRule) {
    std::mt19937 random(20261215);
    for (const TextureCase& tc : kTextures) {
        const std::int32_t stride = tc.width * 4 + tc.padBytes;
        Texture texture(tc.width, tc.height, tc.bottomUp ? -stride : stride, 77);
        const SseTexelFetch f = MakeSseTexelFetch(texture.Image());
        std::uniform_real_distribution<float> across(-1.5f, 2.5f);
        for (int n = 0; n < 200; ++n) {
            alignas(16) float u[4];
            alignas(16) float v[4];
            // a run along a row, as the mapping gives it, or scattered pixels
            const bool run = n % 2 == 0;
            const float step = across(random);
            for (int i = 0; i < 4; ++i) {
                u[i] = (run && i > 0) ? u[0] + step * static_cast<float>(i)
                                      : across(random) * static_cast<float>(tc.width);
                v[i] = (run && i > 0) ? v[0] + step * 0.25f * static_cast<float>(i)
                                      : across(random) * static_cast<float>(tc.height);
            }
            const SseBilinear b = SseSplit(_mm_load_ps(u), _mm_load_ps(v));
            for (const bool wrap : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << tc.name << " group " << n << (wrap ? " wrapped" : " clamped"));
                const SseQuad q = wrap ? Sample<true>(f, b) : Sample<false>(f, b);
                for (int i = 0; i < 4; ++i) {
                    ASSERT_EQ(Hex(Pixel(q, i)), Hex(Expected(texture, wrap, u[i], v[i])))
                        << "pixel " << i << " at " << u[i] << ", " << v[i];
                }
            }
        }
    }
}

} // namespace
