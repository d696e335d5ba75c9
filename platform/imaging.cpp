/*
 * Opens a picture by loading the bytes, choosing a decoder from their signature and keeping the
 * decoded result in a State object, whose presence is what makes a picture open. Locking then
 * either exposes the decoded palette indices directly or converts the pixels into a second buffer
 * of 32-bit values. One lock can be held at a time, and unlocking frees the converted copy while
 * the decoded picture stays for further locks.
 */
#include "platform/imaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/detail/picture_decoders.h"

namespace platform {
namespace detail {

// Each side is capped before multiplying, so the product is at most 2^54 and cannot overflow.
// 16384 x 8192 is exactly 2^27 and passes; 16384 x 8193 does not.
bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPicturePixels && height <= kMaxPicturePixels &&
           width * height <= kMaxPicturePixels;
}

// Each signature is compared only after the size test for its length, so a short input is never
// read past its end.
PictureKind IdentifyPicture(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) {
        return PictureKind::Png;
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return PictureKind::Jpeg;
    }
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        return PictureKind::Gif;
    }
    return PictureKind::Unknown;
}

} // namespace detail

namespace {

// Reads a whole regular file; false when it cannot be read or is over the limit.
bool ReadWholeFile(const char* path, std::vector<std::uint8_t>* bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // The size is checked before the buffer is allocated, and only regular files pass, as the size
    // of a pipe or device says nothing about its content.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<std::uint64_t>(info.st_size) <= kMaxPictureFileBytes;
    if (ok) {
        try {
            bytes->resize(static_cast<std::size_t>(info.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::size_t done = 0;
    // read may deliver less than asked, so it repeats until the size found by fstat is reached; a
    // signal merely causes another try.
    while (ok && done < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The file shrank while it was read: decode what arrived.
            bytes->resize(done);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Adding 127 before dividing rounds to nearest: c = 100, a = 130 gives 13127 / 255 = 51, where
// plain division gives 50. An alpha of 255 returns c unchanged.
std::uint8_t Premultiply(std::uint32_t c, std::uint32_t a) {
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

} // namespace

// isLocked is kept apart from the buffer because an Indexed8 lock leaves locked empty and points
// into picture.
struct Picture::State {
    detail::DecodedPicture picture;
    std::vector<std::uint8_t> locked;
    bool isLocked = false;
};

// Defined here, where State is complete, because the unique_ptr must be able to delete it.
Picture::Picture() = default;
Picture::~Picture() = default;

bool Picture::OpenFile(const char* path) {
    Close();
    if (path == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        return false;
    }
    // An empty file gets here with size 0 and is refused by OpenMemory. The file bytes are freed
    // on return; the picture has its own pixels.
    return OpenMemory(bytes.data(), bytes.size());
}

bool Picture::OpenMemory(const void* data, std::size_t size) {
    Close();
    if (data == nullptr || size == 0) {
        return false;
    }
    auto* bytes = static_cast<const std::uint8_t*>(data);
    // Decoding goes into a separate State that becomes state_ only on success, so a failed open
    // leaves the picture closed.
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (state == nullptr) {
        return false;
    }
    bool decoded = false;
    switch (detail::IdentifyPicture(bytes, size)) {
    case detail::PictureKind::Png:
        decoded = detail::DecodePng(bytes, size, &state->picture);
        break;
    case detail::PictureKind::Jpeg:
        decoded = detail::DecodeJpeg(bytes, size, &state->picture);
        break;
    case detail::PictureKind::Gif:
        decoded = detail::DecodeGif(bytes, size, &state->picture);
        break;
    case detail::PictureKind::Unknown:
        break;
    }
    if (decoded) {
        state_ = std::move(state);
    }
    return decoded;
}

void Picture::Close() {
    state_.reset();
}

bool Picture::IsOpen() const {
    return state_ != nullptr;
}

std::uint32_t Picture::GetPixelFormat() const {
    if (!state_) {
        return 0;
    }
    const auto& p = state_->picture;
    // An indexed picture with a transparent palette entry gives 0x00010000 | 0x00000800 |
    // 0x00040000 = 0x00050800.
    return (p.indexed ? kPictureIndexed | kPicture8bpp : kPicture32bpp) |
           (p.alpha ? kPictureAlpha : 0);
}

const std::uint32_t* Picture::GetPalette() const {
    // The pointer leads into the open picture's state, so closing or reopening the picture ends
    // its validity.
    return state_ && state_->picture.indexed ? state_->picture.palette.data() : nullptr;
}

std::uint32_t Picture::GetPaletteCount() const {
    return state_ && state_->picture.indexed
               ? static_cast<std::uint32_t>(state_->picture.palette.size())
               : 0;
}

std::int32_t Picture::GetWidth() const {
    return state_ ? state_->picture.width : 0;
}

std::int32_t Picture::GetHeight() const {
    return state_ ? state_->picture.height : 0;
}

bool Picture::LockBits(PictureLayout layout, LockedPicture* locked) {
    if (!state_ || state_->isLocked || locked == nullptr) {
        return false;
    }
    const auto& p = state_->picture;
    const std::size_t w = static_cast<std::size_t>(p.width);
    const std::size_t count = w * static_cast<std::size_t>(p.height);
    *locked = LockedPicture{};
    locked->width = p.width;
    locked->height = p.height;
    locked->layout = layout;
    // No copy is made: the caller sees the decoded indices themselves, so writing to them would
    // change later locks too. Rows have no padding, hence a stride equal to the width.
    if (layout == PictureLayout::Indexed8) {
        if (!p.indexed) {
            return false;
        }
        // Indices are handed out as decoded.
        locked->pixels = const_cast<std::uint8_t*>(p.pixels.data());
        locked->stride = p.width;
        state_->isLocked = true;
        return true;
    }
    try {
        state_->locked.resize(count * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint8_t* out = state_->locked.data();
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        std::uint32_t b, g, r, a;
        if (p.indexed) {
            const std::uint8_t index = p.pixels[i];
            // An index past the end of the palette becomes opaque black instead of reading outside
            // it: with 4 entries, index 7 gives 0xFF000000.
            const std::uint32_t entry = index < p.palette.size() ? p.palette[index] : 0xFF000000u;
            b = entry & 0xFF;
            g = (entry >> 8) & 0xFF;
            r = (entry >> 16) & 0xFF;
            a = entry >> 24;
        } else {
            b = p.pixels[i * 4];
            g = p.pixels[i * 4 + 1];
            r = p.pixels[i * 4 + 2];
            a = p.pixels[i * 4 + 3];
        }
        // Argb32 passes through unchanged. Red 255 with alpha 128 becomes red 128, alpha 128 when
        // premultiplied; Rgb32 keeps red 255 and only replaces the alpha.
        if (layout == PictureLayout::PremultipliedArgb32) {
            b = Premultiply(b, a);
            g = Premultiply(g, a);
            r = Premultiply(r, a);
        } else if (layout == PictureLayout::Rgb32) {
            a = 0xFF;
        }
        out[0] = static_cast<std::uint8_t>(b);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(r);
        out[3] = static_cast<std::uint8_t>(a);
    }
    locked->pixels = state_->locked.data();
    locked->stride = p.width * 4;
    state_->isLocked = true;
    return true;
}

void Picture::UnlockBits() {
    if (state_) {
        state_->isLocked = false;
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<std::uint8_t>().swap(state_->locked);
    }
}

} // namespace platform
