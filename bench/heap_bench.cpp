// The general heap, the stack heap and glibc malloc side by side on three
// allocation patterns, plus the fill and move routines of both families.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/detail/memory_ops_families.h"
#include "foundation/heap.h"
#include "graphics/processor.h"

namespace {

// ---- Pattern 1: renderer-like frames of small blocks, released together ----

constexpr int kFrameBlocks = 4096;

// The fixed seed gives the three frame benchmarks the same sizes in the same order.
std::vector<std::uint32_t> FrameSizes() {
    std::mt19937 rng(1);
    std::vector<std::uint32_t> sizes(kFrameBlocks);
    for (auto& s : sizes) {
        s = 16 + rng() % 241; // 16..256 bytes
    }
    return sizes;
}

void BM_Frame_GeneralHeap(benchmark::State& state) {
    const auto sizes = FrameSizes();
    // Created without a lock, which suits this loop because a single thread uses the heap. Blocks
    // are freed one by one, in the order they were allocated.
    KBXHeap heap = kbxHeapCreate(0, 0, KBX_HEAP_NO_LOCK);
    std::vector<void*> blocks(kFrameBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kFrameBlocks; ++i) {
            blocks[i] = kbxHeapAllocate(heap, sizes[i], 0);
            *static_cast<char*>(blocks[i]) = 1;
        }
        for (void* p : blocks) {
            kbxHeapFree(heap, p, 0);
        }
    }
    kbxHeapDestroy(heap);
    state.SetItemsProcessed(state.iterations() * kFrameBlocks);
}

void BM_Frame_StackHeap(benchmark::State& state) {
    const auto sizes = FrameSizes();
    // A frame requests at most 4096 * 256 bytes, which is exactly 1 << 20, and about 136 * 4096 =
    // 557,056 on average.
    KBXStackHeap heap = kbxStackHeapCreate(1 << 20, 1 << 20, 0);
    for (auto _ : state) {
        for (int i = 0; i < kFrameBlocks; ++i) {
            void* p = kbxStackHeapAllocate(heap, sizes[i]);
            *static_cast<char*>(p) = 1;
        }
        // A single call releases the whole frame, so the block pointers are not kept and must not
        // be used after it.
        kbxStackHeapFree(heap);
    }
    kbxStackHeapDestroy(heap);
    state.SetItemsProcessed(state.iterations() * kFrameBlocks);
}

void BM_Frame_Malloc(benchmark::State& state) {
    const auto sizes = FrameSizes();
    std::vector<void*> blocks(kFrameBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kFrameBlocks; ++i) {
            blocks[i] = std::malloc(sizes[i]);
            *static_cast<char*>(blocks[i]) = 1;
        }
        for (void* p : blocks) {
            std::free(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrameBlocks);
}

// ---- Pattern 2: mixed sizes with random frees and reallocations ----

constexpr int kSlots = 1024;
// One pass replays 65,536 steps over 1024 slots, so a slot is hit about 64 times.
constexpr int kSteps = 1 << 16;

struct Step {
    std::uint32_t slot;
    std::uint32_t size; // 0: free the slot
};

// One seeded sequence for every allocator. Sizes are spread evenly over the
// powers of two from 8 bytes to 16 KiB, as a program's mix of small records and
// buffers would be.
const std::vector<Step>& MixedSteps() {
    static const std::vector<Step> steps = [] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> logSize(3.0, 14.0);
        std::vector<Step> out(kSteps);
        for (auto& s : out) {
            s.slot = rng() % kSlots;
            // One step in four is a free. Otherwise the exponent is uniform between 3 and 14, so
            // each doubling is equally likely: 10.5 gives 1448 bytes. The smallest result is 8, so
            // a real size never collides with the 0 that marks a free.
            s.size = rng() % 4 == 0 ? 0 : static_cast<std::uint32_t>(std::exp2(logSize(rng)));
        }
        return out;
    }();
    return steps;
}

