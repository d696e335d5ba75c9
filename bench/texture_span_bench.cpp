// The textured colour stages alone: rows of 512 pixels across a tilted plane with a
// 256 x 256 texture seen in perspective, every variant in both routine families.
// Reports pixels per second (and ns per pixel as the time per iteration / 512).
//
// Then the opaque path of the row loop, stage and opaque writer as the routine
// choice leaves them (the SSE family fuses the two), on spans of 8 pixels (as on
// detailed models, where the cost per row counts) and of 512, every pixel passing
// its depth test; for the bilinear clamped variant that detailed textured
// models use, rows of 1 to 9 pixels in turn from odd and even columns (their
// average about 5), as the small triangles of such models give them; and small
// primitives of three short rows each, registers and row loop, where the cost
// per primitive and per row counts; and small triangles whole, set-up and row loop
// through a render context.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/image_info.h"
#include "graphics/processor.h"
#include "model/surface_attribute.h"
#include "render/detail/row_loop.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/frame_presentation.h"
#include "render/render_context.h"
#include "render/render_primitive.h"
#include "render/scan_edges.h"

namespace {

constexpr std::int32_t kSpan = 512;
constexpr std::int32_t kRows = 64;

struct Variant {
    const char* name;
    std::uint32_t flags;
    bool alpha;
    bool emission;
};

constexpr Variant kVariants[] = {
    {"nearest_clamped", 0, false, false},
    {"nearest_clamped_alpha", 0, true, false},
    {"bilinear_clamped", kSurfaceInterpolation, false, false},
    {"bilinear_clamped_alpha", kSurfaceInterpolation, true, false},
    {"nearest_wrapped", kSurfaceTiling, false, false},
    {"nearest_wrapped_emission", kSurfaceTiling, false, true},
    {"nearest_wrapped_alpha", kSurfaceTiling, true, false},
    {"bilinear_wrapped", kSurfaceTiling | kSurfaceInterpolation, false, false},
    {"bilinear_wrapped_emission", kSurfaceTiling | kSurfaceInterpolation, false, true},
    {"bilinear_wrapped_alpha", kSurfaceTiling | kSurfaceInterpolation, true, false},
};

struct Rig {
    ZEKImageInfo* texture;
    ZEKImageInfo* glow;
    E3DRenderContext rc{};
    E3DRenderPrimitive primitive{};
    E3DRowLoop loop{};
    std::vector<E3DSpanPair> span;

    explicit Rig(const Variant& v)
        : texture(CreateImageBuffer(v.alpha ? 0x04000001u : 1u, 256, 256, 32, 0)),
          glow(CreateImageBuffer(1, 256, 256, 32, 0)), span(kSpan / 2 + 1) {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const std::uint32_t c = static_cast<std::uint32_t>(x ^ y) * 0x01030507u;
                static_cast<void>(SetImagePixel(texture, x, y, c));
                static_cast<void>(SetImagePixel(glow, x, y, c >> 3));
            }
        }
        rc.cx = 256;
        rc.cy = 32;
        rc.d = 300;
        primitive.texture = texture;
        primitive.emission = v.emission ? glow : nullptr;
        primitive.emissionDegree = 64;
        primitive.origin = E3DVector{-200, -40, 400, 0};
        primitive.du = E3DVector{1.2f, 0.1f, 0.8f, 0};
        primitive.dv = E3DVector{-0.1f, 1.0f, 0.3f, 0};
        bool drawNothing = false;
        static_cast<void>(LoadTextureRegisters(loop, rc, primitive, &drawNothing));
        loop.span = span.data();
        loop.leftX = 0;
        loop.rightX = kSpan - 1;
        loop.evenLeft = 0;
        loop.evenRight = kSpan;
        for (int c = 0; c < 3; ++c) {
            loop.gouraud[c] = 200 * 128;
            loop.gouraud[4 + c] = 16 * 128;
            loop.gouraudStep[c] = -3;
            loop.gouraudStep[4 + c] = 2;
        }
    }
    ~Rig() {
        static_cast<void>(DeleteImageBuffer(texture));
        static_cast<void>(DeleteImageBuffer(glow));
    }
};

