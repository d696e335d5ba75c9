#include "foundation/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/detail/heap_check.h"
#include "platform/pages.h"
#include "platform/user_interface.h"
#include "tests/support/test_support.h"

namespace {

using platform::CommittedRegionCount;

constexpr char kInvalidPointerText[] = "無効なポインタを解放しようとしました。\n";
constexpr char kDumpHeader[] = "KBX の解放されていないメモリブロックがあります\n";

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}
unsigned char* Bytes(void* p) {
    return static_cast<unsigned char*>(p);
}

// A fresh unlocked heap per test; regions it leaves behind are released.
class HeapTest : public ::testing::Test {
protected:
    void TearDown() override { kbxHeapDestroy(heap_); }

    void Create(std::uint32_t initial, std::uint32_t growth,
                std::uint32_t flags = KBX_HEAP_NO_LOCK) {
        heap_ = kbxHeapCreate(initial, growth, flags);
        ASSERT_NE(heap_, nullptr);
    }
    void* Alloc(std::uint32_t size, std::uint32_t flags = 0) {
        return kbxHeapAllocate(heap_, size, flags);
    }
    std::int32_t Length(void* p) { return kbxHeapGetLength(heap_, p); }
    bool InRegion(const void* p, std::uintptr_t base, std::uintptr_t size) {
        return Address(p) >= base && Address(p) < base + size;
    }
    // Carves the main region's first block down to `left` payload bytes;
    // `lowest` is the block allocated last (the lowest live block).
    void* LeaveFirstBlock(void* lowest, std::uint32_t left) {
        const std::uintptr_t firstPayload = Address(lowest) - 8 - (Address(heap_) + 72);
        return Alloc(static_cast<std::uint32_t>(firstPayload - 8 - left));
    }

    KBXHeap heap_ = nullptr;
};

TEST(GlobalHeap, ZeroByteRequestGivesEightBytes) {
    void* p = kbxHeapAllocate(nullptr, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kbxHeapGetLength(nullptr, p), 8);
    EXPECT_EQ(kbxGetGlobalHeap(), kbxGetGlobalHeap());
    kbxHeapFree(nullptr, p, 0);
}

TEST(GlobalHeap, FreeingDumpsLiveBlocksAndStartsAfresh) {
    kbxFreeGlobalHeap();
    void* p = kbxHeapAllocate(nullptr, 12, KBX_HEAP_ZERO_MEMORY);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789AB", 12);
    zektest::TraceCapture capture(zektest::TraceCapture::Channel::DebugOutput);
    kbxFreeGlobalHeap();
    char line[128];
    std::snprintf(line, sizeof line, "block %08" PRIXPTR "H (16 bytes) :", Address(p));
    std::string expected =
        std::string(kDumpHeader) + line + " 30 31 32 33 34 35 36 37 38 39 41 42 00 00 00 00\n";
    EXPECT_EQ(capture.text(), expected);
    capture.clear();
    kbxFreeGlobalHeap(); // nothing left: no dump, no crash
    kbxHeapDump(nullptr, 100);
    EXPECT_EQ(capture.text(), "");
    EXPECT_NE(kbxGetGlobalHeap(), nullptr);
}

// Blocks are carved from the high end of the first block: a fresh region of S
// bytes puts the first block at its end, and later ones right below.
TEST_F(HeapTest, RegionSizesAndDownwardCarving) {
    struct Row {
        std::uint32_t initial;
        std::uintptr_t regionSize;
    } rows[] = {{0, 65536}, {1, 4096}, {4096, 4096}, {4097, 8192}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.initial);
        KBXHeap h = kbxHeapCreate(row.initial, 0, 0);
        ASSERT_NE(h, nullptr);
        void* a = kbxHeapAllocate(h, 100, 0);
        void* b = kbxHeapAllocate(h, 17, 0);
        EXPECT_EQ(Address(a), Address(h) + row.regionSize - 104);
        EXPECT_EQ(Address(b), Address(a) - 8 - 24);
        EXPECT_EQ(kbxHeapGetLength(h, a), 104);
        EXPECT_EQ(kbxHeapGetLength(h, b), 24);
        EXPECT_EQ(Address(a) % 8, 0u);
        kbxHeapDestroy(h);
    }
}

