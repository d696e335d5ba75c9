#pragma once
// Page-granular memory regions, the stand-in for committing and releasing
// virtual memory. Regions are zero-filled and readable/writable.
#include <cstddef>

namespace platform {

inline constexpr std::size_t kPageSize = 4096;

// Commits a region of `bytes` (a multiple of kPageSize). Returns its page-aligned
// address, or nullptr when the system refuses (or the refusal hook says so).
void* CommitPages(std::size_t bytes);

// Asks the system to back a region returned by CommitPages with large pages where
// it can (fewer page faults for memory that is filled right away). Only a hint:
// nothing changes when the system does not take it.
void AdviseLargePages(void* region, std::size_t bytes);
// Releases a region returned by CommitPages; `bytes` is the size it was committed with.
void ReleasePages(void* region, std::size_t bytes);

// Number of regions committed and not yet released, for tests that watch
// an allocator hand regions back to the system.
std::size_t CommittedRegionCount();

// Test hook: when set, CommitPages asks it first and fails when it returns false.
// Pass nullptr to remove it. Not thread-safe; set it while nothing allocates.
using CommitPagesHook = bool (*)(std::size_t bytes);
void SetCommitPagesHook(CommitPagesHook hook);

} // namespace platform
