#pragma once
// Frame presentation: clearing the frame and depth images before each frame, and
// copying an image (or a rectangle of it) onto a window's presentation target.
#include <cstdint>

#include "graphics/image_info.h"
#include "platform/presentation_target.h"

// Fills every pixel of a full image with `value` (8 bits: its low byte; 16 bits: its
// low word; 24 bits: its three low bytes; 32 bits: the word). Returns 0, or 1 (image
// unchanged) for a view, a null image or another depth. With the SSE family and
// 16-byte aligned rows, whole rows including their padding are written with
// non-temporal stores.
[[nodiscard]] std::int32_t FillImage(ZEKImageInfo* image, std::uint32_t value);

// Copies `image` onto `target` at (x, y): the rectangle `rect` (inclusive; null: the
// whole image), at its own size, or scaled to `size` when one is given and differs.
// The picture is handed over as a bottom-up bitmap starting at the row lowest in
// memory, as Windows presents it: an image stored top row first (positive stride)
// therefore appears upside down; frames meant for the screen are flipped first
// (FlipImageRows). An empty rectangle draws nothing. Returns 0.
std::int32_t DrawImageToDC(platform::PresentationTarget* target, const ZEKImageInfo* image,
                           std::int32_t x, std::int32_t y, const ZEKSize* size,
                           const ZEKRect* rect);
