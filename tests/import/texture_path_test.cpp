/*
 * Checks how a texture name written on Windows is turned into a path and then into a file on disk.
 * The first test covers the plain text conversion and touches no files. The table-driven one fills
 * a temporary folder for each case, looks the written name up there and compares the outcome. An
 * exact name wins, then one that differs in case, and a file of the same name in the model's
 * folder serves as a last resort.
 */
#include "import/texture_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"

namespace {

TEST(TexturePath, WindowsNamesBecomeLinuxPaths) {
    EXPECT_STREQ(MakeTexturePath("/m/", "a.png").GetText(), "/m/a.png");
    EXPECT_STREQ(MakeTexturePath("/m/", "tex\\a.png").GetText(), "/m/tex/a.png");
    EXPECT_STREQ(MakeTexturePath("/m/", "tex\\\\a.png").GetText(), "/m/tex/a.png");
    // A drive letter or a leading separator makes the name absolute, and the model's folder is
    // then not put in front.
    EXPECT_STREQ(MakeTexturePath("/m/", "C:\\tex\\a.png").GetText(), "C:/tex/a.png");
    EXPECT_STREQ(MakeTexturePath("/m/", "\\tex\\a.png").GetText(), "/tex/a.png");
    EXPECT_STREQ(MakeTexturePath("", "a.png").GetText(), "a.png");
}

struct LookupCase {
    const char* name;
    std::vector<std::string> files; // inside the model's folder; folders end in '/'
    const char* written;
    const char* found; // inside the model's folder; null: nothing found
};

class TextureLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(TextureLookup, FindsTheIntendedFile) {
    const LookupCase& c = GetParam();
    zektest::TempDir dir;
    for (const std::string& file : c.files) {
        const std::filesystem::path path = dir.Path(file);
        if (file.back() == '/') {
            std::filesystem::create_directories(path);
        } else {
            std::filesystem::create_directories(path.parent_path());
            // One byte is enough, as the lookup goes by names and does not decode the picture.
            zektest::WriteBytes(path.string(), {1});
        }
    }
    const std::string folder = dir.Path("");
    // The marker text shows that a failed lookup leaves the caller's string alone.
    EString found("unchanged");
    const bool ok = FindTextureFile(folder.c_str(), c.written, found);
    if (c.found == nullptr) {
        EXPECT_FALSE(ok) << found.GetText();
        EXPECT_STREQ(found.GetText(), "unchanged");
    } else {
        ASSERT_TRUE(ok);
        // Both sides are normalised, so a different spelling of the same path, such as a doubled
        // separator, does not count as a failure.
        EXPECT_EQ(std::filesystem::path(found.GetText()).lexically_normal(),
                  std::filesystem::path(dir.Path(c.found)).lexically_normal());
    }
}

// Two files that differ only in case need a case-sensitive file system. Between b/A.PNG and
// b/a.png the first wins, because 'A' sorts before 'a'.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureLookup,
    testing::Values(
        LookupCase{"Exact", {"a.png", "A.png"}, "a.png", "a.png"},
        LookupCase{"ExactBeforeOtherCase", {"A.png", "a.PNG"}, "a.PNG", "a.PNG"},
        LookupCase{"SmallestOfSeveralMatches", {"b/A.PNG", "b/a.png"}, "b\\A.png", "b/A.PNG"},
        LookupCase{"FolderAndFileCase",
                   {"Maps/Stone/WALL.bmp"},
                   "maps\\stone\\wall.BMP",
                   "Maps/Stone/WALL.bmp"},
        LookupCase{"DriveLetterLastComponent", {"wall.png"}, "D:\\art\\Wall.png", "wall.png"},
        LookupCase{"RelativeFallsBackToModelFolder", {"wall.png"}, "..\\art\\wall.png", "wall.png"},
        LookupCase{"FolderIsNoPicture", {"wall.png/"}, "wall.png", nullptr},
        LookupCase{"Missing", {"other.png"}, "wall.png", nullptr},
        LookupCase{"EmptyName", {"x.png"}, "", nullptr},
        LookupCase{"OnlySeparators", {"x.png"}, "\\\\", nullptr},
        LookupCase{"DotDotAlone", {"x.png"}, "..", nullptr},
        LookupCase{"Utf8Name", {"表面.png"}, "表面.png", "表面.png"},
        LookupCase{
            "ShiftJisNameOnDisk", {"\x95\x5C\x96\xCA.png"}, "表面.PNG", "\x95\x5C\x96\xCA.png"}),
    [](const testing::TestParamInfo<LookupCase>& row) { return std::string(row.param.name); });

} // namespace
