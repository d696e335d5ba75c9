#include "graphics/task_hooks.h"

#include <xmmintrin.h>

#include "graphics/processor.h"

namespace {
// MXCSR bits 13 and 14: the SSE rounding-control field; zero is round to nearest.
constexpr unsigned kMxcsrKeepAllButRounding = 0xFFFF9FFFu;
} // namespace

void rtwTaskBeginHook() {
    // The MMX and SSE routines expect an empty x87 register stack and round to
    // nearest; a host program may have left either in another state.
    __asm__ volatile("fninit" ::
                         : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
                           "st(7)");
    if ((rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0) {
        _mm_setcsr(_mm_getcsr() & kMxcsrKeepAllButRounding);
    }
}

void rtwTaskEndHook() {}
