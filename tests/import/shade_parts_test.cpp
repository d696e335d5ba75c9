// The part tree of a Shade export: joints and their bones, transformations handed
// down, master surfaces chosen by reverse reference, skins naming bones by path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shade_import_fixture.h"

namespace {

using shadetest::Face;
using shadetest::Faces;
using shadetest::ShadeImport;
using shadetest::Vertices;

using ShadeParts = ShadeImport;

// A one-triangle mesh at the given corners.
std::string Triangle(const std::string& a, const std::string& b, const std::string& c,
                     const std::string& extra = "") {
    // The extra elements, such as a name or a surface number, stand before the vertices. The face
    // can use 0, 1, 2 in every mesh because vertex numbers start again with each mesh.
    return "<polygon_mesh>" + extra + Vertices({a, b, c}) + Faces({Face({0, 1, 2}, {})}) +
           "</polygon_mesh>";
}

// Copies the name by its length into a string that gtest can compare and print.
std::u16string Name(const E3DBoneJoint* bone) {
    return std::u16string(bone->name.GetText(), bone->name.GetLength());
}

TEST_F(ShadeParts, FirstPartJointIsTheFirstRootBone) {
    const std::string document = "<shade><part><joint><points><point vec3=\"1 2 3\"/></points>"
                                 "</joint>" +
                                 Triangle("0 0 0", "1 0 0", "0 1 0") + "<part><joint/>" +
                                 Triangle("0 0 1", "1 0 1", "0 1 1") + "</part></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetBoneCount(), 1u);
    const E3DBoneJoint* first = model_.GetBone(0);
    EXPECT_EQ(Name(first), u"#100") << "nameless joints are numbered from 100";
    // The pivot is mirrored like the vertices: y 2 arrives as -2.
    EXPECT_EQ(first->pivot.y, -2.0f);
    ASSERT_EQ(first->children.GetCount(), 1u);
    const E3DBoneJoint* child = first->GetChild(0);
    EXPECT_EQ(Name(child), u"#101");
    EXPECT_EQ(child->pivot.x, 0.0f) << "no points: the origin";
    // Each bone covers its part and what lies below it, fully.
    EXPECT_EQ(first->GetVertexStart(), 0u);
    // The outer bone covers its own triangle, vertices 0 to 2, and that of the nested part, 3 to
    // 5. A bone's range can only be closed after the parts below it have been read.
    EXPECT_EQ(first->GetVertexCount(), 6u);
    EXPECT_EQ(child->GetVertexStart(), 3u);
    EXPECT_EQ(child->GetVertexCount(), 3u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(first->GetVertexWeights()[i], 1.0f);
    }
    // Both triangles face the same way, yet there are two normals: equal normals are shared within
    // a mesh, not between meshes. The nested mesh's normal is therefore number 1, where the
    // child's range starts.
    EXPECT_EQ(first->GetNormalCount(), 2u);
    EXPECT_EQ(child->GetNormalStart(), 1u);
    EXPECT_EQ(child->GetNormalWeights()[0], 1.0f);
}

TEST_F(ShadeParts, BonesKeepTheirSlotsThroughPartsWithoutJoints) {
    // root: a (joint), group (no joint) holding b (joint) and c (joint), then d
    // (joint). b and c are children of the root bone, as are a and d: the slots
    // run on through the group.
    const std::string document = "<shade><part><string string=\"root\"/><joint/>"
                                 "<part><string string=\"a\"/><joint/>" +
                                 Triangle("0 0 0", "1 0 0", "0 1 0") +
                                 "</part>"
                                 "<part><string string=\"group\"/>"
                                 "<part><string string=\"b\"/><joint/>" +
                                 Triangle("0 0 2", "1 0 2", "0 1 2") +
                                 "</part>"
                                 "<part><string string=\"c\"/><joint/>" +
                                 Triangle("0 0 3", "1 0 3", "0 1 3") +
                                 "</part></part>"
                                 "<part><string string=\"d\"/><joint/>" +
                                 Triangle("0 0 4", "1 0 4", "0 1 4") + "</part></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetBoneCount(), 1u);
    const E3DBoneJoint* root = model_.GetBone(0);
    ASSERT_EQ(root->children.GetCount(), 4u);
    const char16_t* names[] = {u"a", u"b", u"c", u"d"};
    // The triangles follow one another in document order with three vertices each, so bone i must
    // start at 3 * i. A child that landed in another's slot would show up by its name and by its
    // range.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const E3DBoneJoint* bone = root->GetChild(i);
        EXPECT_EQ(Name(bone), names[i]);
        EXPECT_EQ(bone->GetVertexStart(), 3 * i) << "each bone covers its own triangle";
        EXPECT_EQ(bone->GetVertexCount(), 3u);
    }
}

