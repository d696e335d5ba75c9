#pragma once
// Consistency check of a general heap, for tests that drive the allocator hard.
#include <cstdint>
#include <string>
#include <vector>

namespace foundation::detail {

// Walks every region and block of `heap` (a KBXHeap) and returns a description
// of the first inconsistency found, or an empty string. Takes no lock: call it
// while no other thread uses the heap.
std::string CheckHeap(void* heap);

// Makes every region of `heap` search by walking its free list, as after its
// free-list copy failed to grow; for tests of that path.
void DropFreeListCopies(void* heap);

// The regions of `heap` in chain order, read from the regions' own links.
std::vector<void*> ChainRegions(void* heap);

// The region of `heap` whose range holds `address` (walking the chain), or null.
void* RegionHolding(void* heap, const void* address);

// What a plain first-fit walk of the chain and of each region's free list (the
// links inside the blocks, no side tables) predicts for kbxHeapAllocate(heap,
// size, 0): the data address it returns, or null when it has to open a new
// region. Requests that get a region of their own predict null.
void* PredictAllocation(void* heap, std::uint32_t size);

// The chain that kbxHeapFree(heap, block, 0) leaves behind, worked out from the
// blocks and regions alone: an emptied dedicated region is gone, an emptied
// ordinary region stands behind the main region (the reserve it replaces, if
// also empty, is gone), and otherwise a region with more free bytes than its
// predecessor has moved one place forward. `block` must be live.
std::vector<void*> PredictChainAfterFree(void* heap, void* block);

} // namespace foundation::detail
