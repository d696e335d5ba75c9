// The polygon pipeline over a generated smooth-shaded mesh of 1,000,000 triangles:
// transform, prepare, light (the viewer's two lights) and project, each routine
// family beside the other. Reports triangles per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/image_info.h"
#include "graphics/processor.h"
#include "render/render_context.h"

namespace {

constexpr std::uint32_t kColumns = 1000; // quads across
constexpr std::uint32_t kRows = 500;     // quads down: 2 x 1000 x 500 triangles
constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kSse = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;
// Render primitives are released in batches, as a frame heap would be per frame.
constexpr std::uint32_t kBatch = 4096;

// The enabled processor types are state outside this object. The scope replaces them for its
// lifetime and restores the earlier set, so one case does not affect the next.
class MaskScope {
public:
    explicit MaskScope(std::uint32_t mask) : saved_(rtwGetEnabledProcessorType()) {
        // Everything is switched off first, since enabling alone would add to the types already
        // on. A mask of 0 stops here and leaves the plain routines.
        rtwDisableProcessorType(0xFFFFFFFFu);
        if (mask != 0) {
            rtwEnableProcessorType(mask);
        }
    }
    ~MaskScope() {
        rtwDisableProcessorType(0xFFFFFFFFu);
        if (saved_ != 0) {
            rtwEnableProcessorType(saved_);
        }
    }

private:
    std::uint32_t saved_;
};

// A wavy sheet with one normal per vertex; every triangle a model primitive block of
// a header and three entries (normals, so it is smooth-shaded).
struct Mesh {
    std::vector<E3DVector> vertices;
    std::vector<E3DVector> normals;
    std::vector<E3DPolygonVertex> blocks; // 4 entries per triangle: header, 3 vertices
    E3DSurfaceAttribute surface{};

    Mesh() {
        surface.flags = 2;
        surface.multiplyColour = 0xFFFFFF;
        surface.addColour = 0x202020;
        surface.diffuse = 256;
        surface.specular = 64;
        const std::uint32_t w = kColumns + 1;
        for (std::uint32_t y = 0; y <= kRows; ++y) {
            for (std::uint32_t x = 0; x <= kColumns; ++x) {
                // Centres the sheet on the origin: x runs from -500 to 500 and y from -250 to 250.
                const float fx = static_cast<float>(x) - kColumns / 2.0f;
                const float fy = static_cast<float>(y) - kRows / 2.0f;
                const float h = 8.0f * std::sin(fx * 0.05f) * std::cos(fy * 0.05f);
                vertices.push_back({fx, fy, h, 0.0f});
                // The slopes of h along x and y; the factor 0.4 is the amplitude 8 times the
                // frequency 0.05.
                const float dx = 0.4f * std::cos(fx * 0.05f) * std::cos(fy * 0.05f);
                const float dy = -0.4f * std::sin(fx * 0.05f) * std::sin(fy * 0.05f);
                // The added 1 keeps the length from reaching zero.
                const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
                normals.push_back({-dx / len, -dy / len, -1.0f / len, 0.0f});
            }
        }
        for (std::uint32_t y = 0; y < kRows; ++y) {
            for (std::uint32_t x = 0; x < kColumns; ++x) {
                const std::uint32_t a = y * w + x;
                // The two triangles share the edge between a + 1 and a + w. With w = 1001 the
                // first cell gives 0, 1, 1001 and 1, 1002, 1001.
                AddTriangle(a, a + 1, a + w);
                AddTriangle(a + 1, a + w + 1, a + w);
            }
        }
    }
    void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        E3DPolygonVertex header{};
        // The header occupies one vertex slot, so E3DPrimitive must not be larger than
        // E3DPolygonVertex. It stores the address of this mesh's surface, so a copied or moved
        // mesh would still refer to the old one; the static instance in TheMesh stays in place.
        const E3DPrimitive p{E3D_PRIM_NORMALS, 3, &surface};
        std::memcpy(static_cast<void*>(&header), &p, sizeof p);
        blocks.push_back(header);
        blocks.push_back({a, a, 0, 0});
        blocks.push_back({b, b, 0, 0});
        blocks.push_back({c, c, 0, 0});
    }
    std::size_t Triangles() const { return blocks.size() / 4; }
};

