// PNG files through libpng's progressive-free row interface.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/detail/picture_decoders.h"

namespace platform::detail {
namespace {

// Deflate cannot expand data by more than about 1032 to 1, so a file of n bytes
// holds at most that many bytes of filtered rows; a larger claim is refused before
// the rows are allocated.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// Read cursor handed to libpng as its io pointer. position never exceeds size, so the subtraction
// in ReadFromMemory cannot wrap.
struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

void ReadFromMemory(png_structp png, png_bytep dest, png_size_t n) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Compared with the bytes left, because position + n could overflow. png_error does not
    // return, so a short input never reaches the copy.
    if (n > source->size - source->position) {
        png_error(png, "truncated");
    }
    std::memcpy(dest, source->data + source->position, n);
    source->position += n;
}

// libpng would print its complaints; the library never does.
void OnError(png_structp png, png_const_charp) {
    // libpng requires that an error handler not return. The jump lands at the setjmp in DecodePng,
    // which then takes its failure path.
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on each way out of DecodePng, also after a libpng error, since the jump ends in that
    // function's own frame.
    ~ReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Everything between setjmp and the last libpng call lives here, with no object
// that needs destroying: a libpng error jumps straight back over this frame.
bool ReadPicture(png_structp png, png_infop info, std::size_t fileSize, DecodedPicture* out) {
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (!PictureSizeAllowed(width, height)) {
        return false;
    }
    const std::uint64_t channels = png_get_channels(png, info);
    // Uncompressed row data: each row is rounded up to whole bytes and preceded by one filter
    // byte. A 1-bit grey picture 10 wide and 4 high gives 4 x ((10 + 7) / 8 + 1) = 12 bytes.
    const std::uint64_t filtered =
        static_cast<std::uint64_t>(height) * ((width * channels * depth + 7) / 8 + 1);
    if (filtered > kDeflateMaxRatio * fileSize) {
        return false;
    }

    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    if (depth == 16) {
        png_set_strip_16(png);
    }
    if (palette) {
        png_set_packing(png); // 1, 2 and 4-bit indices become bytes
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0 || count <= 0) {
            return false;
        }
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        }
        out->indexed = true;
        out->palette.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // tRNS may list fewer entries than the palette; the rest are opaque. With 2 alphas for
            // 4 colours, entries 2 and 3 get 0xFF, and red 0x10, green 0x20, blue 0x30 pack to
            // 0xFF102030.
            const std::uint32_t a = i < alphaCount && alphas != nullptr ? alphas[i] : 0xFF;
            out->alpha = out->alpha || a != 0xFF;
            out->palette[static_cast<std::size_t>(i)] =
                a << 24 | std::uint32_t{entries[i].red} << 16 |
                std::uint32_t{entries[i].green} << 8 | entries[i].blue;
        }
    } else {
        out->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                     png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (depth < 8) {
                png_set_expand_gray_1_2_4_to_8(png);
            }
            png_set_gray_to_rgb(png);
        }
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
            png_set_tRNS_to_alpha(png);
        }
        png_set_bgr(png);
        // Colour types without an alpha channel need a fourth byte to reach the 4 bytes per pixel
        // checked below; 0xFF makes plain pixels opaque.
        if ((colourType & PNG_COLOR_MASK_ALPHA) == 0) {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        }
    }
    // Must be requested, like the transformations above, before png_read_update_info fixes the
    // output row format. Gives 7 passes for an interlaced file, otherwise 1.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = palette ? width : static_cast<std::size_t>(width) * 4;
    // png_read_row writes this many bytes per row, so a larger value than the buffer's row size
    // would overrun the pixels.
    if (png_get_rowbytes(png, info) != rowBytes) {
        return false;
    }
    out->pixels.resize(rowBytes * height);
    out->width = static_cast<std::int32_t>(width);
    out->height = static_cast<std::int32_t>(height);
    // Each pass goes over all rows of the same buffer, as png_read_row adds its pixels to those of
    // earlier passes.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, out->pixels.data() + rowBytes * y, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

} // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedPicture* out) {
    *out = DecodedPicture{};
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    ReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (structs.png == nullptr) {
        return false;
    }
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) {
        return false;
    }
    MemorySource source{data, size, 0};
    png_set_read_fn(structs.png, &source, ReadFromMemory);
    // Text and other ancillary chunks are skipped, so their sizes never matter.
    png_set_keep_unknown_chunks(structs.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(structs.png, 1u << 20);
    volatile bool decoded = false;
    try {
        // After a libpng error setjmp returns again, nonzero, so the assignment is skipped and
        // decoded stays false. Pixels already allocated belong to out and are released below. A
        // failed resize arrives as bad_alloc instead.
        if (setjmp(png_jmpbuf(structs.png)) == 0) {
            decoded = ReadPicture(structs.png, structs.info, size, out);
        }
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    if (!decoded) {
        *out = DecodedPicture{};
    }
    return decoded;
}

} // namespace platform::detail
