#pragma once
// The library's memory manager: general heaps (blocks of any size, freed one by
// one, coalesced) and stack heaps (arenas reset as a whole). Every library object,
// string and array takes its memory from the global heap.
//
// Exported with C linkage under these exact names so that modules loaded into the
// process share the same heaps. A heap argument of nullptr means the global heap.
// Sizes are unsigned 32-bit byte counts.
#include <cstdint>

#include "platform/export.h"

extern "C" {

// Flags of kbxHeapCreate and of each call (a call's flags are ORed with the heap's).
enum : std::uint32_t {
    KBX_HEAP_ZERO_MEMORY = 0x1, // zero-fill new memory
    KBX_HEAP_NO_LOCK = 0x2,     // the caller holds the lock, or one thread uses the heap
};

typedef void* KBXHeap;
typedef void* KBXStackHeap;

// Creates a general heap; initial size rounds up to pages (0: 65,536); growth size
// 0 means 65,536. When the system refuses memory the user is asked whether to
// retry (the allocation-failure question). Returns nullptr on failure.
ZEK_EXPORT KBXHeap kbxHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize,
                                 std::uint32_t flags);
// Releases every region of the heap; nullptr does nothing.
ZEK_EXPORT void kbxHeapDestroy(KBXHeap heap);
// Returns an 8-byte aligned block of at least `size` bytes, or nullptr.
ZEK_EXPORT void* kbxHeapAllocate(KBXHeap heap, std::uint32_t size, std::uint32_t flags);
// Frees a block; invalid pointers are ignored (with a trace message).
ZEK_EXPORT void kbxHeapFree(KBXHeap heap, void* block, std::uint32_t flags);
// Resizes a block in place or by moving it; nullptr block allocates. Returns
// nullptr (changing nothing) for an invalid pointer or when memory runs out.
ZEK_EXPORT void* kbxHeapReallocate(KBXHeap heap, void* block, std::uint32_t size,
                                   std::uint32_t flags);
// Payload size of a block, or -1 for an invalid pointer. `heap` is ignored.
ZEK_EXPORT std::int32_t kbxHeapGetLength(KBXHeap heap, void* block);
ZEK_EXPORT void kbxHeapLock(KBXHeap heap);
ZEK_EXPORT void kbxHeapUnlock(KBXHeap heap);
// Lists up to `maxBlocks` live blocks on the debugger output.
ZEK_EXPORT void kbxHeapDump(KBXHeap heap, std::uint32_t maxBlocks);
// The process-wide heap, created on first call.
ZEK_EXPORT KBXHeap kbxGetGlobalHeap(void);
// Dumps up to 100 live blocks, then destroys the global heap.
ZEK_EXPORT void kbxFreeGlobalHeap(void);

ZEK_EXPORT KBXStackHeap kbxStackHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize,
                                           std::uint32_t reserved);
ZEK_EXPORT void kbxStackHeapDestroy(KBXStackHeap heap);
// Returns a 16-byte aligned block, valid until the next kbxStackHeapFree; nullptr
// when the system refuses a new chunk.
ZEK_EXPORT void* kbxStackHeapAllocate(KBXStackHeap heap, std::uint32_t size);
// Resets the arena: every block handed out becomes invalid.
ZEK_EXPORT void kbxStackHeapFree(KBXStackHeap heap);

} // extern "C"
