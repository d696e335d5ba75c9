// The transformed transfer's finishing twins: the SSE twin against the plain one over
// turns, mirrors, shears and scales, hand-made spans and source points (steps of zero,
// points far outside 32 bits, runs that leave the source rectangle on either side,
// short spans at odd and even columns), all four compositions, transparencies, the
// depth test and bottom-up pictures; both against pixels worked by hand; and the
// finishing call of the context under both processor masks.
#include "render/detail/transfer_transformed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/scan_edges.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

using render::detail::FinishTransformedPlain;
using render::detail::FinishTransformedSse;
using zektest::ImageHolder;
using zektest::SetPixels;

constexpr std::int32_t kTargetWidth = 29;
constexpr std::int32_t kTargetHeight = 23;
constexpr std::int32_t kSourceWidth = 11;
constexpr std::int32_t kSourceHeight = 7;
constexpr std::uint32_t kDepthFormat = 0x2005;
constexpr std::uint32_t kOne = 0x3F800000; // 1.0f

std::uint32_t Next(std::uint32_t& r) {
    r = r * 1664525u + 1013904223u;
    return r;
}

// Pixels with every kind of alpha: 0 (adds), 255 (copies) and between.
std::vector<std::uint32_t> Noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint32_t> v(n);
    for (auto& p : v) {
        p = Next(seed);
        if ((p >> 8) % 4 == 0) {
            p &= 0x00FFFFFF;
        } else if ((p >> 8) % 4 == 1) {
            p |= 0xFF000000;
        }
    }
    return v;
}

// Stored depths around 1.0f and beyond: equal, one step either way, far, zero, and
// values with the top bit set (negative floats, large as unsigned).
std::vector<std::uint32_t> Depths(std::size_t n, std::uint32_t seed) {
    static constexpr std::uint32_t kValues[] = {kOne,       kOne + 1,   kOne - 1,   0x7F000000,
                                                0,          0xBF800000, 0xFFFFFFFF, 0x80000000,
                                                0xC0000000, 0xC0000001, 0xBFFFFFFF};
    std::vector<std::uint32_t> v(n);
    for (auto& d : v) {
        d = kValues[(Next(seed) >> 16) % std::size(kValues)];
    }
    return v;
}

std::vector<std::uint32_t> Pixels(const ZEKImageInfo* img) {
    std::vector<std::uint32_t> v;
    for (std::int32_t y = 0; y < img->height; ++y) {
        for (std::int32_t x = 0; x < img->width; ++x) {
            v.push_back(GetImagePixel(img, x, y));
        }
    }
    return v;
}

enum class Kind { Opaque, Over, OntoAlpha };

// One way to draw: the composition (with transparency 0 an opaque source copies, else
// it blends), the depth test, and whether the pictures are bottom-up.
struct Variant {
    Kind kind;
    std::int32_t transparency;
    int depthMode; // 0 none, 1 the block at 1.0f, 2 the block at -2.0f
    bool flipped;
};

std::vector<Variant> AllVariants() {
    std::vector<Variant> all;
    for (Kind kind : {Kind::Opaque, Kind::Over, Kind::OntoAlpha}) {
        for (std::int32_t t : {0, 1, 128, 255}) {
            for (int depthMode : {0, 1, 2}) {
                for (bool flipped : {false, true}) {
                    all.push_back({kind, t, depthMode, flipped});
                }
            }
        }
    }
    return all;
}

std::string Describe(const Variant& v) {
    static const char* const kKinds[] = {"opaque", "over", "onto-alpha"};
    return std::string(kKinds[static_cast<int>(v.kind)]) + " t=" + std::to_string(v.transparency) +
           " depth=" + std::to_string(v.depthMode) + (v.flipped ? " bottom-up" : "");
}

