// UnitNormals against the normalising of PreparePrimitive's family: every entry of a
// table, whatever its length (the SSE routine's groups of four and its tail) and
// whatever its values (zero, subnormal, huge, infinite, NaN), comes out with the bits
// one vertex normal gets, and nothing past the table is written. SetVertexTables picks
// the family of the context and lets only the stock routines read the table.
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "render/detail/family_plain.h"
#include "render/detail/family_sse.h"
#include "render/unit_normals.h"
#include "render/vertex_tables.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;

// One vertex normal as PreparePrimitive of `Family` makes it.
template <class Family> E3DVector VertexNormal(const E3DVector& v) {
    using namespace render::detail;
    typename Family::Vec n = Family::LoadVec(v);
    n = Scale(n, Family::InverseLength(Dot(n, n)));
    E3DVector out;
    Store(out, n, 0.0f);
    return out;
}

E3DVector Expected(bool sse, const E3DVector& v) {
    return sse ? VertexNormal<render::detail::SseFamily>(v)
               : VertexNormal<render::detail::PlainFamily>(v);
}

std::vector<E3DVector> Sample(std::uint32_t n) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const E3DVector special[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},    {-0.0f, 0.0f, -0.0f, 5.0f},   {1e-40f, -3e-41f, 2e-39f, 0},
        {3e19f, -2e19f, 1e19f, 0},   {kInf, 1.0f, 0.0f, 0},        {nan, 0.5f, 0.5f, 0},
        {0.0f, 0.0f, 1.0f, nan},     {1e-20f, 1e-20f, -1e-20f, 0}, {0.577f, -0.577f, 0.577f, 1.0f},
        {-3.0f, 4.0f, 12.0f, -7.0f},
    };
    std::vector<E3DVector> out(n);
    std::uint32_t state = 99;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i % 3 == 1) {
            out[i] = special[(i / 3) % std::size(special)];
            continue;
        }
        float c[4];
        for (float& f : c) {
            state = state * 1664525u + 1013904223u;
            f = static_cast<float>(static_cast<std::int32_t>(state)) / 1.5e9f;
        }
        out[i] = {c[0], c[1], c[2], c[3]};
    }
    return out;
}

bool SameBits(const E3DVector& a, const E3DVector& b) {
    return std::bit_cast<std::array<std::uint32_t, 4>>(a) ==
           std::bit_cast<std::array<std::uint32_t, 4>>(b);
}

class UnitNormalsTest : public PipelineTest {};

TEST_P(UnitNormalsTest, EveryEntryAsOneVertexNormal) {
    const auto unitNormals = Sse() ? UnitNormalsSse : UnitNormalsPlain;
    constexpr E3DVector kSentinel{1234.5f, -1.0f, 7.0f, 99.0f};
    // The reciprocal root estimate hides most differences of the last bit of its
    // argument; a long table shows a sum taken in another order.
    for (std::uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 31u, 100u, 30001u}) {
        const std::vector<E3DVector> source = Sample(n);
        std::vector<E3DVector> table(n + 1, kSentinel);
        ASSERT_EQ(unitNormals(table.data(), source.data(), n), 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const E3DVector expected = Expected(Sse(), source[i]);
            EXPECT_TRUE(SameBits(table[i], expected))
                << "length " << n << ", entry " << i << ": " << table[i].x << " " << table[i].y
                << " " << table[i].z << " " << table[i].w;
        }
        EXPECT_TRUE(SameBits(table[n], kSentinel)) << "length " << n << ": written past the end";
        // In place, as a table may be made unit where it lies.
        std::vector<E3DVector> inPlace = source;
        ASSERT_EQ(unitNormals(inPlace.data(), inPlace.data(), n), 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(SameBits(inPlace[i], table[i])) << "in place, length " << n << ", " << i;
        }
    }
}

TEST_P(UnitNormalsTest, OnlyTheStockRoutinesReadTheTable) {
    const std::vector<E3DVector> source = Sample(6);
    Tables(source, source);
    std::vector<E3DVector> unit(6);
    ASSERT_TRUE(SetVertexTables(rc_, unit.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(rc_->unitNormals, unit.data());
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(SameBits(unit[i], Expected(Sse(), source[i]))) << i;
    }
    // New source tables make the old unit normals meaningless.
    Tables(source, source);
    EXPECT_EQ(rc_->unitNormals, nullptr);
    ASSERT_TRUE(SetVertexTables(rc_, unit.data(), nullptr, nullptr, nullptr));
    ForgetVertexTables(rc_);
    EXPECT_EQ(rc_->unitNormals, nullptr);
    EXPECT_FALSE(SetVertexTables(rc_, nullptr, nullptr, nullptr, nullptr));
    // A replaced entry might not read the table as the stock routines do.
    const auto stock = rc_->ops.PreparePrimitive;
    rc_->ops.PreparePrimitive = [](E3DRenderContext*, KBXStackHeap,
                                   const E3DPrimitive*) -> E3DRenderPrimitive* { return nullptr; };
    std::vector<E3DVector> untouched(6, E3DVector{9, 9, 9, 9});
    EXPECT_FALSE(SetVertexTables(rc_, untouched.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(rc_->unitNormals, nullptr);
    EXPECT_EQ(untouched[0].x, 9.0f);
    rc_->ops.PreparePrimitive = stock;
}

INSTANTIATE_TEST_SUITE_P(Families, UnitNormalsTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
