/*
 * Checks a heap's redundant bookkeeping against the blocks and links it stands for, and predicts
 * by plain walks what an allocation or a free will do. CheckHeap follows the region chain once,
 * compares the side tables with it and hands each region to CheckRegion, which walks the blocks by
 * address and then the free list. The first disagreement comes back as text; an empty string means
 * none was found. The predictions read the state as it is now, so they have to be taken before the
 * operation they predict. Checking still writes to the heap: searches move the copy's hint,
 * RegionFitLimit refreshes prefix values and FindRegion may fill the region cache.
 */
#include "foundation/detail/heap_check.h"

#include "foundation/detail/heap_region.h"

#include <algorithm>
#include <cstdlib>

namespace foundation::detail {
namespace {

// Two passes: the blocks in address order, which yields the number and total of free blocks, then
// the free list, which has to account for exactly that number. The fit limit and the node's
// largest give are compared last.
std::string CheckRegion(Region* r, bool isMain) {
    std::uint64_t freeSum = 0;
    std::uint32_t freeCount = 0;
    Block* previous = nullptr;
    Block* b = FirstBlock(r);
    const auto end = reinterpret_cast<std::uintptr_t>(r) + r->size;
    for (;;) {
        if ((b->word & kBlockMark) == 0) {
            return "block without mark";
        }
        if (IsFirst(b) != (previous == nullptr)) {
            return "first bit on the wrong block";
        }
        // The first block stores the region header's size here, any other the distance to the
        // block before it. Behind a block with 24 bytes of payload and its 8-byte header that
        // distance is 32.
        const std::uint32_t expectedBack =
            previous == nullptr ? kRegionHeaderSize
                                : static_cast<std::uint32_t>(Bytes(b) - Bytes(previous));
        if (b->back != expectedBack) {
            return "block names the wrong previous block";
        }
        if (Payload(b) % 8 != 0 || Payload(b) == 0) {
            return "payload not a positive multiple of 8";
        }
        if (IsFree(b)) {
            if (previous != nullptr && IsFree(previous)) {
                return "two free blocks side by side";
            }
            freeSum += Payload(b);
            ++freeCount;
        }
        const auto blockEnd = reinterpret_cast<std::uintptr_t>(Following(b));
        // Tested before the loop steps on, so that no header is read beyond the region's end.
        if (blockEnd > end) {
            return "block runs past the region";
        }
        if (IsLast(b)) {
            if (blockEnd != end) {
                return "last block does not end the region";
            }
            break;
        }
        if (blockEnd == end) {
            return "block at the region's end without the last bit";
        }
        previous = b;
        b = Following(b);
    }
    // The first block heads the free list and never leaves it. Allocations carve c + 8 bytes off
    // its high end and demand c + 32, so at least 24 bytes stay behind.
    if (!IsFree(FirstBlock(r)) || Payload(FirstBlock(r)) < 24) {
        return "first block not free or below 24 bytes";
    }
    if (freeSum != r->freeBytes) {
        return "free bytes do not match the free blocks";
    }
    // A dedicated region keeps no free list, so the checks below do not apply to it. The main
    // region must have one.
    if (IsDedicated(r)) {
        return isMain ? "main region without free-list head" : std::string();
    }
    // The fit limit must split the requests exactly where the search does.
    const std::uint32_t limit = FitLimit(r);
    // With a limit of 40, requests of 40, 16 (40 / 16 * 8) and 8 must be found and 48 must not.
    // With a limit of 0, the one search made is for 8, and it must fail.
    if (limit % 8 != 0 || (limit >= 8 && SearchRegion(r, limit) == nullptr) ||
        (limit >= 16 && SearchRegion(r, limit / 16 * 8) == nullptr) ||
        (limit >= 8 && SearchRegion(r, 8) == nullptr) || SearchRegion(r, limit + 8) != nullptr) {
        return "fit limit disagrees with the search";
    }
    if (BlockAt(r, r->freeHead) != FirstBlock(r)) {
        return "free-list head is not the first block";
    }
    std::uint32_t listed = 0;
    std::uint32_t previousOffset = 0;
    const FreeMirror* mirror = r->mirror;
    if (mirror != nullptr && mirror->firstWord != FirstBlock(r)->word) {
        return "free-list copy has a stale first block";
    }
    // The copy's entries in list order (newest first), empty places left out.
    std::vector<std::uint32_t> entries;
    if (mirror != nullptr) {
        std::uint32_t empty = 0;
        for (std::uint32_t i = mirror->count; i-- > 0;) {
            if (KeysOf(mirror)[i].offset != 0) {
                // RemoveEntry drops empty places at the top together with the newest entry, so the
                // highest place is always a full one.
                entries.push_back(i);
            } else if (KeysOf(mirror)[i].word != 0 || i + 1 == mirror->count) {
                return "empty place of the free-list copy not empty, or the newest entry";
            } else {
                ++empty;
            }
        }
        if (empty != mirror->empty || mirror->fresh > mirror->count ||
            mirror->count > mirror->capacity) {
            return "free-list copy miscounts its entries";
        }
    }
    // The head's previous offset is 0, which is also what previousOffset starts with, so the head
    // needs no case of its own.
    for (Block* f = FirstBlock(r); f != nullptr; f = BlockAt(r, LinksOf(f)->next)) {
        if (!IsFree(f) || LinksOf(f)->previous != previousOffset) {
            return "free list broken";
        }
        // List place k (from 1; the first block is no entry) is the k-th entry
        // from the newest, and a block that remembers its entry's place has it right.
        if (mirror != nullptr && listed != 0) {
            if (listed > entries.size()) {
                return "free-list copy shorter than the list";
            }
            const std::uint32_t i = entries[listed - 1];
            if (KeysOf(mirror)[i].offset != OffsetIn(r, f) || KeysOf(mirror)[i].word != f->word) {
                return "free-list copy differs from the list";
            }
            // Blocks below 16 bytes of payload have no room to remember a place; MirrorFind
            // searches for those.
            if (Payload(f) >= 16 && EntryGuess(f) != i) {
                return "free block remembers the wrong place of its entry";
            }
        }
        previousOffset = OffsetIn(r, f);
        // The bound also ends the walk when damaged links form a ring.
        if (++listed > freeCount) {
            return "free list longer than the free blocks";
        }
    }
    // The extra one is the first block, which is on the list but has its word in firstWord instead
    // of an entry.
    if (mirror != nullptr && entries.size() + 1 != listed) {
        return "free-list copy longer than the list";
    }
    std::uint32_t largestGive = 0;
    // With a copy present this comes from the prefix values, while limit was worked out block by
    // block; the two methods have to agree.
    if (RegionFitLimit(r, largestGive) != limit) {
        return "fit limit of the free-list copy disagrees with the list";
    }
    const ChainNode& node = r->tables->nodes[r->slot];
    // The node's value is an upper bound. It may stay too high after a large block was taken, but
    // one too low would make a search skip a region that can serve the request.
    if (node.largestGive < largestGive) {
        return "largest give below a free block's";
    }
    return listed == freeCount ? std::string() : "free block missing from the list";
}

// The region of the chain whose range holds `address`, found by walking.
Region* WalkToRegion(Region* main, const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (Region* r = main; r != nullptr; r = r->next) {
        const auto start = reinterpret_cast<std::uintptr_t>(r);
        if (a >= start && a < start + r->size) {
            return r;
        }
    }
    return nullptr;
}

} // namespace

std::vector<void*> ChainRegions(void* heap) {
    std::vector<void*> chain;
    for (auto* r = static_cast<Region*>(heap); r != nullptr; r = r->next) {
        chain.push_back(r);
    }
    return chain;
}

void* RegionHolding(void* heap, const void* address) {
    return WalkToRegion(static_cast<Region*>(heap), address);
}

void* PredictAllocation(void* heap, std::uint32_t size) {
    auto* main = static_cast<Region*>(heap);
    // A size of 0 counts as 8, and 13 becomes 16. The sum is 64 bits wide, so sizes near the
    // 32-bit limit do not wrap to small ones.
    const std::uint64_t c = size == 0 ? 8 : (std::uint64_t{size} + 7) / 8 * 8;
    if (c >= (main->growth >> 1)) {
        return nullptr;
    }
    for (Region* r = main; r != nullptr && !IsDedicated(r); r = r->next) {
        // The budget starts 32 below the free bytes and loses the payload of each block passed.
        // With 200 free bytes and c = 64 it starts at 168; after passing blocks of 96 and 16 it is
        // 56, and the walk stops although 88 free bytes remain.
        std::int64_t budget = static_cast<std::int64_t>(r->freeBytes) - 32;
        for (Block* b = FirstBlock(r); b != nullptr && budget >= static_cast<std::int64_t>(c);
             b = BlockAt(r, LinksOf(b)->next)) {
            const std::uint64_t payload = Payload(b);
            // For c = 64 a block behind the first is passed over at 64, handed out whole from 72
            // to 88 and split from 96 on. The first block is always split and needs 96.
            if (payload >= c + (IsFirst(b) ? 32 : 8)) {
                if (IsFirst(b) || payload >= c + 32) {
                    return Bytes(b) + payload + 8 - c; // carved from the high end
                }
                return DataOf(b);
            }
            // The block that ends the region also ends the walk, even if the list goes on behind
            // it.
            if (IsLast(b)) {
                break;
            }
            budget -= static_cast<std::int64_t>(payload);
        }
    }
    return nullptr;
}

std::vector<void*> PredictChainAfterFree(void* heap, void* block) {
    auto* main = static_cast<Region*>(heap);
    std::vector<void*> chain = ChainRegions(heap);
    Region* r = WalkToRegion(main, block);
    if (r == nullptr || r == main) {
        return chain;
    }
    Block* freed = HeaderOf(block);
    // The block to be freed is still live here, so a count of 1 later means that the region
    // becomes empty.
    std::uint32_t live = 0;
    std::uint32_t freeBytes = r->freeBytes + Payload(freed);
    for (Block* b = FirstBlock(r);; b = Following(b)) {
        if (!IsFree(b)) {
            ++live;
        } else if (Following(b) == freed || (!IsLast(freed) && Following(freed) == b)) {
            // Each merge turns one 8-byte header into payload: freeing 40 bytes between two free
            // neighbours adds 56.
            freeBytes += 8; // a free neighbour absorbs or is absorbed
        }
        if (IsLast(b)) {
            break;
        }
    }
    auto at = [&chain](void* region) {
        return static_cast<std::size_t>(std::find(chain.begin(), chain.end(), region) -
                                        chain.begin());
    };
    if (live == 1) {
        if (IsDedicated(r)) {
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(at(r)));
            return chain;
        }
        Region* front = main->next;
        if (front == r) {
            return chain;
        }
        chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(at(r)));
        chain.insert(chain.begin() + 1, r);
        // At most one empty region is kept in reserve, so the former front region goes if it is
        // empty too.
        if (!IsDedicated(front) && IsEmpty(front)) {
            chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(at(front)));
        }
        return chain;
    }
    // A region moves one place per free, never past the main region, and equal free bytes leave
    // the order as it is.
    if (r->previous != main && r->previous->freeBytes < freeBytes) {
        const std::size_t i = at(r);
        std::swap(chain[i - 1], chain[i]);
    }
    return chain;
}

