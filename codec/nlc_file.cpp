#include "codec/nlc_file.h"

#include <cstring>

#include "codec/detail/little_endian.h"
#include "foundation/heap.h"
#include "platform/diagnostics.h"

using codec::detail::LoadLittle32;
using codec::detail::LoadLittle64;
using codec::detail::StoreLittle32;
using codec::detail::StoreLittle64;

namespace {

constexpr std::uint8_t kMagic[8] = {'T', 'a', 'r', 'v', 'o', 0x1A, 0x00, 0x00};

// The description field is 48 bytes, but the last 16 are overwritten by the root
// record's header when a container is closed; the cut at 41 characters is the
// format's own and is kept so that headers compare byte for byte.
constexpr std::size_t kDescriptionField = 48;
constexpr std::size_t kDescriptionMax = 41;

// Access word bit 0: the file was created new, which together with a header
// argument means the container is written.
constexpr std::uint32_t kCreatedNew = 0x1;

const char* KindText(std::uint32_t kind) {
    switch (kind) {
    case NLCFile::kKindArchive:
        return "KAPRA-Archive file";
    case NLCFile::kKindRasterImage:
        return "Tarvo Rasterized Image format";
    case NLCFile::kKindSurfaceAttribute:
        return "ZEK-3D surface attribute file";
    case NLCFile::kKindModelObject:
        return "ZEK-3D model object file";
    default:
        return "undefined NLC file";
    }
}

NLCRecordFrame* NewFrame() {
    return static_cast<NLCRecordFrame*>(
        kbxHeapAllocate(nullptr, sizeof(NLCRecordFrame), KBX_HEAP_ZERO_MEMORY));
}

void FreeFrame(NLCRecordFrame* frame) {
    kbxHeapFree(nullptr, frame, 0);
}

} // namespace

NLCFile::NLCFile() = default;

NLCFile::~NLCFile() {
    Close();
}

void NLCFile::MakeFileHeader(void* header, std::uint32_t kind, const char* description) {
    auto* h = static_cast<std::uint8_t*>(header);
    std::memcpy(h, kMagic, sizeof kMagic);
    StoreLittle32(h + 8, kind);
    StoreLittle32(h + 12, 0);
    const char* text = description != nullptr ? description : KindText(kind);
    std::size_t n = 0;
    while (n < kDescriptionMax && text[n] != '\0') {
        ++n;
    }
    std::memcpy(h + 16, text, n);
    std::memset(h + 16 + n, 0, kDescriptionField - n);
}

KBXError NLCFile::Open(KBXFileObject* file, const void* header) {
    Close();
    if (file == nullptr) {
        return kbxErrorGeneral;
    }
    const std::uint32_t access = file->GetAccessFlags();
    if ((access & kCreatedNew) != 0 && header != nullptr) {
        std::memcpy(header_, header, kFileHeaderSize);
        if (file->Write(header_, kFileHeaderSize) < kFileHeaderSize) {
            platform::Trace("ファイルヘッダの書き出しに失敗しました。\n");
            return kbxErrorGeneral;
        }
        file_ = file;
        accessFlags_ = access;
        if (!PushFrame(1, nullptr, 0)) {
            Close();
            return kbxErrorGeneral;
        }
        return kbxErrorSuccess;
    }

    if (file->Read(header_, kFileHeaderSize) < kFileHeaderSize) {
        platform::Trace("ファイルヘッダの読み込みに失敗しました。\n");
        return kbxErrorGeneral;
    }
    if (LoadLittle32(header_ + 12) != 0 || std::memcmp(header_, kMagic, sizeof kMagic) != 0) {
        platform::Trace("不正なファイルヘッダです。\n");
        return kbxErrorGeneral;
    }
    file_ = file;
    accessFlags_ = access & ~kCreatedNew;
    const std::uint32_t start = file->GetPosition();
    const std::uint32_t end = file->GetLength();
    if (!PushFrame(0, nullptr, end > start ? end - start : 0)) {
        Close();
        return kbxErrorGeneral;
    }
    return kbxErrorSuccess;
}