// The pictures of one variant, a context bound to them, and the pictures' first
// contents, restored before each finishing run.
class Transfer {
public:
    Transfer(const Variant& v, std::uint32_t seed)
        : variant_(v), source_(v.kind == Kind::Opaque ? 1 : 1 | kZEKFormatAlpha, kSourceWidth,
                               kSourceHeight, 32),
          target_(v.kind == Kind::OntoAlpha ? 1 | kZEKFormatAlpha : 1, kTargetWidth, kTargetHeight,
                  32),
          depth_(kDepthFormat, kTargetWidth, kTargetHeight, 32) {
        SetPixels(source_.get(), Noise(kSourceWidth * kSourceHeight, seed));
        SetPixels(target_.get(), Noise(kTargetWidth * kTargetHeight, seed + 1));
        SetPixels(depth_.get(), Depths(kTargetWidth * kTargetHeight, seed + 2));
        if (v.flipped) {
            FlipImageRows(source_.get());
            FlipImageRows(target_.get());
            FlipImageRows(depth_.get());
        }
        targetStart_ = Pixels(target_.get());
        depthStart_ = Pixels(depth_.get());
        EXPECT_EQ(dc_->ops.SetTarget(dc_, target_.get(), nullptr,
                                     v.depthMode != 0 ? depth_.get() : nullptr),
                  0);
    }
    ~Transfer() { static_cast<void>(dc_->ops.ReleaseDrawingContext(dc_)); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    ZEKDrawingContext* dc() const { return dc_; }

    // Prepares the transfer of the source (rectangle or null) through `m` at (x, y).
    KBXError Draw(const float* m, std::int32_t x, std::int32_t y, const ZEKRect* rect) {
        ZEKDrawImageBlock block{};
        block.flags = variant_.kind == Kind::OntoAlpha ? kZEKDrawAlphaOntoAlpha : 0;
        if (variant_.depthMode != 0) {
            block.flags |= kZEKDrawDepthTest;
        }
        block.x = x;
        block.y = y;
        block.source = source_.get();
        block.sourceRect = rect;
        block.transparency = variant_.transparency;
        block.depth = variant_.depthMode == 2 ? -2.0f : 1.0f;
        block.transform = m;
        return dc_->ops.DrawImage(dc_, &block);
    }

    // Target then depth pixels after `finish` ran on the first contents.
    template <class Finish> std::vector<std::uint32_t> Run(Finish finish) {
        SetPixels(target_.get(), targetStart_);
        SetPixels(depth_.get(), depthStart_);
        finish();
        std::vector<std::uint32_t> out = Pixels(target_.get());
        const std::vector<std::uint32_t> depth = Pixels(depth_.get());
        out.insert(out.end(), depth.begin(), depth.end());
        return out;
    }
    std::vector<std::uint32_t> RunPlain() {
        return Run([this] { FinishTransformedPlain(dc_); });
    }
    std::vector<std::uint32_t> RunSse() {
        return Run([this] { FinishTransformedSse(dc_); });
    }
    std::vector<std::uint32_t> RunFinishImage() {
        return Run([this] { EXPECT_EQ(dc_->ops.FinishImage(dc_), 0); });
    }
    std::vector<std::uint32_t> Start() {
        return Run([] {});
    }
    // Binds the context to the pictures again, drawing only inside `clip` (null: all).
    void Clip(const ZEKRect* clip) {
        EXPECT_EQ(dc_->ops.SetTarget(dc_, target_.get(), clip,
                                     variant_.depthMode != 0 ? depth_.get() : nullptr),
                  0);
    }

private:
    Variant variant_;
    ImageHolder source_;
    ImageHolder target_;
    ImageHolder depth_;
    std::vector<std::uint32_t> targetStart_;
    std::vector<std::uint32_t> depthStart_;
    ZEKDrawingContext* dc_ = CreateDrawingContext();
};

// The first difference of two runs (target pixels, then depths), or success.
::testing::AssertionResult SameRun(const std::vector<std::uint32_t>& got,
                                   const std::vector<std::uint32_t>& want) {
    const std::size_t pixels = static_cast<std::size_t>(kTargetWidth) * kTargetHeight;
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) {
            const std::size_t p = i % pixels;
            return ::testing::AssertionFailure()
                   << (i < pixels ? "pixel" : "depth") << " (" << p % kTargetWidth << ", "
                   << p / kTargetWidth << "): 0x" << std::hex << got[i] << ", expected 0x"
                   << want[i];
        }
    }
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    return ::testing::AssertionSuccess();
}

