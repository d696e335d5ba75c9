// Interim: the processor mask only, until library start lands.
#include "graphics/processor.h"

namespace {
std::uint32_t g_mask = 0;
}

extern "C" {
std::int32_t rtwInitializeLibrary(void) { return 1; }
std::int32_t rtwCloseLibrary(void) { return 0; }
void rtwInitializeTask(void) {}
void rtwCloseTask(void) {}
std::uint32_t rtwEnableProcessorType(std::uint32_t type) {
    g_mask = type == 0 ? (RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE) : (g_mask | type);
    return g_mask;
}
std::uint32_t rtwDisableProcessorType(std::uint32_t type) {
    g_mask &= ~type;
    return g_mask;
}
std::uint32_t rtwGetEnabledProcessorType(void) { return g_mask; }
}
