#pragma once
// The AVI reader: the frames of the first video stream of an AVI file, each handed
// out as a packed device-independent bitmap. It stands in for the video file
// functions of the platform the media loader was first written for.
//
// Streams: 'vids' with uncompressed frames (BI_RGB at 8, 16 (5:5:5), 24 or 32 bits)
// or Motion-JPEG frames ('MJPG', decoded to 24 bits). Frames are the stream's data
// chunks ("NNdb"/"NNdc") found in the 'movi' lists of the file and of its 'AVIX'
// extensions, in file order; the index is not needed. An empty chunk repeats the
// frame before it.
//
// Hostile files: every chunk is bounded by its parent and by the file; a frame size
// over the imaging service's pixel limit, more than kMaxAviFrames frames, or an
// uncompressed chunk too short for its frame are refused before anything is
// allocated for them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// 2^20 frames: over nine hours at 30 frames a second.
inline constexpr std::uint32_t kMaxAviFrames = 1u << 20;

// One frame as a packed bitmap: rows bottom row first, `stride` bytes apart
// (((width x bits + 31) / 32) x 4); at 8 bits a palette of B, G, R, 0 entries.
struct AviFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t stride = 0;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> pixels;
};

class AviReader {
public:
    AviReader();
    ~AviReader();
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    // Closes, then opens the file at `path` (UTF-8) and finds its first video
    // stream and that stream's frames. False (closed) when the file cannot be read,
    // is no AVI file, has no video stream of a kind above, or is over the limits.
    [[nodiscard]] bool OpenFile(const char* path);
    // The same on `size` bytes at `data`, which the caller keeps until Close.
    [[nodiscard]] bool OpenMemory(const void* data, std::size_t size);
    void Close();

    std::uint32_t GetFrameCount() const;
    // Display time of all frames in milliseconds (frames x scale x 1000 / rate,
    // rounded down; 0 without a rate).
    std::uint32_t GetTotalTime() const;
    // Size of every frame (height positive).
    std::int32_t GetFrameWidth() const;
    std::int32_t GetFrameHeight() const;

    // Decodes frame `index` into `frame`. False when the index is out of range, the
    // chunk is damaged or short, or memory runs out.
    [[nodiscard]] bool GetFrame(std::uint32_t index, AviFrame* frame);

private:
    struct State;
    bool Parse();
    bool ParseGuarded(); // Parse, with a shortage of memory as failure

    std::unique_ptr<State> state_;
};

} // namespace platform
