// General heaps: a chain of page regions carved into blocks, searched first-fit
// with a per-region free-byte budget, coalesced on free.
#include "foundation/heap.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/detail/heap_free_list.h"
#include "foundation/detail/heap_region.h"
#include "foundation/memory_ops.h"
#include "platform/diagnostics.h"

namespace {

using namespace foundation::detail;

Region* g_globalHeap = nullptr;

constexpr char kInvalidPointerText[] = "無効なポインタを解放しようとしました。\n";
constexpr char kDumpHeaderText[] = "KBX の解放されていないメモリブロックがあります\n";

// A dedicated region of round-up(c + 112, 4,096) bytes must stay within the
// largest region; larger requests cannot be represented and fail.
constexpr std::uint64_t kDedicatedExtra = 112;
constexpr std::uint64_t kMaxRequest = kMaxRegionSize - kDedicatedExtra;
// An ordinary region holds at least the request plus this much.
constexpr std::uint64_t kOrdinaryExtra = 68;
// The first block always keeps room for its links and more: a split of it, or
// of any block that stays in the free list, leaves this much behind.
constexpr std::uint32_t kSplitReserve = 32;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
    return (value + step - 1) / step * step;
}

// Payload granted for a request: a multiple of 8, at least 8.
std::uint64_t RequestPayload(std::uint32_t size) {
    return size == 0 ? 8 : RoundUp(size, 8);
}

// The header's own bits decide whether a pointer is a live block.
bool IsLiveBlock(const void* data) {
    if (data == nullptr || (reinterpret_cast<std::uintptr_t>(data) & 7) != 0) {
        return false;
    }
    const std::uint32_t word = static_cast<const Block*>(data)[-1].word;
    return (word & kBlockMark) != 0 && (word & (kBlockFree | kBlockFirst)) == 0;
}

// Holds the heap's lock for a scope unless the flags say the caller handles it.
class HeapLockScope {
public:
    HeapLockScope(Region* main, std::uint32_t flags)
        : lock_((flags & kFlagNoLock) == 0 ? main->tables->lock : nullptr) {
        if (lock_ != nullptr) {
            lock_->Enter();
        }
    }
    ~HeapLockScope() {
        if (lock_ != nullptr) {
            lock_->Leave();
        }
    }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;

private:
    HeapLock* lock_;
};

// The region holding a live block. The block right behind a region's first block
// finds it at once; any other goes through the address index. Null when no
// region of this heap holds the block (a block handed to the wrong heap), so
// that such a call cannot reach into another heap's tables.
Region* RegionOf(Region* main, Block* b) {
    Block* previous = Preceding(b);
    if (IsFirst(previous)) {
        Region* r = RegionOfFirst(previous);
        const HeapTables* t = main->tables;
        return r->slot < t->capacity && t->nodes[r->slot].region == r ? r : nullptr;
    }
    return FindRegion(main, b);
}

// Fit limits are worked out first when few entries of a region's free-list
// copy changed since the last time (a block that comes and goes at the front of
// a long list); otherwise the region is searched first, since a region that
// serves the request changes again at once and its limit would be wasted.
constexpr std::uint32_t kCheapLimitEntries = 4;

// The offset of the block SearchRegion finds, 0 when none (no block lies at 0).
std::uint32_t SearchOffset(Region* r, std::uint32_t c, std::uint32_t& word) {
    Block* b = SearchRegion(r, c, word);
    return b != nullptr ? OffsetIn(r, b) : 0;
}

