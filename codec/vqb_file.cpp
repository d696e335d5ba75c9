/*
 * Opens a VQB container for reading and collects its header data, stopping at the depth the caller
 * asks for. Open walks the nested records through NLCFile: the file header first, then the other
 * records inside "Header  ", then "Stream  " up to its first image frame. Optional records land in
 * members, and readFlags_ tells which were found. The walk only moves forward, and each record is
 * left before its next sibling is searched for.
 */
#include "codec/vqb_file.h"

#include <cstring>

#include "codec/detail/little_endian.h"
#include "foundation/heap.h"

using codec::detail::LoadLittle32;

namespace {

// Identifiers are compared as exactly 8 raw bytes, so the blank padding and the letter case are
// part of each name.
constexpr char kHeader[] = "Header  ";
constexpr char kFileHdr[] = "FileHdr ";
constexpr char kPrevwInf[] = "PrevwInf";
constexpr char kImageInf[] = "ImageInf";
constexpr char kSoundInf[] = "SoundInf";
constexpr char kSequence[] = "Sequence";
constexpr char kCpyright[] = "cpyright";
constexpr char kDescript[] = "descript";
constexpr char kStream[] = "Stream  ";
constexpr char kPalette[] = "Palette ";
constexpr char kImageFrm[] = "ImageFrm";

bool IsRecord(const NLCRecordFrame* frame, const char* identifier) {
    return std::memcmp(frame->identifier, identifier, 8) == 0;
}

} // namespace

const char* const VQBFile::kMessageHeaderUnreadable = "VQB ファイルヘッダを読み込めませんでした。";
const char* const VQBFile::kMessageBadVersion = "VQB ファイルバージョンが不正です。";
const char* const VQBFile::kMessageNoImageInfo = "画像情報ヘッダが見つかりませんでした。";

VQBFile::VQBFile() = default;

VQBFile::~VQBFile() {
    // The container must be left before the members it reads into go away.
    Close();
    ClearHeaders();
}

void VQBFile::ClearHeaders() {
    readFlags_ = 0;
    fileHeader_ = VQBFileHeader{};
    std::memset(previewInfo_, 0, sizeof previewInfo_);
    imageInfo_ = VQBImageInfo{};
    std::memset(imageInfoBytes_, 0, sizeof imageInfoBytes_);
    std::memset(soundInfo_, 0, sizeof soundInfo_);
    std::memset(palette_, 0, sizeof palette_);
    copyright_.Empty();
    description_.Empty();
    // This frees the table GetSequence hands out, so a pointer obtained earlier dies with the next
    // Open or the destructor.
    if (sequence_ != nullptr) {
        kbxHeapFree(nullptr, sequence_, 0);
        sequence_ = nullptr;
    }
    sequenceCount_ = 0;
}

// The table stays owned by this object. The result is null with a count of 0 both for a missing
// and for an empty "Sequence" record; only the kReadSequence flag tells them apart.
const VQBSequenceEntry* VQBFile::GetSequence(std::uint32_t* count) const {
    if (count != nullptr) {
        *count = sequenceCount_;
    }
    return sequence_;
}

KBXError VQBFile::Open(KBXFileObject* file, std::int32_t depth) {
    ClearHeaders();
    // The null header forces read mode, even for a file object whose access word says it was
    // created new.
    KBXError result = NLCFile::Open(file, nullptr);
    if (result != kbxErrorSuccess || depth <= kDepthContainer) {
        return result;
    }

    // The search skips whatever precedes "FileHdr " inside "Header  ", and ReadHeaderRecords does
    // not return to it.
    if ((result = EnterRecord(kHeader)) != kbxErrorSuccess ||
        (result = EnterRecord(kFileHdr)) != kbxErrorSuccess) {
        return result;
    }
    std::uint8_t bytes[VQBFileHeader::kSize];
    if (Read(bytes, sizeof bytes) < sizeof bytes) {
        return kbxErrorFromMessage(kMessageHeaderUnreadable);
    }
    fileHeader_ = VQBFileHeader::FromBytes(bytes);
    (void)LeaveRecord();
    // Set before the version check, so the flag stays set even when the version is refused.
    readFlags_ |= kReadFileHeader;
    if (fileHeader_.version > VQBFileHeader::kVersion) {
        return kbxErrorFromMessage(kMessageBadVersion);
    }

    if ((result = ReadHeaderRecords()) != kbxErrorSuccess) {
        return result;
    }
    // Here the root record is current again, positioned just behind "Header  ".
    if (depth == kDepthHeader) {
        return kbxErrorSuccess;
    }
    if ((result = EnterRecord(kStream)) != kbxErrorSuccess || depth == kDepthStream) {
        return result;
    }
    return FindFirstFrame();
}

