#include "foundation/detail/memory_ops_families.h"

#include <emmintrin.h>

namespace foundation::detail {

void FillMemorySse(void* destination, std::uint8_t value, std::size_t n) {
    if (n < kStreamingThreshold) {
        FillMemoryPlain(destination, value, n);
        return;
    }
    auto* d = static_cast<unsigned char*>(destination);
    // align the destination to 16 bytes
    while ((reinterpret_cast<std::uintptr_t>(d) & 15) != 0) {
        *d++ = value;
        --n;
    }
    // 16-byte non-temporal stores, four to a cache line
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
    while (n >= 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), pattern);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), pattern);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), pattern);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), pattern);
        d += 64;
        n -= 64;
    }
    while (n >= 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), pattern);
        d += 16;
        n -= 16;
    }
    // the streamed lines must be visible before anyone reads the block
    _mm_sfence();
    // tail bytes
    while (n != 0) {
        *d++ = value;
        --n;
    }
}

} // namespace foundation::detail
