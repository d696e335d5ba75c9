// Malformed X files: every message, and the state a failed import leaves.
#include "import/xfile_importer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "import/xfile_messages.h"
#include "tests/import/xfile_test_support.h"

namespace {

using xfiletest::kHeader;
using xfiletest::MessageOf;
namespace msg = xfile_messages;

// A material named m, so that meshes can refer to it.
const std::string kMaterial = "Material m { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n";

// One row of the table: the name becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string message;
};

// Puts the body into a mesh that is closed properly, behind a valid header and the material m. A
// case built with it therefore fails through its body alone.
std::string Mesh(const std::string& body) {
    return std::string(kHeader) + kMaterial + "Mesh {\n" + body + "\n}\n";
}

// The table is built on the first call and kept, as it joins strings at run time. Each text is
// meant to break one rule only. Index cases sit right at the limit: with 8 vertices the indices
// run from 0 to 7, so 8 is the smallest wrong one. "1.5.3" is read as 1.5, and the second point
// then stands where a semicolon is due, which is why its message is not the one for a bad number.
const std::vector<ErrorCase>& ErrorCases() {
    static const std::vector<ErrorCase> cases = {
        {"OtherFirstWord", "xyz 0303txt 0032\n", msg::kNotXFile},
        {"UpperCaseXof", "XOF 0303txt 0032\n", msg::kNotXFile},
        {"EmptyFile", "", msg::kNotXFile},
        {"BinaryFormat", "xof 0303bin 0032\n", msg::kNotTextXFile},
        {"CompressedFormat", "xof 0303tzip0032\n", msg::kNotTextXFile},
        {"HeaderCutShort", "xof 0303tx", msg::kNotTextXFile},
        {"Exponent", Mesh("3; 1e-3;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"), msg::kBadNumber},
        {"RadixSuffix", Mesh("3; 12h;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"), msg::kBadNumber},
        {"WordForNumber", Mesh("three; 0;0;0;;"), msg::kBadNumber},
        {"LonePoint", Mesh("3; .;0;0;;"), msg::kBadNumber},
        {"TextEndsInsideVertices", std::string(kHeader) + "Mesh { 3; 0;0;0;, 1;", msg::kBadNumber},
        {"MaterialColourMissing", std::string(kHeader) + "Material { 1;1;1;; 0; 0;0;0;; 0;0;0;; }",
         msg::kBadNumber},
        {"SemicolonMissingAfterReal", Mesh("3; 0;0 0;, 1;0;0;, 0;1;0;;"), msg::kSemicolonMissing},
        {"SemicolonMissingAfterCount", Mesh("3 0;0;0;;"), msg::kSemicolonMissing},
        {"TwoPoints", Mesh("3; 1.5.3;0;0;;"), msg::kSemicolonMissing},
        {"SemicolonMissingBehindColour",
         std::string(kHeader) + "Material { 1;1;1;1; 0; 0;0;0;; 0;0;0;; }", msg::kSemicolonMissing},
        {"TextureNameWithoutSemicolon",
         std::string(kHeader) +
             "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.png\" } }",
         msg::kSemicolonMissing},
        {"BraceMissingAfterName", std::string(kHeader) + "Mesh box ; 3;", msg::kBraceMissing},
        {"BraceMissingWhenSkipping", std::string(kHeader) + "Header 1; 0; 1; }",
         msg::kBraceMissing},
        {"KeywordAtEnd", std::string(kHeader) + "Frame", msg::kBraceMissing},
        {"CommaMissingBetweenVertices", Mesh("2; 0;0;0; 1;0;0;;"), msg::kCommaMissing},
        {"CommaMissingBetweenFaces", Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2; 3;0,1,2;;"),
         msg::kCommaMissing},
        {"CommaMissingInIndexList", Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0 1 2;;"),
         msg::kCommaMissing},
        {"QuoteNotClosedWhenSkipping",
         std::string(kHeader) + "Unknown { \"never closed }\nMesh { 1; 0;0;0;; 0;; }",
         msg::kQuoteNotClosed},
        {"TextureNameNotQuoted",
         std::string(kHeader) +
             "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { a.png; } }",
         msg::kQuoteNotClosed},
        {"VertexIndexAtCount",
         Mesh("8; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;, 0;0;1;, 1;0;1;, 0;1;1;, 1;1;1;;"
              " 1; 3;0,1,8;;"),
         msg::kBadVertexIndex},
        {"NegativeVertexIndex", Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,-1,2;;"),
         msg::kBadVertexIndex},
        {"MoreNormalListsThanFaces",
         Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"
              " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; }"),
         msg::kNormalFaceMismatch},
        {"NormalIndexAtCount",
         Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"
              " MeshNormals { 2; 0;0;1;, 0;0;-1;; 1; 3;0,1,2;; }"),
         msg::kBadNormalIndex},
        {"UndefinedMaterial",
         Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0; {nothing} }"),
         std::string("nothing") + msg::kUndefinedMaterialSuffix},
        {"MaterialsAreCaseSensitive",
         Mesh("3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0; {M} }"),
         std::string("M") + msg::kUndefinedMaterialSuffix},
    };
    return cases;
}

