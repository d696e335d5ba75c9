#include "import/xfile_importer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/memory_file.h"
#include "graphics/image_info.h"
#include "import/xfile_messages.h"
#include "platform/user_interface.h"
#include "tests/import/xfile_test_support.h"

namespace {

using platform::MessageAnswer;
using xfiletest::kHeader;
using xfiletest::MessageOf;

// A document with most of what real files hold: templates, comments of both kinds,
// a header object, materials (one textured through a differently-cased file name),
// a frame holding a mesh, and two meshes with references, an inline material,
// normals and texture coordinates both behind and ahead of the material list.
const std::string kDocument = std::string(kHeader) + R"(
// written by hand
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x; FLOAT y; FLOAT z;   # a comment with { and " inside
}
Header { 1; 0; 1; }
Material red {
 1.0;0.0;0.0;1.0;;
 8.0;
 0.0;0.0;0.0;;
 0.0;0.0;0.0;;
}
Material wood {
 1.0;1.0;1.0;1.0;;
 0.0;
 0.0;0.0;0.0;;
 0.0;0.0;0.0;;
 TextureFilename { "wood.png"; }
}
Frame Root {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1;; }
 Mesh hidden { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }
 Frame Inner { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }
}
Mesh quad {
 4;
 0.0;0.0;0.0;,   // vertex 0
 2.0;0.0;0.0;,
 2.0;1.0;0.0;,
 0.0;1.0;0.5;;
 2;
 3;0,1,2;,
 3;0,2,3;;
 MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 1.0;1.0;, 0.0;1.0;; }
 MeshMaterialList {
  2;
  2;
  1,
  0;;
  { red }
  {wood}
 }
 MeshNormals {
  2;
  0.0;0.0;1.0;,
  0.0;0.0;-2.0;;
  2;
  3;0,0,0;,
  3;1,1,1;;
 }
}
Mesh {
 3;
 0.0;0.0;1.0;,
 1.0;0.0;1.0;,
 0.0;1.0;1.0;;
 1;
 3;0,1,2;;
 MeshMaterialList {
  1; 1; 0;
  Material { 0.0;0.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
   TextureFilename { "WOOD.png"; }
  }
 }
 MeshTextureCoords { 3; 0.5;0.5; 1.0;0.0; 0.0;1.0;; }
}
)";

class XFileDocument : public xfiletest::XFileFixture {
protected:
    void SetUp() override { WritePicture("Wood.PNG", 5, 3); }
};