// Runs both twins and the context's finishing call; all three must agree. Returns
// whether the transfer changed anything.
bool ExpectTwinsAgree(Transfer& transfer, const std::string& what) {
    const std::vector<std::uint32_t> plain = transfer.RunPlain();
    EXPECT_TRUE(SameRun(transfer.RunSse(), plain)) << what;
    EXPECT_TRUE(SameRun(transfer.RunFinishImage(), plain)) << what << " (finishing call)";
    return plain != transfer.Start();
}

// Test names of (mask, table row) parameters: the mask, then the row's name.
struct MaskRowNamer {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return zektest::MaskName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    }
};

// Transforms as DrawImage takes them.
struct GeometryCase {
    const char* name;
    float m[4];
    std::int32_t x;
    std::int32_t y;
};

float Cos(float degrees) {
    return std::cos(degrees * 3.14159265f / 180.0f);
}
float Sin(float degrees) {
    return std::sin(degrees * 3.14159265f / 180.0f);
}

const GeometryCase kGeometry[] = {
    {"depth_test_alone", {1, 0, 0, 1}, 3, 4},
    {"turn_90", {0, 1, -1, 0}, 12, 3},
    {"turn_180", {-1, 0, 0, -1}, 20, 15},
    {"turn_270", {0, -1, 1, 0}, 5, 18},
    {"turn_17_scaled_up", {2.3f * Cos(17), 2.3f * Sin(17), -2.3f * Sin(17), 2.3f * Cos(17)}, 8, 1},
    {"turn_200_scaled_down",
     {0.7f * Cos(200), 0.7f * Sin(200), -0.7f * Sin(200), 0.7f * Cos(200)},
     15,
     12},
    {"turn_301_uneven",
     {1.9f * Cos(301), 1.9f * Sin(301), -0.8f * Sin(301), 0.8f * Cos(301)},
     6,
     14},
    {"mirror_left_right", {-1.5f, 0, 0, 1.5f}, 20, 3},
    {"mirror_up_down", {1, 0, 0, -2}, 2, 20},
    {"mirror_diagonal", {0, 1, 1, 0}, 9, 9},
    {"shear", {1, 0.7f, -0.4f, 1.2f}, 10, 2},
    {"shrunk", {0.35f, 0, 0, 0.4f}, 13, 11},
    {"beyond_the_target", {4.1f, 0.3f, -0.2f, 3.7f}, -5, -7},
};

const ZEKRect kRects[] = {
    {0, 0, kSourceWidth - 1, kSourceHeight - 1}, // the whole source
    {2, 1, 8, 5},                                // away from the origin
    {-3, 3, 20, 40},                             // cut at the source's edges
};

class TransformedGeometryTest
    : public ::testing::TestWithParam<std::tuple<std::uint32_t, GeometryCase>> {};

TEST_P(TransformedGeometryTest, TwinsAgree) {
    const auto& [mask, g] = GetParam();
    zektest::ProcessorMaskScope scope(mask);
    bool changed = false;
    std::uint32_t seed = 17;
    const bool identity = g.m[0] == 1 && g.m[1] == 0 && g.m[2] == 0 && g.m[3] == 1;
    for (const Variant& v : AllVariants()) {
        if (identity && v.depthMode == 0) {
            continue; // the untransformed road
        }
        for (const ZEKRect& rect : kRects) {
            Transfer transfer(v, seed += 3);
            ASSERT_EQ(transfer.Draw(g.m, g.x, g.y, &rect), 0);
            ASSERT_EQ(transfer.dc()->state.imageWork, ZEKPendingWork::Transformed) << Describe(v);
            changed |=
                ExpectTwinsAgree(transfer, Describe(v) + " rect left " + std::to_string(rect.left));
        }
    }
    EXPECT_TRUE(changed);
}

INSTANTIATE_TEST_SUITE_P(Families, TransformedGeometryTest,
                         ::testing::Combine(::testing::ValuesIn(zektest::kProcessorMasks),
                                            ::testing::ValuesIn(kGeometry)),
                         MaskRowNamer{});

