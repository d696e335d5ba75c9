#pragma once
// Sorted-by-name arrays of entries that begin with an EWideString `name`, shared by
// the texture, surface and part lists. Names sort by UTF-16 code units,
// case-sensitively, a prefix first; insertions go behind equal names.
#include "foundation/ptr_array.h"
#include "foundation/wide_string.h"

#include <cstdint>

namespace model_detail {

// Index of the first entry whose name is not below `name` (the count when none).
template <class Entry> std::uint32_t LowerBound(const EPtrArray& array, const char16_t* name) {
    std::uint32_t low = 0, high = array.GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (static_cast<const Entry*>(array.GetAt(mid))->name.Compare(name) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Index of the first entry whose name is above `name` (behind all equal names).
template <class Entry> std::uint32_t UpperBound(const EPtrArray& array, const char16_t* name) {
    std::uint32_t low = 0, high = array.GetCount();
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        if (static_cast<const Entry*>(array.GetAt(mid))->name.Compare(name) <= 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Index of the first entry named `name`, or -1.
template <class Entry> std::int32_t FindName(const EPtrArray& array, const char16_t* name) {
    const std::uint32_t i = LowerBound<Entry>(array, name);
    if (i < array.GetCount() &&
        static_cast<const Entry*>(array.GetAt(i))->name.Compare(name) == 0) {
        return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Inserts behind the entries of equal name. False when memory runs out.
template <class Entry> bool InsertSorted(EPtrArray& array, Entry* entry) {
    return array.InsertAt(UpperBound<Entry>(array, entry->name.GetText()), entry);
}

} // namespace model_detail
