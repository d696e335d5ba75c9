// VQBAnimationWriter: the record layout of single pictures and animations, the header
// rewritten in place, key and differential frames, the worker thread, and calls out of
// order.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "codec/animation_writer.h"
#include "codec/vqb_file.h"
#include "foundation/memory_file.h"
#include "image_codec_support.h"

using namespace codectest;

namespace {

// Format words, used in these tests with 24, 32 and 8 bits per pixel in this order.
constexpr std::uint32_t kRgb = 1;
constexpr std::uint32_t kRgba = 0x04000001;
constexpr std::uint32_t kPalette = 0x01000001;

// Writes `frames` as the single-picture writer does (interval `interval`); the pictures
// are stored as they are seen (no flip), so the header height is negated.
std::vector<std::uint8_t> WriteFrames(const std::vector<ZEKImageInfo*>& frames,
                                      std::uint32_t interval, std::int32_t code, bool worker,
                                      const std::uint32_t* palette = nullptr) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), kbxErrorSuccess);
    VQBAnimationWriter writer;
    writer.EnableWorkerThread(worker);
    // The first frame describes the whole stream, so the list must not be empty and the other
    // frames should share its format and size.
    const ZEKImageInfo& first = *frames[0];
    // More than one frame makes the file a moving one; a single frame is written as a picture.
    EXPECT_EQ(writer.Open(&file, frames.size() > 1 ? VQBAnimationWriter::kKindMoving
                                                   : VQBAnimationWriter::kKindPicture),
              kbxErrorSuccess);
    EXPECT_EQ(writer.BeginHeader(interval, 0), kbxErrorSuccess);
    // Code -1 goes with the plain version and any other code with the adaptive one, so the choice
    // of code also selects the version under test.
    VQBImageInfo info = LosslessInfo(
        first.format, first.width, -first.height, static_cast<std::uint32_t>(first.bitsPerPixel),
        code, code == -1 ? VQBImageInfo::kVersion : VQBImageInfo::kVersionAdaptive);
    info.transformation = 0x03020000;
    EXPECT_EQ(writer.WriteImageInfo(info), kbxErrorSuccess);
    EXPECT_EQ(writer.EndHeader(), kbxErrorSuccess);
    EXPECT_EQ(writer.BeginStream(), kbxErrorSuccess);
    // The palette goes in after BeginStream and before the first frame, which is the record order
    // the palette test expects.
    if (palette != nullptr) {
        EXPECT_EQ(writer.WritePalette(palette, 256), kbxErrorSuccess);
    }
    for (ZEKImageInfo* frame : frames) {
        EXPECT_EQ(writer.WriteFrame(frame, 0), kbxErrorSuccess);
    }
    // The total time is a fixed 1234, which the single-picture test looks for in the header read
    // back.
    EXPECT_EQ(writer.EndStream(1234), kbxErrorSuccess);
    writer.Close();
    // The bytes are copied out because the memory file ends with this function.
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// What a reader gets back from a finished file. Records and frames have separate indices, since a
// palette record adds an identifier but no frame.
struct ReadBack {
    std::vector<std::string> records; // identifiers of the stream's records
    std::vector<ImagePtr> frames;
    VQBFileHeader header;
};

// Reads every frame as an animation reader does: a difference frame starts from a
// copy of the previous frame and is decoded with the add flag.
ReadBack ReadFrames(const std::vector<std::uint8_t>& bytes) {
    ReadBack out;
    EMemoryFile memory;
    memory.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    VQBFile file;
    EXPECT_EQ(file.Open(&memory, VQBFile::kDepthStream), kbxErrorSuccess);
    out.header = file.GetImageFileHeader();
    const VQBImageInfo& info = file.GetImageInfo();
    KAPRADecoder decoder;
    EXPECT_EQ(decoder.Initialize(info), kbxErrorSuccess);
    KAPRADecodeContext context(65536);
    // Pictures of 24 bits are decoded into 32-bit ones, so their row layout differs from the
    // source; other depths stay as stored.
    const std::int32_t bits =
        info.bitsPerPixel == 24 ? 32 : static_cast<std::int32_t>(info.bitsPerPixel);
    // WriteFrames stores a negative height, while the out-of-order test stores a positive one; the
    // row count must be positive for both.
    const std::int32_t rows = info.height < 0 ? -info.height : info.height;
    // The loop ends at the first record that cannot be entered. Each record entered is left at the
    // bottom, so the next call moves on to its sibling.
    while (file.EnterRecord(nullptr) == kbxErrorSuccess) {
        // Identifiers are eight characters padded with blanks, so the length is given and "Palette
        // " keeps its last blank.
        const std::string id(file.GetCurrentRecord()->identifier, 8);
        out.records.push_back(id);
        if (id == "ImageFrm" || id == "DiffeFrm") {
            ImagePtr frame = MakeImage(info.format, info.width, rows, bits);
            std::uint32_t flags = 0;
            // A difference needs a frame to build on; without one the record is decoded with no
            // add flag.
            if (id == "DiffeFrm" && !out.frames.empty()) {
                const ZEKImageInfo& previous = *out.frames.back();
                // The decoder adds to what the target already holds, so the previous picture must
                // be in place before DecodeImage runs.
                for (std::int32_t y = 0; y < rows; ++y) {
                    std::memcpy(Row(*frame, y), Row(previous, y), RowBytes(previous));
                }
                flags = KAPRADecoder::kAddPixels;
            }
            context.AttachFile(&file);
            EXPECT_EQ(decoder.DecodeImage(frame.get(), &context, flags), kbxErrorSuccess);
            out.frames.push_back(std::move(frame));
        }
        (void)file.LeaveRecord();
    }
    return out;
}