TEST_F(HeapTest, LargeRequestsGetDedicatedRegionsReturnedAtOnce) {
    Create(0, 0);
    struct Row {
        std::uint32_t size;
        bool dedicated;
        std::int32_t length;
    } rows[] = {
        {32760, false, 32760},      // below half the growth size
        {32761, true, 36864 - 112}, // rounds to 32,768: dedicated
        {32768, true, 36864 - 112}, // granted: region size - 112
        {36752, true, 36864 - 112}, // exactly fills its region
        {36753, true, 40960 - 112}, // one page more
        {1000000, true, 1003520 - 112},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::size_t regions = CommittedRegionCount();
        void* p = Alloc(row.size, KBX_HEAP_ZERO_MEMORY);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Length(p), row.length);
        EXPECT_EQ(CommittedRegionCount(), regions + (row.dedicated ? 1 : 0));
        if (row.dedicated) {
            EXPECT_EQ(Address(p) % 4096, 112u);
            EXPECT_EQ(Bytes(p)[row.length - 1], 0);
        } else {
            EXPECT_TRUE(InRegion(p, Address(heap_), 65536));
        }
        kbxHeapFree(heap_, p, 0);
        EXPECT_EQ(CommittedRegionCount(), regions);
    }
}

// The growth size is used unrounded: half of 10,000 is the dedicated threshold.
TEST_F(HeapTest, UnroundedGrowthSizeSetsTheThreshold) {
    Create(0, 10000);
    const std::size_t regions = CommittedRegionCount();
    void* below = Alloc(4992);
    EXPECT_EQ(CommittedRegionCount(), regions);
    void* at = Alloc(4993); // rounds to 5,000
    EXPECT_EQ(CommittedRegionCount(), regions + 1);
    EXPECT_EQ(Length(at), 8192 - 112);
    kbxHeapFree(heap_, at, 0);
    kbxHeapFree(heap_, below, 0);
}

// A dedicated region ends the search: a small request that the main region
// cannot serve opens an ordinary region instead of using the dedicated one.
TEST_F(HeapTest, SearchStopsAtTheFirstDedicatedRegion) {
    Create(4096, 8192);
    void* top = Alloc(8);
    LeaveFirstBlock(top, 24);
    void* big = Alloc(5000); // dedicated region of 8,192 bytes
    ASSERT_NE(big, nullptr);
    const std::size_t regions = CommittedRegionCount();
    void* small = Alloc(16);
    EXPECT_EQ(CommittedRegionCount(), regions + 1);
    EXPECT_EQ((Address(small) + 16) % 4096, 0u); // at the end of a fresh 8,192-byte region
    EXPECT_FALSE(InRegion(small, Address(big) - 112, 8192));
}

// Main region carved to a 24-byte first block, then free blocks B (48, second
// place) and D (64, behind it); A and separators stay live.
class FreeListTest : public HeapTest {
protected:
    void SetUp() override {
        Create(4096, 65536);
        a_ = Alloc(40);
        b_ = Alloc(48);
        Alloc(8);
        d_ = Alloc(64);
        void* s2 = Alloc(8);
        LeaveFirstBlock(s2, 24);
        kbxHeapFree(heap_, d_, 0);
        kbxHeapFree(heap_, b_, 0);
    }
    void* a_ = nullptr;
    void* b_ = nullptr;
    void* d_ = nullptr;
};

