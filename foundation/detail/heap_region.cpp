/*
 * Creates and releases a heap's regions, keeps them in a linked chain with side tables, and
 * searches their free lists. A node's slot stays the same for as long as its region is in the
 * chain, while order and bound are arranged by chain position and the index by address; every
 * change to the chain has to update all of them. CreateTables enters the main region first, then
 * InsertBehindMain and AppendToChain add others, and UnlinkRegion must come before ReleaseRegion.
 * A region's compact free-list copy serves its searches and fit limit. Without a copy both walk
 * the list itself, with the same result.
 */
#include "foundation/detail/heap_region.h"

#include "foundation/detail/heap_free_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/pages.h"
#include "platform/user_interface.h"

namespace foundation::detail {
namespace {

// Says that memory could not be obtained, asks the user to free some in other applications and
// offers another try; CreateRegion tries again on Yes.
constexpr char kAllocationFailureText[] =
    "メモリ確保に失敗しました。\n他のアプリケーションで使用しているメモリを解放してください。\n"
    "メモリ確保を再実行しますか？";
constexpr char kAllocationFailureCaption[] = "◆ KBX メモリアロケーション ◆";

constexpr std::uint32_t kInitialTableCapacity = 16;

// A null region marks the node as unused, and next links it to the following unused one.
ChainNode UnusedNode(std::uint32_t nextUnused) {
    return ChainNode{nullptr, nullptr, kNoNode, nextUnused, 0, FitState::Unknown, 0};
}

// Position of the first index entry whose region starts above `address`.
std::uint32_t UpperBound(const HeapTables* t, std::uintptr_t address) {
    // The result lies between 0 and count, and the region holding the address, if any, is the
    // entry just below it. With starts 100, 200 and 300, address 200 gives 2.
    std::uint32_t lo = 0;
    std::uint32_t hi = t->count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (t->index[mid].start <= address) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Makes room for one more region in the tables.
bool Reserve(HeapTables* t) {
    if (t->count < t->capacity) {
        return true;
    }
    const std::uint32_t capacity = t->capacity * 2;
    auto* index = static_cast<IndexEntry*>(std::malloc(sizeof(IndexEntry) * capacity));
    auto* nodes = static_cast<ChainNode*>(std::malloc(sizeof(ChainNode) * capacity));
    // One allocation holds both arrays, the bounds in its upper half, so freeing order frees bound
    // as well.
    auto* order = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * capacity * 2));
    // The old tables are untouched until all three allocations have succeeded, so a failure leaves
    // the heap usable at its old size.
    if (index == nullptr || nodes == nullptr || order == nullptr) {
        std::free(index);
        std::free(nodes);
        std::free(order);
        return false;
    }
    std::memcpy(index, t->index, sizeof(IndexEntry) * t->count);
    // Nodes keep their slots when they move, so the slot numbers stored in the regions and in
    // order stay valid.
    std::memcpy(nodes, t->nodes, sizeof(ChainNode) * t->capacity);
    std::memcpy(order, t->order, sizeof(std::uint32_t) * t->count);
    std::memcpy(order + capacity, t->bound, sizeof(std::uint32_t) * t->count);
    // Every node was in use (count == capacity): the new ones form the unused list.
    for (std::uint32_t i = t->capacity; i < capacity; ++i) {
        nodes[i] = UnusedNode(i + 1 < capacity ? i + 1 : kNoNode);
    }
    std::free(t->index);
    std::free(t->nodes);
    std::free(t->order);
    t->index = index;
    t->nodes = nodes;
    t->order = order;
    t->bound = order + capacity;
    // The first of the new nodes, since slots 0 to the old capacity - 1 are all taken.
    t->unused = t->capacity;
    t->capacity = capacity;
    return true;
}

// Needs a free place at the end of the index and leaves count as it is; the caller raises it once
// the region is in the chain order too.
void IndexAdd(HeapTables* t, Region* r) {
    const auto start = reinterpret_cast<std::uintptr_t>(r);
    const std::uint32_t at = UpperBound(t, start);
    std::memmove(t->index + at + 1, t->index + at, sizeof(IndexEntry) * (t->count - at));
    t->index[at] = IndexEntry{start, start + r->size, r};
}

void IndexRemove(HeapTables* t, Region* r) {
    // Only the entries of the granules the region covers can name it.
    const auto start = reinterpret_cast<std::uintptr_t>(r);
    // The cache works in granules of 16 KiB: a region of 64 KiB at 0x40000 covers granules 16 to
    // 19. The cap keeps a large region from visiting more granules than the cache has entries.
    const std::uintptr_t first = start >> 14;
    const std::uintptr_t last = std::min((start + r->size - 1) >> 14, first + kRegionCacheSize - 1);
    for (std::uintptr_t g = first; g <= last; ++g) {
        IndexEntry& e = t->cache[RegionCacheSlot(g << 14)];
        // Another region may have taken this cache entry since, and that one stays.
        if (e.region == r) {
            e = IndexEntry{0, 0, nullptr};
        }
    }
    // UpperBound of the region's own start lands one past its entry, hence at - 1 below.
    const std::uint32_t at = UpperBound(t, reinterpret_cast<std::uintptr_t>(r));
    if (at == 0 || t->index[at - 1].region != r) {
        return;
    }
    // Count still includes the region here: with 5 entries and at = 3, entries 3 and 4 move down
    // to 2 and 3.
    std::memmove(t->index + at - 1, t->index + at, sizeof(IndexEntry) * (t->count - at));
}

// Takes an unused node for `r` (the tables have room) and enters `r` in the
// index; the caller places the node in the chain order.
void AddToTables(HeapTables* t, Region* r) {
    IndexAdd(t, r);
    const std::uint32_t slot = t->unused;
    t->unused = t->nodes[slot].next;
    // A new region is a single free block. Payload - 8 is more than a first block can give, but
    // the node's value has to be an upper bound, not exact.
    const std::uint32_t payload = Payload(FirstBlock(r));
    t->nodes[slot] = ChainNode{
        r, r->mirror, kNoNode, kNoNode, 0, FitState::Unknown, payload > 8 ? payload - 8 : 0};
    r->slot = slot;
    r->tables = t;
}

// Puts node `slot` at chain position `at`, with its bound.
void Place(HeapTables* t, std::uint32_t at, std::uint32_t slot) {
    // The bound is derived from the node, so the node's state must be up to date before it is
    // placed.
    ChainNode& node = t->nodes[slot];
    node.position = at;
    t->order[at] = slot;
    t->bound[at] = BoundOf(node);
}

// Shifts the positions [from, to) one place up (the place at `to` must be free).
void ShiftUp(HeapTables* t, std::uint32_t from, std::uint32_t to) {
    // From 1 to 4, the slots at 1, 2 and 3 go to 2, 3 and 4. Place 1 keeps its old content until
    // the caller fills it with Place.
    std::memmove(t->order + from + 1, t->order + from, sizeof(std::uint32_t) * (to - from));
    std::memmove(t->bound + from + 1, t->bound + from, sizeof(std::uint32_t) * (to - from));
    for (std::uint32_t i = from + 1; i <= to; ++i) {
        t->nodes[t->order[i]].position = i;
    }
}

// Shifts the positions (from, to) one place down over `from`.
void ShiftDown(HeapTables* t, std::uint32_t from, std::uint32_t to) {
    // From 1 to 4, the slots at 2 and 3 go to 1 and 2. Place 3 is left stale and drops out when
    // the caller lowers count.
    std::memmove(t->order + from, t->order + from + 1, sizeof(std::uint32_t) * (to - from - 1));
    std::memmove(t->bound + from, t->bound + from + 1, sizeof(std::uint32_t) * (to - from - 1));
    for (std::uint32_t i = from; i + 1 < to; ++i) {
        t->nodes[t->order[i]].position = i;
    }
}

// Takes `r` out of the linked chain, keeping the last-region reference current.
void Detach(Region* main, Region* r) {
    // The main region has no predecessor and must never be passed here.
    r->previous->next = r->next;
    if (r->next != nullptr) {
        r->next->previous = r->previous;
    } else {
        // The last-region reference is null, not main, when the main region stands alone.
        main->last = r->previous == main ? nullptr : r->previous;
    }
    r->next = nullptr;
    r->previous = nullptr;
}

void AttachBehindMain(Region* main, Region* r) {
    r->previous = main;
    r->next = main->next;
    if (main->next != nullptr) {
        main->next->previous = r;
    } else {
        // The chain held only the main region, so the new one is also the last.
        main->last = r;
    }
    main->next = r;
}

constexpr std::uint32_t kInitialMirrorCapacity = 8;

// The header, the keys and the prefix values share one allocation, so a single free releases a
// copy.
std::size_t MirrorBytes(std::uint32_t capacity) {
    return sizeof(FreeMirror) + (sizeof(FreeKey) + sizeof(FreePrefix)) * capacity;
}

// Gives region `r`, which is in its heap's tables, the copy `m`.
void SetMirror(Region* r, FreeMirror* m) {
    // The pointer is kept twice, in the region and in its node; changing one alone would leave the
    // other naming freed memory.
    r->mirror = m;
    r->tables->nodes[r->slot].mirror = m;
}

void DropMirror(Region* r) {
    std::free(r->mirror);
    SetMirror(r, nullptr);
}

// Calls visit(offset, word) for each free block in list order until it returns
// false; reads the region's free-list copy when there is one.
template <typename Visit> void ForEachFree(Region* r, Visit visit) {
    if (IsDedicated(r)) {
        return;
    }
    if (const FreeMirror* m = r->mirror) {
        // The first block has no entry; its word is kept apart and comes first, as it does in the
        // list.
        if (!visit(kRegionHeaderSize, m->firstWord)) {
            return;
        }
        const FreeKey* keys = KeysOf(m);
        for (std::uint32_t i = m->count; i-- > 0;) {
            if (keys[i].offset != 0 && !visit(keys[i].offset, keys[i].word)) {
                return;
            }
        }
        return;
    }
    for (Block* b = FirstBlock(r); b != nullptr; b = BlockAt(r, LinksOf(b)->next)) {
        if (!visit(OffsetIn(r, b), b->word)) {
            return;
        }
    }
}

// The search of one region over its free-list copy with the given budget: the
// first block, then the entries from the newest. Sets the found block's offset
// and header word.
bool WalkMirror(FreeMirror* m, std::int64_t budget, std::uint32_t c, std::uint32_t& offset,
                std::uint32_t& word) {
    const std::uint32_t first = m->firstWord;
    const std::uint32_t firstPayload = first & kBlockSizeMask;
    // The budget is signed and can start below 0, when a region has less than 32 free bytes; such
    // a region serves nothing.
    if (budget < c) {
        return false;
    }
    if (firstPayload >= c + 32u) {
        offset = kRegionHeaderSize;
        word = first;
        return true;
    }
    // The first block is also the last one, so it is the region's only block.
    if ((first & kBlockLast) != 0) {
        return false;
    }
    budget -= firstPayload;
    const FreeKey* keys = KeysOf(m);
    const std::uint32_t need = c + 8u;
    for (std::uint32_t i = m->count; i-- > 0;) {
        if (budget < c) {
            return false;
        }
        // An empty place holds word 0: its payload is below any need, it has no last bit and takes
        // nothing from the budget, so it is passed without a test of its own.
        const std::uint32_t entry = keys[i].word;
        const std::uint32_t payload = entry & kBlockSizeMask;
        if (payload >= need) {
            offset = keys[i].offset;
            word = entry;
            // The block found is taken next: its entry is looked up first.
            m->hint = i;
            return true;
        }
        if ((entry & kBlockLast) != 0) {
            return false;
        }
        budget -= payload;
    }
    return false;
}

} // namespace

