// Meshes of a Shade export: repeated positions, faces the mesh cannot hold, texture
// pairs of incomplete faces, smoothing, the default surface and part names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shade_import_fixture.h"

namespace {

using shadetest::Face;
using shadetest::Faces;
using shadetest::MeshDocument;
using shadetest::ShadeImport;
using shadetest::Vertices;

// Corners of a unit square and a repeat of its first corner.
const std::vector<std::string> kSquare = {"0 0 0", "1 0 0", "1 1 0", "0 1 0", "0 0 0"};

// One face over kSquare and what must remain of it. kept and u run in parallel: u[j] belongs to
// kept[j].
struct RepeatCase {
    const char* name;
    std::vector<int> face;           // vertex numbers into kSquare
    std::vector<std::uint32_t> kept; // the polygon's vertices; empty: dropped
    std::vector<float> u;            // the kept vertices' u
};

// Entries are compared by position: vertices 0 and 4 count as equal. Of two equal neighbours the
// earlier stays, so {0, 1, 1, 2} loses its third entry and the pair 0.2. The last entry is also
// the neighbour before the first: in {0, 1, 2, 4} vertex 4 stays with u 0.3 and vertex 0 goes.
// Fewer than three entries left make no polygon.
const RepeatCase kRepeatCases[] = {
    {"DistinctQuadStays", {0, 1, 2, 3}, {0, 1, 2, 3}, {0.0f, 0.1f, 0.2f, 0.3f}},
    {"ConsecutiveRepeatMakesATriangle", {0, 1, 1, 2}, {0, 1, 2}, {0.0f, 0.1f, 0.3f}},
    {"LastBeforeFirstCounts", {0, 1, 2, 4}, {1, 2, 4}, {0.1f, 0.2f, 0.3f}},
    {"TwoPositionsAreDropped", {0, 0, 1, 1}, {}, {}},
    {"SameIndexTwiceInARow", {2, 2, 3, 0}, {2, 3, 0}, {0.0f, 0.2f, 0.3f}},
    {"TwoVerticesAreDropped", {0, 1}, {}, {}},
};

class ShadeRepeatedPositions : public ShadeImport,
                               public testing::WithParamInterface<RepeatCase> {};

TEST_P(ShadeRepeatedPositions, AreRemovedWithTheirPairs) {
    const RepeatCase& c = GetParam();
    std::vector<std::string> uvs;
    // Each u spells its place in the face, so entry 2 gets "0.2 0.5 0". The surviving u therefore
    // tell which entries were removed, even where two entries name the same vertex.
    for (std::size_t i = 0; i < c.face.size(); ++i) {
        uvs.push_back("0." + std::to_string(i) + " 0.5 0");
    }
    ASSERT_EQ(Import(MeshDocument(Vertices(kSquare) + Faces({Face(c.face, uvs)}))),
              kbxErrorSuccess);
    if (c.kept.empty()) {
        EXPECT_EQ(model_.GetPrimitiveCount(), 0u);
        EXPECT_EQ(model_.GetNormalCount(), 0u);
        EXPECT_EQ(model_.GetVertexCount(), 5u) << "the vertices stay in the table";
        return;
    }
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(PolygonVertices(0), c.kept);
    for (std::uint32_t j = 0; j < c.kept.size(); ++j) {
        EXPECT_FLOAT_EQ(Entry(0, j).u, c.u[j]) << "vertex " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, ShadeRepeatedPositions, testing::ValuesIn(kRepeatCases),
                         [](const auto& row) { return std::string(row.param.name); });

using ShadeMesh = ShadeImport;

// Of four faces over three vertices just the second can be built. Number 5 lies beyond the last
// vertex, 2; -1 lies below the first; "x" gives no number. Each of these costs one face, and the
// import still succeeds.
TEST_F(ShadeMesh, FaceNamingAMissingVertexIsLeftOut) {
    const std::string faces = Faces({Face({0, 1, 5}, {}), Face({0, 1, 2}, {}), Face({-1, 1, 2}, {}),
                                     "<face><vertex_number int=\"x\"/><vertex_number int=\"1\"/>"
                                     "<vertex_number int=\"2\"/></face>"});
    ASSERT_EQ(Import(MeshDocument(Vertices({"0 0 0", "1 0 0", "1 1 0"}) + faces)), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(PolygonVertices(0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(Part(u"polygon_mesh")->count, 1u);
}

// Pairs are also known per vertex, so a face short of pairs can borrow. The second face gives
// (0.1, 0.2) to vertex 2, (0.3, 0.4) to vertex 1 and (0.7, 0.8) to vertex 3. The first face takes
// the pairs of vertices 1 and 2 from it, although it comes later in the document.
TEST_F(ShadeMesh, IncompleteFacesTakeTheLastPairGivenForEachVertex) {
    const std::string faces = Faces({
        Face({0, 1, 2}, {"0.5 0.5 0"}),                           // incomplete
        Face({2, 1, 3}, {"0.1 0.2 0", "0.3 0.4 0", "0.7 0.8 0"}), // complete
        Face({1, 3, 0}, {}),                                      // no pairs at all
    });
    ASSERT_EQ(Import(MeshDocument(Vertices({"0 0 0", "1 0 0", "1 1 0", "0 1 0"}) + faces)),
              kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 3u);
    // Indexed by polygon, corner, then u or v.
    const float expected[3][3][2] = {
        {{0.5f, 0.5f}, {0.3f, 0.4f}, {0.1f, 0.2f}},
        {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.7f, 0.8f}},
        {{0.3f, 0.4f}, {0.7f, 0.8f}, {0.5f, 0.5f}},
    };
    for (std::uint32_t p = 0; p < 3; ++p) {
        for (std::uint32_t j = 0; j < 3; ++j) {
            EXPECT_FLOAT_EQ(Entry(p, j).u, expected[p][j][0]) << p << "," << j;
            EXPECT_FLOAT_EQ(Entry(p, j).v, expected[p][j][1]) << p << "," << j;
        }
    }
}

// The same mesh twice, in a document without any surface. The first polygon that needs "#default"
// brings it into the library and the other mesh has to find it there, which the equal pointers and
// the count of one show.
TEST_F(ShadeMesh, VerticesWithoutSurfaceUseADefaultMadeOnce) {
    const std::string mesh = "<polygon_mesh>" + Vertices({"0 0 0", "1 0 0", "1 1 0"}) +
                             Faces({Face({0, 1, 2}, {})}) + "</polygon_mesh>";
    ASSERT_EQ(Import("<shade><part>" + mesh + mesh + "</part></shade>"), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 2u);
    const E3DSurfaceAttribute* fallback = Surface(u"#default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 1u);
    EXPECT_EQ(Primitive(0)->surface, fallback);
    EXPECT_EQ(Primitive(1)->surface, fallback);
    EXPECT_EQ(fallback->flags, 0x10002u);
    EXPECT_EQ(fallback->multiplyColour, 0u);
    EXPECT_EQ(fallback->addColour, 0xFFFFFFu);
    EXPECT_EQ(fallback->ambient, 32);
    EXPECT_EQ(fallback->diffuse, 160);
    EXPECT_EQ(fallback->specular, 64);
    EXPECT_EQ(fallback->transparency, 0);
    // A nameless mesh takes its element's name, and the second gets a number to stay unique. Both
    // parts point into one list of primitives: the first covers entry 0, so the second starts at
    // 1.
    EXPECT_EQ(PartNames(), (std::vector<std::u16string>{u"polygon_mesh", u"polygon_mesh1"}));
    EXPECT_EQ(Part(u"polygon_mesh1")->first, 1u);
}

// With a single master surface the part's number 5 is out of range, which sends the triangle to
// "#default". A master surface of that name is found before a new one is made. Its blue of 1 lands
// in the lowest byte, 0x0000FF, where the importer's own default would show 0xFFFFFF.
TEST_F(ShadeMesh, ADefaultSurfaceOfTheDocumentIsUsed) {
    const std::string document =
        "<shade><part><master_surface><string string=\"#default\"/><surface>"
        "<base_color rgb=\"0 0 1\"/></surface></master_surface>"
        "<int int=\"5\"/><polygon_mesh>" +
        Vertices({"0 0 0", "1 0 0", "1 1 0"}) + Faces({Face({0, 1, 2}, {})}) +
        "</polygon_mesh></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(Primitive(0)->surface->addColour, 0x0000FFu) << "int 5 selects nothing";
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 1u);
}

// Two triangles sharing the edge from vertex 0 to vertex 1, at right angles: face A
// (0, 1, 2) faces +z, face B (1, 0, 3) faces -y.
const std::string kRoof = Vertices({"0 0 0", "1 0 0", "0 1 0", "0 0 -1"}) +
                          Faces({Face({0, 1, 2}, {}), Face({1, 0, 3}, {})});

struct SmoothCase {
    const char* name;
    const char* settings;
    bool smoothed;
};

// The normals meet at right angles, so their dot product is 0 and the cosine of the threshold
// decides: cos 89 is about 0.017 and keeps the edge sharp, cos 91 is about -0.017 and smooths it.
// A threshold without a number is not the same as none: it switches smoothing off.
const SmoothCase kSmoothCases[] = {
    {"NoFlags", "<threshold float=\"180\"/>", false},
    {"FlagZero", "<flags smooth_edges=\"0\"/>", false},
    {"ThresholdBelowTheAngle", "<flags smooth_edges=\"1\"/><threshold float=\"89\"/>", false},
    // cos(90 degrees) with pi as 3.14159 is a little above 0, the dot product.
    {"ThresholdAtTheAngle", "<flags smooth_edges=\"1\"/><threshold float=\"90\"/>", false},
    {"ThresholdAboveTheAngle", "<flags smooth_edges=\"1\"/><threshold float=\"91\"/>", true},
    {"NoThresholdSmoothsEveryFace", "<flags smooth_edges=\"1\"/>", true},
    {"ThresholdWithoutNumberTurnsItOff", "<flags smooth_edges=\"1\"/><threshold float=\"x\"/>",
     false},
};

class ShadeSmoothing : public ShadeImport, public testing::WithParamInterface<SmoothCase> {};

TEST_P(ShadeSmoothing, AddsTheNormalsOfFacesWithinTheThreshold) {
    ASSERT_EQ(Import(MeshDocument(kRoof + GetParam().settings)), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 2u);
    const float s = 1.0f / std::sqrt(2.0f);
    if (!GetParam().smoothed) {
        ASSERT_EQ(model_.GetNormalCount(), 2u);
        for (std::uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(Entry(0, j).normal, 0u);
            EXPECT_EQ(Entry(1, j).normal, 1u);
        }
        // The import mirrors y and z, so a normal of +z arrives as z = -1 and one of -y as y = +1.
        EXPECT_FLOAT_EQ(Normal(0).z, -1.0f);
        EXPECT_FLOAT_EQ(Normal(1).y, 1.0f);
        return;
    }
    // The shared vertices get the normalised sum, made once and reused; the others
    // their face's own normal. After mirroring y and z: sum (0, 1, -1) / sqrt 2.
    ASSERT_EQ(model_.GetNormalCount(), 3u);
    // Normals are numbered by first use: 0 is the sum at vertex 0, which vertex 1 reuses; 1 is A's
    // own at vertex 2; 2 is B's own at vertex 3. Face B lists the shared vertices first, in the
    // order 1, 0.
    EXPECT_EQ(Entry(0, 0).normal, 0u);
    EXPECT_EQ(Entry(0, 1).normal, 0u);
    EXPECT_EQ(Entry(0, 2).normal, 1u);
    EXPECT_EQ(Entry(1, 0).normal, 0u);
    EXPECT_EQ(Entry(1, 1).normal, 0u);
    EXPECT_EQ(Entry(1, 2).normal, 2u);
    EXPECT_FLOAT_EQ(Normal(0).x, 0.0f);
    EXPECT_FLOAT_EQ(Normal(0).y, s);
    EXPECT_FLOAT_EQ(Normal(0).z, -s);
    EXPECT_FLOAT_EQ(Normal(1).z, -1.0f);
    EXPECT_FLOAT_EQ(Normal(2).y, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Settings, ShadeSmoothing, testing::ValuesIn(kSmoothCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShadeMesh, SmoothingCountsAFaceOnceAtAVertexItUsesTwice) {
    // Face B passes vertex 0 twice (not in a row); face A's normal at vertex 0
    // gains face B's once.
    const std::string faces =
        Faces({Face({0, 1, 2}, {}), "<face><vertex_number int=\"0\"/><vertex_number int=\"3\"/>"
                                    "<vertex_number int=\"4\"/><vertex_number int=\"0\"/>"
                                    "<vertex_number int=\"5\"/></face>"});
    ASSERT_EQ(
        Import(MeshDocument(Vertices({"0 0 0", "1 0 0", "0 1 0", "0 -1 0", "0 -1 -1", "0 0 -1"}) +
                            faces + "<flags smooth_edges=\"1\"/>")),
        kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 2u);
    // A: +z; B (0, 3, 4, ...): (0,-1,0) x (0,-1,-1) = (1, 0, 0).
    const E3DVector n = Normal(Entry(0, 0).normal);
    // Counted once, the sum is (1, 0, 1) and x becomes 0.707. Counted twice it would be (2, 0, 1),
    // with x at about 0.894.
    const float s = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(n.x, s);
    EXPECT_FLOAT_EQ(n.z, -s);
}

// The second face has the same +z normal as the first and refers to normal 0 again. The third has
// the edges (0, 0, 1) and (1, 0, 0), so it faces +y and makes normal 1.
TEST_F(ShadeMesh, NormalsAreSharedWithinAMeshByExactValue) {
    // Two coplanar triangles and a third one facing elsewhere.
    const std::string faces =
        Faces({Face({0, 1, 2}, {}), Face({1, 3, 2}, {}), Face({0, 4, 1}, {})});
    ASSERT_EQ(Import(MeshDocument(Vertices({"0 0 0", "1 0 0", "0 1 0", "1 1 0", "0 0 1"}) + faces)),
              kbxErrorSuccess);
    ASSERT_EQ(model_.GetNormalCount(), 2u);
    EXPECT_EQ(Entry(1, 0).normal, 0u);
    EXPECT_EQ(Entry(2, 0).normal, 1u);
}

TEST_F(ShadeMesh, EmptyMeshStillNamesAPart) {
    ASSERT_EQ(Import(MeshDocument("<string string=\"hull\"/>")), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPartCount(), 1u);
    EXPECT_EQ(Part(u"hull")->count, 0u);
    EXPECT_EQ(model_.GetVertexCount(), 0u);
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 0u) << "no polygon needs #default";
}

TEST_F(ShadeMesh, PartNamesTakeTheFirstFreeNumber) {
    // A mesh literally named "a1" comes first, so the second "a" becomes "a2".
    std::string parts;
    // The first "a" is free, the second finds a1 taken and moves on to a2, the third gets a3. The
    // expected list is in order of name, not of the document.
    for (const char* name : {"a1", "a", "a", "a"}) {
        parts += std::string("<polygon_mesh><string string=\"") + name + "\"/></polygon_mesh>";
    }
    ASSERT_EQ(Import("<shade><part>" + parts + "</part></shade>"), kbxErrorSuccess);
    EXPECT_EQ(PartNames(), (std::vector<std::u16string>{u"a", u"a1", u"a2", u"a3"}));
}

TEST_F(ShadeMesh, SurfaceAndTextureNamesAreMadeUnique) {
    // A picture of one pixel: packet byte 80 announces a run of one, and four bytes give its
    // value.
    const std::string picture = "<unknown><pixels><rect rectangle=\"0 0 1 1\"/>"
                                "<rle>80FFFFFFFF</rle></pixels></unknown>";
    std::string meshes;
    for (int i = 0; i < 3; ++i) {
        meshes +=
            "<polygon_mesh><string string=\"s\"/><surface>" + picture + "</surface></polygon_mesh>";
    }
    ASSERT_EQ(Import("<shade><part><master_surface><string string=\"s1\"/></master_surface>" +
                     meshes + "</part></shade>"),
              kbxErrorSuccess);
    // A master surface without "surface" element inserts nothing, so "s1" is still
    // free for the second mesh.
    for (const char16_t* name : {u"s", u"s1", u"s2"}) {
        // A texture goes by the name of its surface, so each name must be found in both libraries.
        EXPECT_NE(Surface(name), nullptr);
        EXPECT_NE(model_.GetTextureLibrary().FindTexture(name, false), nullptr);
    }
    EXPECT_EQ(model_.GetTextureLibrary().GetCount(), 3u);
}

} // namespace
