/*
 * Builds small PNG, JPEG, GIF, BMP and AVI files in memory, and provides a temporary directory and
 * whole-file reading and writing to go with them. The first three formats go through libpng,
 * libjpeg and giflib, whose output ends up in a byte vector. BMP and AVI are put together by hand
 * from little-endian helpers that append to such a vector. RIFF chunks are opened with a size of
 * zero that is patched on closing, so each one opened must be closed, innermost first.
 */
#include "tests/support/picture_files.h"

#include <gif_lib.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

namespace zektest {
namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in the buffer itself, so it needs a writable string,
    // and the path is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "zek_media_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor; a directory that cannot be removed is simply left behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
    return path_ + "/" + name;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

// libpng hands over its output piece by piece; the io pointer is the vector that MakePng
// registered.
void PngAppend(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// There is nothing to flush, but the function is needed: given none, libpng falls back on its own,
// which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// Low byte first, as RIFF and BMP demand: 0x1234 is stored as 34 12.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
// Copies exactly four bytes, zeros included, so id must point to at least four.
void PutId(std::vector<std::uint8_t>& v, const char* id) {
    v.insert(v.end(), id, id + 4);
}
// Overwrites four bytes that already exist; it never makes the vector longer.
void Set32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
    }
}
// Opens a chunk; returns where its size goes.
std::size_t Open(std::vector<std::uint8_t>& v, const char* id, const char* listType = nullptr) {
    PutId(v, id);
    const std::size_t at = v.size();
    Put32(v, 0);
    // The list type follows the size field and therefore counts as part of the chunk's contents.
    if (listType != nullptr) {
        PutId(v, listType);
    }
    return at;
}
// The size leaves out the id and the size field itself. Three bytes of contents give a size of 3
// and then one padding byte, which this chunk does not count but an enclosing one, closed later,
// does.
void Close(std::vector<std::uint8_t>& v, std::size_t at) {
    const std::size_t size = v.size() - at - 4;
    Set32(v, at, static_cast<std::uint32_t>(size));
    if (size & 1) {
        v.push_back(0);
    }
}

} // namespace

std::vector<std::uint8_t> MakePng(const PngRecipe& recipe) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so it must be set before the calls that
    // write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png write failed");
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(recipe.width),
                 static_cast<png_uint_32>(recipe.height), recipe.bitDepth, recipe.colourType,
                 recipe.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Colours are given as 0xRRGGBB.
    for (std::uint32_t c : recipe.palette) {
        palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                    static_cast<png_byte>(c)});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!recipe.alphas.empty()) {
        png_set_tRNS(png, info, recipe.alphas.data(), static_cast<int>(recipe.alphas.size()), nullptr);
    }
    png_write_info(png, info);
    // A row takes whole bytes: five pixels of one 4-bit sample need three. The count is known only
    // once the header has been set.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> samples = recipe.samples;
    // Missing samples become zero and surplus ones are cut off, so every row pointer below lies
    // inside the buffer.
    samples.resize(rowBytes * static_cast<std::size_t>(recipe.height));
    for (std::int32_t y = 0; y < recipe.height; ++y) {
        rows.push_back(samples.data() + rowBytes * static_cast<std::size_t>(y));
    }
    // This call makes all the interlace passes itself, so the rows stay in picture order.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> MakeJpeg(std::int32_t width, std::int32_t height, int components,
                                   const std::vector<std::uint8_t>& samples, int quality,
                                   bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself and stores its address and
    // size through these pointers.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before this call, while
    // quality and progression are adjusted after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library advances next_scanline with each row written. It takes non-const rows, hence
        // the cast. samples must hold width * height * components bytes.
        JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress. The memory came from malloc and
    // belongs to the caller, so it is copied here and then freed.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

namespace {
// giflib treats a return value other than the requested count as a failed write.
int GifAppend(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}
} // namespace

std::vector<std::uint8_t> MakeGif(std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint8_t>& indices,
                                  const std::vector<std::uint32_t>& palette, int transparent,
                                  bool interlace) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    std::vector<GifColorType> colours;
    for (std::uint32_t c : palette) {
        colours.push_back(GifColorType{static_cast<GifByteType>(c >> 16),
                                       static_cast<GifByteType>(c >> 8),
                                       static_cast<GifByteType>(c)});
    }
    // giflib makes a map only for a power of two of colours, so the palette needs 2, 4, 8 and so
    // on up to 256 entries.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map);
    // A negative index means no transparency. The control block, which needs the 89a version,
    // applies to the image that follows and so has to come before its descriptor. Its bytes are
    // the transparency flag, a zero delay in two bytes and the index.
    if (transparent >= 0) {
        GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
    std::vector<std::int32_t> order;
    // giflib writes lines in the order it is given them, so an interlaced picture has to be sorted
    // here. With a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < height; y += kStep[pass]) {
                order.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            order.push_back(y);
        }
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (std::int32_t y : order) {
        // The line is copied because EGifPutLine wants a buffer it may change.
        std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * width, width, line.begin());
        EGifPutLine(gif, line.data(), width);
    }
    // Closing writes the trailer, so out is complete only after this call. giflib keeps its own
    // copy of the colour map, which is why ours is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::vector<std::uint8_t> MakeBmp(const BmpRecipe& recipe) {
    const std::uint32_t entries = static_cast<std::uint32_t>(recipe.palette.size());
    std::vector<std::uint8_t> v;
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes per
    // palette entry: 256 colours put them at 1078.
    const std::uint32_t offset = 54 + entries * 4;
    // PutId always appends four bytes, so the signature is padded with zeros and then cut back to
    // two.
    PutId(v, "BM\0\0");
    v.resize(2);
    Put32(v, 0); // file size, filled below
    Put32(v, 0);
    Put32(v, offset);
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(recipe.width));
    // A negative height keeps its two's complement form, -2 becoming 0xFFFFFFFE, which marks the
    // rows as stored top down.
    Put32(v, static_cast<std::uint32_t>(recipe.height));
    Put16(v, 1);
    Put16(v, recipe.bits);
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, 2835);
    Put32(v, 2835);
    // This count comes from the recipe and may differ from the number of palette entries actually
    // written.
    Put32(v, recipe.coloursUsed);
    Put32(v, 0);
    for (std::uint32_t c : recipe.palette) {
        Put32(v, c);
    }
    const bool topDown = recipe.height < 0;
    std::vector<std::vector<std::uint8_t>> rows = recipe.rows;
    auto packed = PackDibRows(rows, topDown);
    v.insert(v.end(), packed.begin(), packed.end());
    // The file size sits right behind the two signature bytes and is known only now.
    Set32(v, 2, static_cast<std::uint32_t>(v.size()));
    return v;
}