// InsertFreeSecond calls this when the copy is full and has no empty places. Failure costs speed,
// not correctness, as searches then follow the links in the blocks. The old copy is freed either
// way, so callers must go on with the returned pointer.
FreeMirror* GrowMirror(Region* r) {
    FreeMirror* m = r->mirror;
    const std::uint32_t capacity = m->capacity * 2;
    auto* grown = static_cast<FreeMirror*>(std::malloc(MirrorBytes(capacity)));
    if (grown == nullptr) {
        DropMirror(r);
        return nullptr;
    }
    *grown = *m;
    // Set before the arrays are copied: both lie in one allocation, so where the second begins
    // depends on the capacity.
    grown->capacity = capacity;
    std::memcpy(KeysOf(grown), KeysOf(m), sizeof(FreeKey) * m->count);
    std::memcpy(PrefixOf(grown), PrefixOf(m), sizeof(FreePrefix) * m->count);
    std::free(m);
    SetMirror(r, grown);
    return grown;
}

void CloseUpMirror(Region* r) {
    FreeMirror* m = r->mirror;
    FreeKey* keys = KeysOf(m);
    const std::uint32_t count = m->count;
    // Entries below the first empty place stay where they are and keep their prefix values.
    std::uint32_t first = 0;
    while (first < count && keys[first].offset != 0) {
        ++first;
    }
    // Empty and full places come in no order: each entry is copied down and the
    // place advances only past a full one, without a branch on which it is.
    std::uint32_t kept = first;
    // Offsets 40, 0, 96, 0, 160 become 40, 96, 160 with kept = 3. The order survives, which
    // matters because it is the list order.
    for (std::uint32_t i = first; i < count; ++i) {
        const FreeKey key = keys[i];
        keys[kept] = key;
        kept += key.offset != 0 ? 1 : 0;
    }
    // Runs after the copying, when the final places are known, and writes to each block whose
    // entry moved.
    for (std::uint32_t i = first; i < kept; ++i) {
        KeepEntryGuess(BlockAt(r, keys[i].offset), i);
    }
    // The hint may now name another entry, which does no harm: MirrorFind compares the offset
    // before it uses the hint.
    m->count = kept;
    // Entries from the first empty place on change their prefix values.
    MarkStale(m, first);
    m->empty = 0;
}

