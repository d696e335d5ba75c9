#pragma once
// The lock of a general heap: a recursive lock whose uncontended enter and
// leave are one atomic operation each, kept inline, since every allocation and
// free of a locked heap takes it. Waiting threads sleep on the lock word.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#pragma GCC visibility push(hidden)
namespace foundation::detail {

class HeapLock {
public:
    // Enters the lock; the thread that holds it may enter again and must leave
    // as many times as it entered.
    void Enter() {
        const pthread_t self = pthread_self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        std::uint32_t expected = kFree;
        if (!word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
            EnterContended();
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    // Leaves the lock (held by the calling thread); the last leave wakes one
    // waiting thread, if any.
    void Leave() {
        if (--depth_ != 0) {
            return;
        }
        owner_.store(pthread_t{}, std::memory_order_relaxed);
        if (word_.exchange(kFree, std::memory_order_release) == kWaited) {
            word_.notify_one();
        }
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kWaited = 2; // held, and a thread may be waiting

    void EnterContended() {
        while (word_.exchange(kWaited, std::memory_order_acquire) != kFree) {
            word_.wait(kWaited, std::memory_order_relaxed);
        }
    }

    std::atomic<std::uint32_t> word_{kFree};
    // The holder, so that it can enter again; only the holder finds itself here.
    std::atomic<pthread_t> owner_{};
    std::uint32_t depth_ = 0; // changed by the holder only
};

} // namespace foundation::detail
#pragma GCC visibility pop
