// Reads any input as a Windows bitmap file; a bitmap that reads is checked to be
// a well-formed image and then freed.
#include <cstdint>
#include <cstdlib>

#include "foundation/memory_file.h"
#include "graphics/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    EMemoryFile memory;
    memory.Attach(data, static_cast<std::uint32_t>(size));
    ZEKImageInfo* image = nullptr;
    if (ReadBitmapImage(&memory, &image) == kbxErrorSuccess) {
        if (image == nullptr || image->width < 1 || image->height < 1) {
            std::abort();
        }
        // Touch the first and last pixels of the picture as seen.
        static_cast<void>(GetImagePixel(image, 0, 0));
        static_cast<void>(GetImagePixel(image, image->width - 1, image->height - 1));
        if (DeleteImageBuffer(image) != 0) {
            std::abort();
        }
    }
    return 0;
}
