#pragma once
// Consistency check of a general heap, for tests that drive the allocator hard.
#include <string>

namespace foundation::detail {

// Walks every region and block of `heap` (a KBXHeap) and returns a description
// of the first inconsistency found, or an empty string. Takes no lock: call it
// while no other thread uses the heap.
std::string CheckHeap(void* heap);

} // namespace foundation::detail
