#pragma once
// EShadeTextImporter: reads a Shade text export into the bound E3DModelObject.
//
// The export is an XML document (read as UTF-8 in entity mode by EDescription):
//
//   <shade>
//     <part>                                   only the first part of <shade>
//       <string string="name"/>
//       <joint><type int="3"/><points><point vec3="x y z"/>...</points></joint>
//       <transformation mat4="16 numbers, row by row"/>
//       <master_surface><string .../><surface>...</surface></master_surface>
//       <int int="k"/>                         k-th master surface from the last
//       <surface>...</surface>                 see import/shade_surface.h
//       <polygon_mesh>
//         <string/> <int/> <surface/>          as for a part
//         <vertices><vertex><position vec3="x y z"/>
//           <skin><joint_specifier><int int="0"/><int int="k"/>...</joint_specifier>
//                 <weight float="w"/></skin></vertex>...</vertices>
//         <faces><face><vertex_number int="i"/>...<uvdistance vec3="u v 0"/>...
//         </face>...</faces>
//         <flags smooth_edges="1"/> <threshold float="degrees"/>
//       </polygon_mesh>
//       <part>...</part>                       parts nest
//     </part>
//   </shade>
//
// Elements looked up by name match case-insensitively for a-z; "part",
// "master_surface", "vertex" and "face" among their siblings, and every attribute
// name, match exactly. Parts with a joint become bones (the first part's too, as
// the first root bone); each mesh becomes a named part of the model; every vertex
// lands at (x, -y, -z) of its transformed position.
//
// The document may be hostile: counts follow what is present, embedded pictures
// together stay within 2^27 pixels, and parts nest at most 1,024 levels (deeper
// documents are refused with kbxErrorGeneral).
#include "foundation/error.h"
#include "foundation/ptr_array.h"
#include "foundation/stream_buffer.h"
#include "foundation/wide_string.h"
#include "model/math3d.h"
#include "model/model_importer.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

class EDescription;
struct E3DSurfaceAttribute;

class EShadeTextImporter : public EModelImporter {
    KBX_DECLARE_CLASS("EShadeTextImporter", EModelImporter)

public:
    // Binds to `model` (borrowed; must outlive the importer).
    explicit EShadeTextImporter(E3DModelObject* model);
    // Frees the polygon records of an import that did not finish.
    ~EShadeTextImporter() override;

    // Slot 4: empties the model and reads the whole of `file` (borrowed) into it.
    // Returns 0 (also for a document without a "part": the model is then empty),
    // "<shade> タグが見つかりません。", "頂点座標の指定が不正です。", "UV 値の指定が
    // 不正です。" (see import/shade_messages.h), kbxErrorGeneral when memory runs
    // out or parts nest too deeply, or the text decoder's error. After a failure
    // the model holds what was read so far. Hostile files are safe.
    [[nodiscard]] KBXError Import(KBXFileObject* file) override;
    // Slot 5: the base's scaling, then every bone's pivot (through all children)
    // multiplied by the same factors.
    void ScaleModel(double sx, double sy, double sz) override;

private:
    // The placement handed down the part tree: p' = matrix . p + offset.
    struct Placement {
        E3DMatrix matrix;
        E3DVector3 offset;
    };

    void Reset();
    [[nodiscard]] KBXError PrePass(const EDescription& part, E3DBoneJoint* enclosing,
                                   std::uint32_t depth);
    [[nodiscard]] KBXError MakeBone(const EDescription& part, E3DBoneJoint* enclosing);
    [[nodiscard]] KBXError ReadMasterSurface(const EDescription& master);
    [[nodiscard]] KBXError MainPass(const EDescription& part, Placement placement,
                                    E3DBoneJoint* enclosing, std::uint32_t& slot);
    // Steps shared by parts and meshes: the name from "string", a master surface
    // chosen by "int", a local "surface".
    [[nodiscard]] KBXError ReadNameAndSurfaces(const EDescription& node);
    // Parses `surface` into a new record inserted under `name` (made unique first,
    // and then the current surface and part names).
    [[nodiscard]] KBXError InsertSurface(const EDescription& surface, EWideString& name);
    [[nodiscard]] KBXError ReadMesh(const EDescription& mesh, const Placement& placement);
    // The surface the polygons being built use, "#default" made when needed.
    E3DSurfaceAttribute* CurrentSurface();
    [[nodiscard]] bool InsertPart(const EWideString& meshName, std::uint32_t first,
                                  std::uint32_t count);
    [[nodiscard]] KBXError Finish();

    // Unique names with a memory of the last suffix tried per name, so that many
    // equal names cost no more than a few lookups each. The results are those of
    // MakeUniqueSurfaceName and MakeUniqueTextureName: names are only added while
    // importing, so every suffix below the remembered one stays taken.
    void UniqueSurfaceName(EWideString& name);
    void UniqueTextureName(EWideString& name);

    std::uint32_t VertexTotal() const { return vertexStream_.GetLength() / sizeof(E3DVector); }
    std::uint32_t NormalTotal() const { return normalStream_.GetLength() / sizeof(E3DVector); }

    EStreamBuffer vertexStream_; // E3DVector entries, transformed positions
    EStreamBuffer normalStream_; // E3DVector entries
    EPtrArray polygons_;         // E3DPrimitive blocks of the global heap, owned
    std::int32_t surfaceCounter_ = 100;
    EWideString surfaceName_;
    EWideString partName_;
    EOwningPtrArray<EWideString> masterSurfaces_;
    std::int32_t jointCounter_ = 100;

    std::uint64_t pictureBudget_ = 0; // pixels embedded pictures may still take
    std::unordered_map<std::u16string, std::uint32_t> surfaceSuffix_;
    std::unordered_map<std::u16string, std::uint32_t> textureSuffix_;
    std::unordered_map<std::u16string, std::uint32_t> partSuffix_;
    std::unordered_set<std::u16string> partNames_;
};
