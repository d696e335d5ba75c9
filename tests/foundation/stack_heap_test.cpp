/*
 * Tests a heap that hands out blocks one after another from committed chunks and takes them back
 * together. The tests compare block addresses to pin the 16-byte rounding and the 32 bytes at the
 * head of a chunk, and count committed regions to see chunks come and go. A hook that refuses
 * pages drives the failure paths.
 */
#include "foundation/heap.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pages.h"

namespace {

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(StackHeap, BlocksAreAlignedAndConsecutive) {
    KBXStackHeap h = kbxStackHeapCreate(0, 0, 12345);
    ASSERT_NE(h, nullptr);
    void* a = kbxStackHeapAllocate(h, 1);
    void* b = kbxStackHeapAllocate(h, 17);
    void* c = kbxStackHeapAllocate(h, 0);
    void* d = kbxStackHeapAllocate(h, 16);
    EXPECT_EQ(Address(a), Address(h) + 32);
    // Sizes round up to 16: 1 takes 16 bytes and 17 takes 32.
    EXPECT_EQ(Address(b), Address(a) + 16);
    EXPECT_EQ(Address(c), Address(b) + 32);
    EXPECT_EQ(d, c); // a request of 0 uses nothing
    for (void* p : {a, b, c, d}) {
        EXPECT_EQ(Address(p) % 16, 0u);
    }
    kbxStackHeapDestroy(h);
    kbxStackHeapDestroy(nullptr);
}

TEST(StackHeap, GrowsByChunksAndResetsToTheFirstDataStart) {
    const std::size_t regions = platform::CommittedRegionCount();
    KBXStackHeap h = kbxStackHeapCreate(4000, 8192, 0); // one page: 4,064 bytes of data
    ASSERT_NE(h, nullptr);
    void* a = kbxStackHeapAllocate(h, 4064); // fills the first chunk exactly
    EXPECT_EQ(Address(a), Address(h) + 32);
    EXPECT_EQ(platform::CommittedRegionCount(), regions + 1);

    void* b = kbxStackHeapAllocate(h, 100); // new chunk of the growth size
    EXPECT_EQ(platform::CommittedRegionCount(), regions + 2);
    EXPECT_EQ(Address(b) % 4096, 32u);
    // A chunk of 8,192 bytes has 8,160 after its first 32, and the 100 above took 112.
    void* b2 = kbxStackHeapAllocate(h, 8160 - 112); // the rest of that chunk
    EXPECT_EQ(Address(b2), Address(b) + 112);

    void* c = kbxStackHeapAllocate(h, 20000); // a chunk sized for the request: 20,480
    EXPECT_EQ(platform::CommittedRegionCount(), regions + 3);
    EXPECT_EQ(Address(c) % 4096, 32u);
    void* c2 = kbxStackHeapAllocate(h, 20448 - 20000);
    EXPECT_EQ(Address(c2), Address(c) + 20000);
    // Last byte of the chunk: 20,480 - 32 - 20,000 leaves 448. Writing it shows that the chunk is
    // usable to its end.
    static_cast<unsigned char*>(c2)[447] = 1;

    // Releases the added chunks but keeps the first, so the next block lands where a did.
    kbxStackHeapFree(h);
    EXPECT_EQ(platform::CommittedRegionCount(), regions + 1);
    EXPECT_EQ(kbxStackHeapAllocate(h, 48), a);
    kbxStackHeapDestroy(h);
    EXPECT_EQ(platform::CommittedRegionCount(), regions);
}

TEST(StackHeap, RefusedChunksGiveNull) {
    KBXStackHeap h = kbxStackHeapCreate(4096, 4096, 0);
    ASSERT_NE(h, nullptr);
    platform::SetCommitPagesHook([](std::size_t) { return false; });
    EXPECT_EQ(kbxStackHeapCreate(0, 0, 0), nullptr);
    // Fits in the chunk already held, so the refusing hook does not matter.
    void* a = kbxStackHeapAllocate(h, 64);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(kbxStackHeapAllocate(h, 8192), nullptr);
    platform::SetCommitPagesHook(nullptr);
    EXPECT_EQ(kbxStackHeapAllocate(h, 0xFFFFFFFFu), nullptr); // beyond a chunk's 32-bit size
    // The two failed requests moved nothing: this block follows the 64 bytes directly.
    EXPECT_EQ(kbxStackHeapAllocate(h, 16), static_cast<unsigned char*>(a) + 64);
    kbxStackHeapDestroy(h);
}

} // namespace
