// Whole frames through E3DRenderPolygon over generated scenes: a smooth sphere of
// 100,352 triangles (untextured; with a 512 x 512 texture, nearest and smoothed),
// 1,000 large overlapping translucent quads, and 400 turned alpha-textured sprites;
// at 640 x 480 and 1280 x 720, with the plain and the SSE routines, in one and two
// threads. Two timings per case:
//   frame/...  a whole frame as the viewer draws it: clear, lights, collect
//              (transform, light, clip, project), sort, rasterise;
//   raster/... the rasterisation alone (Render over the collected list);
//   collect/.. the collection alone (clear, lights, AddJoint: transform, vertex
//              tables, prepare, light, project; and the sort), at 640 x 480.
// Times are milliseconds per frame (real time, so both threads count). On a busy
// machine real time says little about the split; the counters give the processor
// time per frame of the whole process (process_ms) and of the drawing thread that
// takes longer (busiest_ms: the calling thread, or the worker = process - calling),
// whose ratio between one and two threads is the speed-up an idle machine shows.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image_info.h"
#include "graphics/processor.h"
#include "model/texture_handle.h"
#include "render/frame_presentation.h"
#include "render/render_polygon.h"
#include "tests/render/scene_models.h"

namespace {

constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kSse = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;

// Sets the process's enabled processor types for one case and restores the earlier set at the end:
// all types are cleared, then the mask is enabled, so nothing from before stays on. A mask of 0
// leaves them all off.
class MaskScope {
public:
    explicit MaskScope(std::uint32_t mask) : saved_(rtwGetEnabledProcessorType()) {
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
    // A copy would restore the saved mask a second time, possibly in the middle of another case.
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

private:
    std::uint32_t saved_;
};

// Processor time summed over all threads of the process, so with two busy threads it can advance
// faster than real time.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of the calling thread alone; time spent waiting for a worker does not count.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum class SceneKind { Sphere, SphereTextured, SphereSmoothed, Quads, Sprites };

const char* SceneName(SceneKind kind) {
    switch (kind) {
    case SceneKind::Sphere:
        return "sphere";
    case SceneKind::SphereTextured:
        return "sphere_texture";
    case SceneKind::SphereSmoothed:
        return "sphere_texture_smooth";
    case SceneKind::Quads:
        return "quads_translucent";
    case SceneKind::Sprites:
        return "sprites_alpha";
    }
    return "";
}

// A 32-bit picture with a pattern, optionally with (premultiplied) alpha.
ZEKImageInfo* MakeTexture(std::int32_t size, bool alpha) {
    ZEKImageInfo* t = CreateImageBuffer(alpha ? 1 | kZEKFormatAlpha : 1, size, size, 32, 0);
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            // One grey level repeated in three bytes. For x = 3, y = 2: 21 ^ 10 = 31, so the
            // colour is 0x1F1F1F.
            auto c = static_cast<std::uint32_t>(((x * 7) ^ (y * 5)) & 0xFF) * 0x010101u;
            if (alpha) {
                // Doubled coordinates keep the circle's centre on whole numbers. At size 64, x =
                // 32 gives dx = 0, and x = 0 gives dx = -64, whose square already equals size x
                // size and so lies outside.
                const std::int32_t dx = 2 * x - size;
                const std::int32_t dy = 2 * y - size;
                const bool inside = dx * dx + dy * dy < size * size;
                // Pixels outside the circle are zero in colour as well as alpha, as premultiplied
                // colours require.
                c = inside ? c | 0xFF000000u : 0;
            }
            static_cast<void>(SetImagePixel(t, x, y, c));
        }
    }
    return t;
}

