#pragma once
// The imaging service: decodes picture files that the library has no reader of its
// own for (PNG, JPEG, GIF; recognised by their first bytes, whatever the name
// says) and hands out their pixels in the layout a caller locks. It stands in for
// the operating system's imaging library of the platform the loader was first
// written for, and offers exactly what the media loader asks of it: open a file,
// its pixel format, palette and size, and lock its pixels.
//
// Limits (hostile files): a picture larger than kMaxPicturePixels, or larger than
// its file can possibly encode, is refused at Open before its pixels are
// allocated. Files larger than kMaxPictureFileBytes are not read.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// 2^27 pixels: 512 MiB at 32 bits per pixel, so that the decoded picture and the
// image made from it still fit beside each other in memory, and every 32-bit
// picture of that size still has a byte size that fits a signed 32-bit number.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 27;
// Whole files are read into memory before decoding.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{1} << 30;

// Pixel format flags of an open picture.
inline constexpr std::uint32_t kPictureIndexed = 0x00010000; // palette indices
inline constexpr std::uint32_t kPictureAlpha = 0x00040000;   // some pixel is not opaque
inline constexpr std::uint32_t kPicture32bpp = 0x00002000;   // decoded at 32 bits
inline constexpr std::uint32_t kPicture8bpp = 0x00000800;    // decoded at 8 bits

// Layouts LockBits delivers; bytes of a 32-bit pixel are blue, green, red, alpha.
enum class PictureLayout : std::uint32_t {
    PremultipliedArgb32, // colours multiplied by alpha (rounded to nearest)
    Indexed8,            // one palette index per byte (indexed pictures only)
    Argb32,              // straight alpha
    Rgb32,               // fourth byte 0xFF
};

// Pixels of a locked picture: rows top first, `stride` bytes apart.
struct LockedPicture {
    std::uint8_t* pixels = nullptr;
    std::int32_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PictureLayout layout = PictureLayout::Argb32;
};

class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Closes, then reads and decodes the file at `path` (UTF-8). False (closed)
    // when it cannot be read, is no picture the service knows, is damaged, or is
    // over the limits above.
    [[nodiscard]] bool OpenFile(const char* path);
    // The same on `size` bytes at `data` (copied as needed; the caller keeps them).
    [[nodiscard]] bool OpenMemory(const void* data, std::size_t size);
    // Forgets the picture; any locked pixels go with it.
    void Close();
    bool IsOpen() const;

    // kPictureIndexed | kPicture8bpp, or kPicture32bpp, plus kPictureAlpha when a
    // pixel or palette entry is not opaque; 0 when closed.
    std::uint32_t GetPixelFormat() const;
    // The palette of an indexed picture: entries 0xAARRGGBB (null and 0 otherwise).
    const std::uint32_t* GetPalette() const;
    std::uint32_t GetPaletteCount() const;
    std::int32_t GetWidth() const;
    std::int32_t GetHeight() const;

    // Locks the whole picture in `layout`; the pixels stay valid until UnlockBits
    // or Close. False when closed, already locked, Indexed8 is asked of a picture
    // that is not indexed, or memory runs out.
    [[nodiscard]] bool LockBits(PictureLayout layout, LockedPicture* locked);
    void UnlockBits();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
