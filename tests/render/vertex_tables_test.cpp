// Vertex tables against normalising, lighting and projecting every corner: polygons
// that take their normals, colours and points from the tables leave ProjectPrimitive
// with the records that per-corner work gives, bit for bit, under every light set
// whose path differs (clamp-only, fog, transparency, specular and point lights);
// polygons that do not qualify (another surface, vertex colours, a normal that is not
// the vertex's, a corner in front of the near plane, no vertex normals) go the
// per-corner way.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/vertex_tables.h"
#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;
using rendertest::PolygonBlock;

using rendertest::Numbers;

// Every set holds an ambient and a directional light; SetLightSet adds a point light and a second
// directional light for kSpecularAndPoint, and a fog entry for kFog.
enum class Lights { kViewer, kSpecularAndPoint, kFog };

// One surface setup with the light set it is drawn under; the name ends up in the failure
// messages.
struct TableCase {
    const char* name;
    Lights lights;
    std::uint32_t surfaceFlags;
    std::int32_t specular;
    std::int32_t transparency;
    std::int32_t transparencyDepth;
};

constexpr std::uint32_t kShade = 2;

constexpr TableCase kTableCases[] = {
    {"viewer_lights", Lights::kViewer, kShade, 0, 0, 0},
    {"single_sided_specular_point_lights", Lights::kSpecularAndPoint, kShade | kSurfaceOneSided,
     300, 0, 0},
    {"fog", Lights::kFog, kShade, 0, 0, 0},
    {"transparency_and_depth", Lights::kViewer, kShade, 0, 40, 200},
    {"textured_unshaded", Lights::kViewer, kSurfaceTextureMapping, 0, 0, 0},
};

// What the records of two ways of preparing and projecting must share.
void ExpectSameProjected(const E3DRenderPrimitive* a, const E3DRenderPrimitive* b,
                         const std::string& at) {
    // A primitive dropped by both ways counts as agreement. The assertions here leave only this
    // helper, so the caller goes on to its next polygon.
    ASSERT_EQ(a == nullptr, b == nullptr) << at;
    if (a == nullptr) {
        return;
    }
    EXPECT_EQ(a->kind, b->kind) << at;
    EXPECT_EQ(a->transparency, b->transparency) << at;
    // Comparing memory instead of values tells -0 from 0 and lets a NaN equal itself, which float
    // comparison would not.
    EXPECT_EQ(0, std::memcmp(&a->centroid, &b->centroid, sizeof a->centroid)) << at;
    EXPECT_EQ(0, std::memcmp(a->plane, b->plane, sizeof a->plane)) << at;
    // The counts are asserted before the arrays are read, because the one n bounds the reads from
    // both records.
    ASSERT_EQ(a->vertexCount, b->vertexCount) << at;
    ASSERT_EQ(a->projectedCount, b->projectedCount) << at;
    const std::uint32_t n = a->vertexCount;
    EXPECT_EQ(0, std::memcmp(a->positions, b->positions, n * sizeof(E3DVector))) << at;
    EXPECT_EQ(0, std::memcmp(a->normals, b->normals, n * sizeof(E3DVector))) << at;
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(a->colours[i].word0, b->colours[i].word0) << at << " corner " << i;
        EXPECT_EQ(a->colours[i].word1, b->colours[i].word1) << at << " corner " << i;
    }
    EXPECT_EQ(0, std::memcmp(a->projected, b->projected, n * sizeof(E3DScreenPoint))) << at;
}

class VertexTablesTest : public PipelineTest {
protected:
    void SetLightSet(Lights set) {
        // The set is built afresh on each call, so nothing of the previous case's lights is
        // carried over.
        std::vector<E3DLight> l;
        l.push_back({kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0});
        l.push_back({kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {1, 1, 1}, 0});
        if (set == Lights::kSpecularAndPoint) {
            l.push_back({kE3DLightPoint, 0xFF8040, 40.0f, 0, {10, -20, 30}, 0});
            l.push_back({kE3DLightDirectional, 0x80FF80, 0.5f, 0, {0, -1, 1}, 0});
        }
        if (set == Lights::kFog) {
            l.push_back({kE3DLightFog, 0x608090, 40.0f, 0, {0, 0, 0}, 0});
        }
        ASSERT_EQ(rc_->ops.SetLights(rc_, heap_, static_cast<std::uint32_t>(l.size()), l.data()),
                  0);
    }
};

