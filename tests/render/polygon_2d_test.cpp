// DrawPolygon2D: screen-space polygons drawn through the pipeline.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/detail/texture_registers.h"
#include "render/rasterizer.h"
#include "render/render_context.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::int32_t kWidth = 16;
constexpr std::int32_t kHeight = 8;
// The view centre (8, 4) is also the middle of the 16 by 8 target, so the centred case gives the
// same pixels measured from either: its point (-6, -3) lands on (2, 1).
constexpr float kView[3] = {8.0f, 4.0f, 100.0f};

// Draws into a small target and depth image under the processor mask given by the parameter. SetUp
// installs the mask before it creates the context, so that the context is built under it. TearDown
// runs before the members are destroyed, so the context is released while the mask and both images
// still exist.
class Polygon2D : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
        ASSERT_EQ(rc_->ops.BeginFrame(rc_, target_.get(), nullptr, depth_.get(), kView), 0);
        // A polygon at depth 5 passes the test against this fill. PlacesThePointsOnScreen compares
        // with the same value afterwards to show that its draws left the depth image alone.
        zektest::SetPixels(depth_.get(), std::vector<std::uint32_t>(kWidth * kHeight, 0x7F000000));
    }
    void TearDown() override { rc_->ops.ReleaseContext(rc_); }
    bool Sse() const { return GetParam() != zektest::kPlainMask; }

    // `colour` on the pixels (2, 1) .. (8, 4), 0 elsewhere.
    std::vector<std::uint32_t> Box(std::uint32_t colour) const {
        std::vector<std::uint32_t> all(kWidth * kHeight, 0);
        for (std::int32_t y = 1; y <= 4; ++y) {
            // The quads span x 2 to 8 and y 1 to 5, yet column 8 belongs to the expected box and
            // row 5 does not, which makes 7 columns by 4 rows.
            for (std::int32_t x = 2; x <= 8; ++x) {
                all[static_cast<std::size_t>(y * kWidth + x)] = colour;
            }
        }
        return all;
    }

    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    zektest::ImageHolder target_{1, kWidth, kHeight, 32};
    zektest::ImageHolder depth_{0x00002005, kWidth, kHeight, 32};
    E3DRenderContext* rc_ = nullptr;
};

// Gives one quad in three ways, and each must fill the same box. In the transformed case the first
// and fourth floats scale and the last two shift: (3, 2) becomes (3 * 2 + 2, 2 * 2 + 1) = (8, 5).
TEST_P(Polygon2D, PlacesThePointsOnScreen) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::vector<E3DPolygon2DPoint> points;
        std::vector<float> transform;
    };
    const std::uint32_t c0 = 0;
    const std::uint32_t c1 = 0x123456;
    const Case cases[] = {
        {"screen pixels",
         0,
         {{2, 1, 0, 0, c0, c1}, {8, 1, 0, 0, c0, c1}, {8, 5, 0, 0, c0, c1}, {2, 5, 0, 0, c0, c1}},
         {}},
        {"centred",
         kE3DPolygon2DCentred,
         {{-6, -3, 0, 0, c0, c1},
          {0, -3, 0, 0, c0, c1},
          {0, 1, 0, 0, c0, c1},
          {-6, 1, 0, 0, c0, c1}},
         {}},
        {"transformed",
         kE3DPolygon2DTransform,
         {{0, 0, 0, 0, c0, c1}, {3, 0, 0, 0, c0, c1}, {3, 2, 0, 0, c0, c1}, {0, 2, 0, 0, c0, c1}},
         {2, 0, 0, 2, 2, 1}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or a draw that does nothing would pass on the box left by the
        // case before it.
        zektest::SetPixels(target_.get(), std::vector<std::uint32_t>(kWidth * kHeight, 0));
        E3DPolygon2D d{};
        d.flags = c.flags;
        d.count = static_cast<std::uint32_t>(c.points.size());
        d.points = c.points.data();
        d.transform = c.transform.empty() ? nullptr : c.transform.data();
        d.depth = 5.0f;
        EXPECT_EQ(rc_->ops.DrawPolygon2D(rc_, &d), 0) << c.name;
        EXPECT_TRUE(zektest::PixelsEqual(target_.get(), Box(c1), 0xFFFFFF)) << c.name;
    }
    // the default surface keeps no depth
    EXPECT_TRUE(zektest::PixelsEqual(depth_.get(),
                                     std::vector<std::uint32_t>(kWidth * kHeight, 0x7F000000)));
    // DrawPolygon2D takes no heap from its caller, so after the draws the context must hold one
    // itself.
    EXPECT_NE(rc_->stackHeap, nullptr);
}

