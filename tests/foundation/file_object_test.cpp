/*
 * Exercises file objects over disk files and over memory blocks through the same read, write, seek
 * and cut calls. An object is first opened, created or attached; reads and writes then move one
 * common position, and closing sets the access flags back to 0. The disk tests work in a temporary
 * folder and check the written bytes through a separate stream. The memory tests also watch how
 * the block grows, who owns it, and whether locking keeps threads apart. Path normalisation and
 * the defaults of the base class are checked in between.
 */
#include "foundation/memory_file.h"
#include "foundation/raw_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh temporary folder per test, removed afterwards.
class RawFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this must be a writable string; afterwards it
        // holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "zek_raw_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    // Reads through a stream of its own, so the result does not depend on ERawFile. A file that
    // cannot be opened also gives an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

TEST_F(RawFileTest, MissingFileFailsAndStaysClosed) {
    ERawFile file;
    EXPECT_STREQ(file.GetClassName(), "ERawFile");
    EXPECT_TRUE(file.IsKindOf("KBXFileObject"));
    // Flags 0x12 do not create a missing file. After the failed open the flags must be 0 and a
    // read must return 0 bytes.
    EXPECT_EQ(file.Open(PathOf("missing.mdf").c_str(), 0x12), 1);
    EXPECT_EQ(file.GetAccessFlags(), 0u);
    EXPECT_FALSE(file.IsOpen());
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_EQ(file.Open(dir_.c_str(), 0x12), 1); // a folder is no file
    EXPECT_EQ(file.Open(nullptr, 0x12), 1);
}

TEST_F(RawFileTest, CreatesWritesAndReadsBack) {
    const std::string path = PathOf("data.bin");
    {
        // There is no explicit Close: out is destroyed at the end of this block, before the
        // contents are checked.
        ERawFile out;
        ASSERT_EQ(out.Open(path.c_str(), 5), 0);
        EXPECT_EQ(out.GetAccessFlags(), 5u);
        EXPECT_EQ(out.Write("hello world", 11), 11u);
        EXPECT_EQ(out.GetLength(), 11u);
        EXPECT_EQ(out.GetPath().GetText(), path);
        EXPECT_STREQ(out.GetFileName(), "data.bin");
    }
    EXPECT_EQ(Contents(path), "hello world");

    ERawFile in;
    ASSERT_EQ(in.Open(path.c_str(), 0x12), 0);
    EXPECT_EQ(in.GetLength(), 11u);
    char buffer[32] = {};
    EXPECT_EQ(in.Read(buffer, 5), 5u);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(in.GetPosition(), 5u);
    // The length is 11, so 11 - 5 = 6, and one further is 7. Four bytes remain there, "orld",
    // although the next read asks for 32.
    EXPECT_EQ(in.Seek(-5, KBXFileObject::kSeekEnd), 6u);
    EXPECT_EQ(in.Seek(1, KBXFileObject::kSeekCurrent), 7u);
    EXPECT_EQ(in.Read(buffer, 32), 4u);
    EXPECT_EQ(std::string(buffer, 4), "orld");
    EXPECT_EQ(in.Read(buffer, 32), 0u);
    EXPECT_EQ(in.Write("x", 1), 0u); // opened for reading only
    in.Close();
    EXPECT_EQ(in.GetAccessFlags(), 0u);
    EXPECT_EQ(in.GetLength(), 0u);

    // Creating again replaces the old contents.
    ERawFile again;
    ASSERT_EQ(again.Open(path.c_str(), 5), 0);
    again.Close();
    EXPECT_EQ(Contents(path), "");
}

TEST_F(RawFileTest, SetEndOfFileCutsAtThePosition) {
    const std::string path = PathOf("cut.bin");
    ERawFile file;
    ASSERT_EQ(file.Open(path.c_str(), 1 | 2 | 4), 0);
    ASSERT_EQ(file.Write("0123456789", 10), 10u);
    file.Seek(4, KBXFileObject::kSeekBegin);
    // The cut is made at position 4, not at the end of the written data, so the last six of the
    // ten bytes go.
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(file.GetLength(), 4u);
    file.Close();
    EXPECT_EQ(Contents(path), "0123");
    EXPECT_EQ(file.SetEndOfFile(), 1); // closed
}

