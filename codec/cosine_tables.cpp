#include "codec/cosine_tables.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> g_computeCount{0};
} // namespace

void kapraInitializeCosineTables() {
    // The tables themselves arrive with the lossy decoder, which is their only
    // reader; until then this is the fixed point in library start where they are
    // filled, so the decoder never has to compute them lazily on a worker thread.
    g_computeCount.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t kapraCosineTablesComputeCount() {
    return g_computeCount.load(std::memory_order_relaxed);
}
