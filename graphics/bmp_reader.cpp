/*
 * Turns an uncompressed Windows bitmap into a newly created image with the top row first. Headers
 * and palette are read and checked in file order, then the claimed size is held against the pixel
 * limit and the file length, and only after that is the image allocated and filled. The caller's
 * pointer stays null until the last step, so a failed call leaves nothing to free.
 */
#include "graphics/bmp_reader.h"

#include <cstring>

#include "foundation/file_object.h"
#include "platform/imaging.h"

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

std::uint32_t Le32(const std::uint8_t* p) {
    // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of 128
    // or more shifted by 24 would not fit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool IsGreyRamp(const std::uint8_t* palette, std::uint32_t entries) {
    if (entries != 256) {
        return false;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint8_t* e = palette + i * 4;
        // The fourth byte of an entry is not compared. In such a ramp a pixel's value is its own
        // grey level, which is why the caller can mark the image as grey.
        if (e[0] != i || e[1] != i || e[2] != i) {
            return false;
        }
    }
    return true;
}

} // namespace

KBXError ReadBitmapImage(KBXFileObject* file, ZEKImageInfo** image) {
    *image = nullptr;
    if (file == nullptr) {
        return kbxErrorGeneral;
    }
    std::uint8_t header[kFileHeaderSize + kInfoHeaderSize];
    if (file->Read(header, kFileHeaderSize) != kFileHeaderSize || header[0] != 'B' ||
        header[1] != 'M' || Le16(header + 6) != 0 || Le16(header + 8) != 0) {
        return kbxErrorGeneral;
    }
    const std::uint32_t offset = Le32(header + 10);
    std::uint8_t* info = header + kFileHeaderSize;
    // The upper bound is there because the offset is later passed to Seek as a signed 32-bit
    // number.
    if (offset < kFileHeaderSize + kInfoHeaderSize || offset > 0x7FFFFFFFu ||
        file->Read(info, kInfoHeaderSize) != kInfoHeaderSize || Le32(info) != kInfoHeaderSize ||
        Le32(info + 16) != 0) {
        return kbxErrorGeneral;
    }
    const std::int32_t width = static_cast<std::int32_t>(Le32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(Le32(info + 8));
    const std::int32_t bits = Le16(info + 14);
    const std::uint32_t used = Le32(info + 32);

    std::uint32_t entries = 0;
    std::uint8_t palette[256 * 4];
    if (bits == 1 || bits == 4 || bits == 8) {
        entries = 1u << bits;
        if (used != 0) {
            // This keeps the read inside the palette array: at most 1 << 8 = 256 entries, or 1024
            // bytes.
            if (used > entries) {
                return kbxErrorGeneral;
            }
            entries = used;
        }
        if (file->Read(palette, entries * 4) != entries * 4) {
            return kbxErrorGeneral;
        }
    } else if (bits != 16 && bits != 24 && bits != 32) {
        return kbxErrorGeneral;
    }

    // A negative height stores the top row first. Sizes are checked against the
    // pixel limit and against the file before the image is made.
    if (width < 1 || height == 0 || height == INT32_MIN) {
        return kbxErrorGeneral;
    }
    const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    if (rows * static_cast<std::uint64_t>(width) > platform::kMaxPicturePixels) {
        return kbxErrorGeneral;
    }
    const std::uint64_t rowBits = static_cast<std::uint64_t>(bits) * width;
    // Rows are padded to 4 bytes, but the last one may lack its padding. Three pixels of 24 bits
    // make 72 bits, so rowBytes is 12 while the data takes 9; two such rows at offset 54 need 54 +
    // 12 + 9 = 75 bytes.
    const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    const std::uint64_t needed = offset + (rows - 1) * rowBytes + (rowBits + 7) / 8;
    if (needed > file->GetLength()) {
        return kbxErrorGeneral;
    }

    const bool indexed = entries != 0;
    ZEKImageInfo* out =
        CreateImageBuffer(indexed ? kZEKFormatPalette | kZEKColourRGB : kZEKColourRGB, width,
                          static_cast<std::int32_t>(rows), bits, 0);
    if (out == nullptr) {
        return kbxErrorGeneral;
    }
    if (indexed && out->palette != nullptr) {
        const std::uint32_t n = entries < static_cast<std::uint32_t>(out->paletteCount)
                                    ? entries
                                    : static_cast<std::uint32_t>(out->paletteCount);
        std::memcpy(out->palette, palette, n * 4);
        if (IsGreyRamp(palette, entries)) {
            out->format = kZEKColourGrey;
        }
    }
    static_cast<void>(file->Seek(static_cast<std::int32_t>(offset), KBXFileObject::kSeekBegin));
    for (std::uint64_t y = 0; y < rows; ++y) {
        // A last row without its padding reads short although its pixels are complete, so a short
        // read ends the loop and is not an error.
        if (file->Read(out->rowTable[y], static_cast<std::uint32_t>(rowBytes)) != rowBytes) {
            break;
        }
    }
    if (height > 0) {
        FlipImageRows(out);
    }
    *image = out;
    return kbxErrorSuccess;
}
