/*
 * Adaptive symbol counts kept sorted, so that a search from the front meets frequent symbols
 * first; Reset must fill the members before any other call.
 */
#include "codec/arithmetic_model.h"

#include <cstring>

void FrequencyModel::Reset() {
    total_ = kEntryCount;
    used_ = kEntryCount;
    std::memset(reserved_, 0, sizeof(reserved_));
    for (std::uint32_t i = 0; i < 256; ++i) {
        entries_[i] = Entry{1, static_cast<std::int16_t>(i)};
    }
    entries_[256] = Entry{1, -1};
    for (Entry& e : spare_) {
        e = Entry{0, -1};
    }
}

void FrequencyModel::Update(std::uint32_t index) {
    // Copied first, because the shift below overwrites this slot.
    const Entry raised{static_cast<std::uint16_t>(entries_[index].count + 1),
                       entries_[index].symbol};
    std::uint32_t to = index;
    // Equal counts are not passed: with counts 3, 2, 2, raising index 2 gives 3, 3, 2.
    while (to > 0 && entries_[to - 1].count < raised.count) {
        entries_[to] = entries_[to - 1];
        --to;
    }
    entries_[to] = raised;
    ++total_;
    if (total_ > kMaxTotal) {
        total_ = 0;
        for (std::uint32_t i = 0; i < used_; ++i) {
            // A count of 1 stays 1, so no symbol loses its share; the total is summed anew because
            // rounding can leave it above half.
            entries_[i].count = static_cast<std::uint16_t>((entries_[i].count + 1u) / 2u);
            total_ += entries_[i].count;
        }
        for (Entry& e : spare_) {
            e.count = static_cast<std::uint16_t>(e.count / 2u);
        }
    }
}

std::int32_t FrequencyModel::FindSymbol(std::int32_t symbol) const {
    for (std::uint32_t i = 0; i < used_; ++i) {
        if (entries_[i].symbol == symbol) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::uint32_t FrequencyModel::CountBefore(std::uint32_t index) const {
    std::uint32_t sum = 0;
    // An index beyond the used entries yields the whole total.
    for (std::uint32_t i = 0; i < index && i < used_; ++i) {
        sum += entries_[i].count;
    }
    return sum;
}
