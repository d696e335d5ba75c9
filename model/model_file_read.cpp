// Reading the model file: ReadModelFile and the record readers of E3DPolygonModel.
// The file is hostile: every count is checked against the bytes its record holds
// before anything is allocated or read.
#include "codec/nlc_file.h"
#include "foundation/heap.h"
#include "graphics/image.h"
#include "model/detail/byte_buffer.h"
#include "model/detail/file_io.h"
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

// The zero-terminated name at `offset` of data whose last two bytes are zero: up
// to its first zero unit or the end of the data. Offsets may be odd.
bool NameAt(const ByteBuffer& data, std::uint32_t offset, EWideString& name) {
    name.Empty();
    for (std::uint32_t at = offset; at + 2 <= data.size(); at += 2) {
        char16_t unit;
        std::memcpy(&unit, data.data() + at, 2);
        if (unit == 0) {
            break;
        }
        name += unit;
    }
    return true;
}

// The picture a name offset designates: none for 0, an offset at or beyond the
// data (whose size includes the two appended zero bytes) or an unknown name.
const ZEKImageInfo* TextureAt(const E3DTextureLibrary& textures, const ByteBuffer& data,
                              std::uint32_t offset) {
    if (offset == 0 || offset >= data.size()) {
        return nullptr;
    }
    EWideString name;
    NameAt(data, offset, name);
    return textures.FindTexture(name.GetText(), true);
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
    if (file->EnterRecord("txt_name") != kbxErrorSuccess) {
        return Message(msg::kTextureNamesMissing);
    }
    ByteBuffer bytes;
    const bool read = ReadWholeRecord(file, bytes);
    (void)file->LeaveRecord();
    if (!read) {
        return kbxErrorGeneral;
    }
    NameList names;
    if (!names.Parse(bytes)) {
        return Message(msg::kTextureNamesInvalid);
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
    if (file->EnterRecord("surfname") != kbxErrorSuccess) {
        return Message(msg::kSurfaceNamesMissing);
    }
    ByteBuffer bytes;
    const bool read = ReadWholeRecord(file, bytes);
    (void)file->LeaveRecord();
    if (!read) {
        return kbxErrorGeneral;
    }
    NameList names;
    if (!names.Parse(bytes)) {
        return Message(msg::kSurfaceNamesInvalid);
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

// Turns one primitive's file data (with two zero bytes appended behind its S
// bytes) into a block of the model's form. Null when the data is invalid; sets
// `outOfMemory` when a block cannot be allocated.
E3DPrimitive* ParsePrimitive(const E3DPolygonModel& model, const ByteBuffer& data,
                             std::uint32_t size, bool& outOfMemory) {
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
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t entry = 16 + i * 16;
            if (data.Word(entry) >= vertexCount ||
                ((kind & E3D_PRIM_NORMALS) != 0 && data.Word(entry + 4) >= normalCount)) {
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
    EWideString surfaceName;
    NameAt(data, surfaceOffset, surfaceName);
    E3DSurfaceAttribute* surface =
        model.GetSurfaceLibrary().FindSurface(surfaceName.GetText(), true);
    if (surface == nullptr) {
        return nullptr;
    }

    auto* block =
        static_cast<E3DPrimitive*>(kbxHeapAllocate(nullptr, blockSize, KBX_HEAP_ZERO_MEMORY));
    if (block == nullptr) {
        outOfMemory = true;
        return nullptr;
    }
    block->kind = kind;
    block->vertexCount = n;
    block->surface = surface;
    if (E3DIsPolygonKind(kind)) {
        std::memcpy(E3DPolygonVertices(block), data.data() + 16, std::size_t{n} * 16);
    } else if (kind == E3D_PRIM_PLANE) {
        auto* plane = static_cast<E3DPlanePrimitive*>(block);
        std::memcpy(&plane->origin, data.data() + 16, 20);
    } else {
        auto* sprite = static_cast<E3DSpritePrimitive*>(block);
        std::memcpy(&sprite->position, data.data() + 16, 24);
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
    std::uint32_t count = 0;
    if (!ReadWord(file, count)) {
        return Message(msg::kPrimitivesInvalid);
    }
    ByteBuffer data;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!ReadWord(file, size) || size > model_detail::BytesLeft(file)) {
            return Message(msg::kPrimitivesInvalid);
        }
        if (!data.Resize(std::uint64_t{size} + 2)) {
            return kbxErrorGeneral;
        }
        if (size > 0 && file->Read(data.data(), size) != size) {
            return Message(msg::kPrimitivesInvalid);
        }
        // The two bytes behind the data end a name that runs to its end.
        data.data()[size] = 0;
        data.data()[size + 1] = 0;
        bool outOfMemory = false;
        E3DPrimitive* block = ParsePrimitive(*this, data, size, outOfMemory);
        if (block == nullptr) {
            return outOfMemory ? kbxErrorGeneral : Message(msg::kPrimitivesInvalid);
        }
        if (!primitives_.Add(block)) {
            kbxHeapFree(nullptr, block, 0);
            return kbxErrorGeneral;
        }
    }
    (void)file->LeaveRecord();
    return kbxErrorSuccess;
}
