#pragma once
// E3DBonePolygonModel: a polygon model with a rest pose and a forest of bones.
// The rest tables are the authoritative geometry (what the model file stores);
// UpdatePose rebuilds the vertex and normal tables from them and the bones. Its
// bones (E3DBoneJoint) each deform a contiguous range of the vertex and normal
// tables, weighted per entry, rotating about a pivot. One thread at a time.
#include "foundation/wide_string.h"
#include "model/model_joint.h"
#include "model/polygon_model.h"

class E3DBonePolygonModel : public E3DPolygonModel {
    KBX_DECLARE_CLASS("E3DBonePolygonModel", E3DPolygonModel)

public:
    class E3DBoneJoint : public E3DModelJoint {
        KBX_DECLARE_CLASS("E3DBonePolygonModel::E3DBoneJoint", E3DModelJoint)

    public:
        E3DBoneJoint() = default;
        // Frees the name, weights and work arrays; the children go with the base.
        ~E3DBoneJoint() override;

        // Slot 4: a new default bone (null when memory runs out).
        E3DModelJoint* CreateJoint() override;
        // Slot 5: ResetTransform of every child in order, then current := local.
        void ResetTransform() override;
        // Slot 6: nothing: a bone's transform is relative to the rest pose.
        void ApplyParentTransform(const E3DModelJoint* parentJoint) override;
        // Slot 7: Deform.
        void TransformModel(E3DRenderContext* rc, E3DPolygonModel* model) override;

        // Children deform first; then this bone moves each entry of its ranges to
        // M . (p - pivot) + pivot + T (normals: M . n), by its weight: a weight
        // whose bits are 0 leaves the entry; one whose bits (as a signed integer)
        // are at least 0x3F7FF000 copies the whole transformed entry (w included);
        // any other (negative ones too) blends x, y, z: e += w (t - e). Entries
        // beyond the model's tables are left out.
        void Deform(E3DRenderContext* rc, E3DPolygonModel* model);

        // Resizes the weights and work to `count` entries; a weight whose index
        // lies in both the old and the new range keeps its value, others are 0.
        // Nothing when unchanged. False (unchanged) when memory runs out.
        bool SetVertexRange(std::uint32_t start, std::uint32_t count);
        bool SetNormalRange(std::uint32_t start, std::uint32_t count);
        // Empties the name, frees both ranges' arrays, zero starts and counts, then
        // ClearJoint.
        void ReleaseBone();
        // Reads this bone and its subtree from the file's position (the bytes of
        // the "bonjoint" record, see model_file.h), after ReleaseBone. Counts that
        // do not fit in the bytes left give kbxErrorGeneral, as does a child count
        // or name length that cannot be read. Hostile input is safe.
        [[nodiscard]] KBXError ReadBoneTree(KBXFileObject* file);
        // Writes this bone and its subtree. Returns 0 (writes are not checked).
        [[nodiscard]] KBXError WriteBoneTree(KBXFileObject* file) const;

        std::uint32_t GetVertexStart() const { return vertexStart; }
        std::uint32_t GetVertexCount() const { return vertexCount; }
        std::uint32_t GetNormalStart() const { return normalStart; }
        std::uint32_t GetNormalCount() const { return normalCount; }
        float* GetVertexWeights() const { return vertexWeights; }
        float* GetNormalWeights() const { return normalWeights; }
        E3DBoneJoint* GetChild(std::uint32_t i) const {
            return static_cast<E3DBoneJoint*>(children.GetAt(i));
        }

        EWideString name;
        E3DVector3 pivot{};

    private:
        // One weighted range: the part of Deform and of the range setters that the
        // vertex and normal ranges share.
        static bool ResizeRange(std::uint32_t& start, std::uint32_t& count, float*& weights,
                                E3DVector*& work, std::uint32_t newStart, std::uint32_t newCount);
        static void ApplyRange(E3DRenderContext* rc, const E3DMatrix& matrix,
                               const E3DVector3* translation, const E3DVector3* pivotPoint,
                               E3DVector* table, std::uint32_t tableCount, std::uint32_t start,
                               std::uint32_t count, const float* weights, E3DVector* work);
        KBXError ReadBoneTreeAt(KBXFileObject* file, std::uint32_t depth);

        std::uint32_t vertexStart = 0;
        std::uint32_t vertexCount = 0;
        float* vertexWeights = nullptr;
        E3DVector* vertexWork = nullptr;
        std::uint32_t normalStart = 0;
        std::uint32_t normalCount = 0;
        float* normalWeights = nullptr;
        E3DVector* normalWork = nullptr;
    };

    E3DBonePolygonModel() = default;
    ~E3DBonePolygonModel() override;

    // Slot 4: the base reader, then the vertex and normal tables become the rest
    // tables (also after a failure, so the rest pose matches what was read).
    [[nodiscard]] KBXError ReadModelFile(KBXFileObject* file) override;
    // Slot 8: "bonjoint" (see model_file.h); any other record goes to the base.
    [[nodiscard]] KBXError ReadExtraRecord(NLCFile* file, const char* identifier) override;
    // Slot 12: the "bonjoint" record (also with no bones).
    [[nodiscard]] KBXError WriteExtraRecords(NLCFile* file) override;
    // Slot 13: frees both rest tables and every bone, then the base contents.
    void DeleteContents() override;
    // Slots 14, 15: the rest table first, then the base tables.
    bool SetVertexCount(std::uint32_t n) override;
    bool SetNormalCount(std::uint32_t n) override;
    // Slot 16: rest tables over the tables, then every root bone in order is reset
    // and deforms the model, through a render context made for the purpose.
    virtual void UpdatePose();
    // Copies the rest tables over the tables (they keep the rest pose until the
    // next UpdatePose), then writes as E3DPolygonModel does.
    [[nodiscard]] KBXError WriteModelFile(KBXFileObject* file) override;

    // Appends a root bone (ownership passes). False when memory runs out (deleted).
    bool AddBone(E3DBoneJoint* bone);
    std::uint32_t GetBoneCount() const { return bones_.GetCount(); }
    E3DBoneJoint* GetBone(std::uint32_t i) const { return bones_.GetAt(i); }
    E3DVector* GetRestVertices() const { return restVertices_; }
    E3DVector* GetRestNormals() const { return restNormals_; }

protected:
    // Copies the tables into the rest tables, or back.
    void SaveRestPose();
    void RestoreRestPose();
    void DeleteBoneContents();

    EOwningPtrArray<E3DBoneJoint> bones_;
    E3DVector* restVertices_ = nullptr;
    E3DVector* restNormals_ = nullptr;
};

using E3DBoneJoint = E3DBonePolygonModel::E3DBoneJoint;