Block* SearchRegion(Region* r, std::uint32_t c) {
    std::uint32_t word = 0;
    return SearchRegion(r, c, word);
}

// Searches a copy without reading its region. The prefix values must be current up to the newest
// entry, so MirrorFitLimit has to run after a change and before this.
bool SearchMirror(FreeMirror* m, std::uint32_t c, std::uint32_t& offset, std::uint32_t& word) {
    // Every free payload: the first block's and the entries' prefix total.
    const std::int64_t total =
        static_cast<std::int64_t>(m->firstWord & kBlockSizeMask) +
        (m->count != 0 ? static_cast<std::int64_t>(PrefixOf(m)[m->count - 1].reach) : 0);
    return WalkMirror(m, total - 32, c, offset, word);
}

// Sets foundWord only when a block is found. The copy and the linked list are walked in the same
// order with the same budget, so both ways find the same block.
Block* SearchRegion(Region* r, std::uint32_t c, std::uint32_t& foundWord) {
    if (IsDedicated(r)) {
        return nullptr;
    }
    std::int64_t budget = static_cast<std::int64_t>(r->freeBytes) - 32;
    if (FreeMirror* m = r->mirror) {
        std::uint32_t offset = 0;
        return WalkMirror(m, budget, c, offset, foundWord) ? BlockAt(r, offset) : nullptr;
    }
    for (Block* b = FirstBlock(r); b != nullptr; b = BlockAt(r, LinksOf(b)->next)) {
        if (budget < c) {
            return nullptr;
        }
        const std::uint32_t word = b->word;
        const std::uint32_t payload = word & kBlockSizeMask;
        // The first block must keep 24 bytes besides the 8-byte header of the part carved off it;
        // any other block needs 8 bytes more than the request.
        if (payload >= c + ((word & kBlockFirst) != 0 ? 32u : 8u)) {
            foundWord = word;
            return b;
        }
        if ((word & kBlockLast) != 0) {
            return nullptr;
        }
        budget -= payload;
    }
    return nullptr;
}