TEST_F(XFileDocument, ImportsTopLevelMeshesAndSkipsFrames) {
    platform::ScriptedUser user;
    ASSERT_EQ(Import(kDocument), kbxErrorSuccess) << MessageOf(Import(kDocument));
    EXPECT_TRUE(user.requests().empty()) << "every texture was found";

    // The frame's two meshes are skipped; the quad and the triangle remain.
    ASSERT_EQ(model_.GetVertexCount(), 7u);
    EXPECT_EQ(model_.GetNormalCount(), 2u);
    ASSERT_EQ(model_.GetPrimitiveCount(), 3u);
    // y and z change sign.
    EXPECT_EQ(Vertex(2).x, 2.0f);
    EXPECT_EQ(Vertex(2).y, -1.0f);
    EXPECT_EQ(Vertex(3).z, -0.5f);
    EXPECT_EQ(Vertex(4).z, -1.0f);
    // Normals are made unit length by the final scaling.
    EXPECT_EQ(Normal(1).z, 1.0f);

    E3DSurfaceAttribute* red = Surface(u"red");
    E3DSurfaceAttribute* wood = Surface(u"wood");
    E3DSurfaceAttribute* inlined = Surface(u"#100");
    ASSERT_NE(red, nullptr);
    ASSERT_NE(wood, nullptr);
    ASSERT_NE(inlined, nullptr);

    // Face 0 takes material 1 (wood, textured), face 1 material 0 (red).
    const E3DPrimitive* face0 = model_.GetPrimitive(0);
    EXPECT_EQ(face0->surface, wood);
    EXPECT_EQ(face0->kind, E3D_PRIM_NORMALS | E3D_PRIM_TEXTURED);
    const E3DPolygonVertex* e = Entries(0);
    EXPECT_EQ(e[1].vertex, 1u);
    EXPECT_EQ(e[1].normal, 0u);
    // Coordinates read before the material list are still scaled by the 5 x 3
    // texture: (1, 0) -> (4, 0), (1, 1) -> (4, 2).
    EXPECT_EQ(e[1].u, 4.0f);
    EXPECT_EQ(e[1].v, 0.0f);
    EXPECT_EQ(e[2].u, 4.0f);
    EXPECT_EQ(e[2].v, 2.0f);
    const E3DPrimitive* face1 = model_.GetPrimitive(1);
    EXPECT_EQ(face1->surface, red);
    EXPECT_EQ(face1->kind, E3D_PRIM_NORMALS) << "red has no texture";
    EXPECT_EQ(Entries(1)[2].normal, 1u);

    // The second mesh: an inline material whose texture is the same file under a
    // new name, coordinates behind the list, no normals.
    const E3DPrimitive* face2 = model_.GetPrimitive(2);
    EXPECT_EQ(face2->surface, inlined);
    EXPECT_EQ(face2->kind, E3D_PRIM_TEXTURED);
    EXPECT_EQ(Entries(2)[0].vertex, 4u);
    EXPECT_EQ(Entries(2)[0].u, 2.0f);
    EXPECT_EQ(Entries(2)[0].v, 1.0f);
    EXPECT_EQ(Entries(2)[2].v, 2.0f);

    // Two textures (names as written), both 5 x 3.
    ZEKImageInfo* woodPicture = model_.GetTextureLibrary().FindTexture(u"wood.png", false);
    ZEKImageInfo* upperPicture = model_.GetTextureLibrary().FindTexture(u"WOOD.png", false);
    ASSERT_NE(woodPicture, nullptr);
    ASSERT_NE(upperPicture, nullptr);
    EXPECT_EQ(woodPicture->width, 5);
    EXPECT_EQ(wood->GetTexture(0), woodPicture);
    EXPECT_EQ(wood->GetTexture(4), woodPicture);
    EXPECT_EQ(wood->flags, 0x10002u | 0x1400u);
    EXPECT_EQ(wood->multiplyColour, 0xFFFFFFu);
    EXPECT_EQ(wood->addColour, 0u);
    EXPECT_EQ(inlined->GetTexture(0), upperPicture);

    // Parts named after the meshes, sorted by name: "#100" (nameless) and "quad".
    ASSERT_EQ(model_.GetPartCount(), 2u);
    EXPECT_EQ(model_.GetPart(0)->name.Compare(u"#100"), 0);
    EXPECT_EQ(model_.GetPart(0)->first, 2u);
    EXPECT_EQ(model_.GetPart(0)->count, 1u);
    EXPECT_EQ(model_.GetPart(1)->name.Compare(u"quad"), 0);
    EXPECT_EQ(model_.GetPart(1)->first, 0u);
    EXPECT_EQ(model_.GetPart(1)->count, 2u);
}

TEST_F(XFileDocument, FramesModeAddsFrameMeshesWithTheirMatrices) {
    ASSERT_EQ(Import(kDocument, true), kbxErrorSuccess);
    ASSERT_EQ(model_.GetVertexCount(), 13u);
    // Without a material list the frame meshes add geometry and parts only.
    EXPECT_EQ(model_.GetPrimitiveCount(), 3u);
    // "hidden": translated by 5 in x; "Inner" has no matrix of its own.
    EXPECT_EQ(Vertex(1).x, 6.0f);
    EXPECT_EQ(Vertex(2).x, 5.0f);
    EXPECT_EQ(Vertex(2).y, -1.0f);
    EXPECT_EQ(Vertex(4).x, 6.0f);
    EXPECT_EQ(Vertex(6).x, 0.0f) << "the quad is outside the frame";
    ASSERT_EQ(model_.GetPartCount(), 4u);
    EXPECT_EQ(model_.GetPart(0)->name.Compare(u"#100"), 0);
    EXPECT_EQ(model_.GetPart(2)->name.Compare(u"hidden"), 0);
}

class XFileImport : public xfiletest::XFileFixture {};

