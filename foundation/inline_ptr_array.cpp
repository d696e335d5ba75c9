/*
 * Keeps pointer slots in lent memory while they fit and moves them to the global heap when they
 * outgrow it. Comparing elements_ with room_ is what tells the two cases apart, so no other flag
 * needs updating. The room stays remembered after a move or release and can serve again once
 * elements_ is null.
 */
#include "foundation/inline_ptr_array.h"

#include "foundation/heap.h"

#include <cstring>

EInlinePtrArray::~EInlinePtrArray() {
    // The base destructor frees only heap storage.
    if (IsInline()) {
        elements_ = nullptr;
        capacity_ = 0;
    }
}

void EInlinePtrArray::SetRoom(void** room, std::uint32_t slots) {
    if (elements_ == nullptr) {
        room_ = room;
        roomSlots_ = room != nullptr ? slots : 0;
    }
}

bool EInlinePtrArray::ResizeStorage(std::uint32_t n) {
    // Resizing within the room changes only capacity_; slots already on the heap stay there even
    // if n would fit the room.
    if ((elements_ == nullptr || IsInline()) && room_ != nullptr && n <= roomSlots_) {
        elements_ = room_;
        capacity_ = n;
        return true;
    }
    if (!IsInline()) {
        return EPtrArray::ResizeStorage(n);
    }
    if (n > UINT32_MAX / sizeof(void*)) {
        return false;
    }
    auto* block = static_cast<void**>(
        kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(n * sizeof(void*)), 0));
    if (block == nullptr) {
        return false;
    }
    const std::uint32_t keep = count_ < n ? count_ : n;
    std::memcpy(block, elements_, keep * sizeof(void*));
    elements_ = block;
    capacity_ = n;
    return true;
}

void EInlinePtrArray::FreeStorage() {
    if (!IsInline()) {
        EPtrArray::FreeStorage();
        return;
    }
    elements_ = nullptr;
    capacity_ = 0;
}
