/*
 * Keeps one image record together with a note of how to free it. Each method that presents
 * something calls Release first and sets ownership_ to an owning value only once the new record
 * exists, so a failed call leaves the object empty. Release is virtual, so in a derived class
 * these calls drop that class's data too.
 */
#include "graphics/image.h"

#include "foundation/heap.h"

ZEKImage::~ZEKImage() {
    static_cast<void>(ZEKImage::Release());
}

KBXError ZEKImage::AttachImage(ZEKImageInfo* info) {
    static_cast<void>(Release());
    info_ = info;
    ownership_ = kBorrowed;
    return kbxErrorSuccess;
}

KBXError ZEKImage::AttachView(const ZEKImageInfo* image, const ZEKRect* rect) {
    static_cast<void>(Release());
    if (image == nullptr) {
        return kbxErrorGeneral;
    }
    ZEKTransferRect area{0, 0, image->width, image->height};
    if (rect != nullptr) {
        // Both edges belong to the rectangle: left 10 and right 19 give a width of 10.
        area = {rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1};
    }
    // View records come from the global heap, as the object itself does.
    auto* view = static_cast<ZEKImageInfo*>(
        kbxHeapAllocate(nullptr, sizeof(ZEKImageInfo), KBX_HEAP_ZERO_MEMORY));
    if (view == nullptr) {
        return kbxErrorGeneral;
    }
    const std::int32_t result = MakeImageView(view, image, area);
    if (result != 0) {
        // The view is not in info_ yet, so Release could not free it later.
        kbxHeapFree(nullptr, view, 0);
        return result;
    }
    info_ = view;
    ownership_ = kView;
    return kbxErrorSuccess;
}

KBXError ZEKImage::CreateImage(std::uint32_t format, std::int32_t width, std::int32_t height,
                               std::int32_t bitsPerPixel, std::uint32_t flags) {
    static_cast<void>(Release());
    info_ = CreateImageBuffer(format, width, height, bitsPerPixel, flags);
    if (info_ == nullptr) {
        return kbxErrorGeneral;
    }
    ownership_ = kFullImage;
    return kbxErrorSuccess;
}

KBXError ZEKImage::CreateCopy(const ZEKImageInfo* image, std::uint32_t flags) {
    static_cast<void>(Release());
    // The source must not be an image this object owns, since Release has already freed that.
    info_ = DuplicateImageBuffer(image, flags);
    if (info_ == nullptr) {
        return kbxErrorGeneral;
    }
    ownership_ = kFullImage;
    return kbxErrorSuccess;
}

KBXError ZEKImage::Release() {
    if (info_ != nullptr) {
        if (ownership_ == kView) {
            // Only the record is freed, on the heap AttachView took it from.
            kbxHeapFree(nullptr, info_, 0);
        } else if (ownership_ == kFullImage) {
            static_cast<void>(DeleteImageBuffer(info_));
        }
    }
    // With both fields reset, a second Release, such as the destructor's, frees nothing.
    info_ = nullptr;
    ownership_ = kBorrowed;
    return kbxErrorSuccess;
}
