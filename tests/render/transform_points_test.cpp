/*
 * Checks the SetTransform and TransformPoints entries of a render context's function table under
 * each processor mask the tests know. The parameterised cases create the context inside a mask
 * scope and release it afterwards, while the last test makes one context per mask and compares the
 * two sets of results. Within a context SetTransform has to run first, because TransformPoints
 * takes no matrix and works with the one stored last.
 */
#include "render/transform_points.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "graphics/processor.h"
#include "tests/support/test_support.h"

namespace {

class RenderContextTransform : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        // The mask has to be in force before the context is created, since creation chooses the
        // table entries by it.
        scope_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when the assertion in SetUp failed, so a context that was
        // never made must not be released.
        if (rc_ != nullptr) {
            EXPECT_EQ(rc_->ops.ReleaseContext(rc_), 0);
        }
    }
    bool Sse() const { return (GetParam() & RTW_PROCESSOR_SSE) != 0; }

    std::unique_ptr<zektest::ProcessorMaskScope> scope_;
    E3DRenderContext* rc_ = nullptr;
};

TEST_P(RenderContextTransform, CreationFillsTheTableForTheMask) {
    // Aligned SSE loads and stores fault on addresses that are not multiples of 16.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rc_) % 16, 0u);
    EXPECT_EQ(rc_->ops.SetTransform, Sse() ? &SetTransformSse : &SetTransformPlain);
    EXPECT_EQ(rc_->ops.TransformPoints, Sse() ? &TransformPointsSse : &TransformPointsPlain);
    // The patterns are 1.0f and 2 to the power 32 (4294967296.0f), compared as bits so that no
    // rounding can hide a difference.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rc_->nearZ), 0x3F800000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(rc_->farZ), 0x4F800000u);
}

// Widths 0, 1, the vector step (2) and around it, in place and into another array.
TEST_P(RenderContextTransform, TransformsEveryEntryWithTheLastTransform) {
    // Row i of the matrix makes output coordinate i. Entry 1 of the source is (1, 3, 4), so it
    // becomes (-3 + 10, 2 + 20, 2 + 30) = (7, 22, 32), all exact in single precision.
    E3DMatrix m{};
    m.m[0][0] = 0;
    m.m[0][1] = -1;
    m.m[0][2] = 0;
    m.m[1][0] = 2;
    m.m[1][1] = 0;
    m.m[1][2] = 0;
    m.m[2][0] = 0;
    m.m[2][1] = 0;
    m.m[2][2] = 0.5f;
    m.m[3][3] = 99; // outside the 3 x 3 block: ignored
    const E3DVector3 t{10, 20, 30};
    ASSERT_EQ(rc_->ops.SetTransform(rc_, &m, &t, nullptr), 0);
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 5u}) {
        for (bool inPlace : {false, true}) {
            // One entry more than the count serves as a guard and keeps the vectors non-empty for
            // n = 0. The w values 3 and 7 tell a kept source entry from a kept destination entry.
            std::vector<E3DVector> src(n + 1), dst(n + 1, E3DVector{-1, -1, -1, 7});
            for (std::uint32_t i = 0; i <= n; ++i) {
                src[i] = E3DVector{float(i), float(2 * i + 1), float(4 * i), 3};
            }
            E3DVector* out = inPlace ? src.data() : dst.data();
            // The copy is needed because the in-place run overwrites src before the results are
            // checked.
            const std::vector<E3DVector> input = src;
            ASSERT_EQ(rc_->ops.TransformPoints(rc_, out, src.data(), n), 0);
            for (std::uint32_t i = 0; i < n; ++i) {
                const E3DVector& p = input[i];
                EXPECT_EQ(out[i].x, -p.y + 10) << "n " << n << " entry " << i;
                EXPECT_EQ(out[i].y, 2 * p.x + 20) << "n " << n << " entry " << i;
                EXPECT_EQ(out[i].z, 0.5f * p.z + 30) << "n " << n << " entry " << i;
                // The documented difference: plain leaves w, SSE writes 0.
                const float keptW = inPlace ? 3.0f : 7.0f;
                EXPECT_EQ(out[i].w, Sse() ? 0.0f : keptW) << "n " << n << " entry " << i;
            }
            // The entry behind the count is untouched.
            EXPECT_EQ(out[n].x, inPlace ? float(n) : -1.0f) << "n " << n;
        }
    }
}

TEST_P(RenderContextTransform, NoTranslationMeansZero) {
    E3DMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    const E3DVector3 t{5, 5, 5};
    ASSERT_EQ(rc_->ops.SetTransform(rc_, &m, &t, nullptr), 0);
    // A null translation must replace the earlier one; if the fives survived, the point would come
    // out as (6, 7, 8).
    ASSERT_EQ(rc_->ops.SetTransform(rc_, &m, nullptr, nullptr), 0);
    E3DVector v{1, 2, 3, 0};
    ASSERT_EQ(rc_->ops.TransformPoints(rc_, &v, &v, 1), 0);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
}

TEST(RenderContextTransformFamilies, GiveIdenticalCoordinates) {
    // Products rounded to single precision and summed in one order in both
    // families: awkward values still agree bit for bit.
    E3DMatrix m{};
    const float values[9] = {0.1f, 0.7f, -1.3f, 3.3f, -0.01f, 0.25f, 1e-3f, 17.5f, -2.2f};
    for (int i = 0; i < 9; ++i) {
        m.m[i / 3][i % 3] = values[i];
    }
    const E3DVector3 t{0.3f, -0.6f, 1e5f};
    std::vector<E3DVector> src(7);
    for (int i = 0; i < 7; ++i) {
        src[i] = E3DVector{1.0f / (i + 3), -123.456f * i, 1e-4f * i + 0.33f, 0};
    }
    std::vector<E3DVector> results[2];
    int k = 0;
    for (std::uint32_t mask : zektest::kProcessorMasks) {
        zektest::ProcessorMaskScope scope(mask);
        E3DRenderContext* rc = CreateRenderContext();
        ASSERT_NE(rc, nullptr);
        // Copying src gives the destination its seven entries before TransformPoints writes
        // through the raw pointer.
        results[k] = src;
        ASSERT_EQ(rc->ops.SetTransform(rc, &m, &t, nullptr), 0);
        ASSERT_EQ(rc->ops.TransformPoints(rc, results[k].data(), src.data(), 7), 0);
        rc->ops.ReleaseContext(rc);
        ++k;
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(results[0][i].x, results[1][i].x) << "entry " << i;
        EXPECT_EQ(results[0][i].y, results[1][i].y) << "entry " << i;
        EXPECT_EQ(results[0][i].z, results[1][i].z) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, RenderContextTransform, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const auto& row) { return zektest::MaskName(row.param); });

} // namespace
