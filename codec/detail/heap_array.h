#pragma once
// Arrays of plain codec records (trees, models) on the global heap.
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/heap.h"

namespace codec::detail {

// Allocates `count` default-initialised records from the global heap; nullptr when the
// size does not fit 32 bits or memory runs out. Free with FreeArray.
template <typename T> T* AllocateArray(std::uint32_t count) {
    static_assert(std::is_trivially_destructible_v<T>, "freed without destructors");
    static_assert(alignof(T) <= 8, "the heap aligns blocks to 8 bytes");
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(T);
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    void* p = kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(bytes), 0);
    if (p == nullptr) {
        return nullptr;
    }
    T* array = static_cast<T*>(p);
    for (std::uint32_t i = 0; i < count; ++i) {
        new (&array[i]) T;
    }
    return array;
}

template <typename T> void FreeArray(T* array) {
    if (array != nullptr) {
        kbxHeapFree(nullptr, array, 0);
    }
}

} // namespace codec::detail
