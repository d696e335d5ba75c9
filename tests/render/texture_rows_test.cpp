// The row loop of a textured opaque primitive after FuseTextureWriter (the fused
// rows routine where the family has one) draws what the rasteriser's row loop draws
// with the unfused colour stage, the opaque writer and the antialiasing step: same
// pixels, same depths, same substitute depth entries, over several rows of spans
// from one pixel up, each table under both processor masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/surface_attribute.h"
#include "render/detail/span_routines.h"
#include "render/texture_span.h"
#include "tests/render/row_frame.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::FacingPlane;
using texspantest::Hex;
using texspantest::Image;
using texspantest::kOpaqueStages;
using texspantest::MakeTexture;
using texspantest::StageCase;
using texspantest::TextureCase;

constexpr std::uint32_t kFar = 0x7F000000;
// An odd width: the last group of four pixels reaches past the row.
constexpr std::int32_t kWidth = 29;
constexpr std::int32_t kHeight = 9;

// Small and odd textures, coordinates across their edges and far outside, and one
// too wide for 16-bit texel indices (the fetch by scalar addresses).
const TextureCase kTextures[] = {
    {"one_texel", 1, 1, 0.3f, 0.6f, 0.7f, 0.0f},
    {"odd_3x5_negative", 3, 5, -4.3f, -2.2f, 0.37f, 0.002f},
    {"64_square_across_edges", 64, 64, 55.1f, 61.7f, 1.3f, -0.003f},
    {"100x37_far_negative", 100, 37, -180.6f, -75.2f, 2.6f, 0.004f},
    {"wider_than_16_bit_indices", 0x8001, 2, 32700.2f, 0.4f, 1.7f, 0.001f},
};

// An antialiasing step other than AntialiasSpanEnds: puts what it reads of the
// span's (lowered) ends beside them, the end's colour where the end pixel won its
// depth test, else a mark of its depth.
void MarkSpanEnds(E3DRowLoop& loop) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(loop.targetRow);
    const auto* depths = reinterpret_cast<const std::uint32_t*>(loop.depthRow);
    const auto mark = [&](std::int32_t end, std::int32_t beside) {
        const E3DSpanPair& pair = loop.span[(end - loop.evenLeft) >> 1];
        const auto depth = std::bit_cast<std::uint32_t>(pair.depth[end & 1]);
        pixels[beside] = depths[end] == depth ? pair.word1[end & 1] : depth ^ 0x5A5A5A5Au;
    };
    if (loop.leftX > loop.clip.left) {
        mark(loop.leftX, loop.leftX - 1);
    }
    if (loop.rightX < loop.clip.right) {
        mark(loop.rightX, loop.rightX + 1);
    }
}

// How the rows are drawn: the clip's right edge, antialiasing (AntialiasSpanEnds or
// another step), the substitute depth picture of a frame without a depth image,
// rows taken from inside the buffer, and how wide most spans are (rows of one to
// three pixels mostly share a group with their neighbour).
struct LoopCase {
    const char* name;
    std::int32_t clipRight;
    bool antialias;
    bool substitute;
    std::int32_t skipFirst; // rows of the buffer above the first row drawn
    std::int32_t widest;    // most spans have 1 to `widest` pixels
    bool otherStep;         // MarkSpanEnds in the antialiasing slot
};

constexpr LoopCase kLoops[] = {
    {"plain_rows", kWidth - 1, false, false, 0, 9, false},
    {"antialiased", kWidth - 1, true, false, 0, 9, false},
    {"clip_inside_row", kWidth - 4, true, false, 1, 9, false},
    {"no_depth_image", kWidth - 1, false, true, 0, 9, false},
    {"no_depth_image_antialiased", kWidth - 2, true, true, 2, 9, false},
    {"short_rows", kWidth - 1, false, false, 0, 3, false},
    {"short_rows_antialiased", kWidth - 3, true, false, 1, 4, false},
    {"another_antialiasing_step", kWidth - 2, true, false, 0, 9, true},
    {"another_step_short_rows", kWidth - 1, true, false, 0, 3, true},
};

