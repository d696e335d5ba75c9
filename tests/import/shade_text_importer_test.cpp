// A whole Shade export with every element the importer reads: master surfaces, an
// embedded picture with alpha, nested parts with joints and transformations, skins
// and local surfaces; and the finish (scaling, pivots, bone ranges).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/image_info.h"
#include "shade_import_fixture.h"

namespace {

using shadetest::ShadeImport;

// scene (no joint)
//   master surfaces "red" (shaded) and "skin" (picture 3 x 2 with alpha)
//   body: joint (type 3: mean of two points), moved by (10, 20, 30), surface "red"
//     mesh "torso": one triangle
//     arm: joint (type 1: first point), turned 90 degrees about z, moved by (1, 0, 0)
//       unnamed mesh, surface "skin": skins on arm (0.5) and on body (0.25)
//   leg (no joint), local surface "leg"
//     mesh "red" with a local surface (becomes "red1"), a skin on arm (0.75)
//     unnamed mesh with a local surface (becomes "#100")
//     unnamed mesh without surface (uses "leg")
const char kScene[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<shade>
 <part>
  <string string="scene"/>
  <master_surface>
   <string string="red"/>
   <surface><aux no_shading="0"/><base_color rgb="1 0 0"/><diffuse_value float="0.5"/></surface>
  </master_surface>
  <master_surface>
   <string string="skin"/>
   <surface>
    <base_color rgb="0 0.5 1"/><highlight float="0.25"/><transparency float="0.125"/>
    <glow float="1"/><soft_glow float="0.75"/>
    <unknown><pixels><rect rectangle="0 0 2 3"/>
     <rle size="18">82FF102030 0280AABBCC FF000000FF0000FF</rle>
    </pixels></unknown>
   </surface>
  </master_surface>
  <part>
   <string string="body"/>
   <joint><type int="3"/><points><point vec3="0 0 0"/><point vec3="2 4 6"/></points></joint>
   <transformation mat4="1 0 0 0  0 1 0 0  0 0 1 0  10 20 30 1"/>
   <int int="1"/>
   <polygon_mesh>
    <string string="torso"/>
    <vertices>
     <vertex><position vec3="0 0 0"/></vertex>
     <vertex><position vec3="1 0 0"/></vertex>
     <vertex><position vec3="0 1 0"/></vertex>
    </vertices>
    <faces>
     <face>
      <vertex_number int="0"/><vertex_number int="1"/><vertex_number int="2"/>
      <uvdistance vec3="0 0 0"/><uvdistance vec3="1 0 0"/><uvdistance vec3="0 1 0"/>
     </face>
    </faces>
   </polygon_mesh>
   <part>
    <string string="arm"/>
    <joint><type int="1"/><points><point vec3="5 0 0"/><point vec3="9 9 9"/></points></joint>
    <transformation mat4="0 1 0 0  -1 0 0 0  0 0 1 0  1 0 0 1"/>
    <polygon_mesh>
     <int int="0"/>
     <vertices>
      <vertex><position vec3="1 0 0"/>
       <skin><joint_specifier><int int="0"/><int int="0"/><int int="0"/></joint_specifier>
        <weight float="0.5"/></skin>
      </vertex>
      <vertex><position vec3="0 1 0"/>
       <skin><joint_specifier><int int="0"/><int int="0"/></joint_specifier>
        <weight float="0.25"/></skin>
      </vertex>
      <vertex><position vec3="0 0 1"/></vertex>
     </vertices>
     <faces>
      <face>
       <vertex_number int="1"/><vertex_number int="2"/><vertex_number int="0"/>
       <uvdistance vec3="0.5 1 0"/><uvdistance vec3="1 0.5 0"/><uvdistance vec3="0 0 0"/>
      </face>
     </faces>
    </polygon_mesh>
   </part>
  </part>
  <part>
   <string string="leg"/>
   <surface><base_color rgb="0 1 0"/></surface>
   <polygon_mesh>
    <string string="red"/>
    <surface><aux no_shading="1"/></surface>
    <vertices>
     <vertex><position vec3="0 0 0"/>
      <skin><joint_specifier><int int="0"/><int int="0"/><int int="0"/></joint_specifier>
       <weight float="0.75"/></skin>
     </vertex>
     <vertex><position vec3="1 0 0"/></vertex>
     <vertex><position vec3="1 1 0"/></vertex>
    </vertices>
    <faces><face><vertex_number int="0"/><vertex_number int="1"/><vertex_number int="2"/></face></faces>
   </polygon_mesh>
   <polygon_mesh>
    <surface><base_color rgb="0.25 0.5 0.75"/></surface>
    <vertices>
     <vertex><position vec3="0 0 0"/></vertex>
     <vertex><position vec3="1 0 0"/></vertex>
     <vertex><position vec3="1 1 0"/></vertex>
    </vertices>
    <faces><face><vertex_number int="0"/><vertex_number int="1"/><vertex_number int="2"/></face></faces>
   </polygon_mesh>
   <polygon_mesh>
    <vertices>
     <vertex><position vec3="0 0 0"/></vertex>
     <vertex><position vec3="1 0 0"/></vertex>
     <vertex><position vec3="1 1 0"/></vertex>
    </vertices>
    <faces><face><vertex_number int="0"/><vertex_number int="1"/><vertex_number int="2"/></face></faces>
   </polygon_mesh>
  </part>
 </part>
</shade>
)";

// GoogleTest builds a new fixture object for each test, so the import is repeated every time and a
// test may scale or pose the model without disturbing the others. A failed import is fatal in
// SetUp, and the test body is then not run.
class ShadeScene : public ShadeImport {
protected:
    void SetUp() override { ASSERT_EQ(Import(kScene), kbxErrorSuccess); }