// For payloads 64 (first), 96 and 40 the budget starts at 168. The first block gives 32, the
// second min(104, 88) = 88, and then the budget is 8, below the 88 already covered, so the walk
// ends with 88.
std::uint32_t FitLimit(Region* r) {
    // SearchRegion(c) finds block j of the list when c is at most both the
    // budget at j and what j can give, and above what every earlier block can
    // give. The union of these ranges is the set of requests served.
    std::int64_t budget = static_cast<std::int64_t>(r->freeBytes) - 32;
    std::int64_t blocked = 0; // requests up to here fit an earlier block
    std::int64_t limit = 0;
    ForEachFree(r, [&](std::uint32_t, std::uint32_t word) {
        // The budget only falls and blocked only grows, so no later block can add a request once
        // they meet.
        if (budget <= blocked) {
            return false;
        }
        const std::int64_t payload = word & kBlockSizeMask;
        const std::int64_t gives = payload - ((word & kBlockFirst) != 0 ? 32 : 8);
        const std::int64_t top = std::min(budget, gives);
        // Otherwise an earlier block already takes every request this one could serve.
        if (top > blocked) {
            limit = std::max(limit, top);
        }
        blocked = std::max(blocked, gives);
        if ((word & kBlockLast) != 0) {
            return false;
        }
        budget -= payload;
        return true;
    });
    return static_cast<std::uint32_t>(limit);
}

