#pragma once
// VQBAnimationWriter: writes a raster image file (record tree in codec/vqb_records.h)
// frame by frame, choosing for every frame between an independent frame ("ImageFrm")
// and the difference to the previous frame ("DiffeFrm").
//
// Order of calls and states:
//
//   Open -> 1 -> BeginHeader -> 2 -> WriteImageInfo... -> EndHeader -> 1
//        -> BeginStream -> 3 -> (WritePalette) WriteFrame... -> EndStream -> 1 -> Close -> 0
//
// Calls out of order return 1 and change nothing. EndStream goes back and rewrites
// "FileHdr " in place (frame count, total time, contents flags): records of the same
// size land on the same bytes.
//
// Frames: the picture is always encoded with the key-frame encoder. A frame that is not
// a key frame (the first one always is; then every n-th with a key-frame interval n,
// none more with 0) also gets a difference candidate - the previous picture subtracted
// byte by byte from the new one - encoded with the difference encoder, on the worker
// thread when it is enabled. The difference is written when its encoding is smaller.
// Differences are only made for 24- and 32-bit pictures: at 8 and 16 bits the decoder
// stores a frame's values instead of adding them, so such frames are always key frames.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "codec/nlc_file.h"
#include "codec/vqb_records.h"
#include "foundation/error.h"
#include "foundation/object.h"

class EStreamBuffer;
class KAPRAEncodeContext;
class KAPRAEncoder;
struct ZEKImageInfo;

class VQBAnimationWriter : public KBXObject {
    KBX_DECLARE_CLASS("VQBAnimationWriter", KBXObject)

public:
    // States.
    static constexpr std::int32_t kClosed = 0;
    static constexpr std::int32_t kOpen = 1;
    static constexpr std::int32_t kInHeader = 2;
    static constexpr std::int32_t kInStream = 3;
    // Kinds of Open, naming the file in its container header.
    static constexpr std::int32_t kKindPicture = 0; // "Tarvo Rasterized Image"
    static constexpr std::int32_t kKindSound = 1;   // "Tarvo Sound Stream"
    static constexpr std::int32_t kKindMoving = 2;  // "Moving Tarvo Image"

    static const char* const kMessageHeaderWrite; // "ファイルヘッダの書き出しに失敗しました。"
    static const char* const kMessageImageEncoder; // "画像エンコーダの初期化に失敗しました"
    static const char* const kMessageSoundEncoder; // "音声エンコーダの初期化に失敗しました"

    VQBAnimationWriter();
    // Close.
    ~VQBAnimationWriter() override;
    VQBAnimationWriter(const VQBAnimationWriter&) = delete;
    VQBAnimationWriter& operator=(const VQBAnimationWriter&) = delete;

    // Slot 4: a new image encoder (the caller owns it), or null.
    virtual KAPRAEncoder* CreateImageEncoder();
    // Slot 5: a new sound encoder; this system encodes no sound: null.
    virtual KBXObject* CreateSoundEncoder();

    // Closes, then opens the container for writing on `file` (borrowed; created new,
    // so that the container writes) with file kind 0x03000100 and the kind's
    // description. Returns 0 or kMessageHeaderWrite.
    [[nodiscard]] KBXError Open(KBXFileObject* file, std::int32_t kind);
    // State 1: enters "Header  ", writes "FileHdr " (version 0x00020100, contents 0,
    // `keyFrameInterval`, 0, 0); state 2. `reserved` is 0 in this system and unused.
    // 1, or the container's error.
    [[nodiscard]] KBXError BeginHeader(std::uint32_t keyFrameInterval, std::uint32_t reserved);
    // State 2: writes an "ImageInf" record and keeps the header for the encoders.
    [[nodiscard]] KBXError WriteImageInfo(const VQBImageInfo& info);
    // State 2: remembers where "Header  " ends, leaves it; state 1.
    [[nodiscard]] KBXError EndHeader();
    // State 1: with an image stream creates and initialises both encoders, their
    // contexts and buffers, starts the worker when enabled, enters "Stream  "; state 3.
    // kMessageImageEncoder when the encoders refuse the header; 1 otherwise.
    [[nodiscard]] KBXError BeginStream();
    // State 3: a "Palette " record of `count` (at most 256) entries.
    [[nodiscard]] KBXError WritePalette(const std::uint32_t* entries, std::uint32_t count);
    // State 3: writes one frame of `image` (borrowed; the header's format, width,
    // |height| and depth). 1 for another geometry or a failing container, or the
    // encoder's failure.
    [[nodiscard]] KBXError WriteFrame(const ZEKImageInfo* image, std::uint32_t flags);
    // State 3: stops the worker, leaves "Stream  ", rewrites "FileHdr " with the frame
    // count and `totalTime`; state 1.
    [[nodiscard]] KBXError EndStream(std::uint32_t totalTime);
    // Finishes an open header or stream, frees encoders, buffers and the worker,
    // closes the container. Any state.
    void Close();

    // Whether BeginStream starts a worker thread for the difference candidates
    // (off by default; only before BeginStream).
    void EnableWorkerThread(bool enable) { workerWanted_ = enable; }

    std::int32_t GetState() const { return state_; }
    std::uint32_t GetFrameCount() const { return fileHeader_.frameCount; }
    // Differential frames written in a row since the last independent one.
    std::uint32_t GetDifferentialCount() const { return differentialCount_; }

private:
    KBXError WriteRecord(const char* identifier, const void* data, std::uint32_t size);
    KBXError WriteStreamRecord(const char* identifier, EStreamBuffer* bytes);
    KBXError EncodeCandidate(std::uint32_t which, const ZEKImageInfo* image, std::uint32_t flags);
    void FreeStream();
    bool StartWorker();
    void StopWorker();
    void WorkerMain();

    std::int32_t state_ = kClosed;
    NLCFile container_;
    VQBFileHeader fileHeader_;
    VQBImageInfo imageInfo_;
    bool hasImage_ = false;
    std::uint32_t headerEnd_ = 0;
    std::uint32_t differentialCount_ = 0;
    // [0] key frames, [1] differences.
    KAPRAEncoder* encoders_[2] = {nullptr, nullptr};
    KAPRAEncodeContext* contexts_[2] = {nullptr, nullptr};
    EStreamBuffer* outputs_[2] = {nullptr, nullptr};
    KBXError encodeResults_[2] = {kbxErrorSuccess, kbxErrorSuccess};
    ZEKImageInfo* previous_ = nullptr;   // copy of the last picture (image heap, owned)
    ZEKImageInfo* difference_ = nullptr; // difference candidate (image heap, owned)
    // Worker: message 0x400 (encode the difference with `workFlags_`), 0x401 (end).
    bool workerWanted_ = false;
    std::thread worker_;
    std::mutex workerLock_;
    std::condition_variable workerWake_;
    std::uint32_t workerMessage_ = 0; // 0: none pending
    std::uint32_t workFlags_ = 0;
    bool workDone_ = false; // the event
};
