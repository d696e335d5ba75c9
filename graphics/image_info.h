#pragma once
// ZEKImageInfo: the plain record that describes every picture of the system (where
// the pixels are and how they are laid out), and the image routines that create,
// view, flip, read, write and convert pictures.
//
// Pixel bytes are blue, green, red, alpha; colour words are 0x00RRGGBB. A full image
// (kind tag 72) is one 16-byte aligned block from the image heap holding the record,
// its row table, its palette (up to 8 bits per pixel) and its rows; every row starts
// on a 16-byte boundary, holds whole 16-byte units, and one spare row follows the
// last one. A view (kind tag 48) only points into another picture and must not
// outlive it.
#include <cstdint>

// Kind tags: the record continues with the full-image members only at 72 or more.
inline constexpr std::uint32_t kZEKImageKindFull = 72;
inline constexpr std::uint32_t kZEKImageKindView = 48;

// Format word: low 24 bits the colour type, high bits flags.
inline constexpr std::uint32_t kZEKColourTypeMask = 0x00FFFFFF;
inline constexpr std::uint32_t kZEKColourRGB = 1;  // B, G, R (, A); 16 bits are 5:5:5
inline constexpr std::uint32_t kZEKColourGrey = 2; // one intensity per pixel
inline constexpr std::uint32_t kZEKColourYUV = 4;  // Y, U (Cb + 128), V (Cr + 128)
inline constexpr std::uint32_t kZEKColourHSB = 6;  // brightness, saturation, hue (0..255)
inline constexpr std::uint32_t kZEKFormatPalette = 0x01000000;   // pixels are palette indices
inline constexpr std::uint32_t kZEKFormatKeyColour = 0x02000000; // key colour is transparent
inline constexpr std::uint32_t kZEKFormatAlpha = 0x04000000;     // 4th byte of a 32-bit pixel

// Creation flags of a full image.
inline constexpr std::uint32_t kZEKImageDIBSection = 0x1; // pixels are a DIB section

struct ZEKImageInfo {
    std::uint32_t kind;        // 72 full image, 48 view or caller-filled record
    std::uint32_t format;      // pixel format word
    std::uint32_t reserved;    // 0
    std::uint8_t* pixels;      // top row of the picture as seen
    std::uint32_t* palette;    // entries blue, green, red, 0; or null
    std::int32_t paletteCount; // number of palette entries
    std::int32_t width;        // pixels per row
    std::int32_t height;       // rows
    std::int32_t bitsPerPixel; // 1, 4, 8, 16, 24 or 32
    std::int32_t stride;       // bytes from one row to the next one down; < 0 bottom-up
    std::int32_t size;         // bytes covered; its sign follows the stride
    std::uint32_t keyColour;   // pixel value that is transparent with the key flag
    // Members of a full image only (kind tag 72).
    std::uint32_t creationFlags; // kZEKImageDIBSection
    void* deviceContext;         // with the DIB flag only; never on this platform
    void* dibSection;            // with the DIB flag only; never on this platform
    std::uint8_t** rowTable;     // one row address per row, top row first
    std::int32_t widthMask;      // 2^k - 1, largest 2^k <= width + 1
    std::int32_t heightMask;     // 2^k - 1, largest 2^k <= height + 1
};

// Inclusive rectangle: left, top, right, bottom.
struct ZEKRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Rectangle as position and size (the form of transfer results and views).
struct ZEKTransferRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

struct ZEKPoint {
    std::int32_t x;
    std::int32_t y;
};

struct ZEKSize {
    std::int32_t width;
    std::int32_t height;
};

// Creates a full image: width or height below 1 become 1; rows top row first,
// palette (up to 8 bits) a grey ramp, pixels zero. The DIB-section flag falls back
// to plain memory on this platform (the flag is cleared in the record). The caller
// owns the result and frees it with DeleteImageBuffer. Returns null when the sizes
// do not fit in a 32-bit block or memory runs out.
ZEKImageInfo* CreateImageBuffer(std::uint32_t format, std::int32_t width, std::int32_t height,
                                std::int32_t bitsPerPixel, std::uint32_t flags);

// Frees a full image. Returns 0, or 1 (and frees nothing) when the record is null,
// not 16-byte aligned or not a full image.
[[nodiscard]] std::int32_t DeleteImageBuffer(ZEKImageInfo* info);

// A new full image with the source's format, size, depth, row order, palette, key
// colour and pixels (alpha bytes included), created with `flags`. The caller owns it (DeleteImageBuffer). Null when
// the source is null or memory runs out.
ZEKImageInfo* DuplicateImageBuffer(const ZEKImageInfo* source, std::uint32_t flags);

// Fills `view` (kind tag 48) with a view onto `rect` (left, top, width, height) of
// `source`, cut at the source's edges. Returns 0, or 1 (view unchanged) when nothing
// of the rectangle lies in the source. The view borrows the source's pixels.
[[nodiscard]] std::int32_t MakeImageView(ZEKImageInfo* view, const ZEKImageInfo* source,
                                         const ZEKTransferRect& rect);

// Reverses the order in which the rows are seen (pixels stay where they are);
// rebuilds a full image's row table. Twice restores the record.
void FlipImageRows(ZEKImageInfo* info);

// The raw pixel at (x, y): palette index, 16-bit word, 0x00RRGGBB (24 bits) or the
// 32-bit word. 0 outside the image or for an unsupported depth.
std::uint32_t GetImagePixel(const ZEKImageInfo* info, std::int32_t x, std::int32_t y);

// Stores the raw pixel (the low bits of `value` for the depth). Returns 0, or 1
// outside the image or for an unsupported depth. 1- and 4-bit pixels keep the
// other bits of their byte.
[[nodiscard]] std::int32_t SetImagePixel(ZEKImageInfo* info, std::int32_t x, std::int32_t y,
                                         std::uint32_t value);

// Converts every pixel of `source` into `dest` (same width and height) by format
// and depth. Returns 0, or 1 (dest unchanged) when the pair is not supported.
[[nodiscard]] std::int32_t ConvertImagePixels(ZEKImageInfo* dest, const ZEKImageInfo* source);

// Clips a transfer: the source rectangle (inclusive, or null: the whole `size`),
// limited to the source size, then the destination box at `pos` cut by `clip`
// (inclusive, or null). Writes the surviving source part (left, top, width, height)
// to `out` and returns `out`, or null when nothing is left.
ZEKTransferRect* ClipTransferRect(ZEKTransferRect* out, const ZEKRect* clip, const ZEKRect* src,
                                  const ZEKPoint* pos, const ZEKSize* size);

// The colour-space rules of ConvertImagePixels, one pixel in B, G, R byte order
// (each result 0..255).
void ConvertRGBToYUV(const std::uint8_t bgr[3], std::uint8_t yuv[3]);
void ConvertYUVToRGB(const std::uint8_t yuv[3], std::uint8_t bgr[3]);
void ConvertRGBToHSB(const std::uint8_t bgr[3], std::uint8_t hsb[3]);
void ConvertHSBToRGB(const std::uint8_t hsb[3], std::uint8_t bgr[3]);
