// Surfaces of a Shade export: attribute values, and embedded run-length pictures.
#include "import/shade_surface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/description.h"
#include "foundation/stream_buffer.h"
#include "graphics/image.h"
#include "platform/imaging.h"
#include "shade_import_fixture.h"

namespace {

// Parses a document and hands out its first element.
class Element {
public:
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit Element(const std::string& text) {
        EStreamBuffer bytes;
        bytes.Write(text.data(), static_cast<std::uint32_t>(text.size()));
        EXPECT_EQ(root_.ReadFromBuffer(bytes, kDescriptionEntityMode, 1), kbxErrorSuccess);
    }
    // The reference points into root_, so it must not outlive this Element. The text has to hold
    // at least one element.
    const EDescription& operator*() const { return *root_.GetChildAt(0); }

private:
    EDescription root_;
};

// The record is filled with 0xCD bytes first, so a field that ReadShadeSurface fails to set shows
// up as garbage instead of passing for zero.
E3DSurfaceAttribute Read(const std::string& surface) {
    Element element(surface);
    E3DSurfaceAttribute record;
    std::memset(&record, 0xCD, sizeof(record));
    ReadShadeSurface(*element, record);
    return record;
}

TEST(ShadeSurfaceValues, StartFromZeroAndWhite) {
    const E3DSurfaceAttribute record = Read("<surface/>");
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.addColour, 0xFFFFFFu);
    EXPECT_EQ(record.multiplyColour, 0u);
    EXPECT_EQ(record.diffuse, 0);
    EXPECT_EQ(record.reserved1, 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(record.slot[i], 0u);
    }
}

// What one child element changes in a surface. The three values not affected must keep their
// starting values: flags 0, addColour white and diffuse 0.
struct ValueCase {
    const char* name;
    const char* surface;
    std::uint32_t flags;
    std::uint32_t addColour;
    std::int32_t diffuse;
};

// Colours are scaled by 255 and cut off: 0.5 gives 127.5 and so 7F, 0.25 gives 63.75 and so 3F.
// Only the low byte is kept, so 2 gives 510, or 0x1FE, and leaves FE. Intensities are scaled by
// 256 and rounded: 0.3 gives 76.8 and so 77. A value that cannot be read completely leaves the
// field as it was.
const ValueCase kValueCases[] = {
    {"AuxWithoutAttributeShades", "<aux/>", 0x10002, 0xFFFFFF, 0},
    {"AuxZeroShades", "<aux no_shading=\"0\"/>", 0x10002, 0xFFFFFF, 0},
    {"AuxOneDoesNotShade", "<aux no_shading=\"1\"/>", 0, 0xFFFFFF, 0},
    {"AuxWithoutNumberIsSkipped", "<aux no_shading=\"no\"/>", 0, 0xFFFFFF, 0},
    {"ColourBytesAreTruncated", "<base_color rgb=\"0.5 0.25 1\"/>", 0, 0x7F3FFF, 0},
    {"ColourAboveOneKeepsTheLowByte", "<base_color rgb=\"2 0 0\"/>", 0, 0xFE0000, 0},
    {"ColourWithTwoNumbersIsSkipped", "<base_color rgb=\"0 0\"/>", 0, 0xFFFFFF, 0},
    {"IntensityIsRounded", "<diffuse_value float=\"0.3\"/>", 0, 0xFFFFFF, 77},
    {"IntensityMayBeNegative", "<diffuse_value float=\"-1\"/>", 0, 0xFFFFFF, -256},
    {"IntensityWithoutNumberIsSkipped", "<diffuse_value float=\".5\"/>", 0, 0xFFFFFF, 0},
    {"NamesMatchAnyCase", "<AUX/><Diffuse_Value float=\"1\"/>", 0x10002, 0xFFFFFF, 256},
    {"AttributeNamesAreExact", "<base_color RGB=\"0 0 0\"/>", 0, 0xFFFFFF, 0},
};

class ShadeSurfaceValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ShadeSurfaceValue, IsReadOrSkipped) {
    const ValueCase& c = GetParam();
    const E3DSurfaceAttribute record = Read(std::string("<surface>") + c.surface + "</surface>");
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_EQ(record.addColour, c.addColour);
    EXPECT_EQ(record.diffuse, c.diffuse);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ShadeSurfaceValue, testing::ValuesIn(kValueCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Finds and decodes the picture of a surface; null when there is none.
std::unique_ptr<ZEKImage> Picture(const std::string& surface,
                                  std::uint64_t budget = platform::kMaxPicturePixels) {
    Element element(surface);
    ShadePictureSource source;
    // The budget is applied during the search, before anything is decoded, so a picture that is
    // too large counts as not found.
    if (!FindShadePicture(*element, budget, source)) {
        return nullptr;
    }
    return std::unique_ptr<ZEKImage>(DecodeShadePicture(source));
}

// rle is the whole element, not just its text, so a case can leave it out or give it a size
// attribute.
std::string Pixels(const std::string& rect, const std::string& rle) {
    return "<unknown><pixels><rect rectangle=\"" + rect + "\"/>" + rle + "</pixels></unknown>";
}

// rect holds the rectangle's four numbers; the third is the number of rows, the fourth the number
// of columns.
struct PictureCase {
    const char* name;
    const char* rect;
    const char* rle;
    std::uint32_t format;
    // The pixels in memory order, bottom row first (the order they are decoded).
    std::vector<std::uint32_t> pixels;
};

// A packet starts with a count byte. From 80 up it is a run: 82 repeats the next four bytes three
// times. Below 80 it is a count of literal pixels less one: 01 is followed by two. Pixels that the
// data does not reach stay zero. With size 8 the bytes end after 01, FF000001 and FF0000, so the
// second pixel lacks its last byte and is not made. A side below one is raised to one, but nothing
// is decoded into such a picture.
const PictureCase kPictureCases[] = {
    {"RunWithoutAlpha",
     "0 0 1 3",
     "<rle>82FF102030</rle>",
     1,
     {0xFF102030, 0xFF102030, 0xFF102030}},
    {"LiteralPixels", "0 0 1 2", "<rle>01FF000001FF000002</rle>", 1, {0xFF000001, 0xFF000002}},
    {"RunStopsAtThePictureSize", "0 0 1 2", "<rle>8500000000</rle>", 0x04000001, {0, 0}},
    {"ShortBytesLeaveZeros", "0 0 2 2", "<rle>81FFABCDEF</rle>", 1, {0xFFABCDEF, 0xFFABCDEF, 0, 0}},
    {"SizeLimitsTheBytes",
     "0 0 1 2",
     "<rle size=\"8\">01FF000001FF000002</rle>",
     1,
     {0xFF000001, 0}},
    {"SpacesBetweenPairsAreSkipped", "0 0 1 1", "<rle> 00 FF 11 22 33</rle>", 1, {0xFF112233}},
    {"SpaceInsideAPairEnds", "0 0 1 1", "<rle>00FF1 12233</rle>", 1, {0}},
    {"NonHexEnds", "0 0 1 2", "<rle>81FF112233 zz 0</rle>", 1, {0xFF112233, 0xFF112233}},
    {"LowerCaseDigits", "0 0 1 1", "<rle>00ff0a0b0c</rle>", 1, {0xFF0A0B0C}},
    {"CutPixelIsNotMade", "0 0 1 2", "<rle>01FF000001FF0000</rle>", 1, {0xFF000001, 0}},
    {"NoRleElement", "0 0 1 1", "", 1, {0}},
    {"RowsBelowOneMakeOneRow", "0 0 0 5", "<rle>80FF010203</rle>", 1, {0, 0, 0, 0, 0}},
    {"NegativeSidesMakeOnePixel", "0 0 -2 -3", "<rle>85FF010203</rle>", 1, {0}},
};

class ShadePicture : public testing::TestWithParam<PictureCase> {};

TEST_P(ShadePicture, DecodesItsPackets) {
    const PictureCase& c = GetParam();
    const auto image = Picture("<surface>" + Pixels(c.rect, c.rle) + "</surface>");
    ASSERT_NE(image, nullptr);
    const ZEKImageInfo* info = image->GetInfo();
    EXPECT_EQ(info->format, c.format);
    EXPECT_EQ(info->bitsPerPixel, 32);
    // Must hold before the loop, which takes its length from the expected pixels and divides by
    // the width.
    ASSERT_EQ(static_cast<std::size_t>(info->width) * info->height, c.pixels.size());
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
        // Turns the position in memory into x and y, with y counted from the top. In the 2 by 2
        // picture pixel 0 is at (0, 1) and pixel 2 at (0, 0).
        const auto x = static_cast<std::int32_t>(i % info->width);
        const auto y = info->height - 1 - static_cast<std::int32_t>(i / info->width);
        EXPECT_EQ(GetImagePixel(info, x, y), c.pixels[i]) << "pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ShadePicture, testing::ValuesIn(kPictureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The first "unknown" holds no pixels and the second a rectangle of three numbers; both are passed
// over. The third is complete and ends the search, so the fourth is not used although it is just
// as good.
TEST(ShadePictureSearch, TakesTheFirstUnknownWithAFullRectangle) {
    const auto image = Picture("<surface><unknown/>" + Pixels("0 0 1", "<rle>00FF000001</rle>") +
                               Pixels("0 0 1 1", "<rle>00FF000002</rle>") +
                               Pixels("0 0 1 1", "<rle>00FF000003</rle>") + "</surface>");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(GetImagePixel(image->GetInfo(), 0, 0), 0xFF000002u);
}

// The large picture has 10000 pixels, one more than 9999, and the search goes on to the small one
// with 100. A budget of 99 leaves neither. The product of the huge sides needs 64 bits: in 32 bits
// it would wrap round to 1 and seem to fit.
TEST(ShadePictureSearch, PicturesBeyondThePixelBudgetAreNotTaken) {
    const std::string surface =
        "<surface>" + Pixels("0 0 100 100", "") + Pixels("0 0 10 10", "") + "</surface>";
    const auto small = Picture(surface, 9999);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetInfo()->width, 10);
    EXPECT_EQ(Picture(surface, 99), nullptr);
    // A hostile rectangle never reaches the allocator.
    EXPECT_EQ(Picture("<surface>" + Pixels("0 0 2147483647 2147483647", "") + "</surface>"),
              nullptr);
    EXPECT_EQ(Picture("<surface>" + Pixels("0 0 1e300 1", "") + "</surface>")->GetInfo()->height, 1)
        << "a number out of range truncates to the lowest integer: one row";
}

using ShadeDocumentPictures = shadetest::ShadeImport;

// The budget is shared by all pictures of a document: after the first 100 pixels 50 are left, too
// few for the next 100. The surface itself is still imported, just without a texture.
TEST_F(ShadeDocumentPictures, PicturesTogetherStayWithinTheBudget) {
    // A limit of 150 pixels: the first 10 x 10 picture fits, the second not.
    importer_.SetPictureLimit(150);
    const std::string big = "<surface>" + Pixels("0 0 10 10", "") + "</surface>";
    const std::string document = "<shade><part><master_surface><string string=\"a\"/>" + big +
                                 "</master_surface><master_surface><string string=\"b\"/>" + big +
                                 "</master_surface></part></shade>";
    ASSERT_EQ(Import(document), kbxErrorSuccess);
    EXPECT_EQ(model_.GetTextureLibrary().GetCount(), 1u);
    EXPECT_EQ(Surface(u"a")->flags, 0x1400u);
    EXPECT_EQ(Surface(u"b")->flags, 0u) << "no picture: no texture mapping";
    EXPECT_EQ(Surface(u"b")->addColour, 0xFFFFFFu);
}

} // namespace
