#pragma once
// The fixed-size header records of a raster image file (.vqb), as plain values with
// their little-endian byte forms. Shared by the reader (VQBFile), the decoder, which
// is set up from the image information header, and the writer.
//
// Record tree of an image file (identifiers are 8 raw bytes, blanks included):
//
//   root
//   +- "Header  "
//   |  +- "FileHdr "   20 bytes, must come first        (VQBFileHeader)
//   |  +- "PrevwInf"   68 bytes, kept as read
//   |  +- "ImageInf"   68 bytes                          (VQBImageInfo)
//   |  +- "SoundInf"   40 bytes, kept as read
//   |  +- "Sequence"   n x 8 bytes: frame index u32, display count u32
//   |  +- "cpyright"   text: FF FE + UTF-16LE, else Shift_JIS bytes
//   |  +- "descript"   text with tags, same encodings
//   +- "Stream  "
//      +- "Palette "   up to 256 x (blue, green, red, 0)
//      +- "ImageFrm"   an independently coded frame
//      +- "DiffeFrm"   a frame coded as the difference to the previous one
#include <cstdint>

// "FileHdr ", 20 bytes:
//   0 version u32 | 4 contents flags u32 | 8 key-frame interval u32 |
//   12 frame count u32 | 16 total display time in ms u32
struct VQBFileHeader {
    static constexpr std::uint32_t kSize = 20;
    // Written by this system; readers refuse anything newer.
    static constexpr std::uint32_t kVersion = 0x00020100;
    static constexpr std::uint32_t kHasImage = 0x001;   // bit 0: an image stream
    static constexpr std::uint32_t kHasPalette = 0x010; // bit 4: a palette was written
    static constexpr std::uint32_t kHasSound = 0x100;   // bit 8: a sound stream

    std::uint32_t version = 0;
    std::uint32_t contents = 0;
    std::uint32_t keyFrameInterval = 0; // every n-th frame independent; 0: only the first
    std::uint32_t frameCount = 0;
    std::uint32_t totalTime = 0;

    // Reads the 20 bytes at `bytes`.
    static VQBFileHeader FromBytes(const std::uint8_t* bytes);
    // Writes the 20 bytes to `bytes`.
    void ToBytes(std::uint8_t* bytes) const;
};

// "ImageInf" (and "PrevwInf"), 68 bytes:
//    0 stream version u32       4 transformation u32      8 entropy code i32
//   12 format word u32         16 width i32               20 height i32 (> 0: bottom row first)
//   24 bits per pixel u32      28 key colour u32          32 sampling u32
//   36 quantisation u64        44 bit allotment 2 x u32   52 blocking degree u32
//   56 lapped-block u32        60 frame transformation u32 64 frame degree u32
struct VQBImageInfo {
    static constexpr std::uint32_t kSize = 68;
    static constexpr std::uint32_t kVersion = 0x00020100;         // gamma run-length codes
    static constexpr std::uint32_t kVersionAdaptive = 0x00020200; // adaptive entropy codes
    static constexpr std::uint32_t kLossless = 0x03020000;
    static constexpr std::uint32_t kLossy = 0x00000005; // lapped orthogonal transform
    static constexpr std::int32_t kGammaCodes = -1;
    static constexpr std::int32_t kHuffmanCodes = -4;
    static constexpr std::int32_t kArithmeticCodes = -16;
    static constexpr std::uint32_t kSamplingFull = 0x00040404; // colour at full resolution
    static constexpr std::uint32_t kSamplingHalf = 0x00040101; // colour halved both ways

    std::uint32_t version = 0;
    std::uint32_t transformation = 0;
    std::int32_t entropyCode = 0;
    std::uint32_t format = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t keyColour = 0;
    std::uint32_t sampling = 0;
    std::uint64_t quantisation = 0;
    std::uint32_t bitAllotment[2] = {0, 0};
    std::uint32_t blockingDegree = 0; // blocks of 2^n x 2^n pixels
    std::uint32_t lappedBlock = 0;
    std::uint32_t frameTransformation = 0;
    std::uint32_t frameDegree = 0;

    // Reads the 68 bytes at `bytes`.
    static VQBImageInfo FromBytes(const std::uint8_t* bytes);
    // Writes the 68 bytes to `bytes`.
    void ToBytes(std::uint8_t* bytes) const;
};

// One step of a display sequence ("Sequence" record entries, 8 bytes each).
struct VQBSequenceEntry {
    std::uint32_t frameIndex;   // not below the frame count: frame 0
    std::uint32_t displayCount; // steps the frame is shown for
};
