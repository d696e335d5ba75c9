/*
 * Pictures are written to disk as PNG, as Windows bitmaps or in the library's own raster format.
 * The first two share one path: ToRgba brings the picture to straight-alpha B, G, R, A rows, top
 * row first, and each writer reorders those bytes for its format. The raster writers skip that
 * step and hand the image to the library in its own format. Failure is reported through the
 * returned message, and an empty string means success.
 */
#include "tools/zek/picture_output.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/animation_writer.h"
#include "foundation/error.h"
#include "foundation/raw_file.h"
#include "graphics/animation.h"
#include "graphics/image.h"
#include "graphics/image_info.h"

namespace zekcli {
namespace {

struct ImageDeleter {
    void operator()(ZEKImageInfo* info) const { static_cast<void>(DeleteImageBuffer(info)); }
};
using ImagePtr = std::unique_ptr<ZEKImageInfo, ImageDeleter>;

// unique_ptr does not call its deleter for a null pointer, so a failed fopen needs no care here.
// The result of fclose is dropped, which is why the writers flush and check before they report
// success.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One picture as straight 8-bit B, G, R, A rows, top row first.
struct Rgba {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> bgra;
};

bool IsRgb32(const ZEKImageInfo* image) {
    return image->bitsPerPixel == 32 && (image->format & kZEKColourTypeMask) == kZEKColourRGB &&
           (image->format & kZEKFormatPalette) == 0;
}

// The picture in straight B, G, R, A; false when its format cannot be converted.
bool ToRgba(const ZEKImageInfo* image, Rgba* out) {
    // Alpha is read from the original image, and the conversion target is given the same property,
    // so the flag holds for whichever of the two is read below.
    const bool alpha = (image->format & kZEKFormatAlpha) != 0;
    ImagePtr converted;
    const ZEKImageInfo* source = image;
    // A picture already in 32-bit RGB is read in place. Any other is converted into a temporary
    // that `converted` owns until the function returns; `source` only borrows it.
    if (!IsRgb32(image)) {
        const std::uint32_t format = alpha ? (kZEKFormatAlpha | kZEKColourRGB) : kZEKColourRGB;
        converted.reset(CreateImageBuffer(format, image->width, image->height, 32, 0));
        if (!converted || ConvertImagePixels(converted.get(), image) != 0) {
            return false;
        }
        source = converted.get();
    }
    out->width = source->width;
    out->height = source->height;
    out->alpha = alpha;
    out->bgra.resize(static_cast<std::size_t>(source->width) * source->height * 4);
    std::uint8_t* dst = out->bgra.data();
    for (std::int32_t y = 0; y < source->height; ++y) {
        // pixels is taken as the start of the row seen at the top. The offset is computed as a
        // signed value so that a negative stride can step backwards through memory.
        const std::uint8_t* row = source->pixels + static_cast<std::ptrdiff_t>(y) * source->stride;
        for (std::int32_t x = 0; x < source->width; ++x, dst += 4) {
            const std::uint8_t* p = row + x * 4;
            if (!alpha) {
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
                // Without alpha the fourth source byte is ignored and the pixel is made opaque.
                dst[3] = 255;
                continue;
            }
            // Premultiplied colours back to straight ones, rounded to nearest.
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) {
                // Adding a / 2 before the division rounds to nearest: colour 64 at alpha 128 gives
                // (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and gives black instead.
                // A colour above its alpha, such as 200 at alpha 100, comes to 510 and is held at
                // 255.
                const unsigned v = a == 0 ? 0u : (p[c] * 255u + a / 2) / a;
                dst[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return true;
}

// Also the answer for a null picture and for animation frames that do not match each other.
const char* kUnsupported = "未対応の画像フォーマットです。";

} // namespace

// The picture is converted before the file is opened, so an unsupported format does not truncate a
// file already at that path.
std::string WritePng(const char* path, const ZEKImageInfo* image) {
    Rgba picture;
    if (image == nullptr || !ToRgba(image, &picture)) {
        return kUnsupported;
    }
    FilePtr file(std::fopen(path, "wb"));
    if (!file) {
        return kCannotCreateFile;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // info is null too when png could not be made, so the single test below covers both failures.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return kbxGetErrorMessage(kbxErrorGeneral);
    }
    const int channels = picture.alpha ? 4 : 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * channels);
    // libpng reports errors by jumping back here out of its own frames; the objects
    // of this function were all made before, so none is skipped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return kbxGetErrorMessage(kbxErrorGeneral);
    }
    // libpng writes through this handle but does not close it; FilePtr still does that on return.
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8,
                 picture.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* src =
            picture.bgra.data() + static_cast<std::size_t>(y) * picture.width * 4;
        std::uint8_t* dst = row.data();
        for (std::int32_t x = 0; x < picture.width; ++x, src += 4, dst += channels) {
            // libpng expects R, G, B order by default while the rows hold B, G, R, so the outer
            // two bytes change places: 10, 20, 30 is written as 30, 20, 10.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (picture.alpha) {
                dst[3] = src[3];
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Data may still sit in the stdio buffer, so a full disk may show only at this flush.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        return kbxGetErrorMessage(kbxErrorGeneral);
    }
    return std::string();
}

// The whole file is assembled in memory and written in one call, so the path is not touched until
// the conversion has succeeded.
std::string WriteBmp(const char* path, const ZEKImageInfo* image) {
    Rgba picture;
    if (image == nullptr || !ToRgba(image, &picture)) {
        return kUnsupported;
    }
    // 24 bits without alpha (rows padded to 4 bytes), 32 bits with it; bottom row first.
    const std::uint32_t bytesPerPixel = picture.alpha ? 4 : 3;
    // Rounds up to a multiple of four: five 24-bit pixels take 15 bytes, and (15 + 3) & ~3 gives
    // 16, while four pixels take exactly 12.
    const std::uint32_t rowBytes = (picture.width * bytesPerPixel + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(picture.height);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
    // padding and every header field not set below, including compression, where 0 means
    // uncompressed.
    std::vector<std::uint8_t> bytes(54 + static_cast<std::size_t>(pixelBytes), 0);
    // Stores the low byte first, as the format requires, whatever the byte order of the machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(picture.width));
    // A positive height declares the rows as stored bottom first, which the copy loop below must
    // match.
    put32(22, static_cast<std::uint32_t>(picture.height));
    bytes[26] = 1;
    bytes[28] = static_cast<std::uint8_t>(bytesPerPixel * 8);
    put32(34, pixelBytes);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // File row y comes from picture row height - 1 - y; with three rows, file row 0 is picture
        // row 2.
        const std::uint8_t* src =
            picture.bgra.data() +
            static_cast<std::size_t>(picture.height - 1 - y) * picture.width * 4;
        std::uint8_t* dst = bytes.data() + 54 + static_cast<std::size_t>(y) * rowBytes;
        for (std::int32_t x = 0; x < picture.width; ++x, src += 4, dst += bytesPerPixel) {
            // Bitmaps use B, G, R order as well, so bytes are copied straight; with three bytes
            // per pixel the alpha byte is left out.
            for (std::uint32_t c = 0; c < bytesPerPixel; ++c) {
                dst[c] = src[c];
            }
        }
    }
    FilePtr file(std::fopen(path, "wb"));
    if (!file) {
        return kCannotCreateFile;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        return kbxGetErrorMessage(kbxErrorGeneral);
    }
    return std::string();
}

std::string WriteVqb(const char* path, ZEKImageInfo* image, std::int32_t code) {
    ERawFile file;
    if (file.Open(path, ERawFile::modeCreate | ERawFile::modeWrite) != kbxErrorSuccess) {
        return kCannotCreateFile;
    }
    ZEKImage picture;
    // The image is attached only for the write and detached again before any return, whether or
    // not the write worked.
    static_cast<void>(picture.AttachImage(image));
    const KBXError e = picture.WriteImageFile(&file, code, 0);
    static_cast<void>(picture.AttachImage(nullptr));
    file.Close();
    // The file is closed before it is removed, and no partly written file stays behind.
    if (e != kbxErrorSuccess) {
        std::remove(path);
        return kbxGetErrorMessage(e);
    }
    return std::string();
}

// All frames are collected and checked before the file is created, so a missing or mismatched
// frame leaves the path untouched. Frame pointers are borrowed from the animation. The frames are
// flipped in place while being written, despite the const reference.
std::string WriteVqbFrames(const char* path, const ZEKAnimation& animation, std::int32_t code) {
    std::vector<ZEKImageInfo*> frames;
    const std::uint32_t steps = animation.GetSequenceLength();
    // With an empty sequence the loop still runs once and takes frame 0 directly. Otherwise each
    // step is mapped to its frame, so a sequence 0, 1, 0 yields three entries and frame 0 is
    // written twice.
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(steps, 1); ++i) {
        ZEKImageInfo* frame = animation.GetFrame(steps == 0 ? i : animation.GetFrameIndex(i));
        if (frame == nullptr) {
            return kUnsupported;
        }
        const ZEKImageInfo* first = frames.empty() ? frame : frames.front();
        // One image header, filled from the first frame, describes them all, so any difference in
        // these fields is refused.
        if (frame->format != first->format || frame->width != first->width ||
            frame->height != first->height || frame->bitsPerPixel != first->bitsPerPixel) {
            return kUnsupported;
        }
        frames.push_back(frame);
    }
    if (frames.size() == 1) {
        return WriteVqb(path, frames.front(), code);
    }
    ERawFile file;
    if (file.Open(path, ERawFile::modeCreate | ERawFile::modeWrite) != kbxErrorSuccess) {
        return kCannotCreateFile;
    }
    const ZEKImageInfo* first = frames.front();
    VQBImageInfo info;
    // Both adaptive coders need the adaptive version number. Codes of 0 or less select gamma, 1
    // Huffman, and anything above 1 arithmetic.
    info.version = code > 0 ? VQBImageInfo::kVersionAdaptive : VQBImageInfo::kVersion;
    info.transformation = VQBImageInfo::kLossless;
    info.entropyCode = code <= 0   ? VQBImageInfo::kGammaCodes
                       : code == 1 ? VQBImageInfo::kHuffmanCodes
                                   : VQBImageInfo::kArithmeticCodes;
    info.format = first->format;
    info.width = first->width;
    info.height = first->height;
    info.bitsPerPixel = static_cast<std::uint32_t>(first->bitsPerPixel);
    info.keyColour = first->keyColour;
    info.blockingDegree = 3; // the lossless writer's usual blocks of 8 x 8
    KBXError e = kbxErrorSuccess;
    {
        // The inner block ends the writer's life before the file it was opened on is closed.
        VQBAnimationWriter writer;
        // The && chain stops at the first failing call and leaves its code in e, so the stream is
        // begun only after a complete header.
        if ((e = writer.Open(&file, VQBAnimationWriter::kKindMoving)) == kbxErrorSuccess &&
            (e = writer.BeginHeader(0, 0)) == kbxErrorSuccess &&
            (e = writer.WriteImageInfo(info)) == kbxErrorSuccess &&
            (e = writer.EndHeader()) == kbxErrorSuccess &&
            (e = writer.BeginStream()) == kbxErrorSuccess) {
            if ((first->format & kZEKFormatPalette) != 0 && first->palette != nullptr &&
                first->paletteCount > 0) {
                e = writer.WritePalette(first->palette,
                                        static_cast<std::uint32_t>(first->paletteCount));
            }
            for (std::size_t i = 0; i < frames.size() && e == kbxErrorSuccess; ++i) {
                // Seen bottom row first, a positive header height stores the bottom
                // row first; the frame is put back as it was right after.
                FlipImageRows(frames[i]);
                e = writer.WriteFrame(frames[i], 0);
                // This runs even when WriteFrame failed, since e is tested only at the top of the
                // loop. A frame that occurs twice in the sequence would otherwise be upside down
                // the second time.
                FlipImageRows(frames[i]);
            }
            if (e == kbxErrorSuccess) {
                e = writer.EndStream(animation.GetTotalTime());
            }
        }
        writer.Close();
    }
    file.Close();
    if (e != kbxErrorSuccess) {
        std::remove(path);
        // A code that kbxErrorIsMessage rejects is reported with the general message.
        return kbxErrorIsMessage(e) ? kbxGetErrorMessage(e) : kbxGetErrorMessage(kbxErrorGeneral);
    }
    return std::string();
}

} // namespace zekcli