template <typename Allocator> void RunMixed(benchmark::State& state, Allocator& a) {
    // The first call builds the sequence, and it happens here, outside the timed loop.
    const auto& steps = MixedSteps();
    // The slots are not cleared between iterations. From the second pass on, the steps start with
    // the blocks the previous pass left behind, so the heap is already populated.
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state) {
        for (const Step& s : steps) {
            void*& slot = slots[s.slot];
            if (s.size == 0) {
                // The slot may be empty, since a free can hit it twice in a row or before its
                // first allocation. An allocator's Free therefore has to accept null.
                a.Free(slot);
                slot = nullptr;
            } else {
                // Reallocation may move the block, so the slot takes the returned pointer and the
                // old one is dead.
                slot = slot == nullptr ? a.Allocate(s.size) : a.Reallocate(slot, s.size);
                *static_cast<char*>(slot) = 1;
            }
        }
    }
    // Runs after timing and empties the slots before the caller's allocator is destroyed.
    for (void*& slot : slots) {
        a.Free(slot);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// Owns its heap from construction to destruction. Pass it by reference, as RunMixed and RunLarge
// do: a copy would destroy the same heap a second time.
struct GeneralHeapAllocator {
    explicit GeneralHeapAllocator(std::uint32_t flags) : heap(kbxHeapCreate(0, 0, flags)) {}
    ~GeneralHeapAllocator() { kbxHeapDestroy(heap); }
    void* Allocate(std::uint32_t n) { return kbxHeapAllocate(heap, n, 0); }
    void* Reallocate(void* p, std::uint32_t n) { return kbxHeapReallocate(heap, p, n, 0); }
    void Free(void* p) {
        if (p != nullptr) {
            kbxHeapFree(heap, p, 0);
        }
    }
    KBXHeap heap;
};

struct MallocAllocator {
    void* Allocate(std::uint32_t n) { return std::malloc(n); }
    void* Reallocate(void* p, std::uint32_t n) { return std::realloc(p, n); }
    void Free(void* p) { std::free(p); }
};

// Sets the processor mask for one benchmark: moves on reallocation take the
// plain family (0) or, from 128 bytes on, the SSE family's streaming stores (10).
class MaskScope {
public:
    // Remembers the current mask before changing it, so the destructor can put it back for the
    // benchmarks that follow.
    explicit MaskScope(std::int64_t mask) : saved_(rtwGetEnabledProcessorType()) { Set(mask); }
    ~MaskScope() { Set(saved_); }

private:
    static void Set(std::int64_t mask) {
        // Everything is switched off first so that the result is the requested mask and not a mix
        // with the previous one. A mask of 0 stops here and leaves all types disabled.
        rtwDisableProcessorType(0xFFFFFFFFu);
        if (mask != 0) {
            rtwEnableProcessorType(static_cast<std::uint32_t>(mask));
        }
    }
    std::uint32_t saved_;
};

void BM_Mixed_GeneralHeap(benchmark::State& state) {
    // Declared before the allocator, so it is destroyed after it: the heap is created, used and
    // destroyed under the same mask.
    MaskScope mask(state.range(0));
    GeneralHeapAllocator a(0);
    RunMixed(state, a);
}

void BM_Mixed_GeneralHeapNoLock(benchmark::State& state) {
    MaskScope mask(state.range(0));
    GeneralHeapAllocator a(KBX_HEAP_NO_LOCK);
    RunMixed(state, a);
}

void BM_Mixed_Malloc(benchmark::State& state) {
    MallocAllocator a;
    RunMixed(state, a);
}

// ---- Pattern 3: large blocks, a window of eight replaced at random ----

constexpr int kLargeWindow = 8;
constexpr int kLargeSteps = 256;

std::vector<std::uint32_t> LargeSizes() {
    std::mt19937 rng(3);
    // The exponent runs from 16 to 22, so small and large sizes are equally likely per doubling:
    // 19.0 gives 512 KiB.
    std::uniform_real_distribution<double> logSize(16.0, 22.0); // 64 KiB .. 4 MiB
    std::vector<std::uint32_t> sizes(kLargeSteps);
    for (auto& s : sizes) {
        s = static_cast<std::uint32_t>(std::exp2(logSize(rng)));
    }
    return sizes;
}

template <typename Allocator> void RunLarge(benchmark::State& state, Allocator& a) {
    const auto sizes = LargeSizes();
    std::vector<void*> window(kLargeWindow, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kLargeSteps; ++i) {
            // Slots are replaced in turn, so step i frees the block from step i - 8. In later
            // passes, steps 0 to 7 free what steps 248 to 255 of the pass before had left.
            void*& slot = window[i % kLargeWindow];
            a.Free(slot);
            slot = a.Allocate(sizes[i]);
            *static_cast<char*>(slot) = 1;
        }
    }
    for (void*& slot : window) {
        a.Free(slot);
    }
    state.SetItemsProcessed(state.iterations() * kLargeSteps);
}

