/*
 * Checks the lowest layer of the platform code against real memory and real threads: page regions,
 * thread slots, the recursive lock and the processor queries. The page tests write marks into
 * committed regions and read them back after a release or a further commit, so that reuse,
 * clearing and overlap show up in the bytes. The commit hook and the cpuid hook are set through
 * free functions and outlast the call that sets them, so a test that installs one removes it again
 * before it goes on.
 */
#include "platform/cpuid.h"
#include "platform/critical_section.h"
#include "platform/pages.h"
#include "platform/processors.h"
#include "platform/thread_slot.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(Pages, CommitsZeroedAlignedRegionsAndHonoursTheRefusalHook) {
    void* p = platform::CommitPages(3 * platform::kPageSize);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kPageSize, 0u);
    // The last byte of the third page is read, so a region that came out shorter than asked would
    // fault or show other data.
    EXPECT_EQ(static_cast<unsigned char*>(p)[3 * platform::kPageSize - 1], 0);
    platform::ReleasePages(p, 3 * platform::kPageSize);

    platform::SetCommitPagesHook([](std::size_t) { return false; });
    EXPECT_EQ(platform::CommitPages(platform::kPageSize), nullptr);
    platform::SetCommitPagesHook(nullptr);
    // The hook is already gone here, so the null result comes from the size of zero and not from a
    // refusal.
    EXPECT_EQ(platform::CommitPages(0), nullptr);
}

// Heaps release and commit the same small regions every frame: such regions are
// recycled (except under AddressSanitizer, which keeps nothing), cleared unless the
// caller needs no zeroes; the refusal hook still decides, and larger regions go back
// to the system.
TEST(Pages, SmallReleasedRegionsAreRecycled) {
    constexpr std::size_t kBytes = 5 * platform::kPageSize;
    auto* p = static_cast<unsigned char*>(platform::CommitPages(kBytes));
    ASSERT_NE(p, nullptr);
    p[100] = 7;
    // Both counts are read while the region is held and compared as differences, because regions
    // held elsewhere in the process may count too.
    const std::size_t committed = platform::CommittedRegionCount();
    const std::size_t recycled = platform::RecycledRegionCount();
    platform::ReleasePages(p, kBytes);
    EXPECT_EQ(platform::CommittedRegionCount(), committed - 1);
    // Whether regions are kept is found out at run time; where the count does not rise, the checks
    // on address and old content below are skipped.
    const bool recycling = platform::RecycledRegionCount() == recycled + 1;

    platform::SetCommitPagesHook([](std::size_t) { return false; });
    // A region of just this size may be waiting for reuse, yet the refusal must still win.
    EXPECT_EQ(platform::CommitPages(kBytes, false), nullptr);
    platform::SetCommitPagesHook(nullptr);

    auto* q = static_cast<unsigned char*>(platform::CommitPages(kBytes));
    ASSERT_NE(q, nullptr);
    // Byte 100 held 7 at the release, so a zero here means the region was cleared or is new.
    EXPECT_EQ(q[100], 0);
    if (recycling) {
        EXPECT_EQ(q, p);
    }
    q[100] = 9;
    platform::ReleasePages(q, kBytes);
    // With false the caller gives up the zeroes, and the 9 written through the previous pointer is
    // still there when the region is reused.
    auto* r = static_cast<unsigned char*>(platform::CommitPages(kBytes, false));
    ASSERT_NE(r, nullptr);
    if (recycling) {
        EXPECT_EQ(r, q);
        EXPECT_EQ(r[100], 9);
    }
    platform::ReleasePages(r, kBytes);

    // Read after the last small release, so that only the large region could change the count.
    const std::size_t before = platform::RecycledRegionCount();
    void* large = platform::CommitPages(platform::kRecycledRegionMax + platform::kPageSize);
    ASSERT_NE(large, nullptr);
    platform::ReleasePages(large, platform::kRecycledRegionMax + platform::kPageSize);
    EXPECT_EQ(platform::RecycledRegionCount(), before);
}

