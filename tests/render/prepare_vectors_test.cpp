// PreparePrimitive's vector steps (sums, centroid, plane, normals, texture axes) run
// on the family's own vector type: whole registers in the SSE family. They must give
// the records that the same steps give one float component at a time, bit for bit,
// for random polygons of every shape the pipeline takes and for awkward values
// (tiny, huge, repeated and collinear points, zero normals, repeated texels).
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/detail/family_plain.h"
#include "render/detail/family_sse.h"
#include "render/detail/prepare_primitive.h"
#include "render/vertex_tables.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;
using rendertest::PolygonBlock;

// `Family` with vectors of three separate floats: every step as the plain family
// writes it, with the family's own normalising, thresholds and stores.
template <class Family> struct ComponentFamily : Family {
    using Vec = render::detail::Vec3;
    static Vec Zero() { return {0.0f, 0.0f, 0.0f}; }
    static Vec LoadVec(const E3DVector& v) { return render::detail::Load(v); }
};

using rendertest::Numbers;

enum class Values {
    kOrdinary, // a mesh in front of the eye
    kTiny,     // products below the smallest normal float
    kHuge,     // products beyond the largest float
    kRepeated, // points, normals and texels drawn from a handful of values
};

struct PolygonCase {
    const char* name;
    std::uint32_t vertices;
    std::uint32_t kind;
    std::uint32_t surfaceFlags;
    std::int32_t reductionScale; // level of detail, with the switch distance at 30
    Values values;
};

constexpr std::uint32_t kTextured = E3D_PRIM_TEXTURED;
constexpr std::uint32_t kNormals = E3D_PRIM_NORMALS;
constexpr std::uint32_t kColours = E3D_PRIM_VERTEX_COLORS;
constexpr std::uint32_t kShade = 2;
constexpr std::uint32_t kMapped = kShade | kSurfaceTextureMapping;

constexpr PolygonCase kPolygonCases[] = {
    {"triangles", 3, kNormals, kShade, 0, Values::kOrdinary},
    {"triangles_single_sided", 3, kNormals, kShade | kSurfaceOneSided, 0, Values::kOrdinary},
    {"triangles_plane_normals", 3, 0, kShade, 0, Values::kOrdinary},
    {"quads_vertex_colours", 4, kNormals | kColours, kShade, 0, Values::kOrdinary},
    {"textured_triangles", 3, kNormals | kTextured, kMapped, 2, Values::kOrdinary},
    {"textured_quads_reduced_far", 4, kTextured, kMapped, -3, Values::kOrdinary},
    {"textured_reduction_beyond_normal_floats", 3, kNormals | kTextured, kMapped, 140,
     Values::kOrdinary},
    {"textured_reduction_to_subnormal", 3, kNormals | kTextured, kMapped, -140, Values::kOrdinary},
    {"reflection_mapped", 3, kNormals, kShade | kSurfaceReflectionMap, 0, Values::kOrdinary},
    {"sixteen_gons_in_local_arrays", 16, kNormals | kTextured, kMapped | kSurfaceOneSided, 1,
     Values::kOrdinary},
    {"seventeen_gons_in_the_block", 17, kNormals | kTextured, kMapped | kSurfaceOneSided, 1,
     Values::kOrdinary},
    {"tiny", 3, kNormals | kTextured, kMapped, 0, Values::kTiny},
    {"huge", 4, kNormals | kTextured, kMapped, 0, Values::kHuge},
    {"repeated_values", 3, kNormals | kTextured, kMapped, 0, Values::kRepeated},
    {"repeated_values_quads", 4, kTextured, kMapped | kSurfaceOneSided, 0, Values::kRepeated},
};

float Pick(Numbers& random, Values values, float low, float high) {
    switch (values) {
    case Values::kOrdinary:
        return random.Next(low, high);
    case Values::kTiny:
        return random.Next(low, high) * 1e-21f;
    case Values::kHuge:
        return random.Next(low, high) * 3e18f;
    case Values::kRepeated: {
        constexpr float kFew[] = {0.0f, 1.0f, -1.0f, 2.5f, 0.0f, 1e-8f};
        return kFew[random.Word() % 6] + (low < 0.0f ? 0.0f : high);
    }
    }
    return 0.0f;
}

