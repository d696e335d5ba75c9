#include "foundation/detail/heap_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/pages.h"
#include "platform/user_interface.h"

namespace foundation::detail {
namespace {

constexpr char kAllocationFailureText[] =
    "メモリ確保に失敗しました。\n他のアプリケーションで使用しているメモリを解放してください。\n"
    "メモリ確保を再実行しますか？";
constexpr char kAllocationFailureCaption[] = "◆ KBX メモリアロケーション ◆";

constexpr std::uint32_t kInitialTableCapacity = 16;

// Position of the first index entry whose region starts above `address`.
std::uint32_t UpperBound(const HeapTables* t, std::uintptr_t address) {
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

// Makes room for one more region in both tables.
bool Reserve(HeapTables* t) {
    if (t->count < t->capacity) {
        return true;
    }
    const std::uint32_t capacity = t->capacity * 2;
    auto* index = static_cast<IndexEntry*>(std::malloc(sizeof(IndexEntry) * capacity));
    auto* chain = static_cast<ChainEntry*>(std::malloc(sizeof(ChainEntry) * capacity));
    if (index == nullptr || chain == nullptr) {
        std::free(index);
        std::free(chain);
        return false;
    }
    std::memcpy(index, t->index, sizeof(IndexEntry) * t->count);
    std::memcpy(chain, t->chain, sizeof(ChainEntry) * t->count);
    std::free(t->index);
    std::free(t->chain);
    t->index = index;
    t->chain = chain;
    t->capacity = capacity;
    return true;
}

void IndexAdd(HeapTables* t, Region* r) {
    const auto start = reinterpret_cast<std::uintptr_t>(r);
    const std::uint32_t at = UpperBound(t, start);
    std::memmove(t->index + at + 1, t->index + at, sizeof(IndexEntry) * (t->count - at));
    t->index[at] = IndexEntry{start, start + r->size, r};
}

void IndexRemove(HeapTables* t, Region* r) {
    const std::uint32_t at = UpperBound(t, reinterpret_cast<std::uintptr_t>(r));
    if (at == 0 || t->index[at - 1].region != r) {
        return;
    }
    std::memmove(t->index + at - 1, t->index + at, sizeof(IndexEntry) * (t->count - at));
}

// Renumbers the regions of chain positions [from, to).
void Renumber(HeapTables* t, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
        t->chain[i].region->slot = i;
    }
}

// Chain array insert and removal; `count` is the number of entries before the call.
void ChainInsert(HeapTables* t, std::uint32_t count, std::uint32_t at, ChainEntry entry) {
    std::memmove(t->chain + at + 1, t->chain + at, sizeof(ChainEntry) * (count - at));
    t->chain[at] = entry;
    Renumber(t, at, count + 1);
}

void ChainRemove(HeapTables* t, std::uint32_t count, std::uint32_t at) {
    std::memmove(t->chain + at, t->chain + at + 1, sizeof(ChainEntry) * (count - at - 1));
    Renumber(t, at, count - 1);
}

// Takes `r` out of the linked chain, keeping the last-region reference current.
void Detach(Region* main, Region* r) {
    r->previous->next = r->next;
    if (r->next != nullptr) {
        r->next->previous = r->previous;
    } else {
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
        main->last = r;
    }
    main->next = r;
}

constexpr std::uint32_t kInitialMirrorCapacity = 8;

std::size_t MirrorBytes(std::uint32_t capacity) {
    return sizeof(FreeMirror) + sizeof(FreeEntry) * (capacity - 1);
}

void DropMirror(Region* r) {
    std::free(r->mirror);
    r->mirror = nullptr;
}

std::uint32_t MirrorFind(const FreeMirror* m, std::uint32_t offset) {
    std::uint32_t i = 0;
    while (i < m->count && m->entries[i].offset != offset) {
        ++i;
    }
    return i;
}

// Calls visit(offset, word) for each free block in list order until it returns
// false; reads the region's free-list copy when there is one.
template <typename Visit> void ForEachFree(Region* r, Visit visit) {
    if (IsDedicated(r)) {
        return;
    }
    if (const FreeMirror* m = r->mirror) {
        for (std::uint32_t i = 0; i < m->count; ++i) {
            if (!visit(m->entries[i].offset, m->entries[i].word)) {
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

} // namespace

void UnlinkFree(Region* r, Block* b) {
    const FreeLinks* links = LinksOf(b);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = links->next;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = links->previous;
    }
    if (FreeMirror* m = r->mirror) {
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, b));
        if (i < m->count) {
            std::memmove(m->entries + i, m->entries + i + 1,
                         sizeof(FreeEntry) * (m->count - i - 1));
            --m->count;
        }
    }
}

void InsertFreeSecond(Region* r, Block* b) {
    Block* head = FirstBlock(r);
    FreeLinks* headLinks = LinksOf(head);
    FreeLinks* links = LinksOf(b);
    const std::uint32_t offset = OffsetIn(r, b);
    links->previous = OffsetIn(r, head);
    links->next = headLinks->next;
    if (Block* next = BlockAt(r, headLinks->next)) {
        LinksOf(next)->previous = offset;
    }
    headLinks->next = offset;
    if (FreeMirror* m = r->mirror) {
        if (m->count == m->capacity) {
            const std::uint32_t capacity = m->capacity * 2;
            auto* grown = static_cast<FreeMirror*>(std::realloc(m, MirrorBytes(capacity)));
            if (grown == nullptr) {
                DropMirror(r);
                return;
            }
            m = grown;
            m->capacity = capacity;
            r->mirror = m;
        }
        std::memmove(m->entries + 2, m->entries + 1, sizeof(FreeEntry) * (m->count - 1));
        m->entries[1] = FreeEntry{offset, b->word};
        ++m->count;
    }
}

void RelinkMovedFree(Region* r, Block* from, Block* moved) {
    const FreeLinks* links = LinksOf(moved);
    const std::uint32_t offset = OffsetIn(r, moved);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = offset;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = offset;
    }
    if (FreeMirror* m = r->mirror) {
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, from));
        if (i < m->count) {
            m->entries[i] = FreeEntry{offset, moved->word};
        }
    }
}

