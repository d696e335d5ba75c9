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
