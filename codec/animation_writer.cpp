/*
 * Writes a picture animation as nested records: a header, then a stream of palettes and frames,
 * each frame stored whole or as its difference from the one before. The order is Open,
 * BeginHeader, WriteImageInfo, EndHeader, BeginStream, WriteFrame for each picture, EndStream;
 * state_ makes calls out of turn fail. Encoder, context and output 0 serve the whole picture and
 * set 1 the difference, which a worker thread can encode while the caller encodes the picture.
 * EndStream returns to the file header record to fill in what is known only at the end.
 */
#include "codec/animation_writer.h"

#include <cstring>

#include "codec/encode_context.h"
#include "codec/encoder.h"
#include "foundation/stream_buffer.h"
#include "graphics/image_info.h"
#include "graphics/task_hooks.h"

const char* const VQBAnimationWriter::kMessageHeaderWrite =
    "ファイルヘッダの書き出しに失敗しました。";
const char* const VQBAnimationWriter::kMessageImageEncoder = "画像エンコーダの初期化に失敗しました";
const char* const VQBAnimationWriter::kMessageSoundEncoder = "音声エンコーダの初期化に失敗しました";

namespace {

// The record identifiers are all eight characters long, the shorter ones padded with spaces.
constexpr char kHeaderRecord[] = "Header  ";
constexpr char kFileHeaderRecord[] = "FileHdr ";
constexpr char kImageInfoRecord[] = "ImageInf";
constexpr char kStreamRecord[] = "Stream  ";
constexpr char kPaletteRecord[] = "Palette ";
constexpr char kImageFrameRecord[] = "ImageFrm";
constexpr char kDifferenceFrameRecord[] = "DiffeFrm";

// Thread messages of the worker.
constexpr std::uint32_t kMessageEncode = 0x400;
// Neither message is zero, because a zero workerMessage_ means that nothing is waiting.
constexpr std::uint32_t kMessageQuit = 0x401;

constexpr std::uint32_t kContextBufferSize = 65536;
constexpr std::uint32_t kMaxPaletteEntries = 256;

// The user pointer is the EStreamBuffer that BeginStream attached to the context.
std::uint32_t WriteToStreamBuffer(void* user, const void* buffer, std::uint32_t size) {
    return static_cast<EStreamBuffer*>(user)->Write(buffer, size);
}

// Bytes of pixels only, without padding: 101 pixels at 24 bits give 303, whatever the stride.
std::uint32_t RowBytes(const ZEKImageInfo* image) {
    return static_cast<std::uint32_t>(image->width) *
           static_cast<std::uint32_t>(image->bitsPerPixel) / 8;
}

// The row number is made signed before the multiplication, so a negative stride steps backwards
// through memory.
std::uint8_t* Row(const ZEKImageInfo* image, std::uint32_t y) {
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride;
}

std::uint32_t Rows(const ZEKImageInfo* image) {
    return static_cast<std::uint32_t>(image->height < 0 ? -image->height : image->height);
}

// Row i of `from` (as seen) to row i of `to`.
void CopyPixels(ZEKImageInfo* to, const ZEKImageInfo* from) {
    // Working row by row lets the two images differ in stride and padding. The target must have at
    // least the rows and row bytes of the source, which WriteFrame checks before it copies.
    const std::uint32_t bytes = RowBytes(from);
    for (std::uint32_t y = 0; y < Rows(from); ++y) {
        std::memcpy(Row(to, y), Row(from, y), bytes);
    }
}

// to = picture - previous, byte by byte.
void SubtractPixels(ZEKImageInfo* to, const ZEKImageInfo* picture, const ZEKImageInfo* previous) {
    const std::uint32_t bytes = RowBytes(picture);
    for (std::uint32_t y = 0; y < Rows(picture); ++y) {
        std::uint8_t* d = Row(to, y);
        const std::uint8_t* a = Row(picture, y);
        const std::uint8_t* b = Row(previous, y);
        for (std::uint32_t i = 0; i < bytes; ++i) {
            // The difference wraps modulo 256, so nothing is lost: 3 - 5 is stored as 254, and 5 +
            // 254 = 259 gives 3 again in a byte.
            d[i] = static_cast<std::uint8_t>(a[i] - b[i]);
        }
    }
}

const char* Description(std::int32_t kind) {
    switch (kind) {
    case VQBAnimationWriter::kKindSound:
        return "Tarvo Sound Stream";
    case VQBAnimationWriter::kKindMoving:
        return "Moving Tarvo Image";
    default:
        return "Tarvo Rasterized Image";
    }
}

} // namespace

