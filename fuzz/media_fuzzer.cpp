// Loads any input through the media loader, as a file with a name, so that every
// reader is reached: the last input byte picks the extension (bitmap, video, raster
// image, other) and the one before it the requested format and depth. A picture
// that loads is checked to present a frame of the requested depth.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/media_loader.h"

namespace {

// One temporary folder per process, removed at exit.
struct Scratch {
    std::string folder;
    Scratch() {
        char pattern[] = "/tmp/zek_media_fuzz_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            folder = pattern;
        }
    }
    ~Scratch() {
        for (const char* e : {".bmp", ".avi", ".vqb", ".png"}) {
            std::remove((folder + "/input" + e).c_str());
        }
        rmdir(folder.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (size < 2 || scratch.folder.empty()) {
        return 0;
    }
    static constexpr const char* kExtensions[] = {".bmp", ".avi", ".vqb", ".png"};
    static constexpr std::uint32_t kFormats[] = {0, 1, 2, 0x04000000, 0x01000001, 0x04000001};
    static constexpr std::int32_t kDepths[] = {0, 32, 24, 16, 8};
    const std::uint8_t options = data[size - 2];
    const std::string path = scratch.folder + "/input" + kExtensions[data[size - 1] % 4];
    size -= 2;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) {
        return 0;
    }
    const std::uint32_t format = kFormats[(options & 0x0F) % 6];
    const std::int32_t depth = kDepths[(options >> 4) % 5];
    ZEKMediaLoader loader;
    if (loader.LoadFile(path.c_str(), format, depth) == kbxErrorSuccess) {
        const ZEKImageInfo* info = loader.GetInfo();
        if (info == nullptr || loader.GetFrameCount() == 0) {
            std::abort();
        }
        if (format != 0x04000000 && depth != 0 && info->bitsPerPixel != depth) {
            std::abort();
        }
        static_cast<void>(GetImagePixel(info, info->width - 1, info->height - 1));
    }
    std::remove(path.c_str());
    return 0;
}
