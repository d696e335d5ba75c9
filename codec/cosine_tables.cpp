#include "codec/cosine_tables.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace {
std::atomic<std::uint32_t> g_computeCount{0};
double g_factors[64];
std::int16_t g_fixedFactors[64];
} // namespace

void kapraInitializeCosineTables() {
    // Filled at a fixed point of library start, so that no decoder computes them
    // lazily on a worker thread while another one reads them.
    for (int m = 0; m < 8; ++m) {
        for (int j = 0; j < 8; ++j) {
            const double c = std::cos((2 * m + 1) * j * std::numbers::pi / 16.0);
            g_factors[m * 8 + j] = j == 0 ? 1.0 : c;
            g_fixedFactors[m * 8 + j] =
                static_cast<std::int16_t>(j == 0 ? 16384 : std::lround(16384.0 * c));
        }
    }
    g_computeCount.fetch_add(1, std::memory_order_release);
}

std::uint32_t kapraCosineTablesComputeCount() {
    return g_computeCount.load(std::memory_order_acquire);
}

const double* kapraCosineFactors() {
    return g_factors;
}

const std::int16_t* kapraFixedCosineFactors() {
    return g_fixedFactors;
}
