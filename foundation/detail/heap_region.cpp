#include "foundation/detail/heap_region.h"

#include <cstdlib>
#include <new>

#include "platform/pages.h"
#include "platform/user_interface.h"

namespace foundation::detail {

namespace {

constexpr char kAllocationFailureText[] =
    "メモリ確保に失敗しました。\n他のアプリケーションで使用しているメモリを解放してください。\n"
    "メモリ確保を再実行しますか？";
constexpr char kAllocationFailureCaption[] = "◆ KBX メモリアロケーション ◆";

// Position of the first entry whose region starts above `address`.
std::uint32_t UpperBound(const RegionIndex* index, const void* address) {
    std::uint32_t lo = 0;
    std::uint32_t hi = index->count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<std::uintptr_t>(index->items[mid]) <=
            reinterpret_cast<std::uintptr_t>(address)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

bool IndexAdd(Region* main, Region* r) {
    RegionIndex* index = main->index;
    if (index->count == index->capacity) {
        const std::uint32_t capacity = index->capacity * 2;
        auto* items = static_cast<Region**>(std::realloc(index->items, sizeof(Region*) * capacity));
        if (items == nullptr) {
            return false;
        }
        index->items = items;
        index->capacity = capacity;
    }
    const std::uint32_t at = UpperBound(index, r);
    for (std::uint32_t i = index->count; i > at; --i) {
        index->items[i] = index->items[i - 1];
    }
    index->items[at] = r;
    ++index->count;
    return true;
}

void IndexRemove(Region* main, Region* r) {
    RegionIndex* index = main->index;
    const std::uint32_t at = UpperBound(index, r);
    if (at == 0 || index->items[at - 1] != r) {
        return;
    }
    for (std::uint32_t i = at; i < index->count; ++i) {
        index->items[i - 1] = index->items[i];
    }
    --index->count;
}

// Takes `r` out of the chain, keeping the last-region reference current.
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

} // namespace

void UnlinkFree(Region* r, Block* b) {
    const FreeLinks* links = LinksOf(b);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = links->next;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = links->previous;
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
}

void RelinkMovedFree(Region* r, Block* moved) {
    const FreeLinks* links = LinksOf(moved);
    const std::uint32_t offset = OffsetIn(r, moved);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = offset;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = offset;
    }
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
    r->freeHead = FirstBlock(r);
    r->freeBytes = size - kRegionOverhead;
    r->growth = growth;
    r->flags = flags;
    r->size = size;
    Block* first = FirstBlock(r);
    first->word = (size - kRegionOverhead) | kBlockMark | kBlockFirst | kBlockLast | kBlockFree;
    first->back = kRegionHeaderSize;
    *LinksOf(first) = FreeLinks{0, 0};
    return r;
}

void ReleaseRegion(Region* r) {
    platform::ReleasePages(r, r->size);
}

bool InsertBehindMain(Region* main, Region* r) {
    if (!IndexAdd(main, r)) {
        return false;
    }
    AttachBehindMain(main, r);
    return true;
}

bool AppendToChain(Region* main, Region* r) {
    if (!IndexAdd(main, r)) {
        return false;
    }
    Region* tail = main->last != nullptr ? main->last : main;
    tail->next = r;
    r->previous = tail;
    r->next = nullptr;
    main->last = r;
    return true;
}

void UnlinkRegion(Region* main, Region* r) {
    IndexRemove(main, r);
    Detach(main, r);
}

void MoveBehindMain(Region* main, Region* r) {
    if (main->next == r) {
        return;
    }
    Detach(main, r);
    AttachBehindMain(main, r);
}

void ExchangeWithPrevious(Region* main, Region* r) {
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

bool CreateIndex(Region* main) {
    auto* index = static_cast<RegionIndex*>(std::malloc(sizeof(RegionIndex)));
    if (index == nullptr) {
        return false;
    }
    constexpr std::uint32_t kInitialCapacity = 8;
    index->items = static_cast<Region**>(std::malloc(sizeof(Region*) * kInitialCapacity));
    if (index->items == nullptr) {
        std::free(index);
        return false;
    }
    index->items[0] = main;
    index->count = 1;
    index->capacity = kInitialCapacity;
    main->index = index;
    return true;
}

void DestroyIndex(Region* main) {
    if (main->index != nullptr) {
        std::free(main->index->items);
        std::free(main->index);
        main->index = nullptr;
    }
}

Region* FindRegion(Region* main, const void* address) {
    const RegionIndex* index = main->index;
    const std::uint32_t at = UpperBound(index, address);
    if (at == 0) {
        return nullptr;
    }
    Region* r = index->items[at - 1];
    const auto offset =
        reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(r);
    return offset < r->size ? r : nullptr;
}

} // namespace foundation::detail