// Hand-made state: steps per column (du, dv) and per row (ru, rv) in 16.16 and the
// origin, over fixed spans: rows 0 to 17 have 1 to 9 pixels starting at column y (each
// length at an even and an odd column), row 18 and the rows from 20 the whole width,
// row 19 no pixel, row 21 only the last column.
struct StepCase {
    const char* name;
    std::int32_t du;
    std::int32_t dv;
    std::int32_t ru;
    std::int32_t rv;
    std::int32_t originX;
    std::int32_t originY;
};

constexpr std::int32_t kFar = -1073741824; // -2^30

const StepCase kSteps[] = {
    // u and v start before the rectangle and leave it past its far side.
    {"leaving_both_sides", 0x9000, 0x1000, -0x800, 0x3000, 4, 0},
    {"negative_steps", -0xB000, -0x2000, 0x400, -0x2800, 14, 20},
    {"zero_u_step", 0, 0x5000, 0x4000, 0, 10, 2},
    {"zero_v_step", 0x6000, 0, 0, 0x4000, 3, 3},
    {"zero_steps", 0, 0, 0x5000, 0x3000, 0, 4},
    // v falls by one unit per column: inside only up to the origin's column.
    {"unit_steps", 1, -1, 0x6000, 0x4000, 5, 3},
    // Steps wider than the rectangle: single columns land inside, others jump over.
    {"jumping_over", 0x48001, 0x10001, 0x1000, 0x6000, 1, 0},
    // Points around 2^60: u and v are 0 exactly on the columns x = y - 2.
    {"far_outside_32_bits", 0x3FFF0001, 0x100, -0x3FFF0001, -0x100, kFar, kFar + 2},
    {"far_outside_32_bits_backwards", -0x3FFF0001, 0x3FFF0001, 0x3FFF0001, -0x3FFF0001, kFar,
     kFar + 2},
    // An origin near -2^30: the products of the row start leave 32 bits, their sum is
    // a diagonal band through the rectangle.
    {"far_origin", 0x8000, 0x4000, -0x8000, -0x4000, kFar, kFar + 2},
};

// Replaces the prepared steps, origin and spans by the case's.
void SetSteps(ZEKDrawingContext* dc, const StepCase& c) {
    auto& s = dc->state;
    s.inverse[0] = c.du;
    s.inverse[1] = c.dv;
    s.inverse[2] = c.ru;
    s.inverse[3] = c.rv;
    s.originX = c.originX;
    s.originY = c.originY;
    ZEKRowBufferHeader* header = RowBufferHeader(s.rowBuffer);
    header->y0 = 0;
    header->y1 = kTargetHeight - 1;
    for (std::int32_t y = 0; y < kTargetHeight; ++y) {
        ZEKRowRecord& r = *RowBufferRecord(s.rowBuffer, y);
        std::memset(&r, 0, sizeof r);
        if (y < 18) {
            r.leftX = y;
            r.rightX = y + y % 9;
        } else if (y == 19) {
            r.leftX = 5;
            r.rightX = 4;
        } else if (y == 21) {
            r.leftX = kTargetWidth - 1;
            r.rightX = kTargetWidth - 1;
        } else {
            r.leftX = 0;
            r.rightX = kTargetWidth - 1;
        }
    }
}

class TransformedStepsTest : public ::testing::TestWithParam<std::tuple<std::uint32_t, StepCase>> {
};

TEST_P(TransformedStepsTest, TwinsAgree) {
    const auto& [mask, c] = GetParam();
    zektest::ProcessorMaskScope scope(mask);
    const float turn[4] = {0, 1, -1, 0};
    const ZEKRect rect{2, 1, 8, 5};
    bool changed = false;
    std::uint32_t seed = 91;
    for (const Variant& v : AllVariants()) {
        Transfer transfer(v, seed += 5);
        ASSERT_EQ(transfer.Draw(turn, 12, 3, &rect), 0);
        ASSERT_EQ(transfer.dc()->state.imageWork, ZEKPendingWork::Transformed);
        SetSteps(transfer.dc(), c);
        changed |= ExpectTwinsAgree(transfer, Describe(v));
    }
    EXPECT_TRUE(changed);
}

