// Malformed and hostile Shade exports: each message, the items that are skipped,
// and documents that must neither crash nor run away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shade_import_fixture.h"

namespace {

using shadetest::Face;
using shadetest::Faces;
using shadetest::MeshDocument;
using shadetest::Message;
using shadetest::ShadeImport;
using shadetest::Vertices;

// One document and the result its import must give. The name becomes part of the test name, so it
// has to be unique and free of spaces.
struct MalformedCase {
    const char* name;
    std::string document;
    KBXError expected;
};

// Three valid vertices, numbered 0 to 2, for rows whose fault lies in the faces: the positions
// must pass so that the import gets as far as the face.
const std::string kTriangle = Vertices({"0 0 0", "1 0 0", "0 1 0"});

std::vector<MalformedCase> MalformedCases() {
    using namespace shade_messages;
    // The rows pin down where the importer is strict and where it is lenient. Attribute names are
    // case-sensitive, so VEC3 counts as missing. A uvdistance needs two numbers, and "0 0" is
    // enough although the attribute is called vec3. A face reads one uvdistance per corner, so the
    // fourth, "bad", does no harm on a triangle. Elements still open at the end of the text are
    // accepted.
    return {
        {"EmptyFile", "", Message(kShadeTagMissing)},
        {"NoShadeElement", "<model><part/></model>", Message(kShadeTagMissing)},
        {"ShadeOnlyAtTheTopLevel", "<doc><shade><part/></shade></doc>", Message(kShadeTagMissing)},
        {"NotXmlAtAll", "\x01\x02 shade \xFF\xFE", Message(kShadeTagMissing)},
        {"ShadeWithoutPart", "<shade><master_surface/></shade>", kbxErrorSuccess},
        {"TwoNumbersInAPosition", MeshDocument(Vertices({"0 0 0", "1 0"})),
         Message(kPositionInvalid)},
        {"PositionMissing", MeshDocument("<vertices><vertex/></vertices>"),
         Message(kPositionInvalid)},
        {"PositionWithoutVec3",
         MeshDocument("<vertices><vertex><position VEC3=\"1 2 3\"/></vertex></vertices>"),
         Message(kPositionInvalid)},
        {"OneNumberInAUvdistance", MeshDocument(kTriangle + Faces({Face({0, 1, 2}, {"0 0", "1"})})),
         Message(kUvInvalid)},
        {"UvdistanceWithoutNumbers", MeshDocument(kTriangle + Faces({Face({0, 1, 2}, {"u v"})})),
         Message(kUvInvalid)},
        {"SurplusUvdistanceIsNotRead",
         MeshDocument(kTriangle + Faces({Face({0, 1, 2}, {"0 0", "0 0", "0 0", "bad"})})),
         kbxErrorSuccess},
        {"BadPositionInANestedPart",
         "<shade><part><part><part><polygon_mesh>" + Vertices({"x"}) +
             "</polygon_mesh></part></part></part></shade>",
         Message(kPositionInvalid)},
        {"UnclosedElements", "<shade><part><polygon_mesh>" + kTriangle, kbxErrorSuccess},
    };
}

// ShadeImport already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ShadeMalformed : public ShadeImport, public testing::WithParamInterface<MalformedCase> {};

TEST_P(ShadeMalformed, GivesItsResult) {
    const KBXError result = Import(GetParam().document);
    EXPECT_EQ(result, GetParam().expected) << kbxGetErrorMessage(result);
    // Follows the error code back to its text, which shows that the code made from a message leads
    // to that same message again.
    if (result == Message(shade_messages::kShadeTagMissing)) {
        EXPECT_STREQ(kbxGetErrorMessage(result), "<shade> タグが見つかりません。");
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ShadeMalformed, testing::ValuesIn(MalformedCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// The other tests build the expected code from these same constants, so a changed text would go
// unnoticed there. Here the wording is spelled out a second time.
TEST(ShadeMessages, AreTheSystemsOwnTexts) {
    EXPECT_STREQ(shade_messages::kShadeTagMissing, "<shade> タグが見つかりません。");
    EXPECT_STREQ(shade_messages::kPositionInvalid, "頂点座標の指定が不正です。");
    EXPECT_STREQ(shade_messages::kUvInvalid, "UV 値の指定が不正です。");
}

using ShadeHostile = ShadeImport;

// The first import fills the model and the second brings an empty document, so anything still
// counted afterwards would be left over from the first. The face has no uvdistance at all and
// still gives a primitive.
TEST_F(ShadeHostile, ImportEmptiesTheModelFirst) {
    ASSERT_EQ(Import(MeshDocument(kTriangle + Faces({Face({0, 1, 2}, {})}))), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    ASSERT_EQ(Import("<shade/>"), kbxErrorSuccess);
    EXPECT_EQ(model_.GetPrimitiveCount(), 0u);
    EXPECT_EQ(model_.GetVertexCount(), 0u);
    EXPECT_EQ(model_.GetPartCount(), 0u);
    EXPECT_EQ(model_.GetSurfaceLibrary().GetCount(), 0u);
}

// The order inside the document matters. The surface "m" and the joint stand before the mesh, so
// they are already in the model when the two-number position stops the import. The mesh itself
// leaves no primitive.
TEST_F(ShadeHostile, AfterAnErrorTheModelKeepsWhatWasRead) {
    const std::string document =
        "<shade><part><master_surface><string string=\"m\"/><surface/></master_surface>"
        "<part><joint/></part><polygon_mesh>" +
        Vertices({"1 2"}) + "</polygon_mesh></part></shade>";
    ASSERT_EQ(Import(document), Message(shade_messages::kPositionInvalid));
    EXPECT_NE(Surface(u"m"), nullptr);
    EXPECT_EQ(model_.GetBoneCount(), 1u);
    EXPECT_EQ(model_.GetPrimitiveCount(), 0u);
}

TEST_F(ShadeHostile, PartsNestedTooDeeplyAreRefused) {
    // The parts are never closed, so every round goes one level deeper. The text relies on the
    // importer accepting unclosed elements.
    auto nested = [](int depth) {
        std::string text = "<shade>";
        for (int i = 0; i < depth; ++i) {
            text += "<part><joint/>";
        }
        return text + "</shade>";
    };
    // 1024 levels is the deepest nesting accepted, and 1025 below is the first one refused.
    ASSERT_EQ(Import(nested(1024)), kbxErrorSuccess);
    std::uint32_t depth = 0;
    // Each joint hangs below the joint of the part around it, so following the first child from
    // bone 0 passes through every level once. The count shows that the accepted document was read
    // to its full depth and not cut off quietly.
    for (const E3DBoneJoint* bone = model_.GetBone(0); bone != nullptr;
         bone = bone->children.GetCount() > 0 ? bone->GetChild(0) : nullptr) {
        ++depth;
    }
    EXPECT_EQ(depth, 1024u);
    EXPECT_EQ(Import(nested(1025)), kbxErrorGeneral);
    // Far beyond the limit the answer must be the same plain error as one level beyond it.
    EXPECT_EQ(Import(nested(100000)), kbxErrorGeneral);
}

TEST_F(ShadeHostile, NoFileIsAnInvalidParameter) {
    EXPECT_EQ(importer_.Import(nullptr), kbxErrorInvalidParameter);
}

// The values overflow at different points: 1e39 fits a double but not a float, 1e999 fits neither
// and becomes infinite, and 1e10 is too large for a 32-bit vertex number. None of them may make
// the import fail.
TEST_F(ShadeHostile, HugeNumbersGiveDefinedValues) {
    const std::string document =
        "<shade><part><surface><base_color rgb=\"1e308 1e999 -1e999\"/>"
        "<diffuse_value float=\"1e20\"/></surface><polygon_mesh>" +
        Vertices({"1e39 0 0", "0 1e999 0", "0 0 1"}) +
        Faces({Face({0, 1, 2}, {"1e30 -1e30", "0 0", "0 0"}),
               "<face><vertex_number int=\"1e10\"/><vertex_number int=\"1\"/>"
               "<vertex_number int=\"2\"/></face>"}) +
        "<flags smooth_edges=\"1e5\"/><threshold float=\"1e300\"/></polygon_mesh></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    // The surface has no name in the document and is found as "#100". The lowest 32-bit integer is
    // 0x80000000, whose low byte is 0, so all three colour bytes end up as 0.
    EXPECT_EQ(Surface(u"#100")->addColour, 0u) << "out-of-range bytes take the lowest integer";
    EXPECT_EQ(Surface(u"#100")->diffuse, INT32_MIN);
    // Of the two faces only the first remains. The one with the impossible vertex number is
    // skipped and the import goes on.
    EXPECT_EQ(model_.GetPrimitiveCount(), 1u) << "vertex number 1e10 is out of range";
}

// Cuts one document at every position, so the text ends once inside each tag, attribute and
// number. The document mixes joints, surfaces, pixel data, skin weights and a nested part to lead
// the cuts through many branches of the importer.
TEST_F(ShadeHostile, EveryPrefixOfADocumentImportsCleanly) {
    const std::string document =
        "<shade><part><string string=\"p\"/><joint><type int=\"3\"/><points>"
        "<point vec3=\"1 2 3\"/><point vec3=\"3 2 1\"/></points></joint>"
        "<master_surface><string string=\"m\"/><surface><aux/><base_color rgb=\"1 0.5 0\"/>"
        "<unknown><pixels><rect rectangle=\"0 0 2 2\"/><rle size=\"10\">81FF0102038180112233"
        "</rle></pixels></unknown></surface></master_surface>"
        "<transformation mat4=\"1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\"/><int int=\"0\"/>"
        "<polygon_mesh><string string=\"mesh\"/><vertices>"
        "<vertex><position vec3=\"0 0 0\"/><skin><joint_specifier><int int=\"0\"/>"
        "<int int=\"0\"/></joint_specifier><weight float=\"0.5\"/></skin></vertex>"
        "<vertex><position vec3=\"1 0 0\"/></vertex><vertex><position vec3=\"0 1 0\"/></vertex>"
        "</vertices><faces><face><vertex_number int=\"0\"/><vertex_number int=\"1\"/>"
        "<vertex_number int=\"2\"/><uvdistance vec3=\"0 0 0\"/><uvdistance vec3=\"1 0 0\"/>"
        "</face></faces><flags smooth_edges=\"1\"/></polygon_mesh>"
        "<part><joint/><polygon_mesh/></part></part></shade>";
    // The complete document has to succeed first. Otherwise the prefixes might all stop at the
    // same early error and test very little.
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    // Any other code fails the test, including the general error that too deep nesting gives. A
    // cut may only end in success or in one of the three messages.
    const std::vector<KBXError> allowed = {
        kbxErrorSuccess, Message(shade_messages::kShadeTagMissing),
        Message(shade_messages::kPositionInvalid), Message(shade_messages::kUvInvalid)};
    // Starts with the empty text and stops one character short of the whole document, which has
    // been imported above.
    for (std::size_t n = 0; n < document.size(); ++n) {
        const KBXError result = Import(document.substr(0, n));
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end())
            << "prefix " << n << ": " << kbxGetErrorMessage(result);
        // A prefix may leave part of a model behind even when it ends in an error. Import empties
        // the model first, so what is checked here comes from this prefix alone, and every polygon
        // corner must refer to a vertex and a normal that exist.
        for (std::uint32_t p = 0; p < model_.GetPrimitiveCount(); ++p) {
            for (std::uint32_t j = 0; j < Primitive(p)->vertexCount; ++j) {
                ASSERT_LT(Entry(p, j).vertex, model_.GetVertexCount()) << "prefix " << n;
                ASSERT_LT(Entry(p, j).normal, model_.GetNormalCount()) << "prefix " << n;
            }
        }
    }
}

} // namespace
