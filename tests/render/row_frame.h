#pragma once
// A frame for row-loop tests: a picture, depth image and column buffer exactly as
// large as their pixels (ASan sees any access past them), the span buffer, the row
// buffer and the row loop bound to them.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/detail/row_loop.h"
#include "render/detail/span_routines.h"

namespace rowframetest {

template <std::int32_t Width, std::int32_t Height> struct RowFrame {
    // the context's column buffer: the reset of the last pair reaches one past the row
    static constexpr std::int32_t kColumnEntries = Width + 1;

    std::unique_ptr<std::uint32_t[]> pixels{new std::uint32_t[Width * Height]};
    std::unique_ptr<std::uint32_t[]> depths{new std::uint32_t[Width * Height]};
    std::unique_ptr<std::uint32_t[]> column{new std::uint32_t[kColumnEntries]};
    std::vector<E3DSpanPair> span = std::vector<E3DSpanPair>(Width / 2 + 2);
    std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(8 + 32 * Height);
    E3DRowLoop loop{};

    // Points the loop's target, depth view (the column buffer when `substitute`) and
    // span buffer at the frame's own.
    void Bind(bool substitute) {
        loop.target.pixels = reinterpret_cast<std::uint8_t*>(pixels.get());
        loop.target.width = Width;
        loop.target.height = Height;
        loop.target.stride = Width * 4;
        loop.target.bitsPerPixel = 32;
        loop.depth = loop.target;
        loop.substituteDepth = substitute;
        if (substitute) {
            loop.depth.pixels = reinterpret_cast<std::uint8_t*>(column.get());
            loop.depth.stride = 0;
        } else {
            loop.depth.pixels = reinterpret_cast<std::uint8_t*>(depths.get());
        }
        loop.span = span.data();
    }
};

} // namespace rowframetest
