#include "foundation/detail/memory_ops_families.h"

#include <emmintrin.h>
#include <xmmintrin.h>

namespace foundation::detail {
namespace {

// How far ahead of the reads the prefetch runs: a few cache lines, enough to
// hide memory latency at streaming speed.
constexpr std::uintptr_t kPrefetchDistance = 512;

void Prefetch(std::uintptr_t address) {
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_NTA);
}

__m128i Load(const unsigned char* s, bool aligned) {
    return aligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(s))
                   : _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}

} // namespace

// Every 16-byte step loads before it stores, and in the direction of travel the
// stores only reach bytes already read, so overlapping ranges copy correctly.
void MoveMemorySse(void* destination, const void* source, std::size_t n) {
    if (n < kStreamingThreshold) {
        MoveMemoryPlain(destination, source, n);
        return;
    }
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    const auto da = reinterpret_cast<std::uintptr_t>(d);
    const auto sa = reinterpret_cast<std::uintptr_t>(s);
    if (da == sa) {
        return;
    }
    if (da < sa) {
        // align the destination to 16 bytes
        while ((reinterpret_cast<std::uintptr_t>(d) & 15) != 0) {
            *d++ = *s++;
            --n;
        }
        // 16-byte non-temporal stores
        const bool aligned = (reinterpret_cast<std::uintptr_t>(s) & 15) == 0;
        while (n >= 16) {
            if (aligned) {
                Prefetch(reinterpret_cast<std::uintptr_t>(s) + kPrefetchDistance);
            }
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), Load(s, aligned));
            d += 16;
            s += 16;
            n -= 16;
        }
        _mm_sfence();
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
    // align the destination to 16 bytes
    while ((reinterpret_cast<std::uintptr_t>(d) & 15) != 0) {
        *--d = *--s;
        --n;
    }
    // 16-byte non-temporal stores
    const bool aligned = (reinterpret_cast<std::uintptr_t>(s) & 15) == 0;
    while (n >= 16) {
        d -= 16;
        s -= 16;
        n -= 16;
        if (aligned) {
            Prefetch(reinterpret_cast<std::uintptr_t>(s) - kPrefetchDistance);
        }
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), Load(s, aligned));
    }
    _mm_sfence();
    // tail bytes
    while (n != 0) {
        *--d = *--s;
        --n;
    }
}

} // namespace foundation::detail
