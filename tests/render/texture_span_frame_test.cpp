// Whole frames with textured polygons, through the scene object: the same picture
// and depth image whether one thread draws or two, smoothing only in the SSE family,
// and textures the colour stages cannot read left out.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "model/model_joint.h"
#include "model/polygon_model.h"
#include "model/surface_attribute.h"
#include "render/frame_presentation.h"
#include "render/render_polygon.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::Image;
using texspantest::MakeTexture;
using texspantest::WhereTexel;

// FirstDifference divides by this width to turn an index back into a column and row, so Render
// must store exactly this many pixels per row.
constexpr std::int32_t kWidth = 160;
constexpr std::int32_t kHeight = 120;
// The first two values are half the picture size, 160 / 2 and 120 / 2, so they have to change
// together with kWidth and kHeight.
constexpr float kView[3] = {80.0f, 60.0f, 200.0f};
// The top byte must stay zero: Render masks each pixel to 24 bits before comparing it with this
// value, and a set top byte would make every pixel count as drawn.
constexpr std::uint32_t kBackground = 0x203040;
constexpr std::uint32_t kFar = 0x7F000000;

struct Frame {
    std::vector<std::uint32_t> picture;
    std::vector<std::uint32_t> depth;
    std::size_t drawn = 0; // pixels that are not the background
};

// Three overlapping quads: a tilted one with tiling, smoothing and an emission
// texture; an alpha-textured one in front; a translucent clamped one.
class TexturedScene {
public:
    // The bit depth applies to the clamped texture alone; MakeTexture always creates 32 bits. In
    // the alpha texture the top byte grows with the column, from 0 to 31 * 8 = 248, and the
    // colours are WhereTexel with its axes swapped.
    explicit TexturedScene(std::uint32_t diffuseBits = 32)
        : tiled_(MakeTexture(64, 64, false, WhereTexel)),
          glow_(MakeTexture(16, 16, false, [](int x, int y) { return (x * 16u) << 16 | y * 8u; })),
          alpha_(MakeTexture(32, 32, true,
                             [](int x, int y) { return (x * 8u) << 24 | WhereTexel(y, x); })),
          clamped_(CreateImageBuffer(1, 40, 40, diffuseBits, 0)) {
        // The factors spread the colours without wrapping blue or green: 3 * 39 = 117 and 5 * 39 =
        // 195 both fit in a byte.
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                EXPECT_EQ(SetImagePixel(clamped_.get(), x, y, WhereTexel(3 * x, 5 * y)), 0);
            }
        }
        // All three surfaces ask for interpolation, but only the first adds tiling, so the other
        // two clamp.
        const std::uint32_t mapped = kSurfaceTextureMapping | kSurfaceInterpolation;
        Surface(tiled_surface_, mapped | kSurfaceTiling, tiled_.get(), glow_.get());
        tiled_surface_.emissionWeight = 128;
        Surface(alpha_surface_, mapped, alpha_.get(), nullptr);
        Surface(clamped_surface_, mapped, clamped_.get(), nullptr);
        clamped_surface_.transparency = 100;

        EXPECT_TRUE(model_.SetVertexCount(12));
        const E3DVector points[12] = {
            {-35, -25, -20, 0}, {5, -25, 20, 0},  {5, 25, 20, 0},  {-35, 25, -20, 0},
            {0, -20, 10, 0},    {30, -20, 10, 0}, {30, 20, 10, 0}, {0, 20, 10, 0},
            {-30, 0, 5, 0},     {10, 5, 15, 0},   {15, 30, 15, 0}, {-25, 28, 5, 0},
        };
        std::copy(points, points + 12, model_.GetVertices());
        // Every quad's coordinates run past its texture: 120 and 150 on 64 texels make the first
        // one repeat, while the other two start below zero and end beyond the far edge, which
        // exercises clamping on both sides.
        Quad(0, &tiled_surface_, 0.0f, 0.0f, 120.0f, 150.0f);
        Quad(4, &alpha_surface_, -5.0f, -5.0f, 70.0f, 70.0f);
        Quad(8, &clamped_surface_, -10.0f, -10.0f, 80.0f, 80.0f);
    }

    // One frame with the given render flags, drawn by one thread or split over two.
    Frame Render(std::uint32_t renderFlags, std::uint32_t processors) {
        // Each call makes new images and a new scene object, so frames from one TexturedScene can
        // be compared without traces of an earlier call. The images are declared before the scene
        // and therefore outlive it.
        Image target(CreateImageBuffer(1, kWidth, kHeight, 32, 0));
        Image depth(CreateImageBuffer(0x00002005, kWidth, kHeight, 32, 0));
        EXPECT_EQ(FillImage(target.get(), kBackground), 0);
        EXPECT_EQ(FillImage(depth.get(), kFar), 0);
        E3DRenderPolygon scene;
        scene.GetViewPoint().ResetTransform();
        EXPECT_EQ(scene.InitializeRenderer(target.get(), nullptr, depth.get(), kView, 65536, 16,
                                           processors),
                  0);
        E3DRenderContext* main = scene.GetMainContext();
        main->ops.SetRenderFlags(main, renderFlags);
        E3DModelJoint joint;
        joint.models.Add(&model_);
        EXPECT_EQ(scene.AddJoint(&joint, nullptr, 0), 0);
        // This also holds with the 24-bit texture: its quad is still counted as a primitive, and
        // is missing only from the drawn result.
        EXPECT_EQ(scene.GetPrimitiveCount(), 3u);
        EXPECT_EQ(scene.SortPrimitives(), 0);
        EXPECT_EQ(scene.Render(nullptr), 0);
        Frame frame;
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                // The top byte is dropped from colours, while depth values below are kept whole.
                const std::uint32_t colour = GetImagePixel(target.get(), x, y) & 0xFFFFFF;
                frame.picture.push_back(colour);
                frame.depth.push_back(GetImagePixel(depth.get(), x, y));
                frame.drawn += colour != kBackground;
            }
        }
        return frame;
    }

