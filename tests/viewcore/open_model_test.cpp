/*
 * Checks how a path leads to a kind of model file, and what opening one does to the view. The
 * fixture saves a valid triangle model in a temporary folder, and its Open helper runs
 * OpenModelFile with a scripted user that records the messages shown. A successful open replaces
 * the model and resets the view. A failed one either leaves everything as it was or leaves an
 * empty view, depending on whether the file could be opened at all.
 */
#include "viewer/core/open_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/user_interface.h"
#include "tests/support/picture_files.h"
#include "tests/viewcore/model_fixture.h"
#include "viewer/core/model_view.h"

namespace {

// The extension is expected exactly as spelled in the path, while the kind ignores its case.
struct ExtensionCase {
    const char* path;
    const char* extension;
    ModelFileKind kind;
};

// Only the text after the last dot of the last path component counts, and both slashes end a
// component: "dir.mdf\\model" has no extension. The whole extension must match, so "mdfx" is
// unknown, and a final dot gives an empty one.
const ExtensionCase kExtensionCases[] = {
    {"a.mdf", "mdf", ModelFileKind::ModelFile},
    {"A.MDF", "MDF", ModelFileKind::ModelFile},
    {"scene.Txt", "Txt", ModelFileKind::ShadeText},
    {"/models/car.X", "X", ModelFileKind::XFile},
    {"dir.x/model", "", ModelFileKind::Unknown},
    {"dir.mdf\\model", "", ModelFileKind::Unknown},
    {"archive.mdf.obj", "obj", ModelFileKind::Unknown},
    {"trailing.", "", ModelFileKind::Unknown},
    {"noextension", "", ModelFileKind::Unknown},
    {"a.mdfx", "mdfx", ModelFileKind::Unknown},
};

class ModelExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ModelExtension, DispatchIgnoresAsciiCase) {
    EXPECT_EQ(ModelFileExtension(GetParam().path), GetParam().extension);
    EXPECT_EQ(ModelFileKindOf(GetParam().path), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Paths, ModelExtension, testing::ValuesIn(kExtensionCases));

class OpenModelTest : public testing::Test {
protected:
    void SetUp() override {
        ViewSettings s;
        s.processorCount = 1;
        ASSERT_EQ(view_.Create(s), kbxErrorSuccess);
        good_ = dir_.Path("good.mdf");
        // A reach of 250 lies above the minimum radius of 100, so a loaded model can be told from
        // an empty view by its radius.
        viewtest::SaveTriangle(good_, 250.0f);
    }
    // Opens `path` and returns the one message shown (empty for none).
    std::string Open(const std::string& path) {
        // The scripted user must exist before the call, since it receives the messages. Success
        // and an empty message have to go together: a silent failure, or a message after success,
        // fails the check on ok.
        platform::ScriptedUser user;
        const bool ok = OpenModelFile(view_, path.c_str());
        EXPECT_LE(user.requests().size(), 1u);
        const std::string shown = user.requests().empty() ? "" : user.requests()[0].text;
        EXPECT_EQ(ok, shown.empty());
        if (!user.requests().empty()) {
            EXPECT_EQ(user.requests()[0].icon, platform::MessageIcon::Error);
        }
        return shown;
    }

    zektest::TempDir dir_;
    ModelView view_;
    std::string good_;
};

TEST_F(OpenModelTest, ModelFileInCapitalsOpensAndSetsTheView) {
    const std::string upper = dir_.Path("GOOD.MDF");
    zektest::WriteBytes(upper, zektest::ReadBytes(good_));
    // Turns the view first, so that the zero matrix element checked at the end comes from the
    // reset and not from an untouched view.
    view_.TurnObject(30.0, 10.0, false);
    EXPECT_EQ(Open(upper), "");
    EXPECT_EQ(view_.GetModel().GetPrimitiveCount(), 1u);
    EXPECT_EQ(view_.GetCurrentFile(), upper);
    EXPECT_NEAR(view_.GetModelRadius(), 250.0, 1e-4);
    EXPECT_NEAR(view_.GetObjectDistance(), 1.5 * 250.0 / 0.577350269, 1e-3);
    // The view was reset.
    EXPECT_EQ(view_.GetObjectJoint().localMatrix.m[0][1], 0.0f);
}

// An empty bytes list means that no file is written, which is how the Missing row works. The
// EmptyModelFile row therefore holds a single zero byte. The model.obj file does exist, so its
// extension is what gets refused.
struct FailureCase {
    const char* name;
    const char* file;                // made in the temporary folder
    std::vector<std::uint8_t> bytes; // its contents; none: not made
    const char* message;
    bool keepsModel;
};

const FailureCase kFailureCases[] = {
    {"Missing", "missing.mdf", {}, open_model_messages::kCannotOpen, true},
    {"UnknownExtension",
     "model.obj",
     {'v', ' ', '0'},
     open_model_messages::kUnknownExtension,
     false},
    {"CorruptModelFile",
     "corrupt.mdf",
     {'N', 'L', 'C', 0, 1, 2, 3},
     open_model_messages::kReadFailed,
     false},
    {"EmptyModelFile", "empty.MDF", {0}, open_model_messages::kReadFailed, false},
};

class OpenModelFailure : public OpenModelTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(OpenModelFailure, ShowsOneMessage) {
    const FailureCase& c = GetParam();
    // Each case starts from a loaded model and a turned view; otherwise kept and cleared state
    // would look alike.
    ASSERT_EQ(Open(good_), "");
    view_.TurnObject(30.0, 0.0, false);
    const E3DMatrix turned = view_.GetObjectJoint().localMatrix;
    const std::string path = dir_.Path(c.file);
    if (!c.bytes.empty()) {
        zektest::WriteBytes(path, c.bytes);
    }
    EXPECT_EQ(Open(path), c.message);
    if (c.keepsModel) {
        // Nothing else changes: model, current file and view stay.
        EXPECT_EQ(view_.GetModel().GetPrimitiveCount(), 1u);
        EXPECT_EQ(view_.GetCurrentFile(), good_);
        // Compares the bytes exactly, because a failed open must not even recompute the matrix.
        EXPECT_EQ(std::memcmp(&turned, &view_.GetObjectJoint().localMatrix, sizeof turned), 0);
    } else {
        EXPECT_EQ(view_.GetModel().GetPrimitiveCount(), 0u);
        EXPECT_EQ(view_.GetModel().GetVertexCount(), 0u);
        EXPECT_EQ(view_.GetCurrentFile(), "");
        EXPECT_DOUBLE_EQ(view_.GetModelRadius(), 100.0);
        EXPECT_EQ(view_.GetObjectJoint().localMatrix.m[0][2], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenModelFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The path has a known extension, so the failure comes from opening the file. LoadModelFile works
// on a bare model and reports through its result, without a view.
TEST(LoadModelFile, LeavesTheModelAloneWhenTheFileCannotBeOpened) {
    E3DModelObject model;
    viewtest::BuildTriangle(model, 10.0f);
    const ModelLoadResult r = LoadModelFile(model, "/nonexistent/folder/x.mdf");
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.message, open_model_messages::kCannotOpen);
    EXPECT_EQ(model.GetPrimitiveCount(), 1u);
}

} // namespace
