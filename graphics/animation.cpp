/*
 * Holds the decoded frames and their display order, and lends one frame at a time to the base
 * class as the presented image. A display step is looked up in sequence_, which gives an index
 * into frames_, and SetCurrentStep puts that frame into info_. frames_ owns the images while info_
 * only borrows one, so the base release does not free a frame.
 */
#include "graphics/animation.h"

ZEKAnimation::~ZEKAnimation() {
    static_cast<void>(ZEKAnimation::Release());
}

KBXError ZEKAnimation::Release() {
    for (std::uint32_t i = 0; i < frames_.GetCount(); ++i) {
        if (auto* frame = static_cast<ZEKImageInfo*>(frames_.GetAt(i))) {
            static_cast<void>(DeleteImageBuffer(frame));
        }
    }
    frames_.RemoveAll();
    frames_.FreeStorage();
    sequence_.RemoveAll();
    sequence_.FreeStorage();
    totalTime_ = 0;
    currentStep_ = 0;
    hotSpotX_ = 0;
    hotSpotY_ = 0;
    // A presented frame is already deleted by now; as it is only borrowed, the base release
    // forgets the pointer and does not free it twice.
    return ZEKImage::Release();
}

std::uint32_t ZEKAnimation::GetFrameIndex(std::uint32_t step) const {
    const std::uint32_t n = sequence_.GetCount();
    if (n == 0) {
        return 0;
    }
    // The slot holds the index itself, not an address. With a sequence of 3 steps, step 4 reads
    // slot 4 % 3 = 1.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(sequence_.GetAt(step % n)));
}

KBXError ZEKAnimation::SetCurrentStep(std::uint32_t step) {
    const std::uint32_t index = GetFrameIndex(step);
    ZEKImageInfo* frame = GetFrame(index);
    if (frame == nullptr) {
        return kbxErrorGeneral;
    }
    // The frames stay: only the presented record changes (ZEKImage's own release,
    // not this class's, which would free them).
    static_cast<void>(ZEKImage::Release());
    info_ = frame;
    ownership_ = kBorrowed;
    currentStep_ = step;
    return kbxErrorSuccess;
}

ZEKImageInfo* ZEKAnimation::GetFrame(std::uint32_t index) const {
    return index < frames_.GetCount() ? static_cast<ZEKImageInfo*>(frames_.GetAt(index)) : nullptr;
}

bool ZEKAnimation::AppendFrame(ZEKImageInfo* frame) {
    if (!frames_.Add(frame)) {
        if (frame != nullptr) {
            static_cast<void>(DeleteImageBuffer(frame));
        }
        return false;
    }
    return true;
}

bool ZEKAnimation::AppendStep(std::uint32_t index) {
    return sequence_.Add(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
}

void ZEKAnimation::ReplaceFrame(std::uint32_t index, ZEKImageInfo* frame) {
    auto* old = static_cast<ZEKImageInfo*>(frames_.GetAt(index));
    // The presented pointer moves to the new frame before the old one is deleted, so it is not
    // left on freed memory.
    if (old == info_) {
        info_ = frame;
    }
    frames_.SetAt(index, frame);
    if (old != nullptr) {
        static_cast<void>(DeleteImageBuffer(old));
    }
}
