// Whole frames through E3DRenderPolygon: the same scene drawn by one thread and
// split between two gives the same picture and depth image, for both families.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "model/texture_handle.h"
#include "render/frame_presentation.h"
#include "render/rasterizer.h"
#include "render/render_polygon.h"
#include "tests/render/scene_models.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::int32_t kWidth = 160;
constexpr std::int32_t kHeight = 120;
constexpr float kView[3] = {80.0f, 60.0f, 100.0f};

struct Frame {
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> depths;
};

std::vector<std::uint32_t> Read(const ZEKImageInfo* image) {
    std::vector<std::uint32_t> all;
    for (std::int32_t y = 0; y < image->height; ++y) {
        for (std::int32_t x = 0; x < image->width; ++x) {
            all.push_back(GetImagePixel(image, x, y));
        }
    }
    return all;
}

// First differing entry, for a readable failure.
::testing::AssertionResult SameEntries(const std::vector<std::uint32_t>& a,
                                       const std::vector<std::uint32_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return ::testing::AssertionFailure()
                   << "first difference at (" << i % kWidth << ", " << i / kWidth << "): 0x"
                   << std::hex << a[i] << " and 0x" << b[i];
        }
    }
    return a.size() == b.size() ? ::testing::AssertionSuccess()
                                : ::testing::AssertionFailure() << "sizes differ";
}

// A lit smooth sphere with translucent quads over it, a tinted one beside it, and
// turned alpha sprites across the frame.
class Scene {
public:
    Scene() {
        solid_.flags = 2;
        solid_.multiplyColour = 0;
        solid_.addColour = 0xC08040;
        solid_.ambient = 40;
        solid_.diffuse = 256;
        solid_.specular = 128;
        glass_ = solid_;
        glass_.addColour = 0x40A0FF;
        glass_.transparency = 100;
        tinted_ = solid_;
        tinted_.multiplyColour = 0x808080;
        EXPECT_TRUE(rendertest::BuildSphere(sphere_, &solid_, 24, 32, 30.0f));
        EXPECT_TRUE(rendertest::BuildQuads(quads_, &glass_, 12, 14.0f, 60.0f));
        EXPECT_TRUE(rendertest::BuildSphere(small_, &tinted_, 8, 12, 10.0f));
        // Triangles of a pixel or less, most of them giving no row at all.
        EXPECT_TRUE(rendertest::BuildSphere(fine_, &solid_, 40, 60, 7.0f));
        joint_.models.Add(&sphere_);
        joint_.models.Add(&quads_);
        joint_.models.Add(&small_);
        joint_.models.Add(&fine_);
        // Rings of opaque, half-covering and adding texels.
        spriteTexture_ = CreateImageBuffer(1 | kZEKFormatAlpha, 12, 12, 32, 0);
        for (std::int32_t y = 0; y < 12; ++y) {
            for (std::int32_t x = 0; x < 12; ++x) {
                const std::int32_t ring =
                    ((2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11)) / 40;
                static constexpr std::uint32_t kRings[] = {0xFF30C0F0, 0x80406020, 0x00102030, 0};
                static_cast<void>(SetImagePixel(spriteTexture_, x, y, kRings[ring < 3 ? ring : 3]));
            }
        }
        spriteSurface_.SetTexture(0, spriteTexture_);
        EXPECT_TRUE(
            rendertest::BuildSprites(sprites_, &spriteSurface_, spriteTexture_, 36, 0.9f, 70.0f));
        joint_.models.Add(&sprites_);
    }
    ~Scene() {
        joint_.models.RemoveAll();
        E3DReleaseTextureHandle(spriteTexture_);
        static_cast<void>(DeleteImageBuffer(spriteTexture_));
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // `everyEntry`: every context gets a set-up of its own that calls the stock one, so
    // the drawing loop cannot pass any entry by.
    Frame Render(std::uint32_t processors, std::uint32_t flags, float shiftY = 0.0f,
                 bool everyEntry = false) {
        const float view[3] = {kView[0], kView[1] + shiftY, kView[2]};
        ZEKImageInfo* target = CreateImageBuffer(1, kWidth, kHeight, 32, 0);
        ZEKImageInfo* depth = CreateImageBuffer(0x00002005, kWidth, kHeight, 32, 0);
        Frame frame;
        {
            E3DRenderPolygon scene;
            scene.GetViewPoint().ResetTransform();
            EXPECT_EQ(
                scene.InitializeRenderer(target, nullptr, depth, view, 65536, 1024, processors), 0);
            EXPECT_EQ(scene.HasWorker(), processors == 2);
            E3DRenderContext* rc = scene.GetMainContext();
            rc->ops.SetRenderFlags(rc, flags);
            for (E3DRenderContext* c : {rc, scene.GetUpperContext(), scene.GetLowerContext()}) {
                if (everyEntry && c != nullptr) {
                    c->ops.SetupPrimitive = [](E3DRenderContext* context,
                                               const E3DRenderPrimitive* r) {
                        ++setUps;
                        return SetupPrimitive(context, r);
                    };
                }
            }
            scene.SetSortMode((flags & kE3DRenderAntialias) != 0 ? 3 : 1);
            EXPECT_EQ(FillImage(target, 0x202020), 0);
            EXPECT_EQ(FillImage(depth, 0x7F000000), 0);
            const E3DLight lights[2] = {{kE3DLightDirectional, 0xFFFFFF, 1.0f, 0, {1, 1, -1}, 0},
                                        {kE3DLightAmbient, 0x202020, 0, 0, {0, 0, 0}, 0}};
            EXPECT_EQ(scene.SetLights(2, lights), 0);
            EXPECT_EQ(scene.AddJoint(&joint_, nullptr, 0), 0);
            EXPECT_GT(scene.GetPrimitiveCount(), 1000u);
            EXPECT_EQ(scene.SortPrimitives(), 0);
            EXPECT_EQ(scene.Render(nullptr), 0);
        }
        frame.pixels = Read(target);
        frame.depths = Read(depth);
        static_cast<void>(DeleteImageBuffer(target));
        static_cast<void>(DeleteImageBuffer(depth));
        return frame;
    }

    static inline std::atomic<int> setUps{0};

private:
    E3DSurfaceAttribute solid_{};
    E3DSurfaceAttribute glass_{};
    E3DSurfaceAttribute tinted_{};
    E3DPolygonModel sphere_;
    E3DPolygonModel quads_;
    E3DPolygonModel small_;
    E3DPolygonModel fine_;
    E3DSurfaceAttribute spriteSurface_{};
    ZEKImageInfo* spriteTexture_ = nullptr;
    E3DPolygonModel sprites_;
    E3DModelJoint joint_;
};

class RasterScene : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override { mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam()); }
    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
};

