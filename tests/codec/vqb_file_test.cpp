/*
 * Builds small containers in memory, byte by byte, opens them and compares what the reader reports
 * with values worked out by hand. Record trees pass through Serialise and ImageFile into a
 * ReadableBytes, and VQBFile::Open then reads them down to a requested depth, leaving read flags,
 * header fields and a current record to check. Tables drive the cases that differ in depth,
 * damage, text encoding or hot spot text. The last part feeds text straight to VQBTagList, and its
 * final test joins both halves by parsing the description of an opened file.
 */
#include "codec/vqb_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/vqb_tag_list.h"
#include "foundation/memory_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifts out the lowest byte first, so the bytes are little-endian whatever the host is:
// 0x03000100 becomes 00 01 00 03.
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// The low half goes first, which keeps all eight bytes in little-endian order: 0x1122334455667788
// is written as 88 77 66 55 44 33 22 11.
void Put64(Bytes& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A record tree node, turned into bytes by hand so the tests do not lean on the
// container writer.
struct Rec {
    // Serialise writes this as it stands, with no padding and no length, so it has to be exactly
    // eight characters. That is why short names carry trailing spaces.
    std::string id;
    // Written ahead of the children inside the same body. The records in these tests fill either
    // data or children, not both.
    Bytes data;
    std::vector<Rec> children;
};

// Works from the leaves up, because a record's length is written before its body and has to cover
// the complete children. The length counts the body alone, not the 16 bytes of identifier and
// length: an "ImageFrm" holding "fr" has length 2 and takes 18 bytes, so a "Stream  " around it
// has length 18 and takes 34.
Bytes Serialise(const Rec& r) {
    Bytes body = r.data;
    for (const Rec& c : r.children) {
        const Bytes b = Serialise(c);
        body.insert(body.end(), b.begin(), b.end());
    }
    Bytes out(r.id.begin(), r.id.end());
    Put64(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Puts a 64-byte file header before the records: eight signature bytes, two 32-bit words, then the
// description from offset 16. Records follow one another without gaps or alignment.
Bytes ImageFile(const std::vector<Rec>& records) {
    Bytes out = {'T', 'a', 'r', 'v', 'o', 0x1A, 0, 0};
    Put32(out, 0x03000100);
    Put32(out, 0);
    const std::string description = "Tarvo Rasterized Image";
    out.insert(out.end(), description.begin(), description.end());
    // Pads with zeros so the first record starts at offset 64. The description is 22 characters
    // and ends at offset 38, which leaves 26 bytes to fill. A description longer than 48
    // characters would be cut here.
    out.resize(64, 0);
    for (const Rec& r : records) {
        const Bytes b = Serialise(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Five words, 20 bytes in all, and one byte less is already refused (see BadFiles). The default
// frame count agrees with the two "ImageFrm" records of StreamRecord, but Open does not insist on
// it: the palette test opens streams with a single frame under the same count.
Bytes FileHdr(std::uint32_t version, std::uint32_t frames = 2) {
    Bytes b;
    Put32(b, version);
    Put32(b, 0x11);
    Put32(b, 1);
    Put32(b, frames);
    Put32(b, 1500);
    return b;
}

// "ImageInf" with every field distinct, laid out by hand.
Bytes ImageInfBytes() {
    // The fields add up to 68 bytes, the length the comparisons below rely on. The 64-bit value
    // starts at offset 36, which is not a multiple of 8, so a struct with natural alignment cannot
    // simply be laid over these bytes.
    Bytes b;
    Put32(b, 0x00020200);         // version
    Put32(b, 0x03020000);         // transformation
    Put32(b, 0xFFFFFFFC);         // entropy code -4
    Put32(b, 0x01000001);         // format word
    Put32(b, 5);                  // width
    Put32(b, 0xFFFFFFFD);         // height -3
    Put32(b, 8);                  // bits per pixel
    Put32(b, 0x00FF00FF);         // key colour
    Put32(b, 0x00040404);         // sampling
    Put64(b, 0x1122334455667788); // quantisation
    Put32(b, 7);                  // bit allotment
    Put32(b, 9);
    Put32(b, 3);  // blocking degree
    Put32(b, 4);  // lapped block
    Put32(b, 10); // frame transformation
    Put32(b, 11); // frame degree
    return b;
}

// Neighbouring bytes differ, so a copy that starts at the wrong offset shows up. Pattern(68, 1)
// runs from 1 to 68 and Pattern(40, 100) from 100 to 139; longer runs wrap after 255.
Bytes Pattern(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(start + i);
    }
    return b;
}

// The leading FF FE mark is what makes the reader take the text as UTF-16; records without it are
// decoded as Shift_JIS. Each code unit follows with its low byte first.
Bytes Utf16Text(const std::u16string& s) {
    Bytes b = {0xFF, 0xFE};
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// Two entries of eight bytes, (1, 3) and (7, 2), plus half an entry. The reader has to round 20 /
// 8 down to 2.
Bytes SequenceBytes() {
    Bytes b;
    Put32(b, 1);
    Put32(b, 3);
    Put32(b, 7);
    Put32(b, 2);
    Put32(b, 0xAAAAAAAA); // 4 bytes that make no entry
    return b;
}

// "#hot-spot" / "12, 34" / "#title" / 日本 in Shift_JIS, each line ending CR LF.
const Bytes kShiftJisDescription = {'#', 'h', 'o', 't',  '-',  's',  'p',  'o',  't',  '\r', '\n',
                                    '1', '2', ',', ' ',  '3',  '4',  '\r', '\n', '#',  't',  'i',
                                    't', 'l', 'e', '\r', '\n', 0x93, 0xFA, 0x96, 0x7B, '\r', '\n'};

// Holds one record of each kind that Open reads under "Header  ", and "Unknown ", which has to be
// passed over without setting a flag. "FileHdr " stays first because records ahead of it are
// missed.
Rec HeaderRecord() {
    return {"Header  ",
            {},
            {{"FileHdr ", FileHdr(0x00020100), {}},
             {"PrevwInf", Pattern(68, 1), {}},
             {"ImageInf", ImageInfBytes(), {}},
             {"SoundInf", Pattern(40, 100), {}},
             {"Sequence", SequenceBytes(), {}},
             {"cpyright", Utf16Text(u"(c) 日本"), {}},
             {"descript", kShiftJisDescription, {}},
             {"Unknown ", Text("skipped"), {}}}};
}

// "DiffeFrm" and "Junk    " stand before the first "ImageFrm" so the search has something to skip.
// The two frames differ in length, 11 and 6 bytes, which lets a test tell which one is current.
// Palette entries are four bytes each, read as little-endian words: FF 80 10 00 becomes
// 0x001080FF.
Rec StreamRecord() {
    return {"Stream  ",
            {},
            {{"DiffeFrm", Text("d"), {}},
             {"Palette ", Bytes{1, 2, 3, 0, 4, 5, 6, 0, 0xFF, 0x80, 0x10, 0}, {}},
             {"Junk    ", Text("j"), {}},
             {"ImageFrm", Text("frame-bytes"), {}},
             {"ImageFrm", Text("second"), {}}}};
}

Bytes SampleFile() {
    return ImageFile({HeaderRecord(), StreamRecord()});
}

// A readable file over a fresh exact-size copy of the bytes (overreads show under
// AddressSanitizer).
class ReadableBytes {
public:
    // At least one byte is allocated, so the block has an address even for empty input, while
    // Attach is still told the true length of 0. The prefix test depends on this for its first
    // round.
    explicit ReadableBytes(const Bytes& bytes)
        : block_(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]) {
        if (!bytes.empty()) {
            std::memcpy(block_.get(), bytes.data(), bytes.size());
        }
        file_.Attach(block_.get(), static_cast<std::uint32_t>(bytes.size()));
    }
    EMemoryFile& file() { return file_; }

private:
    // Declared before file_, so it is destroyed after it and the bytes outlast the file object
    // attached to them.
    std::unique_ptr<std::uint8_t[]> block_;
    EMemoryFile file_;
};

// Takes a fixed eight characters instead of stopping at a NUL, because the root's identifier is
// eight zero bytes and would otherwise come back as an empty string.
std::string CurrentId(const NLCFile& file) {
    return std::string(file.GetCurrentRecord()->identifier, 8);
}

std::string Message(KBXError e) {
    return kbxGetErrorMessage(e);
}

// What a depth 1 open of SampleFile reports, 0xBF in total. Bit 0x40 is left out because it
// appears only when Open goes on to depth 3 and walks through the stream's records.
constexpr std::uint32_t kAllHeaderFlags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80;

// ---------------------------------------------------------------------------

TEST(VQBFile, DepthThreeReadsEveryHeaderAndStopsInsideTheFirstFrame) {
    // Declared ahead of the container in each test, so that it is destroyed later and is still
    // there when the container closes.
    ReadableBytes input(SampleFile());
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 3), kbxErrorSuccess);
    EXPECT_EQ(file.GetReadFlags(), kAllHeaderFlags | 0x40);

    const VQBFileHeader& fh = file.GetImageFileHeader();
    EXPECT_EQ(fh.version, 0x00020100u);
    EXPECT_EQ(fh.contents, 0x11u);
    EXPECT_EQ(fh.keyFrameInterval, 1u);
    EXPECT_EQ(fh.frameCount, 2u);
    EXPECT_EQ(fh.totalTime, 1500u);

    const VQBImageInfo& info = file.GetImageInfo();
    EXPECT_EQ(info.version, 0x00020200u);
    EXPECT_EQ(info.transformation, 0x03020000u);
    // Stored as 0xFFFFFFFC, so this fails if the field is read as unsigned. The height of -3 below
    // checks the same, and also that Open keeps the sign and does not turn it into a size.
    EXPECT_EQ(info.entropyCode, -4);
    EXPECT_EQ(info.format, 0x01000001u);
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, -3);
    EXPECT_EQ(info.bitsPerPixel, 8u);
    EXPECT_EQ(info.keyColour, 0x00FF00FFu);
    EXPECT_EQ(info.sampling, 0x00040404u);
    EXPECT_EQ(info.quantisation, 0x1122334455667788u);
    EXPECT_EQ(info.bitAllotment[0], 7u);
    EXPECT_EQ(info.bitAllotment[1], 9u);
    EXPECT_EQ(info.blockingDegree, 3u);
    EXPECT_EQ(info.lappedBlock, 4u);
    EXPECT_EQ(info.frameTransformation, 10u);
    EXPECT_EQ(info.frameDegree, 11u);
    // Checks both ways to the raw record: the bytes kept from the file, and those that ToBytes
    // rebuilds from the parsed fields. A field parsed from or written to the wrong offset would
    // break the second comparison.
    EXPECT_EQ(Bytes(file.GetImageInfoBytes(), file.GetImageInfoBytes() + 68), ImageInfBytes());
    Bytes again(68);
    info.ToBytes(again.data());
    EXPECT_EQ(again, ImageInfBytes());

    EXPECT_EQ(Bytes(file.GetPreviewInfo(), file.GetPreviewInfo() + 68), Pattern(68, 1));
    EXPECT_EQ(Bytes(file.GetSoundInfo(), file.GetSoundInfo() + 40), Pattern(40, 100));

    // Starts at a value the file cannot give, so a GetSequence that leaves the count untouched is
    // noticed. The two assertions stop the test before the entries are indexed.
    std::uint32_t count = 99;
    const VQBSequenceEntry* sequence = file.GetSequence(&count);
    ASSERT_EQ(count, 2u); // 20 bytes hold 2 entries
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence[0].frameIndex, 1u);
    EXPECT_EQ(sequence[0].displayCount, 3u);
    EXPECT_EQ(sequence[1].frameIndex, 7u);
    EXPECT_EQ(sequence[1].displayCount, 2u);

    EXPECT_EQ(std::u16string(file.GetCopyright().GetText()), u"(c) 日本");
    EXPECT_EQ(std::u16string(file.GetDescription().GetText()),
              u"#hot-spot\r\n12, 34\r\n#title\r\n日本\r\n");

    // The record has three entries; the rest of the 256 must read as zero.
    const std::uint32_t* palette = file.GetPalette();
    EXPECT_EQ(palette[0], 0x00030201u);
    EXPECT_EQ(palette[1], 0x00060504u);
    EXPECT_EQ(palette[2], 0x001080FFu);
    EXPECT_EQ(palette[3], 0u);
    EXPECT_EQ(palette[255], 0u);

    // The decoder reads the frame straight from the container, bounded by it.
    EXPECT_EQ(CurrentId(file), "ImageFrm");
    // Zeroed and larger than the frame, so the text is terminated after the read. Asking for 32
    // bytes and getting 11 shows that Read stops at the end of the record and does not run on into
    // the next one.
    char frame[32] = {};
    EXPECT_EQ(file.Read(frame, sizeof frame), 11u);
    EXPECT_EQ(std::string(frame), "frame-bytes");
    // The next frame is found by leaving this one.
    ASSERT_EQ(file.LeaveRecord(), kbxErrorSuccess);
    ASSERT_EQ(file.EnterRecord("ImageFrm"), kbxErrorSuccess);
    EXPECT_EQ(file.GetLength(), 6u);
}

struct DepthCase {
    const char* name;
    std::int32_t depth;
    std::uint32_t flags;
    const char* record; // identifier of the current record; "" for the root
};

// Zero or less opens the container and reads no record, 1 reads the header records, 2 also enters
// "Stream  ", and 3 goes on to the first "ImageFrm". Larger depths behave like 3.
const DepthCase kDepths[] = {
    {"container", 0, 0, ""},
    {"negative", -1, 0, ""},
    {"header", 1, kAllHeaderFlags, ""},
    {"stream", 2, kAllHeaderFlags, "Stream  "},
    {"frame", 3, kAllHeaderFlags | 0x40, "ImageFrm"},
    {"beyond", 9, kAllHeaderFlags | 0x40, "ImageFrm"},
};

class VQBFileDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(VQBFileDepth, StopsWhereAsked) {
    const DepthCase& c = GetParam();
    ReadableBytes input(SampleFile());
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), c.depth), kbxErrorSuccess);
    EXPECT_EQ(file.GetReadFlags(), c.flags);
    // An empty entry in the table stands for the root, whose identifier is eight NUL characters.
    const std::string expected = *c.record ? c.record : std::string(8, '\0');
    EXPECT_EQ(CurrentId(file), expected);
    if (c.depth == 1) {
        // Depth 1 leaves the root just behind "Header  ".
        ASSERT_EQ(file.EnterRecord(nullptr), kbxErrorSuccess);
        // A null identifier enters whichever record comes next, so finding the stream here shows
        // that the position was not rewound to the start.
        EXPECT_EQ(CurrentId(file), "Stream  ");
    }
}

