#pragma once
// Shared set-up of the colour-stage tests: textures with known texels, a render
// primitive whose mapping gives chosen texel coordinates, and a hand-filled row loop
// over a span buffer with a guard pair behind the span.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/image_info.h"
#include "graphics/processor.h"
#include "model/surface_attribute.h"
#include "render/detail/row_loop.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "render/render_primitive.h"
#include "tests/support/test_support.h"

namespace texspantest {

struct ImageDeleter {
    void operator()(ZEKImageInfo* image) const { (void)DeleteImageBuffer(image); }
};
using Image = std::unique_ptr<ZEKImageInfo, ImageDeleter>;

// A 32-bit texture (RGB, or RGB with alpha) whose texel (x, y) is texel(x, y).
inline Image MakeTexture(std::int32_t width, std::int32_t height, bool alpha,
                         const std::function<std::uint32_t(int, int)>& texel) {
    Image image(CreateImageBuffer(alpha ? 0x04000001u : 1u, width, height, 32, 0));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(SetImagePixel(image.get(), x, y, texel(x, y)), 0);
        }
    }
    return image;
}

// Every texel tells where it is: blue = column, green = row, red = a mix.
inline std::uint32_t WhereTexel(int x, int y) {
    return static_cast<std::uint32_t>((x & 0xFF) | (y & 0xFF) << 8 |
                                      ((x * 7 + y * 3 + 1) & 0xFF) << 16);
}

inline constexpr float kDistance = 100.0f; // d; the picture centre is (0, 0)

// A plane facing the eye at depth kDistance with texel axes along x and y: at row
// y, u = u0 + step * x and v = v0 + step * y. Steps of powers of two keep it exact.
inline void FacingPlane(E3DRenderPrimitive& p, float u0, float v0, float step = 1.0f) {
    const float s = 1.0f / step;
    p.du = E3DVector{s, 0, 0, 0};
    p.dv = E3DVector{0, s, 0, 0};
    p.origin = E3DVector{-u0 * s, -v0 * s, kDistance, 0};
}

// Channels of a colour word as 8.7 accumulators.
inline void SetWord(std::int16_t* lanes, std::uint32_t word) {
    for (int c = 0; c < 3; ++c) {
        lanes[c] = static_cast<std::int16_t>(((word >> (8 * c)) & 0xFF) * 128);
    }
    lanes[3] = 0;
}

// The colour stages run directly on a row loop: one family, one span buffer.
class SpanRig {
public:
    explicit SpanRig(std::uint32_t mask) : sse_((mask & RTW_PROCESSOR_SSE) != 0) {
        rc_.cx = 0;
        rc_.cy = 0;
        rc_.d = kDistance;
        SetSpan(0, 1);
        SetWords(0xFFFFFF, 0);
    }

    bool sse() const { return sse_; }
    E3DRenderPrimitive& primitive() { return primitive_; }
    E3DRowLoop& loop() { return loop_; }
    E3DRenderContext& context() { return rc_; }

    // Row y, columns leftX..rightX; the buffer is filled with a marker, and one
    // guard pair follows the pairs the stage may fill.
    void SetSpan(std::int32_t leftX, std::int32_t rightX, std::int32_t y = 0) {
        loop_.y = y;
        loop_.leftX = leftX;
        loop_.rightX = rightX;
        loop_.evenLeft = leftX & ~1;
        loop_.evenRight = (rightX + 2) & ~1;
        const std::size_t pairs = static_cast<std::size_t>((loop_.evenRight - loop_.evenLeft) / 2);
        span_.assign(pairs + 1, Marker());
        loop_.span = span_.data();
    }
    static E3DSpanPair Marker() {
        return E3DSpanPair{{0xCDCDCDCD, 0xCDCDCDCD}, {0xCDCDCDCD, 0xCDCDCDCD}, {-7.0f, -7.0f}};
    }

    // Constant colour words along the span.
    void SetWords(std::uint32_t word0, std::uint32_t word1) {
        SetWord(loop_.gouraud, word0);
        SetWord(loop_.gouraud + 4, word1);
        for (auto& step : loop_.gouraudStep) {
            step = 0;
        }
    }

    void SetTextures(ZEKImageInfo* diffuse, ZEKImageInfo* emission = nullptr,
                     std::int32_t degree = 0) {
        primitive_.texture = diffuse;
        primitive_.emission = emission;
        primitive_.emissionDegree = degree;
    }

    // Loads the registers and runs the stage that the flags choose.
    void Run(std::uint32_t surfaceFlags) {
        bool drawNothing = true;
        ASSERT_EQ(LoadTextureRegisters(loop_, rc_, primitive_, &drawNothing), 0);
        ASSERT_FALSE(drawNothing);
        const bool alpha = (primitive_.texture->format & 0x04000000u) != 0;
        E3DSpanRoutineFn stage = ChooseTextureColourStage(sse_, false, surfaceFlags, alpha,
                                                          primitive_.emission != nullptr);
        ASSERT_NE(stage, nullptr);
        stage(loop_);
    }

    // The span-buffer entries of column x.
    std::uint32_t Word0(std::int32_t x) const { return Pair(x).word0[Slot(x)]; }
    std::uint32_t Word1(std::int32_t x) const { return Pair(x).word1[Slot(x)]; }
    float Depth(std::int32_t x) const { return Pair(x).depth[Slot(x)]; }
    const E3DSpanPair& PairAt(std::size_t index) const { return span_[index]; }
    std::size_t PairCount() const { return span_.size() - 1; }

private:
    const E3DSpanPair& Pair(std::int32_t x) const {
        return span_.at(static_cast<std::size_t>((x - loop_.evenLeft) / 2));
    }
    int Slot(std::int32_t x) const { return (x - loop_.evenLeft) & 1; }

    bool sse_;
    E3DRenderContext rc_{};
    E3DRenderPrimitive primitive_{};
    E3DRowLoop loop_{};
    std::vector<E3DSpanPair> span_;
};

// The combination rule of each family: c = min(255, ((texel * w0) >> 8) + w1), where
// the plain family leaves the texel unchanged for a white w0.
inline std::uint32_t Combined(std::uint32_t texel, std::uint32_t w0, std::uint32_t w1, bool sse) {
    const bool white = (w0 & 0xFFFFFF) == 0xFFFFFF;
    std::uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t t = (texel >> (8 * c)) & 0xFF;
        const std::uint32_t m = (w0 >> (8 * c)) & 0xFF;
        const std::uint32_t a = (w1 >> (8 * c)) & 0xFF;
        const std::uint32_t scaled = (white && !sse) ? t : (t * m) >> 8;
        const std::uint32_t sum = scaled + a;
        out |= (sum > 255 ? 255 : sum) << (8 * c);
    }
    return out;
}

inline std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// A texture of the fused-stage tests and where a facing plane puts its texels.
struct TextureCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    float u0; // texel coordinates at column 0 of row 0
    float v0;
    float step;
    float tilt; // Du.z: the depth changes along the row
};

// The flags of every stage that may go with the opaque writer, emission included.
struct StageCase {
    std::uint32_t flags;
    bool emission;
};

inline constexpr StageCase kOpaqueStages[] = {
    {0, false},
    {kSurfaceInterpolation, false},
    {kSurfaceTiling, false},
    {kSurfaceTiling, true},
    {kSurfaceTiling | kSurfaceInterpolation, false},
    {kSurfaceTiling | kSurfaceInterpolation, true},
};

} // namespace texspantest
