// The "bonjoint" record of the model file: bone trees, depth first.
#include "codec/nlc_file.h"
#include "model/bone_polygon_model.h"
#include "model/detail/file_io.h"

#include <cstring>

using model_detail::BytesLeft;
using model_detail::ReadWord;
using model_detail::WriteCountedName;
using model_detail::WriteWord;

namespace {

// The reader recurses once per level of the tree; no skeleton comes near this
// depth, and it keeps a hostile file far inside the thread's stack.
constexpr std::uint32_t kMaxBoneDepth = 1024;

// Reads a count and `count` float weights of one range into the bone.
bool ReadWeights(KBXFileObject* file, float* weights, std::uint32_t count) {
    // The result is true in every case, so that the call can stand as the last link of the
    // callers' condition chains.
    if (count > 0) {
        // Short reads of weights leave zeros; the count already fits the record.
        (void)file->Read(weights, count * 4);
    }
    return true;
}

} // namespace

// Starts a tree at depth 0; children go through ReadBoneTreeAt directly, which keeps the level
// counted from this root.
KBXError E3DBoneJoint::ReadBoneTree(KBXFileObject* file) {
    return ReadBoneTreeAt(file, 0);
}

// Reads in exactly the order WriteBoneTree writes: name length and name, pivot, vertex range with
// weights, normal range with weights, child count, then each child in the same layout. A change to
// one side needs the same change in the other. After a failure the bone may be partly filled, and
// the caller disposes of it.
KBXError E3DBoneJoint::ReadBoneTreeAt(KBXFileObject* file, std::uint32_t depth) {
    ReleaseBone();
    // Depths 0 to 1023 are read, so a single chain can hold 1024 bones.
    if (depth >= kMaxBoneDepth) {
        return kbxErrorGeneral;
    }
    std::uint32_t length = 0;
    // Dividing the bytes left, rather than doubling the length, avoids 32-bit overflow: 0x80000001
    // * 2 would wrap to 2 and pass. With 100 bytes left, up to 50 characters are accepted.
    if (!ReadWord(file, length) || length > BytesLeft(file) / 2) {
        return kbxErrorGeneral;
    }
    if (!name.SetLength(length)) {
        return kbxErrorGeneral;
    }
    if (length > 0) {
        (void)file->Read(name.GetBuffer(), length * 2);
    }
    (void)file->Read(&pivot, 12);

    std::uint32_t start = 0, count = 0;
    // The order of this chain matters. The count is checked against the file before SetVertexRange
    // gets it, and vertexWeights is evaluated only after that call has succeeded.
    if (!ReadWord(file, start) || !ReadWord(file, count) || count > BytesLeft(file) / 4 ||
        !SetVertexRange(start, count) || !ReadWeights(file, vertexWeights, count)) {
        return kbxErrorGeneral;
    }
    if (!ReadWord(file, start) || !ReadWord(file, count) || count > BytesLeft(file) / 4 ||
        !SetNormalRange(start, count) || !ReadWeights(file, normalWeights, count)) {
        return kbxErrorGeneral;
    }
    std::uint32_t childCount = 0;
    if (!ReadWord(file, childCount)) {
        return kbxErrorGeneral;
    }
    for (std::uint32_t i = 0; i < childCount; ++i) {
        auto* child = new E3DBoneJoint;
        if (child == nullptr) {
            return kbxErrorGeneral;
        }
        const KBXError result = child->ReadBoneTreeAt(file, depth + 1);
        // The child is not yet attached, so it is deleted here; siblings added earlier stay with
        // this bone.
        if (result != kbxErrorSuccess) {
            delete child;
            return result;
        }
        if (!AddChild(child)) {
            return kbxErrorGeneral;
        }
    }
    return kbxErrorSuccess;
}

KBXError E3DBoneJoint::WriteBoneTree(KBXFileObject* file) const {
    (void)WriteCountedName(file, name);
    (void)file->Write(&pivot, 12);
    (void)WriteWord(file, vertexStart);
    (void)WriteWord(file, vertexCount);
    if (vertexCount > 0) {
        (void)file->Write(vertexWeights, vertexCount * 4);
    }
    (void)WriteWord(file, normalStart);
    (void)WriteWord(file, normalCount);
    if (normalCount > 0) {
        (void)file->Write(normalWeights, normalCount * 4);
    }
    (void)WriteWord(file, children.GetCount());
    // Each child writes its whole subtree before the next one: a root with children A and B, where
    // A has a child A1, gives root, A, A1, B.
    for (std::uint32_t i = 0; i < children.GetCount(); ++i) {
        const KBXError result = GetChild(i)->WriteBoneTree(file);
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    return kbxErrorSuccess;
}

KBXError E3DBonePolygonModel::ReadExtraRecord(NLCFile* file, const char* identifier) {
    // Compares exactly the eight characters, so the identifier needs no terminating zero. Other
    // records go to the base class.
    if (std::memcmp(identifier, "bonjoint", 8) != 0) {
        return E3DPolygonModel::ReadExtraRecord(file, identifier);
    }
    std::uint32_t count = 0;
    if (!ReadWord(file, count)) {
        return kbxErrorGeneral;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* bone = new E3DBoneJoint;
        if (bone == nullptr) {
            return kbxErrorGeneral;
        }
        // Each root begins again at depth 0, so the depth limit holds per tree and not for the
        // record.
        const KBXError result = bone->ReadBoneTree(file);
        if (result != kbxErrorSuccess) {
            delete bone;
            return result;
        }
        if (!AddBone(bone)) {
            return kbxErrorGeneral;
        }
    }
    return kbxErrorSuccess;
}

// Writes the root count ahead of the trees, as ReadExtraRecord expects. A model without bones
// still gets a record, with count 0, which reads back as no bones.
KBXError E3DBonePolygonModel::WriteExtraRecords(NLCFile* file) {
    if (file->EnterRecord("bonjoint") != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    (void)WriteWord(file, bones_.GetCount());
    for (std::uint32_t i = 0; i < bones_.GetCount(); ++i) {
        const KBXError result = bones_.GetAt(i)->WriteBoneTree(file);
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}
