#pragma once
// A short busy wait before a thread blocks. Hand-overs between the renderer's two
// threads happen a few times per frame, a fraction of a millisecond apart; waking a
// blocked thread costs tens to hundreds of microseconds (more on virtual machines),
// which two threads' gain on a small frame cannot pay. A waiter therefore watches
// for its condition for a moment before it sleeps, but only where another processor
// can make the condition true meanwhile.
#include <immintrin.h>

#include <chrono>

#include "platform/processors.h"

namespace platform::detail {

// How long a waiter watches before it blocks.
inline constexpr std::chrono::microseconds kSpinBudget{1000};

// True as soon as `ready()` is; false when the budget ran out (or on one processor,
// at once) and the caller must block.
template <class Ready> bool SpinUntil(Ready ready) {
    static const bool many = ProcessorCount() >= 2;
    if (!many) {
        return ready();
    }
    const auto deadline = std::chrono::steady_clock::now() + kSpinBudget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
            _mm_pause();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ready();
        }
    }
}

} // namespace platform::detail
