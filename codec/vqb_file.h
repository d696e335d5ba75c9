#pragma once
// VQBFile: a raster image file (.vqb, also the "txtimage" records of model files)
// opened for reading. Open reads every header record into the object and stops at
// the requested depth, so that the decoder can read the first frame straight from
// this container. The record tree and the header layouts are drawn in
// codec/vqb_records.h.
#include <cstdint>

#include "codec/nlc_file.h"
#include "codec/vqb_records.h"
#include "foundation/wide_string.h"

class VQBFile : public NLCFile {
    KBX_DECLARE_CLASS("VQBFile", NLCFile)

public:
    // Read flags: which header records arrived complete.
    static constexpr std::uint32_t kReadFileHeader = 0x01;  // "FileHdr "
    static constexpr std::uint32_t kReadPreviewInfo = 0x02; // "PrevwInf"
    static constexpr std::uint32_t kReadImageInfo = 0x04;   // "ImageInf"
    static constexpr std::uint32_t kReadSoundInfo = 0x08;   // "SoundInf"
    static constexpr std::uint32_t kReadCopyright = 0x10;   // "cpyright"
    static constexpr std::uint32_t kReadDescription = 0x20; // "descript"
    static constexpr std::uint32_t kReadPalette = 0x40;     // a "Palette " in the stream
    static constexpr std::uint32_t kReadSequence = 0x80;    // "Sequence"

    static constexpr std::uint32_t kSoundInfoSize = 40;
    static constexpr std::uint32_t kPaletteEntries = 256;

    // Depths of Open.
    static constexpr std::int32_t kDepthContainer = 0; // the container only
    static constexpr std::int32_t kDepthHeader = 1;    // header records read, "Header  " left
    static constexpr std::int32_t kDepthStream = 2;    // inside "Stream  "
    static constexpr std::int32_t kDepthFrame = 3;     // inside the first "ImageFrm"

    // Messages Open returns (as KBXError message addresses).
    static const char* const kMessageHeaderUnreadable; // "FileHdr " shorter than 20 bytes
    static const char* const kMessageBadVersion;       // version above 0x00020100
    static const char* const kMessageNoImageInfo;      // neither "ImageInf" nor "SoundInf"

    VQBFile();
    // Frees the sequence table; NLCFile's destructor closes the container.
    ~VQBFile() override;

    using NLCFile::Open;
    // Clears what an earlier Open read, opens the container on `file` (borrowed)
    // for reading and reads down to `depth` (0 to 3; larger values act as 3,
    // negative ones as 0). Returns kbxErrorSuccess; kbxErrorGeneral from the
    // container (bad header, a missing record, a stream without "ImageFrm"); or
    // one of the three messages above. After a failure the container stays open
    // as far as it got and the caller closes it. Hostile input is safe: record
    // lengths are bounded by the enclosing record before anything is allocated.
    [[nodiscard]] KBXError Open(KBXFileObject* file, std::int32_t depth);

    std::uint32_t GetReadFlags() const { return readFlags_; }
    // The "FileHdr " record (zero when it was not read).
    const VQBFileHeader& GetImageFileHeader() const { return fileHeader_; }
    // The 68 bytes of "PrevwInf", kept as read (zero when not read).
    const std::uint8_t* GetPreviewInfo() const { return previewInfo_; }
    // "ImageInf", decoded, and its 68 bytes as read.
    const VQBImageInfo& GetImageInfo() const { return imageInfo_; }
    const std::uint8_t* GetImageInfoBytes() const { return imageInfoBytes_; }
    // The 40 bytes of "SoundInf", kept as read.
    const std::uint8_t* GetSoundInfo() const { return soundInfo_; }
    // The last "Palette " met before the first frame: 256 colour words 0x00RRGGBB
    // (entries the record did not fill are 0).
    const std::uint32_t* GetPalette() const { return palette_; }
    // The rights notice and the description texts (empty when absent).
    const EWideString& GetCopyright() const { return copyright_; }
    const EWideString& GetDescription() const { return description_; }
    // The display sequence (owned by the file object; null when there is none) and,
    // through `count` when given, its entry count.
    const VQBSequenceEntry* GetSequence(std::uint32_t* count) const;

private:
    void ClearHeaders();
    KBXError ReadHeaderRecords();
    void ReadSequence();
    void ReadText(EWideString* text);
    KBXError FindFirstFrame();

    std::uint32_t readFlags_ = 0;
    VQBFileHeader fileHeader_;
    std::uint8_t previewInfo_[VQBImageInfo::kSize] = {};
    VQBImageInfo imageInfo_;
    std::uint8_t imageInfoBytes_[VQBImageInfo::kSize] = {};
    std::uint8_t soundInfo_[kSoundInfoSize] = {};
    std::uint32_t palette_[kPaletteEntries] = {};
    EWideString copyright_;
    EWideString description_;
    std::uint32_t sequenceCount_ = 0;
    VQBSequenceEntry* sequence_ = nullptr; // global heap, owned
};
