// Reading the model file: ReadModelFile and the record readers of E3DPolygonModel.
// The file is hostile: every count is checked against the bytes its record holds
// before anything is allocated or read.
#include "codec/nlc_file.h"
#include "foundation/heap.h"
#include "graphics/image.h"
#include "model/detail/byte_buffer.h"
#include "model/detail/file_io.h"
#include "model/detail/record_reader.h"
#include "model/model_file.h"
#include "model/model_messages.h"
#include "model/polygon_model.h"

#include <cstring>

using model_detail::ByteBuffer;
using model_detail::ReadWord;
namespace msg = model_messages;

namespace {

KBXError Message(const char* text) {
    return kbxErrorFromMessage(text);
}

// Reads the whole current record into `buffer` (its length is what was read).
bool ReadWholeRecord(NLCFile* file, ByteBuffer& buffer) {
    const std::uint32_t length = file->GetLength();
    if (!buffer.Resize(length)) {
        return false;
    }
    const std::uint32_t got = length == 0 ? 0 : file->Read(buffer.data(), length);
    return buffer.Resize(got);
}

// A list of counted names inside a record's bytes: N, then N x (L, 2L bytes).
class NameList {
public:
    // Checks the whole list; false when a count, a length or a name runs short.
    bool Parse(const ByteBuffer& bytes) {
        bytes_ = &bytes;
        if (bytes.size() < 4) {
            return false;
        }
        count_ = bytes.Word(0);
        std::uint32_t at = 4;
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (bytes.size() - at < 4) {
                return false;
            }
            const std::uint32_t length = bytes.Word(at);
            at += 4;
            if (length > (bytes.size() - at) / 2) {
                return false;
            }
            at += length * 2;
        }
        next_ = 4;
        return true;
    }
    std::uint32_t Count() const { return count_; }
    // The next name of a parsed list.
    bool Next(EWideString& name) {
        const std::uint32_t length = bytes_->Word(next_);
        next_ += 4;
        if (!name.SetLength(length)) {
            return false;
        }
        if (length > 0) {
            std::memcpy(name.GetBuffer(), bytes_->data() + next_, length * 2);
        }
        next_ += length * 2;
        return true;
    }

private:
    const ByteBuffer* bytes_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t next_ = 0;
};

// Reads the name-list record `tag` (entered and left here) into `bytes` and parses
// it into `names`: 0, the `missing` or `invalid` message, or kbxErrorGeneral when the
// record cannot be read.
KBXError ReadNameList(NLCFile* file, const char* tag, const char* missing, const char* invalid,
                      ByteBuffer& bytes, NameList& names) {
    if (file->EnterRecord(tag) != kbxErrorSuccess) {
        return Message(missing);
    }
    const bool read = ReadWholeRecord(file, bytes);
    (void)file->LeaveRecord();
    if (!read) {
        return kbxErrorGeneral;
    }
    return names.Parse(bytes) ? kbxErrorSuccess : Message(invalid);
}

// A record's data as read, seen as followed by two zero bytes (so a name at the
// end is terminated): the file's S bytes, without copying them.
struct DataView {
    const std::uint8_t* bytes;
    std::uint32_t size; // S, without the two zero bytes

    std::uint32_t Word(std::uint32_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, bytes + offset, 4);
        return value;
    }
    std::uint8_t Byte(std::uint64_t at) const { return at < size ? bytes[at] : 0; }
};

// The zero-terminated name at `offset` of the data and its two zero bytes: up to
// its first zero unit or the end of the data. Offsets may be odd.
bool NameAt(const DataView& data, std::uint32_t offset, EWideString& name) {
    const std::uint64_t end = std::uint64_t{data.size} + 2;
    std::uint32_t count = 0;
    for (std::uint64_t at = offset; at + 2 <= end; at += 2) {
        if ((data.Byte(at) | data.Byte(at + 1)) == 0) {
            break;
        }
        ++count;
    }
    if (!name.SetLength(count)) {
        return false;
    }
    char16_t* units = name.GetBuffer();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = std::uint64_t{offset} + 2 * std::uint64_t{i};
        units[i] = static_cast<char16_t>(data.Byte(at) | data.Byte(at + 1) << 8);
    }
    return true;
}

// The picture a name offset designates: none for 0, an offset at or beyond the
// data (two zero bytes included) or an unknown name.
const ZEKImageInfo* TextureAt(const E3DTextureLibrary& textures, const DataView& data,
                              std::uint32_t offset) {
    if (offset == 0 || offset >= std::uint64_t{data.size} + 2) {
        return nullptr;
    }
    EWideString name;
    if (!NameAt(data, offset, name)) {
        return nullptr;
    }
    return textures.FindTexture(name.GetText(), true);
}