// First fit along the chain from position `from` (the main region, or a region
// just created): the first region whose search serves c yields the block. A
// dedicated region ends the search. Regions whose bound rules c out are passed
// over by a scan of the bounds alone. Sets `found` to the block's region and
// `word` to the block's header word.
Block* Search(Region* main, std::uint32_t from, std::uint32_t c, Region*& found,
              std::uint32_t& word) {
    HeapTables* t = main->tables;
    std::uint32_t* bound = t->bound;
    const std::uint32_t end = t->ordinary;
    for (std::uint32_t at = from; at < end; ++at) {
        if (c > bound[at]) {
            continue;
        }
        ChainNode& node = t->nodes[t->order[at]];
        Region* r = node.region;
        FreeMirror* m = node.mirror;
        if (m == nullptr) {
            // No copy: the region's own list is walked.
            if (node.state == FitState::Unknown) {
                node.fitLimit = RegionFitLimit(r, node.largestGive);
                node.state = FitState::Known;
                bound[at] = node.fitLimit;
                if (c > node.fitLimit) {
                    continue;
                }
            }
            if (Block* b = SearchRegion(r, c, word)) {
                found = r;
                return b;
            }
            continue;
        }
        // The block found is taken at once, which writes the region's header.
        __builtin_prefetch(r, 1);
        if (node.state == FitState::Unknown) {
            if (m->count - m->fresh > kCheapLimitEntries) {
                if (Block* b = SearchRegion(r, c, word)) {
                    found = r;
                    return b;
                }
            }
            node.fitLimit = MirrorFitLimit(m, node.largestGive);
            node.state = FitState::Known;
            bound[at] = node.fitLimit;
            if (c > node.fitLimit) {
                continue;
            }
        }
        std::uint32_t offset = 0;
        if (m->fresh == m->count ? SearchMirror(m, c, offset, word)
                                 : (offset = SearchOffset(r, c, word)) != 0) {
            found = r;
            return BlockAt(r, offset);
        }
    }
    return nullptr;
}

// Hands out `c` bytes of the free block `b`: split from its high end when it is
// the first block or has 32 spare bytes, otherwise taken whole. `word` is the
// block's header word; a split only writes to the headers it changes.
Block* Take(Region* main, Region* r, Block* b, std::uint32_t word, std::uint32_t c) {
    NoteChanged(main, r);
    const std::uint32_t payload = word & kBlockSizeMask;
    if ((word & kBlockFirst) != 0 || payload >= c + kSplitReserve) {
        const std::uint32_t left = payload - (c + kBlockHeaderSize);
        auto* carved = reinterpret_cast<Block*>(Bytes(b) + kBlockHeaderSize + left);
        carved->word = c | kBlockMark;
        SetPreceding(carved, b);
        if ((word & kBlockLast) != 0) {
            b->word = ((word & ~kBlockSizeMask) | left) & ~kBlockLast;
            carved->word |= kBlockLast;
        } else {
            b->word = (word & ~kBlockSizeMask) | left;
            SetPreceding(Following(carved), carved);
        }
        r->freeBytes -= c + kBlockHeaderSize;
        SyncFree(r, b);
        return carved;
    }
    UnlinkFree(r, b);
    b->word = word & ~kBlockFree;
    r->freeBytes -= payload;
    return b;
}

// Allocation with the heap's flags already combined and the lock held (or not
// wanted).
void* AllocateLocked(Region* main, std::uint32_t size, std::uint32_t flags) {
    const std::uint64_t c = RequestPayload(size);
    if (c > kMaxRequest) {
        return nullptr;
    }
    const auto c32 = static_cast<std::uint32_t>(c);
    if (c32 >= (main->growth >> 1)) {
        // Large requests get a region of their own at the end of the chain, so
        // they never fragment ordinary regions and cost later searches nothing.
        const auto bytes = static_cast<std::uint32_t>(RoundUp(c + kDedicatedExtra, kRegionPage));
        Region* r = CreateRegion(bytes, kFlagNoLock, kDefaultHeapSize);
        if (r == nullptr) {
            return nullptr;
        }
        if (!AppendToChain(main, r)) {
            ReleaseRegion(r);
            return nullptr;
        }
        const std::uint32_t granted = (Payload(FirstBlock(r)) - kSplitReserve) & ~15u;
        Block* b = Take(main, r, FirstBlock(r), FirstBlock(r)->word, granted);
        r->freeHead = 0;
        MarkDedicated(main, r);
        if ((flags & kFlagZero) != 0) {
            kbxFillMemory(DataOf(b), 0, granted);
        }
        return DataOf(b);
    }
    Region* r = nullptr;
    std::uint32_t word = 0;
    Block* b = Search(main, 0, c32, r, word);
    if (b == nullptr) {
        std::uint64_t bytes =
            RoundUp(std::max<std::uint64_t>(c + kOrdinaryExtra, main->growth), kRegionPage);
        // A growth size beyond what a region can describe gives the largest region.
        bytes = std::min(bytes, kMaxRegionSize);
        Region* fresh =
            CreateRegion(static_cast<std::uint32_t>(bytes), kFlagNoLock, kDefaultHeapSize);
        if (fresh == nullptr) {
            return nullptr;
        }
        if (!InsertBehindMain(main, fresh)) {
            ReleaseRegion(fresh);
            return nullptr;
        }
        b = Search(main, 1, c32, r, word);
        if (b == nullptr) {
            return nullptr;
        }
    }
    b = Take(main, r, b, word, c32);
    if ((flags & kFlagZero) != 0) {
        kbxFillMemory(DataOf(b), 0, c32);
    }
    return DataOf(b);
}

