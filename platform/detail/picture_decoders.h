#pragma once
// The decoders behind the imaging service and the AVI reader's MJPEG frames. Each
// turns a whole picture file held in memory into one canonical form; the service
// converts that form into whatever layout a caller locks.
//
// Every decoder treats its input as hostile: it checks the declared picture size
// against the pixel limit and against what the input can possibly hold before it
// allocates the pixels, never writes outside them, and reports failure as false
// (the library below never prints: their messages are dropped).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::detail {

struct DecodedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool indexed = false;               // pixels are palette indices, one byte each
    bool alpha = false;                 // some pixel or palette entry is not opaque
    std::vector<std::uint32_t> palette; // indexed only: 0xAARRGGBB entries
    std::vector<std::uint8_t> pixels;   // rows top first, no padding: width bytes
                                        // (indexed) or width x (B, G, R, A straight)
};

// True when a width x height picture is within the service's pixel limit.
bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height);

// Each decoder fills `out` completely (false: `out` is left empty). Bad input,
// a size over the limits and a shortage of memory all give false.
bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedPicture* out);
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, DecodedPicture* out);
bool DecodeGif(const std::uint8_t* data, std::size_t size, DecodedPicture* out);

// Which decoder the first bytes call for.
enum class PictureKind { Unknown, Png, Jpeg, Gif };
PictureKind IdentifyPicture(const std::uint8_t* data, std::size_t size);

} // namespace platform::detail
