// SetupPrimitive and RasterizePrimitive on hand-made render primitives and small
// targets, under both processor masks.
#include "render/rasterizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/image_info.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/render_context.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

// A small target keeps the full pixel-by-pixel comparisons cheap. The helpers below loop over both
// dimensions, and the expected lists hold kWidth * kHeight = 128 entries.
constexpr std::int32_t kWidth = 16;
constexpr std::int32_t kHeight = 8;
// Principal point (8, 4), the middle of the target, and viewing distance 100. A camera point (x,
// y, z) therefore lands on column 8 + 100 * x / z and row 4 + 100 * y / z.
constexpr float kView[3] = {8.0f, 4.0f, 100.0f};
// Depth entries are the bits of a float. Read that way this is 2^127, far behind any depth the
// tests draw at, so a cleared pixel accepts the first polygon.
constexpr std::uint32_t kFar = 0x7F000000;

// Gives the stored form of a depth, so that expected depths can be compared exactly as integers.
std::uint32_t Bits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// A render primitive made by hand: a screen polygon on the camera-facing plane at
// depth z (so every pixel's depth is z), with one colour pair per point.
struct HandPolygon {
    // The primitive points into these two vectors and at surface, so they have to outlive each use
    // of r and must not be resized after construction. A copied HandPolygon would still point into
    // the one it was copied from.
    std::vector<E3DScreenPoint> points;
    std::vector<E3DColourPair> colours;
    E3DSurfaceAttribute surface{};
    E3DRenderPrimitive r{};

    // Takes points and colours in matching order. In a colour pair the first word multiplies (the
    // texel, or the picture when there is no texture) and the second is added.
    HandPolygon(std::vector<E3DScreenPoint> p, std::vector<E3DColourPair> c, float z,
                std::int32_t transparency = 0)
        : points(std::move(p)), colours(std::move(c)) {
        // A single pair stands for a flat colour and is repeated for each point. Any other count
        // has to match the points, since nothing else here evens them out.
        if (colours.size() == 1) {
            colours.resize(points.size(), colours[0]);
        }
        r.kind = 0;
        r.transparency = transparency;
        r.surface = &surface;
        r.plane[0] = 0.0f;
        r.plane[1] = 0.0f;
        r.plane[2] = 1.0f;
        // The plane is n * p + w = 0. With n = (0, 0, 1) and w = -z it holds exactly where the
        // depth is z, for example w = -3 for a polygon at depth 3.
        r.plane[3] = -z;
        r.centroid = {0, 0, z, 0};
        r.vertexCount = static_cast<std::uint32_t>(points.size());
        r.projectedCount = r.vertexCount;
        // Taken from the members, not from the constructor's arguments, which have been moved from
        // by now.
        r.projected = points.data();
        r.colours = colours.data();
    }
};

// The rectangle of pixel edges (x0, y0) .. (x1, y1).
std::vector<E3DScreenPoint> Rect(float x0, float y0, float x1, float y1) {
    // Runs top left, top right, bottom right, bottom left. Tests that give one colour per point
    // rely on this order.
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Each test gets its own target, depth image and context under one processor mask. The context is
// in an open frame from the start, so a test can draw at once and calls Begin again just to change
// the clip or the depth image.
class Rasterizer : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // The mask is put in place before the context is created and stays until the fixture is
    // destroyed, so creation, set-up and drawing all run under the same processor family.
    void SetUp() override {
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        target_ = CreateImageBuffer(1, kWidth, kHeight, 32, 0);
        depth_ = CreateImageBuffer(0x00002005, kWidth, kHeight, 32, 0);
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
        Begin(nullptr, depth_);
        Fill(0, kFar);
    }
    // The context goes first, while the images its frame refers to still exist.
    void TearDown() override {
        rc_->ops.ReleaseContext(rc_);
        static_cast<void>(DeleteImageBuffer(target_));
        static_cast<void>(DeleteImageBuffer(depth_));
    }
    // Picks the expected value where the families differ. Any mask other than the plain one counts
    // as the SSE family.
    bool Sse() const { return GetParam() != zektest::kPlainMask; }
    // A null clip means the whole target, and a null depth image turns depth testing off. The
    // assertion sits in a void helper, so a failure is recorded and leaves Begin, but the calling
    // test carries on.
    void Begin(const ZEKRect* clip, ZEKImageInfo* depth) {
        ASSERT_EQ(rc_->ops.BeginFrame(rc_, target_, clip, depth, kView), 0);
    }
    // Resets both images together. The depth argument is the raw bits, so pass kFar or Bits(z),
    // not a plain number. It writes to the images directly and leaves the context's flags and clip
    // as they are.
    void Fill(std::uint32_t colour, std::uint32_t depth) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                static_cast<void>(SetImagePixel(target_, x, y, colour));
                static_cast<void>(SetImagePixel(depth_, x, y, depth));
            }
        }
    }
    // Runs the two steps a primitive needs, in their order. If set-up refuses, its error comes
    // back and nothing is rasterized; tests that look at both codes call the two operations
    // themselves.
    KBXError Draw(const E3DRenderPrimitive& r) {
        const KBXError setup = rc_->ops.SetupPrimitive(rc_, &r);
        if (setup != 0) {
            return setup;
        }
        return rc_->ops.RasterizePrimitive(rc_);
    }
    // Drops the top byte, so that expectations are written as plain 0xRRGGBB whatever a writer
    // leaves there.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
        return GetImagePixel(target_, x, y) & 0xFFFFFF;
    }
    std::uint32_t Depth(std::int32_t x, std::int32_t y) const {
        return GetImagePixel(depth_, x, y);
    }
    // Row by row from the top left, so entry y * kWidth + x is pixel (x, y). The result can be
    // handed back to SetPixels or compared with PixelsEqual.
    std::vector<std::uint32_t> Picture() const {
        std::vector<std::uint32_t> all;
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                all.push_back(Pixel(x, y));
            }
        }
        return all;
    }
    // Same order as Picture, but with raw depth bits and no masking.
    std::vector<std::uint32_t> Depths() const {
        std::vector<std::uint32_t> all;
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                all.push_back(Depth(x, y));
            }
        }
        return all;
    }

    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    ZEKImageInfo* target_ = nullptr;
    ZEKImageInfo* depth_ = nullptr;
    E3DRenderContext* rc_ = nullptr;
};