// The models of one scene, their joint, and how the frame draws them.
class Scene {
public:
    explicit Scene(SceneKind kind) : kind_(kind) {
        surface_.flags = 2;
        surface_.multiplyColour = 0;
        surface_.addColour = 0xC0A080;
        surface_.ambient = 32;
        surface_.diffuse = 256;
        surface_.specular = 96;
        switch (kind) {
        case SceneKind::Sphere:
            rendertest::BuildSphere(model_, &surface_, 224, 224, 40.0f);
            break;
        case SceneKind::SphereTextured:
        case SceneKind::SphereSmoothed:
            texture_ = MakeTexture(512, false);
            surface_.flags |= kSurfaceTextureMapping | kSurfaceTiling;
            if (kind == SceneKind::SphereSmoothed) {
                surface_.flags |= kSurfaceInterpolation;
                // Smoothing is requested in two places: the surface flag above, and this render
                // flag, which RunFrames passes to the context.
                renderFlags_ = kE3DRenderSmoothing;
            }
            surface_.multiplyColour = 0xFFFFFF;
            surface_.addColour = 0;
            surface_.SetTexture(0, texture_);
            surface_.SetSwitchDistance(INFINITY);
            rendertest::BuildSphere(model_, &surface_, 224, 224, 40.0f, true, 1024.0f);
            break;
        case SceneKind::Quads:
            surface_.addColour = 0x3070C0;
            rendertest::BuildQuads(model_, &surface_, 1000, 50.0f, 60.0f);
            // Takes effect in Collect, which passes it to AddJoint; the other scenes keep 0.
            transparency_ = 160;
            break;
        case SceneKind::Sprites:
            texture_ = MakeTexture(64, true);
            surface_.flags = 0;
            surface_.SetTexture(0, texture_);
            rendertest::BuildSprites(model_, &surface_, texture_, 400, 0.4f, 70.0f);
            break;
        }
        // The joint keeps the address of a member of this object, so the scene must not move while
        // it is in use.
        joint_.models.Add(&model_);
    }
    ~Scene() {
        // Taken apart from the user to the used: the joint lets go of the model, the model drops
        // its primitives, and then the texture goes.
        joint_.models.RemoveAll();
        model_.DeletePrimitives();
        if (texture_ != nullptr) {
            // The handle belongs to the texture image, so it is released while the image still
            // exists.
            E3DReleaseTextureHandle(texture_);
            static_cast<void>(DeleteImageBuffer(texture_));
        }
    }
    // A copy would delete the same texture twice, and its joint would refer to the model of the
    // original.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    SceneKind kind() const { return kind_; }
    std::uint32_t renderFlags() const { return renderFlags_; }

    // Rebuilds the renderer's list from nothing. Without the clearing, each call would add the
    // scene again and frames would grow longer. The lights come before AddJoint because the
    // vertices are lit while they are added, and sorting needs the complete list.
    void Collect(E3DRenderPolygon& renderer) {
        static_cast<void>(renderer.ClearPrimitives());
        const E3DLight lights[2] = {{kE3DLightDirectional, 0xFFFFFF, 1.0f, 0, {1, 1, -1}, 0},
                                    {kE3DLightAmbient, 0x303030, 0, 0, {0, 0, 0}, 0}};
        static_cast<void>(renderer.SetLights(2, lights));
        static_cast<void>(renderer.AddJoint(&joint_, nullptr, transparency_));
        static_cast<void>(renderer.SortPrimitives());
    }

private:
    SceneKind kind_;
    E3DSurfaceAttribute surface_{};
    E3DPolygonModel model_;
    E3DModelJoint joint_;
    // Stays null for the plain sphere and the quads, which the destructor checks.
    ZEKImageInfo* texture_ = nullptr;
    std::uint32_t renderFlags_ = 0;
    std::int32_t transparency_ = 0;
};

// The two flags select one of three timings: wholeFrame for a full frame, collectOnly for the
// collection, neither for rasterisation alone. RunFrames tests collectOnly first, so it wins if
// both are set.
struct Case {
    SceneKind scene;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t mask;
    std::uint32_t threads;
    bool wholeFrame;
    bool collectOnly = false;
};

