// Textures of X files: paths written on Windows, the Retry/Cancel question, and
// pictures that never block the geometry.
#include "import/xfile_importer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "graphics/image_info.h"
#include "import/xfile_messages.h"
#include "platform/user_interface.h"
#include "tests/import/xfile_test_support.h"

namespace {

using platform::MessageAnswer;
using xfiletest::kHeader;
using xfiletest::MessageOf;

// One textured material named `file` (as written in the X file, C escapes
// included) and a triangle that uses it with texture coordinates.
std::string TexturedTriangle(const std::string& file, const std::string& object = "") {
    // `file` goes in as it stands: the C++ literal "Maps\\\\Wood.png" puts two backslashes into
    // the X file, "maps\\Wood.png" only one. An empty `object` leaves the TextureFilename object
    // anonymous. The single face takes entry 0 of the material list, which refers back to tex by
    // name.
    return std::string(kHeader) + "Material tex { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n TextureFilename " +
           object + " { \"" + file +
           "\"; } }\n"
           "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
           " MeshMaterialList { 1; 1; 0; {tex} }\n"
           " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } }\n";
}

class XFileTextures : public xfiletest::XFileFixture {
protected:
    // The picture of the material "tex", or null.
    ZEKImageInfo* TexPicture() {
        // Null can mean a missing material as well as a material without a picture.
        E3DSurfaceAttribute* tex = Surface(u"tex");
        return tex != nullptr ? tex->GetTexture(0) : nullptr;
    }
};

// `written` and `onDisk` may differ in case, in slashes and in folders; the import has to bridge
// the difference.
struct PathCase {
    const char* name;
    const char* written; // the file name inside the X file
    const char* onDisk;  // the picture's path inside the model's folder
};

// XFileTextures already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class XFileTexturePaths : public XFileTextures, public testing::WithParamInterface<PathCase> {};

TEST_P(XFileTexturePaths, FindsThePicture) {
    const PathCase& c = GetParam();
    // The picture cannot be written before its folder exists. For a bare file name the parent is
    // the temporary folder itself, which create_directories accepts as it is.
    std::filesystem::create_directories(std::filesystem::path(dir_.Path(c.onDisk)).parent_path());
    // Width and height differ so that a mix-up of the two shows in the texture coordinates below.
    WritePicture(c.onDisk, 9, 5);
    platform::ScriptedUser user;
    ASSERT_EQ(Import(TexturedTriangle(c.written)), kbxErrorSuccess);
    // An empty request list shows that the picture was found at once, without the Retry/Cancel
    // question.
    EXPECT_TRUE(user.requests().empty());
    ZEKImageInfo* picture = TexPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 9);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPrimitive(0)->kind, E3D_PRIM_TEXTURED);
    // Coordinates are scaled to the last pixel, not to the size: u = 1 * (9 - 1) = 8 and v = 1 *
    // (5 - 1) = 4.
    EXPECT_EQ(Entries(0)[1].u, 8.0f);
    EXPECT_EQ(Entries(0)[2].v, 4.0f);
}

