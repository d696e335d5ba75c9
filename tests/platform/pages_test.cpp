#include "platform/cpuid.h"
#include "platform/critical_section.h"
#include "platform/pages.h"
#include "platform/processors.h"
#include "platform/thread_slot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

TEST(Pages, CommitsZeroedAlignedRegionsAndHonoursTheRefusalHook) {
    void* p = platform::CommitPages(3 * platform::kPageSize);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % platform::kPageSize, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(p)[3 * platform::kPageSize - 1], 0);
    platform::ReleasePages(p, 3 * platform::kPageSize);

    platform::SetCommitPagesHook([](std::size_t) { return false; });
    EXPECT_EQ(platform::CommitPages(platform::kPageSize), nullptr);
    platform::SetCommitPagesHook(nullptr);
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
    const std::size_t committed = platform::CommittedRegionCount();
    const std::size_t recycled = platform::RecycledRegionCount();
    platform::ReleasePages(p, kBytes);
    EXPECT_EQ(platform::CommittedRegionCount(), committed - 1);
    const bool recycling = platform::RecycledRegionCount() == recycled + 1;

    platform::SetCommitPagesHook([](std::size_t) { return false; });
    EXPECT_EQ(platform::CommitPages(kBytes, false), nullptr);
    platform::SetCommitPagesHook(nullptr);

    auto* q = static_cast<unsigned char*>(platform::CommitPages(kBytes));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[100], 0);
    if (recycling) {
        EXPECT_EQ(q, p);
    }
    q[100] = 9;
    platform::ReleasePages(q, kBytes);
    auto* r = static_cast<unsigned char*>(platform::CommitPages(kBytes, false));
    ASSERT_NE(r, nullptr);
    if (recycling) {
        EXPECT_EQ(r, q);
        EXPECT_EQ(r[100], 9);
    }
    platform::ReleasePages(r, kBytes);

    const std::size_t before = platform::RecycledRegionCount();
    void* large = platform::CommitPages(platform::kRecycledRegionMax + platform::kPageSize);
    ASSERT_NE(large, nullptr);
    platform::ReleasePages(large, platform::kRecycledRegionMax + platform::kPageSize);
    EXPECT_EQ(platform::RecycledRegionCount(), before);
}

TEST(ThreadSlot, EachThreadSeesItsOwnValue) {
    const std::uint32_t slot = platform::AllocateThreadSlot();
    ASSERT_NE(slot, platform::kNoThreadSlot);
    int mine = 1;
    platform::SetThreadSlotValue(slot, &mine);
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
    std::thread([&] { otherGot = cs.TryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    cs.Leave();
}

TEST(Processor, CpuidAnswersAndCanBeInjected) {
    EXPECT_GE(platform::Cpuid(0).eax, 1u);
    EXPECT_TRUE(platform::CanToggleAlignmentFlag());
    EXPECT_GE(platform::ProcessorCount(), 1);

    platform::SetCpuidHook({[](std::uint32_t leaf) {
                                return platform::CpuidResult{leaf + 5, 0, 0, 0};
                            },
                            [] { return false; }});
    EXPECT_EQ(platform::Cpuid(2).eax, 7u);
    EXPECT_FALSE(platform::CanToggleAlignmentFlag());
    platform::ClearCpuidHook();
    EXPECT_TRUE(platform::CanToggleAlignmentFlag());
}

} // namespace
