/*
 * Mirrors a region's list of free blocks in slots ordered by age, newest highest, so that the
 * block a walk from the newest would reach is found in logarithmic time. A binary tree over the
 * slots holds, for each subtree, the largest request it can serve and the sum of its payloads.
 * Changes to a slot go through Set, which repairs the path to the root; a full index is rebuilt
 * without its holes. The tree, top, count and lastSlot must agree, which FreeIndexConsistent
 * checks.
 */
#include "foundation/detail/free_index.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "foundation/detail/heap_region.h"

namespace foundation::detail {

// One allocation: this header, then offsets[capacity], words[capacity],
// gives[2 * capacity], sums[2 * capacity]. Tree node n has children 2n and
// 2n + 1; the leaves are nodes capacity .. 2 * capacity - 1.
struct FreeIndex {
    std::uint32_t capacity; // a power of two
    std::uint32_t top;      // slots at and above this are unused
    std::uint32_t count;    // slots holding a block
    std::int32_t lastSlot;  // slot of the region's last block, -1 when not listed
    std::uint32_t* offsets; // 0: empty slot
    // The block's size and flags packed together: kBlockSizeMask extracts the payload, kBlockLast
    // marks the last block.
    std::uint32_t* words;
    std::int32_t* gives; // largest request served: payload - 8; -1 for empty
    std::uint32_t* sums; // payload bytes
};

namespace {

constexpr std::uint32_t kMinimumCapacity = 16;

FreeIndex* Allocate(std::uint32_t capacity) {
    const std::size_t bytes = sizeof(FreeIndex) + sizeof(std::uint32_t) * 2 * capacity +
                              (sizeof(std::int32_t) + sizeof(std::uint32_t)) * 2 * capacity;
    // Header and arrays share one allocation, so a single free releases everything. The arrays
    // take 24 bytes per slot, 384 for 16 slots.
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* index = new (memory) FreeIndex{};
    index->capacity = capacity;
    index->lastSlot = -1;
    index->offsets = reinterpret_cast<std::uint32_t*>(index + 1);
    index->words = index->offsets + capacity;
    index->gives = reinterpret_cast<std::int32_t*>(index->words + capacity);
    index->sums = reinterpret_cast<std::uint32_t*>(index->gives + 2 * capacity);
    std::fill(index->offsets, index->offsets + capacity, 0u);
    std::fill(index->words, index->words + capacity, 0u);
    // With -1 an empty leaf fails even a request of 0.
    std::fill(index->gives, index->gives + 2 * capacity, -1);
    std::fill(index->sums, index->sums + 2 * capacity, 0u);
    return index;
}

void Refresh(FreeIndex* index, std::uint32_t node) {
    // Goes from the changed leaf's parent to the root: with capacity 16, slot 5 is leaf 21 and the
    // nodes redone are 10, 5, 2 and 1.
    for (node >>= 1; node != 0; node >>= 1) {
        index->gives[node] = std::max(index->gives[2 * node], index->gives[2 * node + 1]);
        index->sums[node] = index->sums[2 * node] + index->sums[2 * node + 1];
    }
}

void Set(FreeIndex* index, std::uint32_t slot, std::uint32_t offset, std::uint32_t word) {
    index->offsets[slot] = offset;
    index->words[slot] = word;
    const std::uint32_t leaf = index->capacity + slot;
    const std::uint32_t payload = word & kBlockSizeMask;
    index->gives[leaf] = offset != 0 ? static_cast<std::int32_t>(payload) - 8 : -1;
    index->sums[leaf] = offset != 0 ? payload : 0;
    if (offset != 0 && (word & kBlockLast) != 0) {
        index->lastSlot = static_cast<std::int32_t>(slot);
    } else if (index->lastSlot == static_cast<std::int32_t>(slot)) {
        index->lastSlot = -1;
    }
    Refresh(index, leaf);
}

std::uint32_t Find(const FreeIndex* index, std::uint32_t offset) {
    // The offset sought must not be 0, as that would match a hole. The result capacity means not
    // found.
    for (std::uint32_t slot = index->top; slot-- > 0;) {
        if (index->offsets[slot] == offset) {
            return slot;
        }
    }
    return index->capacity;
}

// A fresh index with room to spare, holding the same blocks in the same order.
FreeIndex* Rebuilt(const FreeIndex* old) {
    std::uint32_t capacity = kMinimumCapacity;
    // Sized by live blocks, not used slots: 16 live give 64 slots, while 7 live among 16 slots
    // keep 16 and merely close the holes. More than half the slots end up free.
    while (capacity < 2 * (old->count + 1)) {
        capacity *= 2;
    }
    FreeIndex* index = Allocate(capacity);
    if (index == nullptr) {
        return nullptr;
    }
    // Leaves first, then every inner node once.
    for (std::uint32_t slot = 0; slot < old->top; ++slot) {
        if (old->offsets[slot] == 0) {
            continue;
        }
        const std::uint32_t at = index->top++;
        const std::uint32_t word = old->words[slot];
        index->offsets[at] = old->offsets[slot];
        index->words[at] = word;
        index->gives[capacity + at] = static_cast<std::int32_t>(word & kBlockSizeMask) - 8;
        index->sums[capacity + at] = word & kBlockSizeMask;
        if ((word & kBlockLast) != 0) {
            index->lastSlot = static_cast<std::int32_t>(at);
        }
    }
    for (std::uint32_t node = capacity - 1; node != 0; --node) {
        index->gives[node] = std::max(index->gives[2 * node], index->gives[2 * node + 1]);
        index->sums[node] = index->sums[2 * node] + index->sums[2 * node + 1];
    }
    index->count = old->count;
    return index;
}

} // namespace

FreeIndex* CreateFreeIndex() {
    return Allocate(kMinimumCapacity);
}

void DestroyFreeIndex(FreeIndex* index) {
    std::free(index);
}

bool FreeIndexInsert(FreeIndex*& index, std::uint32_t offset, std::uint32_t word) {
    // Holes below top are not reused, since a new block placed there would rank as older than it
    // is. When rebuilding fails, the old index is already destroyed and the caller's pointer is
    // null.
    if (index->top == index->capacity) {
        FreeIndex* grown = Rebuilt(index);
        DestroyFreeIndex(index);
        index = grown;
        if (index == nullptr) {
            return false;
        }
    }
    Set(index, index->top++, offset, word);
    ++index->count;
    return true;
}

void FreeIndexRemove(FreeIndex* index, std::uint32_t offset) {
    const std::uint32_t slot = Find(index, offset);
    if (slot == index->capacity) {
        return;
    }
    Set(index, slot, 0, 0);
    --index->count;
    // Trims trailing holes only; those between live blocks stay, because moving blocks would cost
    // a rebuild.
    while (index->top > 0 && index->offsets[index->top - 1] == 0) {
        --index->top;
    }
}

void FreeIndexUpdate(FreeIndex* index, std::uint32_t from, std::uint32_t offset,
                     std::uint32_t word) {
    // The block keeps its slot, and so its place in the order, even when its offset changes. The
    // new offset must not be 0, which would empty the slot without lowering count.
    const std::uint32_t slot = Find(index, from);
    if (slot != index->capacity) {
        Set(index, slot, offset, word);
    }
}

std::uint32_t FreeIndexSearch(const FreeIndex* index, std::int64_t budget, std::uint32_t c) {
    const auto request = static_cast<std::int32_t>(c);
    // The descent below goes left without checking, so it relies on the root proving that some
    // block fits.
    if (index->gives[1] < request) {
        return 0;
    }
    // The newest block that can serve c: every block ahead of it in the list
    // cannot, and the walk passes them, spending their payloads.
    std::uint32_t node = 1;
    std::int64_t passed = 0;
    while (node < index->capacity) {
        const std::uint32_t right = 2 * node + 1;
        if (index->gives[right] >= request) {
            node = right;
        } else {
            // The whole right half is newer and too small, so the walk would pay for all of it.
            // With payloads 64, 24 and 16 in slots 0 to 2, a request of 40 reaches slot 0 with
            // passed at 40 and needs a budget of at least 80.
            passed += index->sums[right];
            node = 2 * node;
        }
    }
    const std::uint32_t slot = node - index->capacity;
    // The walk ends early at the region's last block, or when the budget runs out.
    if (index->lastSlot > static_cast<std::int32_t>(slot) || budget - passed < c) {
        return 0;
    }
    return index->offsets[slot];
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> FreeIndexEntries(const FreeIndex* index) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    // Newest first, the order in which the search considers blocks.
    for (std::uint32_t slot = index->top; slot-- > 0;) {
        if (index->offsets[slot] != 0) {
            entries.emplace_back(index->offsets[slot], index->words[slot]);
        }
    }
    return entries;
}

bool FreeIndexConsistent(const FreeIndex* index) {
    std::uint32_t live = 0;
    std::int32_t last = -1;
    for (std::uint32_t slot = 0; slot < index->capacity; ++slot) {
        const bool used = index->offsets[slot] != 0;
        if (used && slot >= index->top) {
            return false;
        }
        if (used) {
            ++live;
            if ((index->words[slot] & kBlockLast) != 0) {
                last = static_cast<std::int32_t>(slot);
            }
        }
        const std::uint32_t leaf = index->capacity + slot;
        const std::uint32_t payload = index->words[slot] & kBlockSizeMask;
        if (index->gives[leaf] != (used ? static_cast<std::int32_t>(payload) - 8 : -1) ||
            index->sums[leaf] != (used ? payload : 0)) {
            return false;
        }
    }
    // Leaves are already verified, so comparing each inner node with its two children proves the
    // whole tree.
    for (std::uint32_t node = index->capacity - 1; node != 0; --node) {
        if (index->gives[node] != std::max(index->gives[2 * node], index->gives[2 * node + 1]) ||
            index->sums[node] != index->sums[2 * node] + index->sums[2 * node + 1]) {
            return false;
        }
    }
    return live == index->count && last == index->lastSlot;
}

} // namespace foundation::detail
