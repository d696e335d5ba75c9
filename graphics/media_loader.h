#pragma once
// ZEKMediaLoader: opens any picture the system reads, by file name, and converts
// its frames to the pixel format the caller asks for. Windows bitmaps and AVI
// videos are recognised by their extension, raster image files by their content,
// and everything else is handed to the imaging service (PNG, JPEG, GIF).
#include <cstdint>

#include "graphics/animation.h"

class ZEKMediaLoader : public ZEKAnimation {
    KBX_DECLARE_CLASS("ZEKMediaLoader", ZEKAnimation)

public:
    ZEKMediaLoader() = default;

    // Releases, then loads `name` (a UTF-8 path): ".bmp" through the bitmap reader,
    // ".avi" through the AVI reader (extensions compared ignoring ASCII case), and
    // when those fail or for any other name, as a raster image file and at last
    // through the imaging service. The frames are converted to `format` and
    // `bitsPerPixel` (0 keeps each; a format of 0x04000000 relabels 32-bit RGB
    // frames as carrying alpha, see ConvertFrames). Returns 0 with the first
    // display step presented; the file's opening error when a ".bmp" or the raster
    // image attempt cannot open it; 1 when no reader accepts it or a conversion is
    // not supported. Hostile files are safe (see the readers' limits).
    [[nodiscard]] KBXError LoadFile(const char* name, std::uint32_t format,
                                    std::int32_t bitsPerPixel);

    // Converts every frame. Format 0x04000000: 32-bit frames whose format word is
    // 1 become 0x04000001, pixels unchanged. Otherwise a frame whose format or depth
    // differs from a nonzero request is replaced by a new full image of the
    // requested format and depth (0: the frame's own) with the same size and row
    // order, converted by ConvertImagePixels; the presented frame stays presented.
    // Returns 0, or 1 when an image cannot be made or the pair is not supported
    // (that frame and those after it stay as they were).
    [[nodiscard]] KBXError ConvertFrames(std::uint32_t format, std::int32_t bitsPerPixel);

    // Reads a bitmap file from `file` (borrowed) as the only frame, presents it and
    // converts it. 0, or 1 when the file is no bitmap the reader knows (nothing is
    // loaded) or the conversion fails.
    [[nodiscard]] KBXError ReadBitmapFile(KBXFileObject* file, std::uint32_t format,
                                          std::int32_t bitsPerPixel);
    // Reads every frame of the first video stream of an AVI file, presents the
    // first and converts them. 1 when the file cannot be read, a frame fails, or
    // the frames together exceed the pixel limit of one picture (2^27).
    [[nodiscard]] KBXError ReadAviFile(const char* name, std::uint32_t format,
                                       std::int32_t bitsPerPixel);
    // Releases, then reads a picture through the imaging service as the only frame,
    // presents it and converts it. Pictures with transparency load as 32-bit
    // premultiplied alpha (0x04000001), opaque indexed ones as 8 bits with their
    // palette (0x01000001), others as 32-bit RGB (1). 1 when the service cannot
    // read the file.
    [[nodiscard]] KBXError ReadGdiplusFile(const char* name, std::uint32_t format,
                                           std::int32_t bitsPerPixel);
};
