#pragma once
// The graphics library's start and end, per-thread tasks, and the process-wide
// mask of enabled processor types that picks between routine families.
// Exported with C linkage under these exact names.
#include <cstdint>

#include "platform/export.h"

#define RTW_PROCESSOR_MMX 0x00000002u
#define RTW_PROCESSOR_SSE 0x00000008u

extern "C" {
ZEK_EXPORT std::int32_t rtwInitializeLibrary(void);
ZEK_EXPORT std::int32_t rtwCloseLibrary(void);
ZEK_EXPORT void rtwInitializeTask(void);
ZEK_EXPORT void rtwCloseTask(void);
// 0: clear the mask and detect; otherwise OR `type` into the mask.
ZEK_EXPORT std::uint32_t rtwEnableProcessorType(std::uint32_t type);
ZEK_EXPORT std::uint32_t rtwDisableProcessorType(std::uint32_t type);
ZEK_EXPORT std::uint32_t rtwGetEnabledProcessorType(void);
}