TEST_F(FreeListTest, SplitWholeTakeAndBudget) {
    struct Row {
        const char* name;
        std::uint32_t size;
        int where; // 0: B's address, 1: B split from its high end, 2: a new region
        std::int32_t length;
    } rows[] = {
        {"whole take with 24 spare bytes", 24, 0, 48},
        {"whole take exact", 40, 0, 48},
        {"split from the high end", 16, 1, 16},
        {"budget spent before D", 48, 2, 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const std::size_t regions = CommittedRegionCount();
        void* p = Alloc(row.size);
        EXPECT_EQ(Length(p), row.length);
        switch (row.where) {
        case 0:
            EXPECT_EQ(p, b_);
            break;
        case 1:
            EXPECT_EQ(Address(p), Address(b_) + 48 - row.size);
            break;
        default:
            EXPECT_FALSE(InRegion(p, Address(heap_), 4096));
            EXPECT_EQ(CommittedRegionCount(), regions + 1);
        }
    }
}

// A, B, C at falling addresses; freeing B after its neighbours merges them, and
// the merged block is then handed out whole at the lower neighbour's address.
TEST_F(HeapTest, FreeCoalescesBothWays) {
    struct Row {
        const char* name;
        bool freeA, freeC;
        int mergedAt; // 0: A, 1: B, 2: C
        std::int32_t payload;
    } rows[] = {
        {"backward and forward", true, true, 2, 64 * 3 + 16},
        {"backward only", false, true, 2, 136},
        {"forward only", true, false, 1, 136},
        {"no neighbour", false, false, 1, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Create(4096, 65536);
        void* blocks[3] = {Alloc(64), Alloc(64), Alloc(64)};
        Alloc(8);
        void* d = Alloc(64);
        void* guard = Alloc(8);
        LeaveFirstBlock(guard, 24);
        kbxHeapFree(heap_, d, 0); // keeps the budget above the request
        if (row.freeA) {
            kbxHeapFree(heap_, blocks[0], 0);
        }
        if (row.freeC) {
            kbxHeapFree(heap_, blocks[2], 0);
        }
        kbxHeapFree(heap_, blocks[1], 0);
        void* p = Alloc(static_cast<std::uint32_t>(row.payload - 8));
        EXPECT_EQ(p, blocks[row.mergedAt]);
        EXPECT_EQ(Length(p), row.payload);
        kbxHeapDestroy(heap_);
        heap_ = nullptr;
    }
}

// Main region filled, then R1 (older) and R2 (newer, searched first).
class RegionChainTest : public HeapTest {
protected:
    void SetUp() override {
        Create(4096, 8192);
        void* top = Alloc(8);
        LeaveFirstBlock(top, 24);
        r1Top_ = Alloc(4000);
        r1Low_ = Alloc(2000);
        r2Top_ = Alloc(3000);
        r1_ = Address(r1Top_) + 4000 - 8192;
        r2_ = Address(r2Top_) + 3000 - 8192;
        ASSERT_TRUE(InRegion(r1Low_, r1_, 8192));
    }
    void* r1Top_ = nullptr;
    void* r1Low_ = nullptr;
    void* r2Top_ = nullptr;
    std::uintptr_t r1_ = 0;
    std::uintptr_t r2_ = 0;
};

TEST_F(RegionChainTest, NewerOrdinaryRegionIsSearchedFirst) {
    EXPECT_TRUE(InRegion(Alloc(1000), r2_, 8192));
}

TEST_F(RegionChainTest, RegionWithMoreFreeSpaceMovesForwardOnFree) {
    kbxHeapFree(heap_, r1Top_, 0); // R1: 6,104 free bytes against R2's 5,112
    EXPECT_TRUE(InRegion(Alloc(1000), r1_, 8192));
}

TEST_F(RegionChainTest, OneEmptyRegionIsKeptInReserve) {
    const std::size_t regions = CommittedRegionCount();
    kbxHeapFree(heap_, r1Top_, 0);
    kbxHeapFree(heap_, r1Low_, 0); // R1 empty: kept, moved to the front
    EXPECT_EQ(CommittedRegionCount(), regions);
    kbxHeapFree(heap_, r2Top_, 0); // R2 empty: takes the front, R1 is released
    EXPECT_EQ(CommittedRegionCount(), regions - 1);
    void* p = Alloc(4000); // served by the reserve, no new region
    EXPECT_EQ(CommittedRegionCount(), regions - 1);
    EXPECT_TRUE(InRegion(p, r2_, 8192));
}

// q sits below p; p is freed, so q's following block is free.
TEST_F(HeapTest, ReallocateInPlaceOrByMoving) {
    struct Row {
        const char* name;
        bool freeFollowing;
        std::uint32_t size;
        bool samePointer;
        std::int32_t length;
        std::int32_t zeroFrom; // with zero-fill, bytes from here to the length are 0
    } rows[] = {
        {"equal", true, 60, true, 64, 64},
        {"grow moving the free header up", true, 80, true, 80, 64},
        {"grow absorbing the free block", true, 96, true, 136, 64},
        {"grow absorbing all the room", true, 136, true, 136, 64},
        {"grow beyond the room", true, 144, false, 144, 64},
        {"grow without free neighbour", false, 72, false, 72, 64},
        {"shrink moving the free header down", true, 20, true, 24, 20},
        {"shrink with live neighbour", false, 20, true, 64, 20},
    };
    for (const Row& row : rows) {
        for (std::uint32_t zero : {0u, 1u}) {
            SCOPED_TRACE(std::string(row.name) + (zero ? " zero-filled" : ""));
            Create(0, 0);
            void* p = Alloc(64);
            void* q = Alloc(64);
            std::memset(p, 0xCD, 64);
            std::memset(q, 0xAB, 64);
            if (row.freeFollowing) {
                kbxHeapFree(heap_, p, 0);
            }
            void* r = kbxHeapReallocate(heap_, q, row.size, zero);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r == q, row.samePointer);
            EXPECT_EQ(Length(r), row.length);
            const std::uint32_t kept = std::min<std::uint32_t>(64, row.size);
            for (std::uint32_t i = 0; i < kept; ++i) {
                ASSERT_EQ(Bytes(r)[i], 0xAB) << i;
            }
            if (zero) {
                for (std::int32_t i = row.zeroFrom; i < row.length; ++i) {
                    ASSERT_EQ(Bytes(r)[i], 0) << i;
                }
            }
            if (!row.samePointer) {
                EXPECT_EQ(Length(q), -1);
            }
            kbxHeapDestroy(heap_);
            heap_ = nullptr;
        }
    }
}

// After a shrink that moved the free header down, the whole room can be taken
// back in place.
TEST_F(HeapTest, ShrinkThenGrowBackInPlace) {
    Create(0, 0);
    void* p = Alloc(64);
    void* q = Alloc(64);
    kbxHeapFree(heap_, p, 0);
    ASSERT_EQ(kbxHeapReallocate(heap_, q, 24, 0), q);
    EXPECT_EQ(kbxHeapReallocate(heap_, q, 136, 0), q);
    EXPECT_EQ(Length(q), 136);
    EXPECT_EQ(Length(kbxHeapReallocate(heap_, nullptr, 5, 0)), 8); // null allocates
}

TEST_F(HeapTest, InvalidPointersAreRejectedEverywhere) {
    Create(0, 0);
    void* live = Alloc(64, KBX_HEAP_ZERO_MEMORY);
    void* freed = Alloc(32); // freed with a live block below: free bit set
    void* below = Alloc(32);
    void* merged = Alloc(32); // freed after `low`: absorbed by it
    void* low = Alloc(32);
    Alloc(8);
    kbxHeapFree(heap_, freed, 0);
    kbxHeapFree(heap_, low, 0);
    kbxHeapFree(heap_, merged, 0);
    struct Row {
        const char* name;
        void* pointer;
    } rows[] = {
        {"null", nullptr},
        {"misaligned", Bytes(live) + 4},
        {"interior", Bytes(live) + 16},
        {"double free", freed},
        {"double free of an absorbed block", merged},
        {"the region's first block", Bytes(heap_) + 72},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zektest::TraceCapture trace;
        EXPECT_EQ(Length(row.pointer), -1);
        if (row.pointer != nullptr) {
            EXPECT_EQ(kbxHeapReallocate(heap_, row.pointer, 16, 0), nullptr);
        }
        kbxHeapFree(heap_, row.pointer, 0);
        EXPECT_EQ(trace.text(), kInvalidPointerText);
    }
    EXPECT_EQ(Length(live), 64);
    EXPECT_EQ(Length(below), 32);
}

// A block given to a heap it does not belong to is ignored like an invalid
// pointer, whether it is the block right behind its region's first block or not.
TEST_F(HeapTest, BlocksOfAnotherHeapAreIgnored) {
    Create(0, 0);
    KBXHeap other = kbxHeapCreate(0, 0, KBX_HEAP_NO_LOCK);
    ASSERT_NE(other, nullptr);
    void* top = kbxHeapAllocate(other, 64, 0);
    void* low = kbxHeapAllocate(other, 64, 0); // right behind the first block
    for (void* p : {top, low}) {
        zektest::TraceCapture trace;
        kbxHeapFree(heap_, p, 0);
        EXPECT_EQ(trace.text(), kInvalidPointerText);
        EXPECT_EQ(kbxHeapReallocate(heap_, p, 200, 0), nullptr);
        EXPECT_EQ(Length(p), 64);
    }
    EXPECT_EQ(foundation::detail::CheckHeap(heap_), "");
    EXPECT_EQ(foundation::detail::CheckHeap(other), "");
    kbxHeapDestroy(other);
}

TEST_F(HeapTest, DumpListsLiveBlocksInAddressOrder) {
    Create(0, 0);
    zektest::TraceCapture capture(zektest::TraceCapture::Channel::DebugOutput);
    kbxHeapDump(heap_, 100);
    EXPECT_EQ(capture.text(), "");

    void* top = Alloc(8); // the region's last block: its 8 bytes end the region
    void* gone = Alloc(8);
    void* low = Alloc(20);
    kbxHeapFree(heap_, gone, 0);
    std::memset(top, 0x5A, 8);
    for (int i = 0; i < 24; ++i) {
        Bytes(low)[i] = static_cast<unsigned char>(i);
    }
    char lowLine[128];
    std::snprintf(lowLine, sizeof lowLine,
                  "block %08" PRIXPTR "H (24 bytes) : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C "
                  "0D 0E 0F\n",
                  Address(low));
    char topLine[128];
    std::snprintf(topLine, sizeof topLine,
                  "block %08" PRIXPTR "H (8 bytes) : 5A 5A 5A 5A 5A 5A 5A 5A -- -- -- -- -- -- "
                  "-- --\n",
                  Address(top));
    kbxHeapDump(heap_, 100);
    EXPECT_EQ(capture.text(), std::string(kDumpHeader) + lowLine + topLine);
    capture.clear();
    kbxHeapDump(heap_, 1);
    EXPECT_EQ(capture.text(), std::string(kDumpHeader) + lowLine);
    capture.clear();
    kbxHeapDump(heap_, 0);
    EXPECT_EQ(capture.text(), "");
}

// The allocation-failure question, driven by refusing commits.
int g_refusals = 0;
bool RefuseCounted(std::size_t) {
    return g_refusals-- <= 0;
}

class FailureQuestionTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetCommitPagesHook(nullptr); }
    void Refuse(int times) {
        g_refusals = times;
        platform::SetCommitPagesHook(&RefuseCounted);
    }
    static void ExpectQuestion(const platform::MessageRequest& request) {
        EXPECT_EQ(request.text,
                  "メモリ確保に失敗しました。\n他のアプリケーションで使用しているメモリを"
                  "解放してください。\nメモリ確保を再実行しますか？");
        EXPECT_EQ(request.caption, "◆ KBX メモリアロケーション ◆");
        EXPECT_EQ(request.buttons, platform::MessageButtons::YesNoCancel);
        EXPECT_EQ(request.icon, platform::MessageIcon::None);
    }
};