TEST_P(Rasterizer, GouraudRowsFromTheSpanEndsWhateverTheStartColumn) {
    // Blue rises and red falls over ten pixels; the span starting on an odd column
    // begins its accumulators one step early and must give the same row.
    for (std::int32_t left : {0, 1}) {
        // The first pass leaves depth 2 behind, and a polygon at an equal depth does not win in
        // both families, so the depths have to be cleared between the two spans.
        Fill(0, kFar);
        const float x0 = static_cast<float>(left);
        // Left points red, right points blue, so the colour changes along a row and not from row
        // to row. The right edge's column belongs to the span, giving ten pixels for a width of
        // nine, while the bottom edge's row 3 does not.
        HandPolygon p(Rect(x0, 1, x0 + 9, 3),
                      {{0, 0x900000}, {0, 0x000090}, {0, 0x000090}, {0, 0x900000}}, 2.0f);
        ASSERT_EQ(Draw(p.r), 0);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const std::int32_t i = x - left;
                // Example for i = 1: red is (18432 - 1843) >> 7 = 129 and blue is 1842 >> 7 = 14,
                // so the pixel is 0x81000E. At i = 9 the two have changed places: red 14, blue
                // 129.
                const bool inside = y >= 1 && y <= 2 && i >= 0 && i <= 9;
                // 10 pixels: 0x8000 / 10 = 3276; steps (144 * 3276) >> 8 = 1842 and
                // (-144 * 3276) >> 8 = -1843 in 8.7
                const std::uint32_t expected =
                    inside ? static_cast<std::uint32_t>(((18432 - 1843 * i) >> 7) << 16 |
                                                        ((1842 * i) >> 7))
                           : 0u;
                ASSERT_EQ(Pixel(x, y), expected) << "left " << left << " at " << x << ", " << y;
                ASSERT_EQ(Depth(x, y), inside ? Bits(2.0f) : kFar) << x << ", " << y;
            }
        }
    }
}

TEST_P(Rasterizer, DepthFollowsTheTiltedPlaneAlongEachPixelRay) {
    // The plane z = 4 + 0.25 x_cam - 0.5 y_cam, as a unit normal and w.
    const double len = std::sqrt(0.25 * 0.25 + 0.5 * 0.5 + 1.0);
    // Moving everything to one side gives -0.25 x + 0.5 y + z - 4 = 0, and dividing by len makes
    // the normal a unit vector.
    const double n[3] = {-0.25 / len, 0.5 / len, 1.0 / len};
    const double w = -4.0 / len;
    // Reaches two pixels past the right and bottom of the target, so that the last column and row
    // are covered and the clip does the cutting. The flat plane set by the constructor is replaced
    // below.
    HandPolygon p(Rect(0, 0, kWidth + 2.0f, kHeight + 2.0f), {{0, 0x808080}}, 4.0f);
    for (int i = 0; i < 3; ++i) {
        p.r.plane[i] = static_cast<float>(n[i]);
    }
    p.r.plane[3] = static_cast<float>(w);
    ASSERT_EQ(Draw(p.r), 0);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // z along the ray (x - cx, y - cy, d) through the plane
            const double s[3] = {x - kView[0], y - kView[1], kView[2]};
            // A ray point t * s meets the plane at t = -w / (n * s), and its depth is t * 100. At
            // pixel (8, 4) the ray is (0, 0, 100) and z is 4; at (15, 0) it is (7, -4, 100) and z
            // is 400 / 96.25, about 4.156.
            const double z = -w * kView[2] / (n[0] * s[0] + n[1] * s[1] + n[2] * s[2]);
            const float got = std::bit_cast<float>(Depth(x, y));
            // single-precision plane coefficients: a few units in the last place
            EXPECT_NEAR(got, z, z * 1e-6) << x << ", " << y;
        }
    }
}

