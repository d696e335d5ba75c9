// Importing a large X file: a 500 x 500 grid (251,001 vertices with normals,
// 500,000 triangles, one material), written the way common exporters write it,
// imported from memory. Reported as milliseconds per file and MB/s of text. The
// frames variant puts the same mesh into a frame with a matrix, so the transform
// of every vertex and normal shows as the difference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/memory_file.h"
#include "graphics/processor.h"
#include "import/xfile_importer.h"

namespace {

constexpr std::uint32_t kCells = 500;

// Appends `prefix`, the count and ";\n".
void Append(std::string& text, const char* prefix, std::uint32_t count) {
    text += prefix;
    text += std::to_string(count);
    text += ";\n";
}

// The material comes first so that the mesh can refer to it by name later. The optional frame is
// opened before the mesh and closed after it, leaving the mesh text identical in both variants.
std::string MakeText(bool inFrame) {
    std::string text =
        "xof 0303txt 0032\nMaterial grid {\n 1.000000;1.000000;1.000000;1.000000;;\n"
        " 0.000000;\n 0.000000;0.000000;0.000000;;\n 0.000000;0.000000;0.000000;;\n}\n";
    if (inFrame) {
        // A quarter turn about z and a shift: with row vectors, the point (1, 0, 0) goes to (5, 7,
        // 7).
        text += "Frame root {\n FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 5,6,7,1;; }\n";
    }
    const std::uint32_t side = kCells + 1;
    const std::uint32_t points = side * side;
    const std::uint32_t faces = kCells * kCells * 2;
    char line[96];
    Append(text, "Mesh grid {\n ", points);
    for (std::uint32_t i = 0; i < points; ++i) {
        // x runs from -78.1 to 78.15 along a row, y falls from 78.1 to -78.15 over the rows, and z
        // cycles through 13 heights from 0 to 0.75. A comma follows each vertex but the last,
        // whose semicolon closes the list.
        std::snprintf(line, sizeof(line), "%.4f;%.4f;%.4f;%s\n", (i % side) * 0.3125 - 78.1,
                      (i / side) * -0.3125 + 78.1, ((i * 7) % 13) * 0.0625,
                      i + 1 < points ? "," : ";");
        text += line;
    }
    Append(text, " ", faces);
    // Kept apart because the text is used twice: normals are numbered like the vertices, so the
    // faces of MeshNormals are the same index triples.
    std::string triangles;
    for (std::uint32_t y = 0; y < kCells; ++y) {
        for (std::uint32_t x = 0; x < kCells; ++x) {
            // The first corner of the cell. For cell 0 the triangles are 0,1,501 and 1,502,501,
            // sharing the edge from 1 to 501.
            const std::uint32_t a = y * side + x;
            const bool last = y + 1 == kCells && x + 1 == kCells;
            std::snprintf(line, sizeof(line), "3;%u,%u,%u;,\n3;%u,%u,%u;%s\n", a, a + 1, a + side,
                          a + 1, a + side + 1, a + side, last ? ";" : ",");
            triangles += line;
        }
    }
    text += triangles;
    Append(text, " MeshMaterialList {\n  1;\n  ", faces);
    for (std::uint32_t i = 0; i < faces; ++i) {
        text += i + 1 < faces ? "0,\n" : "0;\n";
    }
    Append(text, "  {grid}\n }\n MeshNormals {\n  ", points);
    for (std::uint32_t i = 0; i < points; ++i) {
        text +=
            i + 1 < points ? "0.000000;0.000000;1.000000;,\n" : "0.000000;0.000000;1.000000;;\n";
    }
    Append(text, "  ", faces);
    text += triangles;
    text += " }\n}\n";
    if (inFrame) {
        text += "}\n";
    }
    return text;
}

// One model and one importer serve all iterations, so the count check also requires that an import
// replaces the previous triangles; if they added up, the second pass would fail.
void ImportGrid(benchmark::State& state, bool inFrame) {
    rtwInitializeLibrary();
    const std::string text = MakeText(inFrame);
    E3DModelObject model;
    EXFileImporter importer(&model, inFrame);
    for (auto _ : state) {
        EMemoryFile file;
        file.Attach(text.data(), static_cast<std::uint32_t>(text.size()));
        if (importer.Import(&file) != kbxErrorSuccess || model.GetPrimitiveCount() != 500000) {
            state.SkipWithError("import failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ImportGrid(benchmark::State& state) {
    ImportGrid(state, false);
}
void BM_ImportGridInFrame(benchmark::State& state) {
    ImportGrid(state, true);
}

BENCHMARK(BM_ImportGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportGridInFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