void NLCFile::Close() {
    while (top_ != nullptr) {
        (void)LeaveRecord();
    }
    if (ownsFile_) {
        delete file_;
        ownsFile_ = false;
    }
    file_ = nullptr;
    accessFlags_ = 0;
}

KBXError NLCFile::EnterRecord(const char* identifier) {
    if (top_ == nullptr) {
        return kbxErrorGeneral;
    }
    if (top_->writeFlag == 0) {
        return EnterForReading(identifier);
    }
    if (identifier == nullptr) {
        return kbxErrorGeneral;
    }
    std::uint8_t header[kRecordHeaderSize] = {};
    std::memcpy(header, identifier, 8);
    if (file_->Write(header, kRecordHeaderSize) < kRecordHeaderSize) {
        return kbxErrorGeneral;
    }
    return PushFrame(1, identifier, 0) ? kbxErrorSuccess : kbxErrorGeneral;
}

KBXError NLCFile::EnterForReading(const char* identifier) {
    for (;;) {
        std::uint8_t header[kRecordHeaderSize];
        if (Read(header, kRecordHeaderSize) < kRecordHeaderSize) {
            return kbxErrorGeneral;
        }
        std::uint64_t length = LoadLittle64(header + 8);
        const bool unknown = length == kUnknownLength;
        if (!unknown && (length >> 32) != 0) {
            return kbxErrorGeneral;
        }
        // The header lay inside the current record, so what is left is not negative.
        const std::uint64_t left = top_->length - static_cast<std::uint64_t>(RelativePosition());
        if (unknown) {
            // "To the end of the file" can never reach past the record it lies in.
            length = left;
        } else if (length > left) {
            // A record cannot be larger than what its parent has left: refusing it
            // keeps a reader out of the records behind and bounds every allocation
            // made from a record length by the real data.
            return kbxErrorGeneral;
        }
        if (identifier == nullptr || std::memcmp(header, identifier, 8) == 0) {
            return PushFrame(0, reinterpret_cast<const char*>(header), length) ? kbxErrorSuccess
                                                                               : kbxErrorGeneral;
        }
        if (unknown) {
            return kbxErrorGeneral; // nothing can follow it
        }
        MoveUnderlying(file_->GetPosition() + length);
    }
}

KBXError NLCFile::LeaveRecord() {
    if (top_ == nullptr) {
        return kbxErrorSuccess;
    }
    KBXError result = kbxErrorSuccess;
    if (top_->writeFlag != 0) {
        const std::int64_t p = RelativePosition();
        if (p > 0 && static_cast<std::uint64_t>(p) > top_->length) {
            top_->length = static_cast<std::uint64_t>(p);
        }
        std::uint8_t header[kRecordHeaderSize];
        std::memcpy(header, top_->identifier, 8);
        StoreLittle64(header + 8, top_->length);
        MoveUnderlying(top_->dataStart - kRecordHeaderSize);
        // A lost length would leave a record that reads as empty: say so.
        if (file_->Write(header, kRecordHeaderSize) < kRecordHeaderSize) {
            result = kbxErrorGeneral;
        }
    }
    MoveUnderlying(top_->dataStart + top_->length);
    PopFrame();
    return result;
}

std::uint32_t NLCFile::Read(void* buffer, std::uint32_t n) {
    if (top_ == nullptr) {
        return 0;
    }
    return file_->Read(buffer, BoundedCount(n));
}

std::uint32_t NLCFile::Write(const void* buffer, std::uint32_t n) {
    if (top_ == nullptr) {
        return 0;
    }
    return file_->Write(buffer, top_->writeFlag != 0 ? n : BoundedCount(n));
}

std::uint32_t NLCFile::GetLength() {
    return top_ != nullptr ? static_cast<std::uint32_t>(top_->length) : 0;
}

