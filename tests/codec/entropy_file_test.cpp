// The entropy contexts on file objects: a frame record of a container written by the
// encode context and read back by the decode context, which must stop at the record's
// end even though the file goes on.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/decode_context.h"
#include "codec/encode_context.h"
#include "codec/nlc_file.h"
#include "foundation/memory_file.h"

namespace {

using Bytes = std::vector<std::int8_t>;

Bytes Symbols(std::size_t n) {
    std::mt19937 rng(3);
    Bytes b(n);
    for (std::int8_t& v : b) {
        v = static_cast<std::int8_t>(rng() % 5 == 0 ? rng() % 9 - 4 : 0);
    }
    return b;
}

TEST(EntropyContextsOnFiles, WriteAndReadAFrameRecordThroughTheContainer) {
    const Bytes symbols = Symbols(192 * 20);
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), kbxErrorSuccess);
    std::uint32_t frameLength = 0;
    {
        NLCFile container;
        unsigned char header[64];
        NLCFile::MakeFileHeader(header, 0x03000100, nullptr);
        ASSERT_EQ(container.Open(&file, header), kbxErrorSuccess);
        ASSERT_EQ(container.EnterRecord("ImageFrm"), kbxErrorSuccess);
        KAPRAEncodeContext encoder(16); // small, so the record is written in pieces
        encoder.AttachFile(&container);
        encoder.ResetBits();
        ASSERT_EQ(encoder.UseArithmeticCodes(), kbxErrorSuccess);
        for (std::size_t i = 0; i < symbols.size(); i += 192) {
            ASSERT_EQ(encoder.EncodeBytes(symbols.data() + i, 192), 192u);
        }
        ASSERT_EQ(encoder.Flush(), kbxErrorSuccess);
        frameLength = container.GetPosition();
        ASSERT_EQ(container.LeaveRecord(), kbxErrorSuccess);
        // A record behind the frame, which the decoder must not read as its input.
        ASSERT_EQ(container.EnterRecord("DiffeFrm"), kbxErrorSuccess);
        const std::vector<std::uint8_t> tail(64, 0xFF);
        ASSERT_EQ(container.Write(tail.data(), 64), 64u);
        ASSERT_EQ(container.LeaveRecord(), kbxErrorSuccess);
        container.Close();
    }
    ASSERT_GT(frameLength, 0u);

    EMemoryFile reader;
    reader.Attach(file.GetData(), file.GetLength());
    NLCFile container;
    ASSERT_EQ(container.Open(&reader), kbxErrorSuccess);
    ASSERT_EQ(container.EnterRecord("ImageFrm"), kbxErrorSuccess);
    KAPRADecodeContext decoder(4);
    decoder.AttachFile(&container);
    decoder.ResetBits();
    ASSERT_EQ(decoder.UseArithmeticCodes(), kbxErrorSuccess);
    Bytes out(symbols.size());
    for (std::size_t i = 0; i < out.size(); i += 192) {
        ASSERT_EQ(decoder.DecodeBytes(out.data() + i, 192), 192u);
    }
    EXPECT_EQ(out, symbols);
    // Nothing beyond the record: the end of input, not the next record's 1 bits.
    EXPECT_EQ(container.GetPosition(), frameLength);
    while (decoder.ReadBit() == 0) {
    }
    EXPECT_EQ(decoder.ReadBit(), 1);
    EXPECT_EQ(container.GetPosition(), frameLength);
}

TEST(EntropyContextsOnFiles, TheLastAttachedSourceWins) {
    const std::vector<std::uint8_t> fileBytes = {0x80, 0, 0, 0};
    EMemoryFile file;
    file.Attach(fileBytes.data(), 4);
    KAPRADecodeContext decoder(4);
    // A callback first, then the file: the file is read.
    decoder.AttachCallback([](void*, void*, std::uint32_t) -> std::uint32_t { return 0; }, nullptr);
    decoder.AttachFile(&file);
    decoder.ResetBits();
    EXPECT_EQ(decoder.ReadBit(), -1);
}

} // namespace
