#include "platform/pages.h"

#include <sys/mman.h>

namespace platform {
namespace {
CommitPagesHook g_commitHook = nullptr;
}

void* CommitPages(std::size_t bytes) {
    if (bytes == 0 || (g_commitHook != nullptr && !g_commitHook(bytes))) {
        return nullptr;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleasePages(void* region, std::size_t bytes) {
    if (region != nullptr) {
        munmap(region, bytes);
    }
}

void SetCommitPagesHook(CommitPagesHook hook) { g_commitHook = hook; }

} // namespace platform
