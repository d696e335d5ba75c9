#pragma once
// Writing pictures out of the tool: PNG and Windows bitmaps (through libpng and a
// small bitmap writer) and raster image files (through the library's writer).
// Pictures of any format the image routines convert are brought to 32-bit RGB
// first; a picture with alpha is held premultiplied and written with straight
// alpha, as PNG requires.
#include <cstdint>
#include <string>

class ZEKAnimation;
struct ZEKImageInfo;

namespace zekcli {

// Message when an output file cannot be created.
inline constexpr char kCannotCreateFile[] = "ファイルを開けませんでした。";

// Each returns an empty text on success, else the message to show. The picture is
// read as seen (its top row first), whatever its row order in memory.
std::string WritePng(const char* path, const ZEKImageInfo* image);
std::string WriteBmp(const char* path, const ZEKImageInfo* image);
// `code`: 0 gamma runs, 1 adaptive Huffman, 2 adaptive arithmetic.
std::string WriteVqb(const char* path, ZEKImageInfo* image, std::int32_t code);
// Every displayed frame of an animation (in display order, each step once) as one
// moving raster image file with the animation's total time; frames must share their
// format, size and depth. One frame: as WriteVqb.
std::string WriteVqbFrames(const char* path, const ZEKAnimation& animation, std::int32_t code);

} // namespace zekcli
