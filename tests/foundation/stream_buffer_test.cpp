/*
 * Tests a byte queue stored in chunks: bytes are written at the back and read, skipped or viewed
 * from the front. Data coming out is compared with known patterns, so lost or reordered bytes
 * show. Several tests force chunks to be joined or moved within their block, because a view hands
 * out one contiguous run. The last test repeats random operations on the queue and on a plain
 * deque and checks that they agree at each step.
 */
#include "foundation/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace {

// Byte i is seed + 7i modulo 256, so neighbouring bytes differ, and so do buffers made from the
// different seeds used here.
std::vector<unsigned char> Pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return v;
}

TEST(EStreamBuffer, QueuesBytesAcrossChunks) {
    EStreamBuffer q;
    EXPECT_STREQ(q.GetClassName(), "EStreamBuffer");
    const auto a = Pattern(3000, 1);
    const auto b = Pattern(5000, 2); // does not fit the first chunk's free space
    EXPECT_EQ(q.Write(a.data(), 3000), 3000u);
    EXPECT_EQ(q.Write(b.data(), 5000), 5000u);
    EXPECT_EQ(q.GetLength(), 8000u);

    std::vector<unsigned char> out(8000);
    EXPECT_EQ(q.Read(out.data(), 100), 100u);
    EXPECT_EQ(0, std::memcmp(out.data(), a.data(), 100));
    // Asks for more than is left: 8,000 - 100 = 7,900 come back, and the run crosses from the
    // first write into the second at 3,000.
    EXPECT_EQ(q.Read(out.data() + 100, 10000), 7900u);
    EXPECT_EQ(0, std::memcmp(out.data() + 100, a.data() + 100, 2900));
    EXPECT_EQ(0, std::memcmp(out.data() + 3000, b.data(), 5000));
    EXPECT_EQ(q.GetLength(), 0u);
    EXPECT_EQ(q.Read(out.data(), 1), 0u);
}

