/*
 * Keeps a bone model's named parts and carries them through the model file as the "portion "
 * record. Each part is a heap object that parts_ holds; InsertPart puts it there, for outside
 * callers and for the record reader alike, so both go through the same sorted insertion. Every
 * other extra record is passed to the bone model's reader, and the bone model's writer runs before
 * the parts are written.
 */
#include "model/model_object.h"

#include "codec/nlc_file.h"
#include "model/detail/file_io.h"
#include "model/detail/named_entries.h"
#include "model/model_messages.h"

#include <cstring>

using model_detail::BytesLeft;
using model_detail::ReadWord;
using model_detail::WriteCountedName;
using model_detail::WriteWord;

E3DModelObject::~E3DModelObject() {
    RemoveAllParts();
}

// Deletes the parts one by one, then drops the dangling pointers, so a second call finds an empty
// list.
void E3DModelObject::RemoveAllParts() {
    for (std::uint32_t i = 0; i < parts_.GetCount(); ++i) {
        delete parts_.GetAt(i);
    }
    parts_.RemoveAll();
}

void E3DModelObject::DeleteContents() {
    RemoveAllParts();
    E3DBonePolygonModel::DeleteContents();
}

bool E3DModelObject::InsertPart(const EWideString& name, std::uint32_t first, std::uint32_t count) {
    auto* part = new E3DModelPart(name, first, count);
    if (part == nullptr) {
        return false;
    }
    // The list takes the part over only on success; a refused one is still owned here.
    if (!model_detail::InsertSorted(parts_, part)) {
        delete part;
        return false;
    }
    return true;
}

KBXError E3DModelObject::ReadExtraRecord(NLCFile* file, const char* identifier) {
    // Compared as 8 raw bytes, trailing space included, so identifier needs no terminator.
    if (std::memcmp(identifier, "portion ", 8) != 0) {
        return E3DBonePolygonModel::ReadExtraRecord(file, identifier);
    }
    std::uint32_t count = 0;
    if (!ReadWord(file, count)) {
        return kbxErrorGeneral;
    }
    // A part whose data runs short ends the list; the parts read so far stay.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        // Halving what is left, rather than doubling length, avoids a wrap: 0x80000001 doubled is
        // 2 in 32 bits.
        if (!ReadWord(file, length) || length > BytesLeft(file) / 2) {
            break;
        }
        EWideString name;
        if (!name.SetLength(length)) {
            break;
        }
        if (length > 0 && file->Read(name.GetBuffer(), length * 2) != length * 2) {
            break;
        }
        std::uint32_t range[2];
        if (file->Read(range, 8) != 8) {
            break;
        }
        if (!InsertPart(name, range[0], range[1])) {
            break;
        }
    }
    return kbxErrorSuccess;
}

KBXError E3DModelObject::WriteExtraRecords(NLCFile* file) {
    const KBXError bones = E3DBonePolygonModel::WriteExtraRecords(file);
    if (bones != kbxErrorSuccess) {
        return bones;
    }
    if (file->EnterRecord("portion ") != kbxErrorSuccess) {
        return kbxErrorFromMessage(model_messages::kPartRecordWriteFailed);
    }
    (void)WriteWord(file, parts_.GetCount());
    for (std::uint32_t i = 0; i < parts_.GetCount(); ++i) {
        const E3DModelPart* part = parts_.GetAt(i);
        (void)WriteCountedName(file, part->name);
        (void)WriteWord(file, part->first);
        (void)WriteWord(file, part->count);
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}