std::uint32_t RegionFitLimit(Region* r, std::uint32_t& largestGive) {
    FreeMirror* m = r->mirror;
    // Without a copy the list is walked twice, once for the largest payload and once for the
    // limit. A dedicated region has no blocks to visit and gets 0 for both.
    if (m == nullptr || IsDedicated(r)) {
        std::uint32_t largest = 0;
        ForEachFree(r, [&largest](std::uint32_t, std::uint32_t word) {
            largest = std::max(largest, word & kBlockSizeMask);
            return true;
        });
        largestGive = largest > 8 ? largest - 8 : 0;
        return FitLimit(r);
    }
    return MirrorFitLimit(m, largestGive);
}

// The budget on reaching an entry is the sum of its own and all older payloads minus 32, whatever
// the newer ones are. So each prefix value describes the walk from that entry downwards, and a
// change at place i spoils only the values from i up, which is what fresh records.
std::uint32_t MirrorFitLimit(FreeMirror* m, std::uint32_t& largestGive) {
    const FreeKey* keys = KeysOf(m);
    FreePrefix* prefix = PrefixOf(m);
    const std::uint32_t count = m->count;
    // Running values of the entry below the first stale one.
    std::uint32_t reach = 0;
    std::uint32_t largestBelow = 0;
    std::int32_t best = -1;
    if (m->fresh != 0) {
        const FreePrefix& older = prefix[m->fresh - 1];
        reach = older.reach;
        largestBelow = older.largest;
        best = older.best;
    }
    // With entries 40 (oldest) and 96, reach is 40 and then 136; they serve min(32, 8) = 8 and
    // min(88, 104) = 88, so best ends at 88.
    for (std::uint32_t i = m->fresh; i < count; ++i) {
        const std::uint32_t word = keys[i].word;
        const std::uint32_t payload = word & kBlockSizeMask;
        reach += payload;
        largestBelow = std::max(largestBelow, payload);
        // Only the first block gives less than its payload - 8, and it is no entry.
        const std::int32_t serves =
            std::min(static_cast<std::int32_t>(payload) - 8, static_cast<std::int32_t>(reach) - 32);
        // The region's last block, when it does not fit, ends the walk: older
        // entries are never reached.
        if ((word & kBlockLast) != 0) {
            best = -1;
        }
        // A request this entry cannot serve passes on to the older ones, so the best of both
        // counts.
        best = std::max(best, serves);
        prefix[i] = FreePrefix{reach, best, largestBelow};
    }
    m->fresh = m->count;
    const std::uint32_t firstPayload = m->firstWord & kBlockSizeMask;
    const std::uint32_t largest =
        std::max(firstPayload, m->count != 0 ? prefix[m->count - 1].largest : 0);
    largestGive = largest > 8 ? largest - 8 : 0;
    std::int32_t limit = static_cast<std::int32_t>(firstPayload) - 32;
    // If the first block is the region's last, the search never gets to the entries, so they must
    // not raise the limit.
    if ((m->firstWord & kBlockLast) == 0 && m->count != 0) {
        limit = std::max(limit, prefix[m->count - 1].best);
    }
    // The smallest request is 8 bytes, so anything below, including the -1 for nothing served,
    // means that the region serves none.
    return limit < 8 ? 0 : static_cast<std::uint32_t>(limit);
}