// The row name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores. The other tables follow the same rule.
INSTANTIATE_TEST_SUITE_P(Depths, VQBFileDepth, ::testing::ValuesIn(kDepths),
                         [](const auto& row) { return std::string(row.param.name); });

struct BadFileCase {
    const char* name;
    std::int32_t depth;
    Bytes file;
    const char* message; // null: kbxErrorGeneral
    // Flags still expected after the failure: those of the records accepted before Open gave up.
    std::uint32_t flags;
};

// Several rows sit just past a limit: 19 bytes where a file header needs 20, version 0x00020101
// where 0x00020100 passes, and 67 bytes where image information needs 68. The version row expects
// 0x01, so that flag is set before the version is checked.
std::vector<BadFileCase> BadFiles() {
    const Rec stream = StreamRecord();
    const Rec imageInf{"ImageInf", ImageInfBytes(), {}};
    // Missing records at the container level, a missing "FileHdr " and a missing frame give the
    // plain general error, while unusable header contents give a message. In the last row a frame
    // exists, but behind "Stream  " and not in it, so the search must end with the stream.
    return {
        {"file_header_19_bytes", 3,
         ImageFile({{"Header  ", {}, {{"FileHdr ", Bytes(19, 0), {}}, imageInf}}, stream}),
         "VQB ファイルヘッダを読み込めませんでした。", 0},
        {"version_too_new", 3,
         ImageFile({{"Header  ", {}, {{"FileHdr ", FileHdr(0x00020101), {}}, imageInf}}, stream}),
         "VQB ファイルバージョンが不正です。", 0x01},
        {"only_file_header", 1,
         ImageFile({{"Header  ", {}, {{"FileHdr ", FileHdr(0x00020100), {}}}}, stream}),
         "画像情報ヘッダが見つかりませんでした。", 0x01},
        {"short_image_info", 3,
         ImageFile({{"Header  ",
                     {},
                     {{"FileHdr ", FileHdr(0x00020100), {}}, {"ImageInf", Bytes(67, 0), {}}}},
                    stream}),
         "画像情報ヘッダが見つかりませんでした。", 0x01},
        {"no_header_record", 1, ImageFile({stream}), nullptr, 0},
        {"no_file_header", 1, ImageFile({{"Header  ", {}, {imageInf}}, stream}), nullptr, 0},
        {"no_stream", 2,
         ImageFile({{"Header  ", {}, {{"FileHdr ", FileHdr(0x00020100), {}}, imageInf}}}), nullptr,
         0x05},
        {"stream_without_image_frame", 3,
         ImageFile({{"Header  ", {}, {{"FileHdr ", FileHdr(0x00020100), {}}, imageInf}},
                    {"Stream  ", {}, {{"DiffeFrm", Text("d"), {}}, {"DiffeFrm", Text("e"), {}}}}}),
         nullptr, 0x05},
        {"frame_outside_stream", 3,
         ImageFile({{"Header  ", {}, {{"FileHdr ", FileHdr(0x00020100), {}}, imageInf}},
                    {"Stream  ", {}, {}},
                    {"ImageFrm", Text("f"), {}}}),
         nullptr, 0x05},
    };
}