// Large regions (pictures, textures) start on a large-page boundary, long tails rounded
// up to the next one; releasing one gives all of its address space back, a rounded-up
// tail included, and nothing before it.
TEST(Pages, LargeRegionsStartOnLargePagesAndGoBackWhole) {
    constexpr std::size_t kLarge = 2u << 20;
    // The sizes are the threshold itself, one page more, a size with a short tail beyond three
    // large pages, and an exact multiple.
    const std::size_t sizes[] = {platform::kLargePageRegion,
                                 platform::kLargePageRegion + platform::kPageSize,
                                 3 * kLarge + 5 * platform::kPageSize, 4 * kLarge};
    for (const std::size_t bytes : sizes) {
        // Committed just before the tested region and read after its release: an unmapping that
        // reached too far down could hit it.
        void* guard = platform::CommitPages(platform::kLargePageRegion);
        auto* p = static_cast<unsigned char*>(platform::CommitPages(bytes));
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kLarge, 0u) << bytes;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        p[0] = 1;
        p[bytes - 1] = 2;
        // Rounds up to whole large pages: 3 * 2 MiB plus 5 pages becomes 8 MiB, while 4 * 2 MiB
        // stays as it is.
        const std::size_t whole = (bytes + kLarge - 1) / kLarge * kLarge;
        unsigned char resident = 0;
        platform::ReleasePages(p, bytes);
        for (std::size_t at = 0; at < whole; at += platform::kPageSize) {
            // mincore fails with ENOMEM on an address that is not mapped.
            ASSERT_NE(mincore(p + at, platform::kPageSize, &resident), 0) << bytes << " " << at;
        }
        EXPECT_EQ(static_cast<unsigned char*>(guard)[platform::kLargePageRegion - 1], 0);
        platform::ReleasePages(guard, platform::kLargePageRegion);
    }
}

// Small regions come out of shared spans of address space: however many there
// are, and whatever their sizes, every region is zero-filled, page-aligned and
// apart from every other, also across the end of a span.
TEST(Pages, ManySmallRegionsAreZeroedAlignedAndApart) {
    struct Held {
        unsigned char* p;
        std::size_t bytes;
    };
    std::vector<Held> held;
    std::size_t total = 0;
    // Sizes cycle through 1 to 16 pages, 136 pages per round, until 80 MiB are held at once.
    for (std::size_t i = 0; total < (80u << 20); ++i) {
        const std::size_t bytes = (1 + i % 16) * platform::kPageSize;
        auto* p = static_cast<unsigned char*>(platform::CommitPages(bytes));
        ASSERT_NE(p, nullptr) << i;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kPageSize, 0u) << i;
        ASSERT_EQ(p[0], 0) << i;
        ASSERT_EQ(p[bytes - 1], 0) << i;
        // The marks spell the index: region 300 gets 44 in its first byte and 1 in its last. An
        // overlapping later region would overwrite them.
        p[0] = static_cast<unsigned char>(i);
        p[bytes - 1] = static_cast<unsigned char>(i >> 8);
        held.push_back({p, bytes});
        total += bytes;
    }
    // A copy is sorted, because the position in the unsorted list is what the marks are checked
    // against.
    std::vector<Held> sorted = held;
    std::sort(sorted.begin(), sorted.end(), [](const Held& a, const Held& b) { return a.p < b.p; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Equal addresses are allowed: one region may end exactly where the next begins.
        ASSERT_LE(sorted[i - 1].p + sorted[i - 1].bytes, sorted[i].p) << i;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(held[i].p[0], static_cast<unsigned char>(i)) << i;
        ASSERT_EQ(held[i].p[held[i].bytes - 1], static_cast<unsigned char>(i >> 8)) << i;
    }
    for (const Held& h : held) {
        platform::ReleasePages(h.p, h.bytes);
    }
}

TEST(ThreadSlot, EachThreadSeesItsOwnValue) {
    const std::uint32_t slot = platform::AllocateThreadSlot();
    ASSERT_NE(slot, platform::kNoThreadSlot);
    int mine = 1;
    platform::SetThreadSlotValue(slot, &mine);
    // Starts out non-null, so the null seen afterwards must have come from the other thread's
    // read.
    void* seenByOther = &mine;
    std::thread([&] { seenByOther = platform::GetThreadSlotValue(slot); }).join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(platform::GetThreadSlotValue(slot), &mine);
    platform::FreeThreadSlot(slot);
}

TEST(CriticalSection, IsRecursive) {
    platform::CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    bool otherGot = true;
    // The lock was entered twice and left once, so it is still held. Only another thread can show
    // that, since the owner would get in again.
    std::thread([&] { otherGot = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    cs.Leave();
}

TEST(Processor, CpuidAnswersAndCanBeInjected) {
    // Leaf 0 answers with the highest basic leaf in eax.
    EXPECT_GE(platform::Cpuid(0).eax, 1u);
    EXPECT_TRUE(platform::CanToggleAlignmentFlag());
    EXPECT_GE(platform::ProcessorCount(), 1);

    platform::SetCpuidHook({[](std::uint32_t leaf) {
                                return platform::CpuidResult{leaf + 5, 0, 0, 0};
                            },
                            [] { return false; }});
    // The injected function answers leaf + 5, so leaf 2 gives 7.
    EXPECT_EQ(platform::Cpuid(2).eax, 7u);
    EXPECT_FALSE(platform::CanToggleAlignmentFlag());
    platform::ClearCpuidHook();
    EXPECT_TRUE(platform::CanToggleAlignmentFlag());
}

} // namespace
