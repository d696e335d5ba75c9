/*
 * Checks a container format of nested records by comparing it with byte images assembled by hand.
 * Write tests run a callback on an open container, close it and compare the resulting bytes; read
 * tests open prepared bytes and step through them by entering and leaving records, which behave
 * like a stack above a root record. A record is an eight-character identifier, a 64-bit length and
 * data that may itself hold records or a whole further container. Positions and lengths are
 * relative to the record currently entered. The later tests flatten a container into a list of
 * strings, so that two files can be compared by structure.
 */
#include "codec/nlc_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/memory_file.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the least significant byte first whatever the host's byte order: 26 becomes 1A followed
// by seven zero bytes.
void Put64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Adds neither terminator nor padding, so identifiers must be passed already padded with spaces to
// eight characters.
void PutText(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// A record as raw bytes: identifier, 64-bit length, data.
Bytes Record(const std::string& id, const Bytes& data) {
    Bytes out;
    PutText(out, id);
    // The length counts the data alone, not the 16 bytes in front of it: "xy" stores 2 but the
    // record takes 18 bytes.
    Put64(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Record(const std::string& id, const std::string& data) {
    return Record(id, Bytes(data.begin(), data.end()));
}

// Record and Cat nest: the result of one Cat can be the data of a Record, which is how child
// records are placed inside a parent.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The 64-byte header of a container as the writer leaves it: bytes 48..63 hold the
// root's header (8 zero bytes, then the body length).
Bytes FileHeader(std::uint32_t kind, const std::string& description, std::uint64_t bodyLength) {
    Bytes out = {'T', 'a', 'r', 'v', 'o', 0x1A, 0, 0};
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(kind >> (8 * i)));
    }
    out.insert(out.end(), 4, 0);
    // The description starts at byte 16, so 32 characters fill it up to byte 47, just before the
    // root's header.
    PutText(out, description.substr(0, 32));
    // Pads a short description and also supplies the eight zero bytes 48..55 that serve as the
    // root's identifier.
    out.resize(56, 0);
    Put64(out, bodyLength);
    return out;
}

Bytes Contents(EMemoryFile& file) {
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Writes a container into a fresh memory file with `body` and returns its bytes.
Bytes WriteContainer(const std::function<void(NLCFile&)>& body,
                     std::uint32_t kind = NLCFile::kKindModelObject,
                     const char* description = nullptr) {
    EMemoryFile memory;
    // A created file counts as new, which together with the header given to Open puts the
    // container into writing mode.
    EXPECT_EQ(memory.Create(0), kbxErrorSuccess);
    std::uint8_t header[64];
    NLCFile::MakeFileHeader(header, kind, description);
    NLCFile file;
    EXPECT_EQ(file.Open(&memory, header), kbxErrorSuccess);
    EXPECT_TRUE(file.IsWriting());
    body(file);
    // Must come before the bytes are copied: closing finishes records the callback left open and
    // puts the root's header into bytes 48..63.
    file.Close();
    return Contents(memory);
}

// A readable file over a fresh exact-size copy of the bytes, so that any overread
// lands outside the block and shows under AddressSanitizer.
class ReadableBytes {
public:
    // Empty input still gets a one-byte block, so there is an address to attach, but the attached
    // length stays 0.
    explicit ReadableBytes(const Bytes& bytes)
        : block_(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        if (!bytes.empty()) {
            std::memcpy(block_.get(), bytes.data(), bytes.size());
        }
        file_.Attach(block_.get(), static_cast<std::uint32_t>(bytes.size()));
    }
    EMemoryFile& file() { return file_; }

private:
    // Declared before file_, and members are destroyed in reverse order, so the block outlives the
    // file object attached to it.
    std::unique_ptr<std::uint8_t[]> block_;
    EMemoryFile file_;
};

// The identifier is taken as exactly eight characters, without relying on a terminator. At the
// root it is eight zero bytes, which the tests use to tell that no record is entered. The
// container must be open, since the current record is null otherwise.
std::string CurrentId(const NLCFile& file) {
    return std::string(file.GetCurrentRecord()->identifier, 8);
}

// Every record of a container, depth first: "id:length" per record; records whose
// data begins with a container header are walked as nested containers.
void WalkInto(NLCFile& file, int depth, std::vector<std::string>* out) {
    // Without an identifier, EnterRecord takes the record at the current position. The loop ends
    // when what is left is too short for a record header or holds one whose length does not fit.
    while (file.EnterRecord(nullptr) == kbxErrorSuccess) {
        out->push_back(std::string(depth, ' ') + CurrentId(file) + ":" +
                       std::to_string(file.GetLength()));
        std::uint8_t magic[5] = {};
        // Requiring all five bytes keeps shorter data from being taken for a container. The depth
        // limit bounds how deep containers are opened; from depth 4 on, such data is walked as
        // plain records.
        if (file.Read(magic, 5) == 5 && std::memcmp(magic, "Tarvo", 5) == 0 && depth < 4) {
            // The probe moved the position, and the nested container's header starts at the first
            // byte of the record.
            file.Seek(0, 0);
            NLCFile inner;
            // If the nested header is refused, no braces are added, so a damaged inner container
            // yields a different list from an intact one.
            if (inner.Open(&file) == kbxErrorSuccess) {
                out->push_back(std::string(depth, ' ') + "{");
                WalkInto(inner, depth + 1, out);
                out->push_back(std::string(depth, ' ') + "}");
            }
        } else {
            file.Seek(0, 0);
            // Plain data is tried as records too. Eight bytes such as "leafdata" are too short for
            // a header and add nothing. Children are found only if they start at the first byte:
            // in the sample file, "alpha" has two data bytes before its child, so the child is not
            // listed.
            WalkInto(file, depth + 1, out);
        }
        // Continues behind this record in the parent, wherever the walk of its contents stopped.
        file.LeaveRecord();
    }
}

std::vector<std::string> Walk(const Bytes& bytes) {
    ReadableBytes input(bytes);
    NLCFile file;
    std::vector<std::string> out;
    // A failed open becomes an entry in the list instead of a test failure, because some callers
    // pass damaged bytes on purpose and compare the result.
    if (file.Open(&input.file()) != kbxErrorSuccess) {
        out.push_back("open failed");
        return out;
    }
    WalkInto(file, 0, &out);
    return out;
}

// ---------------------------------------------------------------------------
// File header

struct HeaderCase {
    const char* name;
    std::uint32_t kind;
    const char* description; // argument (null: the kind's own text)
    const char* stored;      // the text that lands in bytes 16..
};

// A null description selects a text by kind, with a fallback for a kind that is not known. Longer
// texts are cut to 41 characters, which occupy bytes 16..56.
const HeaderCase kHeaderCases[] = {
    {"archive", 0x02000400, nullptr, "KAPRA-Archive file"},
    {"raster", 0x03000100, nullptr, "Tarvo Rasterized Image format"},
    {"surface", 0x03001100, nullptr, "ZEK-3D surface attribute file"},
    {"model", 0x03001200, nullptr, "ZEK-3D model object file"},
    {"unknown", 0x12345678, nullptr, "undefined NLC file"},
    {"given", 0x03000100, "Tarvo Rasterized Image", "Tarvo Rasterized Image"},
    {"empty", 0x03000100, "", ""},
    {"cut_at_41", 7, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ",
     "0123456789abcdefghijklmnopqrstuvwxyzABCDE"},
    {"exactly_41", 7, "0123456789abcdefghijklmnopqrstuvwxyzABCDE",
     "0123456789abcdefghijklmnopqrstuvwxyzABCDE"},
};

class MakeFileHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MakeFileHeaderTest, FillsMagicKindReservedAndDescription) {
    const HeaderCase& c = GetParam();
    std::uint8_t header[64];
    // Fills the buffer with a non-zero pattern, so a byte that MakeFileHeader leaves unwritten
    // cannot pass for one of the expected zeros.
    std::memset(header, 0xCC, sizeof header);
    NLCFile::MakeFileHeader(header, c.kind, c.description);

    Bytes expected = {'T', 'a', 'r', 'v', 'o', 0x1A, 0, 0};
    for (int i = 0; i < 4; ++i) {
        expected.push_back(static_cast<std::uint8_t>(c.kind >> (8 * i)));
    }
    expected.insert(expected.end(), 4, 0);
    PutText(expected, c.stored);
    // No body length is expected here, unlike in FileHeader: the root's header only reaches the
    // file when the container is closed.
    expected.resize(64, 0);
    EXPECT_EQ(Bytes(header, header + 64), expected);
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, MakeFileHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Writing

TEST(NLCFileWrite, NestedRecordsAreByteExact) {
    // A failing ASSERT inside the callback returns from the callback only; WriteContainer still
    // closes the file and the comparisons below still run.
    const Bytes written = WriteContainer([](NLCFile& f) {
        ASSERT_EQ(f.EnterRecord("outer   "), kbxErrorSuccess);
        ASSERT_EQ(f.Write("abc", 3), 3u);
        ASSERT_EQ(f.EnterRecord("inner   "), kbxErrorSuccess);
        ASSERT_EQ(f.Write("xy", 2), 2u);
        ASSERT_EQ(f.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(f.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(f.EnterRecord("empty   "), kbxErrorSuccess);
        ASSERT_EQ(f.LeaveRecord(), kbxErrorSuccess);
    });
    const Bytes body =
        Cat({Record("outer   ", Cat({Bytes{'a', 'b', 'c'}, Record("inner   ", "xy")})),
             Record("empty   ", "")});
    // "outer" takes 16 header bytes, 3 of its own data and the 18-byte "inner" record; "empty" is
    // a bare header of 16. That makes 53.
    ASSERT_EQ(body.size(), 16u + 3 + 18 + 16);
    EXPECT_EQ(written,
              Cat({FileHeader(0x03001200, "ZEK-3D model object file", body.size()), body}));
}

TEST(NLCFileWrite, RootHeaderOverwritesBytes48To63) {
    // 41 description characters reach byte 56; closing puts the root's header over
    // bytes 48..63, leaving 32 readable characters.
    const char* description = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";
    const Bytes written = WriteContainer(
        [](NLCFile& f) {
            // This record is never left by the callback. Closing has to complete it, and the root
            // length must include it.
            ASSERT_EQ(f.EnterRecord("data    "), kbxErrorSuccess);
            ASSERT_EQ(f.Write("0123456789", 10), 10u);
        },
        0x03000100, description);
    ASSERT_EQ(written.size(), 64u + 16 + 10);
    EXPECT_EQ(std::string(written.begin() + 16, written.begin() + 48),
              std::string(description, 32));
    // The root's eight zero identifier bytes are followed by the body length, 16 + 10 = 26.
    EXPECT_EQ(Bytes(written.begin() + 48, written.begin() + 64),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(NLCFileWrite, EmptyFileGetsRootLengthZero) {
    const Bytes written = WriteContainer([](NLCFile&) {});
    EXPECT_EQ(written, FileHeader(0x03001200, "ZEK-3D model object file", 0));
}

TEST(NLCFileWrite, SeekBackKeepsFurthestPosition) {
    const Bytes written = WriteContainer([](NLCFile& f) {
        ASSERT_EQ(f.EnterRecord("big     "), kbxErrorSuccess);
        const std::string hundred(100, 'h');
        ASSERT_EQ(f.Write(hundred.data(), 100), 100u);
        // Moving back does not shorten the record. Its length follows the furthest position
        // reached, so "next" has to start behind byte 100 rather than behind the ten overwritten
        // bytes.
        EXPECT_EQ(f.Seek(0, 0), 0u);
        EXPECT_EQ(f.GetLength(), 100u);
        ASSERT_EQ(f.Write("tttttttttt", 10), 10u);
        ASSERT_EQ(f.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(f.EnterRecord("next    "), kbxErrorSuccess);
    });
    const Bytes expected = Cat(
        {Record("big     ", std::string(10, 't') + std::string(90, 'h')), Record("next    ", "")});
    EXPECT_EQ(Bytes(written.begin() + 64, written.end()), expected);
}

TEST(NLCFileWrite, SeekBeyondEndExtendsAndNegativeTargetStopsAtStart) {
    const Bytes written = WriteContainer([](NLCFile& f) {
        ASSERT_EQ(f.EnterRecord("gap     "), kbxErrorSuccess);
        // While writing, a target past the end grows the record, and the skipped bytes come out as
        // zeros.
        EXPECT_EQ(f.Seek(4, 0), 4u);
        EXPECT_EQ(f.GetLength(), 4u);
        ASSERT_EQ(f.Write("z", 1), 1u);
        EXPECT_EQ(f.Seek(-100, 1), 0u); // never back into the record header
        ASSERT_EQ(f.Write("a", 1), 1u);
        // The second argument selects the origin: 0 is the start, 1 the current position, 2 the
        // end. The end is 5 here: four gap bytes and "z", unchanged by writing "a" over the first
        // one.
        EXPECT_EQ(f.Seek(0, 2), 5u);
    });
    EXPECT_EQ(Bytes(written.begin() + 64, written.end()),
              Record("gap     ", Bytes{'a', 0, 0, 0, 'z'}));
}

TEST(NLCFileWrite, SetEndOfFileCutsRecordAndFile) {
    const Bytes written = WriteContainer([](NLCFile& f) {
        ASSERT_EQ(f.EnterRecord("cut     "), kbxErrorSuccess);
        ASSERT_EQ(f.Write("0123456789", 10), 10u);
        EXPECT_EQ(f.Seek(4, 0), 4u);
        // Cuts at the current position, so "0123" stays. The file must shrink as well, or the
        // remaining six digits would follow the record as stray bytes.
        EXPECT_EQ(f.SetEndOfFile(), kbxErrorSuccess);
        EXPECT_EQ(f.GetLength(), 4u);
    });
    EXPECT_EQ(Bytes(written.begin() + 64, written.end()), Record("cut     ", "0123"));
}

TEST(NLCFileWrite, EnterRecordNeedsIdentifier) {
    // A null identifier means "the next record" when reading; a new record has no such default and
    // needs its eight characters.
    WriteContainer([](NLCFile& f) { EXPECT_EQ(f.EnterRecord(nullptr), kbxErrorGeneral); });
}

// A file object whose writes fail but that claims to be created new.
class RefusingFile : public KBXFileObject {
public:
    // Bit 0 is the "created new" flag, without which Open would read the header instead of writing
    // it.
    RefusingFile() { accessFlags_ = 5; }
    KBXFileObject* Duplicate() override { return nullptr; }
    std::uint32_t Read(void*, std::uint32_t) override { return 0; }
    // Accepts at most ten bytes per call, so the 64-byte header comes back as a short write.
    std::uint32_t Write(const void*, std::uint32_t n) override { return n > 10 ? 10 : n; }
    std::uint32_t GetLength() override { return 0; }
    std::uint32_t Seek(std::int32_t, std::int32_t) override { return 0; }
    std::uint32_t GetPosition() override { return 0; }
};

TEST(NLCFileWrite, ShortHeaderWriteFailsWithTrace) {
    RefusingFile refusing;
    std::uint8_t header[64];
    NLCFile::MakeFileHeader(header, 1, nullptr);
    // Must exist before Open is called, since it collects the text that Open traces.
    zektest::TraceCapture trace;
    NLCFile file;
    EXPECT_EQ(file.Open(&refusing, header), kbxErrorGeneral);
    EXPECT_EQ(trace.text(), "ファイルヘッダの書き出しに失敗しました。\n");
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
    // A failed Open also lets go of the file object it was given, leaving the container as if it
    // had not been opened.
    EXPECT_EQ(file.GetFileObject(), nullptr);
}

// A created memory file whose writes can be made to fail, like a full disk.
class FillingFile : public EMemoryFile {
public:
    // Switched on in mid-test, so that the file header and the first record still go through and
    // only later writes are lost.
    bool full = false;
    std::uint32_t Write(const void* src, std::uint32_t n) override {
        return full ? 0 : EMemoryFile::Write(src, n);
    }
};

TEST(NLCFileWrite, LostRecordHeaderIsReported) {
    FillingFile disk;
    ASSERT_EQ(disk.Create(0), kbxErrorSuccess);
    std::uint8_t header[64];
    NLCFile::MakeFileHeader(header, 1, nullptr);
    NLCFile file;
    ASSERT_EQ(file.Open(&disk, header), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("data    "), kbxErrorSuccess);
    ASSERT_EQ(file.Write("abc", 3), 3u);
    disk.full = true;
    // The child's header cannot be written, so the child is not entered and "data" remains the
    // current record.
    EXPECT_EQ(file.EnterRecord("child   "), kbxErrorGeneral);
    EXPECT_EQ(CurrentId(file), "data    ");
    // The length cannot reach the record header: the caller learns of it.
    EXPECT_EQ(file.LeaveRecord(), kbxErrorGeneral);
    // The record is left despite the error, so a caller can still unwind to the root. The position
    // there is 19, the 16-byte header and three data bytes.
    EXPECT_EQ(CurrentId(file), std::string(8, '\0'));
    EXPECT_EQ(file.GetPosition(), 16u + 3);
}

// ---------------------------------------------------------------------------
// Reading

// A sample body: three records, the first with a child.
const Bytes kSampleBody = Cat({Record("alpha   ", Cat({Bytes{'1', '2'}, Record("child   ", "c")})),
                               Record("beta    ", "bbbb"), Record("gamma   ", "")});

// "alpha" takes 16 + 19 = 35 bytes, "beta" 20 and "gamma" 16, which gives a body of 71. Several
// tests rely on these offsets, so changing the sample means adjusting them.
Bytes SampleFile() {
    return Cat({FileHeader(0x03001200, "sample", kSampleBody.size()), kSampleBody});
}

TEST(NLCFileRead, WalksRecordsWithoutIdentifier) {
    ReadableBytes input(SampleFile());
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    EXPECT_FALSE(file.IsWriting());
    EXPECT_EQ(file.GetLength(), kSampleBody.size());
    // The header is kept as it was read; byte 16 is the first character of the description
    // "sample".
    EXPECT_EQ(file.GetFileHeader()[16], 's');
    std::vector<std::string> seen;
    while (file.EnterRecord(nullptr) == kbxErrorSuccess) {
        seen.push_back(CurrentId(file) + std::to_string(file.GetLength()));
        EXPECT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha   19", "beta    4", "gamma   0"}));
    // Leaving "gamma" put the root at its end, where no further header can be read.
    EXPECT_EQ(file.EnterRecord(nullptr), kbxErrorGeneral);
}

TEST(NLCFileRead, SearchOnlyRunsForward) {
    ReadableBytes input(SampleFile());
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("beta    "), kbxErrorSuccess);
    char data[8] = {};
    EXPECT_EQ(file.Read(data, 8), 4u);
    EXPECT_EQ(std::string(data, 4), "bbbb");
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    EXPECT_EQ(file.EnterRecord("alpha   "), kbxErrorGeneral); // behind us
    EXPECT_EQ(file.EnterRecord("alpha   "), kbxErrorGeneral); // still at the end
    EXPECT_EQ(file.EnterRecord("missing "), kbxErrorGeneral);
    EXPECT_EQ(CurrentId(file), std::string(8, '\0')); // the stack is unchanged
    // A failed search leaves the position at the end, so finding an earlier record takes an
    // explicit move back to the start.
    EXPECT_EQ(file.Seek(0, 0), 0u);
    ASSERT_EQ(file.EnterRecord("alpha   "), kbxErrorSuccess);
    // Inside "alpha", a search never leaves the record.
    EXPECT_EQ(file.EnterRecord("beta    "), kbxErrorGeneral);
    EXPECT_EQ(file.Seek(0, 0), 0u);
    // Read as a header, the bytes give the identifier "12child " and then 20 20 01 00 00 00 00 00,
    // a length of 73760, while only 3 of the 19 bytes remain. The search stops there instead of
    // trying the next byte.
    ASSERT_EQ(file.EnterRecord("child   "), kbxErrorGeneral); // data "12" is no header
    // Skips the two plain data bytes. Nothing in the format marks where data ends and children
    // begin, so the reader has to know.
    EXPECT_EQ(file.Seek(2, 0), 2u);
    ASSERT_EQ(file.EnterRecord("child   "), kbxErrorSuccess);
    EXPECT_EQ(file.GetLength(), 1u);
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    // The parent continues just behind "alpha".
    EXPECT_EQ(file.GetPosition(), 16u + 19);
    ASSERT_EQ(file.EnterRecord(nullptr), kbxErrorSuccess);
    EXPECT_EQ(CurrentId(file), "beta    ");
}

TEST(NLCFileRead, ReadAndSeekStayInsideTheRecord) {
    ReadableBytes input(SampleFile());
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("beta    "), kbxErrorSuccess);
    char data[16] = {};
    EXPECT_EQ(file.Seek(1, 0), 1u);
    // Three of the four bytes remain behind position 1; the read is shortened instead of running
    // into "gamma".
    EXPECT_EQ(file.Read(data, 16), 3u);
    EXPECT_EQ(file.Read(data, 16), 0u);
    EXPECT_EQ(file.Seek(100, 0), 4u); // past the end lands on the end
    // Differs from writing mode, where a negative target stops at the start of the record.
    EXPECT_EQ(file.Seek(-5, 0), 4u);  // a negative target compares as huge
    EXPECT_EQ(file.Seek(-3, 2), 1u);  // from the end
    EXPECT_EQ(file.Seek(2, 1), 3u);   // from the current position
    EXPECT_EQ(file.Seek(-10, 1), 4u); // before the start: the end again
    EXPECT_EQ(file.GetPosition(), 4u);
    // Writing through a reading container is bounded the same way.
    EXPECT_EQ(file.Seek(3, 0), 3u);
    EXPECT_EQ(file.Write("zz", 2), 0u); // an attached block is never written
    EXPECT_EQ(file.GetPosition(), 3u);
}

TEST(NLCFileRead, WriteInReadModeIsBoundedByTheRecord) {
    EMemoryFile memory;
    ASSERT_EQ(memory.Create(0), kbxErrorSuccess);
    const Bytes bytes = SampleFile();
    ASSERT_EQ(memory.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
    // Writing left the position behind the last byte, while the container starts at the first.
    memory.Seek(0, 0);
    NLCFile file;
    ASSERT_EQ(file.Open(&memory), kbxErrorSuccess); // no header: reading
    // The memory file keeps its "created new" bit, but the container, opened without a header,
    // drops it from its own flags.
    EXPECT_EQ(file.GetAccessFlags(), memory.GetAccessFlags() & ~1u);
    ASSERT_EQ(file.EnterRecord("beta    "), kbxErrorSuccess);
    EXPECT_EQ(file.Seek(2, 0), 2u);
    // From position 2 of a four-byte record only "XY" fits; "ZW" would overwrite the header of
    // "gamma".
    EXPECT_EQ(file.Write("XYZW", 4), 2u);
    file.Close();
    // Closing a container in reading mode must not cut or extend the file beneath it.
    EXPECT_EQ(memory.GetLength(), bytes.size());
    const Bytes after = Contents(memory);
    // 64 bytes of file header, the whole "alpha" record of 35 and the 16-byte header of "beta"
    // lead to its data at 115.
    const std::size_t beta = 64 + 35 + 16;
    EXPECT_EQ(std::string(after.begin() + beta, after.begin() + beta + 4), "bbXY");
}

TEST(NLCFileRead, HeaderOnlyFileHasEmptyRoot) {
    ReadableBytes input(FileHeader(1, "", 0));
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.EnterRecord(nullptr), kbxErrorGeneral);
}

struct BadHeaderCase {
    const char* name;
    // Must be greater than corruptOffset, because the bytes are cut to this size before one of
    // them is changed.
    std::size_t size;  // bytes of the sample file kept
    int corruptOffset; // byte changed, or -1
    const char* trace;
};

const BadHeaderCase kBadHeaders[] = {
    {"empty", 0, -1, "ファイルヘッダの読み込みに失敗しました。\n"},
    {"63_bytes", 63, -1, "ファイルヘッダの読み込みに失敗しました。\n"},
    {"magic_letter", 64, 1, "不正なファイルヘッダです。\n"},
    {"magic_marker", 64, 5, "不正なファイルヘッダです。\n"},
    {"magic_tail", 64, 7, "不正なファイルヘッダです。\n"},
    {"reserved_low", 64, 12, "不正なファイルヘッダです。\n"},
    {"reserved_high", 64, 15, "不正なファイルヘッダです。\n"},
};

class NLCFileBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(NLCFileBadHeader, OpenFailsWithTrace) {
    const BadHeaderCase& c = GetParam();
    Bytes bytes = SampleFile();
    bytes.resize(c.size);
    if (c.corruptOffset >= 0) {
        // Flipping a bit changes the byte whatever its value was, including the reserved zeros.
        bytes[c.corruptOffset] ^= 0x40;
    }
    ReadableBytes input(bytes);
    zektest::TraceCapture trace;
    NLCFile file;
    EXPECT_EQ(file.Open(&input.file()), kbxErrorGeneral);
    EXPECT_EQ(trace.text(), c.trace);
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
    // After a failed Open the calls behave as on a closed container: entering fails and reading
    // yields nothing.
    EXPECT_EQ(file.EnterRecord(nullptr), kbxErrorGeneral);
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Headers, NLCFileBadHeader, ::testing::ValuesIn(kBadHeaders),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(NLCFileRead, FileKindIsNotChecked) {
    Bytes bytes = SampleFile();
    // Byte 8 is the lowest byte of the kind. The walk must still open the file and list the same
    // records.
    bytes[8] = 0xEE;
    EXPECT_EQ(Walk(bytes), Walk(SampleFile()));
}

TEST(NLCFileRead, UnknownLengthRunsToTheEnd) {
    Bytes tail;
    PutText(tail, "open    ");
    // A length with all 64 bits set means that the length is unknown.
    Put64(tail, ~0ull);
    PutText(tail, "rest of file");
    const Bytes body = Cat({Record("first   ", "1"), tail});
    // The stored root length is 0 although records follow; reading goes by the real end of the
    // file instead.
    ReadableBytes input(Cat({FileHeader(1, "", 0), body}));
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("open    "), kbxErrorSuccess);
    EXPECT_EQ(file.GetLength(), 12u);
    // The record holds the resolved length of 12, not the marker stored in the file.
    EXPECT_EQ(file.GetCurrentRecord()->length, 12u);
    char data[32] = {};
    EXPECT_EQ(file.Read(data, 32), 12u);
    EXPECT_EQ(std::string(data), "rest of file");
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    // Nothing can follow a record that runs to the end: a search past it fails.
    EXPECT_EQ(file.Seek(0, 0), 0u);
    EXPECT_EQ(file.EnterRecord("after   "), kbxErrorGeneral);
}

TEST(NLCFileRead, UnknownLengthInsideARecordEndsWithThatRecord) {
    Bytes inner;
    PutText(inner, "open    ");
    Put64(inner, ~0ull);
    PutText(inner, "abc");
    const Bytes body = Cat({Record("outer   ", inner), Record("next    ", "n")});
    ReadableBytes input(Cat({FileHeader(1, "", 0), body}));
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("outer   "), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("open    "), kbxErrorSuccess);
    // The unknown length ends with "outer", whose 19 data bytes are the 16-byte header and "abc".
    // Running to the end of the file would have taken in "next" as well.
    EXPECT_EQ(file.GetLength(), 3u);
    char data[32] = {};
    EXPECT_EQ(file.Read(data, 32), 3u);
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord(nullptr), kbxErrorSuccess);
    EXPECT_EQ(CurrentId(file), "next    ");
}

// The 40-byte body leaves 24 bytes behind the record header, so 25 is the smallest length that
// does not fit. The larger values target narrowing: 0x80000000 is negative as a signed 32-bit
// number, 0x100000000 cut to 32 bits would be an acceptable 0, and the last one is one below the
// marker for an unknown length. 0xFFFFFFFF fills only the low half and is not that marker either.
struct HostileLengthCase {
    const char* name;
    std::uint64_t length;
};

// Lengths that no record inside a 40-byte body can have.
const HostileLengthCase kHostileLengths[] = {
    {"beyond_parent", 25},
    {"high_bit_of_low_half", 0x80000000u},
    {"all_low_bits", 0xFFFFFFFFu},
    {"upper_half", 0x100000000ull},
    {"almost_unknown", 0xFFFFFFFFFFFFFFFEull},
};

class NLCFileHostileLength : public ::testing::TestWithParam<HostileLengthCase> {};

TEST_P(NLCFileHostileLength, RecordIsRefusedWhetherWantedOrSkipped) {
    Bytes body;
    PutText(body, "liar    ");
    Put64(body, GetParam().length);
    body.resize(40, 'x');
    // Covers entering the record by name, skipping it in search of another and taking whatever
    // comes next. The cast is needed because the elements of the list must all have one type, and
    // a bare nullptr is no const char*.
    for (const char* wanted : {"liar    ", "other   ", static_cast<const char*>(nullptr)}) {
        // Built anew for each search, so that a failed one cannot influence the next through a
        // moved position.
        ReadableBytes input(Cat({FileHeader(1, "", 0), body}));
        NLCFile file;
        ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
        EXPECT_EQ(file.EnterRecord(wanted), kbxErrorGeneral);
        EXPECT_EQ(CurrentId(file), std::string(8, '\0'));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, NLCFileHostileLength, ::testing::ValuesIn(kHostileLengths),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(NLCFileRead, CloseAndLeaveWithoutRecordsAreHarmless) {
    NLCFile file;
    // With nothing entered there is nothing to finish, so leaving reports success, in contrast to
    // Open and SetEndOfFile below.
    EXPECT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    file.Close();
    file.Close();
    EXPECT_EQ(file.Open(nullptr), kbxErrorGeneral);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.Seek(3, 0), 0u);
    EXPECT_EQ(file.SetEndOfFile(), kbxErrorGeneral);
}

TEST(NLCFileRead, ClassProtocol) {
    NLCFile file;
    EXPECT_STREQ(file.GetClassName(), "NLCFile");
    EXPECT_TRUE(file.IsKindOf("KBXFileObject"));
    // DynamicCast returns an untyped pointer, so the address has to be that of the object itself
    // for a caller to cast it back.
    EXPECT_EQ(file.DynamicCast("KBXFileObject"), static_cast<void*>(&file));
}

// ---------------------------------------------------------------------------
// Nesting

TEST(NLCFileNested, ContainerInsideARecordRoundTrips) {
    const Bytes written = WriteContainer([](NLCFile& outer) {
        ASSERT_EQ(outer.EnterRecord("before  "), kbxErrorSuccess);
        ASSERT_EQ(outer.Write("B", 1), 1u);
        ASSERT_EQ(outer.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(outer.EnterRecord("txtimage"), kbxErrorSuccess);
        {
            std::uint8_t header[64];
            NLCFile::MakeFileHeader(header, NLCFile::kKindRasterImage, "inner");
            // Lives in its own block so that it is destroyed, and thereby closed, before outer
            // leaves "txtimage". Closing still writes the inner root's header through outer, which
            // must be inside that record at the time.
            NLCFile inner;
            ASSERT_EQ(inner.Open(&outer, header), kbxErrorSuccess);
            EXPECT_TRUE(inner.IsWriting());
            ASSERT_EQ(inner.EnterRecord("Header  "), kbxErrorSuccess);
            ASSERT_EQ(inner.Write("hh", 2), 2u);
        } // the inner container closes itself
        ASSERT_EQ(outer.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(outer.EnterRecord("after   "), kbxErrorSuccess);
        ASSERT_EQ(outer.Write("A", 1), 1u);
    });
    const Bytes innerBody = Record("Header  ", "hh");
    // The inner container is stored complete with its own 64-byte header, so "txtimage" holds 64 +
    // 18 = 82 bytes.
    const Bytes inner =
        Cat({FileHeader(NLCFile::kKindRasterImage, "inner", innerBody.size()), innerBody});
    const Bytes body =
        Cat({Record("before  ", "B"), Record("txtimage", inner), Record("after   ", "A")});
    EXPECT_EQ(written,
              Cat({FileHeader(0x03001200, "ZEK-3D model object file", body.size()), body}));

    // Reading: the inner container sees positions relative to "txtimage", and the
    // outer one continues behind it.
    ReadableBytes input(written);
    NLCFile outer;
    ASSERT_EQ(outer.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(outer.EnterRecord("txtimage"), kbxErrorSuccess);
    {
        NLCFile innerFile;
        ASSERT_EQ(innerFile.Open(&outer), kbxErrorSuccess);
        EXPECT_FALSE(innerFile.IsWriting());
        // Counted from the first byte of the inner container, directly behind its header, and not
        // from the start of the whole file.
        EXPECT_EQ(innerFile.GetCurrentRecord()->dataStart, 64u);
        EXPECT_EQ(innerFile.GetLength(), innerBody.size());
        ASSERT_EQ(innerFile.EnterRecord("Header  "), kbxErrorSuccess);
        char data[8] = {};
        EXPECT_EQ(innerFile.Read(data, 8), 2u);
        EXPECT_EQ(std::string(data), "hh");
        // The inner container cannot reach the outer "after" record.
        ASSERT_EQ(innerFile.LeaveRecord(), kbxErrorSuccess);
        EXPECT_EQ(innerFile.EnterRecord("after   "), kbxErrorGeneral);
    }
    ASSERT_EQ(outer.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(outer.EnterRecord(nullptr), kbxErrorSuccess);
    EXPECT_EQ(CurrentId(outer), "after   ");
}

TEST(NLCFileNested, ReadingContainerGivesReadingInner) {
    // A container read from a created memory file clears "created new" in its own
    // access word, so a container opened on it reads even when given a header.
    EMemoryFile memory;
    ASSERT_EQ(memory.Create(0), kbxErrorSuccess);
    const Bytes inner = Cat({FileHeader(1, "in", 0)});
    const Bytes bytes = Cat({FileHeader(1, "out", 0), Record("nest    ", inner)});
    ASSERT_EQ(memory.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
    memory.Seek(0, 0);
    NLCFile outer;
    ASSERT_EQ(outer.Open(&memory), kbxErrorSuccess);
    ASSERT_EQ(outer.EnterRecord("nest    "), kbxErrorSuccess);
    std::uint8_t header[64];
    NLCFile::MakeFileHeader(header, 1, "ignored");
    NLCFile innerFile;
    ASSERT_EQ(innerFile.Open(&outer, header), kbxErrorSuccess);
    EXPECT_FALSE(innerFile.IsWriting());
    EXPECT_EQ(innerFile.GetFileHeader()[16], 'i');
}

// ---------------------------------------------------------------------------
// Duplicate

TEST(NLCFileDuplicate, CopyMovesIndependently) {
    ReadableBytes input(SampleFile());
    NLCFile file;
    ASSERT_EQ(file.Open(&input.file()), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("alpha   "), kbxErrorSuccess);
    char data[4] = {};
    ASSERT_EQ(file.Read(data, 1), 1u);

    // The copy is a separate object that the caller has to delete.
    KBXFileObject* copyObject = file.Duplicate();
    ASSERT_NE(copyObject, nullptr);
    auto* copy = static_cast<NLCFile*>(copyObject->DynamicCast("NLCFile"));
    ASSERT_NE(copy, nullptr);
    // The copy needs a file object of its own; with a shared one, reading through the copy would
    // move the original too.
    EXPECT_NE(copy->GetFileObject(), &input.file());
    EXPECT_EQ(copy->GetAccessFlags(), file.GetAccessFlags());
    EXPECT_EQ(std::memcmp(copy->GetFileHeader(), file.GetFileHeader(), 64), 0);
    // The entered records are copied along with the position, so the copy starts inside "alpha"
    // behind its first byte.
    EXPECT_EQ(CurrentId(*copy), "alpha   ");
    EXPECT_EQ(copy->GetPosition(), 1u);
    EXPECT_EQ(copy->GetLength(), 19u);

    // The copy reads on, leaves and walks the rest; the original stays put.
    ASSERT_EQ(copy->Read(data, 1), 1u);
    EXPECT_EQ(data[0], '2');
    ASSERT_EQ(copy->LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(copy->EnterRecord(nullptr), kbxErrorSuccess);
    EXPECT_EQ(CurrentId(*copy), "beta    ");
    EXPECT_EQ(file.GetPosition(), 1u);
    EXPECT_EQ(CurrentId(file), "alpha   ");
    ASSERT_EQ(file.Read(data, 1), 1u);
    // The original reads the same '2' that the copy has already read.
    EXPECT_EQ(data[0], '2');
    // copy points to this same object, so it is deleted once, through the pointer that Duplicate
    // returned.
    delete copyObject;
    // The original still works after the copy and its file object are gone.
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("gamma   "), kbxErrorSuccess);
}

TEST(NLCFileDuplicate, ClosedContainerDuplicatesClosed) {
    NLCFile file;
    KBXFileObject* copy = file.Duplicate();
    // Duplicating a closed container is no error: it yields an object, but one without a current
    // record.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<NLCFile*>(copy)->GetCurrentRecord(), nullptr);
    delete copy;
}

// ---------------------------------------------------------------------------
// The reader trio: prefixes, a trailing byte, a corrupted header.

Bytes NestedSample() {
    return WriteContainer([](NLCFile& outer) {
        ASSERT_EQ(outer.EnterRecord("head    "), kbxErrorSuccess);
        ASSERT_EQ(outer.EnterRecord("leaf    "), kbxErrorSuccess);
        ASSERT_EQ(outer.Write("leafdata", 8), 8u);
        ASSERT_EQ(outer.LeaveRecord(), kbxErrorSuccess);
        ASSERT_EQ(outer.LeaveRecord(), kbxErrorSuccess);
        // This record and the two inside the inner container stay open. The inner container is
        // destroyed at the end of the callback and completes its own records; "txtimage" follows
        // when WriteContainer closes the outer file.
        ASSERT_EQ(outer.EnterRecord("txtimage"), kbxErrorSuccess);
        std::uint8_t header[64];
        NLCFile::MakeFileHeader(header, NLCFile::kKindRasterImage, nullptr);
        NLCFile inner;
        ASSERT_EQ(inner.Open(&outer, header), kbxErrorSuccess);
        ASSERT_EQ(inner.EnterRecord("Stream  "), kbxErrorSuccess);
        ASSERT_EQ(inner.EnterRecord("ImageFrm"), kbxErrorSuccess);
        ASSERT_EQ(inner.Write("pixels", 6), 6u);
    });
}

TEST(NLCFileTrio, EveryPrefixIsNoticed) {
    const Bytes full = NestedSample();
    const std::vector<std::string> expected = Walk(full);
    // "head" is 16 + 8 = 24. "ImageFrm" holds 6 bytes, which makes "Stream" 16 + 6 = 22, the inner
    // body 16 + 22 = 38 and "txtimage" 64 + 38 = 102.
    ASSERT_EQ(expected, (std::vector<std::string>{"head    :24", " leaf    :8", "txtimage:102", "{",
                                                  " Stream  :22", "  ImageFrm:6", "}"}));
    for (std::size_t n = 0; n < full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        // Below 64 bytes the open fails. Beyond that, a record that no longer fits is refused:
        // with just the last byte gone, "txtimage" claims 102 bytes where 101 remain, so it and
        // its contents are missing from the list.
        EXPECT_NE(Walk(prefix), expected) << "prefix of " << n << " bytes";
    }
}

TEST(NLCFileTrio, TrailingByteIsIgnored) {
    // The root runs to the end of the file; one byte is too short for a record
    // header, so the walk finds the same records.
    Bytes bytes = NestedSample();
    bytes.push_back(0x5A);
    EXPECT_EQ(Walk(bytes), Walk(NestedSample()));
}

TEST(NLCFileTrio, CorruptedHeaderIsRejected) {
    Bytes bytes = NestedSample();
    // Changes only the case of the first letter, since the magic has to match byte for byte.
    bytes[0] = 't';
    EXPECT_EQ(Walk(bytes), std::vector<std::string>{"open failed"});
}

} // namespace
