#include "platform/pages.h"

#include <sys/mman.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {
CommitPagesHook g_commitHook = nullptr;
std::atomic<std::size_t> g_committedRegions{0};

// Allocators keep pointers to heap memory inside their regions; the leak
// checker must scan the regions to see those pointers.
void RegisterForLeakChecker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(region, bytes);
#endif
}

void UnregisterForLeakChecker([[maybe_unused]] void* region, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(region, bytes);
#endif
}
} // namespace

void* CommitPages(std::size_t bytes) {
    if (bytes == 0 || (g_commitHook != nullptr && !g_commitHook(bytes))) {
        return nullptr;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    g_committedRegions.fetch_add(1, std::memory_order_relaxed);
    RegisterForLeakChecker(p, bytes);
    return p;
}

void AdviseLargePages(void* region, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (region != nullptr) {
        (void)madvise(region, bytes, MADV_HUGEPAGE);
    }
#else
    (void)region;
    (void)bytes;
#endif
}

void ReleasePages(void* region, std::size_t bytes) {
    if (region != nullptr) {
        UnregisterForLeakChecker(region, bytes);
        munmap(region, bytes);
        g_committedRegions.fetch_sub(1, std::memory_order_relaxed);
    }
}

std::size_t CommittedRegionCount() {
    return g_committedRegions.load(std::memory_order_relaxed);
}

void SetCommitPagesHook(CommitPagesHook hook) {
    g_commitHook = hook;
}

} // namespace platform