    // Copies a bone's weights so that a whole range is compared in one expectation, its length
    // included. The count must be the one that belongs to the pointer, since nothing here can
    // check it.
    static std::vector<float> Weights(const float* weights, std::uint32_t count) {
        return std::vector<float>(weights, weights + count);
    }
};

// Compares within a few units in the last place, because rotated positions and unit normals need
// not come out exact. The text names the vector, as a failure is reported at a line in this helper
// and not at the caller. The w component is not looked at.
void ExpectVector(const E3DVector& v, float x, float y, float z, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST_F(ShadeScene, VerticesArePlacedByTheirPartsAndMirroredInYAndZ) {
    // Five meshes of three vertices each, numbered in document order: torso 0 to 2, arm 3 to 5,
    // then the leg's meshes from 6, 9 and 12. The other tests rely on this numbering.
    ASSERT_EQ(model_.GetVertexCount(), 15u);
    // body: moved by (10, 20, 30)
    ExpectVector(Vertex(0), 10, -20, -30, "torso 0");
    ExpectVector(Vertex(1), 11, -20, -30, "torso 1");
    ExpectVector(Vertex(2), 10, -21, -30, "torso 2");
    // arm: (x, y, z) -> (-y, x, z) + (11, 20, 30)
    ExpectVector(Vertex(3), 11, -21, -30, "arm 0");
    ExpectVector(Vertex(4), 10, -20, -30, "arm 1");
    ExpectVector(Vertex(5), 11, -20, -31, "arm 2");
    // leg: not moved
    ExpectVector(Vertex(8), 1, -1, 0, "leg 2");
    // Before any bone is turned, the posed vertices must equal the rest positions, so that a
    // freshly imported model can be used without a call to UpdatePose.
    for (std::uint32_t i = 0; i < model_.GetVertexCount(); ++i) {
        EXPECT_EQ(model_.GetVertices()[i].x, Vertex(i).x) << "the pose is the rest pose";
        EXPECT_EQ(Vertex(i).w, 0.0f);
    }
}

TEST_F(ShadeScene, PolygonsUseTheirSurfacesNormalsAndScaledTextureCoordinates) {
    ASSERT_EQ(model_.GetPrimitiveCount(), 5u);
    // Three corners of a flat triangle share one normal. Five meshes with one triangle each
    // therefore give five, and normal i belongs to polygon i.
    ASSERT_EQ(model_.GetNormalCount(), 5u) << "one flat normal per mesh";
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Primitive(i)->kind, E3D_PRIM_NORMALS | E3D_PRIM_TEXTURED);
        EXPECT_EQ(Primitive(i)->vertexCount, 3u);
    }
    EXPECT_EQ(Primitive(0)->surface, Surface(u"red"));
    EXPECT_EQ(PolygonVertices(0), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(Entry(0, 1).u, 1.0f) << "no texture: fractions stay";
    EXPECT_EQ(Entry(0, 2).v, 1.0f);
    // The normal is that of the mirrored triangle: the edges (1, 0, 0) and (0, -1, 0) have the
    // cross product (0, 0, -1).
    ExpectVector(Normal(0), 0, 0, -1, "torso normal");

    // Surface numbers count back from the end of the master surfaces: of "red" and "skin", int 0
    // picks "skin" here and int 1 picked "red" for the body.
    EXPECT_EQ(Primitive(1)->surface, Surface(u"skin")) << "int 0: the last master surface";
    // The face lists its corners as 1, 2, 0 and the mesh starts at vertex 3, which gives 4, 5, 3.
    // Texture coordinates follow the order of the corners, so entry 0 belongs to vertex 4.
    EXPECT_EQ(PolygonVertices(1), (std::vector<std::uint32_t>{4, 5, 3}));
    // The picture is 3 x 2: u * 2, v * 1.
    EXPECT_EQ(Entry(1, 0).u, 1.0f);
    EXPECT_EQ(Entry(1, 0).v, 1.0f);
    EXPECT_EQ(Entry(1, 1).u, 2.0f);
    EXPECT_EQ(Entry(1, 1).v, 0.5f);
    const float k = 1.0f / std::sqrt(3.0f);
    // From vertex 4 the edges to 5 and 3 are (1, 0, -1) and (1, -1, 0). Their cross product is
    // (-1, -1, -1), which has the length sqrt(3) and is brought to unit length.
    ExpectVector(Normal(1), -k, -k, -k, "arm normal");
    for (std::uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(Entry(1, j).normal, 1u);
    }

    // The master surface "red" already holds the name, so the mesh's local surface gets a digit. A
    // lookup of "red" must still find the master surface.
    EXPECT_EQ(Primitive(2)->surface, Surface(u"red1"));
    EXPECT_EQ(Primitive(3)->surface, Surface(u"#100"));
    EXPECT_EQ(Primitive(4)->surface, Surface(u"leg")) << "the part's surface after a mesh's own";
    EXPECT_EQ(Entry(4, 0).normal, 4u) << "normals are shared within a mesh only";
    EXPECT_EQ(PolygonVertices(4), (std::vector<std::uint32_t>{12, 13, 14}));
}

TEST_F(ShadeScene, SurfacesCarryTheirAttributes) {
    // Two master surfaces, the leg's own one and the two local ones of its meshes make five. The
    // count would be six if a polygon had been left without a surface and needed a fallback.
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 5u) << "no #default is needed";
    const E3DSurfaceAttribute* red = Surface(u"red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->flags, 0x10002u);
    EXPECT_EQ(red->addColour, 0xFF0000u);
    EXPECT_EQ(red->multiplyColour, 0u);
    // Factors are scaled by 256, so 0.5 becomes 128, whereas colour bytes are scaled by 255.
    EXPECT_EQ(red->diffuse, 128);

    const E3DSurfaceAttribute* skin = Surface(u"skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->flags, 0x1400u) << "no aux: no shading, two-sided; texture bits";
    // The colour 0, 0.5, 1 becomes 00, 7F, FF: 0.5 * 255 is 127.5 and the fraction is cut off, not
    // rounded. With a picture the colour goes to multiplyColour and addColour stays 0; without one
    // it is the other way round, as "red" shows.
    EXPECT_EQ(skin->multiplyColour, 0x007FFFu) << "the base colour multiplies the picture";
    EXPECT_EQ(skin->addColour, 0u);
    // The four factors all differ, so a value stored in the wrong field is noticed: highlight 0.25
    // gives 64, transparency 0.125 gives 32, glow 1 gives 256 and soft_glow 0.75 gives 192.
    EXPECT_EQ(skin->specular, 64);
    EXPECT_EQ(skin->transparency, 32);
    EXPECT_EQ(skin->ambient, 256);
    EXPECT_EQ(skin->transparencyDepth, 192);
    EXPECT_EQ(skin->GetSwitchDistance(), 10000.0f);
    EXPECT_EQ(skin->GetReductionScale(), 0);
    const ZEKImageInfo* picture = model_.GetTextureLibrary().FindTexture(u"skin", false);
    ASSERT_NE(picture, nullptr);
    // Both slots must hold the very object the library holds, hence the comparison of pointers and
    // not of pixels.
    EXPECT_EQ(skin->GetTexture(0), picture);
    EXPECT_EQ(skin->GetTexture(4), picture);

    EXPECT_EQ(Surface(u"red1")->flags, 0u) << "no_shading 1";
    // This surface has no base_color element, and the colour then defaults to white.
    EXPECT_EQ(Surface(u"red1")->addColour, 0xFFFFFFu);
    // Cut off again: 0.25 * 255 = 63.75 gives 3F, 127.5 gives 7F and 191.25 gives BF.
    EXPECT_EQ(Surface(u"#100")->addColour, 0x3F7FBFu);
    EXPECT_EQ(Surface(u"leg")->addColour, 0x00FF00u);
}

TEST_F(ShadeScene, PictureIsDecodedBottomRowFirstWithAlpha) {
    const ZEKImageInfo* picture = model_.GetTextureLibrary().FindTexture(u"skin", false);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->format, 0x04000001u) << "one alpha byte is 0x80";
    // The rectangle is written "0 0 2 3": the vertical extent comes before the horizontal one.
    // Unequal sides make an exchange of the two visible.
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->bitsPerPixel, 32);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(GetImagePixel(picture, x, 1), 0xFF102030u) << "run of three, bottom row " << x;
    }
    // The pixels of this row differ from each other, so a row stored right to left would fail. The
    // distinct bytes of the first one also reveal exchanged colour channels.
    EXPECT_EQ(GetImagePixel(picture, 0, 0), 0x80AABBCCu);
    EXPECT_EQ(GetImagePixel(picture, 1, 0), 0xFF000000u);
    EXPECT_EQ(GetImagePixel(picture, 2, 0), 0xFF0000FFu);
}

