#pragma once
// Shared end of GetPrimitiveBounds: the points' extremes to a pixel rectangle.
#include <cmath>
#include <cstdint>

#include "graphics/image_info.h"

namespace render::detail {

inline std::int32_t PixelOf(float f) {
    const float p = std::floor(f);
    if (!(p > -2147483648.0f)) {
        return INT32_MIN;
    }
    return p < 2147483520.0f ? static_cast<std::int32_t>(p) : 2147483520;
}

} // namespace render::detail