TEST(VQBFile, BadFilesFailWithTheirResult) {
    for (const BadFileCase& c : BadFiles()) {
        SCOPED_TRACE(c.name);
        ReadableBytes input(c.file);
        VQBFile file;
        const KBXError result = file.Open(&input.file(), c.depth);
        if (c.message != nullptr) {
            // Message is called only once the result is known to carry a message; the assertion
            // ends the test otherwise.
            ASSERT_TRUE(kbxErrorIsMessage(result));
            EXPECT_EQ(Message(result), c.message);
        } else {
            EXPECT_EQ(result, kbxErrorGeneral);
        }
        EXPECT_EQ(file.GetReadFlags(), c.flags);
    }
}

// Preview and image information are each too short and leave 0x02 and 0x04 clear. The 40-byte
// sound record is complete. The 7-byte sequence still counts as read, although it holds no whole
// entry, so its flag is set while GetSequence returns null and a count of 0.
TEST(VQBFile, ShortOptionalRecordsLeaveTheirFlagClear) {
    const Bytes bytes = ImageFile({{"Header  ",
                                    {},
                                    {{"FileHdr ", FileHdr(0x00020100), {}},
                                     {"PrevwInf", Bytes(67, 1), {}},
                                     {"ImageInf", Bytes(30, 2), {}},
                                     {"SoundInf", Bytes(40, 3), {}},
                                     {"Sequence", Bytes(7, 4), {}}}},
                                   StreamRecord()});
    ReadableBytes input(bytes);
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 3), kbxErrorSuccess); // the sound header suffices
    EXPECT_EQ(file.GetReadFlags(), 0x01u | 0x08 | 0x80 | 0x40);
    std::uint32_t count = 99;
    EXPECT_EQ(file.GetSequence(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(VQBFile, FileHeaderMustComeFirst) {
    // The search for "FileHdr " runs forward, so records before it are never seen.
    const Bytes bytes = ImageFile({{"Header  ",
                                    {},
                                    {{"PrevwInf", Pattern(68, 1), {}},
                                     {"FileHdr ", FileHdr(0x00020100), {}},
                                     {"ImageInf", ImageInfBytes(), {}}}},
                                   StreamRecord()});
    ReadableBytes input(bytes);
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 1), kbxErrorSuccess);
    // The preview record is well formed but stands before "FileHdr ", so 0x02 stays clear. Missing
    // it is no error, and the records behind the file header are read as usual.
    EXPECT_EQ(file.GetReadFlags(), 0x01u | 0x04);
}