TEST_F(ShadeParts, PivotIsTheMeanOfThePointsRead) {
    struct Case {
        const char* joint;
        float x;
    };
    // The number of points used depends on the type. Type 10 takes the mean, (2 + 4) / 2 = 3,
    // while type 2 uses the first point alone and gives 2. For type 3 a point with too few numbers
    // ends the reading: after a good first point the mean is that point, 2; as the first one it
    // leaves the pivot at 0, although a complete point follows.
    const Case cases[] = {
        {"<type int=\"10\"/><points><point vec3=\"2 0 0\"/><point vec3=\"4 0 0\"/></points>", 3},
        {"<type int=\"3\"/><points><point vec3=\"2 0 0\"/></points>", 2},
        {"<type int=\"3\"/><points><point vec3=\"2 0 0\"/><point vec3=\"4 0\"/></points>", 2},
        {"<type int=\"3\"/><points><point vec3=\"2 0\"/><point vec3=\"4 0 0\"/></points>", 0},
        {"<type int=\"2\"/><points><point vec3=\"2 0 0\"/><point vec3=\"4 0 0\"/></points>", 2},
        {"<points><point vec3=\"6 0 0\"/></points>", 6},
    };
    // All cases import into the same model_, so the count of one also shows that no bone of an
    // earlier case is left over.
    for (const Case& c : cases) {
        ASSERT_EQ(Import(std::string("<shade><part><joint>") + c.joint + "</joint></part></shade>"),
                  kbxErrorSuccess);
        ASSERT_EQ(model_.GetBoneCount(), 1u);
        EXPECT_EQ(model_.GetBone(0)->pivot.x, c.x) << c.joint;
    }
}

// Points are row vectors, so the last four numbers of mat4 hold the move. The inner matrix is
// applied first, then the outer. The other order would take (1, 0, 0) to (3, 0, 0) and on to (0,
// 4, 0), which the x of vertex 0 tells apart.
TEST_F(ShadeParts, TransformationsComposeDownTheTree) {
    // Outer: scale x by 2, move by (1, 0, 0). Inner: turn (x, y) -> (-y, x), move
    // by (0, 1, 0) in the outer part's space, so by (0, 1, 0) again after scaling x.
    const std::string document =
        "<shade><part>"
        "<transformation mat4=\"2 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1\"/>"
        "<part><transformation mat4=\"0 1 0 0 -1 0 0 0 0 0 1 0 0 1 0 1\"/>" +
        Triangle("1 0 0", "0 1 0", "0 0 1") + "</part></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetVertexCount(), 3u);
    // (1,0,0) -> inner (0,1,0) -> scale (0,1,0) -> +(1,1,0) = (1,2,0) -> mirrored.
    EXPECT_FLOAT_EQ(Vertex(0).x, 1.0f);
    EXPECT_FLOAT_EQ(Vertex(0).y, -2.0f);
    // (0,1,0) -> inner (-1,0,0) -> scale (-2,0,0) -> (-1,1,0).
    EXPECT_FLOAT_EQ(Vertex(1).x, -1.0f);
    EXPECT_FLOAT_EQ(Vertex(1).y, -1.0f);
    // (0, 0, 1) becomes (0, 1, 1) in the inner part and (1, 1, 1) in the outer; mirroring turns z
    // into -1.
    EXPECT_FLOAT_EQ(Vertex(2).z, -1.0f);
}

// The matrix has fifteen numbers instead of sixteen and is skipped as a whole. Had the numbers
// present been used, x would be 2 * 1 + 1 = 3; it stays 1, and y and z are merely mirrored.
TEST_F(ShadeParts, IncompleteTransformationIsIgnored) {
    const std::string document = "<shade><part>"
                                 "<transformation mat4=\"2 0 0 0 0 1 0 0 0 0 1 0 1 0 0\"/>" +
                                 Triangle("1 2 3", "0 1 0", "0 0 1") + "</part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    EXPECT_EQ(Vertex(0).x, 1.0f);
    EXPECT_EQ(Vertex(0).y, -2.0f);
    EXPECT_EQ(Vertex(0).z, -3.0f);
}