TEST_F(ShadeScene, EachMeshIsANamedPart) {
    // Nameless meshes are named after their element, with a digit from the second one on. The
    // names come in sorted order here, while the polygon ranges below follow the document.
    EXPECT_EQ(PartNames(), (std::vector<std::u16string>{u"polygon_mesh", u"polygon_mesh1",
                                                        u"polygon_mesh2", u"red", u"torso"}));
    const std::pair<const char16_t*, std::uint32_t> ranges[] = {{u"torso", 0},
                                                                {u"polygon_mesh", 1},
                                                                {u"red", 2},
                                                                {u"polygon_mesh1", 3},
                                                                {u"polygon_mesh2", 4}};
    for (const auto& [name, first] : ranges) {
        const E3DModelPart* part = Part(name);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->first, first);
        EXPECT_EQ(part->count, 1u);
    }
}

TEST_F(ShadeScene, JointsBecomeBonesWithMirroredPivots) {
    // Only top-level bones are counted. The arm's joint lies inside the body's part, so it is
    // reached as a child of that bone.
    ASSERT_EQ(model_.GetBoneCount(), 1u) << "the scene part has no joint";
    const E3DBoneJoint* body = model_.GetBone(0);
    EXPECT_EQ(body->name.Compare(u"body"), 0);
    // The mean of (0, 0, 0) and (2, 4, 6) is (1, 2, 3), mirrored to (1, -2, -3). The part's move
    // by (10, 20, 30) is not applied to the pivot, unlike the vertices.
    EXPECT_EQ(body->pivot.x, 1.0f) << "type 3: the mean of two points";
    EXPECT_EQ(body->pivot.y, -2.0f);
    EXPECT_EQ(body->pivot.z, -3.0f);
    ASSERT_EQ(body->children.GetCount(), 1u);
    const E3DBoneJoint* arm = body->GetChild(0);
    EXPECT_EQ(arm->name.Compare(u"arm"), 0);
    EXPECT_EQ(arm->pivot.x, 5.0f) << "type 1: the first point";
    EXPECT_EQ(arm->pivot.y, 0.0f);
    EXPECT_EQ(arm->parent, body);
}

