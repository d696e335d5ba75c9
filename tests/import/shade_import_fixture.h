#pragma once
// Shared pieces of the Shade importer tests: importing a document held in a string,
// and reading back what the model got.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "import/shade_messages.h"
#include "import/shade_text_importer.h"

namespace shadetest {

// A model and an importer bound to it.
class ShadeImport : public testing::Test {
protected:
    // Imports `document` (UTF-8) from a freshly allocated copy, so that a read
    // past its end is caught by the address sanitizer.
    KBXError Import(const std::string& document) {
        bytes_.assign(document.begin(), document.end());
        EMemoryFile file;
        file.Attach(bytes_.empty() ? nullptr : bytes_.data(),
                    static_cast<std::uint32_t>(bytes_.size()));
        return importer_.Import(&file);
    }

    // The rest-pose vertex at an index.
    E3DVector Vertex(std::uint32_t i) const { return model_.GetRestVertices()[i]; }
    E3DVector Normal(std::uint32_t i) const { return model_.GetRestNormals()[i]; }
    const E3DPrimitive* Primitive(std::uint32_t i) const { return model_.GetPrimitive(i); }
    const E3DPolygonVertex& Entry(std::uint32_t primitive, std::uint32_t j) const {
        return E3DPolygonVertices(model_.GetPrimitive(primitive))[j];
    }
    // The vertex table indices of a polygon, in order.
    std::vector<std::uint32_t> PolygonVertices(std::uint32_t primitive) const {
        std::vector<std::uint32_t> result;
        const E3DPrimitive* p = model_.GetPrimitive(primitive);
        for (std::uint32_t j = 0; j < p->vertexCount; ++j) {
            result.push_back(E3DPolygonVertices(p)[j].vertex);
        }
        return result;
    }
    E3DSurfaceAttribute* Surface(const char16_t* name) const {
        return model_.GetSurfaceLibrary().FindSurface(name, false);
    }
    // The names of the parts in list order, as UTF-16.
    std::vector<std::u16string> PartNames() const {
        std::vector<std::u16string> names;
        for (std::uint32_t i = 0; i < model_.GetPartCount(); ++i) {
            const EWideString& n = model_.GetPart(i)->name;
            names.emplace_back(n.GetText(), n.GetLength());
        }
        return names;
    }
    const E3DModelPart* Part(const char16_t* name) const {
        for (std::uint32_t i = 0; i < model_.GetPartCount(); ++i) {
            if (model_.GetPart(i)->name.Compare(name) == 0) {
                return model_.GetPart(i);
            }
        }
        return nullptr;
    }

    E3DModelObject model_;
    EShadeTextImporter importer_{&model_};
    std::vector<char> bytes_;
};

inline KBXError Message(const char* text) {
    return kbxErrorFromMessage(text);
}

// A mesh document: one part holding `meshBody` inside a "polygon_mesh".
inline std::string MeshDocument(const std::string& meshBody) {
    return "<shade><part><polygon_mesh>" + meshBody + "</polygon_mesh></part></shade>";
}

// "<vertex>" elements for the given positions.
inline std::string Vertices(const std::vector<std::string>& positions) {
    std::string text = "<vertices>";
    for (const std::string& p : positions) {
        text += "<vertex><position vec3=\"" + p + "\"/></vertex>";
    }
    return text + "</vertices>";
}

// One "face" element with its vertex numbers and "uvdistance" values.
inline std::string Face(const std::vector<int>& vertices, const std::vector<std::string>& uvs) {
    std::string text = "<face>";
    for (int v : vertices) {
        text += "<vertex_number int=\"" + std::to_string(v) + "\"/>";
    }
    for (const std::string& uv : uvs) {
        text += "<uvdistance vec3=\"" + uv + "\"/>";
    }
    return text + "</face>";
}

inline std::string Faces(const std::vector<std::string>& faces) {
    std::string text = "<faces>";
    for (const std::string& f : faces) {
        text += f;
    }
    return text + "</faces>";
}

} // namespace shadetest