struct Record {
    std::int32_t left;
    std::int32_t right;
};

using Frame = rowframetest::RowFrame<kWidth, kHeight>;

// The rasteriser's row loop over the routine slots, one step after the other.
void DrawByRowLoop(E3DRowLoop& loop, const std::uint8_t* rows, std::int32_t first,
                   std::int32_t last) {
    for (std::int32_t y = first; y <= last; ++y) {
        const ZEKRowRecord& rec = *RowBufferRecord(rows, y);
        EnterRow(loop, rec, y,
                 loop.target.pixels + static_cast<std::intptr_t>(y) * loop.target.stride,
                 loop.depth.pixels + static_cast<std::intptr_t>(y) * loop.depth.stride);
        (loop.sse ? SetUpGouraudSse : SetUpGouraudPlain)(loop, rec);
        loop.colourStage(loop);
        loop.writer(loop);
        if (loop.antialias != nullptr && rec.rightX > rec.leftX) {
            loop.antialias(loop);
        }
    }
}

// The rows as the rasteriser draws them: the rows routine when there is one.
void DrawAsRasteriser(E3DRowLoop& loop, const std::uint8_t* rows, std::int32_t first,
                      std::int32_t last) {
    if (loop.rows != nullptr) {
        loop.rows(loop, rows, first, last);
    } else {
        DrawByRowLoop(loop, rows, first, last);
    }
}

// Mostly spans of one to `widest` pixels at odd and even columns, as small polygons
// give, some across the whole row, some ending on or beyond the clip's right edge.
std::vector<Record> RandomRecords(std::mt19937& random, std::int32_t count, std::int32_t clipRight,
                                  std::int32_t widest) {
    std::vector<Record> records;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto r = random() % 8;
        std::int32_t left;
        std::int32_t right;
        if (r == 0) {
            left = static_cast<std::int32_t>(random() % 3);
            right = clipRight - static_cast<std::int32_t>(random() % 3);
        } else if (r == 1) {
            left = clipRight - static_cast<std::int32_t>(random() % 6);
            right = clipRight;
        } else {
            left = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(clipRight + 1));
            right = std::min(clipRight, left + static_cast<std::int32_t>(
                                                   random() % static_cast<std::uint32_t>(widest)));
        }
        records.push_back({left, right});
    }
    return records;
}

class TextureRows : public testing::TestWithParam<std::uint32_t> {};

INSTANTIATE_TEST_SUITE_P(Families, TextureRows, testing::ValuesIn(zektest::kProcessorMasks),
                         [](const testing::TestParamInfo<std::uint32_t>& param) {
                             return zektest::MaskName(param.param);
                         });