void ColourStage(benchmark::State& state, Variant variant, bool sse) {
    Rig rig(variant);
    const E3DSpanRoutineFn stage =
        ChooseTextureColourStage(sse, false, variant.flags, variant.alpha, variant.emission);
    std::int32_t row = 0;
    for (auto _ : state) {
        rig.loop.y = row;
        row = (row + 1) % kRows;
        stage(rig.loop);
        benchmark::DoNotOptimize(rig.span.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSpan);
}

// Stage and writer of an opaque primitive over rows of `width` pixels, or of 1 to 9
// pixels in turn when `width` is 0 (as the small triangles of detailed models give
// them, their average about 5); the start column moves by 3 so that odd and even
// starts alternate, and the depth row is set far again before each row so that
// every pixel is drawn. Items are pixels.
void OpaqueRow(benchmark::State& state, Variant variant, bool sse, std::int32_t width) {
    constexpr std::int32_t kLongestShortRow = 9;
    Rig rig(variant);
    std::vector<std::uint32_t> picture(kSpan + 8, 0);
    std::vector<std::uint32_t> depth(kSpan + 8, 0x7F000000);
    E3DRowLoop& loop = rig.loop;
    loop.sse = sse;
    loop.clip = ZEKRect{0, 0, kSpan + 7, kRows};
    loop.targetRow = reinterpret_cast<std::uint8_t*>(picture.data());
    loop.depthRow = reinterpret_cast<std::uint8_t*>(depth.data());
    loop.target.stride = 0;
    loop.depth.stride = 0;
    loop.antialias = nullptr;
    loop.fogFactor = 0.0f;
    loop.colourStage =
        ChooseTextureColourStage(sse, false, variant.flags, variant.alpha, variant.emission);
    loop.writer = sse ? kE3DSpanFamilySse.opaque : kE3DSpanFamilyPlain.opaque;
    FuseTextureWriter(loop);
    const std::int32_t widest = width > 0 ? width : kLongestShortRow;
    std::int32_t row = 0;
    std::int32_t left = 0;
    std::int32_t w = width > 0 ? width : 1;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        loop.y = row;
        loop.leftX = left;
        loop.rightX = left + w - 1;
        loop.evenLeft = left & ~1;
        loop.evenRight = (loop.rightX + 2) & ~1;
        std::fill(depth.begin() + left, depth.begin() + left + w, 0x7F000000u);
        loop.colourStage(loop);
        loop.writer(loop);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
        pixels += w;
        row = (row + 1) % kRows;
        left = (left + 3) % (kSpan - widest + 1);
        if (width == 0) {
            w = w % kLongestShortRow + 1;
        }
    }
    state.SetItemsProcessed(pixels);
}

