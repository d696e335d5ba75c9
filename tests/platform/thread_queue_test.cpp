/*
 * Runs a message queue and a manual-reset event between two real threads, one posting or setting
 * while the other waits. The checks rest on results and not on timing: a lost wake-up would show
 * as a test that hangs.
 */
#include "platform/thread_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace {

TEST(ThreadMessageQueue, DeliversInPostingOrderAcrossThreads) {
    platform::ThreadMessageQueue queue;
    std::vector<std::uint32_t> received;
    std::thread receiver([&] {
        for (;;) {
            const std::uint32_t m = queue.Get();
            if (m == platform::kMessageQuit) {
                break;
            }
            received.push_back(m);
        }
    });
    // The repeated value shows that equal messages are delivered separately and not merged.
    for (std::uint32_t m : {0x0401u, 7u, 0x0401u}) {
        queue.Post(m);
    }
    queue.Post(platform::kMessageQuit);
    // The join must come before the comparison, because the vector is filled by the receiver
    // without a lock.
    receiver.join();
    EXPECT_EQ(received, (std::vector<std::uint32_t>{0x0401u, 7u, 0x0401u}));
}

TEST(ManualResetEvent, StaysSetUntilReset) {
    platform::ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    std::thread setter([&] { event.Set(); });
    // Set may run before or after this wait begins; both orders must end here.
    event.Wait();
    setter.join();
    EXPECT_TRUE(event.IsSet());
    event.Wait(); // still set: returns at once
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    platform::ManualResetEvent initially(true);
    initially.Wait();
}

// A waiter first watches for a while, then sleeps: a message or a Set that comes
// while it watches, or only after it has gone to sleep, reaches it either way.
TEST(ManualResetEvent, HandOversBeforeAndAfterTheWaiterSleeps) {
    using std::chrono::milliseconds;
    for (milliseconds delay : {milliseconds(0), milliseconds(1), milliseconds(30)}) {
        platform::ThreadMessageQueue queue;
        platform::ManualResetEvent done;
        std::thread worker([&] {
            while (queue.Get() != platform::kMessageQuit) {
                std::this_thread::sleep_for(delay);
                done.Set();
            }
        });
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(delay);
            queue.Post(0x0401);
            done.Wait();
            EXPECT_TRUE(done.IsSet());
            // The worker sets the event once per message, so resetting before the next post cannot
            // wipe out a later Set.
            done.Reset();
        }
        queue.Post(platform::kMessageQuit);
        // The worker uses the queue and the event by reference, so it has to end before they go
        // out of scope.
        worker.join();
    }
}

} // namespace
