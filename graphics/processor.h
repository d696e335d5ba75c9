#pragma once
// The graphics library's start and end, per-thread tasks, and the process-wide
// mask of enabled processor types that picks between routine families.
// Exported with C linkage under these exact names; arguments and results are
// 32-bit values. None of them fails or reports an error.
#include <cstdint>

#include "platform/export.h"

#define RTW_PROCESSOR_MMX 0x00000002u
#define RTW_PROCESSOR_SSE 0x00000008u

extern "C" {
// Starts the library. The first start (use count 0 -> 1) detects the processor
// types, sets up the floating-point unit, computes the codec's cosine tables,
// creates the global heap and starts a task on the calling thread; later starts
// only count. The first start must happen on one thread before others use the
// library. Returns the new use count (callers may ignore it).
ZEK_EXPORT std::int32_t rtwInitializeLibrary(void);
// Ends one start. The last end (1 -> 0) ends the calling thread's task, frees the
// task slot and releases the global heap (every block still in it is reported on
// the debugger output and becomes invalid). An end without a matching start is
// ignored. Returns the new use count (callers may ignore it).
ZEK_EXPORT std::int32_t rtwCloseLibrary(void);
// Starts (or nests) a task on the calling thread: its outermost start sets up the
// floating-point unit. Does nothing while the library is not started, or when the
// task record cannot be allocated.
ZEK_EXPORT void rtwInitializeTask(void);
// Ends one task start on the calling thread; the outermost end releases the
// task-local object (if any) and frees the task record. Unbalanced ends do nothing.
ZEK_EXPORT void rtwCloseTask(void);
// 0: clear the mask and detect what the processor offers; otherwise OR `type` into
// the mask unchecked (pass only bits detection found). Returns the new mask.
ZEK_EXPORT std::uint32_t rtwEnableProcessorType(std::uint32_t type);
// Clears the bits of `type` in the mask (0xFFFFFFFF: every family off). Returns the
// new mask.
ZEK_EXPORT std::uint32_t rtwDisableProcessorType(std::uint32_t type);
// The mask: RTW_PROCESSOR_SSE picks SSE routines, else RTW_PROCESSOR_MMX the MMX
// ones, else the plain ones.
ZEK_EXPORT std::uint32_t rtwGetEnabledProcessorType(void);
}
