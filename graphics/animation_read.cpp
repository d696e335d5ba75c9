// Reading every frame of a raster image file.
#include <cstring>
#include <memory>

#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/vqb_file.h"
#include "codec/vqb_tag_list.h"
#include "graphics/animation.h"
#include "platform/diagnostics.h"
#include "platform/imaging.h"

namespace {

const char kMessageCannotOpen[] = "画像ファイルを開けませんでした。";
const char kMessageNoImageInfo[] = "画像情報が見つかりません。";
const char kMessageUnsupported[] = "未対応の画像フォーマットです。";

constexpr std::uint32_t kContextBuffer = 65536;
constexpr std::uint32_t kPaletteBytes = 1024;

// 2^20 display steps (8 MiB of sequence): a "Sequence" record of a few bytes can
// ask for 2^32 steps per entry, which would exhaust memory.
constexpr std::uint64_t kMaxDisplaySteps = std::uint64_t{1} << 20;

// Identifiers are 8 bytes padded with spaces, as in "Palette ", so exactly 8 bytes are compared
// and no terminator is expected. The answer is false when there is no current record.
bool IsRecord(const VQBFile& file, const char* identifier) {
    const NLCRecordFrame* record = file.GetCurrentRecord();
    return record != nullptr && std::memcmp(record->identifier, identifier, 8) == 0;
}

// Puts the pixels of `previous` under `frame` before a difference is added: whole
// 32-bit pixels, or the three colour bytes of each when the depths differ.
void CopyPreviousFrame(ZEKImageInfo* frame, const ZEKImageInfo* previous) {
    const std::int32_t fb = frame->bitsPerPixel;
    const std::int32_t pb = previous->bitsPerPixel;
    if ((fb != 24 && fb != 32) || (pb != 24 && pb != 32)) {
        return;
    }
    // Only the area that both pictures cover is copied, so neither buffer is overrun when their
    // sizes differ.
    const std::int32_t width = frame->width < previous->width ? frame->width : previous->width;
    const std::int32_t height = frame->height < previous->height ? frame->height : previous->height;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* to = frame->pixels + static_cast<std::ptrdiff_t>(y) * frame->stride;
        const std::uint8_t* from =
            previous->pixels + static_cast<std::ptrdiff_t>(y) * previous->stride;
        if (fb == 32 && pb == 32) {
            std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
            continue;
        }
        // Each side advances by its own pixel size: pixel 2 starts at byte 6 of a 24-bit row and
        // at byte 8 of a 32-bit row. The fourth byte of a 32-bit target keeps its value.
        for (std::int32_t x = 0; x < width; ++x) {
            std::memcpy(to + x * (fb / 8), from + x * (pb / 8), 3);
        }
    }
}

} // namespace