TEST_P(Rasterizer, PolygonLeftOfTheClipDrawsNothing) {
    HandPolygon p({{-10, 1}, {-2, 1}, {-6, 6}}, {{0, 0xFFFFFF}}, 2.0f);
    // Having no pixel inside the clip is not an error: set-up and rasterizing both report 0, and
    // the target stays black.
    EXPECT_EQ(rc_->ops.SetupPrimitive(rc_, &p.r), 0);
    EXPECT_EQ(rc_->ops.RasterizePrimitive(rc_), 0);
    EXPECT_TRUE(zektest::PixelsEqual(target_, std::vector<std::uint32_t>(kWidth * kHeight, 0)));
}

TEST_P(Rasterizer, EqualDepthsLetThePlainFamilysLaterPolygonWin) {
    HandPolygon first(Rect(2, 1, 8, 5), {{0, 0x0000FF}}, 3.0f);
    HandPolygon second(Rect(2, 1, 8, 5), {{0, 0x00FF00}}, 3.0f);
    ASSERT_EQ(Draw(first.r), 0);
    ASSERT_EQ(Draw(second.r), 0);
    // On equal depths the plain family draws again, while the SSE family wants the newcomer
    // strictly nearer and keeps the first colour. Code that draws coplanar polygons cannot count
    // on either result.
    EXPECT_EQ(Pixel(4, 3), Sse() ? 0x0000FFu : 0x00FF00u);
}

TEST_P(Rasterizer, CoplanarTransparencyStaysHidden) {
    HandPolygon opaque(Rect(2, 1, 8, 5), {{0, 0x0000FF}}, 3.0f);
    HandPolygon glass(Rect(2, 1, 8, 5), {{0, 0xFF0000}}, 3.0f, 128);
    ASSERT_EQ(Draw(opaque.r), 0);
    const auto before = Picture();
    // Unlike opaque polygons, a transparent one loses a depth tie in both families, so one picture
    // serves as the expectation for both.
    ASSERT_EQ(Draw(glass.r), 0);
    EXPECT_TRUE(zektest::PixelsEqual(target_, before));
    // a little in front it shows
    HandPolygon front(Rect(2, 1, 8, 5), {{0, 0xFF0000}}, 2.9f, 128);
    ASSERT_EQ(Draw(front.r), 0);
    // blue: plain 255 * (255 - T2[255]) >> 8 = 127; SSE 255 + ((0 - 254) * 64 >> 7) = 128
    EXPECT_EQ(Pixel(4, 3), Sse() ? 0x7F0080u : 0x7F007Fu);
}

TEST_P(Rasterizer, HalfTransparentOverBlackHalvesTheColour) {
    HandPolygon p(Rect(2, 1, 8, 5), {{0, 0x80FF41}}, 3.0f, 128);
    ASSERT_EQ(Draw(p.r), 0);
    // Each channel is halved and rounded down: 0x80 to 0x40, 0xFF to 0x7F, 0x41 to 0x20.
    EXPECT_EQ(Pixel(4, 3), 0x407F20u);
    // A transparent polygon stores its depth too, so what is drawn later behind it is hidden.
    EXPECT_EQ(Depth(4, 3), Bits(3.0f));
}

TEST_P(Rasterizer, UnlitWhiteMultiplyPolygon) {
    Fill(0x80FF01, kFar);
    // Without a texture the multiplier acts on the picture itself. White with nothing added should
    // leave it nearly as it was, which makes the families' rounding visible.
    HandPolygon p(Rect(2, 1, 8, 5), {{0xFFFFFF, 0}}, 3.0f);
    ASSERT_EQ(Draw(p.r), 0);
    // plain: skipped; SSE: (c * 255) >> 8 lowers each non-zero channel by one
    EXPECT_EQ(Pixel(4, 3), Sse() ? 0x7FFE00u : 0x80FF01u);
    EXPECT_EQ(Pixel(0, 0), 0x80FF01u);
    // Neither family stores a depth for this polygon, even where the SSE family has changed the
    // colour.
    EXPECT_EQ(Depths(), std::vector<std::uint32_t>(kWidth * kHeight, kFar));
}