// The matrices of nested frames apply innermost first, to vertices (with their
// translation) and normals (without), also when a matrix follows the mesh.
TEST_F(XFileImport, NestedFrameMatricesApplyInnermostFirst) {
    const std::string text = std::string(kHeader) + R"(
Material m { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
Frame outer {
 Frame inner {
  Mesh tri {
   3; 1;0;0;, 0;1;0;, 0;0;1;;
   1; 3;0,1,2;;
   MeshMaterialList { 1; 1; 0;; {m} }
   MeshNormals { 1; 1;0;0;; 1; 3;0,0,0;; }
  }
  FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1;; }
 }
 FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 10,20,30,1;; }
}
)";
    ASSERT_EQ(Import(text, false), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 0u) << "skipped without the frames mode";
    EXPECT_EQ(model_.GetPrimitiveCount(), 0u);

    ASSERT_EQ(Import(text, true), kbxErrorSuccess) << MessageOf(Import(text, true));
    ASSERT_EQ(model_.GetVertexCount(), 3u);
    // (1, 0, 0): inner turns it to (0, 1, 0), outer scales and moves it to
    // (10, 22, 30); then y and z change sign.
    EXPECT_EQ(Vertex(0).x, 10.0f);
    EXPECT_EQ(Vertex(0).y, -22.0f);
    EXPECT_EQ(Vertex(0).z, -30.0f);
    // (0, 1, 0) -> (-1, 0, 0) -> (8, 20, 30).
    EXPECT_EQ(Vertex(1).x, 8.0f);
    EXPECT_EQ(Vertex(1).y, -20.0f);
    // The normal (1, 0, 0) turns to (0, 1, 0) and is scaled, not moved; unit again.
    EXPECT_EQ(Normal(0).x, 0.0f);
    EXPECT_EQ(Normal(0).y, -1.0f);
    EXPECT_EQ(Normal(0).z, 0.0f);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    ASSERT_EQ(model_.GetPartCount(), 1u);
    EXPECT_EQ(model_.GetPart(0)->name.Compare(u"tri"), 0);
}

TEST_F(XFileImport, DeepFrameNestingIsNoProblem) {
    std::string text = kHeader;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        text += "Frame{";
    }
    text += "Mesh{3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}";
    for (int i = 0; i < depth; ++i) {
        text += "}";
    }
    EXPECT_EQ(Import(text, true), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 3u);
    EXPECT_EQ(Import(text, false), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 0u);
}

TEST_F(XFileImport, MaterialColoursAndNames) {
    const std::string text = std::string(kHeader) + R"(
Material { 1.0;0.5;0.0;0.5;; 2.5; 1;1;1;; 0.3;0.3;0.3;; }
Material { 0;0;0;1;; 0; 0;0;0;; 0;0;0;; }
Material wood { 2.0;-1.0;1.0;1.0;; -0.5; 0;0;0;; -1;-1;-1;; }
Material wood { 1;1;1;0;; 0; 0;0;0;; 0;0;0;; }
Material wood0x { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
Material wood { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
)";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    const E3DSurfaceAttribute* first = Surface(u"#100");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(Surface(u"#101"), nullptr);
    EXPECT_EQ(first->flags, 0x10002u);
    // Colour times alpha: red 0.5 -> 128 (127.5 rounded), green 0.25 -> 64.
    EXPECT_EQ(first->addColour, 0x804000u);
    // Multiplicative colour: 255 - 128 in each byte.
    EXPECT_EQ(first->multiplyColour, 0x7F7F7Fu);
    EXPECT_EQ(first->diffuse, 256);
    EXPECT_EQ(first->specular, 640);
    EXPECT_EQ(first->ambient, 77); // 0.9 / 3 * 256 = 76.8
    EXPECT_EQ(first->transparency, 0);

    const E3DSurfaceAttribute* wood = Surface(u"wood");
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->addColour, 0xFF00FFu) << "each byte is held within 0..255";
    EXPECT_EQ(wood->specular, -128);
    EXPECT_EQ(wood->ambient, -256);
    const E3DSurfaceAttribute* clear = Surface(u"wood0");
    ASSERT_NE(clear, nullptr) << "a second wood becomes wood0";
    EXPECT_EQ(clear->multiplyColour, 0xFFFFFFu);
    EXPECT_EQ(clear->addColour, 0u);
    EXPECT_NE(Surface(u"wood1"), nullptr);
    EXPECT_NE(Surface(u"wood0x"), nullptr);
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 6u);
}