// A frame that differs from `base` in a small square.
ImagePtr Changed(const ZEKImageInfo& base, std::int32_t at) {
    // The copy leaves the base picture intact, so a test can still compare the earlier frame after
    // deriving the next one from it.
    ImagePtr frame = MakeImage(base.format, base.width, base.height, base.bitsPerPixel);
    for (std::int32_t y = 0; y < base.height; ++y) {
        std::memcpy(Row(*frame, y), Row(base, y), RowBytes(base));
    }
    const std::int32_t bytes = base.bitsPerPixel / 8;
    // The square is four by four pixels and must fit the picture: at = 13 changes columns and rows
    // 13 to 16. Flipping bits in the first byte of each pixel ensures that it differs from the
    // base.
    for (std::int32_t y = at; y < at + 4; ++y) {
        for (std::int32_t x = at; x < at + 4; ++x) {
            Row(*frame, y)[x * bytes] ^= 0x55;
        }
    }
    return frame;
}

TEST(AnimationWriter, SinglePictureLayoutAndHeaderRewrittenInPlace) {
    ImagePtr picture = MakeImage(kRgba, 19, 11, 32);
    FillPicture(*picture, 12);
    const std::vector<std::uint8_t> bytes = WriteFrames({picture.get()}, 1, -1, false);
    // container header: magic, kind, the description, then the root length at 56
    EXPECT_EQ(std::memcmp(bytes.data(), "Tarvo\x1A\0\0", 8), 0);
    // The four bytes are put together lowest first, so the check does not depend on the byte order
    // of the machine.
    EXPECT_EQ(bytes[8] | bytes[9] << 8 | bytes[10] << 16 | bytes[11] << 24, 0x03000100);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 16), "Tarvo Rasterized Image");
    // "Header  " holds exactly what was written before EndHeader: two records
    EXPECT_EQ(std::memcmp(bytes.data() + 64, "Header  ", 8), 0);
    // Each record has a 16-byte head before its body: 16 + 20 for FileHdr and 16 + 68 for ImageInf
    // give 120, which fits the one byte compared.
    EXPECT_EQ(bytes[72], 16 + 20 + 16 + 68);
    EXPECT_EQ(std::memcmp(bytes.data() + 80, "FileHdr ", 8), 0);
    // The first inner record starts at 64 + 16 = 80 and takes 36 bytes, so the second starts at
    // 116.
    EXPECT_EQ(std::memcmp(bytes.data() + 80 + 36, "ImageInf", 8), 0);
    // The stream follows the header record directly, at 64 + 16 + 120 = 200.
    EXPECT_EQ(std::memcmp(bytes.data() + 64 + 16 + 120, "Stream  ", 8), 0);

    ReadBack read = ReadFrames(bytes);
    EXPECT_EQ(read.header.version, 0x00020100u);
    EXPECT_EQ(read.header.contents, VQBFileHeader::kHasImage);
    EXPECT_EQ(read.header.keyFrameInterval, 1u);
    // The frame count and total time are known only after the header has been written, so finding
    // them here shows that it was updated afterwards.
    EXPECT_EQ(read.header.frameCount, 1u);
    EXPECT_EQ(read.header.totalTime, 1234u);
    ASSERT_EQ(read.records, (std::vector<std::string>{"ImageFrm"}));
    EXPECT_EQ(ComparePixels(*picture, *read.frames[0]), "");
}

