// Opens any input as a raster image file at the deepest level (every header record
// read, positioned in the first frame), parses the description's tags, then decodes
// the first frame and every further frame record with the image decoder, whatever
// its entropy code (differential frames on top of the previous one, as the animation
// reader does).
#include <algorithm>
#include <cstdint>

#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/vqb_file.h"
#include "codec/vqb_tag_list.h"
#include "foundation/memory_file.h"
#include "graphics/image_info.h"

namespace {

// Pictures above this many pixels are only located, not decoded, to keep runs fast.
constexpr std::uint64_t kMaxDecodedPixels = 1u << 20;

bool SameId(const NLCFile& file, const char* id) {
    const NLCRecordFrame* frame = file.GetCurrentRecord();
    for (int i = 0; i < 8; ++i) {
        if (frame->identifier[i] != id[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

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
    (void)steps;
    if (result != kbxErrorSuccess) {
        return 0;
    }

    // One decoder and one context for every frame; one destination of the header's
    // geometry (24 bits decode into 32, as the readers do).
    const VQBImageInfo& info = file.GetImageInfo();
    KAPRADecoder decoder;
    ZEKImageInfo* image = nullptr;
    const std::int64_t rows =
        info.height < 0 ? -static_cast<std::int64_t>(info.height) : info.height;
    // The decoder's buffers grow with the picture: check its size first.
    if (info.width >= 0 &&
        std::max<std::uint64_t>(static_cast<std::uint64_t>(info.width), 1) *
                std::max<std::uint64_t>(static_cast<std::uint64_t>(rows), 1) <=
            kMaxDecodedPixels &&
        decoder.Initialize(info) == kbxErrorSuccess) {
        const std::int32_t bits =
            info.bitsPerPixel == 24 ? 32 : static_cast<std::int32_t>(info.bitsPerPixel);
        image = CreateImageBuffer(info.format, info.width, static_cast<std::int32_t>(rows),
                                  bits == 16 || bits == 32 ? bits : 8, 0);
    }
    KAPRADecodeContext context(65536);
    bool first = true;
    do {
        const bool difference = !first && SameId(file, "DiffeFrm");
        if (image != nullptr && (first || difference || SameId(file, "ImageFrm"))) {
            context.AttachFile(&file);
            (void)decoder.DecodeImage(image, &context, difference ? KAPRADecoder::kAddPixels : 0);
        }
        first = false;
        (void)file.LeaveRecord();
    } while (file.EnterRecord(nullptr) == kbxErrorSuccess);
    if (image != nullptr) {
        (void)DeleteImageBuffer(image);
    }
    return 0;
}