KBXError ZEKAnimation::ReadFile(KBXFileObject* file) {
    // Released before the file is looked at, so a file that cannot be opened leaves an empty
    // animation and not the earlier one.
    static_cast<void>(Release());
    VQBFile vqb;
    if (file == nullptr || vqb.Open(file, VQBFile::kDepthStream) != kbxErrorSuccess) {
        return kbxErrorFromMessage(kMessageCannotOpen);
    }
    constexpr std::uint32_t kNeeded = VQBFile::kReadFileHeader | VQBFile::kReadImageInfo;
    // Both flags have to be set; testing for a nonzero result would let a file with only one of
    // the two headers through.
    if ((vqb.GetReadFlags() & kNeeded) != kNeeded) {
        return kbxErrorFromMessage(kMessageNoImageInfo);
    }
    const VQBImageInfo& info = vqb.GetImageInfo();
    // The height is widened before it is negated, so -2^31 becomes 2^31 rows and does not
    // overflow. A width or row count below 1 counts as 1, which keeps the product from being 0 and
    // the number of frames limited.
    const std::uint64_t rows = static_cast<std::uint64_t>(
        info.height < 0 ? -static_cast<std::int64_t>(info.height) : info.height);
    const std::uint64_t framePixels =
        (info.width > 0 ? static_cast<std::uint64_t>(info.width) : 1) * (rows > 0 ? rows : 1);
    const std::int32_t bits =
        info.bitsPerPixel == 24 ? 32 : static_cast<std::int32_t>(info.bitsPerPixel);

    // Every frame is kept: all of them together are held to the pixel limit of one
    // picture, counted before anything is allocated.
    std::uint64_t frameRecords = 0;
    while (vqb.EnterRecord(nullptr) == kbxErrorSuccess) {
        frameRecords += IsRecord(vqb, "ImageFrm") || IsRecord(vqb, "DiffeFrm") ? 1 : 0;
        static_cast<void>(vqb.LeaveRecord());
    }
    // At 1920 x 1080 a frame has 2073600 pixels, so 64 frames (132710400) stay within the limit of
    // 2^27 = 134217728 and 65 frames (134784000) do not.
    if (frameRecords * framePixels > platform::kMaxPicturePixels) {
        return kbxErrorFromMessage(kMessageUnsupported);
    }
    // The counting pass has used up the records; the decoding pass below walks them again from the
    // start.
    static_cast<void>(vqb.Seek(0, KBXFileObject::kSeekBegin));

    std::unique_ptr<KAPRADecoder> decoder(new KAPRADecoder);
    std::unique_ptr<KAPRADecodeContext> context(new KAPRADecodeContext(kContextBuffer));
    if (decoder == nullptr || context == nullptr) {
        return kbxErrorGeneral;
    }
    // A header the decoder refuses leaves no frame decodable: every frame would be
    // a blank picture reported as read.
    if (decoder->Initialize(info) != kbxErrorSuccess) {
        platform::Trace("未対応の画像フォーマットです。\n");
        return kbxErrorFromMessage(kMessageUnsupported);
    }
    // Lives across the whole loop: a palette record applies to the frames that follow it, until
    // another one replaces it. Palette frames before the first such record get zero entries.
    std::uint32_t palette[256] = {};

    while (vqb.EnterRecord(nullptr) == kbxErrorSuccess) {
        const bool independent = IsRecord(vqb, "ImageFrm");
        if (independent || IsRecord(vqb, "DiffeFrm")) {
            ZEKImageInfo* frame = CreateImageBuffer(info.format, info.width,
                                                    static_cast<std::int32_t>(rows), bits, 0);
            // AppendFrame deletes the frame itself when it fails, so Release has only the earlier
            // frames to free.
            if (frame == nullptr || !AppendFrame(frame)) {
                static_cast<void>(Release());
                return kbxErrorFromMessage(kMessageUnsupported);
            }
            if ((frame->format & kZEKFormatPalette) != 0 && frame->palette != nullptr) {
                const std::int32_t n = frame->paletteCount < 256 ? frame->paletteCount : 256;
                std::memcpy(frame->palette, palette, static_cast<std::size_t>(n) * 4);
            }
            std::uint32_t flags = 0;
            const std::uint32_t count = GetFrameCount();
            // The new frame is already counted: with a count of 3 it is frame 2, and the one
            // before it is frame 1 = count - 2. A difference record with no frame before it is
            // decoded without kAddPixels, like an independent one.
            if (!independent && count >= 2) {
                // The previous frame is seen top row first; the new one gets its
                // pixels in the file's row order, which the difference follows.
                FlipImageRows(frame);
                CopyPreviousFrame(frame, GetFrame(count - 2));
                FlipImageRows(frame);
                flags = KAPRADecoder::kAddPixels;
            }
            context->AttachFile(&vqb);
            if (decoder->DecodeImage(frame, context.get(), flags) != kbxErrorSuccess) {
                platform::Trace("画像の展開に失敗しました。\n");
            }
            // Done after a failed decode too, since the frame is kept and the next difference
            // expects its predecessor top row first.
            FlipImageRows(frame);
        } else if (IsRecord(vqb, "Palette ")) {
            static_cast<void>(vqb.Read(palette, kPaletteBytes));
        }
        // Reached for records of other kinds as well, so the walk steps over them to the next one.
        static_cast<void>(vqb.LeaveRecord());
    }

    if ((vqb.GetReadFlags() & VQBFile::kReadDescription) != 0) {
        VQBTagList tags;
        // When there is no description or it cannot be parsed, the hot spot stays at the 0, 0 that
        // Release set.
        if (tags.ParseTags(vqb.GetDescription())) {
            tags.GetHotSpot(&hotSpotX_, &hotSpotY_);
        }
    }
    totalTime_ = vqb.GetImageFileHeader().totalTime;

    std::uint32_t entries = 0;
    const VQBSequenceEntry* sequence = vqb.GetSequence(&entries);
    if (sequence != nullptr) {
        std::uint64_t steps = 0;
        for (std::uint32_t i = 0; i < entries; ++i) {
            // Summed in 64 bits before any step is appended: two entries of 2^31 steps would wrap
            // to 0 in 32 bits and pass the limit.
            steps += sequence[i].displayCount;
        }
        if (steps > kMaxDisplaySteps) {
            static_cast<void>(Release());
            return kbxErrorFromMessage(kMessageUnsupported);
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            // An index at or beyond the frame count shows frame 0. With 4 frames, the entries
            // (frame 2, count 3) and (frame 9, count 1) become the steps 2, 2, 2, 0; an entry with
            // count 0 adds nothing.
            const std::uint32_t index =
                sequence[i].frameIndex < GetFrameCount() ? sequence[i].frameIndex : 0;
            for (std::uint32_t k = 0; k < sequence[i].displayCount; ++k) {
                if (!AppendStep(index)) {
                    static_cast<void>(Release());
                    return kbxErrorGeneral;
                }
            }
        }
    } else {
        // Without a sequence each frame gets one step, in file order.
        for (std::uint32_t i = 0; i < GetFrameCount(); ++i) {
            if (!AppendStep(i)) {
                static_cast<void>(Release());
                return kbxErrorGeneral;
            }
        }
    }
    // If the file's display counts are all 0, the sequence is empty here and GetFrameIndex falls
    // back to frame 0.
    return SetCurrentStep(0);
}
