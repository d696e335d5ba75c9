#pragma once
// The surface a window paints pictures onto. Frame presentation describes a picture
// as a bottom-up bitmap (rows stored from the bottom of the picture up, as Windows
// bitmaps are) and asks the target to copy a rectangle of it, at its own size or
// stretched. The viewer implements the target with QPainter; tests and the
// command-line tool use MemoryPresentationTarget.
#include <cstdint>
#include <vector>

namespace platform {

// A picture as the target reads it. Row r of the picture as displayed (0 = top) is
// stored at bits + (height - 1 - r) * rowBytes.
struct PresentationBitmap {
    const std::uint8_t* bits;
    std::int32_t width;           // pixels per stored row
    std::int32_t height;          // rows
    std::int32_t bitsPerPixel;    // 1, 4, 8 (palette), 16 (5:5:5), 24, 32 (blue, green, red, x)
    std::int32_t rowBytes;        // distance between stored rows
    const std::uint32_t* palette; // 0x00RRGGBB entries for up to 8 bits, or null
    std::int32_t paletteCount;    // at most 256
};

class PresentationTarget {
public:
    virtual ~PresentationTarget() = default;
    // Copies the w x h rectangle at (sx, sy) of the displayed bitmap to (x, y).
    // Parts outside the bitmap or the target are left out.
    virtual void Blit(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      const PresentationBitmap& bitmap, std::int32_t sx, std::int32_t sy) = 0;
    // Scales the sw x sh rectangle at (sx, sy) of the displayed bitmap onto the
    // w x h rectangle at (x, y).
    virtual void Stretch(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                         const PresentationBitmap& bitmap, std::int32_t sx, std::int32_t sy,
                         std::int32_t sw, std::int32_t sh) = 0;
};

// A target that is a picture in memory: width x height pixels 0x00RRGGBB, top row
// first, initially 0. Stretching takes the nearest source pixel.
class MemoryPresentationTarget : public PresentationTarget {
public:
    MemoryPresentationTarget(std::int32_t width, std::int32_t height);

    void Blit(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
              const PresentationBitmap& bitmap, std::int32_t sx, std::int32_t sy) override;
    void Stretch(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                 const PresentationBitmap& bitmap, std::int32_t sx, std::int32_t sy,
                 std::int32_t sw, std::int32_t sh) override;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // The pixel at (x, y); 0 outside.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    // How many Blit and Stretch calls arrived.
    int blitCount() const { return blits_; }
    int stretchCount() const { return stretches_; }

private:
    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint32_t> pixels_;
    int blits_ = 0;
    int stretches_ = 0;
};

// The colour 0x00RRGGBB of the displayed bitmap's pixel (x, y), or false outside it.
bool ReadPresentationPixel(const PresentationBitmap& bitmap, std::int32_t x, std::int32_t y,
                           std::uint32_t* colour);

} // namespace platform
