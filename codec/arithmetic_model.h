#pragma once
// FrequencyModel: the adaptive symbol statistics of one arithmetic-code context. The
// decoder and the encoder update their models identically after every symbol.
//
//   +-----------+----------+------------+-------------------------+-----------------+
//   | total u32 | used u32 | 8 reserved | 257 x (count u16,       | 128 x (count,   |
//   |           |          |            |        symbol i16)      | symbol) spare   |
//   +-----------+----------+------------+-------------------------+-----------------+
//
// Entries are kept in order of non-increasing count; a fresh model holds (1, 0) ..
// (1, 255), then (1, -1), total 257. The total stays at most kMaxTotal, so that the
// coder's 16-bit range always leaves every entry a nonzero share.
#include <cstdint>

class FrequencyModel {
public:
    static constexpr std::uint32_t kEntryCount = 257;
    // A total above this halves every count.
    static constexpr std::uint32_t kMaxTotal = 8191;

    struct Entry {
        std::uint16_t count;
        std::int16_t symbol;
    };

    // The fresh state described above.
    void Reset();

    // Counts one more use of entry `index` (< GetUsed()): its count rises by one and
    // it moves up before every entry of a strictly smaller count; a total above
    // kMaxTotal then halves all counts (rounding up).
    void Update(std::uint32_t index);

    // Index of the entry of `symbol`, or -1 when no entry in use holds it.
    std::int32_t FindSymbol(std::int32_t symbol) const;

    // Sum of the counts of the entries before `index`.
    std::uint32_t CountBefore(std::uint32_t index) const;

    std::uint32_t GetTotal() const { return total_; }
    std::uint32_t GetUsed() const { return used_; }
    const Entry& GetEntry(std::uint32_t index) const { return entries_[index]; }

private:
    std::uint32_t total_;
    std::uint32_t used_;
    std::uint8_t reserved_[8];
    Entry entries_[kEntryCount];
    // Kept in step with the halving but otherwise unused.
    Entry spare_[128];
};
