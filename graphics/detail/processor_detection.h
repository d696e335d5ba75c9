#pragma once
// Processor-type detection behind rtwEnableProcessorType(0), with a test hook that
// makes an instruction test raise an invalid-instruction fault, so that the rule
// "a fault keeps the bits found before it" can be exercised on processors that
// never fault.
#include <cstdint>

namespace rtw::detail {

// Runs detection and returns the bits found (RTW_PROCESSOR_MMX, RTW_PROCESSOR_SSE).
// Asks platform::Cpuid and platform::CanToggleAlignmentFlag, so an injected CPUID
// drives it; the instruction tests themselves run on the real processor.
// Serialised: concurrent calls run one after the other.
std::uint32_t DetectProcessorTypes();

// Test hook: the instruction test of each bit in `testBits` (RTW_PROCESSOR_MMX,
// RTW_PROCESSOR_SSE) executes an undefined instruction instead; 0 removes it.
// Set while no detection runs.
void SetFaultingInstructionTests(std::uint32_t testBits);

} // namespace rtw::detail
