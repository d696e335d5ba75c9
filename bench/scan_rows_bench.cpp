// The per-primitive work of small lit polygons, each routine beside its twin: scan
// conversion of 4,096 triangles one to three pixels across, scattered over a 640 x 480
// picture (ScanConvertInsidePolygon*, the road of the renderer's small polygons), and
// the untextured opaque rows drawn from their records (gouraudOpaqueRows). Times are
// per batch of 4,096 triangles; items are triangles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/detail/span_routines.h"
#include "render/scan_edges.h"

namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kTriangles = 4096;

// Both arrays are flat, with six entries per triangle, so triangle i starts at index 6 * i in
// each: x and y for its three corners in one, a multiplier and an added shade for them in the
// other.
struct Triangles {
    std::vector<float> xy;
    std::vector<std::uint32_t> colours;

    Triangles() {
        // The fixed seed gives both twins the same triangles, and the same ones again in every run
        // with the same standard library.
        std::mt19937 random(9);
        // Centres keep 4 pixels from the border and corners move by at most 1.5, so x stays within
        // 2.5 to 637.5 and no triangle crosses the picture's edge.
        std::uniform_real_distribution<float> x(4.0f, kWidth - 4.0f);
        std::uniform_real_distribution<float> y(4.0f, kHeight - 4.0f);
        std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
        std::uniform_int_distribution<std::uint32_t> grey(0x20, 0xE0);
        for (std::int32_t t = 0; t < kTriangles; ++t) {
            const float cx = x(random);
            const float cy = y(random);
            for (int k = 0; k < 3; ++k) {
                xy.push_back(cx + offset(random));
                xy.push_back(cy + offset(random));
                // a lit surface: no multiplier, a shade of its colour added
                colours.push_back(0);
                // One grey value is copied into the three low bytes: 0x20 becomes 0x202020, with
                // the top byte zero.
                colours.push_back(grey(random) * 0x010101u);
            }
        }
    }
};

// Built on the first call and shared afterwards; the benchmarks call it before their timed loops,
// so the construction is not measured.
const Triangles& Scene() {
    static const Triangles triangles;
    return triangles;
}

using InsideRoutine = std::int32_t (*)(std::uint8_t*, const float*, const std::uint32_t*,
                                       std::int32_t, const ZEKRect&, const ZEKRect&);

void ScanTriangles(benchmark::State& state, InsideRoutine routine) {
    const Triangles& t = Scene();
    std::vector<std::uint8_t> rows(RowBufferBytes(kHeight));
    // The rectangle holds the last column and row, 639 and 479, not the size.
    const ZEKRect picture{0, 0, kWidth - 1, kHeight - 1};
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kTriangles; ++i) {
            benchmark::DoNotOptimize(
                routine(rows.data(), &t.xy[6 * i], &t.colours[6 * i], 3, picture, picture));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

// Scan conversion is done before timing, and by the SSE routine for both variants, so the two draw
// routines get identical records.
void DrawTriangles(benchmark::State& state, bool sse) {
    const Triangles& t = Scene();
    const ZEKRect picture{0, 0, kWidth - 1, kHeight - 1};
    // every triangle's records, converted once
    std::vector<std::vector<std::uint8_t>> records;
    for (std::int32_t i = 0; i < kTriangles; ++i) {
        std::vector<std::uint8_t> rows(RowBufferBytes(kHeight));
        // Triangles whose conversion returns zero or less are left out, so the item count below
        // uses records.size() instead of kTriangles.
        if (ScanConvertInsidePolygonSse(rows.data(), &t.xy[6 * i], &t.colours[6 * i], 3, picture,
                                        picture) > 0) {
            records.push_back(rows);
        }
    }
    std::vector<std::uint32_t> pixels(kWidth * kHeight, 0x202020);
    std::vector<std::uint32_t> depths(kWidth * kHeight, 0x7F000000);
    std::vector<E3DSpanPair> span(kWidth / 2 + 2);
    E3DRowLoop loop{};
    loop.target.pixels = reinterpret_cast<std::uint8_t*>(pixels.data());
    loop.target.width = kWidth;
    loop.target.height = kHeight;
    loop.target.stride = kWidth * 4;
    loop.target.bitsPerPixel = 32;
    // Copied after the target is filled in, so depth gets the same size and the same stride of
    // 2560 bytes; only its pixel pointer is then replaced.
    loop.depth = loop.target;
    loop.depth.pixels = reinterpret_cast<std::uint8_t*>(depths.data());
    loop.clip = picture;
    loop.span = span.data();
    loop.planeA = 0.001f;
    loop.planeNy = 0.001f;
    loop.planeRowBase = 0.5f;
    loop.cy = kHeight / 2.0f;
    loop.planeK = 100.0f;
    const E3DRowsRoutine draw = sse ? DrawGouraudOpaqueRowsSse : DrawGouraudOpaqueRowsPlain;
    for (auto _ : state) {
        for (const auto& rows : records) {
            // RowBufferHeader takes a pointer to non-const bytes; the header is only read here,
            // for the first and last row to draw.
            const ZEKRowBufferHeader* h = RowBufferHeader(const_cast<std::uint8_t*>(rows.data()));
            draw(loop, rows.data(), h->y0, h->y1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}

BENCHMARK_CAPTURE(ScanTriangles, plain, ScanConvertInsidePolygonPlain);
BENCHMARK_CAPTURE(ScanTriangles, sse, ScanConvertInsidePolygonSse);
BENCHMARK_CAPTURE(DrawTriangles, plain, false);
BENCHMARK_CAPTURE(DrawTriangles, sse, true);

} // namespace

BENCHMARK_MAIN();
