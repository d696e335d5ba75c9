// Meshes of X files: vertices, faces, material lists, normals and texture
// coordinates, turned into finished polygons when the mesh ends.
#include "graphics/image_info.h"
#include "import/xfile_importer.h"
#include "import/xfile_messages.h"
#include "import/xfile_stream.h"

#include <cstdint>
#include <limits>

namespace {

KBXError Fail(const char* message) {
    return kbxErrorFromMessage(message);
}

bool IsSingle(const EWideString& token, std::int32_t kind, char16_t c) {
    return kind == EStreamWideString::kTokenSingle && token.GetLength() == 1 && token.GetAt(0) == c;
}

// Reserves room for a declared count when the text left can hold that many items
// of at least `minimumUnits` characters each; a larger count is only a claim.
template <class T>
void ReserveFor(std::vector<T>& list, std::int32_t declared, std::uint32_t unitsLeft,
                std::uint32_t minimumUnits) {
    // The text left caps the claim: with 700 characters left and 7 per vector, a declared 100 is
    // reserved and a declared 1000000 is not; the list then simply grows as items are read. The
    // test for a positive value comes first, as the cast would turn -1 into a huge number.
    if (declared > 0 && static_cast<std::uint32_t>(declared) <= unitsLeft / minimumUnits) {
        list.reserve(list.size() + static_cast<std::uint32_t>(declared));
    }
}

std::uint32_t UnitsLeft(const EXFileImporter::EXFileStream& stream) {
    return stream.GetLength() - stream.GetCursor();
}

// The smallest text of a vector ("0;0;0;,") and of a face ("0;,").
constexpr std::uint32_t kVectorUnits = 7;
constexpr std::uint32_t kFaceUnits = 3;

// Skips the rest of an object whose contents the importer does not read.
KBXError SkipToObjectEnd(EXFileImporter::EXFileStream& stream) {
    // Nested bodies are skipped whole, so the '}' seen here is the object's own. Running out of
    // text counts as its end too.
    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd || IsSingle(token, kind, u'}')) {
            return kbxErrorSuccess;
        }
        const KBXError result =
            IsSingle(token, kind, u'{') ? stream.SkipObjectBody() : stream.SkipDataObject();
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
}

// Appends one index list to `out`, each index checked against `limit` (else the
// `message`) and moved by `base` into the importer's whole tables.
KBXError ReadCheckedIndices(EXFileImporter::EXFileStream& stream, std::vector<std::uint32_t>& out,
                            std::uint32_t limit, std::size_t base, const char* message) {
    const std::size_t first = out.size();
    const KBXError result = stream.ReadIndexList(out);
    if (result != kbxErrorSuccess) {
        return result;
    }
    for (std::size_t i = first; i < out.size(); ++i) {
        // Tested before the offset is added, since the text counts from 0 within its own list. For
        // a mesh of 4 vertices starting at 8 in the whole table, index 3 becomes 11 and index 4 is
        // an error.
        if (out[i] >= limit) {
            return Fail(message);
        }
        out[i] += static_cast<std::uint32_t>(base);
    }
    return kbxErrorSuccess;
}

} // namespace