void SyncFree(Region* r, Block* b) {
    if (FreeMirror* m = r->mirror) {
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, b));
        if (i < m->count) {
            m->entries[i].word = b->word;
        }
    }
}

Block* SearchRegion(Region* r, std::uint32_t c) {
    std::int64_t budget = static_cast<std::int64_t>(r->freeBytes) - 32;
    Block* found = nullptr;
    ForEachFree(r, [&](std::uint32_t offset, std::uint32_t word) {
        if (budget < c) {
            return false;
        }
        const std::uint32_t payload = word & kBlockSizeMask;
        if (payload >= c + ((word & kBlockFirst) != 0 ? 32u : 8u)) {
            found = BlockAt(r, offset);
            return false;
        }
        if ((word & kBlockLast) != 0) {
            return false;
        }
        budget -= payload;
        return true;
    });
    return found;
}

std::uint32_t FitLimit(Region* r) {
    // SearchRegion(c) finds block j of the list when c is at most both the
    // budget at j and what j can give, and above what every earlier block can
    // give. The union of these ranges is the set of requests served.
    std::int64_t budget = static_cast<std::int64_t>(r->freeBytes) - 32;
    std::int64_t blocked = 0; // requests up to here fit an earlier block
    std::int64_t limit = 0;
    ForEachFree(r, [&](std::uint32_t, std::uint32_t word) {
        if (budget <= blocked) {
            return false;
        }
        const std::int64_t payload = word & kBlockSizeMask;
        const std::int64_t gives = payload - ((word & kBlockFirst) != 0 ? 32 : 8);
        const std::int64_t top = std::min(budget, gives);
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

Region* CreateRegion(std::uint32_t size, std::uint32_t flags, std::uint32_t growth) {
    void* pages = platform::CommitPages(size);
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
    auto* r = new (pages) Region{};
    r->freeHead = kRegionHeaderSize;
    r->freeBytes = size - kRegionOverhead;
    r->growth = growth;
    r->flags = flags;
    r->size = size;
    Block* first = FirstBlock(r);
    first->word = (size - kRegionOverhead) | kBlockMark | kBlockFirst | kBlockLast | kBlockFree;
    first->back = kRegionHeaderSize;
    *LinksOf(first) = FreeLinks{0, 0};
    r->mirror = static_cast<FreeMirror*>(std::malloc(MirrorBytes(kInitialMirrorCapacity)));
    if (r->mirror != nullptr) {
        r->mirror->count = 1;
        r->mirror->capacity = kInitialMirrorCapacity;
        r->mirror->entries[0] = FreeEntry{kRegionHeaderSize, first->word};
    }
    return r;
}

void ReleaseRegion(Region* r) {
    DropMirror(r);
    platform::ReleasePages(r, r->size);
}

bool InsertBehindMain(Region* main, Region* r) {
    HeapTables* t = main->tables;
    if (!Reserve(t)) {
        return false;
    }
    IndexAdd(t, r);
    ChainInsert(t, t->count, 1, ChainEntry{r, 0, FitState::Unknown});
    ++t->count;
    AttachBehindMain(main, r);
    return true;
}

bool AppendToChain(Region* main, Region* r) {
    HeapTables* t = main->tables;
    if (!Reserve(t)) {
        return false;
    }
    IndexAdd(t, r);
    ChainInsert(t, t->count, t->count, ChainEntry{r, 0, FitState::Unknown});
    ++t->count;
    Region* tail = main->last != nullptr ? main->last : main;
    tail->next = r;
    r->previous = tail;
    r->next = nullptr;
    main->last = r;
    return true;
}

void MarkDedicated(Region* main, Region* r) {
    main->tables->chain[r->slot].state = FitState::Dedicated;
}

void UnlinkRegion(Region* main, Region* r) {
    HeapTables* t = main->tables;
    IndexRemove(t, r);
    ChainRemove(t, t->count, r->slot);
    --t->count;
    Detach(main, r);
}

void MoveBehindMain(Region* main, Region* r) {
    if (main->next == r) {
        return;
    }
    HeapTables* t = main->tables;
    const ChainEntry entry = t->chain[r->slot];
    ChainRemove(t, t->count, r->slot);
    ChainInsert(t, t->count - 1, 1, entry);
    Detach(main, r);
    AttachBehindMain(main, r);
}

void ExchangeWithPrevious(Region* main, Region* r) {
    HeapTables* t = main->tables;
    const std::uint32_t at = r->slot;
    std::swap(t->chain[at - 1], t->chain[at]);
    Renumber(t, at - 1, at + 1);

    Region* a = r->previous;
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

bool CreateTables(Region* main) {
    auto* t = static_cast<HeapTables*>(std::malloc(sizeof(HeapTables)));
    if (t == nullptr) {
        return false;
    }
    t->index = static_cast<IndexEntry*>(std::malloc(sizeof(IndexEntry) * kInitialTableCapacity));
    t->chain = static_cast<ChainEntry*>(std::malloc(sizeof(ChainEntry) * kInitialTableCapacity));
    if (t->index == nullptr || t->chain == nullptr) {
        std::free(t->index);
        std::free(t->chain);
        std::free(t);
        return false;
    }
    t->count = 0;
    t->capacity = kInitialTableCapacity;
    t->lock = nullptr;
    IndexAdd(t, main);
    t->chain[0] = ChainEntry{main, 0, FitState::Unknown};
    t->count = 1;
    main->slot = 0;
    main->tables = t;
    return true;
}

void DestroyTables(Region* main) {
    if (HeapTables* t = main->tables) {
        std::free(t->index);
        std::free(t->chain);
        std::free(t);
        main->tables = nullptr;
    }
}

Region* FindRegion(Region* main, const void* address) {
    const HeapTables* t = main->tables;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // Branch-free search for the last region starting at or below the address.
    const IndexEntry* base = t->index;
    std::uint32_t n = t->count;
    while (n > 1) {
        const std::uint32_t half = n / 2;
        base = base[half].start <= a ? base + half : base;
        n -= half;
    }
    return base->start <= a && a < base->end ? base->region : nullptr;
}

} // namespace foundation::detail
