#pragma once
// Shared fixture of the X file importer tests: X texts written into a temporary
// folder and imported from there through an ERawFile, as the viewer opens them.
#include "foundation/error.h"
#include "foundation/raw_file.h"
#include "import/xfile_importer.h"
#include "model/model_object.h"
#include "tests/support/picture_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xfiletest {

// The 16-character header of a text X file.
inline constexpr char kHeader[] = "xof 0303txt 0032\n";

class XFileFixture : public testing::Test {
protected:
    // Writes `text` as the file `name` of the temporary folder.
    void WriteText(const std::string& name, const std::string& text) {
        zektest::WriteBytes(dir_.Path(name), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // An RGB PNG of the given size in the temporary folder.
    void WritePicture(const std::string& name, std::int32_t width, std::int32_t height) {
        zektest::PngRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.colourType = 2;
        recipe.samples.assign(static_cast<std::size_t>(width * height * 3), 0x80);
        zektest::WriteBytes(dir_.Path(name), zektest::MakePng(recipe));
    }
    // Imports the file `name` of the temporary folder.
    KBXError ImportFile(const std::string& name, bool frames = false) {
        ERawFile file;
        if (file.Open(dir_.Path(name).c_str(), ERawFile::modeRead | ERawFile::shareRead) != 0) {
            ADD_FAILURE() << "cannot open " << name;
            return kbxErrorGeneral;
        }
        importer_.SetImportFrames(frames);
        return importer_.Import(&file);
    }
    // Writes `text` as model.x and imports it.
    KBXError Import(const std::string& text, bool frames = false) {
        WriteText("model.x", text);
        return ImportFile("model.x", frames);
    }

    E3DSurfaceAttribute* Surface(const char16_t* name) {
        return model_.GetSurfaceLibrary().FindSurface(name, false);
    }
    const E3DPolygonVertex* Entries(std::uint32_t i) {
        return E3DPolygonVertices(model_.GetPrimitive(i));
    }
    E3DVector Vertex(std::uint32_t i) { return model_.GetRestVertices()[i]; }
    E3DVector Normal(std::uint32_t i) { return model_.GetRestNormals()[i]; }

    zektest::TempDir dir_;
    E3DModelObject model_;
    EXFileImporter importer_{&model_};
};

// The text of a message KBXError, or a description of a code.
inline std::string MessageOf(KBXError error) {
    return kbxErrorIsMessage(error) ? std::string(kbxGetErrorMessage(error))
                                    : "code " + std::to_string(error);
}

} // namespace xfiletest