TEST(AnimationWriter, SmallChangesBecomeDifferentialFramesWithOrWithoutTheWorker) {
    ImagePtr a = MakeImage(kRgb, 40, 24, 24);
    FillPicture(*a, 21);
    ImagePtr b = Changed(*a, 3);
    // The third frame is derived from the second, so it holds both squares while each step changes
    // just one.
    ImagePtr c = Changed(*b, 13);
    std::vector<std::uint8_t> withWorker;
    for (const std::int32_t code : {-1, -4, -16}) {
        for (const bool worker : {false, true}) {
            // With interval 0 no later frame is forced to be a key frame, so small changes can
            // stay differences.
            const auto bytes = WriteFrames({a.get(), b.get(), c.get()}, 0, code, worker);
            ReadBack read = ReadFrames(bytes);
            // The records are asserted first because the checks below index three frames.
            ASSERT_EQ(read.records, (std::vector<std::string>{"ImageFrm", "DiffeFrm", "DiffeFrm"}))
                << code << " worker " << worker;
            EXPECT_EQ(read.header.frameCount, 3u);
            // The sources have 24 bits and the decoded pictures 32, hence the extra argument 3.
            EXPECT_EQ(ComparePixels(*a, *read.frames[0], 3), "");
            EXPECT_EQ(ComparePixels(*b, *read.frames[1], 3), "");
            EXPECT_EQ(ComparePixels(*c, *read.frames[2], 3), "");
            // The run without the worker comes first in the inner loop, so withWorker holds that
            // run's file for the same code at this point.
            if (worker) {
                EXPECT_EQ(bytes, withWorker) << "the worker changes nothing in the file";
            }
            withWorker = bytes;
        }
    }
}

TEST(AnimationWriter, KeyFrameIntervalAndUnrelatedPicturesGiveIndependentFrames) {
    ImagePtr a = MakeImage(kRgba, 16, 16, 32);
    FillPicture(*a, 1);
    ImagePtr b = Changed(*a, 2);
    ImagePtr c = Changed(*b, 8);
    ImagePtr unrelated = MakeImage(kRgba, 16, 16, 32);
    FillPicture(*unrelated, 77);
    // Interval 2 makes frames 0 and 2 independent. The last picture is b again, one square away
    // from c, so it can be stored as a difference.
    ReadBack every2 = ReadFrames(WriteFrames({a.get(), b.get(), c.get(), b.get()}, 2, -1, false));
    EXPECT_EQ(every2.records,
              (std::vector<std::string>{"ImageFrm", "DiffeFrm", "ImageFrm", "DiffeFrm"}));
    // Frame 3 is rebuilt on top of decoded frame 2, so this also covers a difference that follows
    // a later key frame.
    EXPECT_EQ(ComparePixels(*b, *every2.frames[3]), "");
    // Interval 0 does not call for a key frame here; the second picture becomes independent
    // because it has so little in common with the first.
    ReadBack jump = ReadFrames(WriteFrames({a.get(), unrelated.get()}, 0, -1, false));
    EXPECT_EQ(jump.records, (std::vector<std::string>{"ImageFrm", "ImageFrm"}));
    EXPECT_EQ(ComparePixels(*unrelated, *jump.frames[1]), "");
}

TEST(AnimationWriter, EightBitFramesAreAlwaysIndependentAndThePaletteIsWritten) {
    ImagePtr a = MakeImage(kPalette, 16, 16, 8);
    FillPicture(*a, 4);
    // This small change with interval 0 gives a difference at 24 bits, so the independent frames
    // expected below come from the 8-bit depth.
    ImagePtr b = Changed(*a, 5);
    std::uint32_t palette[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        palette[i] = i * 0x010203;
    }
    const auto bytes = WriteFrames({a.get(), b.get()}, 0, -1, false, palette);
    ReadBack read = ReadFrames(bytes);
    EXPECT_EQ(read.records, (std::vector<std::string>{"Palette ", "ImageFrm", "ImageFrm"}));
    EXPECT_EQ(read.header.contents, VQBFileHeader::kHasImage | VQBFileHeader::kHasPalette);
    EXPECT_EQ(ComparePixels(*b, *read.frames[1]), "");
    EMemoryFile memory;
    memory.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    VQBFile file;
    // Opening down to the first frame passes the palette record, so the palette can be read
    // without entering any record by hand.
    ASSERT_EQ(file.Open(&memory, VQBFile::kDepthFrame), kbxErrorSuccess);
    EXPECT_EQ(file.GetPalette()[200], 200u * 0x010203);
}