TEST_P(VertexTablesTest, PolygonsFromTheTablesEqualTheCornerByCornerOnes) {
    // 203 is 50 groups of four and a tail of three, so both the grouped work and the remainder are
    // exercised.
    constexpr std::uint32_t kVertices = 203; // not a multiple of the SSE groups
    Numbers random(777);
    std::vector<E3DVector> vertices(kVertices);
    std::vector<E3DVector> normals(kVertices);
    for (std::uint32_t i = 0; i < kVertices; ++i) {
        // A few corners in front of the near plane (z < 1), some beyond the fog.
        const float z = i % 17 == 0 ? random.Next(-2.0f, 0.9f) : random.Next(1.0f, 60.0f);
        // Indices 0, 17, 34 and so on up to 187 get the near z, twelve vertices in all. The fourth
        // component is random so that a routine wrongly reading it would show up in the results.
        vertices[i] = {random.Next(-30, 30), random.Next(-30, 30), z, random.Next(-1, 1)};
        normals[i] = {random.Next(-2, 2), random.Next(-2, 2), random.Next(-2, 2), 0.0f};
    }
    Tables(vertices, normals);
    std::vector<E3DVector> unit(kVertices);
    std::vector<E3DColourPair> colours(kVertices);
    std::vector<E3DScreenPoint> points(kVertices);
    // The reference records get a heap of their own, because the record made from the tables must
    // stay intact until both have been compared.
    KBXStackHeap other = kbxStackHeapCreate(65536, 65536, 0);
    for (const TableCase& c : kTableCases) {
        SetLightSet(c.lights);
        E3DSurfaceAttribute surface = rendertest::ShadedSurface();
        surface.flags = c.surfaceFlags;
        surface.multiplyColour = 0x80A0C0;
        surface.addColour = 0x402010;
        surface.specular = c.specular;
        surface.transparency = c.transparency;
        surface.transparencyDepth = c.transparencyDepth;
        // Equal in content but at another address: polygons using it must not take the colours
        // made for surface.
        E3DSurfaceAttribute second = surface;
        // The lights and every field of the surface are set before this call, because the colours
        // it stores are already lit with them.
        ASSERT_TRUE(SetVertexTables(rc_, unit.data(), &surface, colours.data(), points.data()));
        std::uint32_t fromTables = 0;
        std::uint32_t drawn = 0;
        for (std::uint32_t k = 0; k < 400; ++k) {
            // Polygons cycle through three, four and five corners.
            const std::uint32_t n = 3 + k % 3;
            std::vector<E3DPolygonVertex> entries(n);
            for (E3DPolygonVertex& e : entries) {
                e.vertex = random.Word() % kVertices;
                e.normal = e.vertex;
            }
            std::uint32_t kind = E3D_PRIM_NORMALS;
            E3DSurfaceAttribute* s = &surface;
            // Remainders 0 to 4 leave the polygon fit for the tables, unless a corner lies in
            // front of the near plane. The others each break one condition: k = 5 the normal
            // index, k = 6 the vertex colours, k = 7 the surface and k = 15 the vertex normals.
            switch (k % 8) {
            case 5:
                // The modulo keeps the index inside the table: vertex 202 gets normal 0.
                entries[n - 1].normal = (entries[n - 1].vertex + 1) % kVertices;
                break;
            case 6:
                kind |= E3D_PRIM_VERTEX_COLORS;
                for (E3DPolygonVertex& e : entries) {
                    e.SetColours(random.Word(), random.Word());
                }
                break;
            case 7:
                s = k % 16 == 7 ? &second : s;
                kind = k % 16 == 7 ? kind : 0;
                break;
            default:
                break;
            }
            const PolygonBlock polygon(kind, s, entries);
            const std::string at = std::string(c.name) + " polygon " + std::to_string(k);
            E3DRenderPrimitive* r = Prepare(polygon.get());
            if (r != nullptr) {
                // A record filled from the tables already has all its points when PreparePrimitive
                // returns, so the count equals n; on the per-corner way it is still zero, as the
                // reference below confirms. It has to be read before ProjectPrimitive runs.
                const bool lit = r->projectedCount == n;
                fromTables += lit ? 1 : 0;
                bool qualifies = s == &surface && kind == E3D_PRIM_NORMALS;
                for (const E3DPolygonVertex& e : entries) {
                    // One unfit corner is enough to send the whole polygon the per-corner way. A
                    // corner with z of exactly 1 still qualifies.
                    qualifies = qualifies && e.normal == e.vertex && vertices[e.vertex].z >= 1.0f;
                }
                EXPECT_EQ(lit, qualifies) << at;
                r = rc_->ops.ProjectPrimitive(rc_, heap_, r);
            }
            // The same polygon with every corner lit and projected on its own.
            ForgetVertexTables(rc_);
            E3DRenderPrimitive* reference = rc_->ops.PreparePrimitive(rc_, other, polygon.get());
            if (reference != nullptr) {
                EXPECT_EQ(reference->projectedCount, 0u) << at;
                reference = rc_->ops.ProjectPrimitive(rc_, other, reference);
            }
            // The reference run dropped the tables, so they are filled again for the next polygon,
            // with the same lights and surface as before.
            ASSERT_TRUE(SetVertexTables(rc_, unit.data(), &surface, colours.data(), points.data()));
            ExpectSameProjected(r, reference, at);
            drawn += r != nullptr ? 1 : 0;
        }
        // Five of every eight polygons, 250 of the 400, are built to qualify. The low bound leaves
        // room for those with a near corner and those PreparePrimitive drops.
        EXPECT_GT(fromTables, 60u) << c.name << ": many polygons come from the tables";
        // fromTables is counted before projection and drawn after it, so this holds only if more
        // per-corner polygons survive than table polygons are lost in projection.
        EXPECT_GT(drawn, fromTables) << c.name << ": others are drawn corner by corner";
        // No record is used beyond its case, so both heaps are freed here and serve the next one.
        kbxStackHeapFree(heap_);
        kbxStackHeapFree(other);
    }
    kbxStackHeapDestroy(other);
}

