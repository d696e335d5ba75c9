#include "foundation/memory_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Lengths around the 8-byte steps, the 16-byte stores, the plain copy's groups
// of four steps, the 128-byte switch to streaming and the 256-byte switch to the
// processor's string move, plus one long run with an odd tail.
constexpr std::size_t kSizes[] = {0,  1,   7,   8,   15,  16,  17,  31,  32,       33,
                                  41, 127, 128, 129, 255, 256, 257, 263, 4096 + 13};
// Offsets of the destination from a 16-byte boundary.
constexpr std::size_t kDestinationOffsets[] = {0, 1, 3, 4, 8, 15};
// Distance of the source from the destination; negative: source below.
// Small distances overlap, 0 is the same address, the large ones do not overlap.
constexpr std::ptrdiff_t kSourceShifts[] = {0,   1,  -1,  5,  -5,  8,    -8,   16,
                                            -16, 24, -24, 33, -33, 9000, -9000};

constexpr std::size_t kGuard = 64;
constexpr std::size_t kArena = 4096 + 13 + 2 * 9000 + 2 * kGuard + 64;

class MemoryOpsTest : public ::testing::TestWithParam<std::uint32_t> {};

std::string Where(std::size_t n, std::size_t offset, std::ptrdiff_t shift) {
    return "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
           " shift=" + std::to_string(shift);
}

// Index of the first differing byte, or -1.
long long FirstDifference(const std::vector<unsigned char>& a,
                          const std::vector<unsigned char>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return static_cast<long long>(i);
        }
    }
    return -1;
}

TEST_P(MemoryOpsTest, MoveMatchesAByteByByteReference) {
    zektest::ProcessorMaskScope mask(GetParam());
    std::vector<unsigned char> arena(kArena + 16);
    const std::size_t base = (16 - reinterpret_cast<std::uintptr_t>(arena.data()) % 16) % 16;
    for (std::size_t n : kSizes) {
        for (std::size_t offset : kDestinationOffsets) {
            for (std::ptrdiff_t shift : kSourceShifts) {
                SCOPED_TRACE(Where(n, offset, shift));
                for (std::size_t i = 0; i < arena.size(); ++i) {
                    arena[i] = static_cast<unsigned char>(i * 7 + 3);
                }
                std::vector<unsigned char> expected = arena;
                const std::size_t d = base + kGuard + 9000 + offset;
                const std::size_t s =
                    static_cast<std::size_t>(static_cast<std::ptrdiff_t>(d) + shift);
                // Reference: read everything first, then write.
                std::vector<unsigned char> source(expected.begin() + s, expected.begin() + s + n);
                std::copy(source.begin(), source.end(), expected.begin() + d);

                kbxMoveMemory(arena.data() + d, arena.data() + s, n);
                ASSERT_EQ(FirstDifference(arena, expected), -1);
            }
        }
    }
}

TEST_P(MemoryOpsTest, FillWritesExactlyTheRange) {
    zektest::ProcessorMaskScope mask(GetParam());
    std::vector<unsigned char> arena(kArena + 16);
    const std::size_t base = (16 - reinterpret_cast<std::uintptr_t>(arena.data()) % 16) % 16;
    for (std::size_t n : kSizes) {
        for (std::size_t offset : kDestinationOffsets) {
            for (unsigned value : {0x00u, 0xA5u, 0xFFu}) {
                SCOPED_TRACE(Where(n, offset, 0) + " value=" + std::to_string(value));
                std::fill(arena.begin(), arena.end(), 0x5C);
                std::vector<unsigned char> expected = arena;
                const std::size_t d = base + kGuard + offset;
                std::fill(expected.begin() + d, expected.begin() + d + n,
                          static_cast<unsigned char>(value));
                kbxFillMemory(arena.data() + d, static_cast<std::uint8_t>(value), n);
                ASSERT_EQ(FirstDifference(arena, expected), -1);
            }
        }
    }
}

TEST_P(MemoryOpsTest, NothingHappensForEmptyOrEqualRanges) {
    zektest::ProcessorMaskScope mask(GetParam());
    kbxFillMemory(nullptr, 0xFF, 0);
    kbxMoveMemory(nullptr, nullptr, 0);
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    kbxMoveMemory(bytes, bytes, sizeof bytes);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(bytes[i], i);
    }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, MemoryOpsTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const auto& row) { return zektest::MaskName(row.param); });

} // namespace
