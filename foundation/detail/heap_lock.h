#pragma once
// The lock of a general heap: a recursive lock whose uncontended enter and
// leave are one atomic operation each, kept inline, since every allocation and
// free of a locked heap takes it. Waiting threads sleep on the lock word.
//
// While the process has only one thread, no other thread can hold or wait for
// the lock, so enter and leave write the lock word with plain stores instead of
// atomic exchanges (what the C library's own allocator does as well). The word
// still says "held": a thread started while it is held (say, between
// kbxHeapLock and kbxHeapUnlock) finds it held and waits, and the leave, which
// then sees more than one thread, takes the atomic path and wakes it.
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>

#pragma GCC visibility push(hidden)
namespace foundation::detail {

class HeapLock {
public:
    // Enters the lock; the thread that holds it may enter again and must leave
    // as many times as it entered.
    void Enter() {
        const std::uintptr_t self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        std::uint32_t expected = kFree;
        if (__libc_single_threaded != 0) {
            word_.store(kHeld, std::memory_order_relaxed);
        } else if (!word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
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
        owner_.store(0, std::memory_order_relaxed);
        if (__libc_single_threaded != 0) {
            word_.store(kFree, std::memory_order_relaxed);
            return;
        }
        if (word_.exchange(kFree, std::memory_order_release) == kWaited) {
            word_.notify_one();
        }
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kWaited = 2; // held, and a thread may be waiting

    // The calling thread's identity: the address of its thread control block,
    // unique among live threads and never 0, read without a library call.
    static std::uintptr_t Self() {
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
    }

    void EnterContended() {
        while (word_.exchange(kWaited, std::memory_order_acquire) != kFree) {
            word_.wait(kWaited, std::memory_order_relaxed);
        }
    }

    std::atomic<std::uint32_t> word_{kFree};
    // The holder, so that it can enter again; only the holder finds itself here.
    std::atomic<std::uintptr_t> owner_{0};
    std::uint32_t depth_ = 0; // changed by the holder only
};

} // namespace foundation::detail
#pragma GCC visibility pop
