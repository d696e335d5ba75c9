/*
 * Deforms a model's vertex and normal tables in place with weighted bones. UpdatePose restores the
 * rest tables, then has each root bone reset its transforms and run Deform, which visits the
 * children before it applies the bone's own ranges through ApplyRange. The tables are the state
 * the bones share: each bone works on what earlier ones left there, so their order affects the
 * result.
 */
#include "model/bone_polygon_model.h"

#include "foundation/heap.h"
#include "render/render_context.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// Weights whose bits reach this pattern (0.999755859375) count as a full move.
constexpr std::int32_t kFullWeightBits = 0x3F7FF000;

// Copies `count` table entries between two blocks (nothing for 0 or a null block).
void CopyTable(E3DVector* to, const E3DVector* from, std::uint32_t count) {
    if (count > 0 && to != nullptr && from != nullptr) {
        std::memcpy(to, from, count * sizeof(E3DVector));
    }
}

} // namespace

// ---- E3DBoneJoint ---------------------------------------------------------------

E3DBoneJoint::~E3DBoneJoint() {
    kbxHeapFree(nullptr, vertexWeights, 0);
    kbxHeapFree(nullptr, vertexWork, 0);
    kbxHeapFree(nullptr, normalWeights, 0);
    kbxHeapFree(nullptr, normalWork, 0);
}

E3DModelJoint* E3DBoneJoint::CreateJoint() {
    return new E3DBoneJoint;
}

void E3DBoneJoint::ResetTransform() {
    for (std::uint32_t i = 0; i < children.GetCount(); ++i) {
        children.GetAt(i)->ResetTransform();
    }
    E3DModelJoint::ResetTransform();
}

// Parent motion reaches a child's entries through the table instead: Deform runs the children
// first, and the parent then moves whatever its own ranges and weights cover.
void E3DBoneJoint::ApplyParentTransform(const E3DModelJoint*) {}

void E3DBoneJoint::TransformModel(E3DRenderContext* rc, E3DPolygonModel* model) {
    Deform(rc, model);
}

void E3DBoneJoint::ApplyRange(E3DRenderContext* rc, const E3DMatrix& matrix,
                              const E3DVector3* translation, const E3DVector3* pivotPoint,
                              E3DVector* table, std::uint32_t tableCount, std::uint32_t start,
                              std::uint32_t count, const float* weights, E3DVector* work) {
    // A range read from a file may reach beyond the table: only the entries that
    // exist take part.
    if (start >= tableCount) {
        return;
    }
    // The subtraction cannot wrap after the test above. With 100 table entries, start 90 and count
    // 20, n is 10.
    const std::uint32_t n = std::min(count, tableCount - start);
    // Working on a copy keeps the old entry in the table, where the blend below needs it.
    std::memcpy(work, table + start, n * sizeof(E3DVector));
    E3DVector3 moved{};
    // A pivot must come with a translation, as both are read here. With an identity matrix, pivot
    // (1,0,0), translation (0,5,0) and point (3,0,0), the work entry becomes (2,0,0) and moved is
    // (1,5,0), giving (3,5,0). Normals pass null for both and take the matrix only.
    if (pivotPoint != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) {
            work[i].x -= pivotPoint->x;
            work[i].y -= pivotPoint->y;
            work[i].z -= pivotPoint->z;
        }
        moved = E3DVector3{translation->x + pivotPoint->x, translation->y + pivotPoint->y,
                           translation->z + pivotPoint->z};
    }
    if (rc->ops.SetTransform(rc, &matrix, pivotPoint != nullptr ? &moved : nullptr, nullptr) != 0) {
        return;
    }
    rc->ops.TransformPoints(rc, work, work, n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(weights[i]);
        if (bits == 0) {
            continue;
        }
        E3DVector& e = table[start + i];
        // Positive floats sort by size as signed integers, so a weight of 2.0 (0x40000000) also
        // lands here and does not overshoot. Negative weights have the sign bit set and go on to
        // the blend.
        if (bits >= kFullWeightBits) {
            e = work[i];
            continue;
        }
        // With e.x 10, a target of 20 and weight 0.25, the result is 12.5; e.w is left alone.
        const double w = weights[i];
        e.x = static_cast<float>(e.x + w * (static_cast<double>(work[i].x) - e.x));
        e.y = static_cast<float>(e.y + w * (static_cast<double>(work[i].y) - e.y));
        e.z = static_cast<float>(e.z + w * (static_cast<double>(work[i].z) - e.z));
    }
}

void E3DBoneJoint::Deform(E3DRenderContext* rc, E3DPolygonModel* model) {
    for (std::uint32_t i = 0; i < children.GetCount(); ++i) {
        children.GetAt(i)->TransformModel(rc, model);
    }
    if (vertexCount > 0) {
        ApplyRange(rc, currentMatrix, &currentTranslation, &pivot, model->GetVertices(),
                   model->GetVertexCount(), vertexStart, vertexCount, vertexWeights, vertexWork);
    }
    if (normalCount > 0) {
        ApplyRange(rc, currentMatrix, nullptr, nullptr, model->GetNormals(),
                   model->GetNormalCount(), normalStart, normalCount, normalWeights, normalWork);
    }
}

