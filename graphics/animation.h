#pragma once
// ZEKAnimation: a picture with several frames and a display sequence (the frames
// of a raster image file, an AVI video, or one frame of any other picture). The
// presented image (the ZEKImage record) is always one of the frames, borrowed.
#include <cstdint>

#include "foundation/ptr_array.h"
#include "graphics/image.h"

class ZEKAnimation : public ZEKImage {
    KBX_DECLARE_CLASS("ZEKAnimation", ZEKImage)

public:
    ZEKAnimation() = default;
    // Frees every frame.
    ~ZEKAnimation() override;

    // Slot 8: releases, then reads every frame of a raster image file from `file`
    // (borrowed), differential frames added onto the frame before them (24-bit
    // frames become 32-bit). Frames that fail to decode are kept as they came out
    // and only traced. Returns the result of presenting the first display step (0,
    // or 1 without frames); "画像ファイルを開けませんでした。" when the file is no
    // raster image file; "画像情報が見つかりません。" without a file header and an
    // image information header; "未対応の画像フォーマットです。" when the decoder
    // refuses the information header (no frame could be decoded), or for hostile
    // sizes: frames together over the pixel limit (2^27), or a display sequence of
    // more than 2^20 steps. Nothing is allocated for a refused file.
    KBXError ReadFile(KBXFileObject* file) override;
    // Slot 9: frees all frames and the sequence, zeroes the time, the step and the
    // hot spot, and presents nothing. Returns 0.
    KBXError Release() override;

    // The frame shown at a display step: 0 when the sequence is empty; steps
    // beyond the sequence wrap around.
    std::uint32_t GetFrameIndex(std::uint32_t step) const;
    // Presents the frame of `step`: 0, or 1 (nothing changed) when that frame
    // index is not below the frame count or the frame is null.
    [[nodiscard]] KBXError SetCurrentStep(std::uint32_t step);

    std::uint32_t GetFrameCount() const { return frames_.GetCount(); }
    // A frame (owned by the animation), or null.
    ZEKImageInfo* GetFrame(std::uint32_t index) const;
    std::uint32_t GetSequenceLength() const { return sequence_.GetCount(); }
    std::uint32_t GetTotalTime() const { return totalTime_; }
    std::uint32_t GetCurrentStep() const { return currentStep_; }
    std::int32_t GetHotSpotX() const { return hotSpotX_; }
    std::int32_t GetHotSpotY() const { return hotSpotY_; }

protected:
    // Appends a frame, which the animation owns from then on (it is deleted here
    // when appending fails). False when memory runs out.
    [[nodiscard]] bool AppendFrame(ZEKImageInfo* frame);
    // Appends a display step showing frame `index`. False when memory runs out.
    [[nodiscard]] bool AppendStep(std::uint32_t index);
    // Puts `frame` in place of frame `index`; the old one is deleted.
    void ReplaceFrame(std::uint32_t index, ZEKImageInfo* frame);

    EPtrArray sequence_; // frame index per display step
    EPtrArray frames_;   // full images, owned
    std::uint32_t totalTime_ = 0;
    std::uint32_t currentStep_ = 0;
    std::int32_t hotSpotX_ = 0;
    std::int32_t hotSpotY_ = 0;
};
