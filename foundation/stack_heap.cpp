// Stack heaps: arenas of page chunks that only grow and are reset as a whole.
//
// Chunk header (32 bytes), then the chunk's data:
//
//   +0   next chunk (null at the end)
//   +8   current chunk (first chunk: the one allocations come from; others: itself)
//   +16  growth size
//   +20  capacity (chunk size - 32)
//   +24  used bytes
//   +28  reserved
//
// Chunks are page-aligned and every size is a multiple of 16, so every block is
// 16-byte aligned for the renderer's SSE code.
#include "foundation/heap.h"

#include <algorithm>

#include "platform/pages.h"

namespace {

struct Chunk {
    Chunk* next;
    Chunk* current;
    std::uint32_t growth;
    std::uint32_t capacity;
    std::uint32_t used;
    std::uint32_t reserved;
};

constexpr std::uint64_t kChunkHeaderSize = 32;
static_assert(sizeof(Chunk) == kChunkHeaderSize);
constexpr std::uint64_t kDefaultSize = 65536;
constexpr std::uint64_t kPage = 4096;
// Capacity and used bytes are 32-bit; a chunk whose capacity would not fit is
// refused like memory the system cannot give.
constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFFull + kChunkHeaderSize;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

unsigned char* DataStart(Chunk* chunk) {
    return reinterpret_cast<unsigned char*>(chunk) + kChunkHeaderSize;
}

Chunk* CreateChunk(std::uint64_t bytes, std::uint32_t growth) {
    if (bytes > kMaxChunkSize) {
        return nullptr;
    }
    // Blocks of a stack heap are never cleared, so a recycled chunk need not be.
    void* pages = platform::CommitPages(bytes, false);
    if (pages == nullptr) {
        return nullptr;
    }
    auto* chunk = static_cast<Chunk*>(pages);
    chunk->next = nullptr;
    chunk->current = chunk;
    chunk->growth = growth;
    chunk->capacity = static_cast<std::uint32_t>(bytes - kChunkHeaderSize);
    chunk->used = 0;
    chunk->reserved = 0;
    return chunk;
}

void ReleaseChunk(Chunk* chunk) {
    platform::ReleasePages(chunk, chunk->capacity + kChunkHeaderSize);
}

} // namespace

extern "C" {

KBXStackHeap kbxStackHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize,
                                std::uint32_t) {
    const std::uint64_t bytes = initialSize == 0 ? kDefaultSize : RoundUp(initialSize, kPage);
    const std::uint32_t growth =
        growthSize == 0 ? static_cast<std::uint32_t>(kDefaultSize) : growthSize;
    return CreateChunk(bytes, growth);
}

void kbxStackHeapDestroy(KBXStackHeap heap) {
    if (heap == nullptr) {
        return;
    }
    kbxStackHeapFree(heap);
    ReleaseChunk(static_cast<Chunk*>(heap));
}

void* kbxStackHeapAllocate(KBXStackHeap heap, std::uint32_t size) {
    auto* first = static_cast<Chunk*>(heap);
    const std::uint64_t n = RoundUp(size, 16);
    Chunk* chunk = first->current;
    while (chunk->used + n > chunk->capacity) {
        const std::uint64_t bytes =
            RoundUp(std::max<std::uint64_t>(chunk->growth, n + kChunkHeaderSize), kPage);
        Chunk* grown = CreateChunk(bytes, chunk->growth);
        if (grown == nullptr) {
            return nullptr;
        }
        chunk->next = grown;
        first->current = grown;
        chunk = grown;
    }
    unsigned char* block = DataStart(chunk) + chunk->used;
    chunk->used += static_cast<std::uint32_t>(n);
    return block;
}

void kbxStackHeapFree(KBXStackHeap heap) {
    auto* first = static_cast<Chunk*>(heap);
    for (Chunk* chunk = first->next; chunk != nullptr;) {
        Chunk* next = chunk->next;
        ReleaseChunk(chunk);
        chunk = next;
    }
    first->next = nullptr;
    first->current = first;
    first->used = 0;
}

} // extern "C"
