#pragma once
// The search structure of one region's free list. The list's order is the order
// in which blocks were put at its second place, newest first, so every block
// behind the first one gets a slot numbered by arrival and the list reads the
// slots from the highest down. A tree over the slots keeps, per range, the
// largest request a block could serve and the sum of the payloads, which
// answers the region's first-fit search in logarithmic time with exactly the
// result of walking the list.
#include <cstdint>
#include <vector>

namespace foundation::detail {

struct FreeIndex;

// An empty index, or null when memory runs out.
FreeIndex* CreateFreeIndex();
void DestroyFreeIndex(FreeIndex* index);

// Adds a block at the list's second place. May move the index (`index` is
// updated); returns false when it cannot grow, and the caller must then stop
// using it (it has been destroyed and `index` is null).
bool FreeIndexInsert(FreeIndex*& index, std::uint32_t offset, std::uint32_t word);
// Removes the block at `offset`.
void FreeIndexRemove(FreeIndex* index, std::uint32_t offset);
// The block at `from` now lies at `offset` (possibly the same) with header `word`.
void FreeIndexUpdate(FreeIndex* index, std::uint32_t from, std::uint32_t offset,
                     std::uint32_t word);

// The list walk behind the first block for a payload of `c` bytes, entered with
// `budget` left: returns the offset of the block found, or 0.
std::uint32_t FreeIndexSearch(const FreeIndex* index, std::int64_t budget, std::uint32_t c);

// For the consistency check: the (offset, word) pairs in list order, and
// whether the tree agrees with its slots.
std::vector<std::pair<std::uint32_t, std::uint32_t>> FreeIndexEntries(const FreeIndex* index);
bool FreeIndexConsistent(const FreeIndex* index);

} // namespace foundation::detail
