// Reading speed of the description tree on a document shaped like a Shade text
// export (nested parts, many small elements with numeric attributes, one long
// hexadecimal picture text), beside pugixml on the same bytes when it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/description.h"
#include "foundation/stream_buffer.h"

#ifdef ZEK_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// 20,971,520 bytes. This is a threshold, not a limit: the part that crosses it is still finished.
constexpr std::size_t kTargetBytes = 20u << 20;

// A deterministic document of about kTargetBytes in UTF-8 with entity-mode values.
const std::string& ShadeDocument() {
    // The lambda runs once, on the first call, and later calls return the same string, so each
    // reader gets the same bytes.
    static const std::string doc = [] {
        std::string s;
        // The extra megabyte takes the last part and the closing tags, which pass the target,
        // without another reallocation.
        s.reserve(kTargetBytes + (1u << 20));
        char line[256];
        s += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<shade>\n <part>\n";
        // The entities make the reader decode an attribute value; this one stands for <body> &
        // arms.
        s += "  <string string=\"&lt;body&gt; &amp; arms\"/>\n";
        s += "  <master_surface>\n   <string string=\"skin\"/>\n   <surface>\n";
        s += "    <aux no_shading=\"0\"/>\n    <base_color rgb=\"1 0.5 0.25\"/>\n";
        s += "    <unknown>\n     <pixels>\n      <rect rectangle=\"0 0 512 512\"/>\n";
        // The size is in bytes, two hexadecimal digits each: the 4,194,304 digits below make
        // 2,097,152.
        s += "      <rle size=\"2097152\">";
        std::uint32_t seed = 12345;
        static const char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 4 << 20; ++i) { // 4 MB of hexadecimal text
            // The multiplication wraps at 32 bits, as such a generator needs. The digit is taken
            // from bits 16 to 19 because the lowest bits repeat after very few steps.
            seed = seed * 1103515245u + 12345u;
            s += kHex[(seed >> 16) & 15];
        }
        s += "</rle>\n     </pixels>\n    </unknown>\n   </surface>\n  </master_surface>\n";
        int part = 0;
        // The hexadecimal text already counts towards the target, so the parts fill only the
        // remaining 16 MB or so.
        while (s.size() < kTargetBytes) {
            // The part element opened here stays open until the text after the faces closes it.
            std::snprintf(line, sizeof line,
                          "  <part>\n   <string string=\"part%d\"/>\n   <joint>\n"
                          "    <type int=\"3\"/>\n    <points><point vec3=\"%d.5 2.25 -3\"/>"
                          "<point vec3=\"1 2 3\"/></points>\n   </joint>\n",
                          part, part);
            s += line;
            s += "   <transformation mat4=\"1 0 0 0 0 1 0 0 0 0 1 0 12.5 -3.25 7 1\"/>\n";
            s += "   <polygon_mesh>\n    <int int=\"0\"/>\n    <vertices>\n";
            for (int v = 0; v < 64; ++v) {
                std::snprintf(line, sizeof line,
                              "     <vertex><position vec3=\"%d.125 %d.5 -%d.75\"/><skin>"
                              "<joint_specifier><int int=\"0\"/><int int=\"%d\"/>"
                              "</joint_specifier><weight float=\"0.5\"/></skin></vertex>\n",
                              v, part % 100, v * 3, part % 7);
                s += line;
            }
            s += "    </vertices>\n    <faces>\n";
            // Each face takes vertices f, f + 1 and f + 2, so 62 faces reach index 63, the last of
            // the 64 vertices.
            for (int f = 0; f < 62; ++f) {
                std::snprintf(line, sizeof line,
                              "     <face><vertex_number int=\"%d\"/><vertex_number int=\"%d\"/>"
                              "<vertex_number int=\"%d\"/><uvdistance vec3=\"0.%d 0.5 0\"/>"
                              "<uvdistance vec3=\"0.25 0.%d 0\"/><uvdistance vec3=\"1 0 0\"/>"
                              "</face>\n",
                              f, f + 1, f + 2, f, f);
                s += line;
            }
            s += "    </faces>\n    <flags smooth_edges=\"1\"/>\n"
                 "    <threshold float=\"60\"/>\n   </polygon_mesh>\n  </part>\n";
            ++part;
        }
        s += " </part>\n</shade>\n";
        return s;
    }();
    return doc;
}

// Times the parse and the child count. Filling the buffer, creating the root and deleting the tree
// happen while the clock is paused, so the cost of freeing many small nodes does not hide the
// reading speed.
void BM_DescriptionReadFromBuffer(benchmark::State& state) {
    const std::string& doc = ShadeDocument();
    for (auto _ : state) {
        state.PauseTiming();
        EStreamBuffer buffer;
        // Each pass fills a new buffer, so every read starts at the first byte of the document.
        buffer.Write(doc.data(), static_cast<std::uint32_t>(doc.size()));
        auto* root = new EDescription;
        state.ResumeTiming();
        if (root->ReadFromBuffer(buffer, kDescriptionEntityMode, 1) != kbxErrorSuccess) {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(root->GetChildCount());
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
// Wall-clock time, rather than processor time, sets the iteration count and the reported rate.
BENCHMARK(BM_DescriptionReadFromBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZEK_HAVE_PUGIXML
// The counterpart on the same string. load_buffer parses a private copy and leaves the shared
// document intact for the next pass; that copy is part of the measured time, while deleting the
// tree is not.
void BM_PugixmlLoadBuffer(benchmark::State& state) {
    const std::string& doc = ShadeDocument();
    for (auto _ : state) {
        auto* xml = new pugi::xml_document;
        const pugi::xml_parse_result r = xml->load_buffer(doc.data(), doc.size());
        // The result converts to true only when the parse status is ok.
        if (!r) {
            state.SkipWithError("pugixml failed");
        }
        benchmark::DoNotOptimize(xml->first_child());
        state.PauseTiming();
        delete xml;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PugixmlLoadBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