TEST_P(Rasterizer, NoDepthBufferSurfaceDrawsOverEverythingAndRemembersNothing) {
    // Everything starts at depth 1, nearer than the polygon at 3, so the polygon can appear only
    // if the flag switches the depth test off.
    Fill(0, Bits(1.0f));
    HandPolygon p(Rect(2, 1, 8, 5), {{0, 0x123456}}, 3.0f);
    p.surface.flags = kSurfaceNoDepthBuffer;
    ASSERT_EQ(Draw(p.r), 0);
    EXPECT_EQ(Pixel(4, 3), 0x123456u);
    // The flag also switches off the depth write: the entries still say 1, not 3. The second
    // polygon below depends on that.
    EXPECT_EQ(Depths(), std::vector<std::uint32_t>(kWidth * kHeight, Bits(1.0f)));
    // a farther polygon without the flag stays hidden behind the depth image
    HandPolygon behind(Rect(2, 1, 8, 5), {{0, 0xABCDEF}}, 3.0f);
    ASSERT_EQ(Draw(behind.r), 0);
    EXPECT_EQ(Pixel(4, 3), 0x123456u);
}

TEST_P(Rasterizer, WithoutADepthImageTheLaterPolygonAlwaysWins) {
    // Starts the frame again without a depth image. The fixture's depth_ still exists but takes no
    // part in the drawing.
    Begin(nullptr, nullptr);
    HandPolygon nearer(Rect(2, 1, 8, 5), {{0, 0x0000FF}}, 2.0f);
    HandPolygon farther(Rect(4, 1, 10, 5), {{0, 0x00FF00}}, 6.0f);
    ASSERT_EQ(Draw(nearer.r), 0);
    ASSERT_EQ(Draw(farther.r), 0);
    // Column 3 lies only in the first polygon and keeps its blue. Column 5 lies in both, and the
    // farther one, drawn second, covers it.
    EXPECT_EQ(Pixel(3, 3), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 3), 0x00FF00u);
}

TEST_P(Rasterizer, EdgeAntialiasingSoftensTheSpanEnds) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t leftNeighbour; // column 1
        std::uint32_t lastColumn;    // column 6, the span's last
    };
    // The rectangle's vertical edges lie on whole columns: left fraction 0 blends
    // the pixel to its left by 255 / 256; right fraction 0 gives the last pixel,
    // which the opaque writer left to the antialiasing step, weight 0.
    for (const Case& c :
         {Case{"off", 0, 0, 0xFFFFFF}, Case{"on", kE3DRenderAntialias, 0xFEFEFE, 0}}) {
        Fill(0, kFar);
        // The flags stay on the context and are used by the next set-up, so no new frame is needed
        // between the cases.
        rc_->ops.SetRenderFlags(rc_, c.flags);
        HandPolygon p(Rect(2, 1, 6, 4), {{0, 0xFFFFFF}}, 3.0f);
        ASSERT_EQ(Draw(p.r), 0);
        for (std::int32_t y = 1; y <= 3; ++y) {
            // With antialiasing, white over black at 255 / 256 gives (255 * 255) >> 8 = 254, which
            // is 0xFE in each channel.
            EXPECT_EQ(Pixel(1, y), c.leftNeighbour) << c.name;
            EXPECT_EQ(Pixel(2, y), 0xFFFFFFu) << c.name;
            EXPECT_EQ(Pixel(5, y), 0xFFFFFFu) << c.name;
            EXPECT_EQ(Pixel(6, y), c.lastColumn) << c.name;
            // The softened neighbour gets a colour but no depth, so a later polygon there is
            // tested as if the pixel had never been touched.
            EXPECT_EQ(Depth(1, y), kFar) << c.name;
        }
    }
}

TEST_P(Rasterizer, AntialiasingOnlyForOpaqueUntexturedPolygonsWithBlackMultipliers) {
    rc_->ops.SetRenderFlags(rc_, kE3DRenderAntialias);
    HandPolygon black(Rect(2, 1, 6, 4), {{0, 0xFFFFFF}}, 3.0f);
    HandPolygon tinted(Rect(2, 1, 6, 4), {{0x010101, 0xFFFFFF}}, 3.0f);
    HandPolygon glass(Rect(2, 1, 6, 4), {{0, 0xFFFFFF}}, 3.0f, 64);
    // Set-up alone decides this: a null antialias routine means that the row loop has no such
    // step. A multiplier of 0x010101 is already enough to lose it, and so is any of the tested
    // transparency.
    ASSERT_EQ(rc_->ops.SetupPrimitive(rc_, &black.r), 0);
    EXPECT_NE(rc_->rowLoop.antialias, nullptr);
    ASSERT_EQ(rc_->ops.SetupPrimitive(rc_, &tinted.r), 0);
    EXPECT_EQ(rc_->rowLoop.antialias, nullptr);
    ASSERT_EQ(rc_->ops.SetupPrimitive(rc_, &glass.r), 0);
    EXPECT_EQ(rc_->rowLoop.antialias, nullptr);
}

