// Reading the frames of a raster image file.
#include "codec/vqb_file.h"
#include "graphics/animation.h"
#include "platform/diagnostics.h"

namespace {
const char kMessageCannotOpen[] = "画像ファイルを開けませんでした。";
const char kMessageNoImageInfo[] = "画像情報が見つかりません。";
const char kMessageUnsupported[] = "未対応の画像フォーマットです。";
} // namespace

KBXError ZEKAnimation::ReadFile(KBXFileObject* file) {
    static_cast<void>(Release());
    VQBFile vqb;
    if (file == nullptr || vqb.Open(file, VQBFile::kDepthStream) != kbxErrorSuccess) {
        return kbxErrorFromMessage(kMessageCannotOpen);
    }
    constexpr std::uint32_t kNeeded = VQBFile::kReadFileHeader | VQBFile::kReadImageInfo;
    if ((vqb.GetReadFlags() & kNeeded) != kNeeded) {
        return kbxErrorFromMessage(kMessageNoImageInfo);
    }
    // The image decoder is not part of this build yet.
    platform::Trace("未対応の画像フォーマットです。\n");
    return kbxErrorFromMessage(kMessageUnsupported);
}
