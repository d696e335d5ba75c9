// Lossless picture codecs side by side on a folder of PNG pictures: our three entropy
// codes against libpng (levels 6 and 9) and, when they were found at configure time,
// lossless WebP and lossless JPEG XL (efforts 3 and 7). Every benchmark encodes or
// decodes the whole corpus once per iteration; "bytes" is the corpus's total encoded
// size and items/s are pixels per second. Run from the release preset:
//
//   build/release/bench/codec_bench [benchmark flags] CORPUS_FOLDER
//
// (or set ZEK_CODEC_CORPUS). Correctness of our codec is proven in tests/codec; the
// decoders here are only checked to reproduce the pixels once, before timing.
#include <png.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/decode_context.h"
#include "codec/decoder.h"
#include "codec/encode_context.h"
#include "codec/encoder.h"
#include "codec/vqb_records.h"
#include "graphics/image_info.h"
#include "graphics/processor.h"

#ifdef ZEK_BENCH_HAVE_WEBP
#include <webp/decode.h>
#include <webp/encode.h>
#endif
#ifdef ZEK_BENCH_HAVE_JXL
#include <jxl/decode.h>
#include <jxl/encode.h>
#endif

namespace {

// One picture as 8-bit samples: 1 (grey), 3 (RGB) or 4 (RGBA) channels, rows packed.
struct Picture {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    // Holds width * height * channels bytes with no padding between rows. The strides in OurView
    // and in the WebP calls are computed from that layout.
    std::vector<std::uint8_t> pixels;
};

// Filled by LoadCorpus before any benchmark is registered and only read afterwards. RunDecode
// pairs its encoded streams with these entries by index.
std::vector<Picture> g_corpus;
// Sum of width * height over the corpus. It counts pixels, not samples, so a grey and an RGBA
// picture of the same size weigh the same in the rates.
std::uint64_t g_pixels = 0;

using Bytes = std::vector<std::uint8_t>;

// ----- PNG (also the corpus reader) -----

struct MemoryReader {
    const Bytes* bytes;
    std::size_t position;
};

// libpng expects a read callback to deliver all n bytes or raise an error; it has no short return.
// png_error does not come back: it jumps to the setjmp point in PngDecode, which makes a truncated
// file return false.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->position + n > reader->bytes->size()) {
        png_error(png, "short");
    }
    std::memcpy(out, reader->bytes->data() + reader->position, n);
    reader->position += n;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// With a null flush callback libpng would fall back to flushing its I/O pointer as a FILE, but
// that pointer is a byte vector here.
void FlushNothing(png_structp) {}