const Mesh& TheMesh() {
    static const Mesh mesh;
    return mesh;
}

void Pipeline(benchmark::State& state) {
    // Declared before the context is created, so creation, use and release all happen under the
    // chosen mask.
    MaskScope scope(state.range(0) != 0 ? kSse : kPlain);
    const Mesh& mesh = TheMesh();
    ZEKImageInfo* target = CreateImageBuffer(1, 1280, 720, 32, 0);
    E3DRenderContext* rc = CreateRenderContext();
    const float view[3] = {640.0f, 360.0f, 700.0f};
    static_cast<void>(rc->ops.BeginFrame(rc, target, nullptr, nullptr, view));
    const float s = 1.0f / std::sqrt(3.0f);
    const E3DLight lights[2] = {{kE3DLightAmbient, 0x404040, 0, 0, {0, 0, 0}, 0},
                                {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {s, s, s}, 0}};
    static_cast<void>(rc->ops.SetLights(rc, nullptr, 2, lights));
    KBXStackHeap heap = kbxStackHeapCreate(1 << 20, 1 << 20, 0);
    std::vector<E3DVector> tv(mesh.vertices.size());
    std::vector<E3DVector> tn(mesh.normals.size());
    E3DMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    // Moves the sheet away from the viewer: its heights of -8 to 8 become depths of 792 to 808.
    const E3DVector3 t{0.0f, 0.0f, 800.0f};
    std::size_t kept = 0;
    for (auto _ : state) {
        static_cast<void>(rc->ops.SetTransform(rc, &m, &t, nullptr));
        static_cast<void>(rc->ops.TransformPoints(rc, tv.data(), mesh.vertices.data(),
                                                  static_cast<std::uint32_t>(tv.size())));
        // The normals are directions, so they pass through the same matrix without the
        // translation; with it they would be shifted by 800 and no longer be normals.
        static_cast<void>(rc->ops.SetTransform(rc, &m, nullptr, nullptr));
        static_cast<void>(rc->ops.TransformPoints(rc, tn.data(), mesh.normals.data(),
                                                  static_cast<std::uint32_t>(tn.size())));
        // The blocks hold indices into these tables. The vectors keep their size throughout the
        // loop, so the pointers stay valid.
        SetSourceTables(rc, tv.data(), static_cast<std::uint32_t>(tv.size()), tn.data(),
                        static_cast<std::uint32_t>(tn.size()));
        kept = 0;
        for (std::size_t i = 0; i < mesh.Triangles(); ++i) {
            // True at triangle 0 as well, so an iteration starts with an emptied heap. Primitives
            // from the previous batch are gone after this call; none is used beyond its own pass
            // through the loop.
            if (i % kBatch == 0) {
                kbxStackHeapFree(heap);
            }
            // Four entries per triangle: the header of triangle 2 is at entry 8, with its vertices
            // in 9 to 11.
            const auto* p = reinterpret_cast<const E3DPrimitive*>(&mesh.blocks[4 * i]);
            // Null from this step or the next means there is nothing further to process for the
            // triangle, so the later stages are skipped and it is not counted.
            E3DRenderPrimitive* r = rc->ops.PreparePrimitive(rc, heap, p);
            if (r != nullptr) {
                r = rc->ops.ProjectPrimitive(rc, heap, r);
            }
            if (r != nullptr && rc->ops.ModulatePrimitive(rc, r, nullptr, 0) == 0) {
                ++kept;
            }
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                           static_cast<double>(mesh.Triangles()),
                                                       benchmark::Counter::kIsRate);
    // The count from the last iteration. The input is the same each time, so differing figures
    // between the families point to a difference in results, not just in speed.
    state.counters["kept"] = static_cast<double>(kept);
    kbxStackHeapDestroy(heap);
    rc->ops.ReleaseContext(rc);
    static_cast<void>(DeleteImageBuffer(target));
}

// A million triangles per iteration: three iterations give a steady figure.
BENCHMARK(Pipeline)->ArgName("sse")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