TEST_F(ShadeParts, MasterSurfacesAreReferencedFromTheLast) {
    // Three master surfaces with a surface; one without does not count.
    std::string masters;
    // "none" stands between m1 and m2, so counting it would shift the references: number 1 would
    // then reach "none" instead of m1.
    for (const char* name : {"m0", "m1", "none", "m2"}) {
        masters += std::string("<master_surface><string string=\"") + name + "\"/>" +
                   (std::string(name) == "none" ? "" : "<surface/>") + "</master_surface>";
    }
    std::string meshes;
    // With three surfaces, number k selects entry 2 - k: 0 gives m2, 1 gives m1 and 2 gives m0.
    // The last three values, 3, -1 and "x", select nothing.
    for (const char* k : {"0", "2", "1", "3", "-1", "x"}) {
        meshes += Triangle("0 0 0", "1 0 0", "0 1 0", std::string("<int int=\"") + k + "\"/>");
    }
    ASSERT_EQ(Import("<shade><part>" + masters + "<int int=\"1\"/>" + meshes + "</part></shade>"),
              kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 6u);
    EXPECT_EQ(Primitive(0)->surface, Surface(u"m2"));
    EXPECT_EQ(Primitive(1)->surface, Surface(u"m0"));
    EXPECT_EQ(Primitive(2)->surface, Surface(u"m1"));
    // Out of range or no number: the part's own choice (1 -> m1) stays.
    EXPECT_EQ(Primitive(3)->surface, Surface(u"m1"));
    EXPECT_EQ(Primitive(4)->surface, Surface(u"m1"));
    EXPECT_EQ(Primitive(5)->surface, Surface(u"m1"));
    EXPECT_EQ(Surface(u"none"), nullptr);
}

// The surface lies one part deeper than the mesh that uses it. References count through the master
// surfaces of nested parts too, not just through those of the mesh's own part.
TEST_F(ShadeParts, MasterSurfacesInNestedPartsCount) {
    const std::string document =
        "<shade><part><part><master_surface><string string=\"deep\"/><surface/></master_surface>"
        "</part>" +
        Triangle("0 0 0", "1 0 0", "0 1 0", "<int int=\"0\"/>") + "</part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    EXPECT_EQ(Primitive(0)->surface, Surface(u"deep"));
}

// One skin on one vertex: specifier holds the int elements that make up the path, weight the text
// of the weight attribute, which need not be a number.
struct SkinCase {
    const char* name;
    const char* specifier;
    const char* weight;
    // The weight each bone (a, b, b0, b1) gives the skinned vertex; -1: the bone
    // covers no vertex.
    float weights[4];
};

// Root bones a, b (in that order); b has children b0, b1. Reverse counting: the
// second int 0 picks b (the last root), 1 picks a; under b, 0 picks b1. A child's
// entry is carried by its parent with weight 1.
const SkinCase kSkinCases[] = {
    {"LastRoot", "<int int=\"9\"/><int int=\"0\"/>", "0.5", {-1, 0.5f, -1, -1}},
    {"FirstRoot", "<int int=\"9\"/><int int=\"1\"/>", "0.5", {0.5f, -1, -1, -1}},
    {"ChildCountedFromTheLast",
     "<int int=\"9\"/><int int=\"0\"/><int int=\"0\"/>",
     "0.25",
     {-1, 1, -1, 0.25f}},
    {"FirstChild", "<int int=\"9\"/><int int=\"0\"/><int int=\"1\"/>", "0.25", {-1, 1, 0.25f, -1}},
    {"OutOfRangeEndsThePath",
     "<int int=\"9\"/><int int=\"0\"/><int int=\"7\"/>",
     "0.25",
     {-1, 0.25f, -1, -1}},
    {"NoRootNamesNothing", "<int int=\"9\"/><int int=\"2\"/>", "0.25", {-1, -1, -1, -1}},
    {"OnlyTheUnusedInt", "<int int=\"0\"/>", "0.25", {-1, -1, -1, -1}},
    {"WeightWithoutNumber", "<int int=\"9\"/><int int=\"0\"/>", "x", {-1, -1, -1, -1}},
};

class ShadeSkins : public ShadeImport, public testing::WithParamInterface<SkinCase> {};

