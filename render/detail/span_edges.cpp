// The row loop's finishing steps shared by both routine families: edge
// antialiasing of the span ends and the fog of planes.
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/detail/span_end_blend.h"
#include "render/detail/span_routines.h"

using render::detail::MoveTowards;

void AntialiasSpanEnds(E3DRowLoop& loop) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(loop.targetRow);
    const auto* depths = reinterpret_cast<const std::uint32_t*>(loop.depthRow);
    // Only where the span's end pixel won its depth test does the edge lie on top.
    auto won = [&](std::int32_t x, std::uint32_t* colour) {
        const E3DSpanPair& pair = loop.span[(x - loop.evenLeft) >> 1];
        *colour = pair.word1[x & 1];
        return depths[x] == std::bit_cast<std::uint32_t>(pair.depth[x & 1]);
    };
    std::uint32_t colour = 0;
    if (loop.leftX > loop.clip.left && won(loop.leftX, &colour)) {
        const std::int32_t weight = (0xFFFF - loop.leftFraction) >> 8;
        pixels[loop.leftX - 1] = MoveTowards(pixels[loop.leftX - 1], colour, weight, 8);
    }
    if (loop.rightX < loop.clip.right && loop.rightX >= loop.leftX && won(loop.rightX, &colour)) {
        const std::int32_t weight = loop.rightFraction >> 8;
        pixels[loop.rightX + 1] = MoveTowards(pixels[loop.rightX + 1], colour, weight, 8);
    }
}

void FogPlaneSpan(E3DRowLoop& loop) {
    const float factor = loop.fogFactor;
    const std::uint32_t fog = loop.fogColour;
    E3DSpanPair* pair = loop.span;
    for (std::int32_t x = loop.evenLeft; x < loop.evenRight; x += 2, ++pair) {
        for (int p = 0; p < 2; ++p) {
            const float h = factor * pair->depth[p];
            if (std::isnan(h) || h < 0.5f) {
                continue; // rounds to 0 or below: no fog
            }
            if (h >= 255.5f) {
                pair->word1[p] = fog; // rounds above 255: all fog
                continue;
            }
            const auto level = static_cast<std::int32_t>(std::lrint(h));
            if (level <= 0) {
                continue;
            }
            if (level > 255) {
                pair->word1[p] = fog;
                continue;
            }
            pair->word1[p] = MoveTowards(fog, pair->word1[p], (256 - level) >> 1, 7);
        }
    }
}