// Small primitives as detailed models give them, one per iteration: the texture
// registers (the family's twin), then three rows of one to four pixels through the
// row loop as the rasteriser runs it: the SSE family's rows routine of the fused
// stage, the plain family's slots row by row. Items are primitives.
void SmallPrimitives(benchmark::State& state, Variant variant, bool sse) {
    constexpr std::int32_t kWidth = 64;
    constexpr std::int32_t kHeight = 3;
    constexpr std::uint32_t kFar = 0x7F000000;
    Rig rig(variant);
    std::vector<std::uint32_t> picture(kWidth * kHeight, 0);
    std::vector<std::uint32_t> depth(kWidth * kHeight, kFar);
    std::vector<std::uint8_t> rows(8 + 32 * kHeight);
    E3DRowLoop& loop = rig.loop;
    loop.sse = sse;
    loop.target.pixels = reinterpret_cast<std::uint8_t*>(picture.data());
    loop.target.width = kWidth;
    loop.target.height = kHeight;
    loop.target.stride = kWidth * 4;
    loop.target.bitsPerPixel = 32;
    loop.depth = loop.target;
    loop.depth.pixels = reinterpret_cast<std::uint8_t*>(depth.data());
    loop.substituteDepth = false;
    loop.clip = ZEKRect{0, 0, kWidth - 1, kHeight - 1};
    loop.antialias = nullptr;
    loop.fogFactor = 0.0f;
    loop.colourStage =
        ChooseTextureColourStage(sse, false, variant.flags, variant.alpha, variant.emission);
    loop.writer = sse ? kE3DSpanFamilySse.opaque : kE3DSpanFamilyPlain.opaque;
    loop.rows = nullptr;
    FuseTextureWriter(loop);
    auto* header = RowBufferHeader(rows.data());
    header->y0 = 0;
    header->y1 = kHeight - 1;
    std::int32_t column = 0;
    for (auto _ : state) {
        bool drawNothing = false;
        static_cast<void>(LoadTextureRegisters(loop, rig.rc, rig.primitive, &drawNothing));
        // a small triangle: rows of 1, 4 and 2 pixels from a moving column, drawn
        // over a far depth
        const std::int32_t widths[kHeight] = {1, 4, 2};
        for (std::int32_t y = 0; y < kHeight; ++y) {
            const std::int32_t left = column + y;
            *RowBufferRecord(rows.data(), y) = {
                left, 0x4000, left + widths[y] - 1, 0xC000, 0xFFFFFF, 0x102030, 0xE0E0E0, 0x203040};
            std::fill_n(depth.begin() + y * kWidth + left, widths[y], kFar);
        }
        if (loop.rows != nullptr) {
            loop.rows(loop, rows.data(), 0, kHeight - 1);
        } else {
            for (std::int32_t y = 0; y < kHeight; ++y) {
                const ZEKRowRecord& rec = *RowBufferRecord(rows.data(), y);
                EnterRow(loop, rec, y,
                         loop.target.pixels + static_cast<std::intptr_t>(y) * loop.target.stride,
                         loop.depth.pixels + static_cast<std::intptr_t>(y) * loop.depth.stride);
                (sse ? SetUpGouraudSse : SetUpGouraudPlain)(loop, rec);
                loop.colourStage(loop);
                loop.writer(loop);
            }
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
        column = (column + 7) % (kWidth - 8);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same small primitives whole, one triangle per iteration through a render
// context as the renderer draws them: SetupPrimitive (texture registers, scan
// conversion, routine choice) and RasterizePrimitive, for triangles of one to four
// rows at spread-out places of a 640 x 480 picture, mapped onto the rig's plane.
// The depth image is cleared every 1024 triangles, so most pixels pass. Items are
// primitives.
void SmallTriangles(benchmark::State& state, Variant variant, bool sse) {
    constexpr std::int32_t kWidth = 640;
    constexpr std::int32_t kHeight = 480;
    constexpr std::int32_t kCount = 1024;
    const std::uint32_t saved = rtwGetEnabledProcessorType();
    rtwDisableProcessorType(0xFFFFFFFFu);
    if (sse) {
        rtwEnableProcessorType(RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE);
    }
    Rig rig(variant);
    ZEKImageInfo* target = CreateImageBuffer(1, kWidth, kHeight, 32, 0);
    ZEKImageInfo* depth = CreateImageBuffer(0x00002005, kWidth, kHeight, 32, 0);
    E3DRenderContext* rc = CreateRenderContext();
    const float view[3] = {kWidth / 2.0f, kHeight / 2.0f, 415.0f};
    E3DSurfaceAttribute surface{};
    surface.flags = variant.flags;
    std::vector<E3DScreenPoint> points(3 * kCount);
    std::vector<E3DColourPair> colours(3 * kCount);
    std::vector<E3DRenderPrimitive> triangles(kCount);
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::int32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (std::int32_t i = 0; i < kCount; ++i) {
        const auto cx = static_cast<float>(8 + next(kWidth - 16));
        const auto cy = static_cast<float>(8 + next(kHeight - 16));
        for (std::int32_t k = 0; k < 3; ++k) {
            // up to two pixels from the centre, in sixteenths
            points[3 * i + k] = {cx + static_cast<float>(next(65) - 32) / 16.0f,
                                 cy + static_cast<float>(next(65) - 32) / 16.0f};
            const auto shade = static_cast<std::uint32_t>(0xC0 + next(64));
            colours[3 * i + k] = {shade * 0x010101u, static_cast<std::uint32_t>(next(32))};
        }
        E3DRenderPrimitive& r = triangles[static_cast<std::size_t>(i)];
        r = rig.primitive;
        r.kind = E3D_PRIM_TEXTURED;
        r.surface = &surface;
        r.vertexCount = 3;
        r.projectedCount = 3;
        r.projected = &points[3 * i];
        r.colours = &colours[3 * i];
    }
    if (rc == nullptr || rc->ops.BeginFrame(rc, target, nullptr, depth, view) != 0) {
        state.SkipWithError("no render context");
    } else {
        rc->ops.SetRenderFlags(rc, kE3DRenderSmoothing);
        std::int32_t i = 0;
        for (auto _ : state) {
            if (i == 0) {
                state.PauseTiming();
                static_cast<void>(FillImage(depth, 0x7F000000));
                state.ResumeTiming();
            }
            if (rc->ops.SetupPrimitive(rc, &triangles[static_cast<std::size_t>(i)]) == 0) {
                static_cast<void>(rc->ops.RasterizePrimitive(rc));
            }
            i = (i + 1) % kCount;
        }
        benchmark::DoNotOptimize(target->pixels);
    }
    state.SetItemsProcessed(state.iterations());
    if (rc != nullptr) {
        rc->ops.ReleaseContext(rc);
    }
    static_cast<void>(DeleteImageBuffer(target));
    static_cast<void>(DeleteImageBuffer(depth));
    rtwDisableProcessorType(0xFFFFFFFFu);
    if (saved != 0) {
        rtwEnableProcessorType(saved);
    }
}

int Register() {
    for (const Variant& v : kVariants) {
        // the plain family has no bilinear variants
        if ((v.flags & kSurfaceInterpolation) == 0) {
            benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), ColourStage, v,
                                         false);
        }
        benchmark::RegisterBenchmark((std::string("sse/") + v.name).c_str(), ColourStage, v, true);
    }
    for (const Variant& v : kVariants) {
        if (v.alpha) {
            continue; // alpha goes with the blending writers
        }
        for (const std::int32_t width : {8, kSpan}) {
            for (const bool sse : {false, true}) {
                if (!sse && (v.flags & kSurfaceInterpolation) != 0) {
                    continue;
                }
                std::string name = "opaque_row/";
                name += sse ? "sse/" : "plain/";
                name += v.name;
                name += "/";
                name += std::to_string(width);
                benchmark::RegisterBenchmark(name.c_str(), OpaqueRow, v, sse, width);
            }
        }
    }
    // the plain family draws these without smoothing
    benchmark::RegisterBenchmark("short_rows/plain/bilinear_clamped", OpaqueRow, kVariants[2],
                                 false, 0);
    benchmark::RegisterBenchmark("short_rows/sse/bilinear_clamped", OpaqueRow, kVariants[2], true,
                                 0);
    for (const Variant& v : kVariants) {
        if (v.alpha) {
            continue;
        }
        for (const bool sse : {false, true}) {
            if (!sse && (v.flags & kSurfaceInterpolation) != 0) {
                continue;
            }
            const std::string name =
                std::string("small_primitives/") + (sse ? "sse/" : "plain/") + v.name;
            benchmark::RegisterBenchmark(name.c_str(), SmallPrimitives, v, sse);
            const std::string whole =
                std::string("small_triangles/") + (sse ? "sse/" : "plain/") + v.name;
            benchmark::RegisterBenchmark(whole.c_str(), SmallTriangles, v, sse);
        }
    }
    return 0;
}

const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