// The last three rows name folders that do not hold the picture. Only the file name survives, and
// it is looked up beside the model without regard to case: "C:\\Users\\me\\Wood.png" finds
// wood.png.
INSTANTIATE_TEST_SUITE_P(
    Windows, XFileTexturePaths,
    testing::Values(PathCase{"Exact", "wood.png", "wood.png"},
                    PathCase{"OtherCase", "wood.png", "WOOD.Png"},
                    PathCase{"BackslashFolder", "Maps\\\\Wood.png", "maps/wood.png"},
                    PathCase{"SingleBackslash", "maps\\Wood.png", "Maps/WOOD.png"},
                    PathCase{"DrivePathInModelFolder", "C:\\\\Users\\\\me\\\\Wood.png", "wood.png"},
                    PathCase{"RootedPathInModelFolder", "\\textures\\wood.png", "Wood.PNG"},
                    PathCase{"RelativePathMissingFolder", "..\\other\\wood.png", "wood.png"}),
    [](const testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

TEST_F(XFileTextures, MissingPictureAsksRetryOrCancelAndKeepsTheGeometry) {
    // Retry repeats the search, which fails again and brings up the second question; Cancel then
    // ends it.
    platform::ScriptedUser user({MessageAnswer::Retry, MessageAnswer::Cancel});
    ASSERT_EQ(Import(TexturedTriangle("C:\\\\tex\\\\gone.png")), kbxErrorSuccess);
    ASSERT_EQ(user.requests().size(), 2u) << "asked again after Retry";
    const platform::MessageRequest& question = user.requests()[0];
    // The question shows the full path from the X file, not just the file name, with each doubled
    // backslash turned into one slash.
    EXPECT_EQ(question.text,
              "C:/tex/gone.png" + std::string(xfile_messages::kTextureOpenFailedSuffix));
    EXPECT_EQ(question.caption, "X file インポート");
    EXPECT_EQ(question.buttons, platform::MessageButtons::RetryCancel);
    EXPECT_EQ(question.icon, platform::MessageIcon::Question);
    // Cancel: no picture, the material's own colours, and still a polygon.
    EXPECT_EQ(TexPicture(), nullptr);
    EXPECT_EQ(Surface(u"tex")->flags, 0x10002u);
    EXPECT_EQ(Surface(u"tex")->addColour, 0xFFFFFFu);
    EXPECT_EQ(model_.GetTextureLibrary().GetCount(), 0u);
    ASSERT_EQ(model_.GetPrimitiveCount(), 1u);
    // The mesh does have texture coordinates, but the polygon's kind depends on a picture having
    // been loaded.
    EXPECT_EQ(model_.GetPrimitive(0)->kind, 0u) << "not textured without a picture";
}

TEST_F(XFileTextures, RelativeNameIsShownInTheModelFolder) {
    platform::ScriptedUser user;
    ASSERT_EQ(Import(TexturedTriangle("maps\\\\gone.png")), kbxErrorSuccess);
    ASSERT_EQ(user.requests().size(), 1u);
    // A relative name is joined to the model's folder, so the user sees where the picture was
    // expected. An absolute path, as in the test above, is shown without that folder.
    EXPECT_EQ(user.requests()[0].text,
              dir_.Path("maps/gone.png") + std::string(xfile_messages::kTextureOpenFailedSuffix));
}

TEST_F(XFileTextures, RetryFindsAPictureThatAppeared) {
    // A user who puts the picture in place before answering Retry.
    struct Handler {
        // The handler is a plain function pointer, so the object that holds the state comes back
        // through the context pointer.
        static MessageAnswer Answer(void* context, const platform::MessageRequest&) {
            auto* self = static_cast<Handler*>(context);
            ++self->asked;
            self->write();
            // The answer is always Retry, so the questions end only because write() has put the
            // picture in place first.
            return MessageAnswer::Retry;
        }
        std::function<void()> write;
        int asked = 0;
    } handler{[this] { WritePicture("late.png", 3, 3); }};
    platform::MessageHandler previous;
    void* previousContext;
    platform::SetMessageHandler(&Handler::Answer, &handler, &previous, &previousContext);
    const KBXError result = Import(TexturedTriangle("late.png"));
    // The old handler goes back before the first ASSERT. A failed ASSERT leaves the test at once,
    // and the registered context would then point to a local that is gone.
    platform::SetMessageHandler(previous, previousContext);
    ASSERT_EQ(result, kbxErrorSuccess);
    EXPECT_EQ(handler.asked, 1);
    ASSERT_NE(TexPicture(), nullptr);
    EXPECT_EQ(TexPicture()->width, 3);
}

TEST_F(XFileTextures, UnreadablePictureNeverBlocksTheGeometry) {
    // The file exists and can be opened, so the failure comes from its content. It leads to one
    // question, just like a missing file.
    WriteText("broken.png", "this is no picture");
    platform::ScriptedUser user; // Cancel when asked
    ASSERT_EQ(Import(TexturedTriangle("broken.png")), kbxErrorSuccess);
    EXPECT_EQ(user.requests().size(), 1u);
    EXPECT_EQ(TexPicture(), nullptr);
    EXPECT_EQ(model_.GetVertexCount(), 3u);
    EXPECT_EQ(model_.GetPrimitiveCount(), 1u);
}

TEST_F(XFileTextures, OneTextureNameIsLoadedOnce) {
    WritePicture("wood.png", 4, 4);
    // Materials alone make a complete import here; no mesh is needed to fill the texture library.
    const std::string text =
        std::string(kHeader) +
        "Material a { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"wood.png\"; } }\n"
        "Material b { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"wood.png\"; } }\n"
        "Material c { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename named { \"wood.png\"; } }\n";
    ASSERT_EQ(Import(text), kbxErrorSuccess);
    // Three materials give two textures. The anonymous objects in a and b share one entry for
    // wood.png, while c gets its own under "named" although the picture file is the same: entries
    // are told apart by name, not by file.
    EXPECT_EQ(model_.GetTextureLibrary().GetCount(), 2u);
    ASSERT_NE(Surface(u"a")->GetTexture(0), nullptr);
    EXPECT_EQ(Surface(u"a")->GetTexture(0), Surface(u"b")->GetTexture(0));
    // The object's own name is the texture's name.
    EXPECT_EQ(Surface(u"c")->GetTexture(0),
              model_.GetTextureLibrary().FindTexture(u"named", false));
    EXPECT_NE(Surface(u"c")->GetTexture(0), Surface(u"a")->GetTexture(0));
}

} // namespace
