// Writing the model file: WriteModelFile and the record writers of E3DPolygonModel.
#include "codec/nlc_file.h"
#include "graphics/image.h"
#include "model/detail/byte_buffer.h"
#include "model/detail/file_io.h"
#include "model/model_file.h"
#include "model/model_messages.h"
#include "model/polygon_model.h"

#include <cstring>

using model_detail::ByteBuffer;
using model_detail::WriteCountedName;
using model_detail::WriteWord;
namespace msg = model_messages;

namespace {

KBXError Message(const char* text) {
    return kbxErrorFromMessage(text);
}

// Appends a name and one zero unit; returns the offset at which it starts.
bool AppendName(ByteBuffer& buffer, const EWideString& name, std::uint32_t& offset) {
    // The size before appending is where the name will begin. In a surface buffer holding its
    // 72-byte record, a first name "wood" starts at 72 and takes 10 bytes with its zero unit, so
    // the next one starts at 82.
    offset = buffer.size();
    const char16_t zero = 0;
    return buffer.Append(name.GetText(), name.GetLength() * 2) && buffer.Append(&zero, 2);
}

// Enters a top-level record, runs one writer in it and leaves it.
template <class Writer>
KBXError WriteTopRecord(NLCFile& file, const char* identifier, const char* failure, Writer writer) {
    if (file.EnterRecord(identifier) != kbxErrorSuccess) {
        return Message(failure);
    }
    const KBXError result = writer();
    // A failed writer returns with its record still entered; the Close in WriteModelFile ends it.
    if (result != kbxErrorSuccess) {
        return result;
    }
    (void)file.LeaveRecord();
    return kbxErrorSuccess;
}

} // namespace

// Each record writer starts only if the one before it succeeded, so the caller gets the first
// failure. Once the container is open for writing, Close is reached on the failing path too.
KBXError E3DPolygonModel::WriteModelFile(KBXFileObject* file) {
    std::uint8_t header[NLCFile::kFileHeaderSize];
    NLCFile::MakeFileHeader(header, NLCFile::kKindModelObject, nullptr);
    NLCFile container;
    if (file == nullptr || container.Open(file, header) != kbxErrorSuccess ||
        !container.IsWriting()) {
        return Message(msg::kHeaderWriteFailed);
    }
    KBXError result = WriteTopRecord(container, "texture ", msg::kTextureRecordWriteFailed,
                                     [&] { return WriteTextureRecord(&container); });
    if (result == kbxErrorSuccess) {
        result = WriteTopRecord(container, "surface ", msg::kSurfaceRecordWriteFailed,
                                [&] { return WriteSurfaceRecord(&container); });
    }
    if (result == kbxErrorSuccess) {
        result = WriteTopRecord(container, "model   ", msg::kModelRecordWriteFailed,
                                [&] { return WriteModelRecord(&container); });
    }
    if (result == kbxErrorSuccess) {
        result = WriteExtraRecords(&container);
    }
    // Closing writes back the lengths of the records still open.
    container.Close();
    return result;
}

// Adds no records here. ReadExtraRecord is the counterpart: it receives each top-level record
// whose identifier is not texture, surface or model, and accepts it unread.
KBXError E3DPolygonModel::WriteExtraRecords(NLCFile*) {
    return kbxErrorSuccess;
}

// The names go into one record ahead of the pictures. The reader pairs the i-th txtimage with the
// i-th name, so both loops must walk the library in the same order, with nothing inserted or
// removed between them.
KBXError E3DPolygonModel::WriteTextureRecord(NLCFile* file) {
    if (file->EnterRecord("txt_name") != kbxErrorSuccess) {
        return Message(msg::kTextureNamesWriteFailed);
    }
    (void)WriteWord(file, textures_.GetCount());
    for (std::uint32_t i = 0; i < textures_.GetCount(); ++i) {
        (void)WriteCountedName(file, textures_.GetAt(i)->name);
    }
    (void)file->LeaveRecord();
    for (std::uint32_t i = 0; i < textures_.GetCount(); ++i) {
        if (file->EnterRecord("txtimage") != kbxErrorSuccess) {
            return Message(msg::kTextureImageRecordWriteFailed);
        }
        if (E3DWriteTextureImage(file, textures_.GetAt(i)->image) != kbxErrorSuccess) {
            return Message(msg::kTextureImageDataWriteFailed);
        }
        (void)file->LeaveRecord();
    }
    return kbxErrorSuccess;
}