// Two outcomes are told apart. Transparency of 256 or more is accepted and draws nothing, whereas
// a missing or unusable texture is refused by set-up with 3, after which rasterizing answers 1.
TEST_P(Rasterizer, WhatSetupRefusesOrLeavesUndrawn) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::int32_t transparency;
        bool texture;
        KBXError setup;
        KBXError rasterize;
    };
    const Case cases[] = {
        {"transparency 256", 0, 256, false, 0, 0},
        {"transparency 300", 0, 300, false, 0, 0},
        {"textured without texture", E3D_PRIM_TEXTURED, 0, false, 3, 1},
        {"textured with a view as texture", E3D_PRIM_TEXTURED, 0, true, 3, 1},
        {"plane without texture", E3D_PRIM_PLANE, 0, false, 3, 1},
        {"sprite without texture", E3D_PRIM_SPRITE, 0, false, 3, 1},
    };
    // A view is a record for a part of another image, here the top left 4 x 4 of the target.
    // Set-up refuses it as a texture just as it refuses null.
    ZEKImageInfo view{};
    ASSERT_EQ(MakeImageView(&view, target_, {0, 0, 4, 4}), 0);
    for (const Case& c : cases) {
        Fill(0, kFar);
        HandPolygon p(Rect(2, 1, 8, 5), {{0, 0xFFFFFF}}, 3.0f, c.transparency);
        p.r.kind = c.kind;
        p.r.texture = c.texture ? &view : nullptr;
        EXPECT_EQ(rc_->ops.SetupPrimitive(rc_, &p.r), c.setup) << c.name;
        // Called even after a refused set-up, which Draw would not do. The answer 1 shows that the
        // refusal does not leave the previous case's primitive ready to be drawn.
        EXPECT_EQ(rc_->ops.RasterizePrimitive(rc_), c.rasterize) << c.name;
        EXPECT_TRUE(zektest::PixelsEqual(target_, std::vector<std::uint32_t>(kWidth * kHeight, 0)))
            << c.name;
    }
}

TEST_P(Rasterizer, SpritesLandTheirHotSpotAndTestDepth) {
    zektest::ImageHolder texture(1, 2, 2, 32);
    // Texels run row by row: blue (0, 0), green (1, 0), red (0, 1), white (1, 1). Four different
    // colours show which texel landed where.
    zektest::SetPixels(texture.get(), {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
    E3DRenderPrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.texture = texture.get();
    sprite.origin = {1.0f, 1.0f, 1.0f, 1.0f}; // scale 1 x 1, hot spot texel (1, 1)
    sprite.screenX = 5.2f;                    // rounds to 5
    sprite.screenY = 3.0f;
    // A sprite has no plane set here; its one depth for all pixels comes from the centroid, as the
    // stored depth below confirms.
    sprite.centroid = {0, 0, 3.0f, 0};
    ASSERT_EQ(Draw(sprite), 0);
    // The hot spot texel (1, 1) goes to (5, 3), so texel (0, 0) lies one column left and one row
    // up, on (4, 2).
    EXPECT_EQ(Pixel(4, 2), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 2), 0x00FF00u);
    EXPECT_EQ(Pixel(4, 3), 0xFF0000u);
    EXPECT_EQ(Pixel(5, 3), 0xFFFFFFu);
    EXPECT_EQ(Pixel(6, 3), 0u);
    EXPECT_EQ(Depth(5, 3), Bits(3.0f));
    // behind what is there: hidden
    zektest::ImageHolder grey(1, 2, 2, 32);
    zektest::SetPixels(grey.get(), {0x808080, 0x808080, 0x808080, 0x808080});
    sprite.texture = grey.get();
    // Depth 4 is behind the stored 3. All texels are the same grey, so any pixel that got through
    // would show.
    sprite.centroid.z = 4.0f;
    ASSERT_EQ(Draw(sprite), 0);
    EXPECT_EQ(Pixel(5, 3), 0xFFFFFFu);
    // turned a quarter: texel (1, 1) still on (5, 3); (u, v) lands on (6 - v, 2 + u)
    Fill(0, kFar);
    sprite.texture = texture.get();
    // A positive angle turns clockwise on the screen. Green (1, 0) goes to (6 - 0, 2 + 1) = (6,
    // 3), and red (0, 1) to (6 - 1, 2 + 0) = (5, 2). The depths were cleared just before, so depth
    // 4 no longer hides the sprite.
    sprite.angle = 1.5707964f;
    ASSERT_EQ(Draw(sprite), 0);
    EXPECT_EQ(Pixel(5, 3), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 2), 0xFF0000u);
    EXPECT_EQ(Pixel(6, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(6, 2), 0x0000FFu);
    EXPECT_EQ(Pixel(4, 3), 0u);
}

TEST_P(Rasterizer, ClipRowsGiveTheSameSpansAsTheWholeTarget) {
    // A slanted, shaded triangle drawn by one context over the whole target, and in
    // two halves by contexts clipped to rows 0..3 and 4..7, gives the same picture.
    HandPolygon p({{0.6f, -0.7f}, {15.3f, 2.2f}, {3.4f, 9.1f}},
                  {{0, 0xFF0000}, {0x102030, 0x00FF00}, {0x405060, 0x0000FF}}, 3.0f);
    // multiply writer (non-zero word 0) over a patterned picture
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // Each column gets its own grey, so a span shifted by a pixel changes the result.
            // Column 15 reaches 15 * 15 = 225 in each channel, so no channel carries into the
            // next.
            static_cast<void>(
                SetImagePixel(target_, x, y, 0x0F0F0Fu * static_cast<std::uint32_t>(x)));
        }
    }
    const auto background = Picture();
    ASSERT_EQ(Draw(p.r), 0);
    const auto whole = Picture();
    const auto wholeDepths = Depths();
    // Wipes colours and depths of the first drawing. The pattern has to be put back after this,
    // since Fill also blackens the target and the multiplier needs the same picture to work on.
    Fill(0, kFar);
    zektest::SetPixels(target_, background);
    for (const ZEKRect& half :
         {ZEKRect{0, 0, kWidth - 1, 3}, ZEKRect{0, 4, kWidth - 1, kHeight - 1}}) {
        // Clip edges are inclusive: rows 0 to 3, then 4 to 7, with no row shared or left out.
        // Beginning a frame does not clear the images, so the second half adds to the first.
        Begin(&half, depth_);
        ASSERT_EQ(Draw(p.r), 0);
    }
    EXPECT_EQ(Picture(), whole);
    EXPECT_EQ(Depths(), wholeDepths);
}