// In a path the first int is ignored, the second selects a root and the following ones go down
// through the children. For 9, 0, 0 that is b and then b1: b1 gets 0.25 and b gets 1 for carrying
// it. For 9, 0, 7 there is no such child, so the path ends at b, which takes the 0.25 itself. If
// the root is out of range too, no bone is named.
TEST_P(ShadeSkins, NameBonesByPath) {
    const SkinCase& c = GetParam();
    // The skinned mesh lies in a part without joint, so only skins bind it.
    const std::string skinned =
        std::string("<polygon_mesh><vertices><vertex><position vec3=\"0 0 0\"/><skin>"
                    "<joint_specifier>") +
        c.specifier + "</joint_specifier><weight float=\"" + c.weight +
        "\"/></skin></vertex></vertices></polygon_mesh>";
    // The outer part has no joint, which makes a and b root bones, while b0 and b1 are children of
    // b. The bones come before the skinned mesh in the document.
    const std::string document = "<shade><part>"
                                 "<part><string string=\"a\"/><joint/></part>"
                                 "<part><string string=\"b\"/><joint/>"
                                 "<part><string string=\"b0\"/><joint/></part>"
                                 "<part><string string=\"b1\"/><joint/></part></part>"
                                 "<part>" +
                                 skinned + "</part></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetBoneCount(), 2u);
    const E3DBoneJoint* b = model_.GetBone(1);
    // The order must match SkinCase::weights: a, b, b0, b1.
    const E3DBoneJoint* bones[] = {model_.GetBone(0), b, b->GetChild(0), b->GetChild(1)};
    for (int i = 0; i < 4; ++i) {
        if (c.weights[i] < 0) {
            EXPECT_EQ(bones[i]->GetVertexCount(), 0u) << "bone " << i;
            continue;
        }
        ASSERT_EQ(bones[i]->GetVertexCount(), 1u) << "bone " << i;
        // An exact comparison works because 0.25, 0.5 and 1 have exact float values.
        EXPECT_EQ(bones[i]->GetVertexWeights()[0], c.weights[i]) << "bone " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShadeSkins, testing::ValuesIn(kSkinCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The path's second int, 0, selects the only root, which is also the bone of the mesh's own part.
// Binding the part fully must not overwrite the 0.5 already set for vertex 0, but has to fill in
// vertex 2, which has no skin, and vertex 1, whose weight is zero.
TEST_F(ShadeParts, SkinOnTheOwnBoneKeepsItsWeightAndTheRestIsBoundFully) {
    const std::string document =
        "<shade><part><joint/><polygon_mesh><vertices>"
        "<vertex><position vec3=\"0 0 0\"/><skin><joint_specifier><int int=\"0\"/>"
        "<int int=\"0\"/></joint_specifier><weight float=\"0.5\"/></skin></vertex>"
        "<vertex><position vec3=\"1 0 0\"/><skin><joint_specifier><int int=\"0\"/>"
        "<int int=\"0\"/></joint_specifier><weight float=\"0\"/></skin></vertex>"
        "<vertex><position vec3=\"0 1 0\"/></vertex>"
        "</vertices></polygon_mesh></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    const E3DBoneJoint* bone = model_.GetBone(0);
    ASSERT_EQ(bone->GetVertexCount(), 3u);
    EXPECT_EQ(bone->GetVertexWeights()[0], 0.5f);
    EXPECT_EQ(bone->GetVertexWeights()[1], 1.0f) << "a zero weight counts as none";
    EXPECT_EQ(bone->GetVertexWeights()[2], 1.0f);
}

// The two parts are siblings below "shade". Reading both would give six vertices.
TEST_F(ShadeParts, OnlyTheFirstPartOfTheDocumentIsRead) {
    const std::string document = "<shade><part>" + Triangle("0 0 0", "1 0 0", "0 1 0") +
                                 "</part><part>" + Triangle("0 0 5", "1 0 5", "0 1 5") +
                                 "</part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 3u);
}

TEST_F(ShadeParts, NamedChildrenMatchAnyCaseButWalkedOnesOnlyExactly) {
    // "SHADE", "Part" (the first part of shade), "Polygon_Mesh", "Vertices" and
    // "POSITION" are found by name; a "Vertex" or "Face" among siblings is not.
    const std::string document =
        "<SHADE><Part><Polygon_Mesh><Vertices>"
        "<vertex><POSITION vec3=\"0 0 0\"/></vertex><Vertex><position vec3=\"9 9 9\"/></Vertex>"
        "<vertex><position vec3=\"1 0 0\"/></vertex><vertex><position vec3=\"0 1 0\"/></vertex>"
        "</Vertices><Faces><Face><vertex_number int=\"0\"/><vertex_number int=\"1\"/>"
        "<vertex_number int=\"2\"/></Face><face><Vertex_Number int=\"0\"/>"
        "<vertex_number int=\"1\"/><vertex_number int=\"2\"/></face></Faces></Polygon_Mesh>"
        "<Part><polygon_mesh/></Part></Part></SHADE>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    // The "Vertex" at 9 9 9 would make four. As it gets no number, the face's 0, 1 and 2 mean the
    // three lower-case vertices.
    EXPECT_EQ(model_.GetVertexCount(), 3u);
    // The polygon comes from the lower-case "face", since "Face" is passed over. Its first number
    // is spelt "Vertex_Number" and has to be accepted: without it two vertices would remain, too
    // few for a polygon.
    EXPECT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPartCount(), 1u) << "a nested \"Part\" is not a part";
}

} // namespace
