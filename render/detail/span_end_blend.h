#pragma once
// Moving a pixel's channels towards a colour by a weight: the blend of the edge
// antialiasing step (shift 8) and of plane fog (shift 7), shared by that step and
// the fused textured rows, which soften their span ends themselves.
#include <cstdint>

namespace render::detail {

// c + (((target - c) * weight) >> shift) per channel (all four bytes), flooring.
inline std::uint32_t MoveTowards(std::uint32_t from, std::uint32_t target, std::int32_t weight,
                                 int shift) {
    const std::int32_t whole = 1 << shift;
    if (weight >= 0 && weight <= whole) [[likely]] {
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
        const auto c = static_cast<std::int32_t>((from >> (8 * i)) & 0xFF);
        const auto t = static_cast<std::int32_t>((target >> (8 * i)) & 0xFF);
        // the difference is at most 255 in size and the weight below 256: no overflow
        const std::int32_t moved = c + (((t - c) * weight) >> shift);
        out |= (static_cast<std::uint32_t>(moved) & 0xFF) << (8 * i);
    }
    return out;
}

} // namespace render::detail