TEST_P(TextureRows, FusedRowsDrawAsTheRowLoop) {
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    const E3DSpanFamily& family = sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    std::mt19937 random(20261216);
    for (const TextureCase& tc : kTextures) {
        Image texture = MakeTexture(tc.width, tc.height, false,
                                    [&](int, int) { return static_cast<std::uint32_t>(random()); });
        Image glow = MakeTexture((tc.width + 1) / 2, tc.height, false,
                                 [&](int, int) { return static_cast<std::uint32_t>(random()); });
        for (const StageCase& sc : kOpaqueStages) {
            for (const LoopCase& lc : kLoops) {
                SCOPED_TRACE(testing::Message() << tc.name << " flags " << Hex(sc.flags)
                                                << (sc.emission ? " emission " : " ") << lc.name);
                E3DRenderContext rc{};
                rc.cx = 3.5f;
                rc.cy = 4.25f;
                rc.d = texspantest::kDistance;
                E3DRenderPrimitive primitive{};
                primitive.texture = texture.get();
                primitive.emission = sc.emission ? glow.get() : nullptr;
                primitive.emissionDegree = 100;
                FacingPlane(primitive, tc.u0, tc.v0, tc.step);
                primitive.du.z = tc.tilt;

                Frame expected;
                E3DRowLoop& loop = expected.loop;
                bool drawNothing = true;
                ASSERT_EQ(LoadTextureRegisters(loop, rc, primitive, &drawNothing), 0);
                ASSERT_FALSE(drawNothing);
                loop.sse = sse;
                loop.cx = rc.cx;
                loop.cy = rc.cy;
                loop.d = rc.d;
                loop.clip = ZEKRect{0, 0, lc.clipRight, kHeight - 1};
                loop.antialias =
                    lc.antialias ? (lc.otherStep ? &MarkSpanEnds : &AntialiasSpanEnds) : nullptr;
                loop.fogFactor = 0.0f;
                loop.colourStage =
                    ChooseTextureColourStage(sse, false, sc.flags, false, sc.emission);
                loop.writer = family.opaque;
                loop.rows = nullptr;
                expected.Bind(lc.substitute);

                auto* header = RowBufferHeader(expected.rows.data());
                header->y0 = 0;
                header->y1 = kHeight - 1;
                const std::vector<Record> records =
                    RandomRecords(random, kHeight, lc.clipRight, lc.widest);
                for (std::int32_t y = 0; y < kHeight; ++y) {
                    const std::uint32_t words[4] = {static_cast<std::uint32_t>(random()) & 0xFFFFFF,
                                                    static_cast<std::uint32_t>(random()) & 0xFFFFFF,
                                                    static_cast<std::uint32_t>(random()) & 0xFFFFFF,
                                                    static_cast<std::uint32_t>(random()) &
                                                        0xFFFFFF};
                    *RowBufferRecord(expected.rows.data(), y) = {
                        records[y].left,  static_cast<std::int32_t>(random() & 0xFFFF),
                        records[y].right, static_cast<std::int32_t>(random() & 0xFFFF),
                        words[0],         words[1],
                        words[2],         words[3]};
                }

                // the depths the stage computes on each row, to put equal, nearer and
                // farther ones in the depth image
                for (std::int32_t y = 0; y < kHeight; ++y) {
                    const ZEKRowRecord& rec = *RowBufferRecord(expected.rows.data(), y);
                    std::vector<E3DSpanPair> probe(kWidth / 2 + 2);
                    E3DRowLoop probing = loop;
                    probing.substituteDepth = false;
                    EnterRow(probing, rec, y, nullptr, nullptr);
                    probing.span = probe.data();
                    probing.colourStage(probing);
                    for (std::int32_t x = 0; x < kWidth; ++x) {
                        const std::int32_t i = x - probing.evenLeft;
                        const bool covered = i >= 0 && x < probing.evenRight;
                        const auto z = covered
                                           ? std::bit_cast<std::uint32_t>(probe[i / 2].depth[i & 1])
                                           : kFar;
                        const std::uint32_t choices[] = {kFar, 0u, z, z + 1, z - 1, 0xBF800000u};
                        expected.depths[y * kWidth + x] = choices[random() % 6];
                        expected.pixels[y * kWidth + x] = static_cast<std::uint32_t>(random());
                    }
                }
                for (std::int32_t x = 0; x < Frame::kColumnEntries; ++x) {
                    expected.column[x] = 0x12345678;
                }

                Frame actual;
                std::copy_n(expected.pixels.get(), kWidth * kHeight, actual.pixels.get());
                std::copy_n(expected.depths.get(), kWidth * kHeight, actual.depths.get());
                std::copy_n(expected.column.get(), Frame::kColumnEntries, actual.column.get());
                actual.rows = expected.rows;
                actual.loop = loop;
                actual.Bind(lc.substitute);
                FuseTextureWriter(actual.loop);
                // the SSE family has a rows routine for every one of these stages
                EXPECT_EQ(actual.loop.rows != nullptr, sse);

                const std::int32_t first = lc.skipFirst;
                const std::int32_t last = kHeight - 1 - lc.skipFirst / 2;
                DrawByRowLoop(loop, expected.rows.data(), first, last);
                DrawAsRasteriser(actual.loop, actual.rows.data(), first, last);
                for (std::int32_t i = 0; i < kWidth * kHeight; ++i) {
                    ASSERT_EQ(Hex(actual.pixels[i]), Hex(expected.pixels[i]))
                        << "pixel (" << i % kWidth << ", " << i / kWidth << ")";
                    ASSERT_EQ(Hex(actual.depths[i]), Hex(expected.depths[i]))
                        << "depth (" << i % kWidth << ", " << i / kWidth << ")";
                }
                for (std::int32_t x = 0; x < Frame::kColumnEntries; ++x) {
                    ASSERT_EQ(Hex(actual.column[x]), Hex(expected.column[x])) << "column " << x;
                }
            }
        }
    }
}

