// JPEG files (and the frames of MJPEG videos) through libjpeg-turbo.
#include <cstdio> // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <new>

#include "platform/detail/picture_decoders.h"

namespace platform::detail {
namespace {

// Working memory libjpeg may take besides the output rows (progressive files keep
// every coefficient of the picture); beyond it, decoding fails instead of growing.
constexpr long kMaxWorkingMemory = 512L << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// libjpeg would print warnings and traces; the library never does.
void OnMessage(j_common_ptr, int) {}

// Destroying a zeroed or half-created decompressor is safe.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// Adobe files store CMYK inverted; others store it as it is.
void CmykToBgra(const std::uint8_t* cmyk, std::uint8_t* bgra, JDIMENSION n, bool inverted) {
    for (JDIMENSION x = 0; x < n; ++x, cmyk += 4, bgra += 4) {
        std::uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgra[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        bgra[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        bgra[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
        bgra[3] = 0xFF;
    }
}

// The part between setjmp and the last libjpeg call: no object here needs
// destroying, since an error jumps back over this frame.
bool ReadPicture(jpeg_decompress_struct* cinfo, std::size_t fileSize, DecodedPicture* out,
                 std::vector<std::uint8_t>* cmykRow) {
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    // Arithmetic-coded files can describe a picture of any size in a few bytes;
    // the service refuses them, as common decoders of the platform do.
    if (cinfo->arith_code) {
        return false;
    }
    const std::uint64_t width = cinfo->image_width;
    const std::uint64_t height = cinfo->image_height;
    if (!PictureSizeAllowed(width, height)) {
        return false;
    }
    // Every 8 x 8 block of a scan costs at least one bit of Huffman code, so a file
    // of n bytes holds at most 8n blocks of its first component.
    const std::uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
    if (blocks > 8 * static_cast<std::uint64_t>(fileSize)) {
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (!cmyk && cinfo->num_components != 1 && cinfo->num_components != 3) {
        return false;
    }
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != width || cinfo->output_height != height ||
        cinfo->output_components != 4) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    out->pixels.resize(rowBytes * height);
    if (cmyk) {
        cmykRow->resize(rowBytes);
    }
    out->width = static_cast<std::int32_t>(width);
    out->height = static_cast<std::int32_t>(height);
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* row = out->pixels.data() + rowBytes * cinfo->output_scanline;
        JSAMPROW target = cmyk ? cmykRow->data() : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) {
            return false;
        }
        if (cmyk) {
            CmykToBgra(cmykRow->data(), row, cinfo->output_width, cinfo->saw_Adobe_marker);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, DecodedPicture* out) {
    *out = DecodedPicture{};
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || size > 0xFFFFFFFFu) {
        return false;
    }
    Decompressor d;
    std::vector<std::uint8_t> cmykRow;
    d.cinfo.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = OnError;
    d.errors.base.emit_message = OnMessage;
    volatile bool decoded = false;
    try {
        if (setjmp(d.errors.jump) == 0) {
            jpeg_create_decompress(&d.cinfo);
            d.cinfo.mem->max_memory_to_use = kMaxWorkingMemory;
            jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
            decoded = ReadPicture(&d.cinfo, size, out, &cmykRow);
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