struct TextCase {
    const char* name;
    Bytes record;
    std::u16string text;
};

// In utf16_odd_byte the lone last byte is dropped. In shift_jis_backslash_trail the second byte,
// 0x5C, equals an ASCII backslash and must be taken as the second half of a character. Half-width
// kana take one byte each, so two bytes give two characters.
const TextCase kTexts[] = {
    {"utf16", Utf16Text(u"ZEK テクスチャ"), u"ZEK テクスチャ"},
    {"utf16_odd_byte", Bytes{0xFF, 0xFE, 'A', 0, 'B'}, u"A"},
    {"utf16_mark_only", Bytes{0xFF, 0xFE}, u""},
    {"shift_jis_kanji", Bytes{0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}, u"日本語"},
    {"shift_jis_ascii", Bytes{'a', 'b', 'c'}, u"abc"},
    {"shift_jis_half_width_kana", Bytes{0xB1, 0xB2}, u"ｱｲ"},
    {"shift_jis_backslash_trail", Bytes{0x95, 0x5C}, u"表"},
    {"empty", Bytes{}, u""},
};

class VQBFileText : public ::testing::TestWithParam<TextCase> {};

// Puts the same bytes into both text records, so the two must decode alike. Depth 1 never looks
// for a stream, which is why the file can do without one.
TEST_P(VQBFileText, BothTextRecordsDecode) {
    const TextCase& c = GetParam();
    const Bytes bytes = ImageFile({{"Header  ",
                                    {},
                                    {{"FileHdr ", FileHdr(0x00020100), {}},
                                     {"ImageInf", ImageInfBytes(), {}},
                                     {"cpyright", c.record, {}},
                                     {"descript", c.record, {}}}}});
    ReadableBytes input(bytes);
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 1), kbxErrorSuccess);
    // Both text flags are expected for every row, so a record that is present but empty still
    // counts as read.
    EXPECT_EQ(file.GetReadFlags() & 0x30u, 0x30u);
    // Built from pointer and length, so a wrong length or a stray trailing NUL fails the
    // comparison.
    EXPECT_EQ(std::u16string(file.GetCopyright().GetText(), file.GetCopyright().GetLength()),
              c.text);
    EXPECT_EQ(std::u16string(file.GetDescription().GetText(), file.GetDescription().GetLength()),
              c.text);
}

