// GIF files through giflib: the first picture of the file on its logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/detail/picture_decoders.h"

namespace platform::detail {
namespace {

// An LZW code of at least 2 bits stands for at most 4,096 pixels, so a file of n
// bytes holds at most 16,384 n pixels of one picture. The logical screen, which
// the file does not fill pixel by pixel, is held to the same bound.
constexpr std::uint64_t kLzwMaxPixelsPerByte = 16384;

constexpr int kGraphicsControl = 0xF9;

// The cursor giflib reads through. `position` never exceeds `size`, which keeps the subtraction in
// the read callback from wrapping.
struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

// Near the end of the data it returns fewer bytes than asked for, finally 0, which is how giflib
// learns that the file is cut short.
int ReadFromMemory(GifFileType* gif, GifByteType* dest, int n) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    if (n <= 0) {
        return 0;
    }
    std::size_t count = static_cast<std::size_t>(n);
    if (count > source->size - source->position) {
        count = source->size - source->position;
    }
    std::memcpy(dest, source->data + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

// Closes the giflib handle on every way out of DecodeGif, a thrown allocation failure included.
struct GifHandle {
    GifFileType* gif = nullptr;
    ~GifHandle() {
        if (gif != nullptr) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// Used for the screen and again for the picture. A file of 100 bytes may announce up to 1,638,400
// pixels, so 1280 x 1280 just passes.
bool Allowed(std::uint64_t width, std::uint64_t height, std::size_t fileSize) {
    return width > 0 && height > 0 && PictureSizeAllowed(width, height) &&
           width * height <= kLzwMaxPixelsPerByte * fileSize;
}

// Reads the rows of the picture the descriptor just read announces into the
// screen, interlaced files in their four passes.
bool ReadRows(GifFileType* gif, DecodedPicture* out, std::vector<GifPixelType>* line) {
    const GifImageDesc& d = gif->Image;
    line->resize(static_cast<std::size_t>(d.Width));
    // The passes visit every row once: with 10 rows they take 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0;
        const int step = d.Interlace ? kStep[pass] : 1;
        for (int y = start; y < d.Height; y += step) {
            // A line is decoded even if it falls below the screen, since the compressed stream can
            // only be read in order.
            if (DGifGetLine(gif, line->data(), d.Width) != GIF_OK) {
                return false;
            }
            // Parts of the picture outside the screen are cut off.
            const std::int64_t row = static_cast<std::int64_t>(d.Top) + y;
            if (row >= out->height) {
                continue;
            }
            const std::int64_t left = d.Left;
            // On a screen 100 wide, a picture 20 wide at left 90 keeps 10 pixels per row. A
            // picture starting beyond the right edge gives zero or less, and nothing is copied.
            const std::int64_t n = std::min<std::int64_t>(d.Width, out->width - left);
            if (n > 0) {
                std::memcpy(out->pixels.data() + row * out->width + left, line->data(),
                            static_cast<std::size_t>(n));
            }
        }
    }
    return true;
}

// Steps through the records until the first picture and returns with it, so later frames of an
// animation are never read. Extensions met on the way can only affect that picture.
bool ReadPicture(GifFileType* gif, std::size_t fileSize, DecodedPicture* out) {
    if (!Allowed(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight),
                 fileSize)) {
        return false;
    }
    int transparent = -1;
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            return false;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return false; // no picture at all
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                return false;
            }
            // block[0] is the length of the data behind it, so at least 4 guarantees that
            // block[4], the transparent index, exists. Bit 0 of block[1] says whether that index
            // applies.
            if (code == kGraphicsControl && block != nullptr && block[0] >= 4 &&
                (block[1] & 0x01) != 0) {
                transparent = block[4];
            }
            // The remaining sub-blocks must be read up to the null that ends them, or the next
            // record type would be read from the middle of the extension.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    return false;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif) != GIF_OK) {
            return false;
        }
        const GifImageDesc& d = gif->Image;
        // A picture's own colour map takes precedence over the one shared by the whole file.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr || map->ColorCount <= 0 || map->ColorCount > 256 || d.Width <= 0 ||
            d.Height <= 0 ||
            !Allowed(static_cast<std::uint64_t>(d.Width), static_cast<std::uint64_t>(d.Height),
                     fileSize)) {
            return false;
        }
        out->width = gif->SWidth;
        out->height = gif->SHeight;
        out->indexed = true;
        out->palette.assign(256, 0xFF000000u);
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType& c = map->Colors[i];
            // Entries are opaque 0xAARRGGBB: red 255, green 128, blue 0 become 0xFFFF8000.
            out->palette[static_cast<std::size_t>(i)] =
                0xFF000000u | std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
        }
        out->palette.resize(static_cast<std::size_t>(map->ColorCount));
        // The screen around the picture shows the background, or nothing where
        // the picture has a transparent colour.
        int fill = gif->SBackGroundColor < map->ColorCount ? gif->SBackGroundColor : 0;
        if (transparent >= 0 && transparent < map->ColorCount) {
            // Only the alpha byte is cleared; the colour stays in the entry.
            out->palette[static_cast<std::size_t>(transparent)] &= 0x00FFFFFFu;
            out->alpha = true;
            fill = transparent;
        }
        // The whole screen is filled before the rows are drawn, because the picture may cover only
        // part of it.
        out->pixels.assign(static_cast<std::size_t>(out->width) *
                               static_cast<std::size_t>(out->height),
                           static_cast<std::uint8_t>(fill));
        return ReadRows(gif, out, &line);
    }
}

} // namespace

// Resets the output first and again on failure, so a picture broken off midway never reaches the
// caller.
bool DecodeGif(const std::uint8_t* data, std::size_t size, DecodedPicture* out) {
    *out = DecodedPicture{};
    if (size < 6 || std::memcmp(data, "GIF", 3) != 0) {
        return false;
    }
    // Declared before the handle and so destroyed after it: giflib holds a pointer to this object
    // until it is closed.
    MemorySource source{data, size, 0};
    GifHandle handle;
    int error = 0;
    handle.gif = DGifOpen(&source, ReadFromMemory, &error);
    if (handle.gif == nullptr) {
        return false;
    }
    bool decoded = false;
    try {
        decoded = ReadPicture(handle.gif, size, out);
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    if (!decoded) {
        *out = DecodedPicture{};
    }
    return decoded;
}

} // namespace platform::detail