TEST_P(RasterScene, TwoThreadsDrawTheSameFrameAsOne) {
    Scene scene;
    for (std::uint32_t flags : {0u, kE3DRenderAntialias}) {
        const Frame one = scene.Render(1, flags);
        const Frame two = scene.Render(2, flags);
        EXPECT_TRUE(SameEntries(one.pixels, two.pixels)) << "flags " << flags;
        EXPECT_TRUE(SameEntries(one.depths, two.depths)) << "flags " << flags;
        // Something was drawn across the split row, where the halves meet.
        std::size_t drawn = 0;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            drawn += one.pixels[static_cast<std::size_t>(kHeight / 2) * kWidth + x] != 0x202020;
        }
        EXPECT_GT(drawn, 40u) << "flags " << flags;
    }
}

// The picture moved by fractions of a row: primitives ending or starting right at
// the split row, whichever way their points round, are drawn by the half that owns
// each of their rows.
TEST_P(RasterScene, SplitRowMeetsEveryRounding) {
    Scene scene;
    for (float shift : {0.25f, 0.49f, 0.5f, 0.51f, 0.75f, 1.0f, 1.5f, 2.5f, 3.5f}) {
        const Frame one = scene.Render(1, 0, shift);
        const Frame two = scene.Render(2, 0, shift);
        EXPECT_TRUE(SameEntries(one.pixels, two.pixels)) << "shift " << shift;
        EXPECT_TRUE(SameEntries(one.depths, two.depths)) << "shift " << shift;
    }
}

// The drawing loop passes by the entries without rows in a context's clip rectangle
// without setting them up; setting every one of them up gives the same frame.
TEST_P(RasterScene, PassingRowlessEntriesByChangesNothing) {
    Scene scene;
    for (std::uint32_t processors : {1u, 2u}) {
        for (float shift : {0.0f, 0.5f}) {
            Scene::setUps = 0;
            const Frame quick = scene.Render(processors, kE3DRenderAntialias, shift);
            EXPECT_EQ(Scene::setUps.load(), 0);
            const Frame every = scene.Render(processors, kE3DRenderAntialias, shift, true);
            EXPECT_GT(Scene::setUps.load(), 3000) << "every entry set up";
            EXPECT_TRUE(SameEntries(quick.pixels, every.pixels))
                << processors << " threads, shift " << shift;
            EXPECT_TRUE(SameEntries(quick.depths, every.depths))
                << processors << " threads, shift " << shift;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RasterScene, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

} // namespace
