// Image routines: FillImage against memset, pixel conversions, and the drawing
// context's transfers, each family beside the other.
#include <benchmark/benchmark.h>

#include <cstring>

#include "graphics/image_info.h"
#include "graphics/processor.h"
#include "render/draw_context.h"
#include "render/frame_presentation.h"

namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kSse = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;

class MaskScope {
public:
    // Saves the mask, then clears all types before enabling the requested ones, so the benchmark
    // runs with that mask alone. kPlain is 0 and leaves everything disabled.
    explicit MaskScope(std::uint32_t mask) : saved_(rtwGetEnabledProcessorType()) {
        rtwDisableProcessorType(0xFFFFFFFFu);
        if (mask != 0) {
            rtwEnableProcessorType(mask);
        }
    }
    ~MaskScope() {
        rtwDisableProcessorType(0xFFFFFFFFu);
        if (saved_ != 0) {
            rtwEnableProcessorType(saved_);
        }
    }

private:
    std::uint32_t saved_;
};

// Owns the buffer it creates and deletes it in the destructor, so it must not be copied.
struct Image {
    ZEKImageInfo* info;
    Image(std::uint32_t format, std::int32_t bits)
        : info(CreateImageBuffer(format, kWidth, kHeight, bits, 0)) {
        for (std::int32_t y = 0; y < kHeight; ++y) {
            for (std::int32_t i = 0; i < info->stride; ++i) {
                // Fills the full stride, padding included, with a pattern that differs from byte
                // to byte and wraps at 256: y = 1 and i = 40 give 281, stored as 25. The blends
                // thus see varied samples.
                info->pixels[static_cast<std::ptrdiff_t>(y) * info->stride + i] =
                    static_cast<std::uint8_t>(i * 7 + y);
            }
        }
    }
    ~Image() { static_cast<void>(DeleteImageBuffer(info)); }
};

void Memset(benchmark::State& state) {
    Image img(1, 32);
    // The same byte count as in Fill, so the two throughputs compare directly.
    const std::size_t bytes = static_cast<std::size_t>(img.info->stride) * kHeight;
    for (auto _ : state) {
        std::memset(img.info->pixels, 0x7F, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(Memset);

void Fill(benchmark::State& state, std::uint32_t mask) {
    // Comes before the image so that the mask is restored only after the image is deleted.
    MaskScope scope(mask);
    Image img(1, 32);
    const std::size_t bytes = static_cast<std::size_t>(img.info->stride) * kHeight;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FillImage(img.info, 0x7F000000));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(Fill, plain, kPlain);
BENCHMARK_CAPTURE(Fill, sse, kSse);

void Convert(benchmark::State& state, std::int32_t fromBits, std::int32_t toBits) {
    // No mask is set here, so the conversion runs with whatever processor types are enabled.
    Image src(1, fromBits);
    Image dst(1, toBits);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertImagePixels(dst.info, src.info));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    // A frame has 1920 * 1080 = 2,073,600 pixels, so each iteration adds 2.0736. kIsRate only
    // divides by the time, so the iteration count is multiplied in here.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                           benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(Convert, from24to32, 24, 32);
BENCHMARK_CAPTURE(Convert, from32to16, 32, 16);

void Transfer(benchmark::State& state, std::uint32_t mask, std::uint32_t sourceFormat,
              std::int32_t transparency) {
    MaskScope scope(mask);
    Image src(sourceFormat, 32);
    Image dst(1, 32);
    ZEKDrawingContext* dc = CreateDrawingContext();
    // The target is set once, outside the timed loop, and stays in place for all passes.
    static_cast<void>(dc->ops.SetTarget(dc, dst.info, nullptr, nullptr));
    // Zero-initialised, so apart from the source and the transparency the fields keep the value 0.
    ZEKDrawImageBlock block{};
    block.source = src.info;
    block.transparency = transparency;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dc->ops.DrawImage(dc, &block));
        // Finishing belongs to the measured work: each pass draws the picture and completes it
        // before the next one starts.
        benchmark::DoNotOptimize(dc->ops.FinishImage(dc));
        benchmark::ClobberMemory();
    }
    // The context is released while the target and source images still exist; they are deleted
    // when the function returns.
    static_cast<void>(dc->ops.ReleaseDrawingContext(dc));
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                           benchmark::Counter::kIsRate);
}
// Each case runs once per family. The copy and blend pairs differ only in transparency, while the
// last pair changes the source format and leaves the target's as it is.
BENCHMARK_CAPTURE(Transfer, copy_plain, kPlain, 1, 0);
BENCHMARK_CAPTURE(Transfer, copy_sse, kSse, 1, 0);
BENCHMARK_CAPTURE(Transfer, blend_plain, kPlain, 1, 100);
BENCHMARK_CAPTURE(Transfer, blend_sse, kSse, 1, 100);
BENCHMARK_CAPTURE(Transfer, alpha_over_plain, kPlain, 0x04000001, 0);
BENCHMARK_CAPTURE(Transfer, alpha_over_sse, kSse, 0x04000001, 0);

} // namespace

BENCHMARK_MAIN();
