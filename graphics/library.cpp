// Library start and end, and the per-thread tasks.
#include <atomic>
#include <new>

#include "codec/cosine_tables.h"
#include "foundation/heap.h"
#include "graphics/detail/task_record.h"
#include "graphics/processor.h"
#include "graphics/task_hooks.h"
#include "platform/thread_slot.h"

namespace {

std::atomic<std::int32_t> g_libraryUseCount{0};
std::atomic<std::uint32_t> g_taskSlot{platform::kNoThreadSlot};

// The crash handler of the foundation becomes the process's handler for processor
// faults here, at every thread's outermost task start; until it lands, faults keep
// the system's default handling.
void InstallCrashHandler() {}

} // namespace

namespace rtw::detail {

TaskRecord* CurrentTaskRecord() {
    const std::uint32_t slot = g_taskSlot.load();
    if (slot == platform::kNoThreadSlot) {
        return nullptr;
    }
    return static_cast<TaskRecord*>(platform::GetThreadSlotValue(slot));
}

} // namespace rtw::detail

extern "C" {

std::int32_t rtwInitializeLibrary(void) {
    if (g_taskSlot.load() == platform::kNoThreadSlot) {
        const std::uint32_t slot = platform::AllocateThreadSlot();
        std::uint32_t none = platform::kNoThreadSlot;
        // The first start belongs on one thread; should two race anyway, one slot wins
        // and the other is given back rather than leaked.
        if (slot != platform::kNoThreadSlot && !g_taskSlot.compare_exchange_strong(none, slot)) {
            platform::FreeThreadSlot(slot);
        }
    }
    const std::int32_t count = g_libraryUseCount.fetch_add(1) + 1;
    if (count != 1) {
        return count;
    }
    rtwEnableProcessorType(0);
    rtwTaskBeginHook();
    kapraInitializeCosineTables();
    kbxGetGlobalHeap();
    rtwInitializeTask();
    // The library wants 1-millisecond timer resolution. Linux needs no request for
    // it: its timers and sleeps already run at high resolution, so there is nothing
    // to set here (and nothing to undo at the last end).
    return count;
}

std::int32_t rtwCloseLibrary(void) {
    // An end without a start must not drive the count below zero: the next start
    // would then only count back up to zero and the library would never start again.
    std::int32_t count = g_libraryUseCount.load();
    do {
        if (count <= 0) {
            return 0;
        }
    } while (!g_libraryUseCount.compare_exchange_weak(count, count - 1));
    if (count - 1 != 0) {
        return count - 1;
    }
    rtwCloseTask();
    // The library itself has nothing else to tear down before its memory goes.
    const std::uint32_t slot = g_taskSlot.exchange(platform::kNoThreadSlot);
    if (slot != platform::kNoThreadSlot) {
        platform::FreeThreadSlot(slot);
    }
    kbxFreeGlobalHeap();
    return 0;
}

void rtwInitializeTask(void) {
    const std::uint32_t slot = g_taskSlot.load();
    if (slot == platform::kNoThreadSlot) {
        return;
    }
    auto* record = static_cast<rtw::detail::TaskRecord*>(platform::GetThreadSlotValue(slot));
    if (record == nullptr) {
        void* memory = kbxHeapAllocate(nullptr, sizeof(rtw::detail::TaskRecord), 0);
        if (memory == nullptr) {
            // Without a record there is nothing to count in: the task did not start.
            return;
        }
        record = new (memory) rtw::detail::TaskRecord;
        platform::SetThreadSlotValue(slot, record);
    }
    if (record->useCount.fetch_add(1) + 1 == 1) {
        rtwTaskBeginHook();
        InstallCrashHandler();
    }
}

void rtwCloseTask(void) {
    const std::uint32_t slot = g_taskSlot.load();
    if (slot == platform::kNoThreadSlot) {
        return;
    }
    auto* record = static_cast<rtw::detail::TaskRecord*>(platform::GetThreadSlotValue(slot));
    if (record == nullptr) {
        return;
    }
    if (record->useCount.fetch_sub(1) - 1 != 0) {
        return;
    }
    if (rtw::detail::TaskLocalObject* object = record->taskLocalObject; object != nullptr) {
        object->release(object);
    }
    record->~TaskRecord();
    kbxHeapFree(nullptr, record, 0);
    platform::SetThreadSlotValue(slot, nullptr);
    rtwTaskEndHook();
}

} // extern "C"
