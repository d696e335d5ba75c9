#pragma once
// Layout of a general heap and the operations on its chain of regions, shared by
// the allocation, free and dump code.
//
// A region is a run of committed pages:
//
//   +0   Region header (64 bytes)
//   +64  first block header | first block payload (heads the free list, never handed out)
//        block header | payload | block header | payload | ... up to the region's end
//
// Block header (8 bytes, directly ahead of the data):
//
//   word  bits 0-27  payload bytes (multiple of 8)
//         bit 28     block mark, set in every block
//         bit 29     first block of its region
//         bit 30     last block of its region
//         bit 31     free
//   back  bytes from this header back to the previous block's header; for the
//         first block 64, the distance to the region header
//
// A free block keeps its free-list links in the first 8 bytes of its payload, as
// offsets of the neighbours' headers from the region's start (0: none). Offsets
// and distances keep the header at 8 bytes on 64-bit systems; regions are limited
// to 256 MiB so that every payload fits the 28-bit size field.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/detail/heap_lock.h"

// Internal to the library: calls between its files need no symbol lookup.
#pragma GCC visibility push(hidden)
namespace foundation::detail {

inline constexpr std::uint32_t kBlockSizeMask = 0x0FFFFFFF;
inline constexpr std::uint32_t kBlockMark = 0x10000000;
inline constexpr std::uint32_t kBlockFirst = 0x20000000;
inline constexpr std::uint32_t kBlockLast = 0x40000000;
inline constexpr std::uint32_t kBlockFree = 0x80000000;

inline constexpr std::uint32_t kRegionHeaderSize = 64;
inline constexpr std::uint32_t kBlockHeaderSize = 8;
// Region header plus the first block's header: a region of S bytes starts with a
// free block of S - 72 payload bytes.
inline constexpr std::uint32_t kRegionOverhead = kRegionHeaderSize + kBlockHeaderSize;
// The largest region whose first payload (S - 72) still fits the size field.
inline constexpr std::uint64_t kMaxRegionSize = 0x10000000;
// Default initial and growth size of heaps and stack heaps.
inline constexpr std::uint32_t kDefaultHeapSize = 65536;
inline constexpr std::uint32_t kRegionPage = 4096;

// Heap flag values (the same as the public KBX_HEAP_* flags).
inline constexpr std::uint32_t kFlagZero = 0x1;
inline constexpr std::uint32_t kFlagNoLock = 0x2;

struct Block {
    std::uint32_t word;
    std::uint32_t back;
};
static_assert(sizeof(Block) == kBlockHeaderSize);

struct FreeLinks {
    std::uint32_t previous;
    std::uint32_t next;
};

struct Region;
struct FreeMirror;

// The search order of a heap's regions, kept beside the chain: `order` lists
// the regions' nodes in chain order and `bound` holds, at the same positions,
// the largest request each region may serve, so a search passes over regions
// that cannot serve a request by scanning one small array, without touching
// their pages or their nodes. A region's node stays at the same array place for
// its life; its position in the order changes as the chain is reordered.
// Whether a region's search serves a request depends only on its free blocks,
// and a region that serves c serves every smaller request: the node keeps the
// largest request the region serves, worked out again after its blocks change.
enum class FitState : std::uint32_t { Unknown, Known, Dedicated };
inline constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
struct ChainNode {
    Region* region;         // null for an unused node
    FreeMirror* mirror;     // the region's free-list copy, read without its header
    std::uint32_t position; // place in the chain order
    std::uint32_t next;     // unused nodes only: the next unused node, or kNoNode
    std::uint32_t fitLimit; // Known: the largest request the region serves (0: none)
    FitState state;
    // At least the largest free payload of the region less 8, whatever the state:
    // raised whenever a free block grows or appears, lowered when the fit limit
    // is worked out. Requests above it are passed over even while the fit limit
    // is unknown.
    std::uint32_t largestGive;
};

// What a search may expect of a region: its fit limit when known, else the
// bound on what its largest free block gives; nothing for a dedicated region.
inline std::uint32_t BoundOf(const ChainNode& node) {
    switch (node.state) {
    case FitState::Known:
        return node.fitLimit;
    case FitState::Dedicated:
        return 0;
    default:
        return node.largestGive;
    }
}

// The regions of a heap sorted by address, for finding a block's region.
struct IndexEntry {
    std::uintptr_t start;
    std::uintptr_t end;
    Region* region;
};

// Recent answers of the address index, one per 16 KiB of address space (the
// address bits from 14 up, folded to 256 entries, 4 MiB before two granules
// share an entry): a block's region is found without a search while its
// neighbours' regions are still remembered. An entry with end 0 is empty.
inline constexpr std::uint32_t kRegionCacheSize = 256;
inline std::uint32_t RegionCacheSlot(std::uintptr_t address) {
    return static_cast<std::uint32_t>(address >> 14) & (kRegionCacheSize - 1);
}

// Side tables of a heap, owned by its main region.
struct HeapTables {
    IndexEntry cache[kRegionCacheSize];
    IndexEntry* index;
    ChainNode* nodes; // nodes[0] is the main region's, the head of the chain
    // By chain position: the region's node, and BoundOf(that node).
    std::uint32_t* order;
    std::uint32_t* bound;
    std::uint32_t ordinary; // positions before the first dedicated region
    std::uint32_t count;    // regions in the heap (index entries, nodes in use)
    std::uint32_t capacity;
    std::uint32_t unused; // first unused node, kNoNode when all are in use
    HeapLock* lock;       // null with the no-locking flag
};

// A compact copy of one region's free list: the first block's header word, and
// for every other free block its offset and header word, oldest first. Free
// blocks always enter the list right behind the first block and keep their place
// while they stay free, so list order is the reverse of this array and an
// insertion is an append. Searches read it instead of the blocks themselves,
// which lie scattered over the region's pages.
//
// A block that leaves the list leaves an empty place (offset and word 0: no
// payload, so searches and fit limits pass over it as if it were not there)
// unless it was one of the newest two; the places are closed up once they grow
// many, or when the copy is full. Entries therefore keep their place until
// then, and the place a free block remembers is exact.
//
// Beside each entry the copy keeps what finding the region's fit limit needs: a
// search reaches an entry with a budget of the payloads of that entry and of
// every older one, less 32, so `reach` (the sum of those payloads) and `best`
// (the largest request served by that entry or an older one that the walk can
// still reach, -1 for none) are prefix values, current below `fresh`.
struct FreeKey {
    std::uint32_t offset;
    std::uint32_t word;
};
struct FreePrefix {
    std::uint32_t reach;
    std::int32_t best;
    std::uint32_t largest; // the largest payload of this entry and the older ones
};
// One allocation: this header, then `capacity` keys, then `capacity` prefix
// values, so that searches and look-ups by offset run over the keys alone.
struct FreeMirror {
    std::uint32_t count; // entries besides the first block
    std::uint32_t capacity;
    std::uint32_t firstWord; // header word of the region's first block
    std::uint32_t fresh;     // entries below this have current prefix values
    std::uint32_t hint;      // entry last found by a search or a look-up
    std::uint32_t empty;     // empty places among the entries
};
inline FreeKey* KeysOf(FreeMirror* m) {
    return reinterpret_cast<FreeKey*>(m + 1);
}
inline const FreeKey* KeysOf(const FreeMirror* m) {
    return reinterpret_cast<const FreeKey*>(m + 1);
}
inline FreePrefix* PrefixOf(FreeMirror* m) {
    return reinterpret_cast<FreePrefix*>(KeysOf(m) + m->capacity);
}

// Field order follows the heap's region header; growth, last region and the
// tables (with the lock) exist in the main region only.
struct Region {
    Region* next;
    Region* previous;
    std::uint32_t freeHead; // offset of the first block (64); 0 in a dedicated region
    std::uint32_t slot;     // the region's node in the heap's chain nodes
    std::uint32_t freeBytes;
    std::uint32_t growth;
    Region* last; // main region: last region of the chain, null when alone
    std::uint32_t flags;
    std::uint32_t size;
    HeapTables* tables; // the heap's side tables and (main region) its lock
    // The region's free-list copy; null when it could not grow, and searches
    // then walk the list itself.
    FreeMirror* mirror;
};
static_assert(sizeof(Region) == kRegionHeaderSize);

inline std::uint32_t Payload(const Block* b) {
    return b->word & kBlockSizeMask;
}
inline bool IsFree(const Block* b) {
    return (b->word & kBlockFree) != 0;
}
inline bool IsFirst(const Block* b) {
    return (b->word & kBlockFirst) != 0;
}
inline bool IsLast(const Block* b) {
    return (b->word & kBlockLast) != 0;
}
inline void SetPayload(Block* b, std::uint32_t payload) {
    b->word = (b->word & ~kBlockSizeMask) | payload;
}

inline unsigned char* Bytes(void* p) {
    return static_cast<unsigned char*>(p);
}
inline void* DataOf(Block* b) {
    return b + 1;
}
inline Block* HeaderOf(void* data) {
    return static_cast<Block*>(data) - 1;
}
inline Block* FirstBlock(Region* r) {
    return reinterpret_cast<Block*>(Bytes(r) + kRegionHeaderSize);
}
inline Block* Following(Block* b) {
    return reinterpret_cast<Block*>(Bytes(b) + kBlockHeaderSize + Payload(b));
}
inline Block* Preceding(Block* b) {
    return reinterpret_cast<Block*>(Bytes(b) - b->back);
}
// The region named by a first block.
inline Region* RegionOfFirst(Block* first) {
    return reinterpret_cast<Region*>(Bytes(first) - first->back);
}
// Makes `b` name `previous` as the block ahead of it.
inline void SetPreceding(Block* b, Block* previous) {
    b->back = static_cast<std::uint32_t>(Bytes(b) - Bytes(previous));
}
inline FreeLinks* LinksOf(Block* b) {
    return reinterpret_cast<FreeLinks*>(b + 1);
}
// A free block of 16 payload bytes or more keeps, behind its links, the place
// of its entry in the region's free-list copy (rewritten whenever the copy is
// closed up).
inline constexpr std::uint32_t kNoEntryGuess = 0xFFFFFFFF;
inline std::uint32_t EntryGuess(const Block* b) {
    if (Payload(b) < 16) {
        return kNoEntryGuess;
    }
    std::uint32_t guess;
    std::memcpy(&guess, reinterpret_cast<const unsigned char*>(b + 1) + 8, sizeof guess);
    return guess;
}
inline void KeepEntryGuess(Block* b, std::uint32_t place) {
    if (Payload(b) >= 16) {
        std::memcpy(reinterpret_cast<unsigned char*>(b + 1) + 8, &place, sizeof place);
    }
}
inline std::uint32_t OffsetIn(Region* r, Block* b) {
    return static_cast<std::uint32_t>(Bytes(b) - Bytes(r));
}
inline Block* BlockAt(Region* r, std::uint32_t offset) {
    return offset == 0 ? nullptr : reinterpret_cast<Block*>(Bytes(r) + offset);
}
inline bool IsEmpty(Region* r) {
    const Block* first = FirstBlock(r);
    return IsFirst(first) && IsLast(first);
}
inline bool IsDedicated(const Region* r) {
    return r->freeHead == 0;
}

// Every change to a region's blocks or free bytes goes through here, so the
// chain nodes never keep a stale fit limit.
// Whether the fit limit was known or not is as good as random here, while a
// dedicated region is rare: the node is written without asking the former.
inline void NoteChanged(Region* main, Region* r) {
    HeapTables* t = main->tables;
    ChainNode& node = t->nodes[r->slot];
    if (node.state != FitState::Dedicated) {
        node.state = FitState::Unknown;
        t->bound[node.position] = node.largestGive;
    }
}
// A free block of region `r` now has `payload` bytes (at least 8). Written
// without asking whether the bound grows, which is as good as random.
inline void NoteFreePayload(Region* r, std::uint32_t payload) {
    HeapTables* t = r->tables;
    ChainNode& node = t->nodes[r->slot];
    node.largestGive = std::max(node.largestGive, payload - 8);
    t->bound[node.position] = BoundOf(node);
}

// The free list operations, kept in step with the copy: heap_free_list.h.

// The search of one region for a payload of `c` bytes: walk the free list from
// its head while the budget (free bytes - 32, less every free block that did
// not fit) covers c. The first block fits with 32 spare bytes, any other with 8;
// a region's last block that does not fit ends the walk. Null when nothing fits.
Block* SearchRegion(Region* r, std::uint32_t c);
// The same, setting `foundWord` to the found block's header word as the search
// read it, so that taking the block need not wait for its header.
Block* SearchRegion(Region* r, std::uint32_t c, std::uint32_t& foundWord);

// The search of a region whose free-list copy `m` has current prefix values,
// read from the copy alone: the budget is the copy's total of free payloads.
// Sets the found block's offset and header word; false when nothing fits.
bool SearchMirror(FreeMirror* m, std::uint32_t c, std::uint32_t& offset, std::uint32_t& word);

// The largest request SearchRegion(r, c) serves; every smaller multiple of 8
// is served too, every larger one is not (0: none is served). Walks the whole
// list in the blocks; the consistency check uses it to prove the chain nodes.
std::uint32_t FitLimit(Region* r);
// The same from the region's free-list copy, bringing its prefix values up to
// date; falls back to FitLimit when the region has no copy. Sets `largestGive`
// to the largest free payload less 8 (0 when none exceeds 8).
std::uint32_t RegionFitLimit(Region* r, std::uint32_t& largestGive);
// The same for an ordinary region from its free-list copy alone.
std::uint32_t MirrorFitLimit(FreeMirror* m, std::uint32_t& largestGive);

// Commits and formats a region of `size` bytes (multiple of 4,096, at most
// kMaxRegionSize). When the system refuses, asks the user whether to retry;
// returns null when the answer is No or Cancel.
Region* CreateRegion(std::uint32_t size, std::uint32_t flags, std::uint32_t growth);
void ReleaseRegion(Region* r);

// Chain order: main region, ordinary regions, dedicated regions. These keep the
// main region's last-region reference and the side tables current, each in
// constant time apart from the address index. Adding a region fails (false,
// nothing changed) only when the tables cannot grow.
bool InsertBehindMain(Region* main, Region* r);
bool AppendToChain(Region* main, Region* r);
// Marks a region appended with AppendToChain as dedicated (its free-list head
// is now null), so that searches stop in front of it.
void MarkDedicated(Region* main, Region* r);
// Takes `r` out of the chain and the tables (it stays committed).
void UnlinkRegion(Region* main, Region* r);
// Moves a region already in the chain directly behind the main region.
void MoveBehindMain(Region* main, Region* r);
// `r` and its predecessor exchange places.
void ExchangeWithPrevious(Region* main, Region* r);

bool CreateTables(Region* main);
void DestroyTables(Region* main);
// The region of this heap whose range holds `address`, or null.
Region* FindRegion(Region* main, const void* address);

} // namespace foundation::detail
#pragma GCC visibility pop