TEST_F(RawFileTest, DuplicateReopensOrSharesTheDescriptor) {
    const std::string path = PathOf("dup.bin");
    { std::ofstream(path, std::ios::binary) << "abcdef"; }
    ERawFile reader;
    ASSERT_EQ(reader.Open(path.c_str(), 0x12), 0);
    reader.Seek(3, KBXFileObject::kSeekBegin);
    // The caller owns the object that Duplicate returns, hence the unique_ptr.
    std::unique_ptr<KBXFileObject> copy(reader.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "ERawFile");
    EXPECT_EQ(copy->GetAccessFlags(), 0x12u);
    EXPECT_STREQ(static_cast<ERawFile*>(copy.get())->GetFileName(), "dup.bin");
    // Reopened: a position of its own.
    EXPECT_EQ(copy->GetPosition(), 0u);
    char c = 0;
    EXPECT_EQ(copy->Read(&c, 1), 1u);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(reader.GetPosition(), 3u);

    // Opening again with flags 5 would empty the file, so a copy of this object cannot be made by
    // reopening the path; it shares the descriptor.
    ERawFile writer;
    ASSERT_EQ(writer.Open(PathOf("w.bin").c_str(), 5), 0);
    ASSERT_EQ(writer.Write("xy", 2), 2u);
    std::unique_ptr<KBXFileObject> shared(writer.Duplicate());
    ASSERT_NE(shared, nullptr);
    // A duplicated descriptor shares the position.
    EXPECT_EQ(shared->GetPosition(), 2u);
    // The byte lands at offset 2, behind "xy", and moves the position to 3 for writer as well.
    EXPECT_EQ(shared->Write("z", 1), 1u);
    EXPECT_EQ(writer.GetPosition(), 3u);

    ERawFile closed;
    EXPECT_EQ(closed.Duplicate(), nullptr);
}

TEST(kbxGetFullPath, MakesPathsAbsolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // In the root folder cwd is "/", and adding "/a/b/c.txt" to it would give a doubled slash, so
    // the base is empty there.
    const std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(std::string(kbxGetFullPath("a/./b//c.txt").GetText()), base + "/a/b/c.txt");
    // A ".." part is kept as it stands, unlike the "." and the doubled slash in the case above. An
    // empty path stays empty and does not become the current folder.
    EXPECT_EQ(std::string(kbxGetFullPath("/x/../y").GetText()), "/x/../y");
    EXPECT_EQ(std::string(kbxGetFullPath("/").GetText()), "/");
    EXPECT_EQ(std::string(kbxGetFullPath("").GetText()), "");
}

// A file object that implements only what the interface requires.
class BareFile : public KBXFileObject {
public:
    KBXFileObject* Duplicate() override { return nullptr; }
    std::uint32_t Read(void*, std::uint32_t) override { return 0; }
    std::uint32_t Write(const void*, std::uint32_t) override { return 0; }
    std::uint32_t GetLength() override { return 0; }
    std::uint32_t Seek(std::int32_t, std::int32_t) override { return 0; }
    std::uint32_t GetPosition() override { return 0; }
};

TEST(KBXFileObject, BaseCannotCutAndStartsClosed) {
    BareFile file;
    EXPECT_STREQ(file.GetClassName(), "KBXFileObject");
    EXPECT_TRUE(file.IsKindOf("KBXObject"));
    EXPECT_EQ(file.GetAccessFlags(), 0u);
    // BareFile does not override SetEndOfFile, so the base version answers, with the failure code
    // 1.
    EXPECT_EQ(file.SetEndOfFile(), 1);
    EMemoryFile memory;
    EXPECT_TRUE(memory.IsKindOf("KBXFileObject"));
    EXPECT_FALSE(memory.IsKindOf("ERawFile"));
    // Casting to a base class must give the address of the object itself.
    EXPECT_EQ(memory.DynamicCast("KBXFileObject"), static_cast<void*>(&memory));
}