bool E3DBoneJoint::ResizeRange(std::uint32_t& start, std::uint32_t& count, float*& weights,
                               E3DVector*& work, std::uint32_t newStart, std::uint32_t newCount) {
    if (newStart == start && newCount == count) {
        return true;
    }
    // Both new arrays must exist before the old ones are freed, so a failure leaves the range
    // intact. A new count of 0 ends with null arrays.
    float* newWeights = nullptr;
    E3DVector* newWork = nullptr;
    if (newCount > 0) {
        // Work entries are 16 bytes and block sizes 32-bit.
        if (newCount > 0xFFFFFFFFu / sizeof(E3DVector)) {
            // 268435455 entries still fit; one more would need 2^32 bytes, which wraps to 0 in 32
            // bits.
            return false;
        }
        newWeights =
            static_cast<float*>(kbxHeapAllocate(nullptr, newCount * 4, KBX_HEAP_ZERO_MEMORY));
        newWork = static_cast<E3DVector*>(
            kbxHeapAllocate(nullptr, newCount * static_cast<std::uint32_t>(sizeof(E3DVector)),
                            KBX_HEAP_ZERO_MEMORY));
        if (newWeights == nullptr || newWork == nullptr) {
            kbxHeapFree(nullptr, newWeights, 0);
            kbxHeapFree(nullptr, newWork, 0);
            return false;
        }
        // Keep the weights of the entries both ranges cover.
        const std::uint64_t from = std::max<std::uint64_t>(start, newStart);
        // The 64-bit sums cannot wrap. Going from entries 10..14 to 12..17 gives from 12 and to
        // 15, so old weights 2, 3 and 4 land at 0, 1 and 2. Ranges that do not meet copy nothing.
        const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{start} + count,
                                                         std::uint64_t{newStart} + newCount);
        for (std::uint64_t index = from; index < to; ++index) {
            newWeights[index - newStart] = weights[index - start];
        }
    }
    kbxHeapFree(nullptr, weights, 0);
    kbxHeapFree(nullptr, work, 0);
    weights = newWeights;
    work = newWork;
    start = newStart;
    count = newCount;
    return true;
}

bool E3DBoneJoint::SetVertexRange(std::uint32_t start, std::uint32_t count) {
    return ResizeRange(vertexStart, vertexCount, vertexWeights, vertexWork, start, count);
}

bool E3DBoneJoint::SetNormalRange(std::uint32_t start, std::uint32_t count) {
    return ResizeRange(normalStart, normalCount, normalWeights, normalWork, start, count);
}

void E3DBoneJoint::ReleaseBone() {
    name.Empty();
    // Looping over the members' addresses lets each pointer be nulled, so the destructor does not
    // free the old block again.
    for (float** w : {&vertexWeights, &normalWeights}) {
        kbxHeapFree(nullptr, *w, 0);
        *w = nullptr;
    }
    for (E3DVector** w : {&vertexWork, &normalWork}) {
        kbxHeapFree(nullptr, *w, 0);
        *w = nullptr;
    }
    // Deform tests the counts, not the pointers, so they must be zero once the arrays are gone.
    vertexStart = vertexCount = normalStart = normalCount = 0;
    ClearJoint();
}

// ---- E3DBonePolygonModel --------------------------------------------------------

E3DBonePolygonModel::~E3DBonePolygonModel() {
    DeleteBoneContents();
}

void E3DBonePolygonModel::DeleteBoneContents() {
    kbxHeapFree(nullptr, restVertices_, 0);
    kbxHeapFree(nullptr, restNormals_, 0);
    // Nulled because the destructor runs this method again after a DeleteContents.
    restVertices_ = nullptr;
    restNormals_ = nullptr;
    for (std::uint32_t i = 0; i < bones_.GetCount(); ++i) {
        delete bones_.GetAt(i);
    }
    bones_.RemoveAll();
}

void E3DBonePolygonModel::DeleteContents() {
    DeleteBoneContents();
    E3DPolygonModel::DeleteContents();
}

bool E3DBonePolygonModel::SetVertexCount(std::uint32_t n) {
    // The rest table is resized while vertexCount_ still holds the count from before this call; if
    // that fails, the base tables are not touched.
    return ResizeTable(restVertices_, vertexCount_, n) && E3DPolygonModel::SetVertexCount(n);
}

bool E3DBonePolygonModel::SetNormalCount(std::uint32_t n) {
    return ResizeTable(restNormals_, normalCount_, n) && E3DPolygonModel::SetNormalCount(n);
}

void E3DBonePolygonModel::SaveRestPose() {
    CopyTable(restVertices_, vertices_, vertexCount_);
    CopyTable(restNormals_, normals_, normalCount_);
}

void E3DBonePolygonModel::RestoreRestPose() {
    CopyTable(vertices_, restVertices_, vertexCount_);
    CopyTable(normals_, restNormals_, normalCount_);
}

void E3DBonePolygonModel::UpdatePose() {
    // Bones write into the tables themselves, so without this each call would deform the previous
    // pose further.
    RestoreRestPose();
    E3DRenderContext* rc = CreateRenderContext();
    if (rc == nullptr) {
        return; // out of memory: the tables keep the rest pose
    }
    for (std::uint32_t i = 0; i < bones_.GetCount(); ++i) {
        bones_.GetAt(i)->ResetTransform();
        bones_.GetAt(i)->TransformModel(rc, this);
    }
    rc->ops.ReleaseContext(rc);
}

KBXError E3DBonePolygonModel::ReadModelFile(KBXFileObject* file) {
    const KBXError result = E3DPolygonModel::ReadModelFile(file);
    SaveRestPose();
    return result;
}

KBXError E3DBonePolygonModel::WriteModelFile(KBXFileObject* file) {
    // Otherwise the file would hold the last deformed pose, and ReadModelFile would later save
    // that as the rest pose.
    RestoreRestPose();
    return E3DPolygonModel::WriteModelFile(file);
}

bool E3DBonePolygonModel::AddBone(E3DBoneJoint* bone) {
    if (!bones_.Add(bone)) {
        // The bone is gone after a false return, so the caller must not use or delete it.
        delete bone;
        return false;
    }
    bone->parent = nullptr;
    return true;
}