VQBAnimationWriter::VQBAnimationWriter() = default;

VQBAnimationWriter::~VQBAnimationWriter() {
    Close();
}

// The caller owns the encoder: FreeStream deletes it. BeginStream treats a null result as a failed
// initialization.
KAPRAEncoder* VQBAnimationWriter::CreateImageEncoder() {
    return new KAPRAEncoder();
}

KBXObject* VQBAnimationWriter::CreateSoundEncoder() {
    return nullptr;
}

// Closes first, so a writer can be reused and an animation still open is finished before the new
// one begins. The kind selects only the description text. After a failure the state remains
// kClosed and BeginHeader refuses to run.
KBXError VQBAnimationWriter::Open(KBXFileObject* file, std::int32_t kind) {
    Close();
    std::uint8_t header[NLCFile::kFileHeaderSize];
    NLCFile::MakeFileHeader(header, NLCFile::kKindRasterImage, Description(kind));
    if (file == nullptr || container_.Open(file, header) != kbxErrorSuccess) {
        container_.Close();
        return kbxErrorFromMessage(kMessageHeaderWrite);
    }
    fileHeader_ = VQBFileHeader();
    imageInfo_ = VQBImageInfo();
    hasImage_ = false;
    headerEnd_ = 0;
    differentialCount_ = 0;
    state_ = kOpen;
    return kbxErrorSuccess;
}

// Leaves the record even after a short write, so that the nesting stays balanced for the caller;
// the short count is then reported as an error.
KBXError VQBAnimationWriter::WriteRecord(const char* identifier, const void* data,
                                         std::uint32_t size) {
    const KBXError entered = container_.EnterRecord(identifier);
    if (entered != kbxErrorSuccess) {
        return entered;
    }
    const std::uint32_t written = container_.Write(data, size);
    (void)container_.LeaveRecord();
    return written == size ? kbxErrorSuccess : kbxErrorGeneral;
}

// On success the header record stays entered, so that the image information lands inside it, until
// EndHeader leaves it. The file header written here still has no frame count, total time or
// content flags; EndStream writes it again with them.
KBXError VQBAnimationWriter::BeginHeader(std::uint32_t keyFrameInterval, std::uint32_t) {
    if (state_ != kOpen) {
        return kbxErrorGeneral;
    }
    const KBXError entered = container_.EnterRecord(kHeaderRecord);
    if (entered != kbxErrorSuccess) {
        return entered;
    }
    fileHeader_ = VQBFileHeader();
    fileHeader_.version = VQBFileHeader::kVersion;
    fileHeader_.keyFrameInterval = keyFrameInterval;
    std::uint8_t bytes[VQBFileHeader::kSize];
    fileHeader_.ToBytes(bytes);
    const KBXError written = WriteRecord(kFileHeaderRecord, bytes, sizeof bytes);
    if (written != kbxErrorSuccess) {
        (void)container_.LeaveRecord();
        return written;
    }
    state_ = kInHeader;
    return kbxErrorSuccess;
}

