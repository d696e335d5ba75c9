// Opens any input as an AVI file and decodes its first frames (MJPEG included).
#include <cstdint>
#include <cstdlib>

#include "platform/avi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::AviReader avi;
    if (!avi.OpenMemory(data, size)) {
        // Refused input is a normal outcome; only a decoded frame with inconsistent geometry
        // aborts.
        return 0;
    }
    const std::uint32_t count = avi.GetFrameCount();
    // The limit of 8 bounds the work, whatever frame count the file leads to.
    for (std::uint32_t i = 0; i < count && i < 8; ++i) {
        platform::AviFrame frame;
        if (avi.GetFrame(i, &frame)) {
            // Widened before multiplying, so that the product is formed in size_t.
            const std::size_t needed =
                static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height);
            if (frame.width != avi.GetFrameWidth() || frame.height != avi.GetFrameHeight() ||
                frame.pixels.size() < needed) {
                std::abort();
            }
        }
    }
    static_cast<void>(avi.GetTotalTime());
    return 0;
}
