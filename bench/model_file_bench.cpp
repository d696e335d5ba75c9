// Writing and reading a large model file: 1,000,000 textured, smooth-shaded
// triangles on a 1000 x 500 grid with one 1024 x 1024 texture. Reported as
// milliseconds per file and MB/s of file bytes; the geometry-only variants leave
// the texture out, so the texture's encode and decode cost shows as the difference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/memory_file.h"
#include "graphics/image.h"
#include "graphics/processor.h"
#include "model/model_object.h"
#include "model/surface_attribute.h"

namespace {

constexpr std::uint32_t kColumns = 1000;
constexpr std::uint32_t kRows = 500; // 2 triangles per cell: 1,000,000 triangles

// Returns null as soon as a step fails; the callers turn that into a skipped benchmark. The same
// grid is built with or without the texture, so the two variants differ in the texture data and
// its flags.
std::unique_ptr<E3DModelObject> MakeModel(bool withTexture) {
    auto model = std::make_unique<E3DModelObject>();
    E3DSurfaceAttribute* surface = E3DNewSurfaceAttribute();
    if (withTexture) {
        auto* picture = new ZEKImage;
        if (picture->CreateImage(kZEKColourRGB, 1024, 1024, 32, 0) != 0) {
            return nullptr;
        }
        const ZEKImageInfo* info = picture->GetInfo();
        for (int y = 0; y < 1024; ++y) {
            // Rows are found through the stride, not through width x 4, and the offset is widened
            // before the multiplication so that it is computed at pointer size.
            std::uint8_t* row = info->pixels + static_cast<std::ptrdiff_t>(y) * info->stride;
            for (int x = 0; x < 1024; ++x) { // a smooth gradient with some texture
                // x / 4 and y / 4 map 0..1023 onto 0..255 without wrapping; the third byte stays
                // within 0..63.
                row[4 * x] = static_cast<std::uint8_t>(x / 4);
                row[4 * x + 1] = static_cast<std::uint8_t>(y / 4);
                row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
                row[4 * x + 3] = 0;
            }
        }
        if (!model->GetTextureLibrary().InsertTexture(u"grid", picture)) {
            return nullptr;
        }
        surface->flags = kSurfaceTextureMapping;
        // The surface points at the picture's own image data, so the picture has to outlive the
        // surface's use of it.
        surface->SetTexture(0, picture->GetInfo());
    }
    if (!model->GetSurfaceLibrary().InsertSurface(u"grid", surface)) {
        return nullptr;
    }
    // A grid has one more point than cells in each direction: 1001 x 501 = 501,501 points, shared
    // by neighbouring triangles.
    const std::uint32_t points = (kColumns + 1) * (kRows + 1);
    if (!model->SetVertexCount(points) || !model->SetNormalCount(points)) {
        return nullptr;
    }
    E3DVector* v = model->GetVertices();
    E3DVector* n = model->GetNormals();
    for (std::uint32_t y = 0; y <= kRows; ++y) {
        for (std::uint32_t x = 0; x <= kColumns; ++x) {
            const std::uint32_t i = y * (kColumns + 1) + x;
            // The height takes eleven steps from 0 to 1.0, so the sheet is not flat. For x = 2, y
            // = 1: 17 % 11 = 6, which gives 0.6.
            v[i] = E3DVector{static_cast<float>(x), static_cast<float>(y),
                             static_cast<float>((x * 7 + y * 3) % 11) * 0.1f, 1.0f};
            n[i] = E3DVector{0.0f, 0.0f, 1.0f, 0.0f};
        }
    }
    const std::uint32_t kind = E3D_PRIM_NORMALS | (withTexture ? E3D_PRIM_TEXTURED : 0u);
    for (std::uint32_t y = 0; y < kRows; ++y) {
        for (std::uint32_t x = 0; x < kColumns; ++x) {
            // The corners of one cell in the row-by-row point order. For x = 2, y = 1: a = 1003, b
            // = 1004, c = 2004, d = 2005.
            const std::uint32_t a = y * (kColumns + 1) + x;
            const std::uint32_t b = a + 1;
            const std::uint32_t c = a + kColumns + 1;
            const std::uint32_t d = c + 1;
            const float u0 = static_cast<float>(x % 1024);
            const float v0 = static_cast<float>(y % 1024);
            // Both triangles share the diagonal from a to d and run round the cell in the same
            // direction, so they face the same way.
            const E3DPolygonVertex t1[3] = {
                {a, a, u0, v0}, {b, b, u0 + 1, v0}, {d, d, u0 + 1, v0 + 1}};
            const E3DPolygonVertex t2[3] = {
                {a, a, u0, v0}, {d, d, u0 + 1, v0 + 1}, {c, c, u0, v0 + 1}};
            if (!model->AddPolygon(kind, surface, 3, t1) ||
                !model->AddPolygon(kind, surface, 3, t2)) {
                return nullptr;
            }
        }
    }
    return model;
}

// The bytes are copied out because the memory file ends with this function. An empty vector
// signals failure.
std::vector<std::uint8_t> WriteToMemory(E3DModelObject& model) {
    EMemoryFile file;
    if (file.Create(0) != 0 || model.WriteModelFile(&file) != 0) {
        return {};
    }
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

void BM_WriteModelFile(benchmark::State& state) {
    rtwInitializeLibrary();
    auto model = MakeModel(state.range(0) != 0);
    if (!model) {
        state.SkipWithError("model not built");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new file for each iteration, so its creation, growth and destruction are part of the
        // measured time.
        EMemoryFile file;
        if (file.Create(0) != 0 || model->WriteModelFile(&file) != 0) {
            state.SkipWithError("write failed");
            return;
        }
        bytes = file.GetLength();
        benchmark::DoNotOptimize(file.GetData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadModelFile(benchmark::State& state) {
    rtwInitializeLibrary();
    std::vector<std::uint8_t> bytes;
    {
        // The source model lives in this block alone, so it is freed before the timed loop and
        // just its bytes remain.
        auto model = MakeModel(state.range(0) != 0);
        if (!model) {
            state.SkipWithError("model not built");
            return;
        }
        bytes = WriteToMemory(*model);
    }
    if (bytes.empty()) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        // Reading starts from an empty model each time; the model's destruction also falls within
        // the iteration.
        E3DModelObject model;
        EMemoryFile file;
        // The length is passed as 32 bits, so the file must stay below 4 GiB. The vector outlives
        // the file attached to it.
        file.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (model.ReadModelFile(&file) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(model.GetVertices());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// Argument: 1 with the 1024 x 1024 texture, 0 geometry only.
BENCHMARK(BM_WriteModelFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadModelFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