const ZEKImageInfo* TextureAt(const E3DTextureLibrary& textures, const ByteBuffer& data,
                              std::uint32_t offset) {
    return TextureAt(textures, DataView{data.data(), data.size() - 2}, offset);
}

// Reads one of the two tables ("vertexes", "normals "): count = length / 16.
template <class SetCount>
KBXError ReadTable(NLCFile* file, const char* identifier, const char* missing, SetCount setCount,
                   E3DVector* (E3DPolygonModel::*table)() const, E3DPolygonModel* model) {
    if (file->EnterRecord(identifier) != kbxErrorSuccess) {
        return Message(missing);
    }
    const std::uint32_t count = file->GetLength() / 16;
    if (!setCount(count)) {
        return kbxErrorGeneral;
    }
    if (count > 0) {
        (void)file->Read((model->*table)(), count * 16);
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}

// True when the container's file is shorter than the body length its writer put
// behind the header (bytes 56..63, after 8 zero bytes at 48..55, which a closing
// writer always leaves there). Files whose description runs into those bytes carry
// no length and are not judged.
bool IsCutShort(NLCFile& container) {
    const std::uint8_t* header = container.GetFileHeader();
    for (int i = 48; i < 56; ++i) {
        if (header[i] != 0) {
            return false;
        }
    }
    std::uint64_t written = 0;
    for (int i = 63; i >= 56; --i) {
        written = (written << 8) | header[i];
    }
    return written != ~std::uint64_t{0} && written > container.GetLength();
}

} // namespace

KBXError E3DPolygonModel::ReadModelFile(KBXFileObject* file) {
    NLCFile container;
    if (file == nullptr || container.Open(file) != kbxErrorSuccess || container.IsWriting()) {
        return Message(msg::kNotModelFile);
    }
    DeleteContents();
    if (IsCutShort(container)) {
        container.Close();
        return Message(msg::kNotModelFile);
    }
    // Where the next record starts: bytes there that cannot be entered as a record
    // are a record cut short, not the end of the records.
    std::uint32_t next = container.GetPosition();
    while (container.EnterRecord(nullptr) == kbxErrorSuccess) {
        char identifier[8];
        std::memcpy(identifier, container.GetCurrentRecord()->identifier, 8);
        KBXError result;
        if (std::memcmp(identifier, "texture ", 8) == 0) {
            result = ReadTextureRecord(&container);
        } else if (std::memcmp(identifier, "surface ", 8) == 0) {
            result = ReadSurfaceRecord(&container);
        } else if (std::memcmp(identifier, "model   ", 8) == 0) {
            result = ReadModelRecord(&container);
        } else {
            result = ReadExtraRecord(&container, identifier);
        }
        if (result != kbxErrorSuccess) {
            container.Close();
            return result;
        }
        (void)container.LeaveRecord();
        next = container.GetPosition();
    }
    const std::uint32_t length = container.GetLength();
    container.Close();
    if (next < length) {
        return Message(msg::kNotModelFile);
    }
    return kbxErrorSuccess;
}

KBXError E3DPolygonModel::ReadExtraRecord(NLCFile*, const char*) {
    return kbxErrorSuccess;
}

KBXError E3DPolygonModel::ReadTextureRecord(NLCFile* file) {
    ByteBuffer bytes;
    NameList names;
    if (const KBXError error = ReadNameList(file, "txt_name", msg::kTextureNamesMissing,
                                            msg::kTextureNamesInvalid, bytes, names);
        error != kbxErrorSuccess) {
        return error;
    }
    for (std::uint32_t i = 0; i < names.Count(); ++i) {
        EWideString name;
        if (!names.Next(name)) {
            return kbxErrorGeneral;
        }
        if (file->EnterRecord("txtimage") != kbxErrorSuccess) {
            return Message(msg::kTextureImageMissing);
        }
        auto* image = new ZEKImage;
        if (image == nullptr) {
            return kbxErrorGeneral;
        }
        if (image->ReadFile(file) != kbxErrorSuccess) {
            delete image;
            return Message(msg::kTextureImageUnreadable);
        }
        (void)file->LeaveRecord();
        if (!textures_.InsertTexture(name, image)) {
            return kbxErrorGeneral;
        }
    }
    return kbxErrorSuccess;
}

