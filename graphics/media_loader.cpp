/*
 * Loads a picture or video by file name into the frames of an animation and brings them to the
 * requested format and depth. LoadFile picks a first reader by extension, falls back to the raster
 * image reader and finally to the imaging service. Each reader that runs starts from an emptied
 * loader, so nothing of a failed attempt mixes with the next. Pixels borrowed from a picture or
 * video are described by a temporary view and copied into an image of their own before the source
 * moves on. Once frames and steps are in place and step 0 is presented, ConvertFrames comes last.
 */
#include "graphics/media_loader.h"

#include <cstring>

#include "foundation/raw_file.h"
#include "graphics/bmp_reader.h"
#include "platform/avi_reader.h"
#include "platform/imaging.h"
#include "render/draw_context.h"

namespace {

// Relabelling request of ConvertFrames (and the one format LoadFile treats apart).
constexpr std::uint32_t kRelabelAlpha = kZEKFormatAlpha;

// Only the letters of `name` are lowered, so `extension` must be given in lower case and without
// its dot. The search for the dot starts after the last slash or backslash: "photo.BMP" matches
// "bmp", while "dir.bmp/photo" has no extension at all.
bool ExtensionIs(const char* name, const char* extension) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    const char* dot = std::strrchr(base, '.');
    if (dot == nullptr) {
        return false;
    }
    const char* e = dot + 1;
    for (; *e != '\0' && *extension != '\0'; ++e, ++extension) {
        char c = *e;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *extension) {
            return false;
        }
    }
    // Both strings must end together, otherwise "bm" or "bmpx" would pass for "bmp".
    return *e == '\0' && *extension == '\0';
}

// Draws `view` unscaled at (0, 0) into `target` through the image drawing
// context. Alpha is composed onto the blank target as alpha onto alpha, which
// keeps it: drawn "over", the alpha bytes would stay 0.
bool DrawInto(ZEKImageInfo* target, const ZEKImageInfo* view) {
    ZEKDrawingContext* dc = CreateDrawingContext();
    if (dc == nullptr) {
        return false;
    }
    KBXError result = dc->ops.SetTarget(dc, target, nullptr, nullptr);
    if (result == 0) {
        ZEKDrawImageBlock block{};
        block.source = view;
        block.flags = kZEKDrawAlphaOntoAlpha;
        result = dc->ops.DrawImage(dc, &block);
        if (result == 0) {
            result = dc->ops.FinishImage(dc);
        }
    }
    // Reached whether or not the drawing steps succeeded, so the context is given back on each
    // path that created it.
    static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
    return result == 0;
}

// A full image from an open picture, seen top row first (rows stored bottom row
// first, as the loader has always made them); null when it cannot be made.
ZEKImageInfo* ConvertPicture(platform::Picture& picture, std::uint32_t requestedFormat) {
    // Transparency is tested before the palette, so a picture that has both is loaded as 32-bit
    // alpha and its indices are not kept.
    const std::uint32_t pixelFormat = picture.GetPixelFormat();
    platform::PictureLayout layout;
    std::uint32_t format;
    std::int32_t bits;
    if ((pixelFormat & platform::kPictureAlpha) != 0) {
        layout = platform::PictureLayout::PremultipliedArgb32;
        format = kZEKFormatAlpha | kZEKColourRGB;
        bits = 32;
    } else if ((pixelFormat & platform::kPictureIndexed) != 0) {
        layout = platform::PictureLayout::Indexed8;
        format = kZEKFormatPalette | kZEKColourRGB;
        bits = 8;
        if (picture.GetPaletteCount() == 0) {
            return nullptr;
        }
    } else {
        // The layout may ask for alpha bytes, yet the image is still labelled plain RGB. For a
        // request of exactly kRelabelAlpha the label is changed afterwards by ConvertFrames, which
        // looks for 32-bit frames with that plain label.
        layout = (requestedFormat & kZEKFormatAlpha) != 0 ? platform::PictureLayout::Argb32
                                                          : platform::PictureLayout::Rgb32;
        format = kZEKColourRGB;
        bits = 32;
    }
    platform::LockedPicture locked;
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0 || !picture.LockBits(layout, &locked)) {
        return nullptr;
    }
    // The view borrows the locked pixels and the picture's palette, so it is good only until
    // UnlockBits. From here on there is no early return, which keeps the lock and unlock paired.
    ZEKImageInfo view{};
    view.kind = kZEKImageKindView;
    view.format = format;
    view.pixels = locked.pixels;
    view.width = locked.width;
    view.height = locked.height;
    view.bitsPerPixel = bits;
    view.stride = locked.stride;
    view.size = locked.stride * locked.height;
    if (bits == 8) {
        view.palette = const_cast<std::uint32_t*>(picture.GetPalette());
        view.paletteCount = static_cast<std::int32_t>(picture.GetPaletteCount());
    }
    // Two flips give the stored order. With rows A, B from the top, the flipped view is seen as B,
    // A and is drawn that way; flipping the new image then makes it seen as A, B again, with B
    // stored first.
    FlipImageRows(&view);
    ZEKImageInfo* image = CreateImageBuffer(format, view.width, view.height, bits, 0);
    if (image != nullptr) {
        // The drawing context moves indices, not colours: the palette goes along.
        if (bits == 8 && image->palette != nullptr) {
            // The smaller count bounds the copy on both sides: 16 source colours and room for 256
            // copy 16 entries, 64 bytes.
            const std::int32_t n =
                view.paletteCount < image->paletteCount ? view.paletteCount : image->paletteCount;
            std::memcpy(image->palette, view.palette, static_cast<std::size_t>(n) * 4);
        }
        if (DrawInto(image, &view)) {
            FlipImageRows(image);
        } else {
            static_cast<void>(DeleteImageBuffer(image));
            image = nullptr;
        }
    }
    picture.UnlockBits();
    return image;
}

} // namespace