std::string CheckHeap(void* heap) {
    auto* main = static_cast<Region*>(heap);
    if (main->previous != nullptr) {
        return "main region has a predecessor";
    }
    const HeapTables* t = main->tables;
    std::uint32_t regions = 0;
    bool dedicatedSeen = false;
    Region* last = nullptr;
    std::uint32_t ordinary = 0;
    for (Region* r = main; r != nullptr; r = r->next) {
        const std::uint32_t at = regions;
        // The order of these tests matters: position and slot are checked against their bounds
        // before they are used to read the arrays.
        if (at >= t->count || t->order[at] >= t->capacity || t->nodes[t->order[at]].region != r ||
            r->slot != t->order[at] || t->nodes[r->slot].position != at) {
            return "chain order differs from the chain";
        }
        const ChainNode& entry = t->nodes[r->slot];
        if ((entry.state == FitState::Dedicated) != (r != main && IsDedicated(r))) {
            return "chain nodes mark the wrong regions dedicated";
        }
        // In the other states fitLimit makes no claim, so it is compared for known limits only.
        if (entry.state == FitState::Known && entry.fitLimit != FitLimit(r)) {
            return "stale fit limit";
        }
        if (entry.mirror != r->mirror) {
            return "chain node names another free-list copy";
        }
        if (t->bound[at] != BoundOf(entry)) {
            return "stale search bound";
        }
        if (entry.state != FitState::Dedicated) {
            ++ordinary;
        }
        ++regions;
        if (r->next != nullptr && r->next->previous != r) {
            return "chain links disagree";
        }
        if (r != main) {
            if (IsDedicated(r)) {
                dedicatedSeen = true;
            } else if (dedicatedSeen) {
                return "ordinary region behind a dedicated one";
            }
            if (FindRegion(main, FirstBlock(r)) != r) {
                return "region missing from the index";
            }
            // Stays null for a heap with just the main region, which is what main->last holds
            // then.
            last = r;
        }
        std::string fault = CheckRegion(r, r == main);
        if (!fault.empty()) {
            return fault;
        }
    }
    if (main->last != last) {
        return "last-region reference is stale";
    }
    if (ordinary != t->ordinary) {
        return "search end is not the first dedicated region";
    }
    std::uint32_t unused = 0;
    // The count is bounded by the capacity, so a ring in the unused list ends the loop as well.
    for (std::uint32_t i = t->unused; i != kNoNode; i = t->nodes[i].next) {
        if (i >= t->capacity || t->nodes[i].region != nullptr || ++unused > t->capacity) {
            return "unused chain nodes broken";
        }
    }
    // Each node is either in the chain or on the unused list; a smaller sum means that a slot
    // leaked.
    if (unused + regions != t->capacity) {
        return "chain nodes lost";
    }
    if (t->count != regions) {
        return "tables and chain differ in size";
    }
    for (std::uint32_t i = 1; i < t->count; ++i) {
        // Entries ascend by address and may touch but not overlap, which the binary searches over
        // the index depend on.
        if (t->index[i - 1].end > t->index[i].start) {
            return "index out of order";
        }
    }
    for (const IndexEntry& e : t->cache) {
        // An end of 0 marks an empty cache entry.
        if (e.end != 0 && WalkToRegion(main, reinterpret_cast<void*>(e.start)) != e.region) {
            return "remembered region no longer in the heap";
        }
    }
    return std::string();
}

void DropFreeListCopies(void* heap) {
    for (auto* r = static_cast<Region*>(heap); r != nullptr; r = r->next) {
        // The region and its chain node both point to the copy, so both have to be cleared once it
        // is freed.
        std::free(r->mirror);
        r->mirror = nullptr;
        r->tables->nodes[r->slot].mirror = nullptr;
    }
}

} // namespace foundation::detail
