#pragma once
// Consistency check of a general heap, for tests that drive the allocator hard.
#include <string>

namespace foundation::detail {

// Walks every region and block of `heap` (a KBXHeap) and returns a description
// of the first inconsistency found, or an empty string. Takes no lock: call it
// while no other thread uses the heap.
std::string CheckHeap(void* heap);

// Makes every region of `heap` search by walking its free list, as after its
// free-list copy failed to grow; for tests of that path.
void DropFreeListCopies(void* heap);

} // namespace foundation::detail