void RunFrames(benchmark::State& state, Case c) {
    // Declared first and therefore destroyed last: the scene and the renderer are created and torn
    // down under the same mask.
    MaskScope mask(c.mask);
    Scene scene(c.scene);
    ZEKImageInfo* target = CreateImageBuffer(1, c.width, c.height, 32, 0);
    ZEKImageInfo* depth = CreateImageBuffer(0x00002005, c.width, c.height, 32, 0);
    // the viewer's view: the picture centre and a 60-degree vertical field
    const float view[3] = {static_cast<float>(c.width) / 2, static_cast<float>(c.height) / 2,
                           static_cast<float>(c.height) * 0.8660254f};
    {
        // The inner block ends the renderer before the target and depth images it was given are
        // deleted below. The scene is declared outside and outlives it too.
        E3DRenderPolygon renderer;
        renderer.GetViewPoint().ResetTransform();
        if (renderer.InitializeRenderer(target, nullptr, depth, view, 65536, 32768, c.threads) !=
            0) {
            state.SkipWithError("InitializeRenderer failed");
        }
        E3DRenderContext* rc = renderer.GetMainContext();
        rc->ops.SetRenderFlags(rc, scene.renderFlags());
        // The raster cases draw this one list in every iteration. For the other cases it is a
        // first collection outside the measurement.
        scene.Collect(renderer);
        std::uint32_t primitives = renderer.GetPrimitiveCount();
        double process = 0.0;
        double calling = 0.0;
        for (auto _ : state) {
            // Neither image is cleared or drawn here, so the figures cover Collect alone.
            if (c.collectOnly) {
                const double process0 = ProcessSeconds();
                const double calling0 = ThreadSeconds();
                scene.Collect(renderer);
                process += ProcessSeconds() - process0;
                calling += ThreadSeconds() - calling0;
                continue;
            }
            // In raster cases clearing the images is kept off the clock, which resumes just before
            // Render.
            if (!c.wholeFrame) {
                state.PauseTiming();
            }
            // Both images are reset for each frame; depths left over from the previous one would
            // otherwise influence which pixels are drawn.
            static_cast<void>(FillImage(target, 0x202020));
            static_cast<void>(FillImage(depth, 0x7F000000));
            if (c.wholeFrame) {
                scene.Collect(renderer);
                primitives = renderer.GetPrimitiveCount();
            } else {
                state.ResumeTiming();
            }
            // The processor clocks are read around Render. In whole-frame cases the clearing and
            // collecting therefore count in the real time but not in process_ms or busiest_ms.
            const double process0 = ProcessSeconds();
            const double calling0 = ThreadSeconds();
            static_cast<void>(renderer.Render(nullptr));
            process += ProcessSeconds() - process0;
            calling += ThreadSeconds() - calling0;
        }
        // At least 1, so that a run without iterations does not divide by zero.
        const double frames =
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["primitives"] = primitives;
        state.counters["process_ms"] = 1000.0 * process / frames;
        // With 10 ms for the process and 6 ms for the calling thread, the worker took 4 ms and the
        // result is 6. In one thread the difference is near zero and the calling thread's time
        // stands.
        state.counters["busiest_ms"] = 1000.0 * std::max(calling, process - calling) / frames;
    }
    static_cast<void>(DeleteImageBuffer(target));
    static_cast<void>(DeleteImageBuffer(depth));
}

// Registers 80 frame and raster cases (2 timings x 5 scenes x 2 sizes x 2 masks x 2 thread counts)
// and 12 collect cases (3 scenes x 2 masks x 2 thread counts).
void RegisterAll() {
    const SceneKind scenes[] = {SceneKind::Sphere, SceneKind::SphereTextured,
                                SceneKind::SphereSmoothed, SceneKind::Quads, SceneKind::Sprites};
    const std::int32_t sizes[][2] = {{640, 480}, {1280, 720}};
    for (bool whole : {false, true}) {
        for (SceneKind scene : scenes) {
            for (const auto& size : sizes) {
                for (std::uint32_t mask : {kPlain, kSse}) {
                    for (std::uint32_t threads : {1u, 2u}) {
                        // Gives names such as raster/sphere/640x480/plain/1thread, whose parts can
                        // be matched with the library's filter option.
                        const std::string name =
                            std::string(whole ? "frame/" : "raster/") + SceneName(scene) + "/" +
                            std::to_string(size[0]) + "x" + std::to_string(size[1]) + "/" +
                            (mask == kSse ? "sse" : "plain") + "/" + std::to_string(threads) +
                            (threads == 1 ? "thread" : "threads");
                        const Case c{scene, size[0], size[1], mask, threads, whole};
                        // The case is copied into the registered benchmark, so it may go out of
                        // scope before the run.
                        benchmark::RegisterBenchmark(name.c_str(), RunFrames, c)
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime();
                    }
                }
            }
        }
    }
    const SceneKind collected[] = {SceneKind::Sphere, SceneKind::SphereTextured, SceneKind::Quads};
    for (SceneKind scene : collected) {
        for (std::uint32_t mask : {kPlain, kSse}) {
            for (std::uint32_t threads : {1u, 2u}) {
                const std::string name = std::string("collect/") + SceneName(scene) + "/" +
                                         (mask == kSse ? "sse" : "plain") + "/" +
                                         std::to_string(threads) +
                                         (threads == 1 ? "thread" : "threads");
                // The last two values are wholeFrame = false and collectOnly = true.
                const Case c{scene, 640, 480, mask, threads, false, true};
                benchmark::RegisterBenchmark(name.c_str(), RunFrames, c)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    static_cast<void>(rtwInitializeLibrary());
    // The cases are registered at run time, so this has to happen before RunSpecifiedBenchmarks,
    // which runs what is registered by then.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