INSTANTIATE_TEST_SUITE_P(Encodings, VQBFileText, ::testing::ValuesIn(kTexts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VQBFile, LaterPaletteReplacesEarlierAndIsCappedAt256Entries) {
    Bytes big;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The entry number sits in the low bits, so a value names its own position: entry 255
        // reads 0x000100FF. Entries 256 to 299 are surplus.
        Put32(big, 0x00010000u + i);
    }
    const Bytes bytes = ImageFile({HeaderRecord(),
                                   {"Stream  ",
                                    {},
                                    {{"Palette ", big, {}},
                                     {"Palette ", Bytes{9, 9, 9, 0}, {}},
                                     {"ImageFrm", Text("f"), {}},
                                     {"Palette ", Bytes{7, 7, 7, 0}, {}}}}});
    const Bytes onlyBig = ImageFile(
        {HeaderRecord(), {"Stream  ", {}, {{"Palette ", big, {}}, {"ImageFrm", {}, {}}}}});
    // Both inputs outlive the container, which closes on them when it goes away.
    ReadableBytes input(bytes);
    ReadableBytes input2(onlyBig);
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 3), kbxErrorSuccess);
    // The one-entry palette comes last before the frame and wins; the one behind the frame is not
    // reached. Entries 1 and 255 must be zero, so a new palette clears what the big one left and
    // does not merge with it.
    EXPECT_EQ(file.GetPalette()[0], 0x00090909u);
    EXPECT_EQ(file.GetPalette()[1], 0u);
    EXPECT_EQ(file.GetPalette()[255], 0u);

    ASSERT_EQ(file.Open(&input2.file(), 3), kbxErrorSuccess);
    EXPECT_EQ(file.GetPalette()[255], 0x000100FFu);
    char byte;
    // A frame of length 0 is still found and entered; reading from it gives no bytes.
    EXPECT_EQ(file.Read(&byte, 1), 0u); // an empty frame
}

