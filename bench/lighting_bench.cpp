// Vertex lighting with the viewer's two lights (ambient 0x404040, white directional
// light of intensity 0.9): runs of three vertices, as ProjectPrimitive lights a
// triangle, through LightVertices of each family beside the single-vertex
// LightVertex of each. Reports vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "graphics/image_info.h"
#include "render/lighting.h"
#include "render/render_context.h"

namespace {

// A multiple of three, so the loop in Runs ends exactly on the array's end: its last run starts at
// 299,997 and covers up to 299,999.
constexpr std::uint32_t kVertices = 3 * 100000;

// Three arrays with one shared index: entry i of each belongs to vertex i, so they must stay the
// same length.
struct Scene {
    std::vector<E3DVector> normals;
    std::vector<E3DVector> positions;
    std::vector<E3DColourPair> pairs;
    E3DSurfaceAttribute surface{};

    Scene() {
        surface.flags = 2 | kSurfaceOneSided;
        surface.multiplyColour = 0xFFFFFF;
        surface.addColour = 0xFFFFFF;
        surface.diffuse = 256;
        for (std::uint32_t i = 0; i < kVertices; ++i) {
            const float a = 0.001f * static_cast<float>(i);
            const float nx = std::sin(a);
            const float ny = std::cos(3.0f * a) * 0.5f;
            const float nz = -1.0f;
            // With nz fixed at -1 the length is at least 1, so the divisions below cannot meet
            // zero and the normals come out at unit length.
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            normals.push_back({nx / length, ny / length, nz / length, 0.0f});
            // A helix of radius 100 around the z axis. The angle reaches about 300, so z runs from
            // 300 to just under 600.
            positions.push_back({100.0f * std::cos(a), 100.0f * std::sin(a), 300.0f + a, 0.0f});
            pairs.push_back({surface.multiplyColour, surface.addColour});
        }
    }
};

// Built on the first call and shared afterwards. Both benchmarks fetch it before their loop, which
// keeps the construction out of the measured time.
const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

using RunRoutine = KBXError (*)(E3DRenderContext*, const E3DSurfaceAttribute*, const E3DVector*,
                                const E3DVector*, E3DColourPair*, std::uint32_t);
using VertexRoutine = KBXError (*)(E3DRenderContext*, const E3DSurfaceAttribute*, const E3DVector*,
                                   const E3DVector*, E3DColourPair*);

// A context with the viewer's lights; the routines are named, not taken from its table.
struct Context {
    // Both members are initialised before the constructor body runs, and the body hands them to
    // BeginFrame.
    ZEKImageInfo* target = CreateImageBuffer(1, 64, 64, 32, 0);
    E3DRenderContext* rc = CreateRenderContext();
    Context() {
        const float view[3] = {32.0f, 32.0f, 50.0f};
        static_cast<void>(rc->ops.BeginFrame(rc, target, nullptr, nullptr, view));
        // About 0.577 on each axis, which gives the directional light a unit vector: 3 x 0.577
        // squared is 1.
        const float s = 1.0f / std::sqrt(3.0f);
        const E3DLight lights[2] = {{kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0},
                                    {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {s, s, s}, 0}};
        static_cast<void>(rc->ops.SetLights(rc, nullptr, 2, lights));
    }
    ~Context() {
        // The context was given the target in BeginFrame, so it is released before that image is
        // deleted.
        rc->ops.ReleaseContext(rc);
        static_cast<void>(DeleteImageBuffer(target));
    }
};

void Runs(benchmark::State& state, RunRoutine light) {
    const Scene& scene = TheScene();
    Context context;
    // The routines take the pairs through a mutable pointer, and the scene is const and shared
    // between benchmarks, so each run works on a copy of its own.
    std::vector<E3DColourPair> pairs = scene.pairs;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kVertices; i += 3) {
            static_cast<void>(light(context.rc, &scene.surface, &scene.normals[i],
                                    &scene.positions[i], &pairs[i], 3));
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    // The total is divided by the measured time: 10 iterations count as 3,000,000 vertices over
    // the seconds they took.
    state.counters["vertices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
}

void Single(benchmark::State& state, VertexRoutine light) {
    const Scene& scene = TheScene();
    Context context;
    std::vector<E3DColourPair> pairs = scene.pairs;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kVertices; ++i) {
            static_cast<void>(light(context.rc, &scene.surface, &scene.normals[i],
                                    &scene.positions[i], &pairs[i]));
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["vertices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Runs, plain, LightVerticesPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Runs, sse, LightVerticesSse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Single, plain, LightVertexPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Single, sse, LightVertexSse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
