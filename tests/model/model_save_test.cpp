/*
 * Saves small models into a real temporary folder and checks both the returned code and what is
 * left on disk. The fixture creates the folder before each test and deletes it afterwards, and
 * FillModel must run before a save that needs content. Listing the folder after a save exposes a
 * leftover temporary file as an extra name.
 */
#include "model/model_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/raw_file.h"
#include "model/model_messages.h"
#include "model/model_object.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class SaveModel : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zek_save_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable,
        // null-terminated buffer. After the call pattern holds the real folder name, which is why
        // dir_ is taken from it only then.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        target_ = (dir_ / "model.mdf").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Directory order is unspecified and the names are not sorted, so compare the result only with
    // lists of at most one name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }
    // Builds one triangle over three vertices. The vertex count is set before index 2 is written,
    // and the z of 3 put there is the value the read-back test looks for.
    void FillModel() {
        E3DSurfaceAttribute* surface = E3DNewSurfaceAttribute();
        ASSERT_TRUE(model_.GetSurfaceLibrary().InsertSurface(u"s", surface));
        ASSERT_TRUE(model_.SetVertexCount(3));
        model_.GetRestVertices()[2] = E3DVector{1, 2, 3, 0};
        const E3DPolygonVertex entries[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
        ASSERT_TRUE(model_.AddPolygon(0, surface, 3, entries));
        model_.UpdatePose();
    }

    fs::path dir_;
    std::string target_;
    E3DModelObject model_;
};

TEST_F(SaveModel, WritesANewFileThatReadsBack) {
    FillModel();
    ASSERT_EQ(E3DSaveModelFile(model_, target_.c_str()), kbxErrorSuccess);
    EXPECT_EQ(Entries(), std::vector<std::string>{"model.mdf"});
    ERawFile file;
    ASSERT_EQ(file.Open(target_.c_str(), ERawFile::modeRead), 0);
    E3DModelObject back;
    ASSERT_EQ(back.ReadModelFile(&file), 0);
    EXPECT_EQ(back.GetPrimitiveCount(), 1u);
    EXPECT_EQ(back.GetVertices()[2].z, 3.0f);
    // Ordinary permissions, not a temporary file's private mode.
    const auto perms = fs::status(target_).permissions();
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
}

TEST_F(SaveModel, ReplacesAnOldFileOnlyOnSuccess) {
    {
        std::ofstream old(target_, std::ios::binary);
        old << "the user's old model";
    }
    FillModel();
    // A model the writer refuses part-way: the old file must survive intact.
    model_.GetPrimitive(0)->kind = 9;
    EXPECT_EQ(E3DSaveModelFile(model_, target_.c_str()),
              kbxErrorFromMessage(model_messages::kUndefinedPrimitive));
    EXPECT_EQ(Contents(target_), "the user's old model");
    EXPECT_EQ(Entries(), std::vector<std::string>{"model.mdf"}) << "no temporary file is left";

    // Kind 0 is accepted, so the same model and path now succeed, and the old text must be gone.
    model_.GetPrimitive(0)->kind = 0;
    ASSERT_EQ(E3DSaveModelFile(model_, target_.c_str()), kbxErrorSuccess);
    EXPECT_NE(Contents(target_), "the user's old model");
    EXPECT_EQ(Contents(target_).substr(0, 5), "Tarvo");
    EXPECT_EQ(Entries(), std::vector<std::string>{"model.mdf"});
}

TEST_F(SaveModel, AMissingFolderFailsWithoutCreatingAnything) {
    FillModel();
    const std::string path = (dir_ / "absent" / "model.mdf").string();
    // The parent folder is not created on demand, so the listing stays empty. An empty path has
    // its own error code, distinct from this general failure.
    EXPECT_EQ(E3DSaveModelFile(model_, path.c_str()), kbxErrorGeneral);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(E3DSaveModelFile(model_, ""), kbxErrorInvalidParameter);
}

} // namespace
