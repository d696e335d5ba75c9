// A texture samples the same texels however its rows lie in memory: top-down,
// bottom-up (negative stride) or far apart (a stride too large for 16-bit offsets),
// for every colour stage, on random textures of odd sizes with coordinates across
// their edges, each table under both processor masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "model/surface_attribute.h"
#include "render/texture_span.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::FacingPlane;
using texspantest::Hex;
using texspantest::Image;
using texspantest::MakeTexture;
using texspantest::SpanRig;

constexpr std::uint32_t kTile = kSurfaceTiling;
constexpr std::uint32_t kSmooth = kSurfaceInterpolation;
// Wider than 32767 pixels: the rows lie more than 16 bits of pixels apart.
constexpr std::int32_t kWideStride = 33000;

// The parameter is a processor mask, which the test hands on to SpanRig, so the whole table of
// sizes and stages runs once for each mask.
class TextureLayout : public testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Families, TextureLayout, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

// Gives the largest 2^k - 1 that does not exceed `size`, for a size of at least 1. For 5 the power
// stops at 4, since 8 > 6, and the mask is 3; 63 and 64 both give 63, and 1 gives 1.
std::int32_t MaskFor(std::int32_t size) {
    std::int32_t power = 1;
    while (power * 2 <= size + 1) {
        power *= 2;
    }
    return power - 1;
}

// One texture's pixels in three layouts.
struct Layouts {
    Image topDown;
    Image bottomUp;
    Image wide;              // owns the rows of `farApart`
    ZEKImageInfo farApart{}; // the top-left corner of `wide` as a texture of its own

    Layouts(std::int32_t width, std::int32_t height, bool alpha, std::mt19937& random) {
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(width * height));
        for (auto& t : texels) {
            // The generator fills all 32 bits, so the top byte is random too, even for a texture
            // made without alpha.
            t = static_cast<std::uint32_t>(random());
        }
        const auto at = [&](int x, int y) {
            return texels[static_cast<std::size_t>(y * width + x)];
        };
        topDown = MakeTexture(width, height, alpha, at);
        // stored upside down, then seen the other way round
        bottomUp =
            MakeTexture(width, height, alpha, [&](int x, int y) { return at(x, height - 1 - y); });
        // With height 3, row 0 was filled from source row 2. After the flip that row reads as row
        // 2 again, so (x, y) gives at(x, y) as in `topDown`.
        FlipImageRows(bottomUp.get());
        // The format comes from `topDown`, so alpha is treated alike in every layout.
        wide.reset(CreateImageBuffer(topDown->format, kWideStride, height, 32, 0));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // EXPECT rather than ASSERT, because a fatal assertion returns and cannot be used
                // in a constructor.
                EXPECT_EQ(SetImagePixel(wide.get(), x, y, at(x, y)), 0);
            }
        }
        // The copy shares the pixels and stride of `wide`, so it must not outlive it. Width and
        // mask still describe 33000 columns and are replaced below; the height is already right.
        farApart = *wide;
        farApart.width = width;
        farApart.widthMask = MaskFor(width);
    }
};

struct SizeCase {
    std::int32_t width;
    std::int32_t height;
    float u0;
    float v0;
    float step;
};

// The sizes include both sides of a power of two (63 and 64). Some starts lie more than a whole
// width outside, such as -70.2 on 63 columns, and the last case steps backwards.
constexpr SizeCase kSizes[] = {
    {1, 1, 0.4f, -0.3f, 0.6f},    {2, 3, -1.7f, 0.2f, 0.45f},    {5, 7, 3.6f, -2.5f, 0.33f},
    {64, 64, 60.3f, 62.8f, 0.9f}, {63, 33, -70.2f, 31.4f, 1.7f}, {100, 9, 95.5f, 8.5f, -0.25f},
};

struct StageCase {
    std::uint32_t flags;
    bool alpha;
    bool emission;
};

// The four flag combinations each come with and without alpha. Emission is paired only with tiling
// and never with alpha.
constexpr StageCase kStages[] = {
    {0, false, false},
    {0, true, false},
    {kSmooth, false, false},
    {kSmooth, true, false},
    {kTile, false, false},
    {kTile, false, true},
    {kTile, true, false},
    {kTile | kSmooth, false, false},
    {kTile | kSmooth, false, true},
    {kTile | kSmooth, true, false},
};

TEST_P(TextureLayout, RowsAnywhereSampleTheSameTexels) {
    std::mt19937 random(151226);
    for (const SizeCase& size : kSizes) {
        for (const StageCase& stage : kStages) {
            SCOPED_TRACE(testing::Message()
                         << size.width << "x" << size.height << " flags " << Hex(stage.flags)
                         << (stage.alpha ? " alpha" : "") << (stage.emission ? " emission" : ""));
            Layouts diffuse(size.width, size.height, stage.alpha, random);
            // Two columns wider than the diffuse texture, so a stage that used the diffuse width
            // or mask for the glow would show up. It is built even for stages without emission.
            Layouts glow(size.width + 2, size.height, false, random);
            std::vector<E3DSpanPair> spans[3];
            const ZEKImageInfo* diffuses[3] = {diffuse.topDown.get(), diffuse.bottomUp.get(),
                                               &diffuse.farApart};
            const ZEKImageInfo* glows[3] = {glow.topDown.get(), glow.bottomUp.get(),
                                            &glow.farApart};
            for (int layout = 0; layout < 3; ++layout) {
                SpanRig rig(GetParam());
                rig.SetTextures(const_cast<ZEKImageInfo*>(diffuses[layout]),
                                stage.emission ? const_cast<ZEKImageInfo*>(glows[layout]) : nullptr,
                                40);
                FacingPlane(rig.primitive(), size.u0, size.v0, size.step);
                // Tilts the plane so that depth changes along the row; set after FacingPlane,
                // which prepares the same primitive.
                rig.primitive().du.z = 0.003f;
                rig.SetSpan(-3, 40, 2);
                rig.SetWords(0xC0A080, 0x102030);
                rig.Run(stage.flags);
                for (std::size_t i = 0; i < rig.PairCount(); ++i) {
                    // The pairs are copied out because the rig lasts for one layout only.
                    spans[layout].push_back(rig.PairAt(i));
                }
            }
            for (int layout = 1; layout < 3; ++layout) {
                // Fatal, since the loop below indexes both vectors by the size of the first.
                ASSERT_EQ(spans[layout].size(), spans[0].size());
                for (std::size_t i = 0; i < spans[0].size(); ++i) {
                    // Compares bits, so 0.0 and -0.0 count as different depths. The message prints
                    // word 1 only: if those values agree, the difference is elsewhere in the pair,
                    // such as in its depths.
                    EXPECT_EQ(std::memcmp(&spans[layout][i], &spans[0][i], sizeof(E3DSpanPair)), 0)
                        << "layout " << layout << " pair " << i << ": word 1 "
                        << Hex(spans[layout][i].word1[0]) << " " << Hex(spans[layout][i].word1[1])
                        << " top-down " << Hex(spans[0][i].word1[0]) << " "
                        << Hex(spans[0][i].word1[1]);
                }
            }
        }
    }
}

} // namespace
