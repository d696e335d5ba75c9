// Reading and writing one picture as a raster image file.
#include <cstring>
#include <memory>

#include "codec/animation_writer.h"
#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/vqb_file.h"
#include "graphics/image.h"
#include "platform/imaging.h"

namespace {

const char kMessageCannotOpen[] = "画像ファイルを開けませんでした。";
const char kMessageUnsupported[] = "未対応の画像フォーマットです。";
const char kMessageDecodeFailed[] = "画像の展開に失敗しました。";

// Input buffer of the decode context.
constexpr std::uint32_t kContextBuffer = 65536;

constexpr std::uint32_t kLosslessTransformation = 0x03020000;
constexpr std::uint32_t kBlockingDegree = 3;

} // namespace

KBXError ZEKImage::ReadFile(KBXFileObject* file) {
    static_cast<void>(Release());
    VQBFile vqb;
    if (file == nullptr || vqb.Open(file, VQBFile::kDepthFrame) != kbxErrorSuccess) {
        return kbxErrorFromMessage(kMessageCannotOpen);
    }
    const VQBImageInfo& info = vqb.GetImageInfo();
    const std::int64_t rows =
        info.height < 0 ? -static_cast<std::int64_t>(info.height) : info.height;
    // The header may be hostile: nothing over the pixel limit is allocated.
    if (info.width > 0 &&
        static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(rows) >
            platform::kMaxPicturePixels) {
        return kbxErrorFromMessage(kMessageUnsupported);
    }
    const std::int32_t bits =
        info.bitsPerPixel == 24 ? 32 : static_cast<std::int32_t>(info.bitsPerPixel);
    ZEKImageInfo* image =
        CreateImageBuffer(info.format, info.width, static_cast<std::int32_t>(rows), bits, 0);
    if (image == nullptr) {
        return kbxErrorFromMessage(kMessageUnsupported);
    }
    info_ = image;
    ownership_ = kFullImage;
    if ((image->format & kZEKFormatPalette) != 0 && image->palette != nullptr &&
        (vqb.GetReadFlags() & VQBFile::kReadPalette) != 0) {
        std::memcpy(image->palette, vqb.GetPalette(),
                    static_cast<std::size_t>(image->paletteCount) * 4);
    }
    std::unique_ptr<KAPRADecoder> decoder(new KAPRADecoder);
    std::unique_ptr<KAPRADecodeContext> context(new KAPRADecodeContext(kContextBuffer));
    if (decoder == nullptr || context == nullptr) {
        static_cast<void>(ZEKImage::Release());
        return kbxErrorGeneral;
    }
    if (decoder->Initialize(info) != kbxErrorSuccess) {
        static_cast<void>(ZEKImage::Release());
        return kbxErrorFromMessage(kMessageUnsupported);
    }
    context->AttachFile(&vqb);
    if (decoder->DecodeImage(image, context.get(), 0) != kbxErrorSuccess) {
        static_cast<void>(ZEKImage::Release());
        return kbxErrorFromMessage(kMessageDecodeFailed);
    }
    // The file stores its rows as the header says; the picture is seen top row first.
    FlipImageRows(image);
    return kbxErrorSuccess;
}

KBXError ZEKImage::WriteImageFile(KBXFileObject* file, std::int32_t code, std::uint32_t flags,
                                  const void* parameters) {
    if (info_ == nullptr || file == nullptr) {
        return kbxErrorGeneral;
    }
    if (parameters != nullptr) {
        return kbxErrorNotImplemented;
    }
    VQBAnimationWriter writer;
    KBXError result = writer.Open(file, VQBAnimationWriter::kKindPicture);
    if (result != kbxErrorSuccess) {
        return result;
    }
    VQBImageInfo info;
    info.version = code > 0 ? VQBImageInfo::kVersionAdaptive : VQBImageInfo::kVersion;
    info.transformation = kLosslessTransformation;
    info.entropyCode = code <= 0   ? VQBImageInfo::kGammaCodes
                       : code == 1 ? VQBImageInfo::kHuffmanCodes
                                   : VQBImageInfo::kArithmeticCodes;
    info.format = info_->format;
    info.width = info_->width;
    info.height = (flags & 1) != 0 ? -info_->height : info_->height;
    info.bitsPerPixel = static_cast<std::uint32_t>(info_->bitsPerPixel);
    info.keyColour = info_->keyColour;
    info.blockingDegree = kBlockingDegree;
    if ((result = writer.BeginHeader(1, 0)) != kbxErrorSuccess ||
        (result = writer.WriteImageInfo(info)) != kbxErrorSuccess ||
        (result = writer.EndHeader()) != kbxErrorSuccess ||
        (result = writer.BeginStream()) != kbxErrorSuccess) {
        return result;
    }
    if ((info_->format & kZEKFormatPalette) != 0 && info_->palette != nullptr &&
        info_->paletteCount > 0) {
        result =
            writer.WritePalette(info_->palette, static_cast<std::uint32_t>(info_->paletteCount));
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    // The encoder reads a picture from its last row up when the header height is
    // negative, so seen bottom row first the file holds the bottom row first for a
    // positive height and the top row first for a negative one: either way it
    // reads back as the same picture.
    FlipImageRows(info_);
    result = writer.WriteFrame(info_, flags);
    FlipImageRows(info_);
    if (result != kbxErrorSuccess) {
        return result;
    }
    result = writer.EndStream(0);
    writer.Close();
    return result;
}