KBXError E3DPolygonModel::ReadSurfaceRecord(NLCFile* file) {
    ByteBuffer bytes;
    NameList names;
    if (const KBXError error = ReadNameList(file, "surfname", msg::kSurfaceNamesMissing,
                                            msg::kSurfaceNamesInvalid, bytes, names);
        error != kbxErrorSuccess) {
        return error;
    }
    for (std::uint32_t i = 0; i < names.Count(); ++i) {
        EWideString name;
        if (!names.Next(name)) {
            return kbxErrorGeneral;
        }
        if (file->EnterRecord("surfattr") != kbxErrorSuccess) {
            return Message(msg::kSurfaceDataMissing);
        }
        ByteBuffer data;
        const bool dataRead = ReadWholeRecord(file, data);
        (void)file->LeaveRecord();
        // Two zero bytes end a name that runs to the end of the data.
        if (!dataRead || !data.Resize(std::uint64_t{data.size()} + 2)) {
            return kbxErrorGeneral;
        }
        E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
        if (record == nullptr) {
            return kbxErrorGeneral;
        }
        std::memcpy(record, data.data(), data.size() < 72 ? data.size() : 72);
        for (int slot = 0; slot < 6; ++slot) {
            if (!record->IsTextureSlot(slot)) {
                continue;
            }
            const ZEKImageInfo* picture = record->StoresTextureNames()
                                              ? TextureAt(textures_, data, record->slot[slot])
                                              : nullptr;
            record->SetTexture(slot, picture);
        }
        if (!surfaces_.InsertSurface(name, record)) {
            return kbxErrorGeneral;
        }
    }
    return kbxErrorSuccess;
}

namespace {

// The surface of the previous primitive and the name it was found under. A model
// usually has few surfaces and long runs of primitives on the same one, so most
// primitives are resolved by comparing the name instead of searching the library
// (which does not change while the primitives are read).
class SurfaceCache {
public:
    // The surface named at `offset`, or null when there is none (or memory ran out,
    // which sets `outOfMemory`).
    E3DSurfaceAttribute* Find(const E3DSurfaceLibrary& surfaces, const DataView& data,
                              std::uint32_t offset, bool& outOfMemory) {
        // The usual case: the remembered name and its terminator lie inside the data.
        if (surface_ != nullptr) {
            const std::uint64_t bytes = std::uint64_t{name_.GetLength()} * 2;
            if (offset + bytes + 2 <= data.size &&
                std::memcmp(data.bytes + offset, name_.GetText(), bytes) == 0 &&
                (data.bytes[offset + bytes] | data.bytes[offset + bytes + 1]) == 0) {
                return surface_;
            }
        }
        if (!NameAt(data, offset, scratch_)) {
            outOfMemory = true;
            return nullptr;
        }
        if (surface_ != nullptr && name_.GetLength() == scratch_.GetLength() &&
            std::memcmp(name_.GetText(), scratch_.GetText(), scratch_.GetLength() * 2) == 0) {
            return surface_;
        }
        surface_ = surfaces.FindSurface(scratch_.GetText(), true);
        if (surface_ != nullptr) {
            name_.Empty();
            name_.Append(scratch_.GetText(), scratch_.GetLength());
            if (name_.GetLength() != scratch_.GetLength()) {
                surface_ = nullptr; // not remembered; found again next time
                name_.Empty();
                return surfaces.FindSurface(scratch_.GetText(), true);
            }
        }
        return surface_;
    }

private:
    EWideString scratch_;
    EWideString name_;
    E3DSurfaceAttribute* surface_ = nullptr;
};

// Turns one primitive's file data into a block of the model's form. Null when the
// data is invalid; sets `outOfMemory` when a block cannot be allocated.
E3DPrimitive* ParsePrimitive(const E3DPolygonModel& model, const DataView& data,
                             SurfaceCache& surfaces, bool& outOfMemory) {
    const std::uint32_t size = data.size;
    // Every kind starts with the 16-byte header.
    if (size < 16) {
        return nullptr;
    }
    const std::uint32_t kind = data.Word(0);
    const std::uint32_t surfaceOffset = data.Word(4);
    const std::uint32_t n = data.Word(8);
    const std::uint32_t vertexCount = model.GetVertexCount();
    const std::uint32_t normalCount = model.GetNormalCount();

    std::uint32_t blockSize = 0;
    if (E3DIsPolygonKind(kind)) {
        if ((std::uint64_t{n} + 1) * 16 > size) {
            return nullptr;
        }
        blockSize = (n + 1) * 16;
        const bool normals = (kind & E3D_PRIM_NORMALS) != 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t entry = 16 + i * 16;
            if (data.Word(entry) >= vertexCount ||
                (normals && data.Word(entry + 4) >= normalCount)) {
                return nullptr;
            }
        }
    } else if (kind == E3D_PRIM_PLANE) {
        if (size < 36 || data.Word(16) >= vertexCount || data.Word(20) >= normalCount ||
            data.Word(24) >= normalCount) {
            return nullptr;
        }
        blockSize = kE3DPlaneSize;
    } else if (kind == E3D_PRIM_SPRITE) {
        if (size < 44 || data.Word(16) >= vertexCount || data.Word(20) >= normalCount) {
            return nullptr;
        }
        blockSize = kE3DSpriteSize;
    } else {
        return nullptr;
    }