TEST(AnimationWriter, CallsOutOfOrderReturnOneAndChangeNothing) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), kbxErrorSuccess);
    VQBAnimationWriter writer;
    ImagePtr picture = MakeImage(kRgb, 4, 4, 24);
    const VQBImageInfo info = LosslessInfo(kRgb, 4, 4, 24, -1);
    // Nothing is open yet, so neither a header nor a frame is accepted.
    EXPECT_EQ(writer.BeginHeader(1, 0), kbxErrorGeneral);
    EXPECT_EQ(writer.WriteFrame(picture.get(), 0), kbxErrorGeneral);
    ASSERT_EQ(writer.Open(&file, 0), kbxErrorSuccess);
    // The file is open but no header has been begun, so there is nothing to write into or to end.
    EXPECT_EQ(writer.WriteImageInfo(info), kbxErrorGeneral);
    EXPECT_EQ(writer.EndHeader(), kbxErrorGeneral);
    EXPECT_EQ(writer.EndStream(0), kbxErrorGeneral);
    ASSERT_EQ(writer.BeginHeader(1, 0), kbxErrorSuccess);
    // A stream cannot begin inside an unfinished header. The refusal leaves the writer in the
    // header, and the correct sequence goes on from there.
    EXPECT_EQ(writer.BeginStream(), kbxErrorGeneral);
    EXPECT_EQ(writer.GetState(), VQBAnimationWriter::kInHeader);
    ASSERT_EQ(writer.WriteImageInfo(info), kbxErrorSuccess);
    ASSERT_EQ(writer.EndHeader(), kbxErrorSuccess);
    ASSERT_EQ(writer.BeginStream(), kbxErrorSuccess);
    // One column wider than the header says, with the same format, height and depth, so the width
    // alone causes the refusal.
    ImagePtr other = MakeImage(kRgb, 5, 4, 24);
    EXPECT_EQ(writer.WriteFrame(other.get(), 0), kbxErrorGeneral);
    EXPECT_EQ(writer.GetFrameCount(), 0u);
    // The refused frame has not spoiled the stream: a matching one is still taken by the same
    // writer.
    EXPECT_EQ(writer.WriteFrame(picture.get(), 0), kbxErrorSuccess);
    writer.Close(); // finishes the stream
    EXPECT_EQ(writer.GetState(), VQBAnimationWriter::kClosed);
    std::vector<std::uint8_t> bytes(file.GetData(), file.GetData() + file.GetLength());
    ReadBack read = ReadFrames(bytes);
    // EndStream was never called successfully, so the count of one in the header comes from Close.
    EXPECT_EQ(read.header.frameCount, 1u);
}

TEST(AnimationWriter, UnsupportedHeaderFailsBeginStreamWithItsMessage) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), kbxErrorSuccess);
    VQBAnimationWriter writer;
    ASSERT_EQ(writer.Open(&file, 0), kbxErrorSuccess);
    ASSERT_EQ(writer.BeginHeader(1, 0), kbxErrorSuccess);
    VQBImageInfo info = LosslessInfo(kRgb, 4, 4, 24, -1);
    // This one field makes the description unusable. WriteImageInfo and EndHeader still accept it,
    // and the error appears only when the stream begins.
    info.blockingDegree = 0;
    ASSERT_EQ(writer.WriteImageInfo(info), kbxErrorSuccess);
    ASSERT_EQ(writer.EndHeader(), kbxErrorSuccess);
    EXPECT_EQ(writer.BeginStream(), kbxErrorFromMessage(VQBAnimationWriter::kMessageImageEncoder));
    // The failure takes the writer back to the open state and does not close it.
    EXPECT_EQ(writer.GetState(), VQBAnimationWriter::kOpen);
}

TEST(AnimationWriter, OpenOnAFileThatCannotTakeTheHeaderFails) {
    const std::uint8_t block[4] = {};
    EMemoryFile readOnly;
    // Attaching a constant block gives a file that cannot take the container header, so Open
    // itself has to report the failed write.
    readOnly.Attach(block, 4);
    VQBAnimationWriter writer;
    EXPECT_EQ(writer.Open(&readOnly, 0),
              kbxErrorFromMessage(VQBAnimationWriter::kMessageHeaderWrite));
    // A failed Open leaves the writer closed, as if it had not been called.
    EXPECT_EQ(writer.GetState(), VQBAnimationWriter::kClosed);
}

} // namespace