// After a free: dedicated regions go back to the system at once, one empty
// ordinary region is kept in reserve right behind the main region, and a region
// with more free space than its predecessor moves one step forward.
void ApplyRegionPolicy(Region* main, Region* r, Block* merged) {
    if (IsFirst(merged) && IsLast(merged)) {
        if (IsDedicated(r)) {
            UnlinkRegion(main, r);
            ReleaseRegion(r);
            return;
        }
        Region* front = main->next;
        if (front == r) {
            return;
        }
        MoveBehindMain(main, r);
        if (!IsDedicated(front) && IsEmpty(front)) {
            UnlinkRegion(main, front);
            ReleaseRegion(front);
        }
        return;
    }
    if (r->previous != main && r->previous->freeBytes < r->freeBytes) {
        ExchangeWithPrevious(main, r);
    }
}

// Frees a live block of region `r` (lock held).
void FreeInRegion(Region* main, Region* r, Block* b) {
    NoteChanged(main, r);
    const std::uint32_t payload = Payload(b);
    Block* previous = Preceding(b);
    Block* merged;
    bool grown = false; // the merged block's copy entry is out of date
    if (IsFree(previous)) {
        grown = true;
        SetPayload(previous, Payload(previous) + payload + kBlockHeaderSize);
        if (IsLast(b)) {
            previous->word |= kBlockLast;
        } else {
            SetPreceding(Following(b), previous);
        }
        // The absorbed header no longer names a live block, so a second free of
        // the same pointer is recognised as invalid.
        b->word = 0;
        r->freeBytes += payload + kBlockHeaderSize;
        merged = previous;
    } else {
        b->word |= kBlockFree;
        InsertFreeSecond(r, b);
        r->freeBytes += payload;
        merged = b;
    }
    if (!IsLast(merged)) {
        Block* next = Following(merged);
        if (IsFree(next)) {
            UnlinkFree(r, next);
            SetPayload(merged, Payload(merged) + Payload(next) + kBlockHeaderSize);
            if (IsLast(next)) {
                merged->word |= kBlockLast;
            } else {
                SetPreceding(Following(next), merged);
            }
            grown = true;
            r->freeBytes += kBlockHeaderSize;
        }
    }
    if (grown) {
        SyncFree(r, merged);
    }
    if (r != main) {
        ApplyRegionPolicy(main, r, merged);
    }
}

// Moves the free block `next` (which follows `b`) to start right behind `b`'s
// new payload end; it keeps its flags and its place in the free list.
void MoveFollowingFree(Region* main, Region* r, Block* b, Block* next, std::uint32_t newPayload) {
    NoteChanged(main, r);
    const std::uint32_t oldPayload = Payload(b);
    const std::uint32_t nextPayload = Payload(next);
    auto* moved = reinterpret_cast<Block*>(Bytes(b) + kBlockHeaderSize + newPayload);
    const std::uint32_t guess = EntryGuess(next);
    std::memmove(moved, next, sizeof(Block) + sizeof(FreeLinks));
    SetPayload(moved, nextPayload + oldPayload - newPayload);
    SetPreceding(moved, b);
    if (!IsLast(moved)) {
        SetPreceding(Following(moved), moved);
    }
    RelinkMovedFree(r, next, moved, guess);
    SetPayload(b, newPayload);
}