// The points carry colour 0, so the green has to come from the surface's add colour. The red
// polygon at depth 9 stays hidden only if the first draw also stored its depth 5, so the test
// covers depth writes as well as the comparison.
TEST_P(Polygon2D, ACallersSurfaceTakesPartInTheDepthTest) {
    E3DSurfaceAttribute surface{};
    surface.multiplyColour = 0;
    surface.addColour = 0x00FF00;
    const std::vector<E3DPolygon2DPoint> points = {
        {2, 1, 0, 0, 0, 0}, {8, 1, 0, 0, 0, 0}, {8, 5, 0, 0, 0, 0}, {2, 5, 0, 0, 0, 0}};
    E3DPolygon2D d{0, 4, points.data(), nullptr, &surface, nullptr, 5.0f, 0};
    ASSERT_EQ(rc_->ops.DrawPolygon2D(rc_, &d), 0);
    EXPECT_TRUE(zektest::PixelsEqual(target_.get(), Box(0x00FF00), 0xFFFFFF));
    // the same polygon farther back stays hidden
    surface.addColour = 0xFF0000;
    d.depth = 9.0f;
    ASSERT_EQ(rc_->ops.DrawPolygon2D(rc_, &d), 0);
    EXPECT_TRUE(zektest::PixelsEqual(target_.get(), Box(0x00FF00), 0xFFFFFF));
}

TEST_P(Polygon2D, RefusesWhatIsNoPolygon) {
    const std::vector<E3DPolygon2DPoint> points(3);
    E3DPolygon2D two{0, 2, points.data(), nullptr, nullptr, nullptr, 5.0f, 0};
    E3DPolygon2D none{0, 3, nullptr, nullptr, nullptr, nullptr, 5.0f, 0};
    EXPECT_EQ(rc_->ops.DrawPolygon2D(rc_, nullptr), kbxErrorInvalidParameter);
    EXPECT_EQ(rc_->ops.DrawPolygon2D(rc_, &two), kbxErrorInvalidParameter);
    EXPECT_EQ(rc_->ops.DrawPolygon2D(rc_, &none), kbxErrorInvalidParameter);
    // all points on one spot: the pipeline rejects it, nothing is drawn
    E3DPolygon2D spot{0, 3, points.data(), nullptr, nullptr, nullptr, 5.0f, 0};
    // Three equal points pass the parameter check, and their later rejection still returns 0. The
    // error code is kept for a null description, null points or fewer than three points.
    EXPECT_EQ(rc_->ops.DrawPolygon2D(rc_, &spot), 0);
    EXPECT_TRUE(
        zektest::PixelsEqual(target_.get(), std::vector<std::uint32_t>(kWidth * kHeight, 0)));
}

TEST_P(Polygon2D, MapsATextureOntoTheScreenPoints) {
    if (ChooseTextureColourStage(false, false, 0, false, false) == nullptr) {
        GTEST_SKIP() << "texture colour stages not built";
    }
    zektest::ImageHolder texture(1, 4, 4, 32);
    std::vector<std::uint32_t> texels(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Sixteen distinct greys from 15 to 240, so a swapped or shifted texel shows up and no
        // channel overflows into the next.
        texels[i] = 0x0F0F0Fu * (i + 1);
    }
    zektest::SetPixels(texture.get(), texels);
    // texel (u, v) on pixel (4 + u, 2 + v)
    const std::vector<E3DPolygon2DPoint> points = {
        {4, 2, 0, 0, 0, 0}, {8, 2, 4, 0, 0, 0}, {8, 6, 4, 4, 0, 0}, {4, 6, 0, 4, 0, 0}};
    E3DPolygon2D d{0, 4, points.data(), nullptr, nullptr, texture.get(), 5.0f, 0};
    ASSERT_EQ(rc_->ops.DrawPolygon2D(rc_, &d), 0);
    for (std::int32_t v = 0; v < 4; ++v) {
        for (std::int32_t u = 0; u < 4; ++u) {
            const std::uint32_t t = texels[static_cast<std::size_t>(4 * v + u)];
            // white multiplier: the plain family adds the texel as it is, the SSE
            // family multiplies by 255 / 256
            const std::uint32_t c = t & 0xFF;
            // For a nonzero channel c, (c * 255) >> 8 is c - 1: the first texel 15 gives 3825 >> 8
            // = 14, and the last, 240, gives 239.
            const std::uint32_t expected = Sse() ? ((c * 255) >> 8) * 0x010101u : t;
            EXPECT_EQ(GetImagePixel(target_.get(), 4 + u, 2 + v) & 0xFFFFFF, expected)
                << u << ", " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Polygon2D, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

} // namespace
