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
// 0 means 65,536, any other value is used as given (requests of half of it or more
// get a region of their own). When the system refuses memory the user is asked
// whether to retry (the allocation-failure question). Returns nullptr on failure,
// and for an initial size above 256 MiB, the largest region a heap can describe.
// The caller owns the heap and releases it with kbxHeapDestroy.
ZEK_EXPORT KBXHeap kbxHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize,
                                 std::uint32_t flags);
// Releases every region of the heap (blocks still live become invalid);
// nullptr does nothing. Destroying the global heap clears the global reference.
ZEK_EXPORT void kbxHeapDestroy(KBXHeap heap);
// Returns an 8-byte aligned block of at least `size` bytes (0 gives 8), owned by
// the caller until freed through the same heap. nullptr when a new region is
// refused (after the allocation-failure question) or when the request exceeds
// what a 256 MiB region holds.
ZEK_EXPORT void* kbxHeapAllocate(KBXHeap heap, std::uint32_t size, std::uint32_t flags);
// Frees a block. Invalid pointers (null, misaligned, not a live block, or a block
// of another heap) are ignored with a trace message; only the block header is
// consulted, so a pointer that merely looks like a live block is trusted.
ZEK_EXPORT void kbxHeapFree(KBXHeap heap, void* block, std::uint32_t flags);
// Resizes a block in place or by moving it; nullptr block allocates. Returns
// nullptr (changing nothing) for an invalid pointer or when memory runs out.
ZEK_EXPORT void* kbxHeapReallocate(KBXHeap heap, void* block, std::uint32_t size,
                                   std::uint32_t flags);
// Payload size of a block, or -1 for an invalid pointer. `heap` is ignored.
ZEK_EXPORT std::int32_t kbxHeapGetLength(KBXHeap heap, void* block);
// Enter and leave the heap's lock so that a caller can bracket calls that pass
// KBX_HEAP_NO_LOCK. Nothing for heaps created with KBX_HEAP_NO_LOCK; Lock(nullptr)
// creates the global heap if needed, Unlock(nullptr) does nothing without one.
ZEK_EXPORT void kbxHeapLock(KBXHeap heap);
ZEK_EXPORT void kbxHeapUnlock(KBXHeap heap);
// Lists up to `maxBlocks` live blocks on the debugger output, in chain and address
// order, after one header line; nothing at all when no block is live. The data
// address is printed in full (at least 8 hex digits).
ZEK_EXPORT void kbxHeapDump(KBXHeap heap, std::uint32_t maxBlocks);
// The process-wide heap, created on first call.
ZEK_EXPORT KBXHeap kbxGetGlobalHeap(void);
// Dumps up to 100 live blocks, then destroys the global heap.
ZEK_EXPORT void kbxFreeGlobalHeap(void);

// Creates an arena: the first chunk of the initial size rounded up to pages
// (0: 65,536), later chunks of at least the growth size (0: 65,536). `reserved`
// is ignored. nullptr when the system refuses (no question is asked).
ZEK_EXPORT KBXStackHeap kbxStackHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize,
                                           std::uint32_t reserved);
// Releases every chunk; nullptr does nothing.
ZEK_EXPORT void kbxStackHeapDestroy(KBXStackHeap heap);
// Returns a 16-byte aligned block of `size` rounded up to 16 (0 returns the
// current position and uses nothing), valid until the next kbxStackHeapFree;
// nullptr when the system refuses a new chunk or the request is within 4 KiB of
// 4 GiB (too large for a chunk).
ZEK_EXPORT void* kbxStackHeapAllocate(KBXStackHeap heap, std::uint32_t size);
// Resets the arena: every block handed out becomes invalid.
ZEK_EXPORT void kbxStackHeapFree(KBXStackHeap heap);

} // extern "C"