    if (surfaceOffset > size) {
        return nullptr;
    }
    E3DSurfaceAttribute* surface =
        surfaces.Find(model.GetSurfaceLibrary(), data, surfaceOffset, outOfMemory);
    if (surface == nullptr) {
        return nullptr;
    }

    // Each primitive stays a block of its own: the model frees them one by one.
    auto* block = static_cast<E3DPrimitive*>(kbxHeapAllocate(nullptr, blockSize, 0));
    if (block == nullptr) {
        outOfMemory = true;
        return nullptr;
    }
    block->kind = kind;
    block->vertexCount = n;
    block->surface = surface;
    if (E3DIsPolygonKind(kind)) {
        std::memcpy(E3DPolygonVertices(block), data.bytes + 16, std::size_t{n} * 16);
    } else if (kind == E3D_PRIM_PLANE) {
        auto* plane = static_cast<E3DPlanePrimitive*>(block);
        std::memcpy(&plane->origin, data.bytes + 16, 20);
        std::memset(reinterpret_cast<std::uint8_t*>(block) + 36, 0, kE3DPlaneSize - 36);
    } else {
        auto* sprite = static_cast<E3DSpritePrimitive*>(block);
        std::memcpy(&sprite->position, data.bytes + 16, 24);
        sprite->texture =
            const_cast<ZEKImageInfo*>(TextureAt(model.GetTextureLibrary(), data, data.Word(40)));
    }
    return block;
}

} // namespace

KBXError E3DPolygonModel::ReadModelRecord(NLCFile* file) {
    KBXError result = ReadTable(
        file, "vertexes", msg::kVertexTableMissing,
        [this](std::uint32_t n) { return SetVertexCount(n); }, &E3DPolygonModel::GetVertices, this);
    if (result != kbxErrorSuccess) {
        return result;
    }
    result = ReadTable(
        file, "normals ", msg::kNormalTableMissing,
        [this](std::uint32_t n) { return SetNormalCount(n); }, &E3DPolygonModel::GetNormals, this);
    if (result != kbxErrorSuccess) {
        return result;
    }
    if (file->EnterRecord("primitiv") != kbxErrorSuccess) {
        return Message(msg::kPrimitivesMissing);
    }
    // The entries are taken from a window over the record; the record's declared
    // length still decides what an entry may claim.
    const std::uint64_t declared = model_detail::BytesLeft(file);
    model_detail::RecordReader reader(file);
    std::uint32_t count = 0;
    bool outOfMemory = false;
    if (!reader.ReadWord(count, &outOfMemory)) {
        return outOfMemory ? kbxErrorGeneral : Message(msg::kPrimitivesInvalid);
    }
    SurfaceCache surfaces;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!reader.ReadWord(size, &outOfMemory)) {
            return outOfMemory ? kbxErrorGeneral : Message(msg::kPrimitivesInvalid);
        }
        if (size > declared - reader.Consumed()) {
            return Message(msg::kPrimitivesInvalid);
        }
        switch (reader.Need(size)) {
        case model_detail::RecordReader::Result::kReady:
            break;
        case model_detail::RecordReader::Result::kShort:
            return Message(msg::kPrimitivesInvalid);
        case model_detail::RecordReader::Result::kOutOfMemory:
            return kbxErrorGeneral;
        }
        E3DPrimitive* block =
            ParsePrimitive(*this, DataView{reader.Peek(), size}, surfaces, outOfMemory);
        if (block == nullptr) {
            return outOfMemory ? kbxErrorGeneral : Message(msg::kPrimitivesInvalid);
        }
        reader.Skip(size);
        if (!primitives_.Add(block)) {
            kbxHeapFree(nullptr, block, 0);
            return kbxErrorGeneral;
        }
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}