// Decodes a PNG into 8-bit grey, RGB or RGBA (palettes and low depths expanded, grey
// with alpha turned into RGBA, 16-bit samples cut to 8).
bool PngDecode(const Bytes& bytes, Picture* picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handlers were passed above, so libpng's default one jumps back to this point with a
    // nonzero value. A libpng error in the calls below therefore ends in the false return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    MemoryReader reader{&bytes, 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    // Transformations have to be requested between png_read_info, which supplies the header, and
    // png_read_update_info, which fixes the output layout.
    png_set_expand(png);
    png_set_strip_16(png);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Also has to precede png_read_update_info. png_read_image then runs the passes of an
    // interlaced file by itself.
    png_set_interlace_handling(png);
    // From here on the getters describe the converted rows. An opaque palette file, for example,
    // has one channel before this call and three after it, and the buffer must be sized for three.
    png_read_update_info(png, info);
    picture->width = png_get_image_width(png, info);
    picture->height = png_get_image_height(png, info);
    picture->channels = png_get_channels(png, info);
    picture->pixels.resize(static_cast<std::size_t>(picture->width) * picture->height *
                           picture->channels);
    // png_read_image wants one pointer per row. Pointing them into the packed buffer lets libpng
    // write the samples in place.
    std::vector<png_bytep> rows(picture->height);
    for (std::uint32_t y = 0; y < picture->height; ++y) {
        rows[y] = picture->pixels.data() +
                  static_cast<std::size_t>(y) * picture->width * picture->channels;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Only the zlib level varies between the PNG entries; filter choice stays at libpng's default. A
// libpng error yields an empty vector.
Bytes PngEncode(const Picture& picture, int level) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_compression_level(png, level);
    const int type = picture.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : picture.channels == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, picture.width, picture.height, 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // The cast makes the offset 64-bit before the multiplications. Row 30000 of an RGBA
        // picture 40000 wide starts at byte 4,800,000,000, which would wrap in 32 bits.
        png_write_row(png, picture.pixels.data() +
                               static_cast<std::size_t>(y) * picture.width * picture.channels);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ----- our codec -----

VQBImageInfo OurInfo(const Picture& picture, std::int32_t code) {
    // The encoder and the decoder are both initialised from this record, so they agree on the
    // parameters without reading them from the stream. A field changed here changes both sides.
    VQBImageInfo info;
    // Gamma codes get kVersion; any other code, including the -1 that OurView passes, gets
    // kVersionAdaptive.
    info.version =
        code == VQBImageInfo::kGammaCodes ? VQBImageInfo::kVersion : VQBImageInfo::kVersionAdaptive;
    info.transformation = VQBImageInfo::kLossless;
    info.entropyCode = code;
    info.format = picture.channels == 1   ? kZEKColourGrey
                  : picture.channels == 3 ? kZEKColourRGB
                                          : kZEKColourRGB | kZEKFormatAlpha;
    info.width = static_cast<std::int32_t>(picture.width);
    info.height = static_cast<std::int32_t>(picture.height);
    info.bitsPerPixel = picture.channels * 8;
    info.blockingDegree = 3;
    return info;
}

// A caller-filled record over the picture's own rows.
ZEKImageInfo OurView(const Picture& picture, std::uint8_t* pixels) {
    ZEKImageInfo view{};
    view.kind = kZEKImageKindView;
    // The format depends on the channel count alone, so the code passed here does not matter and
    // -1 is just a filler.
    view.format = OurInfo(picture, -1).format;
    view.pixels = pixels;
    view.width = static_cast<std::int32_t>(picture.width);
    view.height = static_cast<std::int32_t>(picture.height);
    view.bitsPerPixel = static_cast<std::int32_t>(picture.channels * 8);
    view.stride = static_cast<std::int32_t>(picture.width * picture.channels);
    // A 32-bit product: 1920 x 1080 RGB gives a stride of 5760 and a size of 6,220,800. A picture
    // must keep this below 2 GiB.
    view.size = view.stride * view.height;
    return view;
}

// Output callback for the encode context. Returning the full size reports that everything was
// taken; user is the vector given to AttachCallback, which has to outlive the encoding.
std::uint32_t Collect(void* user, const void* buffer, std::uint32_t size) {
    auto* out = static_cast<Bytes*>(user);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), p, p + size);
    return size;
}

struct MemorySource {
    const Bytes* bytes;
    std::size_t position;
};

// Input callback for the decode context. It hands out what is left when less than size remains:
// with 100 bytes to go, a request for 65536 returns 100 and the next one returns 0.
std::uint32_t Supply(void* user, void* buffer, std::uint32_t size) {
    auto* source = static_cast<MemorySource*>(user);
    const std::size_t n = std::min<std::size_t>(size, source->bytes->size() - source->position);
    std::memcpy(buffer, source->bytes->data() + source->position, n);
    source->position += n;
    return static_cast<std::uint32_t>(n);
}

Bytes OurEncode(const Picture& picture, std::int32_t code) {
    Bytes out;
    // Reserves the uncompressed size, so Collect does not reallocate as long as the stream stays
    // smaller than the raw samples.
    out.reserve(picture.pixels.size());
    KAPRAEncoder encoder;
    if (encoder.Initialize(OurInfo(picture, code)) != kbxErrorSuccess) {
        return {};
    }
    KAPRAEncodeContext context(65536);
    context.AttachCallback(Collect, &out);
    // The view's pixel pointer is not const because OurDecode uses the same record type for its
    // output, hence the cast.
    ZEKImageInfo view = OurView(picture, const_cast<std::uint8_t*>(picture.pixels.data()));
    if (encoder.EncodeImage(&view, &context, 0) != kbxErrorSuccess) {
        return {};
    }
    return out;
}