// The information is kept as well as written: BeginStream creates the encoders and pictures from
// it. The content flag changes only in memory here and reaches the file with EndStream.
KBXError VQBAnimationWriter::WriteImageInfo(const VQBImageInfo& info) {
    if (state_ != kInHeader) {
        return kbxErrorGeneral;
    }
    std::uint8_t bytes[VQBImageInfo::kSize];
    info.ToBytes(bytes);
    if (WriteRecord(kImageInfoRecord, bytes, sizeof bytes) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    imageInfo_ = info;
    hasImage_ = true;
    fileHeader_.contents |= VQBFileHeader::kHasImage;
    return kbxErrorSuccess;
}

KBXError VQBAnimationWriter::EndHeader() {
    if (state_ != kInHeader) {
        return kbxErrorGeneral;
    }
    // Taken while the header record is still entered, because EndStream seeks to this position
    // from inside the same record.
    headerEnd_ = container_.GetPosition();
    (void)container_.LeaveRecord();
    state_ = kOpen;
    return kbxErrorSuccess;
}

// Without image information the stream opens with no encoders, and WriteFrame then refuses every
// picture. Each failure releases what was created so far and leaves the state at kOpen.
KBXError VQBAnimationWriter::BeginStream() {
    if (state_ != kOpen) {
        return kbxErrorGeneral;
    }
    if (hasImage_) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            encoders_[i] = CreateImageEncoder();
            if (encoders_[i] == nullptr ||
                encoders_[i]->Initialize(imageInfo_) != kbxErrorSuccess) {
                FreeStream();
                return kbxErrorFromMessage(kMessageImageEncoder);
            }
            contexts_[i] = new KAPRAEncodeContext(kContextBufferSize);
            outputs_[i] = new EStreamBuffer();
            if (!contexts_[i]->HasBuffer()) {
                FreeStream();
                return kbxErrorGeneral;
            }
            // From here on the encoded bytes of set i collect in outputs_[i] instead of going to
            // the file, so WriteFrame can compare sizes before it writes anything.
            contexts_[i]->AttachCallback(WriteToStreamBuffer, outputs_[i]);
        }
        // The working pictures get a positive height even when the information has a negative one;
        // only the number of rows matters to them.
        const std::int32_t rows = imageInfo_.height < 0 ? -imageInfo_.height : imageInfo_.height;
        const auto bits = static_cast<std::int32_t>(imageInfo_.bitsPerPixel);
        previous_ = CreateImageBuffer(imageInfo_.format, imageInfo_.width, rows, bits, 0);
        difference_ = CreateImageBuffer(imageInfo_.format, imageInfo_.width, rows, bits, 0);
        if (previous_ == nullptr || difference_ == nullptr) {
            FreeStream();
            return kbxErrorGeneral;
        }
        // Started last, since the worker uses encoder 1, its context and the difference picture
        // without checking them.
        if (workerWanted_ && !StartWorker()) {
            FreeStream();
            return kbxErrorGeneral;
        }
    }
    const KBXError entered = container_.EnterRecord(kStreamRecord);
    if (entered != kbxErrorSuccess) {
        FreeStream();
        return entered;
    }
    fileHeader_.frameCount = 0;
    differentialCount_ = 0;
    state_ = kInStream;
    return kbxErrorSuccess;
}

// Entries are stored lowest byte first whatever the machine's byte order: 0x11223344 becomes 44 33
// 22 11. The limit of 256 entries keeps the data within the 1024-byte array.
KBXError VQBAnimationWriter::WritePalette(const std::uint32_t* entries, std::uint32_t count) {
    if (state_ != kInStream || entries == nullptr || count > kMaxPaletteEntries) {
        return kbxErrorGeneral;
    }
    std::uint8_t bytes[kMaxPaletteEntries * 4];
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<std::uint8_t>(entries[i] >> (8 * b));
        }
    }
    if (WriteRecord(kPaletteRecord, bytes, count * 4) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    fileHeader_.contents |= VQBFileHeader::kHasPalette;
    return kbxErrorSuccess;
}

KBXError VQBAnimationWriter::EncodeCandidate(std::uint32_t which, const ZEKImageInfo* image,
                                             std::uint32_t flags) {
    // The candidate that lost the last comparison was never read, so its bytes would otherwise run
    // into this one.
    outputs_[which]->Clear();
    return encoders_[which]->EncodeImage(image, contexts_[which], flags);
}

