#pragma once
// Page-granular memory regions, the stand-in for committing and releasing
// virtual memory. Regions are zero-filled and readable/writable.
#include <cstddef>

namespace platform {

inline constexpr std::size_t kPageSize = 4096;

// Commits a region of `bytes` (a multiple of kPageSize). Returns its page-aligned
// address, or nullptr when the system refuses (or the refusal hook says so). The
// region is zero-filled, unless `zeroed` is false: then a recycled region (see
// ReleasePages) comes with unspecified contents.
// Regions of kLargePageRegion bytes or more start on a large-page boundary and ask the
// system for large pages (only a hint); a tail of half a large page or more is mapped
// up to the next boundary. Such regions (pictures, depth images, textures) are filled
// right away and read all over, and page faults and address translations would dominate.
// Small regions (up to kRecycledRegionMax) are carved from spans that ask for large
// pages too, so that a heap spread over many regions needs few address translations.
void* CommitPages(std::size_t bytes, bool zeroed = true);

// Releases a region returned by CommitPages; `bytes` is the size it was committed with.
// The region must not be touched afterwards. A small region (up to kRecycledRegionMax)
// may be kept mapped, up to RecycledBytesLimit() in all, and handed out again by the next
// commit of the same size: heaps that release and commit the same regions every frame
// then pay no page faults (clearing 64 KiB costs far less than faulting it in). Builds
// with AddressSanitizer keep nothing, so a use after release still faults there.
void ReleasePages(void* region, std::size_t bytes);
inline constexpr std::size_t kLargePageRegion = 1u << 20;
inline constexpr std::size_t kRecycledRegionMax = 64u << 10;

// How many bytes of released regions may be kept mapped: a sixteenth of the machine's
// memory, at least 96 MiB and at most 512 MiB (a large model's render frame heap is
// a few hundred megabytes, all of it released and committed again every frame).
std::size_t RecycledBytesLimit();

// Regions kept for reuse (number of regions), for tests.
std::size_t RecycledRegionCount();

// Number of regions committed and not yet released, for tests that watch
// an allocator hand regions back to the system.
std::size_t CommittedRegionCount();

// Test hook: when set, CommitPages asks it first and fails when it returns false.
// Pass nullptr to remove it. Not thread-safe; set it while nothing allocates.
using CommitPagesHook = bool (*)(std::size_t bytes);
void SetCommitPagesHook(CommitPagesHook hook);

} // namespace platform