// Takes the size, format and code from the caller rather than from the stream, so code must be the
// one given to OurEncode for these bytes. The samples in picture are not used, only its
// dimensions.
bool OurDecode(const Picture& picture, std::int32_t code, const Bytes& bytes,
               std::vector<std::uint8_t>* pixels) {
    // The view built below points straight into this vector, so it must have its final size first
    // and must not be resized until DecodeImage returns.
    pixels->resize(picture.pixels.size());
    KAPRADecoder decoder;
    if (decoder.Initialize(OurInfo(picture, code)) != kbxErrorSuccess) {
        return false;
    }
    MemorySource source{&bytes, 0};
    KAPRADecodeContext context(65536);
    context.AttachCallback(Supply, &source);
    ZEKImageInfo view = OurView(picture, pixels->data());
    return decoder.DecodeImage(&view, &context, 0) == kbxErrorSuccess;
}

// ----- WebP -----

#ifdef ZEK_BENCH_HAVE_WEBP
// WebP takes RGB or RGBA only: grey pictures go in as RGB.
Bytes WebpEncode(const Picture& picture) {
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* pixels = picture.pixels.data();
    std::uint32_t channels = picture.channels;
    if (channels == 1) {
        rgb.resize(picture.pixels.size() * 3);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // Each grey sample is written three times: sample 5 lands in bytes 15, 16 and 17.
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = picture.pixels[i];
        }
        pixels = rgb.data();
        channels = 3;
    }
    std::uint8_t* out = nullptr;
    const int stride = static_cast<int>(picture.width * channels);
    // libwebp allocates the output itself and returns its size, or 0 on failure, in which case the
    // copy below is empty. The buffer belongs to the library's allocator and so goes back through
    // WebPFree.
    const std::size_t n =
        channels == 3 ? WebPEncodeLosslessRGB(pixels, static_cast<int>(picture.width),
                                              static_cast<int>(picture.height), stride, &out)
                      : WebPEncodeLosslessRGBA(pixels, static_cast<int>(picture.width),
                                               static_cast<int>(picture.height), stride, &out);
    Bytes bytes(out, out + n);
    WebPFree(out);
    return bytes;
}

bool WebpDecode(const Picture& picture, const Bytes& bytes, std::vector<std::uint8_t>* pixels) {
    // Mirrors WebpEncode: grey pictures were stored as RGB, so their decoded buffer is three times
    // the size of the corpus samples.
    const std::uint32_t channels = picture.channels == 4 ? 4 : 3;
    pixels->resize(static_cast<std::size_t>(picture.width) * picture.height * channels);
    const int stride = static_cast<int>(picture.width * channels);
    const std::uint8_t* r =
        channels == 4
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels->data(), pixels->size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels->data(), pixels->size(), stride);
    return r != nullptr;
}
#endif

// ----- JPEG XL -----