// The list ends where ReadSeparator says so, not after the declared count, which is not even
// passed in. At least one vector is required. On an error the vectors read so far stay in `out`;
// the error ends the import and Reset drops them.
KBXError EXFileImporter::ReadVectors(EXFileStream& stream, std::vector<E3DVector>& out) {
    for (bool end = false; !end;) {
        E3DVector v{0, 0, 0, 0};
        KBXError result = stream.ReadReal(&v.x);
        if (result == kbxErrorSuccess) {
            result = stream.ReadReal(&v.y);
        }
        if (result == kbxErrorSuccess) {
            result = stream.ReadReal(&v.z);
        }
        if (result == kbxErrorSuccess) {
            result = stream.ReadSeparator(&end);
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
        out.push_back(v);
    }
    return kbxErrorSuccess;
}

// Reads one mesh up to its closing brace. Vertices go directly into the importer's table, while
// faces wait in scratch lists, because their materials, normals and texture coordinates come in
// later sub-objects; FinishMesh then has everything together to make polygons.
KBXError EXFileImporter::ReadMesh(EXFileStream& stream) {
    EWideString name;
    KBXError result = stream.OpenObject(&name);
    if (result != kbxErrorSuccess) {
        return result;
    }
    if (name.IsEmpty()) {
        // Unnamed meshes count from #100 with a counter of their own, apart from that of the
        // materials.
        name = EWideString(u"#") + EWideString(meshCounter_, 0);
        meshCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(meshCounter_) + 1);
    }
    meshIndices_.clear();
    meshNormalIndices_.clear();
    meshFaces_.clear();
    meshUv_.clear();
    meshHasUv_ = false;

    std::int32_t declared;
    result = stream.ReadInteger(&declared);
    if (result != kbxErrorSuccess) {
        return result;
    }
    // The place where this mesh starts in the table; vertex indices in the text count from here.
    const std::size_t vertexBase = vertices_.size();
    ReserveFor(vertices_, declared, UnitsLeft(stream), kVectorUnits);
    result = ReadVectors(stream, vertices_);
    if (result != kbxErrorSuccess) {
        return result;
    }
    // Must come before the casts below: polygon entries and frame start positions hold 32-bit
    // indices.
    if (vertices_.size() > std::numeric_limits<std::uint32_t>::max()) {
        return kbxErrorGeneral;
    }
    const auto meshVertices = static_cast<std::uint32_t>(vertices_.size() - vertexBase);

    result = stream.ReadInteger(&declared);
    if (result != kbxErrorSuccess) {
        return result;
    }
    ReserveFor(meshFaces_, declared, UnitsLeft(stream), kFaceUnits);
    for (bool end = false; !end;) {
        const auto first = static_cast<std::uint32_t>(meshIndices_.size());
        result = ReadCheckedIndices(stream, meshIndices_, meshVertices, vertexBase,
                                    xfile_messages::kBadVertexIndex);
        if (result != kbxErrorSuccess) {
            return result;
        }
        const auto count = static_cast<std::uint32_t>(meshIndices_.size() - first);
        // The surface stays null until a MeshMaterialList is read, and FinishMesh makes no polygon
        // from a face without one.
        meshFaces_.push_back(MeshFace{first, count, 0, 0, nullptr});
        result = stream.ReadSeparator(&end);
        if (result != kbxErrorSuccess) {
            return result;
        }
    }

    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd || IsSingle(token, kind, u'}')) {
            break;
        }
        if (IsSingle(token, kind, u'{')) {
            result = stream.SkipObjectBody();
        } else if (XFileTokenIs(token, u"MeshMaterialList")) {
            result = ReadMaterialList(stream);
        } else if (XFileTokenIs(token, u"MeshNormals")) {
            result = ReadNormals(stream);
        } else if (XFileTokenIs(token, u"MeshTextureCoords")) {
            result = ReadTextureCoords(stream);
        } else {
            result = stream.SkipDataObject();
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    return FinishMesh(name, static_cast<std::uint32_t>(vertexBase));
}

