// Interim heap over malloc, replaced by the region allocator.
#include "foundation/heap.h"

#include <cstdlib>
#include <cstring>

namespace {
struct Header {
    std::uint64_t size;
    std::uint64_t magic;
};
constexpr std::uint64_t kMagic = 0x4B42584845415021ull;
int g_global = 0;

Header* HeaderOf(void* p) {
    if (p == nullptr || (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
        return nullptr;
    }
    auto* h = static_cast<Header*>(p) - 1;
    return h->magic == kMagic ? h : nullptr;
}
} // namespace

extern "C" {
KBXHeap kbxHeapCreate(std::uint32_t, std::uint32_t, std::uint32_t) { return &g_global; }
void kbxHeapDestroy(KBXHeap) {}
void* kbxHeapAllocate(KBXHeap, std::uint32_t size, std::uint32_t flags) {
    std::uint32_t c = size == 0 ? 8 : (size + 7) & ~7u;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + c));
    if (h == nullptr) {
        return nullptr;
    }
    h->size = c;
    h->magic = kMagic;
    if (flags & KBX_HEAP_ZERO_MEMORY) {
        std::memset(h + 1, 0, c);
    }
    return h + 1;
}
void kbxHeapFree(KBXHeap, void* block, std::uint32_t) {
    if (Header* h = HeaderOf(block)) {
        h->magic = 0;
        std::free(h);
    }
}
void* kbxHeapReallocate(KBXHeap heap, void* block, std::uint32_t size, std::uint32_t flags) {
    if (block == nullptr) {
        return kbxHeapAllocate(heap, size, flags);
    }
    Header* h = HeaderOf(block);
    if (h == nullptr) {
        return nullptr;
    }
    void* n = kbxHeapAllocate(heap, size, flags);
    if (n == nullptr) {
        return nullptr;
    }
    std::memcpy(n, block, h->size < size ? h->size : size);
    kbxHeapFree(heap, block, 0);
    return n;
}
std::int32_t kbxHeapGetLength(KBXHeap, void* block) {
    Header* h = HeaderOf(block);
    return h != nullptr ? static_cast<std::int32_t>(h->size) : -1;
}
void kbxHeapLock(KBXHeap) {}
void kbxHeapUnlock(KBXHeap) {}
void kbxHeapDump(KBXHeap, std::uint32_t) {}
KBXHeap kbxGetGlobalHeap(void) { return &g_global; }
void kbxFreeGlobalHeap(void) {}
KBXStackHeap kbxStackHeapCreate(std::uint32_t, std::uint32_t, std::uint32_t) {
    return std::calloc(1, 16);
}
void kbxStackHeapDestroy(KBXStackHeap heap) { std::free(heap); }
void* kbxStackHeapAllocate(KBXStackHeap, std::uint32_t size) {
    return std::aligned_alloc(16, (size + 15) & ~15u);
}
void kbxStackHeapFree(KBXStackHeap) {}
}