// Unless topDown is set, the last row is stored first. Each row is padded with zeros to a multiple
// of four, so five bytes take eight; rounding the total length works because it is already a
// multiple of four before each row.
std::vector<std::uint8_t> PackDibRows(const std::vector<std::vector<std::uint8_t>>& rows,
                                      bool topDown) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[topDown ? i : rows.size() - 1 - i];
        out.insert(out.end(), row.begin(), row.end());
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

std::vector<std::uint8_t> MakeAvi(const AviRecipe& recipe) {
    std::vector<std::uint8_t> v;
    const std::size_t riff = Open(v, "RIFF", "AVI ");
    const std::size_t hdrl = Open(v, "LIST", "hdrl");
    const std::size_t avih = Open(v, "avih");
    // The main header is 14 words, 56 bytes, and the word at index 4 is the total number of
    // frames.
    for (int i = 0; i < 14; ++i) {
        Put32(v, i == 4 ? static_cast<std::uint32_t>(recipe.frames.size()) : 0);
    }
    Close(v, avih);
    // Writes the header list of one stream. Scale and rate give the speed as a fraction: a rate of
    // 30000 with a scale of 1001 is about 29.97 frames per second.
    auto stream = [&](const char* type, bool video) {
        const std::size_t strl = Open(v, "LIST", "strl");
        const std::size_t strh = Open(v, "strh");
        PutId(v, type);
        Put32(v, video ? recipe.compression : 0);
        Put32(v, 0);
        Put32(v, 0);
        Put32(v, 0);
        Put32(v, recipe.scale);
        Put32(v, recipe.rate);
        Put32(v, 0);
        Put32(v, static_cast<std::uint32_t>(recipe.frames.size()));
        for (int i = 0; i < 5; ++i) {
            Put32(v, 0);
        }
        Close(v, strh);
        const std::size_t strf = Open(v, "strf");
        if (video) {
            // The video format is a 40-byte bitmap header, followed by the palette whose length it
            // states.
            Put32(v, 40);
            Put32(v, static_cast<std::uint32_t>(recipe.width));
            Put32(v, static_cast<std::uint32_t>(recipe.height));
            Put16(v, 1);
            Put16(v, recipe.bits);
            Put32(v, recipe.compression);
            Put32(v, 0);
            Put32(v, 0);
            Put32(v, 0);
            Put32(v, static_cast<std::uint32_t>(recipe.palette.size()));
            Put32(v, 0);
            for (std::uint32_t c : recipe.palette) {
                Put32(v, c);
            }
        } else {
            // The audio format is just 16 zero bytes; the stream is there to take number 0.
            for (int i = 0; i < 16; ++i) {
                v.push_back(0);
            }
        }
        Close(v, strf);
        Close(v, strl);
    };
    if (recipe.audioFirst) {
        stream("auds", false);
    }
    stream("vids", true);
    Close(v, hdrl);
    const std::size_t movi = Open(v, "LIST", "movi");
    // The digits are the stream number, so video moves from 00 to 01 when audio comes first. The
    // ending is db for uncompressed frames and dc for compressed ones.
    const char* id = recipe.audioFirst ? (recipe.compression == 0 ? "01db" : "01dc")
                                     : (recipe.compression == 0 ? "00db" : "00dc");
    for (const auto& frame : recipe.frames) {
        std::size_t rec = 0;
        if (recipe.recordLists) {
            // Each frame is wrapped in a list of its own, behind a four-byte audio chunk that a
            // reader has to step over to find the picture.
            rec = Open(v, "LIST", "rec ");
            const std::size_t audio = Open(v, recipe.audioFirst ? "00wb" : "01wb");
            Put32(v, 0);
            Close(v, audio);
        }
        const std::size_t chunk = Open(v, id);
        v.insert(v.end(), frame.begin(), frame.end());
        Close(v, chunk);
        if (recipe.recordLists) {
            Close(v, rec);
        }
    }
    // The outer chunks are closed last, so their sizes take in everything written inside them,
    // padding included.
    Close(v, movi);
    Close(v, riff);
    return v;
}

} // namespace zektest
