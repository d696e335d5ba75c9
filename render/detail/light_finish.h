#pragma once
// The integer end of LightVertex, shared by both families: fog, transparency and the
// final clamp. Channel order blue, green, red.
#include <cmath>
#include <cstdint>

#include "render/render_context.h"

namespace render::detail {

inline constexpr float kRoundLimit = 1073741824.0f; // 2^30: far beyond any colour

// Round to nearest (ties to even, the processor's mode), saturating; NaN gives the
// low limit, as the SSE routine's max/min sequence does.
inline std::int32_t RoundSaturated(float f) {
    f = f > -kRoundLimit ? f : -kRoundLimit;
    f = f < kRoundLimit ? f : kRoundLimit;
    return static_cast<std::int32_t>(std::nearbyint(f));
}

inline std::int32_t Channel(std::uint32_t word, int c) {
    return static_cast<std::int32_t>((word >> (8 * c)) & 0xFF);
}

// Fog, transparency and clamp of lit channels w0 (multiplier), w1 (added colour).
inline void FinishLitPair(const E3DRenderContext* rc, const E3DSurfaceAttribute* s,
                          const E3DVector* p, float g, float pp, std::int32_t w0[3],
                          std::int32_t w1[3], E3DColourPair* pair) {
    const auto& l = rc->lights;
    if (l.fogScale != 0.0f) {
        const std::int32_t q = RoundSaturated(p->z * l.fogScale);
        if (q >= 256) {
            for (int c = 0; c < 3; ++c) {
                w1[c] = Channel(l.fogColour, c);
                w0[c] = 0;
            }
        } else if (q > 0) {
            for (int c = 0; c < 3; ++c) {
                w1[c] += ((Channel(l.fogColour, c) - w1[c]) * q) >> 8;
                w0[c] = (w0[c] * (256 - q)) >> 8;
            }
        }
    }
    const bool textured = (s->flags & kSurfaceTextureMapping) != 0;
    if (!textured || s->transparencyDepth != 0) {
        std::int64_t t = s->transparency;
        if (s->transparencyDepth != 0) {
            const float ratio = std::fabs(g) / std::sqrt(pp);
            t += RoundSaturated(ratio * ratio * static_cast<float>(s->transparencyDepth));
        }
        if (t > 0) {
            const std::int64_t o = t < 256 ? 256 - t : 0;
            for (int c = 0; c < 3; ++c) {
                w1[c] = static_cast<std::int32_t>((w1[c] * o) >> 8);
                w0[c] = textured ? static_cast<std::int32_t>((w0[c] * o) >> 8)
                                 : static_cast<std::int32_t>((((w0[c] - 256) * o) >> 8) + 256);
            }
        }
    }
    std::uint32_t out0 = 0;
    std::uint32_t out1 = 0;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t a = w0[c] < 0 ? 0 : (w0[c] > 255 ? 255 : w0[c]);
        const std::int32_t b = w1[c] < 0 ? 0 : (w1[c] > 255 ? 255 : w1[c]);
        out0 |= static_cast<std::uint32_t>(a) << (8 * c);
        out1 |= static_cast<std::uint32_t>(b) << (8 * c);
    }
    *pair = {out0, out1};
}

// The transparency that ModulatePrimitive combines: 0 keeps `current`.
inline std::int32_t CombineTransparency(std::int32_t current, std::int32_t t) {
    if (current > 256 || t > 256) {
        return 256;
    }
    const std::int64_t product =
        static_cast<std::int64_t>(current - 256) * static_cast<std::int64_t>(t - 256) + 128;
    return static_cast<std::int32_t>(256 - (product >> 8));
}

} // namespace render::detail
