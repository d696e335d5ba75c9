#pragma once
// Picture files made by tests: PNG, JPEG and GIF written with their libraries,
// Windows bitmaps and AVI videos built byte by byte, in a temporary folder.
#include <cstdint>
#include <string>
#include <vector>

namespace zektest {

// A fresh temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The path of `name` inside the folder.
    std::string Path(const std::string& name) const;

private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);

// PNG: `samples` are rows top first of width x channels samples (8-bit, or
// big-endian pairs at 16 bits); `colourType` is libpng's PNG_COLOR_TYPE_*.
// `palette` (0x00RRGGBB) and `alphas` (tRNS) as given; `interlace` Adam7.
struct PngRecipe {
    std::int32_t width = 1;
    std::int32_t height = 1;
    int colourType = 2;
    int bitDepth = 8;
    std::vector<std::uint8_t> samples;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> alphas;
    bool interlace = false;
};
std::vector<std::uint8_t> MakePng(const PngRecipe& recipe);

// JPEG of `components` (1 or 3) interleaved 8-bit samples (R, G, B), rows top
// first; `progressive` writes a progressive file.
std::vector<std::uint8_t> MakeJpeg(std::int32_t width, std::int32_t height, int components,
                                   const std::vector<std::uint8_t>& samples, int quality = 95,
                                   bool progressive = false);

// GIF of palette indices (rows top first) with a palette of 0x00RRGGBB entries
// (a power of two, 2 to 256); a transparent index of -1 means none.
std::vector<std::uint8_t> MakeGif(std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint8_t>& indices,
                                  const std::vector<std::uint32_t>& palette, int transparent = -1,
                                  bool interlace = false);

// Windows bitmap with a 40-byte header: rows are given top first and stored in the
// file bottom row first (height > 0) or top row first (height < 0), each padded to
// 4 bytes. `rowBytes` per given row (unpadded).
struct BmpRecipe {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::vector<std::uint32_t> palette; // B, G, R, 0 as 0x00RRGGBB
    std::uint32_t coloursUsed = 0;
    std::vector<std::vector<std::uint8_t>> rows; // top first, unpadded
};
std::vector<std::uint8_t> MakeBmp(const BmpRecipe& recipe);

// AVI with one video stream: `frames` are the chunk payloads ("00db" for BI_RGB,
// "00dc" for 'MJPG'), the format a BITMAPINFOHEADER with `palette` behind it.
// `audioFirst` puts an audio stream before the video one (its frames "01..").
struct AviRecipe {
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows top first
    std::uint16_t bits = 24;
    std::uint32_t compression = 0; // 0 BI_RGB, or a FourCC such as 'MJPG'
    std::vector<std::uint32_t> palette;
    std::uint32_t scale = 1;
    std::uint32_t rate = 25;
    std::vector<std::vector<std::uint8_t>> frames;
    bool audioFirst = false;
    bool recordLists = false; // frames wrapped in LIST 'rec '
};
std::vector<std::uint8_t> MakeAvi(const AviRecipe& recipe);

// A packed BI_RGB frame from rows given top first (stored bottom first unless
// topDown), each padded to 4 bytes.
std::vector<std::uint8_t> PackDibRows(const std::vector<std::vector<std::uint8_t>>& rows,
                                      bool topDown = false);

} // namespace zektest
