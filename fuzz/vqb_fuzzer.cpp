// Opens any input as a raster image file at the deepest level (every header
// record read, positioned in the first frame), then locates every further frame
// record and parses the description's tags. Frame bit streams are decoded by the
// image decoder's own harness.
#include <cstdint>

#include "codec/vqb_file.h"
#include "codec/vqb_tag_list.h"
#include "foundation/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    EMemoryFile memory;
    memory.Attach(data, static_cast<std::uint32_t>(size));
    VQBFile file;
    const KBXError result = file.Open(&memory, VQBFile::kDepthFrame);

    VQBTagList tags;
    if (tags.ParseTags(file.GetDescription())) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        tags.GetHotSpot(&x, &y);
    }
    std::uint32_t count = 0;
    const VQBSequenceEntry* sequence = file.GetSequence(&count);
    std::uint64_t steps = 0;
    for (std::uint32_t i = 0; sequence != nullptr && i < count; ++i) {
        steps += sequence[i].displayCount;
    }
    if (result != kbxErrorSuccess) {
        return 0;
    }
    // Inside the first "ImageFrm": read it, then find the frames behind it.
    do {
        std::uint8_t chunk[512];
        while (file.Read(chunk, sizeof chunk) > 0) {
        }
        (void)file.LeaveRecord();
    } while (file.EnterRecord(nullptr) == kbxErrorSuccess);
    (void)steps;
    return 0;
}
