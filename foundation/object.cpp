/*
 * Gives the class hierarchy its heap-backed allocation and the last link of its name lookups,
 * where a search that matched no derived class ends.
 */
#include "foundation/object.h"

#include "foundation/heap.h"

#include <cstdint>

void* KBXObject::operator new(std::size_t size) noexcept {
    // The heap takes a 32-bit size, so a larger request is refused before the cast could shorten
    // it.
    if (size > UINT32_MAX) {
        return nullptr;
    }
    return kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(size), 0);
}

void* KBXObject::operator new[](std::size_t size) noexcept {
    return operator new(size);
}

void KBXObject::operator delete(void* p) noexcept {
    if (p != nullptr) {
        kbxHeapFree(nullptr, p, 0);
    }
}

void KBXObject::operator delete[](void* p) noexcept {
    operator delete(p);
}

KBXObject::~KBXObject() = default;

const char* KBXObject::GetClassName() const {
    return "KBXObject";
}

int KBXObject::IsKindOf(const char* className) const {
    return kbxClassNameEquals(className, "KBXObject") ? 1 : 0;
}

void* KBXObject::DynamicCast(const char* className) {
    return kbxClassNameEquals(className, "KBXObject") ? static_cast<void*>(this) : nullptr;
}

bool kbxClassNameEquals(const char* a, const char* b) {
    // A null name equals only another null.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    // The loop stops at the first difference or at the end of a, so "EPtr" against "EPtrArray"
    // compares NUL with 'A' and fails.
    return *x == *y;
}
