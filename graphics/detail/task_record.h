#pragma once
// The per-thread task record kept in the library's thread-local slot.
#include <atomic>
#include <cstdint>

namespace rtw::detail {

// An object a host module may hang on a task: its first member is the function
// that releases it, called with the object when the task ends. Nothing in this
// library stores one.
struct TaskLocalObject {
    void (*release)(TaskLocalObject* self);
};

// Allocated from the global heap at a thread's outermost task start, freed at its
// outermost end. Touched only by its own thread.
struct TaskRecord {
    std::atomic<std::int32_t> useCount{0};
    TaskLocalObject* taskLocalObject = nullptr;
};

// The calling thread's task record, or nullptr when it has none (or the library
// holds no thread-local slot). For tests and host modules; ownership stays with
// the library.
TaskRecord* CurrentTaskRecord();

} // namespace rtw::detail
