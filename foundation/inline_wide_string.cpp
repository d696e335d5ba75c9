/*
 * Holds text in lent memory until its first resize, then on the global heap. The constructor
 * chooses the starting place, and afterwards comparing storage_ with room_ decides whether a call
 * is handled here or by the base. Unlike a move to the heap, nothing here ever leads back to the
 * room.
 */
#include "foundation/inline_wide_string.h"

#include "foundation/heap.h"

#include <cstring>

EInlineWideString::EInlineWideString(char16_t* room, std::uint32_t roomUnits, const char16_t* text,
                                     std::uint32_t n)
    : EWideString(NoStorage{}) {
    if (text == nullptr) {
        n = 0;
    }
    // The strict test leaves a unit for the NUL: a room of 8 units takes at most 7 of text.
    if (room != nullptr && n < roomUnits) {
        if (n != 0) {
            std::memcpy(room, text, n * sizeof(char16_t));
        }
        room[n] = 0;
        room_ = room;
        storage_ = room;
        length_ = n;
        capacity_ = roomUnits;
        return;
    }
    (void)AssignUnits(n != 0 ? text : u"", n); // a heap block of the usual capacity
}

EInlineWideString::~EInlineWideString() {
    // The base destructor frees only heap storage.
    if (IsInline()) {
        storage_ = nullptr;
        length_ = 0;
        capacity_ = 0;
    }
}

bool EInlineWideString::ResizeStorage(std::uint32_t n) {
    if (!IsInline()) {
        return EWideString::ResizeStorage(n);
    }
    // Zero is refused because even an empty text needs a unit for its NUL, and n - 1 below would
    // wrap.
    if (n == 0 || n > UINT32_MAX / sizeof(char16_t)) {
        return false;
    }
    auto* block = static_cast<char16_t*>(
        kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(n * sizeof(char16_t)), 0));
    if (block == nullptr) {
        return false;
    }
    // Contents up to n - 1 units survive, as a reallocation would keep them.
    const std::uint32_t keep = length_ < n ? length_ : n - 1;
    // With length_ 10 and n 4, three units are copied and the NUL goes into block[3].
    std::memcpy(block, storage_, keep * sizeof(char16_t));
    block[keep] = 0;
    storage_ = block;
    length_ = keep;
    capacity_ = n;
    return true;
}

void EInlineWideString::FreeStorage() {
    if (!IsInline()) {
        EWideString::FreeStorage();
        return;
    }
    storage_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}
