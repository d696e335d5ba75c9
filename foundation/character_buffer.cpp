/*
 * Manages the heap block behind the strings through three fields: the block, the length and the
 * capacity. While there is a block, the length stays below the capacity and a NUL stands at the
 * length. SetLength and AppendUnits grow the block through ResizeStorage, whereas AssignUnits and
 * CopyUnits fill a new block first and then swap it in, so that a failed allocation leaves the old
 * text alone.
 */
#include "foundation/character_buffer.h"

#include "foundation/heap.h"

#include <cstring>

namespace {

// Largest character count whose block size (count * unit size) fits the heap's
// 32-bit sizes.
template <class Char> constexpr std::uint64_t kMaxUnits = UINT32_MAX / sizeof(Char);

// n + n/2 + 1, or 0 when that does not fit a block.
template <class Char> std::uint32_t GrownCapacity(std::uint64_t n) {
    // Computed in 64 bits so that a large n cannot wrap. 10 characters give 10 + 5 + 1 = 16.
    const std::uint64_t want = n + n / 2 + 1;
    return want > kMaxUnits<Char> ? 0 : static_cast<std::uint32_t>(want);
}

template <class Char> Char* AllocateUnits(std::uint32_t n) {
    // Zero is how GrownCapacity reports a size that does not fit, so AssignUnits can pass its
    // result on unchecked.
    if (n == 0 || n > kMaxUnits<Char>) {
        return nullptr;
    }
    return static_cast<Char*>(
        kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(n * sizeof(Char)), 0));
}

} // namespace

template <class Char> ECharacterBuffer<Char>::~ECharacterBuffer() {
    ECharacterBuffer::FreeStorage();
}

template <class Char> bool ECharacterBuffer<Char>::ResizeStorage(std::uint32_t n) {
    if (n == 0 || n > kMaxUnits<Char>) {
        return false;
    }
    const auto bytes = static_cast<std::uint32_t>(n * sizeof(Char));
    const bool fresh = storage_ == nullptr;
    void* p =
        fresh ? kbxHeapAllocate(nullptr, bytes, 0) : kbxHeapReallocate(nullptr, storage_, bytes, 0);
    // The fields still describe the old block at this point, so a failure changes nothing.
    if (p == nullptr) {
        return false;
    }
    storage_ = static_cast<Char*>(p);
    capacity_ = n;
    // A fresh block holds no text yet and starts at length 0. Shrinking cuts the text: length 10
    // resized to 8 characters becomes length 7, with the NUL at index 7.
    if (fresh || length_ >= n) {
        length_ = fresh ? 0 : n - 1;
    }
    storage_[length_] = 0;
    return true;
}

template <class Char> void ECharacterBuffer<Char>::FreeStorage() {
    if (storage_ != nullptr) {
        kbxHeapFree(nullptr, storage_, 0);
    }
    storage_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

template <class Char> const Char* ECharacterBuffer<Char>::GetText() const {
    static const Char empty[1] = {0};
    return storage_ != nullptr ? storage_ : empty;
}

template <class Char> bool ECharacterBuffer<Char>::SetLength(std::uint32_t n) {
    // n + 1 would wrap to 0 for this value.
    if (n == UINT32_MAX) {
        return false;
    }
    // The extra character is for the NUL. A smaller n keeps the block as it is.
    if ((storage_ == nullptr || capacity_ < n + 1) && !ResizeStorage(n + 1)) {
        return false;
    }
    length_ = n;
    storage_[n] = 0;
    return true;
}

template <class Char> void ECharacterBuffer<Char>::Empty() {
    length_ = 0;
    if (storage_ != nullptr) {
        storage_[0] = 0;
    }
}

template <class Char> std::uint32_t ECharacterBuffer<Char>::CountUnits(const Char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t n = 0;
    while (text[n] != 0 && n < UINT32_MAX) {
        ++n;
    }
    return n;
}

template <class Char> bool ECharacterBuffer<Char>::AssignUnits(const Char* text, std::uint32_t n) {
    const std::uint32_t capacity = GrownCapacity<Char>(n);
    // A fresh block, so that a source inside this string stays readable while
    // it is copied.
    Char* block = AllocateUnits<Char>(capacity);
    if (block == nullptr) {
        return false;
    }
    if (n != 0) {
        std::memcpy(block, text, n * sizeof(Char));
    }
    block[n] = 0;
    // The old block is released only after the copy, because `text` may point into it.
    FreeStorage();
    storage_ = block;
    length_ = n;
    capacity_ = capacity;
    return true;
}

template <class Char> bool ECharacterBuffer<Char>::AppendUnits(const Char* text, std::uint32_t n) {
    if (storage_ == nullptr && n != 0) {
        // Straight to the size the append rule gives an empty string of capacity 1.
        const std::uint32_t capacity = GrownCapacity<Char>(n);
        if (capacity == 0 || !ResizeStorage(capacity)) {
            return false;
        }
    }
    EnsureStorage();
    if (storage_ == nullptr) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Added in 64 bits, so that two large lengths cannot wrap to a small one.
    const std::uint64_t newLength = std::uint64_t{length_} + n;
    // The source may lie inside the storage that the resize is about to move.
    const bool inside = text >= storage_ && text < storage_ + capacity_;
    const std::size_t offset = inside ? static_cast<std::size_t>(text - storage_) : 0;
    // Equality also grows, because the NUL needs a place: with capacity 7 and length 4, adding 3
    // gives 7 and resizes to 7 + 3 + 1 = 11.
    if (newLength >= capacity_) {
        const std::uint32_t capacity = GrownCapacity<Char>(newLength);
        if (capacity == 0 || !ResizeStorage(capacity)) {
            return false;
        }
        // The resize kept the old characters at the same offsets, so the source is found again in
        // the new block.
        if (inside) {
            text = storage_ + offset;
        }
    }
    std::memmove(storage_ + length_, text, n * sizeof(Char));
    length_ = static_cast<std::uint32_t>(newLength);
    storage_[length_] = 0;
    return true;
}

template <class Char> bool ECharacterBuffer<Char>::CopyUnits(const ECharacterBuffer& other) {
    if (&other == this) {
        return true;
    }
    // A source without storage has capacity 0 and length 0; the copy then gets one character for
    // the NUL.
    const std::uint32_t capacity =
        other.capacity_ > other.length_ ? other.capacity_ : other.length_ + 1;
    Char* block = AllocateUnits<Char>(capacity);
    if (block == nullptr) {
        return false;
    }
    if (other.length_ != 0) {
        std::memcpy(block, other.storage_, other.length_ * sizeof(Char));
    }
    block[other.length_] = 0;
    FreeStorage();
    storage_ = block;
    length_ = other.length_;
    capacity_ = capacity;
    return true;
}

// Reports no result; callers test storage_ afterwards.
template <class Char> void ECharacterBuffer<Char>::EnsureStorage() {
    if (storage_ == nullptr) {
        ResizeStorage(1);
    }
}

// The header declares these two instances extern, so their code is generated here. A further
// character type needs a line in both places.
template class ECharacterBuffer<char>;
template class ECharacterBuffer<char16_t>;