TEST_F(ShadeScene, BonesCoverTheirPartsSkinsAndChildren) {
    const E3DBoneJoint* body = model_.GetBone(0);
    const E3DBoneJoint* arm = body->GetChild(0);
    // arm: its skins (0.5 on vertex 3, 0.75 on the leg's vertex 6), the rest of its
    // own part bound fully.
    EXPECT_EQ(arm->GetVertexStart(), 3u);
    // A bone's range is contiguous: entry k belongs to vertex start + k, here 3 to 8. Vertices 7
    // and 8 lie in it with weight 0. Vertex 4 is skinned to body only, so the arm still holds it
    // fully.
    EXPECT_EQ(Weights(arm->GetVertexWeights(), arm->GetVertexCount()),
              (std::vector<float>{0.5f, 1, 1, 0.75f, 0, 0}));
    // body: its part bound fully except the skin of 0.25; the leg vertex the arm
    // moves is carried along.
    EXPECT_EQ(body->GetVertexStart(), 0u);
    // The skin on vertex 4 names body by a path of two zeros, one fewer than the path to the arm.
    // Its 0.25 replaces the full weight the vertex would get from lying inside the body's part.
    EXPECT_EQ(Weights(body->GetVertexWeights(), body->GetVertexCount()),
              (std::vector<float>{1, 1, 1, 1, 0.25f, 1, 1, 0, 0}));
    // Normals follow the vertex that first made them: the arm mesh's normal came
    // from the vertex skinned 0.25 to body, the leg's from the one skinned 0.75 to arm.
    EXPECT_EQ(arm->GetNormalStart(), 1u);
    // The arm's face begins with vertex 4, so normal 1 takes that vertex's weights: 1 here and
    // 0.25 in the body's list.
    EXPECT_EQ(Weights(arm->GetNormalWeights(), arm->GetNormalCount()),
              (std::vector<float>{1, 0.75f}));
    EXPECT_EQ(body->GetNormalStart(), 0u);
    EXPECT_EQ(Weights(body->GetNormalWeights(), body->GetNormalCount()),
              (std::vector<float>{1, 0.25f, 1}));
}