KBXError ZEKMediaLoader::LoadFile(const char* name, std::uint32_t format,
                                  std::int32_t bitsPerPixel) {
    // Runs before the name is checked, so even a null name leaves the loader empty.
    static_cast<void>(Release());
    if (name == nullptr) {
        return kbxErrorGeneral;
    }
    if (ExtensionIs(name, "bmp")) {
        ERawFile file;
        const KBXError opened = file.Open(name, ERawFile::modeRead | ERawFile::shareRead);
        if (opened != kbxErrorSuccess) {
            return opened;
        }
        // A failure here may also come from the conversion, not just from reading. Either way the
        // name goes on to the readers below, whereas a file that cannot be opened ends the load at
        // once.
        if (ReadBitmapFile(&file, format, bitsPerPixel) == kbxErrorSuccess) {
            return kbxErrorSuccess;
        }
    } else if (ExtensionIs(name, "avi")) {
        if (ReadAviFile(name, format, bitsPerPixel) == kbxErrorSuccess) {
            return kbxErrorSuccess;
        }
    }
    {
        ERawFile file;
        const KBXError opened = file.Open(name, ERawFile::modeRead | ERawFile::shareRead);
        if (opened != kbxErrorSuccess) {
            return opened;
        }
        // Once the raster reader accepts the file, the result of the conversion is final and the
        // imaging service is not tried.
        if (ZEKAnimation::ReadFile(&file) == kbxErrorSuccess) {
            // The depth is dropped because relabelling never looks at it.
            if (format == kRelabelAlpha) {
                return ConvertFrames(0, 0);
            }
            return ConvertFrames(format, bitsPerPixel);
        }
    }
    return ReadGdiplusFile(name, format, bitsPerPixel);
}

KBXError ZEKMediaLoader::ConvertFrames(std::uint32_t format, std::int32_t bitsPerPixel) {
    for (std::uint32_t i = 0; i < frames_.GetCount(); ++i) {
        auto* frame = static_cast<ZEKImageInfo*>(frames_.GetAt(i));
        if (frame == nullptr) {
            continue;
        }
        if (format == kRelabelAlpha) {
            // The format must match exactly, so frames already carrying alpha or a palette are
            // passed over.
            if (frame->bitsPerPixel == 32 && frame->format == kZEKColourRGB) {
                frame->format = kZEKFormatAlpha | kZEKColourRGB;
            }
            continue;
        }
        // Zero matches anything: a 32-bit frame stays as it is for a request of (0, 32), while (0,
        // 24) replaces it with a 24-bit one of the same format.
        if ((format == 0 || format == frame->format) &&
            (bitsPerPixel == 0 || bitsPerPixel == frame->bitsPerPixel)) {
            continue;
        }
        ZEKImageInfo* converted =
            CreateImageBuffer(format != 0 ? format : frame->format, frame->width, frame->height,
                              bitsPerPixel != 0 ? bitsPerPixel : frame->bitsPerPixel, 0);
        if (converted == nullptr) {
            return kbxErrorGeneral;
        }
        // Gives the new image the row order of the frame it replaces, before any pixels are
        // converted.
        if (frame->stride < 0) {
            FlipImageRows(converted);
        }
        // An unsupported pair would leave a blank picture in the frame's place.
        if (ConvertImagePixels(converted, frame) != 0) {
            static_cast<void>(DeleteImageBuffer(converted));
            return kbxErrorGeneral;
        }
        ReplaceFrame(i, converted);
    }
    return kbxErrorSuccess;
}