TEST(VQBFile, ReopenForgetsTheEarlierFile) {
    const Bytes plain =
        ImageFile({{"Header  ",
                    {},
                    {{"FileHdr ", FileHdr(0x00020100), {}}, {"ImageInf", ImageInfBytes(), {}}}}});
    ReadableBytes first(SampleFile());
    ReadableBytes second(plain);
    VQBFile file;
    ASSERT_EQ(file.Open(&first.file(), 3), kbxErrorSuccess);
    // Opens again with no close in between, while the container is still inside a frame of the
    // first file. Flags, sequence, description and palette must all start afresh, since the second
    // file supplies none of the last three.
    ASSERT_EQ(file.Open(&second.file(), 1), kbxErrorSuccess);
    EXPECT_EQ(file.GetReadFlags(), 0x05u);
    // The count pointer is optional and may be null.
    EXPECT_EQ(file.GetSequence(nullptr), nullptr);
    EXPECT_TRUE(file.GetDescription().IsEmpty());
    EXPECT_EQ(file.GetPalette()[0], 0u);
}

// Needs no open file. IsKindOf has to accept the names of base classes as well as the class's own.
TEST(VQBFile, ClassProtocol) {
    VQBFile file;
    EXPECT_STREQ(file.GetClassName(), "VQBFile");
    EXPECT_TRUE(file.IsKindOf("NLCFile"));
    EXPECT_TRUE(file.IsKindOf("KBXFileObject"));
}