Region* CreateRegion(std::uint32_t size, std::uint32_t flags, std::uint32_t growth) {
    void* pages = platform::CommitPages(size);
    // Asks again after every failed attempt; any answer but Yes gives up and returns null. The
    // call can therefore block on the user for as long as the question is open.
    while (pages == nullptr) {
        platform::MessageRequest question;
        question.text = kAllocationFailureText;
        question.caption = kAllocationFailureCaption;
        question.buttons = platform::MessageButtons::YesNoCancel;
        if (platform::ShowMessage(question) != platform::MessageAnswer::Yes) {
            return nullptr;
        }
        pages = platform::CommitPages(size);
    }
    // The region header is built at the start of the pages, so the region's address is also the
    // one to release them with.
    auto* r = new (pages) Region{};
    r->freeHead = kRegionHeaderSize;
    r->freeBytes = size - kRegionOverhead;
    r->growth = growth;
    r->flags = flags;
    r->size = size;
    Block* first = FirstBlock(r);
    // One free block fills the region, so it is first and last at once. Size has to exceed the
    // overhead, or the payload would wrap.
    first->word = (size - kRegionOverhead) | kBlockMark | kBlockFirst | kBlockLast | kBlockFree;
    first->back = kRegionHeaderSize;
    *LinksOf(first) = FreeLinks{0, 0};
    r->mirror = static_cast<FreeMirror*>(std::malloc(MirrorBytes(kInitialMirrorCapacity)));
    // Running out of memory here is no failure of the region: it simply starts without a copy and
    // its searches walk the list.
    if (r->mirror != nullptr) {
        r->mirror->count = 0;
        r->mirror->capacity = kInitialMirrorCapacity;
        r->mirror->firstWord = first->word;
        r->mirror->fresh = 0;
        r->mirror->hint = 0;
        r->mirror->empty = 0;
    }
    return r;
}

void ReleaseRegion(Region* r) {
    // The pointer to the copy lies in the pages, so the copy has to go before they do.
    std::free(r->mirror);
    platform::ReleasePages(r, r->size);
}

bool InsertBehindMain(Region* main, Region* r) {
    HeapTables* t = main->tables;
    // Reserved before anything is changed, so on false the heap is as before and the region still
    // belongs to the caller.
    if (!Reserve(t)) {
        return false;
    }
    AddToTables(t, r);
    // Count is not raised yet, so it names the free place at the end that the shift needs.
    ShiftUp(t, 1, t->count);
    Place(t, 1, r->slot);
    ++t->count;
    // Position 1 lies before any dedicated region, so the ordinary part of the chain grows by one.
    ++t->ordinary;
    AttachBehindMain(main, r);
    return true;
}

// For regions that get marked dedicated: ordinary is not raised, so the new region lies behind the
// part of the chain it counts. MarkDedicated has to follow, as it needs the slot assigned here.
bool AppendToChain(Region* main, Region* r) {
    HeapTables* t = main->tables;
    if (!Reserve(t)) {
        return false;
    }
    AddToTables(t, r);
    Place(t, t->count, r->slot);
    ++t->count;
    Region* tail = main->last != nullptr ? main->last : main;
    tail->next = r;
    r->previous = tail;
    r->next = nullptr;
    main->last = r;
    return true;
}

void MarkDedicated(Region* main, Region* r) {
    HeapTables* t = main->tables;
    ChainNode& node = t->nodes[r->slot];
    node.state = FitState::Dedicated;
    // The bound depends on the state and would be stale without this.
    t->bound[node.position] = BoundOf(node);
}

// Takes a region other than the main one out of the tables and the chain, but does not release it.
// Its position is read before the node is reset, since that wipes it.
void UnlinkRegion(Region* main, Region* r) {
    HeapTables* t = main->tables;
    IndexRemove(t, r);
    const std::uint32_t at = t->nodes[r->slot].position;
    ShiftDown(t, at, t->count);
    // Ordinary regions fill the positions below this count, so the position alone tells which kind
    // is leaving.
    if (at < t->ordinary) {
        --t->ordinary;
    }
    t->nodes[r->slot] = UnusedNode(t->unused);
    t->unused = r->slot;
    --t->count;
    Detach(main, r);
}