KBXError ZEKMediaLoader::ReadBitmapFile(KBXFileObject* file, std::uint32_t format,
                                        std::int32_t bitsPerPixel) {
    static_cast<void>(Release());
    ZEKImageInfo* image = nullptr;
    if (ReadBitmapImage(file, &image) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    // The order matters: the step refers to frame 0, and presenting step 0 needs both to exist.
    if (!AppendFrame(image) || !AppendStep(0) || SetCurrentStep(0) != kbxErrorSuccess) {
        static_cast<void>(Release());
        return kbxErrorGeneral;
    }
    // If this fails, the frame stays loaded although an error is returned.
    return ConvertFrames(format, bitsPerPixel);
}

KBXError ZEKMediaLoader::ReadAviFile(const char* name, std::uint32_t format,
                                     std::int32_t bitsPerPixel) {
    static_cast<void>(Release());
    platform::AviReader avi;
    if (!avi.OpenFile(name)) {
        return kbxErrorGeneral;
    }
    // Every frame is kept, so the video as a whole is held to one picture's limit.
    const std::uint64_t pixels = static_cast<std::uint64_t>(avi.GetFrameCount()) *
                                 static_cast<std::uint64_t>(avi.GetFrameWidth()) *
                                 static_cast<std::uint64_t>(avi.GetFrameHeight());
    // Checked before any frame is fetched. With the limit of 2^27 pixels, a 640 by 480 video may
    // have 436 frames; 437 are refused.
    if (pixels > platform::kMaxPicturePixels) {
        return kbxErrorGeneral;
    }
    // One buffer serves all passes of the loop. The view points into it, so each frame needs a
    // duplicate before the next GetFrame.
    platform::AviFrame frame;
    KBXError result = kbxErrorSuccess;
    for (std::uint32_t i = 0; i < avi.GetFrameCount() && result == kbxErrorSuccess; ++i) {
        if (!avi.GetFrame(i, &frame)) {
            result = kbxErrorGeneral;
            break;
        }
        // The packed bitmap, described as it lies (bottom row first).
        ZEKImageInfo view{};
        view.kind = kZEKImageKindView;
        view.format = frame.palette.empty() ? kZEKColourRGB : kZEKFormatPalette | kZEKColourRGB;
        view.palette = frame.palette.empty() ? nullptr : frame.palette.data();
        view.paletteCount = static_cast<std::int32_t>(frame.palette.size());
        view.pixels = frame.pixels.data();
        view.width = frame.width;
        view.height = frame.height;
        view.bitsPerPixel = frame.bitsPerPixel;
        view.stride = frame.stride;
        view.size = frame.stride * frame.height;
        ZEKImageInfo* copy = DuplicateImageBuffer(&view, 0);
        if (copy == nullptr) {
            result = kbxErrorGeneral;
            break;
        }
        FlipImageRows(copy);
        if (!AppendFrame(copy) || !AppendStep(i)) {
            result = kbxErrorGeneral;
        }
    }
    // One bad frame drops the whole video, including the frames already appended.
    if (result != kbxErrorSuccess) {
        static_cast<void>(Release());
        return result;
    }
    totalTime_ = avi.GetTotalTime();
    if (SetCurrentStep(0) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    return ConvertFrames(format, bitsPerPixel);
}

KBXError ZEKMediaLoader::ReadGdiplusFile(const char* name, std::uint32_t format,
                                         std::int32_t bitsPerPixel) {
    static_cast<void>(Release());
    platform::Picture picture;
    if (name == nullptr || !picture.OpenFile(name)) {
        return kbxErrorGeneral;
    }
    // The requested format is passed along because it decides the layout of opaque pictures that
    // have no palette.
    ZEKImageInfo* image = ConvertPicture(picture, format);
    // The picture can be closed before the result is checked, since the image holds its own pixels
    // and palette.
    picture.Close();
    if (image == nullptr || !AppendFrame(image) || !AppendStep(0) ||
        SetCurrentStep(0) != kbxErrorSuccess) {
        static_cast<void>(Release());
        return kbxErrorGeneral;
    }
    return ConvertFrames(format, bitsPerPixel);
}