// A file written record by record (a model file is millions of small writes) must
// not copy its whole block for every few kilobytes: growth is geometric.
TEST(EMemoryFile, ManySmallWritesGrowTheBlockGeometrically) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    // Fifteen characters and the terminating zero make up the 16 bytes of a record.
    const char record[16] = "0123456789abcde";
    std::uint32_t growths = 0;
    std::uint32_t capacity = file.GetCapacity();
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(file.Write(record, 16), 16u);
        if (file.GetCapacity() != capacity) {
            capacity = file.GetCapacity();
            EXPECT_EQ(capacity % 4096u, 0u);
            ++growths;
        }
    }
    EXPECT_EQ(file.GetLength(), 1600000u);
    // Growing by a single 4096-byte step each time would take 391 growths for 1,600,000 bytes.
    // Doubling from 4096 would take ten, so the limit leaves room for a smaller growth factor.
    EXPECT_LT(growths, 40u);
    // The last record starts at 1,600,000 - 16 = 1,599,984.
    EXPECT_EQ(std::memcmp(file.GetData() + 1599984, record, 16), 0);
}

TEST(EMemoryFile, OwnedBlockGrowsIn4096ByteSteps) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    EXPECT_EQ(file.GetAccessFlags(), 7u);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.GetCapacity(), 4096u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetPosition(), 10u);

    // end + n, rounded up: 4,106 + 4,096 gives 12,288.
    std::string big(4096, 'b');
    // The write ends at 10 + 4096 = 4106. Adding the count once more gives 8202, which rounds up
    // to three steps of 4096.
    EXPECT_EQ(file.Write(big.data(), 4096), 4096u);
    EXPECT_EQ(file.GetCapacity(), 12288u);
    EXPECT_EQ(file.GetLength(), 4106u);

    // Overwriting inside keeps the length.
    file.Seek(2, KBXFileObject::kSeekBegin);
    EXPECT_EQ(file.Write("AB", 2), 2u);
    EXPECT_EQ(file.GetLength(), 4106u);
    EXPECT_EQ(std::memcmp(file.GetData(), "01AB4", 5), 0);

    EMemoryFile sized;
    // A size given to Create is taken exactly, without rounding to 4096. It reserves room but adds
    // no content, so the length stays 0.
    ASSERT_EQ(sized.Create(100), 0);
    EXPECT_EQ(sized.GetCapacity(), 100u);
    EXPECT_EQ(sized.GetLength(), 0u);
}

TEST(EMemoryFile, SeeksClampAndExtendWithZeros) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(16), 0);
    ASSERT_EQ(file.Write("abcdef", 6), 6u);
    EXPECT_EQ(file.Seek(-5, KBXFileObject::kSeekBegin), 0u);
    // The target would be 6 - 100 = -94, which is clamped to 0; it neither fails nor wraps to a
    // huge unsigned position.
    EXPECT_EQ(file.Seek(-100, KBXFileObject::kSeekEnd), 0u);
    EXPECT_EQ(file.Seek(-2, KBXFileObject::kSeekEnd), 4u);
    EXPECT_EQ(file.Seek(1, KBXFileObject::kSeekCurrent), 5u);

    // Cut at 2, then seek past the end: the old bytes behind the cut must read as
    // zero, not as the "cdef" still in the block.
    file.Seek(2, KBXFileObject::kSeekBegin);
    EXPECT_EQ(file.SetEndOfFile(), 0);
    EXPECT_EQ(file.GetLength(), 2u);
    // In an owned block the seek itself raises the length to 40, before anything is written, and
    // enlarges the 16-byte block to hold it.
    EXPECT_EQ(file.Seek(40, KBXFileObject::kSeekBegin), 40u);
    EXPECT_EQ(file.GetLength(), 40u);
    EXPECT_GE(file.GetCapacity(), 40u);
    file.Seek(0, KBXFileObject::kSeekBegin);
    unsigned char data[64];
    EXPECT_EQ(file.Read(data, 64), 40u);
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(data[1], 'b');
    for (int i = 2; i < 40; ++i) {
        ASSERT_EQ(data[i], 0) << i;
    }
}