TEST_F(ShadeScene, ScalingAlsoScalesThePivotsOfEveryBone) {
    // Three different factors reveal exchanged axes. The pivots have to follow the vertices, or
    // the bones would turn about points that no longer fit the mesh.
    importer_.ScaleModel(2, 3, 4);
    const E3DBoneJoint* body = model_.GetBone(0);
    EXPECT_EQ(body->pivot.x, 2.0f);
    EXPECT_EQ(body->pivot.y, -6.0f);
    EXPECT_EQ(body->pivot.z, -12.0f);
    EXPECT_EQ(body->GetChild(0)->pivot.x, 10.0f);
    ExpectVector(Vertex(0), 20, -60, -120, "vertices too");
}

TEST_F(ShadeScene, ImportedModelSurvivesAPose) {
    E3DBoneJoint* arm = model_.GetBone(0)->GetChild(0);
    // The turn shows in GetVertices() after UpdatePose, while Vertex() keeps the rest position.
    // Vertex 6 rests at the origin, away from the arm's pivot at x = 5, so its weight of 0.75 must
    // move it.
    arm->RotateZ(90);
    model_.UpdatePose();
    // Vertex 7 is in no range the arm moves with weight: it stays.
    EXPECT_EQ(model_.GetVertices()[7].x, Vertex(7).x);
    EXPECT_NE(model_.GetVertices()[6].x, Vertex(6).x);
}

} // namespace