// Tables filled in chunks of any size, as two threads fill them, equal the tables
// filled in one call: each entry is made on its own, whichever group of four it
// shares a register with.
TEST_P(VertexTablesTest, ChunksEqualOneFill) {
    constexpr std::uint32_t kVertices = 101;
    // With unequal lengths the ranges run over the longer table, and a range may reach past the
    // last vertex.
    constexpr std::uint32_t kNormals = 107; // more normals than vertices
    Numbers random(777);
    std::vector<E3DVector> vertices(kVertices);
    std::vector<E3DVector> normals(kNormals);
    for (E3DVector& v : vertices) {
        // Starting z at 0.5 puts some vertices in front of the near plane, so their entries are
        // compared too.
        v = {random.Next(-30, 30), random.Next(-30, 30), random.Next(0.5f, 60.0f), 0.0f};
    }
    for (E3DVector& n : normals) {
        n = {random.Next(-2, 2), random.Next(-2, 2), random.Next(-2, 2), 0.0f};
    }
    Tables(vertices, normals);
    SetLightSet(Lights::kSpecularAndPoint);
    E3DSurfaceAttribute surface = rendertest::ShadedSurface();
    surface.specular = 200;
    surface.transparency = 30;
    // Fills fresh tables in pieces of the given size and returns their contents as one list of
    // words, so that two fills can be compared bit for bit.
    auto fill = [&](std::uint32_t chunk) {
        std::vector<std::uint32_t> words;
        std::vector<E3DVector> unit(kNormals);
        std::vector<E3DColourPair> colours(kVertices);
        std::vector<E3DScreenPoint> points(kVertices);
        E3DVertexTables t;
        // PlanVertexTables puts the job into t once; the ranges below all work from that one plan.
        EXPECT_TRUE(
            PlanVertexTables(rc_, unit.data(), &surface, colours.data(), points.data(), &t));
        EXPECT_EQ(t.normalCount, kNormals);
        EXPECT_EQ(t.cornerCount, kVertices);
        // Last chunk first: the threads take them in no particular order.
        const std::uint32_t chunks = (kNormals + chunk - 1) / chunk;
        // The chunk count is rounded up: pieces of 50 give (107 + 49) / 50 = 3. They are filled as
        // 100 to 107, 50 to 100 and 0 to 50, the end of the last one being cut to the table
        // length. Testing before decrementing lets the unsigned k stop at zero.
        for (std::uint32_t k = chunks; k-- > 0;) {
            // With pieces of 50 the range from 100 to 107 covers seven normals but only vertex
            // 100, so the corner tables must end earlier than the range does.
            FillVertexTables(rc_, t, k * chunk, std::min(kNormals, (k + 1) * chunk));
        }
        auto add = [&](const void* p, std::size_t bytes) {
            const auto* w = static_cast<const std::uint32_t*>(p);
            words.insert(words.end(), w, w + bytes / 4);
        };
        add(unit.data(), unit.size() * sizeof(E3DVector));
        add(colours.data(), colours.size() * sizeof(E3DColourPair));
        add(points.data(), points.size() * sizeof(E3DScreenPoint));
        return words;
    };
    // A single piece of 107 entries is the reference for all the smaller sizes.
    const std::vector<std::uint32_t> whole = fill(kNormals);
    for (std::uint32_t chunk : {1u, 3u, 4u, 5u, 8u, 50u}) {
        EXPECT_TRUE(fill(chunk) == whole) << "chunks of " << chunk;
    }
}