// Drains the buffer into one record in pieces of up to 16,384 bytes; a read of zero bytes marks
// the end. The record is left even when a write fails.
KBXError VQBAnimationWriter::WriteStreamRecord(const char* identifier, EStreamBuffer* bytes) {
    const KBXError entered = container_.EnterRecord(identifier);
    if (entered != kbxErrorSuccess) {
        return entered;
    }
    KBXError result = kbxErrorSuccess;
    std::uint8_t chunk[16384];
    for (;;) {
        const std::uint32_t n = bytes->Read(chunk, sizeof chunk);
        if (n == 0) {
            break;
        }
        if (container_.Write(chunk, n) != n) {
            result = kbxErrorGeneral;
            break;
        }
    }
    (void)container_.LeaveRecord();
    return result;
}

// Encodes the whole picture and, between key frames, its difference from the previous one, then
// writes the smaller. The frame count and previous_ change only after a successful write, so a
// failed call leaves them describing the last frame written.
KBXError VQBAnimationWriter::WriteFrame(const ZEKImageInfo* image, std::uint32_t flags) {
    if (state_ != kInStream || encoders_[0] == nullptr || image == nullptr ||
        image->pixels == nullptr) {
        return kbxErrorGeneral;
    }
    const std::int32_t rows = imageInfo_.height < 0 ? -imageInfo_.height : imageInfo_.height;
    if (image->width != imageInfo_.width || static_cast<std::int32_t>(Rows(image)) != rows ||
        image->bitsPerPixel != static_cast<std::int32_t>(imageInfo_.bitsPerPixel)) {
        return kbxErrorGeneral;
    }
    const std::uint32_t count = fileHeader_.frameCount;
    const std::uint32_t interval = fileHeader_.keyFrameInterval;
    // At 8 and 16 bits the decoder stores a frame instead of adding it.
    const bool addable = image->bitsPerPixel == 24 || image->bitsPerPixel == 32;
    // With an interval of 10, frames 0, 10 and 20 are key frames; with 0, only the first is,
    // provided the depth allows differences.
    const bool keyFrame = count == 0 || (interval > 0 && count % interval == 0) || !addable;

    bool posted = false;
    if (!keyFrame) {
        // Must be complete before the message is posted, because the worker reads difference_ as
        // soon as it wakes.
        SubtractPixels(difference_, image, previous_);
        if (worker_.joinable()) {
            std::lock_guard<std::mutex> lock(workerLock_);
            workerMessage_ = kMessageEncode;
            workFlags_ = flags;
            workDone_ = false;
            posted = true;
            workerWake_.notify_all();
        } else {
            encodeResults_[1] = EncodeCandidate(1, difference_, flags);
        }
    }
    // Encoded for every frame, as it is both the size to beat and the fallback. It touches only
    // set 0, so it can run beside the worker on set 1.
    const KBXError picture = EncodeCandidate(0, image, flags);
    if (posted) {
        // The wait comes before the picture's result is checked: returning early would leave the
        // worker reading difference_ while the next call overwrites it.
        std::unique_lock<std::mutex> lock(workerLock_);
        workerWake_.wait(lock, [this] { return workDone_; });
    }
    if (picture != kbxErrorSuccess) {
        return picture;
    }
    bool difference = false;
    // A failed difference is no error, the whole picture is written instead. At equal lengths the
    // whole picture wins too.
    if (!keyFrame && encodeResults_[1] == kbxErrorSuccess &&
        outputs_[1]->GetLength() < outputs_[0]->GetLength()) {
        difference = true;
    }
    const KBXError written = difference ? WriteStreamRecord(kDifferenceFrameRecord, outputs_[1])
                                        : WriteStreamRecord(kImageFrameRecord, outputs_[0]);
    if (written != kbxErrorSuccess) {
        return written;
    }
    // Counts the difference frames since the last whole picture.
    differentialCount_ = difference ? differentialCount_ + 1 : 0;
    ++fileHeader_.frameCount;
    CopyPixels(previous_, image);
    return kbxErrorSuccess;
}