INSTANTIATE_TEST_SUITE_P(Families, TransformedStepsTest,
                         ::testing::Combine(::testing::ValuesIn(zektest::kProcessorMasks),
                                            ::testing::ValuesIn(kSteps)),
                         MaskRowNamer{});

// Pixels worked by hand: five target pixels of one row, drawn through the identity
// with the depth test (which takes the transformed road) from a source of five texels.
struct HandCase {
    const char* name;
    std::uint32_t sourceFormat;
    std::uint32_t targetFormat;
    std::uint32_t flags;
    std::int32_t transparency;
    std::uint32_t source[5];
    std::uint32_t target[5];
    std::uint32_t depth[5]; // the block's depth is 1.0f
    std::uint32_t expected[5];
    std::uint32_t expectedDepth[5];
};

constexpr std::uint32_t kFarDepth = 0x7F000000;
constexpr std::uint32_t kAlpha = 1 | kZEKFormatAlpha;

const HandCase kHand[] = {
    // 255 * 128 / 256 = 127 added to the source; the fourth byte is the target's.
    // Alpha 0 adds with saturation; alpha 255 copies.
    {"over_keeps_the_fourth_byte",
     kAlpha,
     1,
     0,
     0,
     {0x80402010, 0x00202020, 0xFF123456, 0x00000000, 0x80402010},
     {0x11FFFFFF, 0x22F0F0F0, 0x33ABCDEF, 0x44010203, 0x55FFFFFF},
     {kFarDepth, kFarDepth, kFarDepth, kFarDepth, kFarDepth},
     {0x11BF9F8F, 0x22FFFFFF, 0x33123456, 0x44010203, 0x55BF9F8F},
     {kOne, kOne, kOne, kOne, kOne}},
    // Faded by 128: 0xFF804020 becomes 0x7F402010; target 0x80 keeps 128 * 129 / 256.
    {"over_faded",
     kAlpha,
     1,
     0,
     128,
     {0xFF804020, 0xFF804020, 0x00FEFEFE, 0xFF804020, 0xFF804020},
     {0x33808080, 0x00000000, 0x00000000, 0x33808080, 0x33808080},
     {kFarDepth, kFarDepth, kFarDepth, kFarDepth, kFarDepth},
     {0x33806050, 0x00402010, 0x007F7F7F, 0x33806050, 0x33806050},
     {kOne, kOne, kOne, kOne, kOne}},
    {"opaque_copy",
     1,
     1,
     0,
     0,
     {0x12345678, 0x00000000, 0xFFFFFFFF, 0x80808080, 0x01020304},
     {0, 0, 0, 0, 0},
     {kFarDepth, kFarDepth, kFarDepth, kFarDepth, kFarDepth},
     {0xFF345678, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFF020304},
     {kOne, kOne, kOne, kOne, kOne}},
    // White at 128 onto black gives 127, and the fourth byte 255 * 128 / 256.
    {"table_blend",
     1,
     1,
     0,
     128,
     {0xFFFFFF, 0xFFFFFF, 0x000000, 0x804020, 0xFFFFFF},
     {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000},
     {kFarDepth, kFarDepth, kFarDepth, kFarDepth, kFarDepth},
     {0x7F7F7F7F, 0x7FFEFEFE, 0x7F7F7F7F, 0x7F402010, 0x7F7F7F7F},
     {kOne, kOne, kOne, kOne, kOne}},
    // source + target * (255 - 128) / 255 on all four bytes: 127 for 255, 32 for 0x40.
    {"alpha_onto_alpha",
     kAlpha,
     kAlpha,
     kZEKDrawAlphaOntoAlpha,
     0,
     {0x80402010, 0xFF010203, 0x00000000, 0x80402010, 0x80402010},
     {0x40FFFFFF, 0x12345678, 0x12345678, 0x40FFFFFF, 0x40FFFFFF},
     {kFarDepth, kFarDepth, kFarDepth, kFarDepth, kFarDepth},
     {0xA0BF9F8F, 0xFF010203, 0x12345678, 0xA0BF9F8F, 0xA0BF9F8F},
     {kOne, kOne, kOne, kOne, kOne}},
    // Drawn where the block's depth is not greater, compared as unsigned: equal, greater
    // stored, smaller stored, a negative float (large unsigned), zero.
    {"depth_test_unsigned",
     1,
     1,
     0,
     0,
     {0x111111, 0x222222, 0x333333, 0x444444, 0x555555},
     {0, 0, 0, 0, 0},
     {kOne, kOne + 1, kOne - 1, 0xBF800000, 0},
     {0xFF111111, 0xFF222222, 0, 0xFF444444, 0},
     {kOne, kOne, kOne - 1, kOne, 0}},
};