// ---------------------------------------------------------------------------
// Reader trio at depth 3.

TEST(VQBFileTrio, EveryPrefixFails) {
    // The file ends with the first frame, so every cut reaches a record Open needs.
    const Bytes full =
        ImageFile({HeaderRecord(), {"Stream  ", {}, {{"ImageFrm", Text("fr"), {}}}}});
    // Runs from the empty file up to one byte short of the full one. The last cut leaves "f" of
    // "fr", with every identifier and length intact, so Open can notice it only by holding the
    // stated lengths against the bytes present.
    for (std::size_t n = 0; n < full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        ReadableBytes input(prefix);
        VQBFile file;
        EXPECT_NE(file.Open(&input.file(), 3), kbxErrorSuccess) << "prefix of " << n << " bytes";
    }
}

TEST(VQBFileTrio, TrailingByteIsIgnored) {
    Bytes bytes = SampleFile();
    // The byte lies behind the body of "Stream  " and is not counted in any record length.
    bytes.push_back(0);
    ReadableBytes input(bytes);
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 3), kbxErrorSuccess);
    EXPECT_EQ(file.GetReadFlags(), kAllHeaderFlags | 0x40);
    char frame[32] = {};
    EXPECT_EQ(file.Read(frame, sizeof frame), 11u);
}

TEST(VQBFileTrio, CorruptedHeaderIsRejected) {
    Bytes bytes = SampleFile();
    // Offset 12 follows the eight signature bytes and the first word, and ImageFile writes zero
    // there. The flags must stay 0, so the file is refused before any header record is read.
    bytes[12] = 1; // reserved word
    ReadableBytes input(bytes);
    VQBFile file;
    EXPECT_EQ(file.Open(&input.file(), 3), kbxErrorGeneral);
    EXPECT_EQ(file.GetReadFlags(), 0u);
}

// ---------------------------------------------------------------------------
// Tag list

std::u16string Value(const VQBTagList& tags, const char16_t* name) {
    const EWideString* v = tags.FindTag(name);
    // The marker keeps a missing tag apart from one whose value is empty, which FindTag returns as
    // a real string.
    return v != nullptr ? std::u16string(v->GetText(), v->GetLength()) : u"<none>";
}

TEST(VQBTagList, HotSpotFromTaggedDescription) {
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(EWideString(u"#hot-spot\r\n12, 34\r\n")));
    ASSERT_EQ(tags.GetCount(), 1u);
    // The line break that ends the value is not part of it.
    EXPECT_EQ(Value(tags, u"hot-spot"), u"12, 34");
    std::int32_t x = -1;
    std::int32_t y = -1;
    tags.GetHotSpot(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
}

// Without a leading hash no line is treated as a tag, and the text is kept whole. Its last CR LF
// stays too, unlike the end of a tagged value.
TEST(VQBTagList, TextWithoutLeadingHashIsOneComment) {
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(EWideString(u"just words\r\n#not-a-tag\r\n")));
    ASSERT_EQ(tags.GetCount(), 1u);
    EXPECT_EQ(Value(tags, u"comment"), u"just words\r\n#not-a-tag\r\n");
    EXPECT_EQ(Value(tags, u"not-a-tag"), u"<none>");
}

