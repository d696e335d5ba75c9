#pragma once
// The free list of one region and its compact copy, kept in step. These run on
// every allocation and free, so they are inline.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/detail/heap_region.h"

#pragma GCC visibility push(hidden)
namespace foundation::detail {

// Doubles the capacity of `r`'s copy; on failure drops the copy (searches then
// walk the list itself) and returns null.
FreeMirror* GrowMirror(Region* r);

// Closes up the empty places of `r`'s copy, rewriting the remembered places of
// the entries that move.
void CloseUpMirror(Region* r);

// Position of the entry at `offset`: the block's remembered place, else (a block
// too small to remember one) searched from the newest entry, where blocks that
// come and go in quick succession sit; `count` when absent.
inline std::uint32_t MirrorFind(FreeMirror* m, std::uint32_t offset, std::uint32_t guess) {
    const FreeKey* keys = KeysOf(m);
    const std::uint32_t count = m->count;
    if (guess < count && keys[guess].offset == offset) {
        return guess;
    }
    if (m->hint < count && keys[m->hint].offset == offset) {
        return m->hint;
    }
    for (std::uint32_t i = count; i-- > 0;) {
        if (keys[i].offset == offset) {
            m->hint = i;
            return i;
        }
    }
    return count;
}

inline void MarkStale(FreeMirror* m, std::uint32_t from) {
    m->fresh = std::min(m->fresh, from);
}

// Empty places a copy may hold before it is closed up: each costs searches a
// step, closing up costs a write to every free block whose entry moves.
inline constexpr std::uint32_t kMostEmptyPlaces = 16;

// Takes entry i out of `r`'s copy `m`: the newest entry (with any empty places
// below it) is dropped, the one right below it makes way for the newest, any
// other leaves an empty place.
inline void RemoveEntry(Region* r, FreeMirror* m, std::uint32_t i) {
    FreeKey* keys = KeysOf(m);
    if (i + 1 == m->count) {
        std::uint32_t count = i;
        while (count != 0 && keys[count - 1].offset == 0) {
            --count;
            --m->empty;
        }
        m->count = count;
        MarkStale(m, count);
        return;
    }
    if (i + 2 == m->count) {
        // Right below the newest entry (a block freed next to the one freed
        // before it): the newest entry, whose block was just written, moves down.
        keys[i] = keys[i + 1];
        KeepEntryGuess(BlockAt(r, keys[i].offset), i);
        m->count = i + 1;
        MarkStale(m, i);
        return;
    }
    keys[i] = FreeKey{0, 0};
    ++m->empty;
    // Prefix values from i on are worked out again.
    MarkStale(m, i);
    if (m->empty > kMostEmptyPlaces) {
        CloseUpMirror(r);
    }
}

// Free list of one region; the first block always heads it. Each of these
// keeps the region's free-list copy in step.
inline void UnlinkFree(Region* r, Block* b) {
    const FreeLinks* links = LinksOf(b);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = links->next;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = links->previous;
    }
    if (FreeMirror* m = r->mirror) {
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, b), EntryGuess(b));
        if (i < m->count) {
            RemoveEntry(r, m, i);
        }
    }
}

inline void InsertFreeSecond(Region* r, Block* b) {
    NoteFreePayload(r, Payload(b));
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
            if (m->empty != 0) {
                CloseUpMirror(r);
            } else {
                m = GrowMirror(r);
                if (m == nullptr) {
                    return;
                }
            }
        }
        KeysOf(m)[m->count] = FreeKey{offset, b->word};
        KeepEntryGuess(b, m->count);
        MarkStale(m, m->count);
        ++m->count;
    }
}

// A free block's header (with its links) has moved from `from` to `moved`
// inside its region: its neighbours in the list are pointed at the new place.
// `guess` is EntryGuess of the block read before the move.
inline void RelinkMovedFree(Region* r, Block* from, Block* moved, std::uint32_t guess) {
    NoteFreePayload(r, Payload(moved));
    const FreeLinks* links = LinksOf(moved);
    const std::uint32_t offset = OffsetIn(r, moved);
    if (Block* previous = BlockAt(r, links->previous)) {
        LinksOf(previous)->next = offset;
    }
    if (Block* next = BlockAt(r, links->next)) {
        LinksOf(next)->previous = offset;
    }
    if (FreeMirror* m = r->mirror) {
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, from), guess);
        if (i < m->count) {
            KeysOf(m)[i] = FreeKey{offset, moved->word};
            KeepEntryGuess(moved, i);
            MarkStale(m, i);
        }
    }
}

// A free block's size or flags changed.
inline void SyncFree(Region* r, Block* b) {
    NoteFreePayload(r, Payload(b));
    if (FreeMirror* m = r->mirror) {
        if (IsFirst(b)) {
            m->firstWord = b->word;
            return;
        }
        const std::uint32_t i = MirrorFind(m, OffsetIn(r, b), EntryGuess(b));
        if (i < m->count) {
            KeysOf(m)[i].word = b->word;
            KeepEntryGuess(b, i);
            MarkStale(m, i);
        }
    }
}

} // namespace foundation::detail
#pragma GCC visibility pop
