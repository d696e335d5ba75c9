// The row loop's finishing steps shared by both routine families: edge
// antialiasing of the span ends and the fog of planes.
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

std::uint32_t Channel(std::uint32_t word, int i) {
    return (word >> (8 * i)) & 0xFF;
}

// c + (((target - c) * weight) >> shift) per channel, flooring.
std::uint32_t MoveTowards(std::uint32_t from, std::uint32_t target, std::int32_t weight,
                          int shift) {
    const std::int32_t whole = 1 << shift;
    if (weight >= 0 && weight <= whole) {
        // The same as (c * (whole - weight) + target * weight) >> shift, whose terms
        // are never negative and whose sum stays below 2^16: two channels at a time
        // in the 16-bit halves of a word.
        const auto keep = static_cast<std::uint32_t>(whole - weight);
        const auto take = static_cast<std::uint32_t>(weight);
        constexpr std::uint32_t kEven = 0x00FF00FF;
        const std::uint32_t even = ((from & kEven) * keep + (target & kEven) * take) >> shift;
        const std::uint32_t odd = ((from >> 8 & kEven) * keep + (target >> 8 & kEven) * take)
                                  << (8 - shift);
        return (even & kEven) | (odd & ~kEven);
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<std::int32_t>(Channel(from, i));
        const auto t = static_cast<std::int32_t>(Channel(target, i));
        // the difference is at most 255 in size and the weight below 256: no overflow
        const std::int32_t moved = c + (((t - c) * weight) >> shift);
        out |= (static_cast<std::uint32_t>(moved) & 0xFF) << (8 * i);
    }
    return out;
}

} // namespace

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