bool SameBits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Everything of two records and their arrays that does not name a place in memory.
void ExpectSameRecords(const E3DRenderPrimitive* a, const E3DRenderPrimitive* b,
                       const std::string& where) {
    ASSERT_EQ(a == nullptr, b == nullptr) << where;
    if (a == nullptr) {
        return;
    }
    EXPECT_EQ(a->kind, b->kind) << where;
    EXPECT_EQ(a->transparency, b->transparency) << where;
    EXPECT_EQ(a->texture, b->texture) << where;
    EXPECT_EQ(a->emission, b->emission) << where;
    EXPECT_EQ(a->surface, b->surface) << where;
    EXPECT_EQ(a->surfaceWord, b->surfaceWord) << where;
    EXPECT_EQ(a->emissionDegree, b->emissionDegree) << where;
    EXPECT_EQ(a->vertexCount, b->vertexCount) << where;
    EXPECT_EQ(a->projectedCount, b->projectedCount) << where;
    EXPECT_TRUE(SameBits(&a->centroid, &b->centroid, sizeof a->centroid)) << where << " centroid";
    EXPECT_TRUE(SameBits(a->plane, b->plane, sizeof a->plane)) << where << " plane";
    EXPECT_TRUE(SameBits(&a->origin, &b->origin, sizeof a->origin)) << where << " origin";
    EXPECT_TRUE(SameBits(&a->du, &b->du, sizeof a->du)) << where << " du";
    EXPECT_TRUE(SameBits(&a->dv, &b->dv, sizeof a->dv)) << where << " dv";
    EXPECT_EQ(a->planeFog, b->planeFog) << where;
    EXPECT_EQ(a->planeFogColour, b->planeFogColour) << where;
    const std::uint32_t n = a->vertexCount;
    if (n != b->vertexCount) {
        return;
    }
    EXPECT_TRUE(SameBits(a->positions, b->positions, n * sizeof(E3DVector))) << where;
    EXPECT_TRUE(SameBits(a->normals, b->normals, n * sizeof(E3DVector))) << where << " normals";
    EXPECT_TRUE(SameBits(a->colours, b->colours, n * sizeof(E3DColourPair))) << where;
}

class PrepareVectorsTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        reference_ = kbxStackHeapCreate(65536, 65536, 0);
        for (int k = 0; k < 6; ++k) {
            images_[k] = CreateImageBuffer(1, 16 << (k % 3), 8 << (k % 2), 32, 0);
        }
    }
    void TearDown() override {
        for (ZEKImageInfo* image : images_) {
            static_cast<void>(DeleteImageBuffer(image));
        }
        kbxStackHeapDestroy(reference_);
        PipelineTest::TearDown();
    }
    // The component-wise steps of the context's family.
    E3DRenderPrimitive* Reference(const E3DPrimitive* p) {
        using namespace render::detail;
        return Sse() ? PreparePrimitiveImpl<ComponentFamily<SseFamily>>(rc_, reference_, p)
                     : PreparePrimitiveImpl<ComponentFamily<PlainFamily>>(rc_, reference_, p);
    }

    template <class Check, class TablesSet = void (*)()>
    void ForEachPolygon(
        Check check, TablesSet tablesSet = [] {});

    KBXStackHeap reference_ = nullptr;
    ZEKImageInfo* images_[6] = {};
};

