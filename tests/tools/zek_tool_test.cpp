// The `zek` tool as scripts and users run it: exit statuses, messages and files.
#include <gtest/gtest.h>

#include "tests/support/picture_files.h"
#include "tests/tools/tool_runner.h"

namespace {

using tooltest::ReadPng;
using tooltest::RunZek;
using tooltest::Sample;

// These are compared with the tool's whole error output, the text plus one line break, so a
// changed character or an extra warning fails the tests.
constexpr char kCannotOpen[] = "モデルファイルを開けませんでした。";
constexpr char kReadFailed[] = "モデルファイルの読み込みに失敗しました。";
constexpr char kUnknownExtension[] = "対応していないファイル拡張子です";

const char* const kSamples[] = {"demo.mdf",       "skinned.mdf",  "transparency.mdf",
                                "alpha_trim.mdf", "emission.mdf", "plane_sprite.mdf"};

TEST(ZekTool, HelpAndVersion) {
    const auto help = RunZek({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("zek render MODEL -o OUT.png"), std::string::npos);
    const auto version = RunZek({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("zek"), std::string::npos);
}

// `name` becomes the end of the generated test's name, so it must be unique in the table and hold
// only letters, digits or underscores.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class ZekUsage : public testing::TestWithParam<UsageCase> {};

// Status 2 marks a bad command line, apart from 1 for files that fail; the usage text belongs on
// the error stream, so standard output stays empty.
TEST_P(ZekUsage, BadUsageExitsWithTwo) {
    const auto r = RunZek(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

const std::string kDemo = Sample("demo.mdf");

// "0x10" is a width of 0 by a height of 10, "64" lacks its height and "1,2" lacks a third angle.
// BadEntropy uses relative names that no test creates in the working directory, so the option must
// be refused before a missing input is reported, or the status would be 1. If a row with an output
// name were accepted, x.png would land in the working directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZekUsage,
    testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"draw", kDemo}},
                    UsageCase{"RenderWithoutOutput", {"render", kDemo}},
                    UsageCase{"RenderTwoModels", {"render", kDemo, kDemo, "-o", "x.png"}},
                    UsageCase{"BadSize", {"render", kDemo, "-o", "x.png", "--size", "64"}},
                    UsageCase{"ZeroSize", {"render", kDemo, "-o", "x.png", "--size", "0x10"}},
                    UsageCase{"BadRotate", {"render", kDemo, "-o", "x.png", "--rotate", "1,2"}},
                    UsageCase{"BadThreads", {"render", kDemo, "-o", "x.png", "--threads", "9"}},
                    UsageCase{"BadFrames", {"render", kDemo, "-o", "x.png", "--frames", "0"}},
                    UsageCase{"UnknownOption", {"render", kDemo, "-o", "x.png", "--fast"}},
                    UsageCase{"OptionWithoutValue", {"render", kDemo, "-o"}},
                    UsageCase{"ConvertOneFile", {"convert", kDemo}},
                    UsageCase{"ConvertModelToPng", {"convert", kDemo, "x.png"}},
                    UsageCase{"BadEntropy", {"convert", "a.png", "b.vqb", "--entropy", "lzw"}},
                    UsageCase{"InfoNoFile", {"info"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A fixture folder with the bad inputs every command must refuse cleanly.
class ZekBadInput : public testing::Test {
protected:
    void SetUp() override {
        // A plausible vertex line under an unsupported extension: the expected message is about
        // the extension, not the content.
        zektest::WriteBytes(dir_.Path("model.obj"), {'v', ' ', '1', ' ', '2', ' ', '3', '\n'});
        zektest::WriteBytes(dir_.Path("corrupt.mdf"), {'N', 'L', 'C', ' ', 0, 0, 0, 9, 1, 2});
        // A real model file cut in half.
        auto whole = zektest::ReadBytes(kDemo);
        // The first half stays genuine, so a check of the opening bytes alone would not catch this
        // file.
        whole.resize(whole.size() / 2);
        // The capital extension must still be recognised; otherwise the message would be the one
        // for unknown extensions instead of the read failure.
        zektest::WriteBytes(dir_.Path("cut.MDF"), whole);
    }
    struct Case {
        std::string file;
        const char* message;
    };
    // Built per call, since the folder's path is known only once the fixture exists. missing.mdf
    // is the one file SetUp does not write, which gives the open failure.
    std::vector<Case> Cases() const {
        return {{dir_.Path("missing.mdf"), kCannotOpen},
                {dir_.Path("model.obj"), kUnknownExtension},
                {dir_.Path("corrupt.mdf"), kReadFailed},
                {dir_.Path("cut.MDF"), kReadFailed}};
    }
    zektest::TempDir dir_;
};

TEST_F(ZekBadInput, RenderFailsWithTheViewersMessage) {
    for (const Case& c : Cases()) {
        const std::string out = dir_.Path("out.png");
        const auto r = RunZek({"render", c.file, "-o", out});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.file;
        EXPECT_EQ(ReadPng(out).width, 0u) << "no picture for a failed open: " << c.file;
    }
}

TEST_F(ZekBadInput, ConvertAndInfoFailWithTheSameMessages) {
    for (const Case& c : Cases()) {
        const std::string out = dir_.Path("out.mdf");
        const auto converted = RunZek({"convert", c.file, out});
        EXPECT_EQ(converted.status, 1) << c.file;
        EXPECT_EQ(converted.err, std::string(c.message) + "\n") << c.file;
        EXPECT_TRUE(zektest::ReadBytes(out).empty()) << c.file;
        const auto info = RunZek({"info", c.file});
        EXPECT_EQ(info.status, 1) << c.file;
        EXPECT_EQ(info.err, std::string(c.message) + "\n") << c.file;
        EXPECT_TRUE(info.out.empty());
    }
}

TEST_F(ZekBadInput, FailedConvertKeepsTheFileAlreadyThere) {
    const std::string out = dir_.Path("keep.mdf");
    // Puts a good model at the output path first: a converter that emptied the target before
    // reading its input would lose it.
    zektest::WriteBytes(out, zektest::ReadBytes(kDemo));
    const auto r = RunZek({"convert", dir_.Path("corrupt.mdf"), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zektest::ReadBytes(out), zektest::ReadBytes(kDemo));
}

TEST(ZekRender, WritesThePictureAtTheViewSize) {
    zektest::TempDir dir;
    struct SizeCase {
        std::vector<std::string> extra;
        std::uint32_t width, height;
    };
    // The first row pins the default size of 640 by 480, and the last shows that flags, threads
    // and rotation leave it alone. Neighbouring rows differ in size but share one file name, so a
    // picture left over from the previous run would fail the size check. 33x65 has an odd height,
    // so two threads cannot split its rows evenly.
    const SizeCase cases[] = {
        {{}, 640, 480},
        {{"--size", "320x200"}, 320, 200},
        {{"--size", "33x65", "--threads", "2", "--no-sse"}, 33, 65},
        {{"--flags", "0", "--threads", "1", "--rotate", "30,-45,10"}, 640, 480}};
    for (const SizeCase& c : cases) {
        const std::string out = dir.Path("frame.png");
        std::vector<std::string> args = {"render", kDemo, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = RunZek(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty()) << "one frame prints nothing";
        const auto png = ReadPng(out);
        EXPECT_EQ(png.width, c.width);
        EXPECT_EQ(png.height, c.height);
    }
}

TEST(ZekRender, FramesPrintTheMedianTime) {
    zektest::TempDir dir;
    const auto r = RunZek({"render", kDemo, "-o", dir.Path("f.png"), "--frames", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so this tests a prefix; the measured
    // time that follows varies and is not compared.
    EXPECT_EQ(r.out.rfind("ms/frame: median ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("(3 frames)"), std::string::npos) << r.out;
}

TEST(ZekRender, UnwritableOutputFails) {
    // The model is a good one, so the failure has to come from saving; its message differs from
    // the one for a model that cannot be opened.
    const auto r = RunZek({"render", kDemo, "-o", "/nonexistent/folder/f.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ファイルを開けませんでした。\n");
}

// Every sample, as the viewer would show it: something is drawn.
TEST(ZekRender, SamplesShowAPicture) {
    zektest::TempDir dir;
    for (const char* sample : kSamples) {
        const std::string out = dir.Path("f.png");
        const auto r = RunZek({"render", Sample(sample), "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto png = ReadPng(out);
        // At 640 by 480 the bar is 307200 / 50 = 6144 lit pixels, or 2 percent. An unreadable
        // picture has zero on both sides and fails, because the comparison is strict.
        EXPECT_GT(png.CountLit(), png.width * png.height / 50) << sample;
    }
}

// The emission texture glows orange on the box's dark squares, lit or not.
TEST(ZekRender, EmissionSampleGlows) {
    zektest::TempDir dir;
    const std::string out = dir.Path("e.png");
    ASSERT_EQ(RunZek({"render", Sample("emission.mdf"), "-o", out, "--rotate", "30,40,0"}).status,
              0);
    const auto png = ReadPng(out);
    std::size_t orange = 0;
    for (std::size_t i = 0; i + 3 < png.rgba.size(); i += 4) {
        // Orange means red above 200, green from 91 to 169 and blue below 60; white or grey fails
        // on blue, pure red on green.
        orange += png.rgba[i] > 200 && png.rgba[i + 1] > 90 && png.rgba[i + 1] < 170 &&
                          png.rgba[i + 2] < 60
                      ? 1
                      : 0;
    }
    EXPECT_GT(orange, 1000u);
}

// The worker thread draws the lower half of the same frame: the picture cannot
// depend on how many threads drew it.
TEST(ZekRender, TwoThreadsDrawTheSamePictureAsOne) {
    zektest::TempDir dir;
    for (const char* sample : kSamples) {
        const std::string one = dir.Path("one.png");
        const std::string two = dir.Path("two.png");
        ASSERT_EQ(RunZek({"render", Sample(sample), "-o", one, "--threads", "1"}).status, 0);
        ASSERT_EQ(RunZek({"render", Sample(sample), "-o", two, "--threads", "2"}).status, 0);
        // Compares every byte, alpha included, with no tolerance. As a plain bool, a mismatch
        // names the sample without printing buffer contents.
        EXPECT_TRUE(ReadPng(one).rgba == ReadPng(two).rgba) << sample;
    }
}

// Turning the object changes the picture; turning it by a full turn does not.
TEST(ZekRender, RotationTurnsTheObject) {
    zektest::TempDir dir;
    const auto still = RunZek({"render", kDemo, "-o", dir.Path("a.png")});
    const auto turned = RunZek({"render", kDemo, "-o", dir.Path("b.png"), "--rotate", "0,90,0"});
    const auto round = RunZek({"render", kDemo, "-o", dir.Path("c.png"), "--rotate", "0,360,0"});
    ASSERT_EQ(still.status, 0);
    ASSERT_EQ(turned.status, 0);
    ASSERT_EQ(round.status, 0);
    EXPECT_NE(ReadPng(dir.Path("a.png")).rgba, ReadPng(dir.Path("b.png")).rgba);
    const auto a = ReadPng(dir.Path("a.png"));
    const auto c = ReadPng(dir.Path("c.png"));
    // Counts channel bytes, not pixels. At 640 by 480 the limit is 1228800 / 100 = 12288 bytes,
    // which 3072 pixels would reach if all four channels changed. Indexing c by a's size relies on
    // both runs using the default view size.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        differ += a.rgba[i] != c.rgba[i] ? 1 : 0;
    }
    // A full turn is not exactly the identity in floats; edges may move a pixel.
    EXPECT_LT(differ, a.rgba.size() / 100);
}

TEST(ZekConvert, ModelRoundTripKeepsEverythingInfoShows) {
    zektest::TempDir dir;
    for (const char* sample : kSamples) {
        const std::string out = dir.Path(std::string("copy_") + sample);
        const auto r = RunZek({"convert", Sample(sample), out});
        ASSERT_EQ(r.status, 0) << r.err;
        // Both listings are compared as text. The search for a line break below starts at index 2,
        // past the opening brace and its own line break, so it stops at the end of the line that
        // holds the file name; those names differ, as the copy has a prefix.
        const auto before = RunZek({"info", Sample(sample), "--json"});
        const auto after = RunZek({"info", out, "--json"});
        ASSERT_EQ(before.status, 0);
        ASSERT_EQ(after.status, 0);
        // Everything but the first line, which names the file.
        EXPECT_EQ(before.out.substr(before.out.find('\n', 2)),
                  after.out.substr(after.out.find('\n', 2)))
            << sample;
    }
}

TEST(ZekInfo, ModelFields) {
    const auto r = RunZek({"info", Sample("skinned.mdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Plain substring matches, so leading spaces and line breaks count: knee is indented deeper
    // than spine, which pins its nesting, and the last entry needs name, first and count on
    // adjoining lines.
    for (const char* field :
         {"vertices: 16\n", "normals: 0\n", "  count: 12\n", "  - name: spine\n",
          "      - name: knee\n", "        pivot: 0, -30, 0\n", "          start: 4\n",
          "          count: 12\n", "  - name: bottom\n    first: 8\n    count: 4\n"}) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    }
    const auto t = RunZek({"info", Sample("emission.mdf"), "--json"});
    ASSERT_EQ(t.status, 0) << t.err;
    for (const char* field :
         {"\"name\": \"glow.vqb\"", "\"width\": 64", "\"format\": \"0x00000001\"",
          "\"0\": \"panel.vqb\"", "\"1\": \"glow.vqb\"", "\"bones\": []"}) {
        EXPECT_NE(t.out.find(field), std::string::npos) << field << "\n" << t.out;
    }
    const auto s = RunZek({"info", Sample("plane_sprite.mdf")});
    EXPECT_NE(s.out.find("  planes: 1\n  sprites: 1\n"), std::string::npos) << s.out;
}

// A picture with alpha goes in, through the raster image file and back to PNG.
TEST(ZekConvert, PictureRoundTripKeepsStraightAlpha) {
    zektest::TempDir dir;
    // Six pixels with alphas 255, 128, 64, 0, 255 and 200, to cover opaque, partly and fully
    // transparent colour in one small picture.
    zektest::PngRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.colourType = 6; // RGBA
    recipe.samples = {255, 0,   0,  255, 0, 255, 0, 128, 10,  20,  200, 64,
                      200, 100, 50, 0,   1, 2,   3, 255, 250, 250, 250, 200};
    zektest::WriteBytes(dir.Path("in.png"), zektest::MakePng(recipe));
    for (const char* entropy : {"gamma", "huffman", "arith"}) {
        const std::string vqb = dir.Path(std::string(entropy) + ".vqb");
        const auto toVqb = RunZek({"convert", dir.Path("in.png"), vqb, "--entropy", entropy});
        ASSERT_EQ(toVqb.status, 0) << toVqb.err;
        const auto info = RunZek({"info", vqb});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("format: 0x04000001"), std::string::npos) << info.out;
        const std::string png = dir.Path(std::string(entropy) + ".png");
        const auto back = RunZek({"convert", vqb, png});
        ASSERT_EQ(back.status, 0) << back.err;
        const auto p = ReadPng(png);
        ASSERT_EQ(p.width, 3u);
        ASSERT_EQ(p.height, 2u);
        for (std::size_t i = 0; i < p.rgba.size(); ++i) {
            // Rounds the byte index down to its pixel and steps to alpha: i = 9 gives 9 / 4 * 4 +
            // 3 = 11, the 64 of the third pixel.
            const int alpha = recipe.samples[i / 4 * 4 + 3];
            // Alpha must return exactly. Colour may be off by 128 / alpha + 0.5, which is 2.5 at
            // alpha 64 and about 1 at 255. For example, 10 at alpha 64 premultiplies to about 2.5;
            // rounded to 3 it comes back as 12, off by 2. Pixels with alpha 0 skip the colour
            // check, since multiplying by 0 leaves nothing to recover.
            if (i % 4 == 3) {
                EXPECT_EQ(p.rgba[i], recipe.samples[i]) << "alpha of pixel " << i / 4;
            } else if (alpha != 0) {
                // Premultiplying to 8 bits loses up to 255 / (2 alpha) per channel.
                EXPECT_NEAR(p.rgba[i], recipe.samples[i], 128.0 / alpha + 0.5)
                    << "channel " << i % 4 << " of pixel " << i / 4;
            }
        }
    }
    const std::string bmp = dir.Path("out.bmp");
    ASSERT_EQ(RunZek({"convert", dir.Path("in.png"), bmp}).status, 0);
    const auto bmpInfo = RunZek({"info", bmp});
    EXPECT_EQ(bmpInfo.status, 0) << bmpInfo.err;
    EXPECT_NE(bmpInfo.out.find("width: 3\n"), std::string::npos) << bmpInfo.out;
}

// A video goes into one moving raster image file with every frame and its time.
TEST(ZekConvert, VideoKeepsEveryFrame) {
    zektest::TempDir dir;
    zektest::AviRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bits = 24;
    // With the recipe's default scale of 1 this is 10 frames a second, 100 ms each, hence the 400
    // ms expected for four frames.
    recipe.rate = 10;
    for (std::uint8_t f = 0; f < 4; ++f) {
        const std::uint8_t v = static_cast<std::uint8_t>(f * 40);
        // Each row holds 9 bytes, three 24-bit pixels, which PackDibRows pads to 12; v takes 0,
        // 40, 80 and 120, so no two frames are alike.
        recipe.frames.push_back(
            zektest::PackDibRows({{v, 1, 2, 3, v, 5, 6, 7, v}, {9, v, 11, 12, 13, v, 15, 16, 17}}));
    }
    zektest::WriteBytes(dir.Path("clip.avi"), zektest::MakeAvi(recipe));
    const std::string vqb = dir.Path("clip.vqb");
    const auto r = RunZek({"convert", dir.Path("clip.avi"), vqb, "--entropy", "huffman"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = RunZek({"info", dir.Path("clip.avi")});
    const auto after = RunZek({"info", vqb});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("frame_count: 4\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("total_time_ms: 400\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("display_steps: 4\n"), std::string::npos) << after.out;
    // Each frame reads back as it went in; the first one shows.
    ASSERT_EQ(before.status, 0) << before.err;
    // A PNG holds one picture, so each conversion has to pick one frame; the video and the raster
    // image file made from it must give the same bytes.
    ASSERT_EQ(RunZek({"convert", dir.Path("clip.avi"), dir.Path("a.png")}).status, 0);
    ASSERT_EQ(RunZek({"convert", vqb, dir.Path("b.png")}).status, 0);
    EXPECT_EQ(ReadPng(dir.Path("a.png")).rgba, ReadPng(dir.Path("b.png")).rgba);
}

TEST(ZekInfo, PictureHeadersAsJson) {
    zektest::TempDir dir;
    zektest::PngRecipe recipe;
    recipe.width = 5;
    recipe.height = 4;
    // 5 x 4 pixels of three 8-bit samples, 60 bytes in all, as the recipe's default colour type 2
    // is RGB; equal samples make it grey.
    recipe.samples.assign(5 * 4 * 3, 90);
    zektest::WriteBytes(dir.Path("grey.png"), zektest::MakePng(recipe));
    ASSERT_EQ(RunZek({"convert", dir.Path("grey.png"), dir.Path("grey.vqb")}).status, 0);
    const auto r = RunZek({"info", dir.Path("grey.vqb"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* field : {"\"file_header\": {", "\"frame_count\": 1", "\"image_info\": {",
                              "\"width\": 5", "\"height\": 4", "\"frames\": ["}) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    }
}

TEST(ZekInfo, UnreadablePicture) {
    zektest::TempDir dir;
    // Five bytes cannot hold even the 8-byte PNG signature, so no header can be read.
    zektest::WriteBytes(dir.Path("noise.png"), {1, 2, 3, 4, 5});
    const auto r = RunZek({"info", dir.Path("noise.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
}

} // namespace

namespace {

// Header of a text .x file, format version 3.3 with 32-bit floats; it must be the first thing in
// each text built from it.
constexpr char kXHeader[] = "xof 0303txt 0032\n";

// One triangle at the top level, one inside a frame that moves it.
const std::string kFramedX = std::string(kXHeader) + R"(
Frame f { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,50,0,0,1;; }
 Mesh inner { 3; 0;0;0;, 40;0;0;, 0;40;0;; 1; 3;0,1,2;;
  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } } }
Mesh outer { 3; 0;0;0;, 40;0;0;, 0;40;0;; 1; 3;0,1,2;;
 MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }
)";

void WriteText(const std::string& path, const std::string& text) {
    zektest::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(ZekImport, FramesModeAlsoTakesMeshesInsideFrames) {
    zektest::TempDir dir;
    const std::string x = dir.Path("scene.X");
    WriteText(x, kFramedX);
    const auto plain = RunZek({"info", x});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Without the option only the outer mesh counts; with it the inner one is added. Heading and
    // count are matched as one string, so a count from another block cannot satisfy the check.
    EXPECT_NE(plain.out.find("primitives:\n  count: 1\n"), std::string::npos) << plain.out;
    const auto framed = RunZek({"info", x, "--x-frames"});
    ASSERT_EQ(framed.status, 0) << framed.err;
    EXPECT_NE(framed.out.find("primitives:\n  count: 2\n"), std::string::npos) << framed.out;

    const std::string mdf = dir.Path("scene.mdf");
    // The option is needed only while importing: the saved model holds both primitives, so info on
    // it runs without the option.
    ASSERT_EQ(RunZek({"convert", x, mdf, "--x-frames"}).status, 0);
    const auto converted = RunZek({"info", mdf});
    EXPECT_NE(converted.out.find("primitives:\n  count: 2\n"), std::string::npos) << converted.out;

    const std::string png = dir.Path("scene.png");
    const auto r = RunZek({"render", x, "-o", png, "--x-frames", "--size", "160x120"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadPng(png).width, 160u);
}

// The importer asks to retry a texture it cannot load; the tool answers Cancel at
// once and says why, and the model still opens without that picture.
TEST(ZekImport, MissingTextureIsAnsweredWithCancel) {
    zektest::TempDir dir;
    const std::string x = dir.Path("textured.x");
    WriteText(x, std::string(kXHeader) + R"(
Mesh m { 3; 0;0;0;, 40;0;0;, 0;40;0;; 1; 3;0,1,2;;
 MeshMaterialList { 1; 1; 0;;
  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "nowhere.png"; } } }
 MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } }
)");
    // Nothing named nowhere.png is written to the new folder, so loading the texture fails. RunZek
    // gives the tool an empty standard input, so no answer can come from there.
    const auto r = RunZek({"render", x, "-o", dir.Path("t.png")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("nowhere.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("を開けませんでした。"), std::string::npos) << r.err;
}

struct ImportFailureCase {
    const char* name;
    const char* file;
    std::string text;
    const char* message; // the importer's own
};

class ZekImportFailure : public testing::TestWithParam<ImportFailureCase> {};

TEST_P(ZekImportFailure, TheImportersMessageReachesTheUser) {
    zektest::TempDir dir;
    const std::string path = dir.Path(GetParam().file);
    WriteText(path, GetParam().text);
    // Each command has to import the file, so each must report the same text. render and convert
    // need an output argument to get past the usage check, which would give status 2; info takes
    // none.
    for (const std::string command : {"render", "info", "convert"}) {
        std::vector<std::string> args = {command, path};
        if (command == "render") {
            args.insert(args.end(), {"-o", dir.Path("out.png")});
        } else if (command == "convert") {
            args.push_back(dir.Path("out.mdf"));
        }
        const auto r = RunZek(args);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, std::string(GetParam().message) + "\n") << command;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZekImportFailure,
                         testing::Values(ImportFailureCase{"ShadeWithoutShadeTag", "scene.txt",
                                                           "<other></other>",
                                                           "<shade> タグが見つかりません。"},
                                         ImportFailureCase{"ShadeInCapitals", "SCENE.TXT", "",
                                                           "<shade> タグが見つかりません。"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ZekImport, BrokenXFileFails) {
    zektest::TempDir dir;
    const std::string x = dir.Path("broken.x");
    // Three vertices allow face indices 0 to 2, so the 7 points past the end; the text is
    // otherwise well formed, which leaves the index as the cause.
    WriteText(x, std::string(kXHeader) + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }");
    const auto r = RunZek({"info", x});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
}

} // namespace