#ifdef ZEK_BENCH_HAVE_JXL
Bytes JxlEncode(const Picture& picture, int effort) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = picture.width;
    info.ysize = picture.height;
    info.bits_per_sample = 8;
    // JPEG XL counts alpha as an extra channel, not a colour channel. RGBA therefore becomes 3
    // colour channels plus 1 extra with 8 alpha bits, while the pixel format below still says 4
    // interleaved channels.
    info.num_color_channels = picture.channels == 1 ? 1 : 3;
    info.num_extra_channels = picture.channels == 4 ? 1 : 0;
    info.alpha_bits = picture.channels == 4 ? 8 : 0;
    // Lossless frames need this. Otherwise the encoder would convert the samples to its internal
    // XYB colour space, which does not keep them exactly.
    info.uses_original_profile = JXL_TRUE;
    JxlEncoderSetBasicInfo(encoder, &info);
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, picture.channels == 1 ? JXL_TRUE : JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder, &colour);
    // The settings object belongs to the encoder and is released by JxlEncoderDestroy, so it is
    // not freed separately.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort);
    const JxlPixelFormat format{picture.channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(settings, &format, picture.pixels.data(), picture.pixels.size());
    // Announces that no further frames follow. Without it the loop below could not reach
    // JXL_ENC_SUCCESS, since the encoder would still expect input.
    JxlEncoderCloseInput(encoder);
    Bytes out(1 << 16);
    std::uint8_t* next = out.data();
    std::size_t avail = out.size();
    JxlEncoderStatus status;
    // Doubles the buffer whenever the encoder runs out of room. The resize may move the storage,
    // so next is rebuilt from the byte count: with 65536 bytes used, the buffer grows to 131072
    // and avail becomes 65536.
    while ((status = JxlEncoderProcessOutput(encoder, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
        const std::size_t used = static_cast<std::size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        avail = out.size() - used;
    }
    // Cuts off the unused tail; the encoded size is taken from size(), so leftover capacity would
    // count as output.
    out.resize(static_cast<std::size_t>(next - out.data()));
    JxlEncoderDestroy(encoder);
    return status == JXL_ENC_SUCCESS ? out : Bytes{};
}

bool JxlDecode(const Picture& picture, const Bytes& bytes, std::vector<std::uint8_t>* pixels) {
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
    JxlDecoderCloseInput(decoder);
    const JxlPixelFormat format{picture.channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    pixels->resize(picture.pixels.size());
    bool ok = false;
    // The decoder works as a state machine. It first asks for an output buffer, then reports the
    // full image, and finally reports success; the loop answers each status until one arrives that
    // it does not handle.
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            JxlDecoderSetImageOutBuffer(decoder, &format, pixels->data(), pixels->size());
        } else if (status == JXL_DEC_FULL_IMAGE) {
            ok = true;
        } else {
            // Success counts only after a full image was seen. An error, or a request for more
            // input, ends the loop with false.
            ok = ok && status == JXL_DEC_SUCCESS;
            break;
        }
    }
    JxlDecoderDestroy(decoder);
    return ok;
}
#endif

// ----- the benchmarks -----

struct Codec {
    std::string name;
    // Encoders signal failure with an empty vector and decoders with false. Decoders size the
    // output vector themselves, so one vector can be reused for pictures of different sizes.
    std::function<Bytes(const Picture&)> encode;
    std::function<bool(const Picture&, const Bytes&, std::vector<std::uint8_t>*)> decode;
    bool exact = true; // decodes to the corpus's own sample layout
};

void RunEncode(benchmark::State& state, const Codec& codec) {
    std::uint64_t total = 0;
    for (auto _ : state) {
        // Reset on each pass so that the counter shows the size of one encoded corpus, however
        // many iterations run.
        total = 0;
        for (const Picture& picture : g_corpus) {
            total += codec.encode(picture).size();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(g_pixels * state.iterations()));
    state.counters["bytes"] = static_cast<double>(total);
    // The library multiplies an iteration-invariant rate by the iteration count and divides by the
    // time, so the value passed is for one pass. A 50 megapixel corpus encoded once in 2 s shows
    // 25.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(g_pixels) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void RunDecode(benchmark::State& state, const Codec& codec) {
    // Encoding and the check below run before the state loop and are not timed. The streams of the
    // whole corpus stay in memory for the timed passes.
    std::vector<Bytes> encoded;
    std::uint64_t total = 0;
    for (const Picture& picture : g_corpus) {
        encoded.push_back(codec.encode(picture));
        total += encoded.back().size();
    }
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < g_corpus.size(); ++i) {
        // For an exact codec the samples must match byte for byte. For the others only the
        // decoder's own success is checked, because their layout may differ from the corpus. A
        // failed encode also shows up here, as an empty stream that does not decode.
        if (!codec.decode(g_corpus[i], encoded[i], &pixels) ||
            (codec.exact && pixels != g_corpus[i].pixels)) {
            state.SkipWithError(("does not reproduce " + g_corpus[i].name).c_str());
            return;
        }
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < g_corpus.size(); ++i) {
            benchmark::DoNotOptimize(codec.decode(g_corpus[i], encoded[i], &pixels));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(g_pixels * state.iterations()));
    state.counters["bytes"] = static_cast<double>(total);
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(g_pixels) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<Codec> Codecs() {
    std::vector<Codec> codecs;
    const std::pair<const char*, std::int32_t> ours[] = {
        {"zek_gamma", VQBImageInfo::kGammaCodes},
        {"zek_huffman", VQBImageInfo::kHuffmanCodes},
        {"zek_arithmetic", VQBImageInfo::kArithmeticCodes}};
    for (const auto& [name, code] : ours) {
        // A plain copy for the lambdas, because C++17 does not allow capturing a structured
        // binding by name.
        const std::int32_t c = code;
        codecs.push_back({name, [c](const Picture& p) { return OurEncode(p, c); },
                          [c](const Picture& p, const Bytes& b, std::vector<std::uint8_t>* out) {
                              return OurDecode(p, c, b, out);
                          }});
    }
    for (const int level : {6, 9}) {
        codecs.push_back({"png_level" + std::to_string(level),
                          [level](const Picture& p) { return PngEncode(p, level); },
                          [](const Picture& p, const Bytes& b, std::vector<std::uint8_t>* out) {
                              // A PNG carries its own dimensions, so the corpus picture is not
                              // needed. The move replaces the caller's storage, so this decoder
                              // allocates a new pixel buffer on each call, and that is part of its
                              // time.
                              Picture decoded;
                              const bool ok = PngDecode(b, &decoded);
                              (void)p;
                              *out = std::move(decoded.pixels);
                              return ok;
                          }});
    }
#ifdef ZEK_BENCH_HAVE_WEBP
    // Not exact: grey pictures come back as RGB, so a comparison with the corpus samples would
    // fail on size alone.
    codecs.push_back({"webp_lossless", WebpEncode, WebpDecode, false});
#endif
#ifdef ZEK_BENCH_HAVE_JXL
    for (const int effort : {3, 7}) {
        // Effort is a matter for the encoder only, so both entries share one decoder.
        codecs.push_back({"jxl_effort" + std::to_string(effort),
                          [effort](const Picture& p) { return JxlEncode(p, effort); }, JxlDecode});
    }
#endif
    return codecs;
}

bool LoadCorpus(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // The comparison is case-sensitive, so a file ending in .PNG is passed over.
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order. Sorting gives the same sequence, and so the same
    // memory access pattern, on each run over the same folder.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f == nullptr) {
            continue;
        }
        Bytes bytes;
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fclose(f);
        Picture picture;
        picture.name = file.filename().string();
        // Files that cannot be opened or decoded are left out of both the corpus and the pixel
        // count, so the rates cover just the pictures that are really processed.
        if (PngDecode(bytes, &picture)) {
            g_pixels += static_cast<std::uint64_t>(picture.width) * picture.height;
            g_corpus.push_back(std::move(picture));
        }
    }
    return !g_corpus.empty();
}

} // namespace

