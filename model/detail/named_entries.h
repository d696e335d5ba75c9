#pragma once
// Sorted-by-name arrays of entries that begin with an EWideString `name`, shared by
// the texture, surface and part lists. Names sort by UTF-16 code units,
// case-sensitively, a prefix first; insertions go behind equal names.
#include "foundation/ptr_array.h"
#include "foundation/wide_string.h"

#include <cstdint>

namespace model_detail {

// Orders two counted names unit by unit (unsigned UTF-16 code units), a prefix
// first. Names from files are counted and may hold zero units, so the comparison
// runs over the lengths, not up to a terminator: otherwise "a" and "a\0b" would
// compare equal and the order of a list would depend on its insertion order.
inline int CompareNames(const char16_t* a, std::uint32_t aLength, const char16_t* b,
                        std::uint32_t bLength) {
    const std::uint32_t n = aLength < bLength ? aLength : bLength;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// A name key: the units and their count.
struct NameKey {
    const char16_t* units;
    std::uint32_t length;
};

inline NameKey KeyOf(const char16_t* text) {
    return NameKey{text, EWideString::CountUnits(text)};
}
inline NameKey KeyOf(const EWideString& name) {
    return NameKey{name.GetText(), name.GetLength()};
}

template <class Entry> int CompareEntry(const EPtrArray& array, std::uint32_t i, NameKey key) {
    const EWideString& name = static_cast<const Entry*>(array.GetAt(i))->name;
    return CompareNames(name.GetText(), name.GetLength(), key.units, key.length);
}

// Index of the first entry whose name is not below `key` (the count when none).
template <class Entry> std::uint32_t LowerBound(const EPtrArray& array, NameKey key) {
    std::uint32_t low = 0, high = array.GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (CompareEntry<Entry>(array, mid, key) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Index of the first entry whose name is above `key` (behind all equal names).
template <class Entry> std::uint32_t UpperBound(const EPtrArray& array, NameKey key) {
    std::uint32_t low = 0, high = array.GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (CompareEntry<Entry>(array, mid, key) <= 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Index of the first entry named `name` (a NUL-terminated text), or -1.
template <class Entry> std::int32_t FindName(const EPtrArray& array, const char16_t* name) {
    const NameKey key = KeyOf(name);
    const std::uint32_t i = LowerBound<Entry>(array, key);
    if (i < array.GetCount() && CompareEntry<Entry>(array, i, key) == 0) {
        return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Inserts behind the entries of equal name. False when memory runs out.
template <class Entry> bool InsertSorted(EPtrArray& array, Entry* entry) {
    return array.InsertAt(UpperBound<Entry>(array, KeyOf(entry->name)), entry);
}

} // namespace model_detail