// Prepares the random polygons of every case with the context, and hands each
// result to `check` with the model polygon and a name for failure messages;
// `tablesSet` runs whenever a case has installed its source tables.
template <class Check, class TablesSet>
void PrepareVectorsTest::ForEachPolygon(Check check, TablesSet tablesSet) {
    constexpr std::uint32_t kPolygons = 300;
    for (const PolygonCase& c : kPolygonCases) {
        Numbers random(2024);
        E3DSurfaceAttribute surface = rendertest::ShadedSurface();
        surface.flags = c.surfaceFlags;
        surface.multiplyColour = 0x204060;
        surface.addColour = 0x806040;
        surface.SetSwitchDistance(30.0f);
        surface.SetReductionScale(c.reductionScale);
        for (int k = 0; k < 6; ++k) {
            surface.SetTexture(k, images_[k]);
        }
        // Fresh tables for every case: vertex i is at entry i, its normal at entry i.
        const std::uint32_t tableSize = kPolygons * c.vertices;
        std::vector<E3DVector> vertices(tableSize);
        std::vector<E3DVector> normals(tableSize);
        for (std::uint32_t i = 0; i < tableSize; ++i) {
            vertices[i] = {Pick(random, c.values, -20, 20), Pick(random, c.values, -20, 20),
                           Pick(random, c.values, 2, 60), random.Next(-1, 1)};
            normals[i] = {Pick(random, c.values, -1, 1), Pick(random, c.values, -1, 1),
                          Pick(random, c.values, -1, 1), random.Next(-1, 1)};
        }
        Tables(vertices, normals);
        tablesSet();
        std::uint32_t kept = 0;
        for (std::uint32_t k = 0; k < kPolygons; ++k) {
            std::vector<E3DPolygonVertex> entries(c.vertices);
            for (std::uint32_t i = 0; i < c.vertices; ++i) {
                entries[i].vertex = k * c.vertices + i;
                entries[i].normal = k * c.vertices + i;
                if ((c.kind & kColours) != 0) {
                    entries[i].SetColours(random.Word(), random.Word());
                } else {
                    entries[i].u = Pick(random, c.values, -64, 64);
                    entries[i].v = Pick(random, c.values, -64, 64);
                }
            }
            const PolygonBlock polygon(c.kind, &surface, entries);
            E3DRenderPrimitive* r = Prepare(polygon.get());
            check(r, polygon.get(), std::string(c.name) + " polygon " + std::to_string(k));
            kept += r != nullptr ? 1 : 0;
        }
        if (c.values == Values::kOrdinary) {
            EXPECT_GT(kept, kPolygons / 4) << c.name << ": most random polygons are accepted";
        }
        kbxStackHeapFree(heap_);
        kbxStackHeapFree(reference_);
    }
}

TEST_P(PrepareVectorsTest, RecordsEqualTheComponentSteps) {
    ForEachPolygon([&](const E3DRenderPrimitive* r, const E3DPrimitive* p, const std::string& at) {
        ExpectSameRecords(r, Reference(p), at);
    });
}

// With the whole normal table made unit beforehand, PreparePrimitive copies the vertex
// normals instead of normalising them: the records stay the same.
TEST_P(PrepareVectorsTest, UnitNormalTableGivesTheSameRecords) {
    std::vector<E3DVector> unit;
    ForEachPolygon(
        [&](const E3DRenderPrimitive* r, const E3DPrimitive* p, const std::string& at) {
            rc_->unitNormals = unit.data();
            const E3DRenderPrimitive* withTable = rc_->ops.PreparePrimitive(rc_, reference_, p);
            ForgetVertexTables(rc_);
            ExpectSameRecords(r, withTable, at);
        },
        [&] {
            unit.assign(normals_.size(), E3DVector{});
            ASSERT_TRUE(SetVertexTables(rc_, unit.data(), nullptr, nullptr, nullptr));
            ForgetVertexTables(rc_);
        });
}

// PrepareAndProject of the context's family gives what its two entries give.
TEST_P(PrepareVectorsTest, PrepareAndProjectEqualsTheTwoEntries) {
    const auto both = Sse() ? PrepareAndProjectSse : PrepareAndProjectPlain;
    ForEachPolygon([&](E3DRenderPrimitive* r, const E3DPrimitive* p, const std::string& at) {
        if (r != nullptr) {
            r = rc_->ops.ProjectPrimitive(rc_, heap_, r);
        }
        const E3DRenderPrimitive* fused = both(rc_, reference_, p);
        ExpectSameRecords(r, fused, at);
        if (r != nullptr && fused != nullptr && r->projectedCount == fused->projectedCount) {
            EXPECT_TRUE(SameBits(r->projected, fused->projected,
                                 r->projectedCount * sizeof(E3DScreenPoint)))
                << at;
        }
    });
}

TEST(PrepareVectors, PowerOfTwoIsTheExponentScaleOfOne) {
    for (std::int32_t k = -200; k <= 200; ++k) {
        const float expected = std::ldexp(1.0f, k);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(render::detail::PowerOfTwo(k)),
                  std::bit_cast<std::uint32_t>(expected))
            << k;
    }
    for (std::int32_t k : {INT32_MIN, INT32_MIN + 1, -100000, 100000, INT32_MAX}) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(render::detail::PowerOfTwo(k)),
                  std::bit_cast<std::uint32_t>(std::ldexp(1.0f, k)))
            << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PrepareVectorsTest,
                         ::testing::ValuesIn(zektest::kProcessorMasks), rendertest::FamilyName);

} // namespace