private:
    static void Surface(E3DSurfaceAttribute& s, std::uint32_t flags, ZEKImageInfo* diffuse,
                        ZEKImageInfo* emission) {
        s.flags = flags;
        s.multiplyColour = 0xE0E0E0;
        s.addColour = 0x101010;
        s.SetTexture(0, diffuse);
        s.SetTexture(1, emission);
        s.SetSwitchDistance(1.0e30f); // never the reduced textures
    }
    // Takes four consecutive vertices starting at `first`; the texture corners go round in the
    // same order as the points, so (u0, v0) belongs to the first and (u1, v1) to the third.
    void Quad(std::uint32_t first, E3DSurfaceAttribute* surface, float u0, float v0, float u1,
              float v1) {
        const E3DPolygonVertex e[4] = {{first, 0, u0, v0},
                                       {first + 1, 0, u1, v0},
                                       {first + 2, 0, u1, v1},
                                       {first + 3, 0, u0, v1}};
        EXPECT_TRUE(model_.AddPolygon(E3D_PRIM_TEXTURED, surface, 4, e));
    }

    // Surfaces and model receive raw pointers to the members above them. Destruction runs in
    // reverse order, so the model goes first and the textures last; keep this order.
    Image tiled_;
    Image glow_;
    Image alpha_;
    Image clamped_;
    E3DSurfaceAttribute tiled_surface_{};
    E3DSurfaceAttribute alpha_surface_{};
    E3DSurfaceAttribute clamped_surface_{};
    E3DPolygonModel model_;
};

class TexturedFrame : public testing::TestWithParam<std::uint32_t> {
protected:
    // The mask is set before the test body builds its scene and is held until the fixture is
    // destroyed, after the body's locals are gone.
    void SetUp() override { mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam()); }
    bool Sse() const { return (GetParam() & RTW_PROCESSOR_SSE) != 0; }
    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
};

INSTANTIATE_TEST_SUITE_P(Families, TexturedFrame, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

// The first differing pixel, for a short failure message.
std::string FirstDifference(const std::vector<std::uint32_t>& a,
                            const std::vector<std::uint32_t>& b) {
    // Returns an empty string for equal vectors. Index 325, for example, is reported as "5, 2",
    // since 325 % 160 = 5 and 325 / 160 = 2. The loop stops at the shorter vector, so a difference
    // in length alone is caught by the last line.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return testing::PrintToString(i % kWidth) + ", " + testing::PrintToString(i / kWidth) +
                   ": " + texspantest::Hex(a[i]) + " vs " + texspantest::Hex(b[i]);
        }
    }
    return a.size() == b.size() ? "" : "sizes differ";
}

TEST_P(TexturedFrame, OneAndTwoThreadsDrawTheSamePicture) {
    TexturedScene scene;
    // These are all combinations of the two lowest flag bits; bit 2 is the one that the next test
    // uses to switch smoothing on.
    for (std::uint32_t flags : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "render flags " << flags);
        const Frame one = scene.Render(flags, 1);
        const Frame two = scene.Render(flags, 2);
        // most of the picture is covered, so the comparison means something
        EXPECT_GT(one.drawn, static_cast<std::size_t>(kWidth * kHeight / 3));
        EXPECT_EQ(FirstDifference(one.picture, two.picture), "");
        EXPECT_EQ(FirstDifference(one.depth, two.depth), "");
    }
}

TEST_P(TexturedFrame, SmoothingOnlyWithTheSseFamily) {
    TexturedScene scene;
    const Frame sharp = scene.Render(0, 1);
    const Frame smooth = scene.Render(2, 1);
    // Smoothing may change colours only, so the depth images must match in both families.
    EXPECT_EQ(sharp.depth, smooth.depth);
    if (Sse()) {
        // The surfaces request interpolation in both frames, so a difference here can come only
        // from the render flag.
        EXPECT_NE(FirstDifference(sharp.picture, smooth.picture), "");
    } else {
        EXPECT_EQ(FirstDifference(sharp.picture, smooth.picture), "");
    }
}

// A texture of 24 bits is refused: its quad is left out and the others are drawn.
TEST_P(TexturedFrame, TextureOfOtherThan32BitsIsLeftOut) {
    TexturedScene full;
    TexturedScene partial(24);
    const Frame all = full.Render(0, 1);
    const Frame some = partial.Render(0, 1);
    EXPECT_GT(some.drawn, 0u);
    // The clamped quad reaches down to y = 30 in the model, the others only to 25 and 20, so
    // leaving it out uncovers background.
    EXPECT_LT(some.drawn, all.drawn);
}

} // namespace
