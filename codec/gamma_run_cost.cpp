/*
 * Sizes a gamma-run block without writing it, by splitting the bytes into alternating zero and
 * non-zero runs and adding up code lengths.
 */
#include "codec/gamma_run_cost.h"

#include <bit>

std::uint32_t kapraGammaCodeLength(std::uint32_t value) {
    // The or keeps the zero count at 31 or less, so 0 costs 1 bit; 5 costs 2 * 2 + 1 = 5.
    return 2u * (31u - static_cast<std::uint32_t>(std::countl_zero(value | 1u))) + 1u;
}

std::uint64_t kapraGammaRunCost(const std::int8_t* bytes, std::uint32_t count) {
    std::uint64_t bits = 1;
    std::uint32_t i = 0;
    while (i < count) {
        const bool zeros = bytes[i] == 0;
        std::uint32_t j = i + 1;
        while (j < count && (bytes[j] == 0) == zeros) {
            ++j;
        }
        bits += kapraGammaCodeLength(j - i);
        if (!zeros) {
            for (std::uint32_t k = i; k < j; ++k) {
                const std::int32_t v = bytes[k];
                bits += 1u + kapraGammaCodeLength(static_cast<std::uint32_t>(v < 0 ? -v : v));
            }
        }
        i = j;
    }
    return bits;
}