void* ReallocateLocked(Region* main, Region* r, void* data, std::uint32_t size,
                       std::uint32_t flags) {
    const std::uint64_t c = RequestPayload(size);
    if (c > kMaxRequest) {
        return nullptr;
    }
    const auto c32 = static_cast<std::uint32_t>(c);
    Block* b = HeaderOf(data);
    const std::uint32_t e = Payload(b);
    if (c32 == e) {
        return data;
    }
    Block* next = IsLast(b) ? nullptr : Following(b);
    if (next != nullptr && !IsFree(next)) {
        next = nullptr;
    }
    if (c32 < e) {
        if (next != nullptr) {
            MoveFollowingFree(main, r, b, next, c32);
            r->freeBytes += e - c32;
        }
        if ((flags & kFlagZero) != 0) {
            kbxFillMemory(Bytes(data) + size, 0, Payload(b) - size);
        }
        return data;
    }
    const std::uint64_t room = e + (next != nullptr ? Payload(next) + kBlockHeaderSize : 0);
    if (room < c) {
        // The old block is freed after the new one is found: its previous
        // block's header is fetched meanwhile.
        __builtin_prefetch(Preceding(b), 1);
        void* moved = AllocateLocked(main, size, flags | kFlagNoLock);
        if (moved == nullptr) {
            return nullptr;
        }
        kbxMoveMemory(moved, data, e);
        FreeInRegion(main, r, b);
        return moved;
    }
    const std::uint32_t nextPayload = Payload(next);
    if (c32 - e < nextPayload / 2) {
        MoveFollowingFree(main, r, b, next, c32);
        r->freeBytes -= c32 - e;
    } else {
        NoteChanged(main, r);
        UnlinkFree(r, next);
        SetPayload(b, e + nextPayload + kBlockHeaderSize);
        if (IsLast(next)) {
            b->word |= kBlockLast;
        } else {
            SetPreceding(Following(next), b);
        }
        r->freeBytes -= nextPayload;
    }
    if ((flags & kFlagZero) != 0) {
        kbxFillMemory(Bytes(data) + e, 0, Payload(b) - e);
    }
    return data;
}

// One dump line: data address, payload, the first 16 bytes. Bytes past the
// region's end (a short last block) do not exist and print as "--".
void DumpBlock(Region* r, Block* b) {
    char line[160];
    auto* data = static_cast<unsigned char*>(DataOf(b));
    int length =
        std::snprintf(line, sizeof line,
                      "block %08" PRIXPTR "H (%d bytes) :", reinterpret_cast<std::uintptr_t>(data),
                      static_cast<int>(Payload(b)));
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(r) + r->size;
    for (int i = 0; i < 16; ++i) {
        if (reinterpret_cast<std::uintptr_t>(data + i) < end) {
            length += std::snprintf(line + length, sizeof line - length, " %02X", data[i]);
        } else {
            length += std::snprintf(line + length, sizeof line - length, " --");
        }
    }
    std::snprintf(line + length, sizeof line - length, "\n");
    platform::OutputDebugText(line);
}

} // namespace

