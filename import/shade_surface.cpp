#include "import/shade_surface.h"

#include "foundation/description.h"
#include "graphics/image.h"
#include "import/shade_numbers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Flags of a shaded surface: shading mode 2, one-sided.
constexpr std::uint32_t kShadedFlags = kSurfaceOneSided | 2;

// A value 0..1 as a byte of a colour word: times 255, truncated, low byte.
std::uint32_t ColourByte(double value) {
    return static_cast<std::uint32_t>(ShadeTruncate(value * 255.0)) & 0xFF;
}

// One number of a "float" attribute as x * 256 rounded, or `value` unchanged.
void ReadIntensity(const EDescription& surface, const char16_t* tag, std::int32_t& value) {
    double x = 0.0;
    if (ReadShadeAttribute(surface.FindChild(0, tag), u"float", &x, 1) == 1) {
        value = ShadeRound(x * 256.0);
    }
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// The bytes of an "rle" element: pairs of hexadecimal digits, spaces allowed before
// a pair, at most "size" bytes (default: half the text's length).
std::vector<std::uint8_t> ReadRunBytes(const EDescription* rle) {
    std::vector<std::uint8_t> bytes;
    if (rle == nullptr) {
        return bytes;
    }
    const EWideString text = rle->GetChildContents(nullptr, nullptr);
    const std::uint32_t length = text.GetLength();
    std::int64_t size = length / 2;
    double declared = 0.0;
    if (ReadShadeAttribute(rle, u"size", &declared, 1) == 1) {
        size = ShadeTruncate(declared);
    }
    if (size <= 0) {
        return bytes;
    }
    // Never more than the text can hold, whatever "size" says.
    bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(size, length / 2)));
    std::uint32_t i = 0;
    while (static_cast<std::int64_t>(bytes.size()) < size) {
        while (i < length && text.GetAt(i) <= 32) {
            ++i;
        }
        if (i + 1 >= length) {
            break;
        }
        const int high = HexValue(text.GetAt(i));
        const int low = HexValue(text.GetAt(i + 1));
        if (high < 0 || low < 0) {
            break; // no digit, or a pair cut by a space or control unit
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

// Writes decoded pixels into a picture whose rows are seen bottom row first in
// memory order: pixel i goes to memory row i / columns.
class PixelWriter {
public:
    PixelWriter(ZEKImageInfo* info, std::uint64_t target) : info_(info), target_(target) {}
    bool Full() const { return made_ >= target_; }
    bool HasAlpha() const { return alpha_; }
    void Put(std::uint32_t word) {
        const auto columns = static_cast<std::uint64_t>(info_->width);
        const auto memoryRow = static_cast<std::int64_t>(made_ / columns);
        const auto column = static_cast<std::int64_t>(made_ % columns);
        // Memory row r is seen row height - 1 - r (the stride is negative).
        std::uint8_t* row = info_->pixels + (info_->height - 1 - memoryRow) * info_->stride;
        std::memcpy(row + 4 * column, &word, 4);
        alpha_ = alpha_ || (word >> 24) != 0xFF;
        ++made_;
    }

private:
    ZEKImageInfo* info_;
    std::uint64_t target_;
    std::uint64_t made_ = 0;
    bool alpha_ = false;
};

std::uint32_t PixelWord(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Runs the packets until the picture is full or the bytes end.
void DecodePackets(const std::vector<std::uint8_t>& bytes, PixelWriter& out) {
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (!out.Full() && pos < size) {
        const std::uint8_t control = bytes[pos++];
        const std::uint32_t n = (control & 127u) + 1;
        if ((control & 0x80) != 0) {
            if (size - pos < 4) {
                return;
            }
            const std::uint32_t word = PixelWord(&bytes[pos]);
            pos += 4;
            for (std::uint32_t k = 0; k < n && !out.Full(); ++k) {
                out.Put(word);
            }
        } else {
            for (std::uint32_t k = 0; k < n && !out.Full(); ++k) {
                if (size - pos < 4) {
                    return;
                }
                out.Put(PixelWord(&bytes[pos]));
                pos += 4;
            }
        }
    }
}

} // namespace

void ReadShadeSurface(const EDescription& surface, E3DSurfaceAttribute& record) {
    std::memset(&record, 0, sizeof(record));
    record.addColour = 0xFFFFFF;

    if (const EDescription* aux = surface.FindChild(0, u"aux")) {
        double noShading = 0.0;
        if (aux->FindAttrValue(u"no_shading") == nullptr ||
            (ReadShadeAttribute(aux, u"no_shading", &noShading, 1) == 1 && noShading == 0.0)) {
            record.flags = kShadedFlags;
        }
    }
    double rgb[3];
    if (ReadShadeAttribute(surface.FindChild(0, u"base_color"), u"rgb", rgb, 3) == 3) {
        record.addColour = ColourByte(rgb[0]) << 16 | ColourByte(rgb[1]) << 8 | ColourByte(rgb[2]);
    }
    ReadIntensity(surface, u"diffuse_value", record.diffuse);
    ReadIntensity(surface, u"highlight", record.specular);
    ReadIntensity(surface, u"transparency", record.transparency);
    ReadIntensity(surface, u"glow", record.ambient);
    ReadIntensity(surface, u"soft_glow", record.transparencyDepth);
}

std::uint64_t ShadePicturePixels(const ShadePictureSource& source) {
    const std::uint64_t rows = source.rows < 1 ? 1 : static_cast<std::uint64_t>(source.rows);
    const std::uint64_t columns =
        source.columns < 1 ? 1 : static_cast<std::uint64_t>(source.columns);
    return rows * columns;
}

bool FindShadePicture(const EDescription& surface, std::uint64_t pixelBudget,
                      ShadePictureSource& source) {
    std::int32_t next = 0;
    while (const EDescription* unknown = surface.FindChild(next, u"unknown", &next)) {
        const EDescription* pixels = unknown->FindChild(0, u"pixels");
        if (pixels == nullptr) {
            continue;
        }
        double rect[4];
        if (ReadShadeAttribute(pixels->FindChild(0, u"rect"), u"rectangle", rect, 4) != 4) {
            continue;
        }
        ShadePictureSource found;
        found.rle = pixels->FindChild(0, u"rle");
        found.rows = ShadeTruncate(rect[2]);
        found.columns = ShadeTruncate(rect[3]);
        if (ShadePicturePixels(found) <= pixelBudget) {
            source = found;
            return true;
        }
    }
    return false;
}

ZEKImage* DecodeShadePicture(const ShadePictureSource& source) {
    auto* image = new ZEKImage;
    if (image == nullptr) {
        return nullptr;
    }
    if (image->CreateImage(kZEKColourRGB, source.columns, source.rows, 32, 0) != kbxErrorSuccess ||
        image->GetInfo() == nullptr) {
        delete image;
        return nullptr;
    }
    ZEKImageInfo* info = image->GetInfo();
    FlipImageRows(info);
    // A side below 1 makes a 1-pixel picture that nothing is decoded into.
    const std::uint64_t target =
        source.rows >= 1 && source.columns >= 1
            ? static_cast<std::uint64_t>(source.rows) * static_cast<std::uint64_t>(source.columns)
            : 0;
    PixelWriter writer(info, target);
    DecodePackets(ReadRunBytes(source.rle), writer);
    if (writer.HasAlpha()) {
        info->format = kZEKFormatAlpha | kZEKColourRGB;
    }
    return image;
}