TEST_F(FailureQuestionTest, YesRetriesNoAndCancelFail) {
    using platform::MessageAnswer;
    struct Row {
        const char* name;
        std::deque<MessageAnswer> answers;
        int refusals;
        bool created;
    } rows[] = {
        {"yes, yes, then success", {MessageAnswer::Yes, MessageAnswer::Yes}, 2, true},
        {"no", {MessageAnswer::No}, 5, false},
        {"cancel", {MessageAnswer::Cancel}, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ScriptedUser user(row.answers);
        Refuse(row.refusals);
        KBXHeap h = kbxHeapCreate(0, 0, 0);
        platform::SetCommitPagesHook(nullptr);
        EXPECT_EQ(h != nullptr, row.created);
        ASSERT_EQ(user.requests().size(), row.answers.size());
        for (const auto& request : user.requests()) {
            ExpectQuestion(request);
        }
        kbxHeapDestroy(h);
    }
}

TEST_F(FailureQuestionTest, RefusedGrowthFailsTheRequestAndLeavesTheHeapUsable) {
    KBXHeap h = kbxHeapCreate(4096, 8192, 0);
    ASSERT_NE(h, nullptr);
    void* p = kbxHeapAllocate(h, 64, 0);
    std::memset(p, 0x11, 64);
    {
        platform::ScriptedUser user({platform::MessageAnswer::No, platform::MessageAnswer::No});
        Refuse(100);
        EXPECT_EQ(kbxHeapAllocate(h, 20000, 0), nullptr);     // dedicated region
        EXPECT_EQ(kbxHeapReallocate(h, p, 3950, 0), nullptr); // needs an ordinary region
        ASSERT_EQ(user.requests().size(), 2u);
        ExpectQuestion(user.requests()[1]);
    }
    platform::SetCommitPagesHook(nullptr);
    EXPECT_EQ(kbxHeapGetLength(h, p), 64);
    EXPECT_EQ(Bytes(p)[63], 0x11);
    void* q = kbxHeapReallocate(h, p, 3950, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Bytes(q)[63], 0x11);
    kbxHeapDestroy(h);
}

// Requests whose payload the 28-bit size field cannot hold fail cleanly.
TEST_F(HeapTest, UnrepresentableRequestsFail) {
    Create(0, 0);
    platform::ScriptedUser user;
    const std::size_t regions = CommittedRegionCount();
    for (std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0x10000000u, 0x0FFFFF91u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Alloc(size), nullptr);
    }
    void* p = Alloc(8);
    EXPECT_EQ(kbxHeapReallocate(heap_, p, 0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(Length(p), 8);
    EXPECT_EQ(CommittedRegionCount(), regions);
    EXPECT_TRUE(user.requests().empty());
    EXPECT_EQ(kbxHeapCreate(0xFFFFFFFFu, 0, 0), nullptr);

    void* largest = Alloc(0x0FFFFF90u); // a dedicated region of 256 MiB
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(Length(largest), 0x0FFFFF90);
    kbxHeapFree(heap_, largest, 0);
    EXPECT_EQ(CommittedRegionCount(), regions);
}

// A long random run of every operation, with the heap's consistency and every
// block's contents checked after each step; at the end everything has coalesced
// back and at most the main region and one reserve region remain. Every
// allocation must land where a plain walk of the chain and the in-block free
// lists says, and every free must leave the chain order that the region policy
// gives, so that no side table changes a result.
// Runs under both routine families, with the regions' free-list copies and with
// plain list walks, on a heap of few large regions and on one of many small ones.
struct StressShape {
    const char* name;
    std::uint32_t initial;
    std::uint32_t growth;
    std::uint32_t smallSizes; // most requests are below this
    std::uint32_t largeSizes; // one in sixteen is below this (dedicated from growth/2)
};
constexpr StressShape kStressShapes[] = {
    {"few_regions", 16384, 20000, 600, 30000},
    {"many_regions", 4096, 4096, 400, 3000},
};

void PrintTo(const StressShape& shape, std::ostream* out) {
    *out << shape.name;
}

class HeapStressTest
    : public ::testing::TestWithParam<std::tuple<std::uint32_t, bool, StressShape>> {};

TEST_P(HeapStressTest, RandomOperationsKeepTheHeapConsistent) {
    using foundation::detail::ChainRegions;
    zektest::ProcessorMaskScope mask(std::get<0>(GetParam()));
    const bool walkLists = std::get<1>(GetParam());
    const StressShape shape = std::get<2>(GetParam());
    const std::size_t regions = CommittedRegionCount();
    KBXHeap h = kbxHeapCreate(shape.initial, shape.growth, KBX_HEAP_NO_LOCK);
    ASSERT_NE(h, nullptr);
    std::mt19937 rng(7);
    struct Live {
        unsigned char* p;
        std::uint32_t size;
        unsigned char tag;
    };
    std::vector<Live> live;
    auto check = [](const Live& b) {
        for (std::uint32_t j = 0; j < b.size; ++j) {
            if (b.p[j] != b.tag) {
                return false;
            }
        }
        return true;
    };
    for (int step = 0; step < 6000; ++step) {
        const std::uint32_t op = rng() % 8;
        const std::uint32_t size =
            rng() % 16 == 0 ? rng() % shape.largeSizes : rng() % shape.smallSizes;
        const std::uint32_t flags = rng() % 2;
        const auto tag = static_cast<unsigned char>(step);
        if (op < 3 || live.empty()) {
            const std::vector<void*> chainBefore = ChainRegions(h);
            void* predicted = foundation::detail::PredictAllocation(h, size);
            auto* p = static_cast<unsigned char*>(kbxHeapAllocate(h, size, flags));
            ASSERT_NE(p, nullptr);
            if (predicted != nullptr) {
                ASSERT_EQ(static_cast<void*>(p), predicted) << "step " << step;
            } else {
                void* region = foundation::detail::RegionHolding(h, p);
                ASSERT_NE(region, nullptr);
                ASSERT_EQ(std::find(chainBefore.begin(), chainBefore.end(), region),
                          chainBefore.end())
                    << "step " << step << ": no new region";
            }
            ASSERT_GE(kbxHeapGetLength(h, p), static_cast<std::int32_t>(size));
            if (flags != 0) {
                ASSERT_TRUE(check({p, size, 0}));
            }
            std::memset(p, tag, size);
            live.push_back({p, size, tag});
        } else {
            const std::size_t k = rng() % live.size();
            ASSERT_TRUE(check(live[k])) << step;
            if (op < 6) {
                const auto oldLength = static_cast<std::uint32_t>(kbxHeapGetLength(h, live[k].p));
                auto* q = static_cast<unsigned char*>(kbxHeapReallocate(h, live[k].p, size, flags));
                ASSERT_NE(q, nullptr);
                const auto length = static_cast<std::uint32_t>(kbxHeapGetLength(h, q));
                const std::uint32_t kept = std::min(size, live[k].size);
                ASSERT_TRUE(check({q, kept, live[k].tag})) << step;
                // Zero-fill covers what lies beyond the old payload up to at least the
                // rounded size (a moved block is zeroed only that far), or beyond the
                // requested size when the block shrinks.
                if (flags != 0 && size > oldLength) {
                    const std::uint32_t rounded = (size + 7) & ~7u;
                    ASSERT_TRUE(check({q + oldLength, rounded - oldLength, 0})) << step;
                } else if (flags != 0 && length != oldLength) {
                    ASSERT_TRUE(check({q + size, length - size, 0})) << step;
                }
                std::memset(q, tag, size);
                live[k] = {q, size, tag};
            } else {
                const std::vector<void*> expected =
                    foundation::detail::PredictChainAfterFree(h, live[k].p);
                kbxHeapFree(h, live[k].p, 0);
                ASSERT_EQ(ChainRegions(h), expected) << "step " << step;
                live[k] = live.back();
                live.pop_back();
            }
        }
        ASSERT_EQ(foundation::detail::CheckHeap(h), "") << "after step " << step;
        if (walkLists) {
            foundation::detail::DropFreeListCopies(h);
        }
    }
    for (const Live& b : live) {
        ASSERT_TRUE(check(b));
        const std::vector<void*> expected = foundation::detail::PredictChainAfterFree(h, b.p);
        kbxHeapFree(h, b.p, 0);
        ASSERT_EQ(ChainRegions(h), expected);
        ASSERT_EQ(foundation::detail::CheckHeap(h), "");
    }
    EXPECT_LE(CommittedRegionCount(), regions + 2);
    {
        // No live block and no two free blocks side by side: every region is
        // one free block again.
        zektest::TraceCapture capture(zektest::TraceCapture::Channel::DebugOutput);
        kbxHeapDump(h, 100);
        EXPECT_EQ(capture.text(), "");
    }
    kbxHeapDestroy(h);
    EXPECT_EQ(CommittedRegionCount(), regions);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, HeapStressTest,
                         ::testing::Combine(::testing::ValuesIn(zektest::kProcessorMasks),
                                            ::testing::Bool(), ::testing::ValuesIn(kStressShapes)),
                         [](const auto& row) {
                             return zektest::MaskName(std::get<0>(row.param)) +
                                    (std::get<1>(row.param) ? "_list_walk_" : "_copied_list_") +
                                    std::get<2>(row.param).name;
                         });

TEST(HeapLocking, ThreadsShareOneLockedHeap) {
    KBXHeap h = kbxHeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    auto worker = [h](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<std::pair<unsigned char*, std::uint32_t>> live;
        for (int i = 0; i < 4000; ++i) {
            const std::uint32_t op = rng() % 4;
            if (op < 2 || live.empty()) {
                const std::uint32_t size = 1 + rng() % 3000;
                auto* p = static_cast<unsigned char*>(kbxHeapAllocate(h, size, 0));
                ASSERT_NE(p, nullptr);
                std::memset(p, static_cast<int>(seed), size);
                live.emplace_back(p, size);
            } else {
                const std::size_t k = rng() % live.size();
                auto [p, size] = live[k];
                for (std::uint32_t j = 0; j < size; ++j) {
                    ASSERT_EQ(p[j], static_cast<unsigned char>(seed));
                }
                if (op == 2) {
                    const std::uint32_t grown = size + rng() % 2000;
                    auto* q = static_cast<unsigned char*>(kbxHeapReallocate(h, p, grown, 0));
                    ASSERT_NE(q, nullptr);
                    std::memset(q, static_cast<int>(seed), grown);
                    live[k] = {q, grown};
                } else {
                    kbxHeapFree(h, p, 0);
                    live[k] = live.back();
                    live.pop_back();
                }
            }
        }
        // A caller-held lock around calls that skip it.
        kbxHeapLock(h);
        for (auto [p, size] : live) {
            kbxHeapFree(h, p, KBX_HEAP_NO_LOCK);
        }
        kbxHeapUnlock(h);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) {
        threads.emplace_back(worker, t);
    }
    for (auto& t : threads) {
        t.join();
    }
    zektest::TraceCapture capture(zektest::TraceCapture::Channel::DebugOutput);
    kbxHeapDump(h, 100);
    EXPECT_EQ(capture.text(), "");
    kbxHeapDestroy(h);
}

// The holder of the lock enters it again through the heap calls; once every
// entry has been left, another thread gets it (a lock left held would hang here).
TEST(HeapLocking, HolderEntersAgainAndReleasesFully) {
    KBXHeap h = kbxHeapCreate(0, 0, 0);
    ASSERT_NE(h, nullptr);
    kbxHeapLock(h);
    kbxHeapLock(h);
    void* p = kbxHeapAllocate(h, 24, 0);
    ASSERT_NE(p, nullptr);
    kbxHeapUnlock(h);
    p = kbxHeapReallocate(h, p, 5000, 0);
    ASSERT_NE(p, nullptr);
    kbxHeapUnlock(h);
    void* other = nullptr;
    std::thread worker([h, &other] { other = kbxHeapAllocate(h, 40, 0); });
    worker.join();
    ASSERT_NE(other, nullptr);
    kbxHeapFree(h, other, 0);
    kbxHeapFree(h, p, 0);
    kbxHeapDestroy(h);
}

// While the process has one thread the lock is taken without atomic exchanges;
// it must still hold off the first thread started while it is held, and the
// leave must wake that thread. Runs in a process of its own, which starts with
// one thread.
TEST(HeapLockingDeathTest, LockTakenBeforeTheFirstThreadHoldsItOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KBXHeap h = kbxHeapCreate(0, 0, 0);
            kbxHeapLock(h);
            void* held = kbxHeapAllocate(h, 24, 0);
            std::atomic<bool> done{false};
            std::thread worker([h, &done] {
                kbxHeapFree(h, kbxHeapAllocate(h, 40, 0), 0);
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const bool overtaken = done.load();
            kbxHeapUnlock(h);
            worker.join(); // a lost wake-up hangs here
            kbxHeapFree(h, held, 0);
            kbxHeapDestroy(h);
            std::_Exit(overtaken ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HeapLocking, LockCallsOnUnlockedHeapsDoNothing) {
    KBXHeap h = kbxHeapCreate(0, 0, KBX_HEAP_NO_LOCK);
    kbxHeapLock(h);
    kbxHeapUnlock(h);
    kbxHeapDestroy(h);
    kbxHeapDestroy(nullptr);
}

} // namespace