extern "C" {

KBXHeap kbxHeapCreate(std::uint32_t initialSize, std::uint32_t growthSize, std::uint32_t flags) {
    const std::uint64_t bytes =
        initialSize == 0 ? kDefaultHeapSize : RoundUp(initialSize, kRegionPage);
    if (bytes > kMaxRegionSize) {
        return nullptr;
    }
    const std::uint32_t growth = growthSize == 0 ? kDefaultHeapSize : growthSize;
    Region* main = CreateRegion(static_cast<std::uint32_t>(bytes), flags, growth);
    if (main == nullptr) {
        return nullptr;
    }
    if (!CreateTables(main)) {
        ReleaseRegion(main);
        return nullptr;
    }
    if ((flags & kFlagNoLock) == 0) {
        main->tables->lock = new (std::nothrow) HeapLock;
        if (main->tables->lock == nullptr) {
            DestroyTables(main);
            ReleaseRegion(main);
            return nullptr;
        }
    }
    return main;
}

void kbxHeapDestroy(KBXHeap heap) {
    if (heap == nullptr) {
        return;
    }
    auto* main = static_cast<Region*>(heap);
    if ((main->flags & kFlagNoLock) == 0) {
        delete main->tables->lock;
    }
    DestroyTables(main);
    for (Region* r = main; r != nullptr;) {
        Region* next = r->next;
        ReleaseRegion(r);
        r = next;
    }
    if (main == g_globalHeap) {
        g_globalHeap = nullptr;
    }
}

void* kbxHeapAllocate(KBXHeap heap, std::uint32_t size, std::uint32_t flags) {
    auto* main = static_cast<Region*>(heap != nullptr ? heap : kbxGetGlobalHeap());
    if (main == nullptr) {
        return nullptr;
    }
    flags |= main->flags;
    HeapLockScope lock(main, flags);
    return AllocateLocked(main, size, flags);
}

void kbxHeapFree(KBXHeap heap, void* block, std::uint32_t flags) {
    auto* main = static_cast<Region*>(heap != nullptr ? heap : g_globalHeap);
    if (!IsLiveBlock(block) || main == nullptr) {
        platform::Trace(kInvalidPointerText);
        return;
    }
    flags |= main->flags;
    HeapLockScope lock(main, flags);
    Block* b = HeaderOf(block);
    // Coalescing reads both neighbours' headers: the following one is fetched
    // while the previous one is looked at.
    if (!IsLast(b)) {
        __builtin_prefetch(Following(b), 1);
    }
    Region* r = RegionOf(main, b);
    if (r == nullptr) {
        platform::Trace(kInvalidPointerText);
        return;
    }
    FreeInRegion(main, r, b);
}

void* kbxHeapReallocate(KBXHeap heap, void* block, std::uint32_t size, std::uint32_t flags) {
    if (block == nullptr) {
        return kbxHeapAllocate(heap, size, flags);
    }
    auto* main = static_cast<Region*>(heap != nullptr ? heap : g_globalHeap);
    if (!IsLiveBlock(block) || main == nullptr) {
        return nullptr;
    }
    flags |= main->flags;
    HeapLockScope lock(main, flags);
    // Reallocation never looks at the previous block, so the region comes from
    // the address index rather than from that block's header.
    Region* r = FindRegion(main, HeaderOf(block));
    if (r == nullptr) {
        return nullptr;
    }
    return ReallocateLocked(main, r, block, size, flags);
}

std::int32_t kbxHeapGetLength(KBXHeap, void* block) {
    if (!IsLiveBlock(block)) {
        return -1;
    }
    return static_cast<std::int32_t>(Payload(HeaderOf(block)));
}

void kbxHeapLock(KBXHeap heap) {
    auto* main = static_cast<Region*>(heap != nullptr ? heap : kbxGetGlobalHeap());
    if (main != nullptr && (main->flags & kFlagNoLock) == 0) {
        main->tables->lock->Enter();
    }
}

void kbxHeapUnlock(KBXHeap heap) {
    auto* main = static_cast<Region*>(heap != nullptr ? heap : g_globalHeap);
    if (main != nullptr && (main->flags & kFlagNoLock) == 0) {
        main->tables->lock->Leave();
    }
}

void kbxHeapDump(KBXHeap heap, std::uint32_t maxBlocks) {
    auto* main = static_cast<Region*>(heap != nullptr ? heap : g_globalHeap);
    if (main == nullptr) {
        return;
    }
    HeapLockScope lock(main, main->flags);
    std::uint32_t listed = 0;
    for (Region* r = main; r != nullptr && listed < maxBlocks; r = r->next) {
        for (Block* b = FirstBlock(r); listed < maxBlocks; b = Following(b)) {
            if (!IsFree(b)) {
                if (listed == 0) {
                    platform::OutputDebugText(kDumpHeaderText);
                }
                DumpBlock(r, b);
                ++listed;
            }
            if (IsLast(b)) {
                break;
            }
        }
    }
}

KBXHeap kbxGetGlobalHeap(void) {
    if (g_globalHeap == nullptr) {
        g_globalHeap = static_cast<Region*>(kbxHeapCreate(0, 0, 0));
    }
    return g_globalHeap;
}

void kbxFreeGlobalHeap(void) {
    if (g_globalHeap == nullptr) {
        return;
    }
    kbxHeapDump(g_globalHeap, 100);
    kbxHeapDestroy(g_globalHeap);
}

} // extern "C"