// Gives each face of the mesh its surface. Materials are collected in the order they appear,
// whether defined in place or referred to by name, and the number list picks from them by
// position. ReadMesh calls this after the faces are read, so meshFaces_ is already complete.
KBXError EXFileImporter::ReadMaterialList(EXFileStream& stream) {
    std::int32_t declared;
    std::vector<std::uint32_t> numbers;
    KBXError result = stream.OpenObject(nullptr);
    if (result == kbxErrorSuccess) {
        result = stream.ReadInteger(&declared);
    }
    if (result == kbxErrorSuccess) {
        result = stream.ReadIndexList(numbers);
    }
    if (result != kbxErrorSuccess) {
        return result;
    }

    std::vector<E3DSurfaceAttribute*> materials;
    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd || IsSingle(token, kind, u'}')) {
            break;
        }
        if (IsSingle(token, kind, u'{')) {
            // A reference: "{ name }".
            std::int32_t nameKind;
            EWideString referenced = stream.GetToken(&nameKind);
            // For "{}" the closing brace is already taken, so nothing more may be skipped.
            // Otherwise the text after the name is skipped up to the closing brace; if the name
            // token is itself a '{', that inner body goes first, to keep the braces paired.
            if (IsSingle(referenced, nameKind, u'}')) {
                referenced.Empty();
            } else {
                if (IsSingle(referenced, nameKind, u'{')) {
                    result = stream.SkipObjectBody();
                }
                if (result == kbxErrorSuccess) {
                    result = stream.SkipObjectBody();
                }
                if (result != kbxErrorSuccess) {
                    return result;
                }
            }
            // The surface must be registered by now, so a reference reaches only a material that
            // came earlier in the text.
            E3DSurfaceAttribute* surface =
                model_->GetSurfaceLibrary().FindSurface(referenced.GetText(), true);
            if (surface == nullptr) {
                // The error returned is the address of this text, so it has to live in the
                // importer; a local string would be gone when the caller reads it.
                message_ = EString(referenced.GetText());
                message_ += xfile_messages::kUndefinedMaterialSuffix;
                return kbxErrorFromMessage(message_.GetText());
            }
            materials.push_back(surface);
            continue;
        }
        if (XFileTokenIs(token, u"Material")) {
            E3DSurfaceAttribute* surface = nullptr;
            result = ReadAndRegisterMaterial(stream, &surface);
            if (result == kbxErrorSuccess) {
                // Kept by pointer: if RegisterMaterial had to change a name already taken, the
                // faces still get this very surface.
                materials.push_back(surface);
            }
        } else {
            result = stream.SkipDataObject();
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }

    for (std::size_t i = 0; i < meshFaces_.size(); ++i) {
        // Faces beyond the number list use material 0, and a number beyond the materials gives the
        // default surface. With numbers 1 and 5, two materials and three faces, the faces get
        // material 1, the default surface and material 0.
        const std::uint32_t k = i < numbers.size() ? numbers[i] : 0;
        meshFaces_[i].surface = k < materials.size() ? materials[k] : DefaultSurface();
    }
    return kbxErrorSuccess;
}

