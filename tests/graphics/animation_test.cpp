/*
 * Covers ZEKAnimation, which holds a list of frames and a sequence of display steps that name
 * frames by index. TestAnimation fills both by hand to test stepping, wrapping and release. For
 * reading, small helpers build container bytes from nested records, and the AnimationFile fixture
 * has the animation writer produce a three-frame file, splits it into records, and rebuilds it
 * with parts added, dropped or damaged. ReadFile must then give back the fixture's pixels, carry
 * on past a damaged frame, or refuse the file with a message and no frames.
 */
#include "graphics/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/animation_writer.h"
#include "foundation/memory_file.h"
#include "platform/diagnostics.h"
#include "tests/support/pixel_expect.h"
#include "tests/support/test_support.h"

namespace {

// Gives the tests the frame and sequence building that readers use.
class TestAnimation : public ZEKAnimation {
public:
    // The differing widths only tell frames apart. The tests do not delete the returned pointer;
    // they use it to check which frame is presented.
    ZEKImageInfo* Add(std::int32_t width) {
        ZEKImageInfo* frame = CreateImageBuffer(1, width, 1, 32, 0);
        EXPECT_TRUE(AppendFrame(frame));
        return frame;
    }
    void AddNull() { EXPECT_TRUE(AppendFrame(nullptr)); }
    void Step(std::uint32_t index) { EXPECT_TRUE(AppendStep(index)); }
    void SetTime(std::uint32_t ms) { totalTime_ = ms; }
};

TEST(Animation, FrameIndexWrapsAroundTheSequence) {
    TestAnimation a;
    EXPECT_EQ(a.GetFrameIndex(0), 0u); // empty sequence
    EXPECT_EQ(a.GetFrameIndex(7), 0u);
    a.Add(1);
    a.Add(2);
    for (std::uint32_t index : {0u, 0u, 0u, 1u}) {
        a.Step(index);
    }
    const std::uint32_t expected[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (std::uint32_t step = 0; step < 9; ++step) {
        EXPECT_EQ(a.GetFrameIndex(step), expected[step]) << step;
    }
    EXPECT_EQ(a.GetFrameIndex(0xFFFFFFFFu), 1u); // 2^32 - 1 = 3 mod 4
}

TEST(Animation, SetCurrentStepPresentsItsFrame) {
    TestAnimation a;
    EXPECT_EQ(a.SetCurrentStep(0), kbxErrorGeneral); // no frames
    ZEKImageInfo* first = a.Add(1);
    ZEKImageInfo* second = a.Add(2);
    a.AddNull();
    // With three frames, step 2 names the null frame and step 3 names index 5, which does not
    // exist. These are the two ways a step can fail in a filled animation.
    for (std::uint32_t index : {0u, 1u, 2u, 5u}) {
        a.Step(index);
    }
    ASSERT_EQ(a.SetCurrentStep(1), kbxErrorSuccess);
    EXPECT_EQ(a.GetInfo(), second);
    EXPECT_EQ(a.GetOwnership(), ZEKImage::kBorrowed);
    EXPECT_EQ(a.GetCurrentStep(), 1u);
    ASSERT_EQ(a.SetCurrentStep(4), kbxErrorSuccess); // wraps to step 0
    EXPECT_EQ(a.GetInfo(), first);
    // A null frame and an index beyond the frames change nothing.
    EXPECT_EQ(a.SetCurrentStep(2), kbxErrorGeneral);
    EXPECT_EQ(a.SetCurrentStep(3), kbxErrorGeneral);
    EXPECT_EQ(a.GetInfo(), first);
    // The step is stored as it was given: 4 is reported although its frame came from 4 mod 4 = 0.
    // The two failed calls left it alone.
    EXPECT_EQ(a.GetCurrentStep(), 4u);
    // Presenting another frame keeps every frame alive.
    ASSERT_EQ(a.SetCurrentStep(1), kbxErrorSuccess);
    EXPECT_EQ(a.GetFrame(0), first);
    EXPECT_EQ(a.GetFrameCount(), 3u);
}

TEST(Animation, ReleaseEmptiesEverything) {
    TestAnimation a;
    a.Add(3);
    a.Step(0);
    a.SetTime(500);
    ASSERT_EQ(a.SetCurrentStep(0), kbxErrorSuccess);
    EXPECT_EQ(a.Release(), kbxErrorSuccess);
    EXPECT_EQ(a.GetInfo(), nullptr);
    EXPECT_EQ(a.GetFrameCount(), 0u);
    EXPECT_EQ(a.GetSequenceLength(), 0u);
    EXPECT_EQ(a.GetTotalTime(), 0u);
    EXPECT_EQ(a.GetCurrentStep(), 0u);
    EXPECT_EQ(a.GetFrameIndex(3), 0u);
    EXPECT_STREQ(a.GetClassName(), "ZEKAnimation");
    EXPECT_TRUE(a.IsKindOf("ZEKImage"));
}

// Attaching another picture releases the frames first, as every release does.
TEST(Animation, ImageOperationsReleaseTheFrames) {
    TestAnimation a;
    a.Add(2);
    a.Step(0);
    // CreateImage replaces the presented picture, so the ownership changes from borrowed to a full
    // image of its own.
    ASSERT_EQ(a.CreateImage(1, 4, 4, 32, 0), kbxErrorSuccess);
    EXPECT_EQ(a.GetFrameCount(), 0u);
    EXPECT_EQ(a.GetOwnership(), ZEKImage::kFullImage);
    EXPECT_EQ(a.GetInfo()->width, 4);
}

using Bytes = std::vector<std::uint8_t>;

// Writes the value with its lowest byte first, the byte order in which Records reads lengths back.
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A record is 16 bytes of head, made of an eight-character identifier, the body length and four
// zero bytes, followed by the body. Exactly eight characters are copied, so shorter identifiers
// must be padded with spaces, as in "Header  ".
Bytes Record(const char* id, const Bytes& body) {
    Bytes out(id, id + 8);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    Put32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The file head is filled with zeros to 64 bytes, and the records start there.
Bytes Container(const Bytes& records) {
    Bytes out = {'T', 'a', 'r', 'v', 'o', 0x1A, 0, 0};
    Put32(out, 0x03000100);
    Put32(out, 0);
    out.resize(64, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

// The memory file exists only during this call, so ReadFile must have taken what it needs by the
// time it returns.
KBXError ReadFrom(ZEKAnimation& a, const Bytes& file) {
    EMemoryFile memory;
    memory.Attach(file.data(), static_cast<std::uint32_t>(file.size()));
    return a.ReadFile(&memory);
}

TEST(Animation, ReadFileMessages) {
    ZEKAnimation a;
    const Bytes notAContainer = {'B', 'M', 0, 0};
    EXPECT_STREQ(kbxGetErrorMessage(ReadFrom(a, notAContainer)),
                 "画像ファイルを開けませんでした。");

    // A file header and a sound stream, but no image information header.
    Bytes fileHdr;
    for (std::uint32_t v : {0x00020100u, 0x100u, 1u, 0u, 0u}) {
        Put32(fileHdr, v);
    }
    Bytes header = Record("FileHdr ", fileHdr);
    const Bytes sound = Record("SoundInf", Bytes(40, 0));
    header.insert(header.end(), sound.begin(), sound.end());
    Bytes records = Record("Header  ", header);
    const Bytes stream = Record("Stream  ", {});
    records.insert(records.end(), stream.begin(), stream.end());
    EXPECT_STREQ(kbxGetErrorMessage(ReadFrom(a, Container(records))), "画像情報が見つかりません。");
    EXPECT_EQ(a.GetFrameCount(), 0u);
}

// A top-level record of a container: identifier and data (children included).
struct TopRecord {
    std::string id;
    Bytes data;
};

// Walks sibling records between two offsets: 64 for the top level of a file, 0 for the data of a
// parent record. Each step advances by 16 plus the length. The lengths must fit the bytes, as they
// do in output of Record and the writer.
std::vector<TopRecord> Records(const Bytes& bytes, std::size_t begin, std::size_t end) {
    std::vector<TopRecord> out;
    while (begin + 16 <= end) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            length |= std::uint32_t{bytes[begin + 8 + i]} << (8 * i);
        }
        out.push_back({std::string(bytes.begin() + begin, bytes.begin() + begin + 8),
                       Bytes(bytes.begin() + begin + 16, bytes.begin() + begin + 16 + length)});
        begin += 16 + length;
    }
    return out;
}

Bytes Join(const std::vector<TopRecord>& records) {
    Bytes out;
    for (const TopRecord& r : records) {
        const Bytes b = Record(r.id.c_str(), r.data);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Three 32-bit frames (the third equal to the second) written by the animation
// writer with only the first one independent, so the others become differences.
class AnimationFile : public ::testing::Test {
protected:
    // Calls to the writer go in file order: open, header with image information, stream with
    // frames, close. If an assertion stops the setup, gtest skips the test body but still runs
    // TearDown, which frees the frames already stored in frames_.
    void SetUp() override {
        for (int f = 0; f < 3; ++f) {
            frames_.push_back(CreateImageBuffer(1, 13, 9, 32, 0));
            for (std::int32_t y = 0; y < 9; ++y) {
                for (std::int32_t x = 0; x < 13; ++x) {
                    // Frames 1 and 2 add the same amount in the four left columns, so the second
                    // difference is zero everywhere. The largest channel is 12 * 12 + 8 * 1 = 152
                    // from the lowest byte, so no sum carries into the next channel.
                    const std::uint32_t change = f >= 1 && x < 4 ? 0x050301u : 0;
                    ASSERT_EQ(
                        SetImagePixel(frames_[f], x, y, (x * 0x0A0B0Cu + y * 0x030201u) + change),
                        0);
                }
            }
        }
        EMemoryFile file;
        ASSERT_EQ(file.Create(0), kbxErrorSuccess);
        VQBAnimationWriter writer;
        ASSERT_EQ(writer.Open(&file, VQBAnimationWriter::kKindMoving), kbxErrorSuccess);
        ASSERT_EQ(writer.BeginHeader(0, 0), kbxErrorSuccess);
        VQBImageInfo info;
        info.version = VQBImageInfo::kVersion;
        info.transformation = 0x03020000;
        info.entropyCode = VQBImageInfo::kGammaCodes;
        info.format = 1;
        info.width = 13;
        info.height = 9;
        info.bitsPerPixel = 32;
        info.blockingDegree = 3;
        ASSERT_EQ(writer.WriteImageInfo(info), kbxErrorSuccess);
        ASSERT_EQ(writer.EndHeader(), kbxErrorSuccess);
        ASSERT_EQ(writer.BeginStream(), kbxErrorSuccess);
        for (ZEKImageInfo* frame : frames_) {
            // The file stores the bottom row first, as single pictures do.
            FlipImageRows(frame);
            ASSERT_EQ(writer.WriteFrame(frame, 0), kbxErrorSuccess);
            // Flips the rows back, because the tests later compare frames_ with the decoded
            // pictures in their original row order.
            FlipImageRows(frame);
        }
        ASSERT_EQ(writer.EndStream(750), kbxErrorSuccess);
        writer.Close();
        file_.assign(file.GetData(), file.GetData() + file.GetLength());
        top_ = Records(file_, 64, file_.size());
        // The tests index into top_ and stream_ directly, so the setup insists on this layout. The
        // third frame equals the second and is still stored as a difference record.
        ASSERT_EQ(top_.size(), 2u);
        ASSERT_EQ(top_[1].id, "Stream  ");
        stream_ = Records(top_[1].data, 0, top_[1].data.size());
        ASSERT_EQ(stream_.size(), 3u);
        ASSERT_EQ(stream_[0].id, "ImageFrm");
        ASSERT_EQ(stream_[1].id, "DiffeFrm");
        ASSERT_EQ(stream_[2].id, "DiffeFrm");
    }
    void TearDown() override {
        for (ZEKImageInfo* frame : frames_) {
            EXPECT_EQ(DeleteImageBuffer(frame), 0);
        }
    }
    // The file with `extra` records added to its header and the given stream.
    Bytes Rebuild(const std::vector<TopRecord>& extra, const std::vector<TopRecord>& stream) const {
        std::vector<TopRecord> header = Records(top_[0].data, 0, top_[0].data.size());
        header.insert(header.end(), extra.begin(), extra.end());
        // The 64 bytes of file head are copied unchanged. Join writes the record heads anew, so
        // the lengths of the parents follow any change in their children.
        Bytes file(file_.begin(), file_.begin() + 64);
        const Bytes body = Join({{"Header  ", Join(header)}, {"Stream  ", Join(stream)}});
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
    // The top byte is masked off, so only the three colour channels are compared.
    static std::vector<std::uint32_t> Pixels(const ZEKImageInfo* image) {
        std::vector<std::uint32_t> out;
        for (std::int32_t y = 0; y < image->height; ++y) {
            for (std::int32_t x = 0; x < image->width; ++x) {
                out.push_back(GetImagePixel(image, x, y) & 0xFFFFFF);
            }
        }
        return out;
    }

    std::vector<ZEKImageInfo*> frames_;
    Bytes file_;
    std::vector<TopRecord> top_;
    std::vector<TopRecord> stream_;
};

TEST_F(AnimationFile, DifferentialFramesAddToTheFrameBefore) {
    for (const std::uint32_t mask : zektest::kProcessorMasks) {
        // The scope is set up before the file is read, so decoding runs under this mask. The
        // pixels must come out the same for each mask in the list.
        zektest::ProcessorMaskScope scope(mask);
        ZEKAnimation a;
        ASSERT_EQ(ReadFrom(a, file_), kbxErrorSuccess) << zektest::MaskName(mask);
        ASSERT_EQ(a.GetFrameCount(), 3u);
        for (std::uint32_t f = 0; f < 3; ++f) {
            EXPECT_TRUE(zektest::PixelsEqual(a.GetFrame(f), Pixels(frames_[f]), 0xFFFFFF))
                << "frame " << f << ", " << zektest::MaskName(mask);
        }
        EXPECT_EQ(a.GetSequenceLength(), 3u);
        EXPECT_EQ(a.GetFrameIndex(2), 2u);
        EXPECT_EQ(a.GetTotalTime(), 750u);
        // Reading leaves frame 0 presented, and without a Sequence record each frame is shown once
        // in file order.
        EXPECT_EQ(a.GetInfo(), a.GetFrame(0));
        EXPECT_EQ(a.GetHotSpotX(), 0);
    }
}

TEST_F(AnimationFile, SequenceAndHotSpot) {
    Bytes sequence;
    // The values are pairs of a frame index and a repeat count: frame 0 three times, frame 1 once,
    // frame 7 once. That makes five steps, 0 0 0 1 0.
    for (std::uint32_t v : {0u, 3u, 1u, 1u, 7u, 1u}) { // frame 7 does not exist: frame 0
        Put32(sequence, v);
    }
    const std::string text = "#hot-spot\r\n12, 34\r\n";
    const Bytes file =
        Rebuild({{"Sequence", sequence}, {"descript", Bytes(text.begin(), text.end())}}, stream_);
    ZEKAnimation a;
    ASSERT_EQ(ReadFrom(a, file), kbxErrorSuccess);
    ASSERT_EQ(a.GetSequenceLength(), 5u);
    const std::uint32_t expected[] = {0, 0, 0, 1, 0};
    for (std::uint32_t step = 0; step < 5; ++step) {
        EXPECT_EQ(a.GetFrameIndex(step), expected[step]) << step;
    }
    EXPECT_EQ(a.GetFrameIndex(8), 1u); // 8 mod 5 = 3
    EXPECT_EQ(a.GetHotSpotX(), 12);
    EXPECT_EQ(a.GetHotSpotY(), 34);
}

TEST_F(AnimationFile, DifferentialFrameFirstDecodesAlone) {
    // Without the independent frame, the first difference is decoded as it is:
    // the change between frames 0 and 1 on a blank picture.
    const Bytes file = Rebuild({}, {stream_[1]});
    ZEKAnimation a;
    ASSERT_EQ(ReadFrom(a, file), kbxErrorSuccess);
    ASSERT_EQ(a.GetFrameCount(), 1u);
    // A difference added to a black picture is the difference itself: 0x050301 in columns 0 to 3
    // and zero elsewhere.
    std::vector<std::uint32_t> change;
    for (std::int32_t y = 0; y < 9; ++y) {
        for (std::int32_t x = 0; x < 13; ++x) {
            change.push_back(x < 4 ? 0x050301u : 0);
        }
    }
    EXPECT_TRUE(zektest::PixelsEqual(a.GetFrame(0), change, 0xFFFFFF));
}

TEST_F(AnimationFile, DamagedFramesAreKeptAndTraced) {
    std::vector<TopRecord> stream = stream_;
    stream[1].data[0] = 16; // a stream header the decoder refuses
    // The capture must exist before the read, because the trace is the only sign of the damage:
    // ReadFile still succeeds with three frames.
    zektest::TraceCapture trace;
    ZEKAnimation a;
    ASSERT_EQ(ReadFrom(a, Rebuild({}, stream)), kbxErrorSuccess);
    EXPECT_EQ(a.GetFrameCount(), 3u);
    EXPECT_NE(trace.text().find("画像の展開に失敗しました。"), std::string::npos);
}

// A header the decoder refuses is a failure, not an animation of blank frames.
TEST_F(AnimationFile, RefusedHeaderFails) {
    std::vector<TopRecord> header = Records(top_[0].data, 0, top_[0].data.size());
    for (TopRecord& r : header) {
        // Bytes 4 to 7 hold the transformation with the lowest byte first, so writing 5, 0, 0, 0
        // replaces the whole value. The length of the record stays the same.
        if (r.id == "ImageInf") {
            r.data[4] = 5; // the lossy transformation, which this library does not decode
            r.data[5] = r.data[6] = r.data[7] = 0;
        }
    }
    Bytes file(file_.begin(), file_.begin() + 64);
    const Bytes body = Join({{"Header  ", Join(header)}, {"Stream  ", Join(stream_)}});
    file.insert(file.end(), body.begin(), body.end());
    ZEKAnimation a;
    EXPECT_STREQ(kbxGetErrorMessage(ReadFrom(a, file)), "未対応の画像フォーマットです。");
    EXPECT_EQ(a.GetFrameCount(), 0u);
}

TEST_F(AnimationFile, HostileCountsAreRefused) {
    ZEKAnimation a;
    Bytes huge;
    Put32(huge, 0);
    // One pair asks for frame 0 to be shown 4294967295 times. Eight bytes of file must not lead to
    // a sequence of that size.
    Put32(huge, 0xFFFFFFFFu); // 2^32 - 1 display steps
    EXPECT_STREQ(kbxGetErrorMessage(ReadFrom(a, Rebuild({{"Sequence", huge}}, stream_))),
                 "未対応の画像フォーマットです。");
    EXPECT_EQ(a.GetFrameCount(), 0u);

    // Many frames of a large picture: together over the pixel limit.
    std::vector<TopRecord> header = Records(top_[0].data, 0, top_[0].data.size());
    for (TopRecord& r : header) {
        if (r.id == "ImageInf") {
            for (int i = 0; i < 4; ++i) {
                // 4096 is 0x1000, so the four bytes are 00 10 00 00. Width starts at offset 16 and
                // height at 20.
                r.data[16 + i] = static_cast<std::uint8_t>(4096 >> (8 * i)); // width
                r.data[20 + i] = static_cast<std::uint8_t>(4096 >> (8 * i)); // height
            }
        }
    }
    Bytes file(file_.begin(), file_.begin() + 64);
    // Nine pictures of 4096 by 4096 come to 150,994,944 pixels. The copied frame data still
    // belongs to the small picture, as the refusal depends on the announced size.
    std::vector<TopRecord> many(9, stream_[0]);
    const Bytes body = Join({{"Header  ", Join(header)}, {"Stream  ", Join(many)}});
    file.insert(file.end(), body.begin(), body.end());
    EXPECT_STREQ(kbxGetErrorMessage(ReadFrom(a, file)), "未対応の画像フォーマットです。");
    EXPECT_EQ(a.GetFrameCount(), 0u);
}

} // namespace
