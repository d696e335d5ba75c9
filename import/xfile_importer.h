#pragma once
// EXFileImporter: reads DirectX files in text form ("xof" header, format "txt") into
// the bound E3DModelObject.
//
// It reads the top-level "Material" and "Mesh" objects, and inside a mesh its
// vertices, faces, "MeshMaterialList", "MeshNormals" and "MeshTextureCoords"; every
// other data object is skipped whole, so by default meshes inside frames are not
// imported. With the frames mode on, top-level "Frame" objects are read as well:
// their meshes, nested at any depth, are imported with the product of the enclosing
// "FrameTransformMatrix" matrices applied to vertices and normals (row vectors:
// p M, innermost matrix first).
//
// Every mesh becomes a part named after it. Materials become named surfaces;
// textures named by "TextureFilename" are loaded with the media loader, from the
// X file's folder when the name is relative (import/texture_path.h finds files
// named the Windows way). A texture that cannot be opened asks Retry/Cancel
// through platform::ShowMessage and never ends the import. At the end y and z of
// every vertex and normal change sign.
//
// The file may be hostile: the import never crashes or hangs, and its memory stays
// within a constant times the file's size (declared counts are only used as hints
// when the bytes left can hold them). One thread at a time.
#include "foundation/string.h"
#include "model/model_importer.h"
#include "model/primitive.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ZEKMediaLoader;

class EXFileImporter : public EModelImporter {
    KBX_DECLARE_CLASS("EXFileImporter", EModelImporter)

public:
    class EXFileStream;

    // Binds to `model` (borrowed; must outlive the importer). `importFrames` turns
    // on the frames mode (off: meshes inside "Frame" objects are skipped).
    explicit EXFileImporter(E3DModelObject* model, bool importFrames = false);
    ~EXFileImporter() override;

    // Slot 4: empties the model and reads the X file `file` (borrowed) into it.
    // Returns 0; 1 when the file cannot be read or memory runs out; or the address
    // of a message of import/xfile_messages.h for the first syntax error. The
    // message about an undefined material is held by the importer and stays valid
    // until its next Import or its destruction. After an error the model keeps the
    // surfaces, textures and parts made so far but no geometry.
    [[nodiscard]] KBXError Import(KBXFileObject* file) override;

    // The frames mode (see above); it takes effect at the next Import.
    void SetImportFrames(bool on) { importFrames_ = on; }
    bool GetImportFrames() const { return importFrames_; }

private:
    // A material being read: what it owns until it is registered.
    struct Material;
    // A face of the mesh being read; indices are into the mesh scratch lists.
    struct MeshFace {
        std::uint32_t first;       // into meshIndices_ (already offset into vertices_)
        std::uint32_t count;       // vertex indices
        std::uint32_t normalFirst; // into meshNormalIndices_ (offset into normals_)
        std::uint32_t normalCount; // normal indices (0: none given)
        E3DSurfaceAttribute* surface;
    };
    // A finished polygon: its kind and surface and its entries in entries_.
    struct Face {
        std::uint32_t kind;
        E3DSurfaceAttribute* surface;
        std::uint32_t first;
        std::uint32_t count;
    };
    // A frame being read: its transformation and where its geometry starts.
    struct Frame {
        double matrix[4][4];
        bool transformed;
        std::uint32_t firstVertex;
        std::uint32_t firstNormal;
    };

    void Reset();
    [[nodiscard]] KBXError ReadObjects(EXFileStream& stream);
    [[nodiscard]] KBXError ReadFrameMatrix(EXFileStream& stream, Frame& frame);
    void CloseFrame(const Frame& frame);
    [[nodiscard]] KBXError Finish();

    // xfile_material.cpp
    [[nodiscard]] KBXError ReadMaterial(EXFileStream& stream, Material& material);
    [[nodiscard]] KBXError ReadTextureFilename(EXFileStream& stream, Material& material);
    ZEKMediaLoader* LoadTexture(const EString& name);
    [[nodiscard]] KBXError RegisterMaterial(Material& material, E3DSurfaceAttribute** record);
    [[nodiscard]] KBXError ReadAndRegisterMaterial(EXFileStream& stream,
                                                   E3DSurfaceAttribute** record);
    E3DSurfaceAttribute* DefaultSurface();

    // xfile_mesh.cpp
    [[nodiscard]] KBXError ReadMesh(EXFileStream& stream);
    [[nodiscard]] KBXError ReadVectors(EXFileStream& stream, std::vector<E3DVector>& out);
    [[nodiscard]] KBXError ReadMaterialList(EXFileStream& stream);
    [[nodiscard]] KBXError ReadNormals(EXFileStream& stream);
    [[nodiscard]] KBXError ReadTextureCoords(EXFileStream& stream);
    [[nodiscard]] KBXError FinishMesh(const EWideString& name, std::uint32_t vertexBase);

    bool importFrames_;
    EString directory_; // the X file's folder with its final separator, or empty
    std::vector<E3DVector> vertices_;
    std::vector<E3DVector> normals_;
    std::vector<Face> faces_;
    std::vector<E3DPolygonVertex> entries_;
    std::int32_t materialCounter_ = 100;
    std::int32_t meshCounter_ = 100;
    EString message_; // the last message about an undefined material
    // For each name given to two materials, the number from which the search for a
    // free "name<k>" goes on (every smaller k is taken, and names never go away
    // during an import), so many equal names cost no quadratic search.
    std::unordered_map<std::u16string, std::uint32_t> nextSuffix_;

    // Scratch of the mesh being read, kept to reuse its storage.
    std::vector<std::uint32_t> meshIndices_;
    std::vector<std::uint32_t> meshNormalIndices_;
    std::vector<MeshFace> meshFaces_;
    std::vector<float> meshUv_; // u, v per mesh vertex
    bool meshHasUv_ = false;
};