int main(int argc, char** argv) {
    // Removes the library's own flags from argv, which is why argv[1] below can be taken as the
    // folder.
    benchmark::Initialize(&argc, argv);
    // Detects the processor types, so that our decoder runs its SSE family.
    rtwInitializeLibrary();
    const char* folder = argc > 1 ? argv[1] : std::getenv("ZEK_CODEC_CORPUS");
    if (folder == nullptr || !LoadCorpus(folder)) {
        std::fprintf(stderr, "usage: codec_bench [benchmark flags] CORPUS_FOLDER (PNG files)\n");
        return 2;
    }
    std::fprintf(stderr, "corpus: %zu pictures, %.1f megapixels\n", g_corpus.size(),
                 static_cast<double>(g_pixels) / 1e6);
    // Registration only stores the functions; they run later, inside RunSpecifiedBenchmarks. Each
    // lambda copies its codec because the vector returned by Codecs() is gone by then.
    for (const Codec& codec : Codecs()) {
        benchmark::RegisterBenchmark(("encode/" + codec.name).c_str(),
                                     [codec](benchmark::State& s) { RunEncode(s, codec); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        // With a fixed count the library does not search for a suitable one by calling the
        // function again, which would repeat RunDecode's untimed encoding and check of the whole
        // corpus.
        benchmark::RegisterBenchmark(("decode/" + codec.name).c_str(),
                                     [codec](benchmark::State& s) { RunDecode(s, codec); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