void BM_Large_GeneralHeap(benchmark::State& state) {
    GeneralHeapAllocator a(0);
    RunLarge(state, a);
}

void BM_Large_Malloc(benchmark::State& state) {
    MallocAllocator a;
    RunLarge(state, a);
}

// The stack heap takes a window's worth of large blocks per frame, then resets.
void BM_Large_StackHeap(benchmark::State& state) {
    const auto sizes = LargeSizes();
    KBXStackHeap heap = kbxStackHeapCreate(1 << 22, 1 << 22, 0);
    for (auto _ : state) {
        for (int i = 0; i < kLargeSteps; ++i) {
            // Resets at steps 0, 8, 16 and so on. The reset at step 0 also releases the last
            // window of the previous pass; after the final pass, destroying the heap does that.
            if (i % kLargeWindow == 0) {
                kbxStackHeapFree(heap);
            }
            void* p = kbxStackHeapAllocate(heap, sizes[i]);
            *static_cast<char*>(p) = 1;
        }
    }
    kbxStackHeapDestroy(heap);
    state.SetItemsProcessed(state.iterations() * kLargeSteps);
}

// ---- Fill and move, both families ----

template <void (*Fill)(void*, std::uint8_t, std::size_t)> void BM_Fill(benchmark::State& state) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(state.range(0)) + 16);
    for (auto _ : state) {
        // Starting one byte into the buffer makes the fill begin at an odd address, and the 16
        // spare bytes leave room for that shift.
        Fill(buffer.data() + 1, 0, static_cast<std::size_t>(state.range(0)));
        // Makes the compiler assume the memory is read, so the stores cannot be dropped as dead.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <void (*Move)(void*, const void*, std::size_t)> void BM_Move(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> buffer(2 * n + 64);
    for (auto _ : state) {
        // The ranges do not overlap. For n = 64 the target covers bytes 32 to 95 and the source
        // bytes 112 to 175 of a 192-byte buffer.
        Move(buffer.data() + 32, buffer.data() + n + 48, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Frame_GeneralHeap);
BENCHMARK(BM_Frame_StackHeap);
BENCHMARK(BM_Frame_Malloc);
// The argument reaches MaskScope through state.range(0), and the results are labelled mask:0 and
// mask:10. The malloc run has no such argument because its allocator does not use the mask.
BENCHMARK(BM_Mixed_GeneralHeap)->ArgName("mask")->Arg(0)->Arg(10);
BENCHMARK(BM_Mixed_GeneralHeapNoLock)->ArgName("mask")->Arg(0)->Arg(10);
BENCHMARK(BM_Mixed_Malloc);
BENCHMARK(BM_Large_GeneralHeap);
BENCHMARK(BM_Large_StackHeap);
BENCHMARK(BM_Large_Malloc);
// The function is a template argument, so each family gets its own instance of the loop.
BENCHMARK(BM_Fill<foundation::detail::FillMemoryPlain>)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Fill<foundation::detail::FillMemorySse>)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Move<foundation::detail::MoveMemoryPlain>)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Move<foundation::detail::MoveMemorySse>)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
