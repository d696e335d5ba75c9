// The lossy path's block transform in its two families (reference double-precision
// and SSE2 fixed point), per 8 x 8 block with neighbour states, as the decoder calls
// it. items/s are blocks per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "codec/cosine_tables.h"
#include "codec/lossy_transform.h"

namespace {

void Transform(benchmark::State& state, KAPRALossyTransformFunc transform) {
    kapraInitializeCosineTables();
    std::mt19937 random(1);
    std::int16_t source[64];
    for (std::int16_t& v : source) {
        v = static_cast<std::int16_t>(static_cast<int>(random() % 401) - 200);
    }
    std::int16_t block[64];
    std::int16_t vertical[64] = {};
    std::int16_t horizontal[64] = {};
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            block[i] = source[i];
        }
        transform(block, vertical, horizontal);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LossyTransformPlain(benchmark::State& state) {
    Transform(state, codec::detail::LossyTransformBlockPlain);
}
void BM_LossyTransformSse(benchmark::State& state) {
    Transform(state, codec::detail::LossyTransformBlockSse);
}
void BM_LossyTransformFixedScalar(benchmark::State& state) {
    Transform(state, codec::detail::LossyTransformBlockFixed);
}

BENCHMARK(BM_LossyTransformPlain);
BENCHMARK(BM_LossyTransformSse);
BENCHMARK(BM_LossyTransformFixedScalar);

} // namespace
BENCHMARK_MAIN();