TEST_P(VertexTablesTest, TablesNeedStockRoutinesAndStorage) {
    // Three vertices but two normals: a corner entry needs both, so only two can be made.
    Tables({{0, 0, 5, 0}, {1, 0, 5, 0}, {0, 1, 5, 0}}, {{0, 0, -1, 0}, {0, 0, -1, 0}});
    EXPECT_EQ(CornerTableCount(rc_), 2u) << "as many as both tables have";
    E3DSurfaceAttribute surface = rendertest::ShadedSurface();
    E3DVector unit[2];
    E3DColourPair colours[2];
    E3DScreenPoint points[2];
    // Once a surface is given, unit normals, colours and points are all required; leaving out any
    // one refuses the whole call, and no table stays set.
    EXPECT_FALSE(SetVertexTables(rc_, nullptr, &surface, colours, points));
    EXPECT_FALSE(SetVertexTables(rc_, unit, &surface, nullptr, points));
    EXPECT_FALSE(SetVertexTables(rc_, unit, &surface, colours, nullptr));
    EXPECT_EQ(rc_->unitNormals, nullptr);
    // The stock entry is kept so that it can be put back below; tables with a surface are refused
    // while another routine stands in its place.
    const auto stock = rc_->ops.ProjectPrimitive;
    rc_->ops.ProjectPrimitive = [](E3DRenderContext*, KBXStackHeap,
                                   E3DRenderPrimitive* r) -> E3DRenderPrimitive* { return r; };
    EXPECT_FALSE(SetVertexTables(rc_, unit, &surface, colours, points))
        << "a replaced ProjectPrimitive would not know lit records";
    EXPECT_EQ(rc_->cornerColours, nullptr);
    EXPECT_TRUE(SetVertexTables(rc_, unit, nullptr, nullptr, nullptr))
        << "unit normals are PreparePrimitive's alone";
    EXPECT_EQ(rc_->cornerColours, nullptr);
    EXPECT_EQ(rc_->cornerCount, 0u);
    rc_->ops.ProjectPrimitive = stock;
    ASSERT_TRUE(SetVertexTables(rc_, unit, &surface, colours, points));
    // The context holds the caller's own addresses, so the arrays and the surface must stay alive
    // for as long as the tables are set.
    EXPECT_EQ(rc_->unitNormals, unit);
    EXPECT_EQ(rc_->cornerSurface, &surface);
    EXPECT_EQ(rc_->cornerCount, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // LightVertex works on the pair it is given, so the pair starts with the surface's own
        // multiply and add colours, and the result must match the table entry exactly.
        E3DColourPair expected{surface.multiplyColour, surface.addColour};
        ASSERT_EQ(rc_->ops.LightVertex(rc_, &surface, &unit[i], &vertices_[i], &expected), 0);
        EXPECT_EQ(colours[i].word0, expected.word0) << i;
        EXPECT_EQ(colours[i].word1, expected.word1) << i;
    }
    // Vertex 1 is (1, 0, 5), so its x is the view's centre plus the scale times 1 / 5. The
    // comparison allows for rounding in the division.
    EXPECT_FLOAT_EQ(points[1].x, rendertest::kView[0] + rendertest::kView[2] / 5.0f);
    // New source tables make the old ones meaningless.
    Tables({{0, 0, 5, 0}});
    // The second Tables call must clear every pointer and the count together, since a leftover one
    // would describe vertices that are gone.
    EXPECT_EQ(rc_->unitNormals, nullptr);
    EXPECT_EQ(rc_->cornerColours, nullptr);
    EXPECT_EQ(rc_->cornerPoints, nullptr);
    EXPECT_EQ(rc_->cornerSurface, nullptr);
    EXPECT_EQ(rc_->cornerCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, VertexTablesTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
