#pragma once
// ZEKImage: the library object that presents one ZEKImageInfo and knows whether it
// owns it (a borrowed record, a view it allocated, or a full image block).
#include <cstdint>

#include "foundation/error.h"
#include "foundation/object.h"
#include "graphics/image_info.h"

class KBXFileObject;

class ZEKImage : public KBXObject {
    KBX_DECLARE_CLASS("ZEKImage", KBXObject)

public:
    // What the object frees in Release.
    enum Ownership : std::int32_t {
        kBorrowed = 0, // nothing
        kView = 1,     // a view record allocated with new
        kFullImage = 2 // a full image block (DeleteImageBuffer)
    };

    ZEKImage() = default;
    ~ZEKImage() override;
    ZEKImage(const ZEKImage&) = delete;
    ZEKImage& operator=(const ZEKImage&) = delete;

    // Slot 4: releases, then presents `info` without owning it. Returns 0.
    virtual KBXError AttachImage(ZEKImageInfo* info);
    // Slot 5: releases, then presents a new view onto `rect` (inclusive) of `image`,
    // or onto all of it without a rectangle. Returns MakeImageView's result (1: the
    // rectangle misses the image, nothing presented), or 1 when memory runs out.
    virtual KBXError AttachView(const ZEKImageInfo* image, const ZEKRect* rect);
    // Slot 6: releases, then owns a new full image (CreateImageBuffer). 1 when it
    // cannot be created.
    virtual KBXError CreateImage(std::uint32_t format, std::int32_t width, std::int32_t height,
                                 std::int32_t bitsPerPixel, std::uint32_t flags);
    // Slot 7: releases, then owns a copy of `image` (DuplicateImageBuffer). 1 when it
    // cannot be made.
    virtual KBXError CreateCopy(const ZEKImageInfo* image, std::uint32_t flags);
    // Slot 8: releases, then reads the first picture of a raster image file from
    // `file` (borrowed) into a full image it owns, seen top row first (24-bit
    // pictures become 32-bit). Returns 0; "画像ファイルを開けませんでした。" when the
    // file is no raster image file; "未対応の画像フォーマットです。" when the decoder
    // refuses the image information header or the picture is over the pixel limit
    // (2^27); "画像の展開に失敗しました。" when decoding fails. After a failure the
    // object presents nothing. Hostile files are safe.
    virtual KBXError ReadFile(KBXFileObject* file);
    // Slot 9: frees what is owned; the object then presents nothing. Returns 0.
    virtual KBXError Release();

    // Writes the presented picture as a raster image file on `file` (borrowed,
    // created new): lossless, entropy code `code` (0 or less gamma runs, 1 adaptive
    // Huffman, 2 or more adaptive arithmetic), blocking degree 3, its palette when
    // it has one. The file stores the bottom row first, or with `flags` bit 0 the top
    // row first (a negative header height); both read back as the same picture.
    // `parameters` are those of the lossy encoder, which this library does not have:
    // anything but null is refused (kbxErrorNotImplemented). Returns 0, 1 without a
    // picture or when the writer refuses a step, or the writer's message.
    [[nodiscard]] KBXError WriteImageFile(KBXFileObject* file, std::int32_t code,
                                          std::uint32_t flags, const void* parameters = nullptr);

    ZEKImageInfo* GetInfo() const { return info_; }
    Ownership GetOwnership() const { return ownership_; }

protected:
    ZEKImageInfo* info_ = nullptr;
    Ownership ownership_ = kBorrowed;
};