// Rows wider than the Gouraud reciprocal table (1024 columns and more) take the
// same colour steps in the fused rows as in the row loop, with and without the
// antialiasing step.
TEST_P(TextureRows, WideRowsStepTheirColoursAsTheRowLoop) {
    constexpr std::int32_t kWide = 1500;
    constexpr std::int32_t kRows = 3;
    using WideFrame = rowframetest::RowFrame<kWide, kRows>;
    const bool sse = (GetParam() & RTW_PROCESSOR_SSE) != 0;
    const E3DSpanFamily& family = sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    std::mt19937 random(20261217);
    Image texture =
        MakeTexture(64, 64, false, [&](int, int) { return static_cast<std::uint32_t>(random()); });
    const Record spans[kRows] = {{0, kWide - 1}, {3, 1026}, {6, 1400}};
    for (const bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialiased" : "plain rows");
        E3DRenderContext rc{};
        rc.d = texspantest::kDistance;
        E3DRenderPrimitive primitive{};
        primitive.texture = texture.get();
        FacingPlane(primitive, -700.3f, 2.6f, 0.37f);
        WideFrame expected;
        E3DRowLoop& loop = expected.loop;
        bool drawNothing = true;
        ASSERT_EQ(LoadTextureRegisters(loop, rc, primitive, &drawNothing), 0);
        loop.sse = sse;
        loop.d = rc.d;
        loop.clip = ZEKRect{0, 0, kWide - 1, kRows - 1};
        loop.antialias = antialias ? &AntialiasSpanEnds : nullptr;
        loop.colourStage = ChooseTextureColourStage(
            sse, false, kSurfaceTiling | kSurfaceInterpolation, false, false);
        loop.writer = family.opaque;
        expected.Bind(false);
        auto* header = RowBufferHeader(expected.rows.data());
        header->y0 = 0;
        header->y1 = kRows - 1;
        for (std::int32_t y = 0; y < kRows; ++y) {
            // colours far apart at the ends: steps of several units per hundred pixels
            *RowBufferRecord(expected.rows.data(), y) = {spans[y].left, 0x1234,   spans[y].right,
                                                         0xABCD,        0x10F020, 0x00FF00,
                                                         0xF010E0,      0x3000C0};
        }
        std::fill_n(expected.pixels.get(), kWide * kRows, 0x00808080u);
        std::fill_n(expected.depths.get(), kWide * kRows, kFar);
        WideFrame actual;
        std::copy_n(expected.pixels.get(), kWide * kRows, actual.pixels.get());
        std::copy_n(expected.depths.get(), kWide * kRows, actual.depths.get());
        actual.rows = expected.rows;
        actual.loop = loop;
        actual.Bind(false);
        FuseTextureWriter(actual.loop);

        DrawByRowLoop(loop, expected.rows.data(), 0, kRows - 1);
        DrawAsRasteriser(actual.loop, actual.rows.data(), 0, kRows - 1);
        for (std::int32_t i = 0; i < kWide * kRows; ++i) {
            ASSERT_EQ(Hex(actual.pixels[i]), Hex(expected.pixels[i]))
                << "pixel (" << i % kWide << ", " << i / kWide << ")";
            ASSERT_EQ(Hex(actual.depths[i]), Hex(expected.depths[i]))
                << "depth (" << i % kWide << ", " << i / kWide << ")";
        }
    }
}

} // namespace
