#include "foundation/detail/heap_check.h"

#include "foundation/detail/heap_region.h"

#include <cstdlib>

namespace foundation::detail {
namespace {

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
    if (!IsFree(FirstBlock(r)) || Payload(FirstBlock(r)) < 24) {
        return "first block not free or below 24 bytes";
    }
    if (freeSum != r->freeBytes) {
        return "free bytes do not match the free blocks";
    }
    if (IsDedicated(r)) {
        return isMain ? "main region without free-list head" : std::string();
    }
    // The fit limit must split the requests exactly where the search does.
    const std::uint32_t limit = FitLimit(r);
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
    for (Block* f = FirstBlock(r); f != nullptr; f = BlockAt(r, LinksOf(f)->next)) {
        if (!IsFree(f) || LinksOf(f)->previous != previousOffset) {
            return "free list broken";
        }
        if (mirror != nullptr &&
            (listed >= mirror->count || mirror->entries[listed].offset != OffsetIn(r, f) ||
             mirror->entries[listed].word != f->word)) {
            return "free-list copy differs from the list";
        }
        previousOffset = OffsetIn(r, f);
        if (++listed > freeCount) {
            return "free list longer than the free blocks";
        }
    }
    if (mirror != nullptr && mirror->count != listed) {
        return "free-list copy longer than the list";
    }
    return listed == freeCount ? std::string() : "free block missing from the list";
}

} // namespace

std::string CheckHeap(void* heap) {
    auto* main = static_cast<Region*>(heap);
    if (main->previous != nullptr) {
        return "main region has a predecessor";
    }
    const HeapTables* t = main->tables;
    std::uint32_t regions = 0;
    bool dedicatedSeen = false;
    Region* last = nullptr;
    for (Region* r = main; r != nullptr; r = r->next) {
        if (regions >= t->count || t->chain[regions].region != r || r->slot != regions) {
            return "chain array differs from the chain";
        }
        const ChainEntry& entry = t->chain[regions];
        if ((entry.state == FitState::Dedicated) != (r != main && IsDedicated(r))) {
            return "chain array marks the wrong regions dedicated";
        }
        if (entry.state == FitState::Bounded && entry.fitBound < FitLimit(r)) {
            return "stale fit bound";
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
    if (t->count != regions) {
        return "tables and chain differ in size";
    }
    for (std::uint32_t i = 1; i < t->count; ++i) {
        if (t->index[i - 1].end > t->index[i].start) {
            return "index out of order";
        }
    }
    return std::string();
}

void DropFreeListCopies(void* heap) {
    for (auto* r = static_cast<Region*>(heap); r != nullptr; r = r->next) {
        std::free(r->mirror);
        r->mirror = nullptr;
    }
}

} // namespace foundation::detail
