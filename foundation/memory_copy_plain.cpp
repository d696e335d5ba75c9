#include "foundation/detail/memory_ops_families.h"

#include <cstring>

namespace foundation::detail {

namespace {

// One group of four 8-byte steps.
inline void MoveGroup(unsigned char* d, const unsigned char* s) {
    std::uint64_t w0;
    std::uint64_t w1;
    std::uint64_t w2;
    std::uint64_t w3;
    std::memcpy(&w0, s, 8);
    std::memcpy(&w1, s + 8, 8);
    std::memcpy(&w2, s + 16, 8);
    std::memcpy(&w3, s + 24, 8);
    std::memcpy(d, &w0, 8);
    std::memcpy(d + 8, &w1, 8);
    std::memcpy(d + 16, &w2, 8);
    std::memcpy(d + 24, &w3, 8);
}

// From this length on, the forward 8-byte steps are left to the processor's
// string move, which runs them at the speed of its widest stores; shorter runs
// would pay more for starting it than they gain.
constexpr std::size_t kStringMoveThreshold = 256;

// n / 8 forward 8-byte steps, each loading its word before storing it; advances
// both pointers past the words moved and returns the bytes left over.
inline std::size_t MoveWordsForward(unsigned char*& d, const unsigned char*& s, std::size_t n) {
    std::size_t words = n / 8;
#if defined(__x86_64__)
    asm volatile("rep movsq" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
#else
    for (; words != 0; --words) {
        std::uint64_t word;
        std::memcpy(&word, s, 8);
        std::memcpy(d, &word, 8);
        d += 8;
        s += 8;
    }
#endif
    return n % 8;
}

} // namespace

// Each 8-byte step loads its whole word before storing it, so a step never reads
// bytes that an earlier step of the same direction has overwritten. Steps run
// four at a time, all four words loaded before any is stored, which keeps that
// rule for the group as a whole. The four words are separate values so that
// they stay in registers rather than pass through a buffer on the stack.
void MoveMemoryPlain(void* destination, const void* source, std::size_t n) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    const auto da = reinterpret_cast<std::uintptr_t>(d);
    const auto sa = reinterpret_cast<std::uintptr_t>(s);
    if (n == 0 || da == sa) {
        return;
    }
    std::uint64_t word;
    // Forward unless the destination overlaps the source from above.
    if (da < sa || da - sa >= n) {
        // align the destination to 4 bytes
        while (n != 0 && (reinterpret_cast<std::uintptr_t>(d) & 3) != 0) {
            *d++ = *s++;
            --n;
        }
        // 8-byte steps
        if (n >= kStringMoveThreshold) {
            n = MoveWordsForward(d, s, n);
        }
        while (n >= 32) {
            MoveGroup(d, s);
            d += 32;
            s += 32;
            n -= 32;
        }
        while (n >= 8) {
            std::memcpy(&word, s, 8);
            std::memcpy(d, &word, 8);
            d += 8;
            s += 8;
            n -= 8;
        }
        // tail bytes
        while (n != 0) {
            *d++ = *s++;
            --n;
        }
        return;
    }
    // Destination above the source: run backward from the ends.
    d += n;
    s += n;
    // align the destination to 4 bytes
    while (n != 0 && (reinterpret_cast<std::uintptr_t>(d) & 3) != 0) {
        *--d = *--s;
        --n;
    }
    // 8-byte steps
    while (n >= 32) {
        d -= 32;
        s -= 32;
        n -= 32;
        MoveGroup(d, s);
    }
    while (n >= 8) {
        d -= 8;
        s -= 8;
        n -= 8;
        std::memcpy(&word, s, 8);
        std::memcpy(d, &word, 8);
    }
    // tail bytes
    while (n != 0) {
        *--d = *--s;
        --n;
    }
}

} // namespace foundation::detail
