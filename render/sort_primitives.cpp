// SortPrimitives: opaque primitives first, then the blended ones, each group sorted
// farthest first when the mode asks for it.
#include <cstring>
#include <utility>

#include "render/detail/sort_facts.h"
#include "render/pipeline.h"

namespace {

// A key and the group position it came from, in one word: the key in the high half,
// turned so that ascending unsigned order is descending key order (farthest first).
// Sorting the words moves both at once; only the high halves are ever compared.
using Packed = std::uint64_t;

Packed Pack(std::int32_t key, std::uint32_t index) {
    const std::uint32_t descending = ~(static_cast<std::uint32_t>(key) ^ 0x80000000u);
    return (static_cast<Packed>(descending) << 32) | index;
}

std::uint32_t KeyOf(Packed v) {
    return static_cast<std::uint32_t>(v >> 32);
}

// Stable sort of a[0, n) by key, farthest first; `spare` holds n more words. Equal
// depths keep their list order. Depth keys arrive in no order a comparison sort's
// branches could predict, so longer lists go by their digits: three counting passes of
// 11, 11 and 10 bits, each skipped when every key has the same digit there.
void SortByKey(Packed* a, Packed* spare, std::uint32_t n) {
    if (n < 48) {
        for (std::uint32_t i = 1; i < n; ++i) {
            const Packed v = a[i];
            std::uint32_t j = i;
            for (; j > 0 && KeyOf(a[j - 1]) > KeyOf(v); --j) {
                a[j] = a[j - 1];
            }
            a[j] = v;
        }
        return;
    }
    constexpr int kShift[3] = {32, 43, 54};
    constexpr std::uint32_t kMask[3] = {0x7FF, 0x7FF, 0x3FF};
    std::uint32_t counts[3][2048] = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        const Packed v = a[i];
        ++counts[0][(v >> kShift[0]) & kMask[0]];
        ++counts[1][(v >> kShift[1]) & kMask[1]];
        ++counts[2][(v >> kShift[2]) & kMask[2]];
    }
    Packed* from = a;
    Packed* to = spare;
    for (int pass = 0; pass < 3; ++pass) {
        std::uint32_t* count = counts[pass];
        const std::uint32_t digits = kMask[pass] + 1;
        if (count[(from[0] >> kShift[pass]) & kMask[pass]] == n) {
            continue;
        }
        std::uint32_t sum = 0;
        for (std::uint32_t d = 0; d < digits; ++d) {
            const std::uint32_t c = count[d];
            count[d] = sum;
            sum += c;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const Packed v = from[i];
            to[count[(v >> kShift[pass]) & kMask[pass]]++] = v;
        }
        std::swap(from, to);
    }
    if (from != a) {
        std::memcpy(a, from, n * sizeof(Packed));
    }
}

// How the sort sees the entries of a plain list and of a list of gathered facts.
struct ListEntries {
    using Entry = E3DRenderPrimitive*;
    static bool IsNull(const Entry& e) { return e == nullptr; }
    static bool IsBlended(const Entry& e) { return IsBlendedPrimitive(e); }
    static std::int32_t Key(const Entry& e) { return PrimitiveSortKey(e); }
};

struct FactEntries {
    using Entry = E3DSortFacts;
    static bool IsNull(const Entry& e) { return e.primitive == nullptr; }
    static bool IsBlended(const Entry& e) { return e.blended != 0; }
    static std::int32_t Key(const Entry& e) { return e.key; }
};

// Scratch of the context: `n` packed keys, as many spare ones, and `n` entries of
// either kind.
constexpr std::uint32_t kScratchBytesPerEntry = 2 * sizeof(Packed) + sizeof(E3DSortFacts);

bool ReserveScratch(E3DRenderContext* rc, std::uint32_t n) {
    if (n <= rc->sortCapacity) {
        return true;
    }
    kbxHeapFree(rc->heap, rc->sortBuffer, 0);
    rc->sortBuffer = nullptr;
    rc->sortCapacity = 0;
    if (n > 0xFFFFFFFFu / kScratchBytesPerEntry) {
        return false;
    }
    rc->sortBuffer = kbxHeapAllocate(rc->heap, n * kScratchBytesPerEntry, 0);
    rc->sortCapacity = rc->sortBuffer != nullptr ? n : 0;
    return rc->sortBuffer != nullptr;
}

// Sorts the non-null entries of e[0, n) farthest first; the null entries move behind
// them.
template <class Entries>
void SortGroup(E3DRenderContext* rc, typename Entries::Entry* e, std::uint32_t n) {
    using Entry = typename Entries::Entry;
    if (!ReserveScratch(rc, n)) {
        return;
    }
    auto* packed = static_cast<Packed*>(rc->sortBuffer);
    Packed* spare = packed + rc->sortCapacity;
    auto* moved = reinterpret_cast<Entry*>(spare + rc->sortCapacity);
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!Entries::IsNull(e[i])) {
            packed[m++] = Pack(Entries::Key(e[i]), i);
        }
    }
    SortByKey(packed, spare, m);
    for (std::uint32_t k = 0; k < m; ++k) {
        moved[k] = e[static_cast<std::uint32_t>(packed[k])];
    }
    std::memcpy(static_cast<void*>(e), moved, m * sizeof(Entry));
    for (std::uint32_t k = m; k < n; ++k) {
        e[k] = Entry{};
    }
}

template <class Entries>
void Sort(E3DRenderContext* rc, typename Entries::Entry* e, std::uint32_t count,
          std::uint32_t mode) {
    // Two-sided partition; null entries are passed over by both sides.
    std::int64_t i = 0;
    std::int64_t j = static_cast<std::int64_t>(count) - 1;
    for (;;) {
        while (i <= j && (Entries::IsNull(e[i]) || !Entries::IsBlended(e[i]))) {
            ++i;
        }
        while (j >= i && (Entries::IsNull(e[j]) || Entries::IsBlended(e[j]))) {
            --j;
        }
        if (i >= j) {
            break;
        }
        std::swap(e[i], e[j]);
        ++i;
        --j;
    }
    const auto opaque = static_cast<std::uint32_t>(i);
    if ((mode & 2) != 0 && opaque >= 2) {
        SortGroup<Entries>(rc, e, opaque);
    }
    if ((mode & 1) != 0 && opaque < count) {
        SortGroup<Entries>(rc, e + opaque, count - opaque);
    }
}

} // namespace

std::int32_t PrimitiveSortKey(const E3DRenderPrimitive* r) {
    return render::detail::SortKey(r);
}

bool IsBlendedPrimitive(const E3DRenderPrimitive* r) {
    return render::detail::IsBlended(r);
}

E3DSortFacts GatherSortFacts(E3DRenderPrimitive* r) {
    return render::detail::SortFactsOf(r);
}

KBXError SortPrimitives(E3DRenderContext* rc, E3DRenderPrimitive** list, std::uint32_t count,
                        std::uint32_t mode) {
    if (list == nullptr || count == 0) {
        return 0;
    }
    Sort<ListEntries>(rc, list, count, mode);
    return 0;
}

KBXError SortPrimitiveFacts(E3DRenderContext* rc, E3DSortFacts* facts, E3DRenderPrimitive** list,
                            std::uint32_t count, std::uint32_t mode) {
    if (facts == nullptr || list == nullptr || count == 0) {
        return 0;
    }
    Sort<FactEntries>(rc, facts, count, mode);
    for (std::uint32_t i = 0; i < count; ++i) {
        list[i] = facts[i].primitive;
    }
    return 0;
}