TEST(EMemoryFile, ReadsStopAtTheEnd) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    ASSERT_EQ(file.Write("abc", 3), 3u);
    file.Seek(1, KBXFileObject::kSeekBegin);
    // The zeroed buffer supplies the end of the string after the two bytes read.
    char out[8] = {};
    EXPECT_EQ(file.Read(out, 8), 2u);
    EXPECT_STREQ(out, "bc");
    EXPECT_EQ(file.Read(out, 8), 0u);
}

TEST(EMemoryFile, AttachedBlockIsOnlyRead) {
    const char block[] = "0123456789";
    EMemoryFile file;
    // The length of 10 leaves out the terminating zero of block.
    file.Attach(block, 10);
    EXPECT_EQ(file.GetAccessFlags(), 2u);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Write("xx", 2), 0u);
    // An owned block would be extended by this seek; an attached one stops the position at its
    // length.
    EXPECT_EQ(file.Seek(50, KBXFileObject::kSeekBegin), 10u); // kept inside
    EXPECT_EQ(file.GetLength(), 10u);
    file.Seek(3, KBXFileObject::kSeekBegin);
    char out[4] = {};
    EXPECT_EQ(file.Read(out, 3), 3u);
    EXPECT_STREQ(out, "345");
    // The read moved the position from 3 to 6, so the length becomes 6.
    EXPECT_EQ(file.SetEndOfFile(), 0); // shortens the view, not the block
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_STREQ(block, "0123456789");
    file.Close(); // must not free the caller's block
    EXPECT_EQ(file.GetAccessFlags(), 0u);
    EXPECT_EQ(file.GetData(), nullptr);
}

TEST(EMemoryFile, DuplicateIsIndependent) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    ASSERT_EQ(file.Write("source", 6), 6u);
    // The copy holds all six bytes, not just what follows the source's position, and starts at 0
    // while the source stays at 6.
    std::unique_ptr<KBXFileObject> copy(file.Duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetClassName(), "EMemoryFile");
    EXPECT_EQ(copy->GetPosition(), 0u);
    EXPECT_EQ(copy->GetLength(), 6u);
    EXPECT_EQ(copy->Write("COPY", 4), 4u);
    EXPECT_EQ(std::memcmp(file.GetData(), "source", 6), 0);
    EXPECT_EQ(file.GetPosition(), 6u);

    const char block[] = "attached";
    EMemoryFile attached;
    attached.Attach(block, 8);
    std::unique_ptr<KBXFileObject> owned(attached.Duplicate());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->GetAccessFlags(), 7u); // the copy owns its bytes
    // The attached source refuses writes but its copy takes them. That block stays unchanged shows
    // that the bytes were copied.
    EXPECT_EQ(owned->Write("A", 1), 1u);
    EXPECT_STREQ(block, "attached");
}

// The lock is recursive (a caller may hold it around its calls), and it keeps
// concurrent writers from losing bytes.
TEST(EMemoryFile, LockIsRecursiveAndSerialisesWriters) {
    EMemoryFile file;
    ASSERT_EQ(file.Create(0), 0);
    // Calls made by the thread that already holds the lock must go through and not wait for it.
    file.Lock();
    EXPECT_EQ(file.Write("ab", 2), 2u);
    file.Seek(0, KBXFileObject::kSeekBegin);
    file.Unlock();

    // Starts over with an empty file; the two bytes written above would otherwise count towards
    // the final length.
    ASSERT_EQ(file.Create(0), 0);
    auto writer = [&file](char c) {
        for (int i = 0; i < 2000; ++i) {
            // Seek and Write must happen under one hold of the lock. Otherwise both threads could
            // seek to the same end, and one byte would overwrite the other, leaving fewer than
            // 4000. The lock is released at the end of each round, so the threads can alternate.
            KBXFileLock hold(file);
            file.Seek(0, KBXFileObject::kSeekEnd);
            file.Write(&c, 1);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    EXPECT_EQ(file.GetLength(), 4000u);
}

} // namespace