// A name is the first word after the hash; blanks before it and words after it are dropped. A
// doubled hash at the start of a line stands for one literal hash in the value. Blanks and line
// breaks are trimmed from the end of a value, while breaks between its lines stay.
TEST(VQBTagList, ValuesSpanLinesAndDoubleHashEscapes) {
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(EWideString(u"#  title  extra words\r\n"
                                           u"line one\r\n"
                                           u"##2 is not a tag\r\n"
                                           u"line three \t \r\n"
                                           u"\r\n"
                                           u"#Title\r\n"
                                           u"other case\r\n"
                                           u"#title\r\n"
                                           u"second title\r\n"
                                           u"#words\r\n"
                                           u"#comment\r\n"
                                           u"last")));
    // Title, Title in other case, the second title, words and comment. The repeated name is kept
    // as a tag of its own, but FindTag returns the first match. Names are compared with case, and
    // a tag with no lines has an empty value.
    ASSERT_EQ(tags.GetCount(), 5u);
    EXPECT_EQ(std::u16string(tags.GetTag(0)->name.GetText()), u"title");
    EXPECT_EQ(Value(tags, u"title"), u"line one\r\n#2 is not a tag\r\nline three");
    EXPECT_EQ(Value(tags, u"Title"), u"other case");
    EXPECT_EQ(Value(tags, u"words"), u"");
    EXPECT_EQ(Value(tags, u"comment"), u"last");
    EXPECT_EQ(Value(tags, u"genre"), u"<none>");
}

TEST(VQBTagList, ParsingAgainEmptiesTheList) {
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(EWideString(u"#a\r\n1\r\n#b\r\n2")));
    EXPECT_EQ(tags.GetCount(), 2u);
    ASSERT_TRUE(tags.ParseTags(EWideString(u"#c\r\n3")));
    EXPECT_EQ(tags.GetCount(), 1u);
    EXPECT_EQ(Value(tags, u"a"), u"<none>");
    // Null text of length 0 is accepted and counts as untagged, so the list then has a comment
    // with an empty value, not no tag at all.
    ASSERT_TRUE(tags.ParseTags(nullptr, 0));
    EXPECT_EQ(Value(tags, u"comment"), u"");
}

struct HotSpotCase {
    const char* name;
    const char16_t* text;
    std::int32_t x;
    std::int32_t y;
};

// A number that is missing or unreadable counts as 0, and so does a missing tag. In comment_only
// the text "1,2" is stored under "comment", so it gives no hot spot. Blanks around the numbers and
// the comma are skipped.
const HotSpotCase kHotSpots[] = {
    {"plain", u"#hot-spot\r\n3,4", 3, 4},
    {"spaces", u"#hot-spot\r\n  -3 ,\t 40  \r\n", -3, 40},
    {"missing_y", u"#hot-spot\r\n17\r\n", 17, 0},
    {"comma_without_y", u"#hot-spot\r\n17,\r\n", 17, 0},
    {"not_numbers", u"#hot-spot\r\nx,y", 0, 0},
    {"no_tag", u"#title\r\n1,2", 0, 0},
    {"comment_only", u"1,2", 0, 0},
    {"first_tag_wins", u"#hot-spot\r\n1,2\r\n#hot-spot\r\n5,6", 1, 2},
};

class VQBTagListHotSpot : public ::testing::TestWithParam<HotSpotCase> {};

TEST_P(VQBTagListHotSpot, ReadsTwoIntegers) {
    const HotSpotCase& c = GetParam();
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(EWideString(c.text)));
    // No row expects -99, so the test also shows that GetHotSpot writes both outputs when there is
    // no tag to read.
    std::int32_t x = -99;
    std::int32_t y = -99;
    tags.GetHotSpot(&x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Texts, VQBTagListHotSpot, ::testing::ValuesIn(kHotSpots),
                         [](const auto& row) { return std::string(row.param.name); });

// Depth 1 is enough, as the description is a header record. The text is decoded from Shift_JIS
// before it is parsed, so the title checks the decoding and the trimming of the last CR LF
// together.
TEST(VQBTagList, DescriptionOfAFileGivesItsHotSpot) {
    ReadableBytes input(SampleFile());
    VQBFile file;
    ASSERT_EQ(file.Open(&input.file(), 1), kbxErrorSuccess);
    VQBTagList tags;
    ASSERT_TRUE(tags.ParseTags(file.GetDescription()));
    std::int32_t x = 0;
    std::int32_t y = 0;
    tags.GetHotSpot(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(Value(tags, u"title"), u"日本");
}

} // namespace
