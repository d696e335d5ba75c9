/*
 * Keeps a heap block of pointers in which count_ slots are in use and capacity_ slots exist.
 * Inserts and RemoveAt go through SetSize, which calls ResizeStorage when the block is absent or
 * too small and sets new slots to null. Since growth can move the block, a pointer taken from
 * GetData must not be kept across it.
 */
#include "foundation/ptr_array.h"

#include "foundation/heap.h"

#include <cstring>

EPtrArray::~EPtrArray() {
    EPtrArray::FreeStorage();
}

bool EPtrArray::ResizeStorage(std::uint32_t n) {
    // Byte counts are 32-bit, so with 8-byte pointers more than 536870911 slots are refused before
    // the cast can cut the product short.
    if (n > UINT32_MAX / sizeof(void*)) {
        return false;
    }
    const auto bytes = static_cast<std::uint32_t>(n * sizeof(void*));
    void* p = elements_ == nullptr ? kbxHeapAllocate(nullptr, bytes, 0)
                                   : kbxHeapReallocate(nullptr, elements_, bytes, 0);
    if (p == nullptr) {
        return false;
    }
    elements_ = static_cast<void**>(p);
    capacity_ = n;
    return true;
}

void EPtrArray::FreeStorage() {
    if (elements_ != nullptr) {
        kbxHeapFree(nullptr, elements_, 0);
    }
    elements_ = nullptr;
    capacity_ = 0;
}

bool EPtrArray::SetSize(std::uint32_t count, std::uint32_t step) {
    if (step != 0) {
        step_ = step;
    }
    // Without any step the array grows by half its old count: going from 10 to 11 gives a step of
    // 5 and 11 - 1 + 5 = 15 slots.
    std::uint32_t use = step != 0 ? step : step_ != 0 ? step_ : count_ / 2;
    if (use == 0) {
        use = 1;
    }
    if (elements_ == nullptr || count > capacity_) {
        const std::uint64_t slots = std::uint64_t{count} - count % use + use;
        if (slots > UINT32_MAX || !ResizeStorage(static_cast<std::uint32_t>(slots))) {
            return false;
        }
    }
    // Slots given up by an earlier shrink still hold old pointers, so they are cleared again here.
    if (count > count_) {
        std::memset(elements_ + count_, 0, (count - count_) * sizeof(void*));
    }
    count_ = count;
    return true;
}

bool EPtrArray::Reserve(std::uint32_t n, std::uint32_t step) {
    if (step != 0) {
        step_ = step;
    }
    if (n >= count_) {
        return ResizeStorage(n);
    }
    return true;
}

bool EPtrArray::InsertAt(std::uint32_t index, void* element) {
    const std::uint32_t old = count_;
    if (index >= old) {
        if (index == UINT32_MAX || !SetSize(index + 1)) {
            return false;
        }
    } else {
        if (!SetSize(old + 1)) {
            return false;
        }
        std::memmove(elements_ + index + 1, elements_ + index, (old - index) * sizeof(void*));
    }
    elements_[index] = element;
    return true;
}

void EPtrArray::RemoveAt(std::uint32_t index, std::uint32_t n) {
    if (index >= count_) {
        return;
    }
    if (n > count_ - index) {
        n = count_ - index;
    }
    if (n == 0) {
        return;
    }
    // Removing 2 at index 1 of 6 moves the 3 pointers from slot 3 down to slot 1 and leaves a
    // count of 4.
    std::memmove(elements_ + index, elements_ + index + n, (count_ - index - n) * sizeof(void*));
    SetSize(count_ - n);
}

void EPtrArray::RemoveAll() {
    FreeStorage();
    // FreeStorage leaves count_ alone, so it must be cleared here.
    count_ = 0;
}

bool EPtrArray::InsertArray(std::uint32_t index, const EPtrArray& other, std::uint32_t first,
                            std::uint32_t n) {
    if (first >= other.count_) {
        return true;
    }
    // Comparing with the remainder avoids the overflow of first + n, which the default n could
    // cause.
    if (n > other.count_ - first) {
        n = other.count_ - first;
    }
    if (n == 0) {
        return true;
    }
    const std::uint32_t old = count_;
    if (std::uint64_t{old} + n > UINT32_MAX || !SetSize(old + n)) {
        return false;
    }
    // Index beyond the old end: the gap stays null and the copy lands at the index.
    if (index < old) {
        std::memmove(elements_ + index + n, elements_ + index, (old - index) * sizeof(void*));
    } else if (index + std::uint64_t{n} > count_) {
        if (!SetSize(index + n)) {
            return false;
        }
    }
    // `other` may be this array; its storage may have moved, so read it only now.
    std::memmove(elements_ + index, other.elements_ + first, n * sizeof(void*));
    return true;
}