KBXError EXFileImporter::ReadNormals(EXFileStream& stream) {
    std::int32_t declared;
    KBXError result = stream.OpenObject(nullptr);
    if (result == kbxErrorSuccess) {
        result = stream.ReadInteger(&declared);
    }
    if (result != kbxErrorSuccess) {
        return result;
    }
    // A second list of the same mesh follows the first one's normals.
    const std::size_t listBase = normals_.size();
    ReserveFor(normals_, declared, UnitsLeft(stream), kVectorUnits);
    result = ReadVectors(stream, normals_);
    if (result == kbxErrorSuccess && normals_.size() > std::numeric_limits<std::uint32_t>::max()) {
        result = kbxErrorGeneral;
    }
    if (result == kbxErrorSuccess) {
        result = stream.ReadInteger(&declared);
    }
    if (result != kbxErrorSuccess) {
        return result;
    }
    const auto listNormals = static_cast<std::uint32_t>(normals_.size() - listBase);

    std::size_t face = 0;
    for (bool end = false; !end; ++face) {
        // Index lists belong to the mesh's faces by position. More lists than faces is an error,
        // but fewer are accepted: the remaining faces keep their normalCount, which is 0 unless an
        // earlier MeshNormals set it.
        if (face >= meshFaces_.size()) {
            return Fail(xfile_messages::kNormalFaceMismatch);
        }
        const auto first = static_cast<std::uint32_t>(meshNormalIndices_.size());
        // Indices are checked against this list alone, so a face cannot reach normals of another
        // mesh or of an earlier list.
        result = ReadCheckedIndices(stream, meshNormalIndices_, listNormals, listBase,
                                    xfile_messages::kBadNormalIndex);
        if (result != kbxErrorSuccess) {
            return result;
        }
        meshFaces_[face].normalFirst = first;
        meshFaces_[face].normalCount =
            static_cast<std::uint32_t>(meshNormalIndices_.size() - first);
        result = stream.ReadSeparator(&end);
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    return SkipToObjectEnd(stream);
}

KBXError EXFileImporter::ReadTextureCoords(EXFileStream& stream) {
    std::int32_t declared;
    KBXError result = stream.OpenObject(nullptr);
    if (result == kbxErrorSuccess) {
        result = stream.ReadInteger(&declared);
    }
    if (result != kbxErrorSuccess) {
        return result;
    }
    // A second list replaces the first instead of extending it, since pairs are matched to the
    // mesh's vertices by position from 0.
    meshUv_.clear();
    meshHasUv_ = true;
    for (;;) {
        float u;
        float v;
        result = stream.ReadReal(&u);
        if (result == kbxErrorSuccess) {
            result = stream.ReadReal(&v);
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
        meshUv_.push_back(u);
        meshUv_.push_back(v);
        // The comma between pairs is optional; ';' ends the list.
        if (stream.TestChar(u",;") == u';') {
            break;
        }
    }
    return SkipToObjectEnd(stream);
}

// Adds the mesh as a part and turns each face that has a surface into a Face and its entries. The
// part is declared by its first polygon and its count before those polygons exist, so the counting
// loop has to leave out exactly the faces the second loop leaves out.
KBXError EXFileImporter::FinishMesh(const EWideString& name, std::uint32_t vertexBase) {
    std::uint32_t kept = 0;
    for (const MeshFace& face : meshFaces_) {
        kept += face.surface != nullptr ? 1 : 0;
    }
    // faces_.size() is the number the part's first polygon will have, because Finish adds faces_
    // to the emptied model in order.
    if (faces_.size() > std::numeric_limits<std::uint32_t>::max() ||
        !model_->InsertPart(name, static_cast<std::uint32_t>(faces_.size()), kept)) {
        return kbxErrorGeneral;
    }

    const std::size_t pairs = meshUv_.size() / 2;
    for (const MeshFace& face : meshFaces_) {
        E3DSurfaceAttribute* surface = face.surface;
        if (surface == nullptr) {
            continue;
        }
        // Each corner needs a normal index: a face with 4 corners and 3 normal indices is treated
        // as having none, or the corner loop would read past the face's own indices.
        std::uint32_t kind = face.normalCount >= face.count ? std::uint32_t{E3D_PRIM_NORMALS} : 0u;
        if (meshHasUv_ && (surface->flags & kSurfaceTextureMapping) != 0) {
            kind |= E3D_PRIM_TEXTURED;
        }
        // Coordinates are fractions of the diffuse texture; polygons hold texels.
        float su = 1.0f;
        float sv = 1.0f;
        if (const ZEKImageInfo* texture = surface->GetTexture(0)) {
            // With a width of 256, u = 0.5 becomes 127.5 and u = 1 becomes 255, the last texel.
            su = static_cast<float>(texture->width - 1);
            sv = static_cast<float>(texture->height - 1);
        }
        // `first` is the current end of entries_, so the face must be recorded before its corners
        // are appended.
        faces_.push_back(
            Face{kind, surface, static_cast<std::uint32_t>(entries_.size()), face.count});
        for (std::uint32_t k = 0; k < face.count; ++k) {
            E3DPolygonVertex entry{meshIndices_[face.first + k], 0, 0.0f, 0.0f};
            if ((kind & E3D_PRIM_NORMALS) != 0) {
                entry.normal = meshNormalIndices_[face.normalFirst + k];
            }
            if ((kind & E3D_PRIM_TEXTURED) != 0) {
                // entry.vertex counts in the whole table, but coordinates are held per mesh:
                // vertex 11 of a mesh starting at 8 is local 3 and uses elements 6 and 7 of
                // meshUv_. A vertex past the last pair keeps 0, 0.
                const std::uint32_t local = entry.vertex - vertexBase;
                if (local < pairs) {
                    entry.u = meshUv_[2 * local] * su;
                    entry.v = meshUv_[2 * local + 1] * sv;
                }
            }
            entries_.push_back(entry);
        }
    }
    return kbxErrorSuccess;
}