// Leaves the stream record, then enters the header record again and replaces the file header, now
// with frame count, content flags and total time.
KBXError VQBAnimationWriter::EndStream(std::uint32_t totalTime) {
    if (state_ != kInStream) {
        return kbxErrorGeneral;
    }
    StopWorker();
    (void)container_.LeaveRecord();
    state_ = kOpen;
    fileHeader_.totalTime = totalTime;
    // Back to the start of the root: the records of the same sizes land on the bytes
    // written before.
    container_.Seek(0, KBXFileObject::kSeekBegin);
    if (container_.EnterRecord(kHeaderRecord) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    std::uint8_t bytes[VQBFileHeader::kSize];
    fileHeader_.ToBytes(bytes);
    // The file header was the first record written inside the header, so writing directly after
    // entering overwrites exactly that one.
    const KBXError written = WriteRecord(kFileHeaderRecord, bytes, sizeof bytes);
    // Skips the image information that follows, so the header record is left at the same position
    // as in EndHeader.
    container_.Seek(static_cast<std::int32_t>(headerEnd_), KBXFileObject::kSeekBegin);
    (void)container_.LeaveRecord();
    return written == kbxErrorSuccess ? kbxErrorSuccess : kbxErrorGeneral;
}

// Works from any state: an open header or stream is ended first, with a total time of 0 for the
// stream, and errors from that are dropped.
void VQBAnimationWriter::Close() {
    if (state_ == kInHeader) {
        (void)EndHeader();
    }
    if (state_ == kInStream) {
        (void)EndStream(0);
    }
    FreeStream();
    container_.Close();
    state_ = kClosed;
}

// The worker stops first because it uses set 1 and difference_. Pointers are reset to null, so a
// second call, as after a failed BeginStream followed by Close, finds nothing to delete.
void VQBAnimationWriter::FreeStream() {
    StopWorker();
    for (std::uint32_t i = 0; i < 2; ++i) {
        delete encoders_[i];
        delete contexts_[i];
        delete outputs_[i];
        encoders_[i] = nullptr;
        contexts_[i] = nullptr;
        outputs_[i] = nullptr;
    }
    if (previous_ != nullptr) {
        (void)DeleteImageBuffer(previous_);
        previous_ = nullptr;
    }
    if (difference_ != nullptr) {
        (void)DeleteImageBuffer(difference_);
        difference_ = nullptr;
    }
}

bool VQBAnimationWriter::StartWorker() {
    // Cleared before the thread exists, so a quit message left from an earlier stream cannot end
    // the new worker at once.
    workerMessage_ = 0;
    workDone_ = false;
    // The std::thread constructor throws when no thread can be started; callers get false instead.
    try {
        worker_ = std::thread(&VQBAnimationWriter::WorkerMain, this);
    } catch (...) {
        return false;
    }
    return true;
}

// Returns at once when no worker was started or it has already been joined, so EndStream and
// FreeStream can both call it.
void VQBAnimationWriter::StopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    {
        // Setting the message under the lock keeps the wake-up from falling between the worker's
        // test and its sleep. No encode request is overwritten, since WriteFrame waits for each to
        // finish.
        std::lock_guard<std::mutex> lock(workerLock_);
        workerMessage_ = kMessageQuit;
        workerWake_.notify_all();
    }
    worker_.join();
}

void VQBAnimationWriter::WorkerMain() {
    rtwTaskBeginHook();
    for (;;) {
        std::uint32_t message;
        std::uint32_t flags;
        {
            std::unique_lock<std::mutex> lock(workerLock_);
            // The condition also covers a message posted before the worker got here, and wake-ups
            // without one.
            workerWake_.wait(lock, [this] { return workerMessage_ != 0; });
            message = workerMessage_;
            flags = workFlags_;
            // Taken off under the same lock, so one request is encoded once.
            workerMessage_ = 0;
        }
        if (message == kMessageQuit) {
            break;
        }
        // Encodes without holding the lock. The result is then stored under it, before workDone_
        // is seen, so WriteFrame reads a finished value after its wait.
        const KBXError result = EncodeCandidate(1, difference_, flags);
        std::lock_guard<std::mutex> lock(workerLock_);
        encodeResults_[1] = result;
        workDone_ = true;
        workerWake_.notify_all();
    }
    rtwTaskEndHook();
}