TEST(EStreamBuffer, WriteBufferReusesTheLastChunk) {
    EStreamBuffer q;
    const auto a = Pattern(4000, 3);
    ASSERT_EQ(q.Write(a.data(), 4000), 4000u);
    unsigned char skip[3000];
    ASSERT_EQ(q.Read(skip, 3000), 3000u);
    // 1,000 held at offset 3,000 of a 4,096-byte block: 3,096 free once moved.
    auto* p = static_cast<unsigned char*>(q.GetWriteBuffer(3000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 3000);
    q.CommitWrite(3000);
    EXPECT_EQ(q.GetLength(), 4000u);
    std::uint32_t n = 0;
    const auto* run = static_cast<const unsigned char*>(q.Peek(0, &n));
    ASSERT_EQ(n, 4000u);
    // One chunk holds everything, moved to the start of its block.
    EXPECT_EQ(run + 1000, p);
    EXPECT_EQ(0, std::memcmp(run, a.data() + 3000, 1000));
    EXPECT_EQ(run[3999], 0xAB);

    // A commit never claims more than the block holds.
    ASSERT_NE(q.GetWriteBuffer(10), nullptr);
    // With 4,000 bytes held in a 4,096-byte block, 96 are free, so the oversized commit adds 96.
    q.CommitWrite(100000);
    EXPECT_EQ(q.GetLength(), 4096u);
}

TEST(EStreamBuffer, PeekJoinsChunksAndSkipConsumes) {
    EStreamBuffer q;
    const auto a = Pattern(4096, 4);
    const auto b = Pattern(100, 5);
    ASSERT_EQ(q.Write(a.data(), 4096), 4096u);
    ASSERT_EQ(q.Write(b.data(), 100), 100u);
    std::uint32_t n = 0;
    // The run needs 4,096 bytes of the first write and 4 of the second, so they must be brought
    // together. Looking consumes nothing: the length stays 4,196.
    const auto* run = static_cast<const unsigned char*>(q.Peek(4100, &n));
    ASSERT_EQ(n, 4100u);
    EXPECT_EQ(0, std::memcmp(run, a.data(), 4096));
    EXPECT_EQ(0, std::memcmp(run + 4096, b.data(), 4));
    EXPECT_EQ(q.GetLength(), 4196u);
    EXPECT_EQ(q.Skip(4100), 4100u);
    unsigned char rest[96];
    EXPECT_EQ(q.Read(rest, 96), 96u);
    EXPECT_EQ(0, std::memcmp(rest, b.data() + 4, 96));

    EXPECT_EQ(q.Peek(0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(EStreamBuffer, GetPointerMakesARangeContiguous) {
    EStreamBuffer q;
    const auto a = Pattern(4096, 6);
    const auto b = Pattern(4096, 7);
    const auto c = Pattern(50, 8);
    ASSERT_EQ(q.Write(a.data(), 4096), 4096u);
    ASSERT_EQ(q.Write(b.data(), 4096), 4096u);
    ASSERT_EQ(q.Write(c.data(), 50), 50u);
    // Covers the end of the first write, all of the second and the start of the third: 96 + 4,096
    // + 8 = 4,200.
    auto* p = static_cast<unsigned char*>(q.GetPointer(4000, 4200));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, a.data() + 4000, 96));
    EXPECT_EQ(0, std::memcmp(p + 96, b.data(), 4096));
    EXPECT_EQ(0, std::memcmp(p + 4192, c.data(), 8));
    EXPECT_EQ(q.GetLength(), 8242u);
    EXPECT_EQ(q.GetPointer(8242, 1), nullptr);
    // 8,000 + 243 is one byte past the 8,242 held, and a range that does not fit entirely gives
    // null instead of a shorter one.
    EXPECT_EQ(q.GetPointer(8000, 243), nullptr);
    ASSERT_NE(q.GetPointer(8241, 1), nullptr);
    EXPECT_EQ(*static_cast<unsigned char*>(q.GetPointer(8241, 1)), c[49]);

    // The queue still reads back in order.
    std::vector<unsigned char> all(8242);
    EXPECT_EQ(q.Read(all.data(), 9000), 8242u);
    EXPECT_EQ(0, std::memcmp(all.data(), a.data(), 4096));
    EXPECT_EQ(0, std::memcmp(all.data() + 4096, b.data(), 4096));
    EXPECT_EQ(0, std::memcmp(all.data() + 8192, c.data(), 50));
    q.Clear();
    EXPECT_EQ(q.GetLength(), 0u);
}

// Random operations checked against a plain queue.
TEST(EStreamBuffer, MatchesAPlainQueueUnderRandomOperations) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(12345);
    EStreamBuffer q;
    std::deque<unsigned char> model;
    unsigned char next = 0;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 5);
        const std::uint32_t n = random() % 6000;
        if (op <= 1) {
            std::vector<unsigned char> data(n);
            for (auto& byte : data) {
                byte = next++;
            }
            ASSERT_EQ(q.Write(data.data(), n), n);
            model.insert(model.end(), data.begin(), data.end());
        } else if (op == 2) {
            std::vector<unsigned char> data(n);
            const std::uint32_t got = q.Read(data.data(), n);
            ASSERT_EQ(got, std::min<std::size_t>(n, model.size()));
            ASSERT_TRUE(std::equal(data.begin(), data.begin() + got, model.begin()));
            model.erase(model.begin(), model.begin() + got);
        } else if (op == 3) {
            std::uint32_t len = 0;
            const auto* run = static_cast<const unsigned char*>(q.Peek(n, &len));
            // Peek's rule for the length: 0, or more than is held, means everything. With 50 bytes
            // held, n = 0 and n = 80 both give 50.
            const std::size_t want = (n == 0 || n > model.size()) ? model.size() : n;
            ASSERT_EQ(len, want);
            ASSERT_TRUE(run == nullptr || std::equal(run, run + len, model.begin()));
            // Skipping half leaves bytes behind, so later steps can start partway into a chunk.
            const std::uint32_t skip = len / 2;
            ASSERT_EQ(q.Skip(skip), skip);
            model.erase(model.begin(), model.begin() + skip);
        } else if (!model.empty()) {
            const auto offset = static_cast<std::uint32_t>(random() % model.size());
            // The span is 1 to size - offset, so it is not empty and ends within the queue: size
            // 10 and offset 7 give 1 to 3.
            const auto span = static_cast<std::uint32_t>(random() % (model.size() - offset) + 1);
            const auto* p = static_cast<const unsigned char*>(q.GetPointer(offset, span));
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(std::equal(p, p + span, model.begin() + offset));
        }
        ASSERT_EQ(q.GetLength(), model.size());
    }
}

} // namespace