void MoveBehindMain(Region* main, Region* r) {
    if (main->next == r) {
        return;
    }
    HeapTables* t = main->tables;
    // The region's own place is the free one: from position 3, the slots at 1 and 2 move to 2 and
    // 3, and the region takes 1.
    ShiftUp(t, 1, t->nodes[r->slot].position);
    Place(t, 1, r->slot);
    Detach(main, r);
    AttachBehindMain(main, r);
}

// The predecessor must not be the main region, as its own predecessor is followed below. Both
// regions have to be ordinary, or the ordinary part would no longer be the front of the chain.
void ExchangeWithPrevious(Region* main, Region* r) {
    HeapTables* t = main->tables;
    Region* a = r->previous;
    const std::uint32_t at = t->nodes[r->slot].position;
    Place(t, at - 1, r->slot);
    Place(t, at, a->slot);

    Region* before = a->previous;
    Region* after = r->next;
    before->next = r;
    r->previous = before;
    r->next = a;
    a->previous = r;
    a->next = after;
    if (after != nullptr) {
        after->previous = a;
    } else {
        main->last = a;
    }
}

// The main region must already have its first block, because AddToTables reads that block's
// payload.
bool CreateTables(Region* main) {
    auto* t = static_cast<HeapTables*>(std::malloc(sizeof(HeapTables)));
    if (t == nullptr) {
        return false;
    }
    constexpr std::uint32_t capacity = kInitialTableCapacity;
    t->index = static_cast<IndexEntry*>(std::malloc(sizeof(IndexEntry) * capacity));
    t->nodes = static_cast<ChainNode*>(std::malloc(sizeof(ChainNode) * capacity));
    t->order = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * capacity * 2));
    if (t->index == nullptr || t->nodes == nullptr || t->order == nullptr) {
        std::free(t->index);
        std::free(t->nodes);
        std::free(t->order);
        std::free(t);
        return false;
    }
    t->bound = t->order + capacity;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        t->nodes[i] = UnusedNode(i + 1 < capacity ? i + 1 : kNoNode);
    }
    for (IndexEntry& e : t->cache) {
        // The empty range from 0 to 0 holds no address, so FindRegion needs no separate test for
        // an unused entry.
        e = IndexEntry{0, 0, nullptr};
    }
    // Must be 0 while the main region is entered, or the index search would read entries not yet
    // written.
    t->count = 0;
    t->capacity = capacity;
    t->unused = 0;
    t->lock = nullptr;
    AddToTables(t, main);
    Place(t, 0, main->slot);
    t->count = 1;
    t->ordinary = 1;
    main->tables = t;
    return true;
}

void DestroyTables(Region* main) {
    if (HeapTables* t = main->tables) {
        std::free(t->index);
        std::free(t->nodes);
        std::free(t->order);
        std::free(t);
        // Only the main region's reference is cleared; any other region still names the freed
        // tables and must not be used with them.
        main->tables = nullptr;
    }
}

Region* FindRegion(Region* main, const void* address) {
    HeapTables* t = main->tables;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // A hit costs one comparison of the range. A miss can overwrite the entry, so even this lookup
    // writes to the tables and needs the heap to itself.
    IndexEntry& cached = t->cache[RegionCacheSlot(a)];
    if (cached.start <= a && a < cached.end) {
        return cached.region;
    }
    // Branch-free search for the last region starting at or below the address.
    const IndexEntry* base = t->index;
    std::uint32_t n = t->count;
    // The wanted entry stays within the n entries from base. For 5 regions n goes 5, 3, 2, 1; the
    // main region is always indexed, so n is never 0.
    while (n > 1) {
        const std::uint32_t half = n / 2;
        base = base[half].start <= a ? base + half : base;
        n -= half;
    }
    // The search always ends on some entry, so an address below the first region or in a gap
    // between two is turned away here.
    if (base->start <= a && a < base->end) {
        cached = *base;
        return base->region;
    }
    return nullptr;
}

} // namespace foundation::detail
