#pragma once
// A thread's message queue: other threads post messages (an id, no parameters), the
// owning thread takes them in posting order, blocking while the queue is empty.
// Stands in for the posted thread messages of the system the renderer came from.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/detail/spin_wait.h"

namespace platform {

// The message that ends a thread's message loop.
inline constexpr std::uint32_t kMessageQuit = 0x0012;

class ThreadMessageQueue {
public:
    ThreadMessageQueue() = default;
    ThreadMessageQueue(const ThreadMessageQueue&) = delete;
    ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;

    // Appends a message; never blocks on the receiver.
    void Post(std::uint32_t message) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(message);
            waiting_.fetch_add(1, std::memory_order_release);
        }
        arrived_.notify_one();
    }
    // Takes the oldest message, waiting without time-out for one.
    std::uint32_t Get() {
        detail::SpinUntil([this] { return waiting_.load(std::memory_order_acquire) != 0; });
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [this] { return !messages_.empty(); });
        const std::uint32_t message = messages_.front();
        messages_.pop_front();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
        return message;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::uint32_t> messages_;
    // The number of messages, readable without the lock by a receiver that watches
    // before blocking.
    std::atomic<std::size_t> waiting_{0};
};

} // namespace platform