TEST_F(XFileImport, MeshWithoutMaterialListGivesGeometryButNoPolygons) {
    const std::string text = std::string(kHeader) + R"(
Mesh plain {
 3; 0;0;0;, 1;0;0;, 0;1;0;;
 1; 3;0,1,2;;
 MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }
}
)";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 3u);
    EXPECT_EQ(model_.GetNormalCount(), 1u);
    EXPECT_EQ(model_.GetPrimitiveCount(), 0u);
    ASSERT_EQ(model_.GetPartCount(), 1u);
    EXPECT_EQ(model_.GetPart(0)->count, 0u);
}

TEST_F(XFileImport, MaterialNumbersBeyondTheListFallBackToDefault) {
    const std::string text = std::string(kHeader) + R"(
Material only { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
Mesh {
 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;;
 3; 3;0,1,2;, 3;1,3,2;, 4;0,1,3,2;;
 MeshMaterialList { 1; 2; 0, 5; {only} }
}
)";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 3u);
    const E3DSurfaceAttribute* fallback = Surface(u"#default");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(model_.GetPrimitive(0)->surface, Surface(u"only"));
    EXPECT_EQ(model_.GetPrimitive(1)->surface, fallback) << "number 5 of one material";
    EXPECT_EQ(model_.GetPrimitive(2)->surface, Surface(u"only")) << "shorter list: number 0";
    EXPECT_EQ(model_.GetPrimitive(2)->vertexCount, 4u);
    EXPECT_EQ(fallback->flags, 0x10002u);
    EXPECT_EQ(fallback->multiplyColour, 0u);
    EXPECT_EQ(fallback->addColour, 0xFFFFFFu);
    EXPECT_EQ(fallback->diffuse, 256);
    EXPECT_EQ(fallback->specular, 0);
}

TEST_F(XFileImport, ShiftJisNamesAreRead) {
    // "Material 木材 { ... TextureFilename { "表面.png"; } }" in code page 932; the
    // second byte of 表 is a backslash and must not split the file name.
    const std::string text = std::string(kHeader) +
                             "Material \x96\xD8\x8D\xDE { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n"
                             " TextureFilename { \"\x95\x5C\x96\xCA.png\"; } }\n"
                             "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                             " MeshMaterialList { 1; 1; 0;; {\x96\xD8\x8D\xDE} } }\n";
    WritePicture("表面.png", 2, 2);
    platform::ScriptedUser user;
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    EXPECT_TRUE(user.requests().empty());
    const E3DSurfaceAttribute* surface = Surface(u"木材");
    ASSERT_NE(surface, nullptr);
    EXPECT_NE(surface->GetTexture(0), nullptr);
    EXPECT_NE(model_.GetTextureLibrary().FindTexture(u"表面.png", false), nullptr);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPrimitive(0)->surface, surface);
}

TEST_F(XFileImport, Utf16FilesAreRead) {
    const std::u16string text =
        u"xof 0303txt 0032 Material \u6728 { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }";
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    zektest::WriteBytes(dir_.Path("wide.x"), bytes);
    ASSERT_EQ(ImportFile("wide.x"), kbxErrorSuccess);
    EXPECT_NE(Surface(u"\u6728"), nullptr);
}

TEST_F(XFileImport, StraySeparatorsBetweenObjectsAreIgnored) {
    // Some exporters end a material list's numbers with ";;" or put a ';' behind
    // a closing brace.
    const std::string text = std::string(kHeader) + R"(
Material m { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; };
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;
 MeshMaterialList { 1; 1; 0;; ; {m} };
}
)";
    ASSERT_EQ(Import(text), kbxErrorSuccess) << MessageOf(Import(text));
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPrimitive(0)->surface, Surface(u"m"));
}

TEST_F(XFileImport, ModelIsEmptiedFirstAndReadFromAnyFileObject) {
    const std::string text = std::string(kHeader) +
                             "Material a { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
                             "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                             " MeshMaterialList { 1; 1; 0; {a} } }\n";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    EMemoryFile memory;
    memory.Attach(reinterpret_cast<const std::uint8_t*>(text.data()),
                  static_cast<std::uint32_t>(text.size()));
    ASSERT_EQ(importer_.Import(&memory), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 3u);
    EXPECT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPartCount(), 1u);
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 1u);
    EXPECT_EQ(importer_.Import(nullptr), kbxErrorGeneral);
}

} // namespace
