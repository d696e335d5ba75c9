#pragma once
// EInlinePtrArray: an EPtrArray that may keep its slots in a room its owner
// provides (typically the tail of the owner's own heap block) for as long as they
// fit there; growing beyond the room moves them to a heap block, after which it
// behaves exactly like an EPtrArray. The room is never freed by the array. It
// reports the class name "EPtrArray".
#include "foundation/ptr_array.h"

#include <cstdint>

class EInlinePtrArray : public EPtrArray {
public:
    EInlinePtrArray() = default;
    ~EInlinePtrArray() override;
    EInlinePtrArray(const EInlinePtrArray&) = delete;
    EInlinePtrArray& operator=(const EInlinePtrArray&) = delete;

    // Lends the array a room of `slots` slots (which must outlive it), used whenever
    // the storage it needs fits there. Only for an array without storage.
    void SetRoom(void** room, std::uint32_t slots);

    // Slot 4: storage of exactly n slots, in the room when it fits there (and the
    // array is not on the heap already); contents up to n survive.
    bool ResizeStorage(std::uint32_t n) override;
    // Slot 5: forgets the room (nothing to free); otherwise as the base.
    void FreeStorage() override;

    // The room lent by SetRoom (null when none), whether in use or not.
    void** GetRoom() const { return room_; }
    // True while the slots live in the owner's room.
    bool IsInline() const { return elements_ != nullptr && elements_ == room_; }

private:
    void** room_ = nullptr;
    std::uint32_t roomSlots_ = 0;
};
