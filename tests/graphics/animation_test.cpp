#include "graphics/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "platform/diagnostics.h"

namespace {

// Gives the tests the frame and sequence building that readers use.
class TestAnimation : public ZEKAnimation {
public:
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
    ASSERT_EQ(a.CreateImage(1, 4, 4, 32, 0), kbxErrorSuccess);
    EXPECT_EQ(a.GetFrameCount(), 0u);
    EXPECT_EQ(a.GetOwnership(), ZEKImage::kFullImage);
    EXPECT_EQ(a.GetInfo()->width, 4);
}

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

Bytes Record(const char* id, const Bytes& body) {
    Bytes out(id, id + 8);
    Put32(out, static_cast<std::uint32_t>(body.size()));
    Put32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Container(const Bytes& records) {
    Bytes out = {'T', 'a', 'r', 'v', 'o', 0x1A, 0, 0};
    Put32(out, 0x03000100);
    Put32(out, 0);
    out.resize(64, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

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

} // namespace