// Runs each test above once per processor mask, with the mask's name in the test name.
INSTANTIATE_TEST_SUITE_P(Families, Rasterizer, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

// Textured primitives need the texture colour stages; until they are linked in,
// textured primitives are refused and these tests have nothing to check.
bool TextureStagesBuilt() {
    // One combination of arguments stands for the whole set: a null answer is taken to mean that
    // no stage is available.
    return ChooseTextureColourStage(false, false, 0, false, false) != nullptr;
}

class TexturedRasterizer : public Rasterizer {
protected:
    // The base set-up comes first so that the context and images exist even when the test is
    // skipped, because googletest still calls TearDown after a skip in SetUp.
    void SetUp() override {
        Rasterizer::SetUp();
        if (!TextureStagesBuilt()) {
            GTEST_SKIP() << "texture colour stages not built";
        }
    }
    // A 4 x 4 texture laid 1:1 on the pixels from (2, 1), on the plane z = 2.
    void MapOnto(HandPolygon& p, ZEKImageInfo* texture) {
        // Overrides the kind given by the constructor. A caller that wants another textured kind
        // has to set it after this call.
        p.r.kind = E3D_PRIM_TEXTURED;
        p.r.texture = texture;
        // At depth 2 and viewing distance 100 one pixel spans 2 / 100 = 0.02 camera units. Pixel
        // (2, 1) is then the point (-0.12, -0.06, 2), and one step of du or dv moves one texel and
        // one pixel. The polygon must be made with z = 2 for this to hold.
        const float pixel = 2.0f / kView[2];
        p.r.origin = {(2 - kView[0]) * pixel, (1 - kView[1]) * pixel, 2.0f, 0};
        p.r.du = {pixel, 0, 0, 0};
        p.r.dv = {0, pixel, 0, 0};
    }
};

TEST_P(TexturedRasterizer, TexelsTimesTheMultiplierPlusTheAddedColour) {
    zektest::ImageHolder texture(1, 4, 4, 32);
    std::vector<std::uint32_t> texels(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Sixteen different texels without a carry between channels: the last is 0xF078F0.
        texels[i] = 0x100000u * i + 0x0800u * i + 0x10u * i;
    }
    zektest::SetPixels(texture.get(), texels);
    HandPolygon p(Rect(2, 1, 6, 5), {{0x808080, 0x010203}}, 2.0f);
    MapOnto(p, texture.get());
    ASSERT_EQ(Draw(p.r), 0);
    for (std::int32_t v = 0; v < 4; ++v) {
        for (std::int32_t u = 0; u < 4; ++u) {
            // half the texel (128 / 256) plus the added colour, in either family
            const std::uint32_t t = texels[static_cast<std::size_t>(4 * v + u)];
            // The mask removes bits shifted in from the channel above. For i = 3 the texel
            // 0x301830 halves to 0x180C18, and with the added colour gives 0x190E1B. Even the
            // largest texel stays below 255, so saturation plays no part.
            const std::uint32_t expected = ((t >> 1) & 0x7F7F7F) + 0x010203;
            EXPECT_EQ(Pixel(2 + u, 1 + v), expected) << u << ", " << v;
        }
    }
}

// A texture record that changes between two primitives (here: it is made to
// describe other pixels) is read again, even at the same address.
TEST_P(TexturedRasterizer, ATextureRecordChangedBetweenPrimitivesIsReadAgain) {
    zektest::ImageHolder red(1, 4, 4, 32);
    zektest::ImageHolder green(1, 4, 4, 32);
    zektest::SetPixels(red.get(), std::vector<std::uint32_t>(16, 0xFF0000));
    zektest::SetPixels(green.get(), std::vector<std::uint32_t>(16, 0x00FF00));
    // half the texel in either family
    HandPolygon p(Rect(2, 1, 6, 5), {{0x808080, 0}}, 2.0f);
    MapOnto(p, red.get());
    ASSERT_EQ(Draw(p.r), 0);
    EXPECT_EQ(Pixel(3, 2), 0x7F0000u);
    // Copies the record, not the pixels. Red's record then describes green's pixels while p still
    // holds the same address, and the copy is put back at the end so that each holder describes
    // its own image again.
    const ZEKImageInfo saved = *red.get();
    *red.get() = *green.get();
    // The second drawing has the same depth as the first, and the SSE family would reject it on
    // the tie, so the depths must be cleared.
    Fill(0, kFar);
    ASSERT_EQ(Draw(p.r), 0);
    EXPECT_EQ(Pixel(3, 2), 0x007F00u);
    *red.get() = saved;
}

TEST_P(TexturedRasterizer, WriterAndAntialiasingByAlphaTrimmingAndTransparency) {
    struct Case {
        const char* name;
        bool alpha;
        bool trimming;
        std::int32_t t;
        // A pointer to a member, so that one table names the writer for both families and the
        // family is chosen later by the mask.
        E3DSpanRoutine E3DSpanFamily::*writer;
        bool antialias;
    };
    // Trimming matters only together with an alpha texture: the last case sets it on a texture
    // without alpha and still gets the opaque writer. That case is also the one that keeps
    // antialiasing.
    const Case cases[] = {
        {"alpha trimmed transparent", true, true, 64, &E3DSpanFamily::cutOutTransparent, false},
        {"alpha trimmed", true, true, 0, &E3DSpanFamily::cutOut, false},
        {"alpha transparent", true, false, 64, &E3DSpanFamily::multiplyTransparent, false},
        {"alpha", true, false, 0, &E3DSpanFamily::multiply, false},
        {"transparent", false, false, 64, &E3DSpanFamily::transparent, false},
        {"opaque", false, true, 0, &E3DSpanFamily::opaque, true},
    };
    rc_->ops.SetRenderFlags(rc_, kE3DRenderAntialias);
    const E3DSpanFamily& family = Sse() ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    for (const Case& c : cases) {
        zektest::ImageHolder texture(c.alpha ? 1 | kZEKFormatAlpha : 1, 4, 4, 32);
        // The multiplier is black, so it cannot be the reason why a case loses antialiasing.
        HandPolygon p(Rect(2, 1, 6, 5), {{0, 0}}, 2.0f, c.t);
        p.surface.flags = c.trimming ? std::uint32_t{kSurfaceTrimming} : 0u;
        MapOnto(p, texture.get());
        ASSERT_EQ(rc_->ops.SetupPrimitive(rc_, &p.r), 0) << c.name;
        EXPECT_EQ(rc_->rowLoop.writer, family.*(c.writer)) << c.name;
        EXPECT_EQ(rc_->rowLoop.antialias != nullptr, c.antialias) << c.name;
        // Textured primitives must not end up with the colour stage that untextured ones use.
        EXPECT_NE(rc_->rowLoop.colourStage, family.gouraud) << c.name;
    }
}

// One context sets up textured primitives that differ from the one before in one
// fact at a time; after each, its routines are those a fresh context chooses for
// that primitive.
TEST_P(TexturedRasterizer, EachPrimitiveGetsTheRoutinesOfItsOwnFacts) {
    struct Step {
        const char* name;
        std::uint32_t surfaceFlags;
        std::uint32_t renderFlags;
        bool alpha;
        bool emission;
        std::int32_t t;
    };
    const std::uint32_t tiled = kSurfaceTiling;
    const std::uint32_t smooth = kSurfaceTiling | kSurfaceInterpolation;
    const Step steps[] = {
        {"tiled", tiled, 0, false, false, 0},
        {"tiled again", tiled, 0, false, false, 0},
        {"smoothed surface, frame without smoothing", smooth, 0, false, false, 0},
        {"smoothed", smooth, kE3DRenderSmoothing, false, false, 0},
        {"emission", smooth, kE3DRenderSmoothing, false, true, 0},
        {"transparent", smooth, kE3DRenderSmoothing, false, true, 64},
        {"alpha", smooth, kE3DRenderSmoothing, true, true, 64},
        {"alpha trimmed", smooth | kSurfaceTrimming, kE3DRenderSmoothing, true, true, 64},
        {"opaque with antialiasing", tiled, kE3DRenderAntialias, false, false, 0},
        {"clamped with antialiasing", 0, kE3DRenderAntialias, false, false, 0},
        {"clamped", 0, 0, false, false, 0},
    };
    zektest::ImageHolder plain(1, 4, 4, 32);
    zektest::ImageHolder alpha(1 | kZEKFormatAlpha, 4, 4, 32);
    zektest::ImageHolder glow(1, 4, 4, 32);
    // rc_ is kept across all steps and carries whatever the previous step left in it. The repeated
    // first step covers the case where nothing has changed.
    for (const Step& step : steps) {
        HandPolygon p(Rect(2, 1, 6, 5), {{0x808080, 0}}, 2.0f, step.t);
        p.surface.flags = step.surfaceFlags;
        MapOnto(p, step.alpha ? alpha.get() : plain.get());
        p.r.emission = step.emission ? glow.get() : nullptr;
        rc_->ops.SetRenderFlags(rc_, step.renderFlags);
        ASSERT_EQ(rc_->ops.SetupPrimitive(rc_, &p.r), 0) << step.name;
        // The reference has seen no other primitive. It gets the same target, depth image, view
        // and flags, so a difference can come only from what rc_ kept from earlier steps.
        E3DRenderContext* fresh = CreateRenderContext();
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(fresh->ops.BeginFrame(fresh, target_, nullptr, depth_, kView), 0);
        fresh->ops.SetRenderFlags(fresh, step.renderFlags);
        ASSERT_EQ(fresh->ops.SetupPrimitive(fresh, &p.r), 0) << step.name;
        const E3DRowLoop& got = rc_->rowLoop;
        const E3DRowLoop& want = fresh->rowLoop;
        // Compares the chosen routines and draws nothing, so a wrong choice shows even where two
        // routines would give the same pixels.
        EXPECT_EQ(got.colourStage, want.colourStage) << step.name;
        EXPECT_EQ(got.writer, want.writer) << step.name;
        EXPECT_EQ(got.antialias, want.antialias) << step.name;
        EXPECT_EQ(got.rows, want.rows) << step.name;
        fresh->ops.ReleaseContext(fresh);
    }
}

TEST_P(TexturedRasterizer, PlanesFadeIntoTheirFog) {
    zektest::ImageHolder texture(1, 4, 4, 32);
    zektest::SetPixels(texture.get(), std::vector<std::uint32_t>(16, 0xFFFFFF));
    struct Case {
        const char* name;
        float fog; // the plane's first body float: fog factor / 256
        std::uint32_t colour;
    };
    // depth 2 everywhere: h = round(256 * fog * 2); the white texel halved is 0x7F
    const Case cases[] = {
        {"no fog", 0.0f, 0x7F7F7F}, {"h = 128", 0.25f, 0x3F3F3F}, {"h = 512", 1.0f, 0x102030}};
    for (const Case& c : cases) {
        Fill(0, kFar);
        HandPolygon p(Rect(0, 0, kWidth, kHeight), {{0x808080, 0}}, 2.0f);
        MapOnto(p, texture.get());
        // Has to follow MapOnto, which sets the textured kind. The mapping itself is shared by
        // both kinds.
        p.r.kind = E3D_PRIM_PLANE;
        p.r.planeFog = c.fog;
        // Black fog in the half case makes the result simply half the colour, 0x7F to 0x3F. The
        // other cases use 0x102030, which must be absent without fog and must replace the texel
        // completely at h = 512.
        p.r.planeFogColour = c.fog == 0.25f ? 0 : 0x102030;
        ASSERT_EQ(Draw(p.r), 0) << c.name;
        EXPECT_EQ(Pixel(5, 3), c.colour) << c.name;
        EXPECT_EQ(rc_->rowLoop.antialias, nullptr) << c.name;
    }
}

// Googletest ties an instantiation to a suite name, so the derived fixture needs its own even
// though it takes the same masks.
INSTANTIATE_TEST_SUITE_P(Families, TexturedRasterizer,
                         ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

} // namespace
