#include "platform/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__, clang 14 only through
// __has_feature; the fuzz build uses clang.
#if defined(__SANITIZE_ADDRESS__)
#define ZEK_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEK_LEAK_CHECKER 1
#endif
#endif

#if defined(ZEK_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {
CommitPagesHook g_commitHook = nullptr;
std::atomic<std::size_t> g_committedRegions{0};

// Allocators keep pointers to heap memory inside their regions; the leak
// checker must scan the regions to see those pointers.
void RegisterForLeakChecker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#if defined(ZEK_LEAK_CHECKER)
    __lsan_register_root_region(region, bytes);
#endif
}

void UnregisterForLeakChecker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#if defined(ZEK_LEAK_CHECKER)
    __lsan_unregister_root_region(region, bytes);
#endif
}

#if defined(ZEK_LEAK_CHECKER)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif

// Released regions kept mapped, by size. Mapping and unmapping the render frame heap's
// chunks every frame cost more than drawing the frame.
struct RecycledRegions {
    std::mutex lock;
    std::unordered_map<std::size_t, std::vector<void*>> bySize;
    std::size_t bytes = 0;
    std::size_t count = 0;
};

RecycledRegions& Recycled() {
    static auto* regions = new RecycledRegions; // never destroyed: used until exit
    return *regions;
}

void* TakeRecycled(std::size_t bytes) {
    if (!kRecycle || bytes > kRecycledRegionMax) {
        return nullptr;
    }
    RecycledRegions& r = Recycled();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.bySize.find(bytes);
    if (it == r.bySize.end() || it->second.empty()) {
        return nullptr;
    }
    void* region = it->second.back();
    it->second.pop_back();
    r.bytes -= bytes;
    --r.count;
    return region;
}

// Small regions are carved from spans of large pages: a heap's regions then
// share a few translation entries instead of taking one per 4 KiB page, which
// counts once its blocks are spread over dozens of regions. The carved regions
// are released one by one like any other (a small one is mostly kept for reuse).
constexpr std::size_t kLargePage = 2u << 20;
constexpr std::size_t kSpanBytes = 32u << 20;

// `bytes` of fresh memory from a large-page boundary on, asking for large pages (only
// a hint); null when the system refuses. Mapped one large page longer, so that a
// boundary lies within; the parts before and after go back at once.
void* MapOnLargePages(std::size_t bytes) {
    const std::size_t mapped = bytes + kLargePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned != start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t tail = start + mapped - (aligned + bytes);
    if (tail != 0) {
        munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
#if defined(MADV_HUGEPAGE)
    (void)madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

struct SpanCursor {
    std::mutex lock;
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
};

SpanCursor& Spans() {
    static auto* cursor = new SpanCursor; // never destroyed: used until exit
    return *cursor;
}

// A new region of `bytes` from the current span, or from a new one when it is
// used up (the unused rest of the old span was never touched and costs nothing
// but address space). Null when the system refuses a new span.
void* CarveFromSpan(std::size_t bytes) {
    if (!kRecycle || bytes > kRecycledRegionMax) {
        return nullptr;
    }
    SpanCursor& s = Spans();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.next == nullptr || static_cast<std::size_t>(s.end - s.next) < bytes) {
        void* span = MapOnLargePages(kSpanBytes);
        if (span == nullptr) {
            return nullptr;
        }
        s.next = static_cast<unsigned char*>(span);
        s.end = s.next + kSpanBytes;
    }
    void* region = s.next;
    s.next += bytes;
    return region;
}

// A large region starts on a large-page boundary, so that it can sit in large pages (a
// frame or depth picture read and written all over every frame, a texture sampled
// anywhere). A tail of half a large page or more is mapped up to the next boundary and
// takes a large page too; the part past `bytes` is never touched by the caller, so the
// cost is under half a large page. A shorter tail stays in small pages rather than
// spending a whole large page on a few of them.
std::size_t MappedBytes(std::size_t bytes) {
    const std::size_t tail = bytes % kLargePage;
    return bytes >= kLargePageRegion && tail >= kLargePage / 2 ? bytes - tail + kLargePage : bytes;
}

void* MapRegion(std::size_t bytes) {
    if (bytes < kLargePageRegion) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    return MapOnLargePages(MappedBytes(bytes));
}

bool KeepRecycled(void* region, std::size_t bytes) {
    if (!kRecycle || bytes > kRecycledRegionMax) {
        return false;
    }
    RecycledRegions& r = Recycled();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.bytes + bytes > RecycledBytesLimit()) {
        return false;
    }
    r.bySize[bytes].push_back(region);
    r.bytes += bytes;
    ++r.count;
    return true;
}
} // namespace

void* CommitPages(std::size_t bytes, bool zeroed) {
    if (bytes == 0 || (g_commitHook != nullptr && !g_commitHook(bytes))) {
        return nullptr;
    }
    void* p = TakeRecycled(bytes);
    if (p != nullptr) {
        if (zeroed) {
            std::memset(p, 0, bytes);
        }
    } else if ((p = CarveFromSpan(bytes)) != nullptr) {
        // Never handed out before: still zero.
    } else {
        p = MapRegion(bytes);
        if (p == nullptr) {
            return nullptr;
        }
    }
    g_committedRegions.fetch_add(1, std::memory_order_relaxed);
    RegisterForLeakChecker(p, bytes);
    return p;
}

void ReleasePages(void* region, std::size_t bytes) {
    if (region != nullptr) {
        UnregisterForLeakChecker(region, bytes);
        g_committedRegions.fetch_sub(1, std::memory_order_relaxed);
        if (!KeepRecycled(region, bytes)) {
            munmap(region, MappedBytes(bytes));
        }
    }
}

std::size_t RecycledBytesLimit() {
    static const std::size_t limit = [] {
        constexpr std::size_t kLeast = 96u << 20;
        constexpr std::size_t kMost = 512u << 20;
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) {
            return kLeast;
        }
        const std::size_t share =
            static_cast<std::size_t>(pages) / 16 * static_cast<std::size_t>(pageSize);
        return share < kLeast ? kLeast : (share > kMost ? kMost : share);
    }();
    return limit;
}

std::size_t RecycledRegionCount() {
    if (!kRecycle) {
        return 0;
    }
    RecycledRegions& r = Recycled();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.count;
}

std::size_t CommittedRegionCount() {
    return g_committedRegions.load(std::memory_order_relaxed);
}

void SetCommitPagesHook(CommitPagesHook hook) {
    g_commitHook = hook;
}

} // namespace platform
