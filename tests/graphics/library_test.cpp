/*
 * Checks starting and stopping the library, the per-thread task records, the enabled processor
 * types and the floating-point set-up. The library counts its starts: the first detects the
 * processor, computes the cosine tables and opens a task on the calling thread, and the last close
 * ends that task and releases the global heap. Each thread has its own task record with a nesting
 * count, so task tests run their bodies on new threads while the library is running. Those states
 * belong to the process or the thread, which is why a test has to close as often as it starts.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <thread>

#include "codec/cosine_tables.h"
#include "foundation/heap.h"
#include "graphics/detail/task_record.h"
#include "graphics/processor.h"
#include "graphics/task_hooks.h"
#include "tests/support/test_support.h"

namespace {

using rtw::detail::CurrentTaskRecord;
using rtw::detail::TaskLocalObject;
using rtw::detail::TaskRecord;

// What detection is expected to report, so these tests need a processor with both MMX and SSE.
constexpr std::uint32_t kBothTypes = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;

// Joining at once means that the body has finished before the caller goes on, so it may capture
// the caller's locals by reference. A fresh thread also begins without a task record.
void RunOnNewThread(const std::function<void()>& body) {
    std::thread(body).join();
}

// Gives 0 when the thread has no record, so callers can compare counts without checking for null
// first.
std::int32_t TaskUseCount() {
    const TaskRecord* record = CurrentTaskRecord();
    return record != nullptr ? record->useCount.load() : 0;
}

// Tests start from a stopped library (ctest runs each in a fresh process, and each
// test ends what it started) and get the processor mask back as they found it.
class LibraryTest : public ::testing::Test {
protected:
    // Constructed with the mask already in force, it changes nothing at the start and puts that
    // mask back when the fixture is destroyed, whatever the test did in between.
    zektest::ProcessorMaskScope maskRestorer_{rtwGetEnabledProcessorType()};
};

TEST_F(LibraryTest, OnlyTheFirstStartDetectsAndLaterStartsOnlyCount) {
    // Later checks compare with this starting value, so they hold even if the tables were computed
    // earlier in the process.
    const std::uint32_t tablesBefore = kapraCosineTablesComputeCount();
    // With all bits cleared beforehand, finding both types enabled after the start can only come
    // from detection.
    rtwDisableProcessorType(0xFFFFFFFFu);

    ASSERT_EQ(rtwInitializeLibrary(), 1) << "the library was already started";
    EXPECT_EQ(rtwGetEnabledProcessorType(), kBothTypes);
    EXPECT_EQ(kapraCosineTablesComputeCount(), tablesBefore + 1);
    EXPECT_EQ(TaskUseCount(), 1) << "the first start runs a task on its thread";

    // A second start must neither detect again (the mask stays off) nor recompute
    // the tables nor nest the task.
    rtwDisableProcessorType(0xFFFFFFFFu);
    EXPECT_EQ(rtwInitializeLibrary(), 2);
    EXPECT_EQ(rtwGetEnabledProcessorType(), 0u);
    EXPECT_EQ(kapraCosineTablesComputeCount(), tablesBefore + 1);
    EXPECT_EQ(TaskUseCount(), 1);

    // The return value is the number of starts still open: 1 here, then 0 on the close that really
    // stops the library.
    EXPECT_EQ(rtwCloseLibrary(), 1);
    EXPECT_EQ(TaskUseCount(), 1) << "only the last close ends the task";
    EXPECT_EQ(rtwCloseLibrary(), 0);
    EXPECT_EQ(CurrentTaskRecord(), nullptr);

    // Started again after a full stop, it is a first start once more.
    EXPECT_EQ(rtwInitializeLibrary(), 1);
    EXPECT_EQ(rtwGetEnabledProcessorType(), kBothTypes);
    EXPECT_EQ(kapraCosineTablesComputeCount(), tablesBefore + 2);
    EXPECT_EQ(rtwCloseLibrary(), 0);
}

TEST_F(LibraryTest, AnUnbalancedCloseDoesNotKeepTheLibraryFromStarting) {
    // Closing a stopped library must leave the count at 0. If it went to -2, the next start would
    // not be seen as the first and would skip detection.
    EXPECT_EQ(rtwCloseLibrary(), 0);
    EXPECT_EQ(rtwCloseLibrary(), 0);
    rtwDisableProcessorType(0xFFFFFFFFu);
    ASSERT_EQ(rtwInitializeLibrary(), 1);
    EXPECT_EQ(rtwGetEnabledProcessorType(), kBothTypes);
    EXPECT_EQ(TaskUseCount(), 1);
    EXPECT_EQ(rtwCloseLibrary(), 0);
}

TEST_F(LibraryTest, LastCloseReleasesTheGlobalHeap) {
    ASSERT_EQ(rtwInitializeLibrary(), 1);
    // The second start is needed so that a close that is not the last can be observed first.
    ASSERT_EQ(rtwInitializeLibrary(), 2);
    // Deliberately left in the heap: its release reports it on the debugger output.
    void* unreleased = kbxHeapAllocate(nullptr, 24, 0);
    ASSERT_NE(unreleased, nullptr);
    zektest::TraceCapture debugOutput(zektest::TraceCapture::Channel::DebugOutput);
    // A trial dump finds out whether this heap lists live blocks at all. Its text is cleared
    // afterwards, so anything captured later comes from the closes.
    kbxHeapDump(nullptr, 1);
    const bool heapReportsBlocks = !debugOutput.text().empty();
    debugOutput.clear();

    EXPECT_EQ(rtwCloseLibrary(), 1);
    EXPECT_EQ(debugOutput.text(), "") << "the heap must outlive every close but the last";
    EXPECT_EQ(rtwCloseLibrary(), 0);
    if (!heapReportsBlocks) {
        kbxHeapFree(nullptr, unreleased, 0);
        GTEST_SKIP() << "this heap does not list live blocks, so its release is not visible";
    }
    EXPECT_NE(debugOutput.text(), "") << "the last close releases the global heap";
}

TEST_F(LibraryTest, TasksDoNothingWhileTheLibraryIsStopped) {
    // With no start open this must not create a record, and the close that follows has to cope
    // with finding none.
    rtwInitializeTask();
    EXPECT_EQ(CurrentTaskRecord(), nullptr);
    rtwCloseTask();
    EXPECT_EQ(CurrentTaskRecord(), nullptr);
}

// A task-local object that counts its releases.
struct CountingTaskObject {
    // Must stay the first member: Release receives a pointer to it and casts that back to the
    // whole object, which works only if both have the same address.
    TaskLocalObject base{&CountingTaskObject::Release};
    int releases = 0;
    TaskLocalObject* releasedWith = nullptr;

    static void Release(TaskLocalObject* self) {
        auto* object = reinterpret_cast<CountingTaskObject*>(self);
        object->releases += 1;
        object->releasedWith = self;
    }
};

// Bits 13 and 14 of MXCSR select the rounding mode. Both set means toward zero, both clear means
// to nearest.
std::uint32_t MxcsrRounding() {
    return _mm_getcsr() & 0x6000u;
}
void SetMxcsrRoundingTowardZero() {
    _mm_setcsr(_mm_getcsr() | 0x6000u);
}

TEST_F(LibraryTest, NestedTasksSetUpAtTheOutermostStartAndFreeAtTheOutermostEnd) {
    ASSERT_EQ(rtwInitializeLibrary(), 1);
    ASSERT_EQ(rtwGetEnabledProcessorType(), kBothTypes);
    RunOnNewThread([] {
        EXPECT_EQ(CurrentTaskRecord(), nullptr) << "a thread has no task until it starts one";

        // Sets a mode other than the default first; otherwise a start that did no set-up would
        // look the same as one that did.
        SetMxcsrRoundingTowardZero();
        rtwInitializeTask();
        TaskRecord* record = CurrentTaskRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->useCount.load(), 1);
        EXPECT_EQ(record->taskLocalObject, nullptr);
        EXPECT_EQ(MxcsrRounding(), 0u) << "the outermost start sets up the floating-point unit";

        SetMxcsrRoundingTowardZero();
        rtwInitializeTask();
        EXPECT_EQ(CurrentTaskRecord(), record);
        EXPECT_EQ(record->useCount.load(), 2);
        EXPECT_EQ(MxcsrRounding(), 0x6000u) << "a nested start leaves the unit alone";

        // Lives on this thread's stack and so outlasts the outermost close that calls its Release.
        // The inner close only lowers the count from 2 to 1 and must not release it.
        CountingTaskObject object;
        record->taskLocalObject = &object.base;
        rtwCloseTask();
        EXPECT_EQ(CurrentTaskRecord(), record);
        EXPECT_EQ(record->useCount.load(), 1);
        EXPECT_EQ(object.releases, 0);

        rtwCloseTask();
        EXPECT_EQ(CurrentTaskRecord(), nullptr);
        EXPECT_EQ(object.releases, 1);
        EXPECT_EQ(object.releasedWith, &object.base);

        rtwCloseTask(); // unbalanced: nothing left to end
        EXPECT_EQ(CurrentTaskRecord(), nullptr);
        EXPECT_EQ(object.releases, 1);
    });
    EXPECT_EQ(rtwCloseLibrary(), 0);
}

TEST_F(LibraryTest, EachThreadKeepsItsOwnTask) {
    ASSERT_EQ(rtwInitializeLibrary(), 1);
    // The library start opened this task on the main thread. The other thread's start and end must
    // leave the same record here with its count still 1.
    TaskRecord* mainRecord = CurrentTaskRecord();
    ASSERT_NE(mainRecord, nullptr);
    RunOnNewThread([mainRecord] {
        rtwInitializeTask();
        TaskRecord* record = CurrentTaskRecord();
        EXPECT_NE(record, nullptr);
        EXPECT_NE(record, mainRecord);
        EXPECT_EQ(TaskUseCount(), 1);
        rtwCloseTask();
        EXPECT_EQ(CurrentTaskRecord(), nullptr);
    });
    EXPECT_EQ(CurrentTaskRecord(), mainRecord);
    EXPECT_EQ(mainRecord->useCount.load(), 1);
    EXPECT_EQ(rtwCloseLibrary(), 0);
}

TEST_F(LibraryTest, EnableAndDisableChangeOnlyTheirBits) {
    // Zero is a request to detect again, not an empty set of bits. Both functions return the mask
    // as it stands after the change.
    EXPECT_EQ(rtwEnableProcessorType(0), kBothTypes);
    EXPECT_EQ(rtwDisableProcessorType(0xFFFFFFFFu), 0u);
    EXPECT_EQ(rtwGetEnabledProcessorType(), 0u);
    EXPECT_EQ(rtwEnableProcessorType(0), kBothTypes) << "detection restores exactly its bits";
    EXPECT_EQ(rtwDisableProcessorType(RTW_PROCESSOR_SSE), RTW_PROCESSOR_MMX);
    EXPECT_EQ(rtwEnableProcessorType(RTW_PROCESSOR_SSE), kBothTypes);
    // A non-zero enable is not checked against the processor.
    EXPECT_EQ(rtwEnableProcessorType(0x100u), kBothTypes | 0x100u);
    EXPECT_EQ(rtwEnableProcessorType(0), kBothTypes) << "detection clears the mask first";
    EXPECT_EQ(rtwGetEnabledProcessorType(), kBothTypes);
}

// ---- Floating-point set-up ------------------------------------------------------

std::uint16_t X87ControlWord() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetX87ControlWord(std::uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

// Exception flags (bits 0-5) are sticky results of arithmetic, not set-up.
constexpr std::uint32_t kMxcsrControlBits = ~0x3Fu;
// All exceptions masked, round toward zero, flush-to-zero and denormals-are-zero.
constexpr std::uint32_t kMxcsrSkewed = 0x1F80u | 0x6000u | 0x8040u;
// x87: all exceptions masked, 24-bit precision, round toward zero.
constexpr std::uint16_t kX87Skewed = 0x0C7F;
// All exceptions masked, 64-bit precision, round to nearest. It differs from the skewed word in
// both the precision and the rounding bits, so a partial reset is noticed.
constexpr std::uint16_t kX87Default = 0x037F;

// The two ways into the set-up: a task start, which creates a record for the thread, and the
// worker hook, which does not.
enum class SetUpEntry { OutermostTask, WorkerHook };

struct FloatingPointCase {
    const char* name;
    SetUpEntry entry;
    std::uint32_t mask;
    std::uint32_t expectedMxcsr;
};
// Lets GoogleTest name the case in its messages instead of printing the bytes of the struct.
void PrintTo(const FloatingPointCase& row, std::ostream* out) {
    *out << row.name;
}

// The x87 word is reset in every row, but MXCSR is touched only when SSE is enabled. Then the
// rounding bits go from 0x6000 to 0 while flush-to-zero and denormals-are-zero, 0x8040, survive.
// Without SSE the skewed value has to come back unchanged.
constexpr FloatingPointCase kFloatingPointCases[] = {
    {"TaskWithSse", SetUpEntry::OutermostTask, kBothTypes, 0x1F80u | 0x8040u},
    {"TaskWithMmxOnly", SetUpEntry::OutermostTask, RTW_PROCESSOR_MMX, kMxcsrSkewed},
    {"TaskPlain", SetUpEntry::OutermostTask, 0, kMxcsrSkewed},
    {"HookWithSse", SetUpEntry::WorkerHook, kBothTypes, 0x1F80u | 0x8040u},
    {"HookPlain", SetUpEntry::WorkerHook, 0, kMxcsrSkewed},
};

class FloatingPointSetUp : public ::testing::TestWithParam<FloatingPointCase> {};

TEST_P(FloatingPointSetUp, ResetsX87AndSseRoundingOnly) {
    const FloatingPointCase& row = GetParam();
    ASSERT_EQ(rtwInitializeLibrary(), 1);
    {
        // Set after the library start, because detection there would overwrite it. The new thread
        // sees the mask too, as it applies to the process.
        zektest::ProcessorMaskScope mask(row.mask);
        RunOnNewThread([&row] {
            SetX87ControlWord(kX87Skewed);
            _mm_setcsr(kMxcsrSkewed);
            if (row.entry == SetUpEntry::OutermostTask) {
                rtwInitializeTask();
            } else {
                rtwTaskBeginHook();
                EXPECT_EQ(CurrentTaskRecord(), nullptr) << "workers keep no task record";
            }
            // Both registers are read before the task or hook ends, so the values are those left
            // by the set-up and not by the clean-up.
            const std::uint32_t mxcsr = _mm_getcsr();
            const std::uint16_t x87 = X87ControlWord();
            if (row.entry == SetUpEntry::OutermostTask) {
                rtwCloseTask();
            } else {
                rtwTaskEndHook();
            }
            EXPECT_EQ(x87, kX87Default);
            EXPECT_EQ(mxcsr & kMxcsrControlBits, row.expectedMxcsr);
        });
    }
    EXPECT_EQ(rtwCloseLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Library, FloatingPointSetUp, ::testing::ValuesIn(kFloatingPointCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