// The fixture brings the importer and the model, and WithParamInterface adds just the parameter.
// TestWithParam would bring in a second testing::Test base.
class XFileErrors : public xfiletest::XFileFixture,
                    public testing::WithParamInterface<ErrorCase> {};

TEST_P(XFileErrors, ReturnsItsMessageAndLeavesNoPolygon) {
    const ErrorCase& c = GetParam();
    const KBXError result = Import(c.text);
    // Any other kind of result stops the test here, so the texts are compared only when there is a
    // message.
    ASSERT_TRUE(kbxErrorIsMessage(result)) << MessageOf(result);
    EXPECT_EQ(MessageOf(result), c.message);
    // Geometry only reaches the model at the end, so nothing refers to missing
    // table entries.
    EXPECT_EQ(model_.GetPrimitiveCount(), 0u);
    // Several cases fail long after their vertices were read correctly, for example at a normal
    // index or a material name, and even then no vertex may have reached the model.
    EXPECT_EQ(model_.GetVertexCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Messages, XFileErrors, testing::ValuesIn(ErrorCases()),
                         [](const testing::TestParamInfo<ErrorCase>& row) {
                             return std::string(row.param.name);
                         });

class XFileHostile : public xfiletest::XFileFixture {};

// Every prefix of a valid file ends cleanly, read from a block of its own size so
// that the sanitizer sees any read beyond it.
TEST_F(XFileHostile, EveryPrefixEndsCleanly) {
    // The text passes through most branches of the reader: a template, a material with a texture,
    // a mesh within a frame, and a mesh with materials, normals, texture coordinates and a comment
    // holding quotes.
    const std::string text = std::string(kHeader) + R"(template T { <1-2> DWORD a; }
Material m { 1;1;1;1;; 2; 0;0;0;; 0;0;0;; TextureFilename { "none.png"; } }
Frame f { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1;; }
 Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }
Mesh q { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;
 MeshMaterialList { 1; 1; 0;; {m} Material { 0;0;0;1;; 0; 0;0;0;; 0;0;0;; } }
 MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }
 MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } // "quoted"
})";
    // Frames are skipped in one mode and read in the other, so a cut inside the frame ends up in
    // different code. The importer and the model are reused throughout, and polygons left over
    // from an earlier prefix would show in the counts.
    for (bool frames : {false, true}) {
        importer_.SetImportFrames(frames);
        // Both ends are included: n = 0 is an empty file, and the last round reads the whole text.
        for (std::size_t n = 0; n <= text.size(); ++n) {
            std::vector<char> block(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
            EMemoryFile file;
            file.Attach(block.data(), static_cast<std::uint32_t>(n));
            const KBXError result = importer_.Import(&file);
            if (result != kbxErrorSuccess) {
                EXPECT_EQ(model_.GetPrimitiveCount(), 0u) << "prefix " << n;
            } else {
                // A file cut between objects reads what came before the cut.
                EXPECT_LE(model_.GetPrimitiveCount(), 1u) << "prefix " << n;
            }
        }
        EMemoryFile whole;
        whole.Attach(text.data(), static_cast<std::uint32_t>(text.size()));
        ASSERT_EQ(importer_.Import(&whole), kbxErrorSuccess);
        EXPECT_EQ(model_.GetPrimitiveCount(), 1u);
        // The frame's mesh adds its three vertices to the three of q only when frames are read.
        EXPECT_EQ(model_.GetVertexCount(), frames ? 6u : 3u);
    }
}

// The declared counts are the largest 32-bit signed value. At three floats per vertex, memory
// reserved for them would exceed 25 thousand million bytes. The lists really hold one entry each
// and end at the double semicolon, so the entries found decide the size, and the short lists are
// no error.
TEST_F(XFileHostile, HugeDeclaredCountsReserveNothing) {
    const std::string text = std::string(kHeader) +
                             "Mesh { 2147483647; 0;0;0;; 2147483647; 1;0;;"
                             " MeshNormals { 2147483647; 0;0;1;; 1; 1;0;; } }";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    EXPECT_EQ(model_.GetVertexCount(), 1u);
    EXPECT_EQ(model_.GetNormalCount(), 1u);
}

TEST_F(XFileHostile, DeepNestingInSkippedObjectsIsNoProblem) {
    std::string text = std::string(kHeader) + "Unknown ";
    // A skip that called itself for every brace would need 200000 nested calls and could exhaust
    // the stack.
    text += std::string(200000, '{');
    text += std::string(200000, '}');
    // The material behind the braces shows that the skip ended at the matching one: had it stopped
    // late, m would have been swallowed with the unknown object.
    text += kMaterial;
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    EXPECT_NE(Surface(u"m"), nullptr) << "reading resumes behind the closing brace";
}

} // namespace