class TransformedHandTest : public ::testing::TestWithParam<std::tuple<std::uint32_t, HandCase>> {};

TEST_P(TransformedHandTest, PixelsAndDepths) {
    const auto& [mask, c] = GetParam();
    zektest::ProcessorMaskScope scope(mask);
    ImageHolder source(c.sourceFormat, 5, 1, 32);
    ImageHolder target(c.targetFormat, 5, 1, 32);
    ImageHolder depth(kDepthFormat, 5, 1, 32);
    const std::vector<std::uint32_t> expected(c.expected, c.expected + 5);
    const std::vector<std::uint32_t> expectedDepth(c.expectedDepth, c.expectedDepth + 5);
    using Finish = void (*)(ZEKDrawingContext*);
    const Finish finishes[] = {
        FinishTransformedPlain, FinishTransformedSse,
        [](ZEKDrawingContext* dc) { EXPECT_EQ(dc->ops.FinishImage(dc), 0); }};
    for (Finish finish : finishes) {
        SetPixels(source.get(), std::vector<std::uint32_t>(c.source, c.source + 5));
        SetPixels(target.get(), std::vector<std::uint32_t>(c.target, c.target + 5));
        SetPixels(depth.get(), std::vector<std::uint32_t>(c.depth, c.depth + 5));
        ZEKDrawingContext* dc = CreateDrawingContext();
        ASSERT_EQ(dc->ops.SetTarget(dc, target.get(), nullptr, depth.get()), 0);
        ZEKDrawImageBlock block{};
        block.flags = c.flags | kZEKDrawDepthTest;
        block.source = source.get();
        block.transparency = c.transparency;
        block.depth = 1.0f;
        ASSERT_EQ(dc->ops.DrawImage(dc, &block), 0);
        finish(dc);
        static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
        EXPECT_TRUE(zektest::PixelsEqual(target.get(), expected));
        EXPECT_TRUE(zektest::PixelsEqual(depth.get(), expectedDepth));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, TransformedHandTest,
                         ::testing::Combine(::testing::ValuesIn(zektest::kProcessorMasks),
                                            ::testing::ValuesIn(kHand)),
                         MaskRowNamer{});

class TransformedFamilyTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    zektest::ProcessorMaskScope scope_{GetParam()};
};

// A picture turned onto itself: each pixel reads texels that earlier pixels of the same
// row may have written, so both twins must keep the plain order.
TEST_P(TransformedFamilyTest, PictureTurnedOntoItself) {
    bool changed = false;
    for (const Variant& v : AllVariants()) {
        if (v.depthMode != 0 || v.kind == Kind::OntoAlpha) {
            continue;
        }
        ImageHolder picture(v.kind == Kind::Opaque ? 1 : kAlpha, 13, 13, 32);
        const std::vector<std::uint32_t> start = Noise(13 * 13, 5);
        if (v.flipped) {
            FlipImageRows(picture.get());
        }
        const float turn[4] = {Cos(30), Sin(30), -Sin(30), Cos(30)};
        std::vector<std::uint32_t> results[2];
        for (int twin = 0; twin < 2; ++twin) {
            SetPixels(picture.get(), start);
            ZEKDrawingContext* dc = CreateDrawingContext();
            ASSERT_EQ(dc->ops.SetTarget(dc, picture.get(), nullptr, nullptr), 0);
            ZEKDrawImageBlock block{};
            block.x = 4;
            block.source = picture.get();
            block.transparency = v.transparency;
            block.transform = turn;
            ASSERT_EQ(dc->ops.DrawImage(dc, &block), 0);
            (twin == 0 ? FinishTransformedPlain : FinishTransformedSse)(dc);
            static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
            results[twin] = Pixels(picture.get());
        }
        changed |= results[0] != start;
        EXPECT_TRUE(results[1] == results[0]) << Describe(v);
    }
    EXPECT_TRUE(changed);
}

