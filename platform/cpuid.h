#pragma once
// The processor identification instruction, with a test hook that replaces its
// answers so that detection can be exercised for processors we do not have.
#include <cstdint>

namespace platform {

struct CpuidResult {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Executes CPUID for `leaf` (sub-leaf 0), or asks the injected hook.
CpuidResult Cpuid(std::uint32_t leaf);

// Whether the alignment-check flag (bit 18 of the flags register) can be toggled;
// every x86-64 processor can, an 80386 could not. The hook may override this too.
bool CanToggleAlignmentFlag();

// Test hook. `cpuid` answers CPUID in place of the processor; `alignmentToggles`
// answers CanToggleAlignmentFlag. Either may be null to keep the real one.
struct CpuidHook {
    CpuidResult (*cpuid)(std::uint32_t leaf) = nullptr;
    bool (*alignmentToggles)() = nullptr;
};
void SetCpuidHook(const CpuidHook& hook);
void ClearCpuidHook();

} // namespace platform
