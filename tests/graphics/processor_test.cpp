/*
 * Checks how the processor mask is detected, first with injected CPUID answers and then with
 * simulated faults. A table row describes a processor; the fixture points a global at it and
 * installs hooks that answer from that row. Calling rtwEnableProcessorType(0) then runs detection
 * and returns the mask found. The mask, the hooks, the fault setting and the SIGILL handler are
 * process-wide, so the tests that change them must put them back.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "graphics/detail/processor_detection.h"
#include "graphics/processor.h"
#include "platform/cpuid.h"
#include "tests/support/test_support.h"

namespace {

// CPUID leaf 1 reports MMX in bit 23 of EDX and SSE in bit 25.
constexpr std::uint32_t kMmxFeature = 0x00800000u;
constexpr std::uint32_t kSseFeature = 0x02000000u;
constexpr std::uint32_t kBothTypes = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;

// One processor as CPUID and the alignment flag describe it.
struct ProcessorCase {
    // Becomes part of the test name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* name;
    bool alignmentToggles;
    std::uint32_t highestLeaf;
    const char* vendor; // 12 characters
    std::uint32_t featuresEdx;
    std::uint32_t expectedMask;
};
// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of its raw bytes.
void PrintTo(const ProcessorCase& row, std::ostream* out) {
    *out << row.name;
}

// The first two rows report both features yet expect 0, which proves that detection stops before
// reading them. The fourth sets every bit except the two tested ones. The last three differ in
// vendor and all expect both types, so the vendor must not matter.
constexpr ProcessorCase kProcessorCases[] = {
    {"Intel80386", false, 1, "GenuineIntel", kMmxFeature | kSseFeature, 0},
    {"HighestLeafZero", true, 0, "GenuineIntel", kMmxFeature | kSseFeature, 0},
    {"NoFeatures", true, 1, "GenuineIntel", 0, 0},
    {"OtherFeaturesOnly", true, 1, "GenuineIntel", ~(kMmxFeature | kSseFeature), 0},
    {"MmxOnly", true, 1, "GenuineIntel", kMmxFeature, RTW_PROCESSOR_MMX},
    // The SSE test does not depend on the MMX answer, and the instructions do exist.
    {"SseReportedWithoutMmx", true, 2, "GenuineIntel", kSseFeature, RTW_PROCESSOR_SSE},
    {"MmxAndSseIntel", true, 2, "GenuineIntel", kMmxFeature | kSseFeature, kBothTypes},
    {"MmxAndSseAmd", true, 0x0D, "AuthenticAMD", kMmxFeature | kSseFeature, kBothTypes},
    {"MmxAndSseOtherVendor", true, 1, "CyrixInstead", 0xFFFFFFFFu, kBothTypes},
};

// The hook functions take no context argument, so the current row and the call count reach them
// through these globals.
const ProcessorCase* g_injected = nullptr;
int g_cpuidCalls = 0;

platform::CpuidResult InjectedCpuid(std::uint32_t leaf) {
    ++g_cpuidCalls;
    platform::CpuidResult result;
    if (leaf == 0) {
        result.eax = g_injected->highestLeaf;
        // CPUID returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
        std::memcpy(&result.ebx, g_injected->vendor, 4);
        std::memcpy(&result.edx, g_injected->vendor + 4, 4);
        std::memcpy(&result.ecx, g_injected->vendor + 8, 4);
    } else if (leaf == 1 && g_injected->highestLeaf >= 1) {
        result.edx = g_injected->featuresEdx;
    }
    return result;
}

bool InjectedAlignmentToggles() {
    return g_injected->alignmentToggles;
}

// Injects one processor and restores the real one, the mask and the fault hook.
class InjectedProcessor : public ::testing::TestWithParam<ProcessorCase> {
protected:
    void Inject(const ProcessorCase& row) {
        // Keeps a pointer and no copy, so the row must live until TearDown clears it.
        g_injected = &row;
        g_cpuidCalls = 0;
        platform::SetCpuidHook({&InjectedCpuid, &InjectedAlignmentToggles});
    }
    void TearDown() override {
        platform::ClearCpuidHook();
        rtw::detail::SetFaultingInstructionTests(0);
        g_injected = nullptr;
    }
    // Starts with the mask already in force, so it changes nothing at first. It is destroyed with
    // the fixture, after TearDown has removed the hooks.
    zektest::ProcessorMaskScope maskRestorer_{rtwGetEnabledProcessorType()};
};

TEST_P(InjectedProcessor, DetectionFindsTheTestedTypes) {
    const ProcessorCase& row = GetParam();
    // Leftover bits, also ones detection never sets, must not survive detection.
    rtwEnableProcessorType(0xF0u | RTW_PROCESSOR_MMX);
    // Comes after the leftover mask is set and resets the call count, so the count below covers
    // only the detection that follows.
    Inject(row);
    EXPECT_EQ(rtwEnableProcessorType(0), row.expectedMask);
    EXPECT_EQ(rtwGetEnabledProcessorType(), row.expectedMask);
    if (!row.alignmentToggles) {
        EXPECT_EQ(g_cpuidCalls, 0) << "an 80386 has no CPUID to ask";
    }
}

INSTANTIATE_TEST_SUITE_P(Processor, InjectedProcessor, ::testing::ValuesIn(kProcessorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Runs without hooks, so it passes only on a machine that has both MMX and SSE.
TEST(Processor, TheRealProcessorHasBothTypes) {
    zektest::ProcessorMaskScope maskRestorer(rtwGetEnabledProcessorType());
    EXPECT_EQ(rtwEnableProcessorType(0), kBothTypes);
}

// ---- A fault inside detection keeps the bits found before it -------------------

struct FaultCase {
    const char* name;
    std::uint32_t faultingTests;
    std::uint32_t expectedMask;
};
void PrintTo(const FaultCase& row, std::ostream* out) {
    *out << row.name;
}

// Detection tests MMX before SSE. A fault in the SSE test therefore keeps the MMX bit, while a
// fault in the MMX test leaves nothing, whether or not SSE would fault too.
constexpr FaultCase kFaultCases[] = {
    {"NoFault", 0, kBothTypes},
    {"MmxTestFaults", RTW_PROCESSOR_MMX, 0}, // detection ends there: no SSE test
    {"SseTestFaults", RTW_PROCESSOR_SSE, RTW_PROCESSOR_MMX},
    {"BothFault", kBothTypes, 0},
};

// Serves as a recognisable address: the test checks that it is installed again and does not expect
// it to run.
void ForeignIllegalInstructionHandler(int) {}

class FaultingInstruction : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override { rtw::detail::SetFaultingInstructionTests(0); }
    zektest::ProcessorMaskScope maskRestorer_{rtwGetEnabledProcessorType()};
};

TEST_P(FaultingInstruction, KeepsTheBitsFoundBeforeAndRestoresTheHandler) {
    const FaultCase& row = GetParam();
    struct sigaction foreign = {};
    foreign.sa_handler = &ForeignIllegalInstructionHandler;
    sigemptyset(&foreign.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(sigaction(SIGILL, &foreign, &original), 0);

    rtw::detail::SetFaultingInstructionTests(row.faultingTests);
    EXPECT_EQ(rtwEnableProcessorType(0), row.expectedMask);
    // The guard survives its own use: a second detection still recovers.
    EXPECT_EQ(rtwEnableProcessorType(0), row.expectedMask);

    struct sigaction after = {};
    // One call reinstates the original handler and fetches the one detection left behind. Doing
    // both before the check keeps a failure from leaving the foreign handler installed. The checks
    // above are non-fatal, so this line is reached even when they fail.
    sigaction(SIGILL, &original, &after);
    EXPECT_EQ(after.sa_handler, &ForeignIllegalInstructionHandler)
        << "detection must give SIGILL back to its previous handler";
}

INSTANTIATE_TEST_SUITE_P(Processor, FaultingInstruction, ::testing::ValuesIn(kFaultCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
