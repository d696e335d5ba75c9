#pragma once
// A manual-reset event: once set it stays set, releasing every waiter, until it is
// reset. The renderer's worker hand-over waits on one.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/detail/spin_wait.h"

namespace platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    // Sets the event and wakes every waiter.
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_.store(true, std::memory_order_release);
        }
        changed_.notify_all();
    }
    // Clears the event; later waits block until the next Set.
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_.store(false, std::memory_order_release);
    }
    // Blocks without time-out until the event is set (returns at once when it is).
    void Wait() {
        if (detail::SpinUntil([this] { return IsSet(); })) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return IsSet(); });
    }
    bool IsSet() const { return set_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Changed under the mutex (so no wake-up is lost), read without it by a waiter
    // that watches before blocking.
    std::atomic<bool> set_;
};

} // namespace platform
