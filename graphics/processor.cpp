// The process-wide processor-type mask and its detection.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <mutex>

#include "graphics/detail/processor_detection.h"
#include "graphics/processor.h"
#include "platform/cpuid.h"

namespace {

constexpr std::uint32_t kCpuidMmx = 0x00800000u; // leaf 1, EDX bit 23
constexpr std::uint32_t kCpuidSse = 0x02000000u; // leaf 1, EDX bit 25

// Read by every MMX or SSE code path, possibly on worker threads, hence atomic;
// relaxed is enough because it is only changed while no frame is drawn.
std::atomic<std::uint32_t> g_mask{0};
std::atomic<std::uint32_t> g_faultingTests{0};

// Detection runs one at a time: the guard below is process-wide state.
std::mutex g_detectionMutex;

// Where the guarded thread resumes after an invalid-instruction fault. Written
// only under g_detectionMutex, before the guard becomes active.
sigjmp_buf g_resumePoint;
pthread_t g_guardedThread;
std::atomic<bool> g_guardActive{false};
struct sigaction g_previousAction;

void OnIllegalInstruction(int, siginfo_t*, void*) {
    if (g_guardActive.load() && pthread_equal(pthread_self(), g_guardedThread) != 0) {
        siglongjmp(g_resumePoint, 1);
    }
    // A fault on some other thread is not ours to swallow: hand SIGILL back to the
    // handler it had, under which the instruction faults again.
    sigaction(SIGILL, &g_previousAction, nullptr);
}

// Turns an invalid-instruction fault on this thread into a jump back to
// g_resumePoint for as long as it lives, then puts the previous handler back.
// On Linux the fault is SIGILL; SSE disabled by the system would fault the same way.
class IllegalInstructionGuard {
public:
    IllegalInstructionGuard() {
        g_guardedThread = pthread_self();
        struct sigaction action = {};
        action.sa_sigaction = &OnIllegalInstruction;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGILL, &action, &g_previousAction);
        g_guardActive.store(true);
    }
    ~IllegalInstructionGuard() {
        g_guardActive.store(false);
        sigaction(SIGILL, &g_previousAction, nullptr);
    }
    IllegalInstructionGuard(const IllegalInstructionGuard&) = delete;
    IllegalInstructionGuard& operator=(const IllegalInstructionGuard&) = delete;
};

void FaultIfInjected(std::uint32_t testBit) {
    if ((g_faultingTests.load() & testBit) != 0) {
        __asm__ volatile("ud2");
    }
}

// All ones in an MMX register (bytewise compare with itself), low 32 bits out.
// A working MMX unit yields 0xFFFFFFFF.
std::uint32_t RunMmxTest() {
    FaultIfInjected(RTW_PROCESSOR_MMX);
    std::uint32_t low = 0;
    __asm__ volatile("pcmpeqb %%mm0, %%mm0\n\t"
                     "movd %%mm0, %0\n\t"
                     "emms"
                     : "=r"(low)
                     :
                     : "mm0");
    return low;
}

// An SSE instruction sequence, then the SSE integer extension on an MMX register:
// all ones with word 0 replaced by 0. A working unit yields 0xFFFF0000.
std::uint32_t RunSseTest() {
    FaultIfInjected(RTW_PROCESSOR_SSE);
    std::uint32_t low = 0;
    __asm__ volatile("xorps %%xmm0, %%xmm0\n\t"
                     "xorps %%xmm1, %%xmm1\n\t"
                     "cmpeqps %%xmm0, %%xmm0\n\t"
                     "movhlps %%xmm1, %%xmm0\n\t"
                     "pcmpeqb %%mm0, %%mm0\n\t"
                     "pinsrw $0, %k1, %%mm0\n\t"
                     "movd %%mm0, %0\n\t"
                     "emms"
                     : "=r"(low)
                     : "r"(0u)
                     : "mm0", "xmm0", "xmm1");
    return low;
}

} // namespace

namespace rtw::detail {

std::uint32_t DetectProcessorTypes() {
    std::lock_guard<std::mutex> lock(g_detectionMutex);
    // An 80386 cannot toggle the alignment-check flag and has neither unit.
    if (!platform::CanToggleAlignmentFlag()) {
        return 0;
    }
    // Survives the jump back from a fault: holds the bits found before it.
    volatile std::uint32_t found = 0;
    IllegalInstructionGuard guard;
    if (sigsetjmp(g_resumePoint, 1) == 0) {
        // Every vendor is handled alike; only the feature bits count.
        if (platform::Cpuid(0).eax >= 1) {
            const std::uint32_t features = platform::Cpuid(1).edx;
            if ((features & kCpuidMmx) != 0 && RunMmxTest() == 0xFFFFFFFFu) {
                found = found | RTW_PROCESSOR_MMX;
            }
            // Independent of the MMX answer: the SSE test brings its own check.
            if ((features & kCpuidSse) != 0 && RunSseTest() == 0xFFFF0000u) {
                found = found | RTW_PROCESSOR_SSE;
            }
        }
    }
    // After a fault the MMX state may be left in use; the floating-point set-up
    // that follows detection at library start (fninit) clears it.
    return found;
}

void SetFaultingInstructionTests(std::uint32_t testBits) {
    g_faultingTests.store(testBits);
}

} // namespace rtw::detail

extern "C" {

std::uint32_t rtwEnableProcessorType(std::uint32_t type) {
    if (type == 0) {
        g_mask.store(0, std::memory_order_relaxed);
        const std::uint32_t detected = rtw::detail::DetectProcessorTypes();
        g_mask.store(detected, std::memory_order_relaxed);
        return detected;
    }
    return g_mask.fetch_or(type, std::memory_order_relaxed) | type;
}

std::uint32_t rtwDisableProcessorType(std::uint32_t type) {
    return g_mask.fetch_and(~type, std::memory_order_relaxed) & ~type;
}

std::uint32_t rtwGetEnabledProcessorType(void) {
    return g_mask.load(std::memory_order_relaxed);
}

} // extern "C"