KBXError E3DPolygonModel::WriteSurfaceRecord(NLCFile* file) {
    if (file->EnterRecord("surfname") != kbxErrorSuccess) {
        return Message(msg::kSurfaceNamesWriteFailed);
    }
    (void)WriteWord(file, surfaces_.GetCount());
    for (std::uint32_t i = 0; i < surfaces_.GetCount(); ++i) {
        (void)WriteCountedName(file, surfaces_.GetAt(i)->name);
    }
    (void)file->LeaveRecord();
    for (std::uint32_t i = 0; i < surfaces_.GetCount(); ++i) {
        const E3DSurfaceAttribute& record = *surfaces_.GetAt(i)->record;
        // Starts as a copy of the record in memory, whose texture slots refer to loaded textures.
        // The loop below replaces each of these by a name offset before anything is written.
        ByteBuffer buffer;
        if (!buffer.Append(&record, sizeof record)) {
            return kbxErrorGeneral;
        }
        for (int slot = 0; slot < 6; ++slot) {
            if (!record.IsTextureSlot(slot)) {
                continue;
            }
            std::uint32_t offset = 0;
            EWideString name;
            // GetTextureName yields 0 when the texture is found. AppendName runs only then, so the
            // error branch means a failed append, while an unknown texture keeps offset 0, which
            // the reader takes as no picture.
            if (record.StoresTextureNames() &&
                textures_.GetTextureName(record.GetTexture(slot), name, true) == 0 &&
                !AppendName(buffer, name, offset)) {
                return kbxErrorGeneral;
            }
            buffer.PutWord(16 + 4 * slot, offset);
        }
        if (file->EnterRecord("surfattr") != kbxErrorSuccess) {
            return Message(msg::kSurfaceDataRecordWriteFailed);
        }
        if (file->Write(buffer.data(), buffer.size()) != buffer.size()) {
            return Message(msg::kSurfaceDataWriteFailed);
        }
        (void)file->LeaveRecord();
    }
    return kbxErrorSuccess;
}

namespace {

// Writes one table record ("vertexes" or "normals ").
KBXError WriteTable(NLCFile* file, const char* identifier, const char* failure,
                    const E3DVector* table, std::uint32_t count) {
    if (file->EnterRecord(identifier) != kbxErrorSuccess) {
        return Message(failure);
    }
    // An empty table still gets its record, because the reader fails on a missing one and takes a
    // zero length as count 0.
    if (count > 0) {
        (void)file->Write(table, count * 16);
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}

} // namespace

KBXError E3DPolygonModel::WriteModelRecord(NLCFile* file) {
    KBXError result =
        WriteTable(file, "vertexes", msg::kVertexTableWriteFailed, vertices_, vertexCount_);
    if (result != kbxErrorSuccess) {
        return result;
    }
    result = WriteTable(file, "normals ", msg::kNormalTableWriteFailed, normals_, normalCount_);
    if (result != kbxErrorSuccess) {
        return result;
    }
    if (file->EnterRecord("primitiv") != kbxErrorSuccess) {
        return Message(msg::kPrimitiveRecordWriteFailed);
    }
    (void)WriteWord(file, GetPrimitiveCount());
    // Reused for each primitive and emptied first, so name offsets count from the start of that
    // primitive's own data.
    ByteBuffer buffer;
    for (std::uint32_t i = 0; i < GetPrimitiveCount(); ++i) {
        const E3DPrimitive* p = GetPrimitive(i);
        // The header as in memory but with the file's word order and reserved 0;
        // the surface word is filled in last.
        if (!buffer.Resize(0) || !buffer.AppendWord(p->kind) || !buffer.AppendWord(0) ||
            !buffer.AppendWord(p->vertexCount) || !buffer.AppendWord(0)) {
            return kbxErrorGeneral;
        }
        bool appended = true;
        if (E3DIsPolygonKind(p->kind)) {
            appended = buffer.Append(E3DPolygonVertices(p), p->vertexCount * 16);
        } else if (p->kind == E3D_PRIM_PLANE) {
            // One vertex index, two normal indices and two floats: 16 + 20 gives the 36 bytes the
            // reader requires.
            appended = buffer.Append(&static_cast<const E3DPlanePrimitive*>(p)->origin, 20);
        } else if (p->kind == E3D_PRIM_SPRITE) {
            const auto* sprite = static_cast<const E3DSpritePrimitive*>(p);
            // The 24 bytes reach up to offset 40, where the appended 0 reserves the word for the
            // texture name offset. It stays 0 for a sprite without a texture or with one the
            // library does not know.
            appended = buffer.Append(&sprite->position, 24) && buffer.AppendWord(0);
            EWideString name;
            std::uint32_t offset = 0;
            if (appended && sprite->texture != nullptr &&
                textures_.GetTextureName(sprite->texture, name, true) == 0) {
                appended = AppendName(buffer, name, offset);
                buffer.PutWord(40, offset);
            }
        } else {
            // An unknown kind ends the save, since ParsePrimitive would reject it and with it the
            // whole file.
            return Message(msg::kUndefinedPrimitive);
        }
        if (!appended) {
            return kbxErrorGeneral;
        }
        EWideString surfaceName;
        // Unlike a missing texture, a surface that is not in the library is an error: the reader
        // refuses a primitive whose surface name it cannot resolve.
        if (surfaces_.GetSurfaceName(p->surface, surfaceName, true) != 0) {
            return Message(msg::kSurfaceNotFound);
        }
        std::uint32_t offset = 0;
        if (!AppendName(buffer, surfaceName, offset)) {
            return kbxErrorGeneral;
        }
        // Known only now, as the surface name comes last. For a triangle it starts at 16 + 3 x 16
        // = 64, and a surface called "wall" brings the size to 74.
        buffer.PutWord(4, offset);
        const std::uint32_t size = buffer.size();
        if (!WriteWord(file, size) || file->Write(buffer.data(), size) != size) {
            return Message(msg::kPrimitiveDataWriteFailed);
        }
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}