// Random steps, origins and spans of every size, with whichever composition the
// variant gives.
TEST_P(TransformedFamilyTest, RandomStatesAgree) {
    std::uint32_t r = 2024;
    const std::int32_t magnitudes[] = {0, 0x100, 0x10000, 0x90000, 0x3FFFFFFF};
    auto step = [&] {
        const std::int32_t m = magnitudes[(Next(r) >> 16) % std::size(magnitudes)];
        const auto value = static_cast<std::int32_t>(Next(r) % static_cast<std::uint32_t>(m + 1));
        return (Next(r) & 0x10000) != 0 ? -value : value;
    };
    const float turn[4] = {0, 1, -1, 0};
    const std::vector<Variant> variants = AllVariants();
    for (int i = 0; i < 400; ++i) {
        const Variant& v = variants[i % variants.size()];
        Transfer transfer(v, Next(r));
        ASSERT_EQ(transfer.Draw(turn, 12, 3, nullptr), 0);
        StepCase c{"random", step(), step(), step(), step(), 0, 0};
        c.originX = (Next(r) & 0x100) != 0 ? step() : static_cast<std::int32_t>(Next(r) % 40) - 5;
        c.originY = (Next(r) & 0x100) != 0 ? step() : static_cast<std::int32_t>(Next(r) % 30) - 5;
        SetSteps(transfer.dc(), c);
        auto& s = transfer.dc()->state;
        for (std::int32_t y = 0; y < kTargetHeight; ++y) {
            ZEKRowRecord& row = *RowBufferRecord(s.rowBuffer, y);
            row.leftX = static_cast<std::int32_t>(Next(r) >> 8) % kTargetWidth;
            row.rightX = row.leftX + static_cast<std::int32_t>(Next(r) >> 8) % 12 - 1;
            row.rightX = row.rightX < kTargetWidth ? row.rightX : kTargetWidth - 1;
        }
        ExpectTwinsAgree(transfer, Describe(v) + " state " + std::to_string(i));
        if (HasFailure()) {
            return;
        }
    }
}

// A frame split into an upper and a lower half, each drawn through its own clip
// rectangle, must equal the frame drawn whole: a shape cut at the clip's top or
// bottom would move its edges and leave a seam where the halves meet.
TEST_P(TransformedFamilyTest, HalvesMeetAsTheWhole) {
    const std::int32_t splits[] = {0, 5, 11, 17, kTargetHeight - 2};
    for (const GeometryCase& g : kGeometry) {
        for (const Variant& v :
             {Variant{Kind::Over, 0, 1, false}, Variant{Kind::Opaque, 128, 0, true}}) {
            Transfer transfer(v, 77);
            const std::vector<std::uint32_t> whole = transfer.Run([&] {
                transfer.Clip(nullptr);
                ASSERT_EQ(transfer.Draw(g.m, g.x, g.y, nullptr), 0);
                EXPECT_EQ(transfer.dc()->ops.FinishImage(transfer.dc()), 0);
            });
            for (std::int32_t mid : splits) {
                const std::vector<std::uint32_t> halves = transfer.Run([&] {
                    const ZEKRect parts[2] = {{0, 0, kTargetWidth - 1, mid},
                                              {0, mid + 1, kTargetWidth - 1, kTargetHeight - 1}};
                    for (const ZEKRect& part : parts) {
                        transfer.Clip(&part);
                        ASSERT_EQ(transfer.Draw(g.m, g.x, g.y, nullptr), 0);
                        EXPECT_EQ(transfer.dc()->ops.FinishImage(transfer.dc()), 0);
                    }
                });
                EXPECT_TRUE(SameRun(halves, whole))
                    << g.name << " " << Describe(v) << " split below row " << mid;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, TransformedFamilyTest,
                         ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const auto& row) { return zektest::MaskName(row.param); });

} // namespace