std::uint32_t NLCFile::Seek(std::int32_t offset, std::int32_t method) {
    if (top_ == nullptr) {
        return 0;
    }
    const std::int64_t p = RelativePosition();
    const bool writing = top_->writeFlag != 0;
    if (writing && p > 0 && static_cast<std::uint64_t>(p) > top_->length) {
        top_->length = static_cast<std::uint64_t>(p);
    }
    std::int64_t target = offset;
    if (method == 1) {
        target += p;
    } else if (method == 2) {
        target += static_cast<std::uint32_t>(top_->length);
    }
    const auto length = static_cast<std::int64_t>(top_->length);
    if (writing) {
        // A target before the record would land in its header or its parent's data
        // and let the next Write corrupt them.
        if (target < 0) {
            target = 0;
        }
        if (target > length) {
            top_->length = static_cast<std::uint64_t>(target);
        }
    } else if (target < 0 || target > length) {
        target = length;
    }
    const std::uint32_t reached =
        MoveUnderlying(top_->dataStart + static_cast<std::uint64_t>(target));
    return reached - static_cast<std::uint32_t>(top_->dataStart);
}

std::uint32_t NLCFile::GetPosition() {
    if (top_ == nullptr) {
        return 0;
    }
    return static_cast<std::uint32_t>(RelativePosition());
}

KBXError NLCFile::SetEndOfFile() {
    if (top_ == nullptr) {
        return kbxErrorGeneral;
    }
    const std::int64_t p = RelativePosition();
    top_->length = p > 0 ? static_cast<std::uint64_t>(p) : 0;
    return file_->SetEndOfFile();
}

KBXFileObject* NLCFile::Duplicate() {
    auto* copy = new NLCFile;
    if (copy == nullptr) {
        return nullptr;
    }
    if (file_ != nullptr) {
        KBXFileObject* file = file_->Duplicate();
        if (file == nullptr) {
            delete copy;
            return nullptr;
        }
        file->Seek(static_cast<std::int32_t>(file_->GetPosition()), 0);
        copy->file_ = file;
        copy->ownsFile_ = true;
    }
    copy->accessFlags_ = accessFlags_;
    std::memcpy(copy->header_, header_, kFileHeaderSize);

    // Rebuild the stack from the root down, so the copy's order matches.
    std::uint32_t depth = 0;
    for (const NLCRecordFrame* f = top_; f != nullptr; f = f->parent) {
        ++depth;
    }
    for (std::uint32_t level = depth; level > 0; --level) {
        const NLCRecordFrame* f = top_;
        for (std::uint32_t i = 1; i < level; ++i) {
            f = f->parent;
        }
        NLCRecordFrame* frame = NewFrame();
        if (frame == nullptr) {
            // Dropping the half-built stack without leaving it keeps the shared
            // file untouched.
            while (copy->top_ != nullptr) {
                copy->PopFrame();
            }
            delete copy;
            return nullptr;
        }
        *frame = *f;
        frame->parent = copy->top_;
        copy->top_ = frame;
    }
    return copy;
}

std::int64_t NLCFile::RelativePosition() {
    return static_cast<std::int64_t>(file_->GetPosition()) -
           static_cast<std::int64_t>(top_->dataStart);
}

std::uint32_t NLCFile::MoveUnderlying(std::uint64_t absolute) {
    // Positions are 32-bit on the underlying file; the wrap to a signed distance
    // from the start is what that interface takes.
    return file_->Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(absolute)), 0);
}

std::uint32_t NLCFile::BoundedCount(std::uint32_t n) {
    const std::int64_t left = static_cast<std::int64_t>(top_->length) - RelativePosition();
    if (left <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(left)
               ? static_cast<std::uint32_t>(left)
               : n;
}

bool NLCFile::PushFrame(std::uint32_t writeFlag, const char* identifier, std::uint64_t length) {
    NLCRecordFrame* frame = NewFrame();
    if (frame == nullptr) {
        return false;
    }
    frame->parent = top_;
    frame->writeFlag = writeFlag;
    frame->dataStart = file_->GetPosition();
    if (identifier != nullptr) {
        std::memcpy(frame->identifier, identifier, 8);
    }
    frame->length = length;
    top_ = frame;
    return true;
}

void NLCFile::PopFrame() {
    NLCRecordFrame* frame = top_;
    top_ = frame->parent;
    FreeFrame(frame);
}