KBXError VQBFile::ReadHeaderRecords() {
    // A null identifier accepts any record, so unknown ones are entered and left unread. The loop
    // ends at the first failed entry, normally the end of "Header  ".
    while (EnterRecord(nullptr) == kbxErrorSuccess) {
        const NLCRecordFrame* record = GetCurrentRecord();
        if (IsRecord(record, kPrevwInf)) {
            // A record shorter than the structure leaves the flag clear, though some bytes may
            // have been copied. Surplus bytes in a longer one are skipped by LeaveRecord.
            if (Read(previewInfo_, VQBImageInfo::kSize) == VQBImageInfo::kSize) {
                readFlags_ |= kReadPreviewInfo;
            }
        } else if (IsRecord(record, kImageInf)) {
            if (Read(imageInfoBytes_, VQBImageInfo::kSize) == VQBImageInfo::kSize) {
                imageInfo_ = VQBImageInfo::FromBytes(imageInfoBytes_);
                readFlags_ |= kReadImageInfo;
            }
        } else if (IsRecord(record, kSoundInf)) {
            if (Read(soundInfo_, kSoundInfoSize) == kSoundInfoSize) {
                readFlags_ |= kReadSoundInfo;
            }
        } else if (IsRecord(record, kSequence)) {
            ReadSequence();
        } else if (IsRecord(record, kCpyright)) {
            readFlags_ |= kReadCopyright;
            ReadText(&copyright_);
        } else if (IsRecord(record, kDescript)) {
            readFlags_ |= kReadDescription;
            ReadText(&description_);
        }
        (void)LeaveRecord();
    }
    (void)LeaveRecord(); // "Header  "
    // Image or sound information alone is enough; a preview record does not count.
    if ((readFlags_ & (kReadImageInfo | kReadSoundInfo)) == 0) {
        return kbxErrorFromMessage(kMessageNoImageInfo);
    }
    return kbxErrorSuccess;
}

void VQBFile::ReadSequence() {
    // A second "Sequence" replaces the first rather than leaking it.
    if (sequence_ != nullptr) {
        kbxHeapFree(nullptr, sequence_, 0);
        sequence_ = nullptr;
        sequenceCount_ = 0;
    }
    // Cleared first so that a failed read of a second table does not keep the first one's flag.
    readFlags_ &= ~kReadSequence;
    // The record length is bounded by the data the file really holds (the container
    // refuses larger ones), so the table never outgrows the file.
    const std::uint32_t count = GetLength() / 8;
    if (count == 0) {
        readFlags_ |= kReadSequence;
        return;
    }
    // Rounds down to whole entries: a 20-byte record gives 2 entries and 16 bytes, and the last 4
    // are ignored.
    const std::uint32_t bytes = count * 8;
    auto* raw = static_cast<std::uint8_t*>(kbxHeapAllocate(nullptr, bytes, 0));
    if (raw == nullptr) {
        return;
    }
    if (Read(raw, bytes) < bytes) {
        // A partly filled table would hand out bytes nobody wrote.
        kbxHeapFree(nullptr, raw, 0);
        return;
    }
    // The table is decoded in place: each 8-byte entry becomes its two host words.
    auto* entries = reinterpret_cast<VQBSequenceEntry*>(raw);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Both words are loaded before either is stored, because the entry overwrites the bytes
        // they come from.
        const std::uint32_t frame = LoadLittle32(raw + i * 8);
        const std::uint32_t steps = LoadLittle32(raw + i * 8 + 4);
        entries[i].frameIndex = frame;
        entries[i].displayCount = steps;
    }
    sequence_ = entries;
    sequenceCount_ = count;
    readFlags_ |= kReadSequence;
}

void VQBFile::ReadText(EWideString* text) {
    text->Empty();
    const std::uint32_t length = GetLength();
    if (length == 0) {
        return;
    }
    auto* raw = static_cast<std::uint8_t*>(kbxHeapAllocate(nullptr, length, 0));
    if (raw == nullptr) {
        return;
    }
    // Decoding uses the count actually read, since the buffer is not zeroed and a short read
    // leaves its tail undefined.
    const std::uint32_t got = Read(raw, length);
    // FF FE marks UTF-16 little-endian; anything else is taken as Shift-JIS. An odd last byte is
    // dropped: FF FE 41 00 42 00 43 gives "AB".
    if (got >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
        const std::uint32_t units = (got - 2) / 2;
        if (text->SetLength(units)) {
            char16_t* out = text->GetBuffer();
            for (std::uint32_t i = 0; i < units; ++i) {
                out[i] = static_cast<char16_t>(raw[2 + 2 * i] | raw[3 + 2 * i] << 8);
            }
        }
    } else {
        (void)text->AssignShiftJis(reinterpret_cast<const char*>(raw), got);
    }
    kbxHeapFree(nullptr, raw, 0);
}

KBXError VQBFile::FindFirstFrame() {
    // On success the frame record stays current with its data unread. When the stream runs out,
    // the error from EnterRecord is returned and "Stream  " stays current.
    for (;;) {
        const KBXError result = EnterRecord(nullptr);
        if (result != kbxErrorSuccess) {
            return result;
        }
        const NLCRecordFrame* record = GetCurrentRecord();
        if (IsRecord(record, kImageFrm)) {
            return kbxErrorSuccess;
        }
        if (IsRecord(record, kPalette)) {
            std::memset(palette_, 0, sizeof palette_);
            // Zeroed so that a short palette leaves its missing entries 0: 12 bytes fill entries 0
            // to 2. A later palette ahead of the frame replaces the whole table.
            std::uint8_t bytes[kPaletteEntries * 4] = {};
            (void)Read(bytes, sizeof bytes);
            for (std::uint32_t i = 0; i < kPaletteEntries; ++i) {
                palette_[i] = LoadLittle32(bytes + i * 4);
            }
            readFlags_ |= kReadPalette;
        }
        (void)LeaveRecord();
    }
}
