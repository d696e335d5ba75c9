#include "platform/cpuid.h"

#include <cpuid.h>

namespace platform {
namespace {
CpuidHook g_hook;
}

CpuidResult Cpuid(std::uint32_t leaf) {
    if (g_hook.cpuid != nullptr) {
        return g_hook.cpuid(leaf);
    }
    CpuidResult r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool CanToggleAlignmentFlag() {
    if (g_hook.alignmentToggles != nullptr) {
        return g_hook.alignmentToggles();
    }
#if defined(__x86_64__)
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    // Flip AC, read it back, then restore the original flags.
    // Step over the red zone first: the pushes must not clobber the caller's locals.
    __asm__ volatile("subq $128, %%rsp\n\t"
                     "pushfq\n\t"
                     "popq %0\n\t"
                     "movq %0, %1\n\t"
                     "xorq $0x40000, %1\n\t"
                     "pushq %1\n\t"
                     "popfq\n\t"
                     "pushfq\n\t"
                     "popq %1\n\t"
                     "pushq %0\n\t"
                     "popfq\n\t"
                     "addq $128, %%rsp"
                     : "=&r"(before), "=&r"(after)
                     :
                     : "cc", "memory");
    return ((before ^ after) & 0x40000) != 0;
#else
    return false;
#endif
}

void SetCpuidHook(const CpuidHook& hook) { g_hook = hook; }
void ClearCpuidHook() { g_hook = CpuidHook{}; }

} // namespace platform
