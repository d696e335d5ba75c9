#pragma once
// E3DPolygonModel: a textured polygon model in memory. Vertex and normal tables
// (with the renderer's transformed twins of the same counts), an ordered list of
// primitive blocks (model/primitive.h) referring into them by index, and the two
// named libraries whose surfaces and textures the primitives use. The model owns
// everything it holds. One thread at a time; the renderer only reads it (and
// writes the transformed tables) while the owner waits.
//
// Invariants: each transformed table has as many entries as its table; every
// index of every primitive lies below its table's count; every surface is a
// record of the surface library and every texture a picture of the texture
// library. Reading a model file (model_file.h) checks all of these.
#include "foundation/error.h"
#include "foundation/ptr_array.h"
#include "model/math3d.h"
#include "model/model_library.h"
#include "model/primitive.h"

#include <cstdint>

class KBXFileObject;
class NLCFile;

class E3DPolygonModel : public KBXObject {
    KBX_DECLARE_CLASS("E3DPolygonModel", KBXObject)

public:
    E3DPolygonModel() = default;
    // DeleteContents as this class does it (derived parts are gone by then).
    ~E3DPolygonModel() override;
    E3DPolygonModel(const E3DPolygonModel&) = delete;
    E3DPolygonModel& operator=(const E3DPolygonModel&) = delete;

    // Slot 4: reads a whole model file from the file's position (model_file.h).
    // DeleteContents first; on failure the model holds what was read so far.
    // Returns 0 or the failure's message; the file may be hostile.
    [[nodiscard]] virtual KBXError ReadModelFile(KBXFileObject* file);
    // Slots 5 to 8: the readers of the top-level records "texture ", "surface ",
    // "model   " and of any other record (`identifier`, 8 bytes). The base extra
    // reader skips every record (0).
    [[nodiscard]] virtual KBXError ReadTextureRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError ReadSurfaceRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError ReadModelRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError ReadExtraRecord(NLCFile* file, const char* identifier);
    // Slots 9 to 12: the writers of the same records, each into the record the
    // caller entered; the extra writer writes whole top-level records (base: none).
    [[nodiscard]] virtual KBXError WriteTextureRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError WriteSurfaceRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError WriteModelRecord(NLCFile* file);
    [[nodiscard]] virtual KBXError WriteExtraRecords(NLCFile* file);
    // Slot 13: frees the primitives, both libraries' entries and the four tables.
    virtual void DeleteContents();
    // Slots 14, 15: resize both tables of a kind to n entries, keeping the first
    // min(old, n); new entries are zero. False (unchanged) when memory runs out.
    virtual bool SetVertexCount(std::uint32_t n);
    virtual bool SetNormalCount(std::uint32_t n);
    // Writes the whole model file to a new file object positioned at its start
    // (created for writing). Returns 0 or the failure's message; a failure leaves
    // a partial file (see E3DSaveModelFile for saving over a file safely).
    [[nodiscard]] virtual KBXError WriteModelFile(KBXFileObject* file);

    // Appends a polygon: header (kind, surface, n) and a copy of n entries. False
    // when memory runs out.
    bool AddPolygon(std::uint32_t kind, E3DSurfaceAttribute* surface, std::uint32_t n,
                    const E3DPolygonVertex* vertices);
    // Appends a copy of each record (GetPrimitiveSize bytes) in order; records of
    // unknown kind are skipped. The caller keeps its records. False when memory
    // runs out (the copies made so far stay).
    bool AddPrimitives(std::uint32_t count, const E3DPrimitive* const* records);
    // Frees every primitive block and empties the list.
    void DeletePrimitives();
    // Frees the current blocks and takes over the blocks of `list` (global heap
    // blocks) in order; `list` is left empty.
    void ReplacePrimitives(EPtrArray& list);
    // Exact byte size of a block: polygons (n + 1) x 16, planes 40, sprites 48,
    // other kinds 0.
    static std::uint32_t GetPrimitiveSize(const E3DPrimitive* primitive);
    // A copy of a block in the global heap (null for an unknown kind or no memory).
    static E3DPrimitive* CopyPrimitive(const E3DPrimitive* primitive);

    // True when a surface record refers to `picture` in a texture slot of its
    // layout (0, 1, 4, 5; 2 and 3 in the six-texture layout) or a sprite uses it.
    bool IsTextureInUse(const ZEKImageInfo* picture) const;
    // Removes and destroys the texture entry at `index` unless it is in use; then
    // it returns "このテクスチャは使用されているので削除できません。" (shown with
    // the caption model_messages::kErrorCaption) and changes nothing.
    [[nodiscard]] KBXError DeleteTexture(std::uint32_t index);

    E3DTextureLibrary& GetTextureLibrary() { return textures_; }
    const E3DTextureLibrary& GetTextureLibrary() const { return textures_; }
    E3DSurfaceLibrary& GetSurfaceLibrary() { return surfaces_; }
    const E3DSurfaceLibrary& GetSurfaceLibrary() const { return surfaces_; }

    std::uint32_t GetVertexCount() const { return vertexCount_; }
    E3DVector* GetVertices() const { return vertices_; }
    E3DVector* GetTransformedVertices() const { return transformedVertices_; }
    std::uint32_t GetNormalCount() const { return normalCount_; }
    E3DVector* GetNormals() const { return normals_; }
    E3DVector* GetTransformedNormals() const { return transformedNormals_; }
    std::uint32_t GetPrimitiveCount() const { return primitives_.GetCount(); }
    E3DPrimitive* GetPrimitive(std::uint32_t index) const {
        return static_cast<E3DPrimitive*>(primitives_.GetAt(index));
    }

protected:
    // Resizes a table block to n entries, zeroing the added ones. False (table
    // unchanged) when memory runs out.
    static bool ResizeTable(E3DVector*& table, std::uint32_t oldCount, std::uint32_t n);
    // Frees the tables, primitives and library entries of this class only.
    void DeletePolygonContents();

    E3DTextureLibrary textures_;
    E3DSurfaceLibrary surfaces_;
    std::uint32_t vertexCount_ = 0;
    E3DVector* vertices_ = nullptr;
    E3DVector* transformedVertices_ = nullptr;
    std::uint32_t normalCount_ = 0;
    E3DVector* normals_ = nullptr;
    E3DVector* transformedNormals_ = nullptr;
    EPtrArray primitives_; // E3DPrimitive blocks of the global heap, owned
};
