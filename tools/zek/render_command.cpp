// zek render: one frame of a model's default view (or of N frames, timed) as PNG.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/error.h"
#include "tools/zek/cli.h"
#include "tools/zek/picture_output.h"
#include "viewer/core/model_view.h"
#include "viewer/core/open_model.h"

namespace zekcli {
namespace {

// Frames timed are limited so a mistyped count cannot run for hours.
constexpr std::int64_t kMaxFrames = 100000;
// A drawing area larger than this in either direction is refused as bad usage.
constexpr std::int64_t kMaxSide = 16384;

// Splits at the first x of either case, so 640x480 and 640X480 both work. Limits are checked on
// the 64-bit values before narrowing, and the outputs are set only on success, leaving the
// caller's values alone on bad input.
bool ParseSize(const std::string& text, std::int32_t* width, std::int32_t* height) {
    const std::size_t x = text.find_first_of("xX");
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (x == std::string::npos || !ParseInt(text.substr(0, x), &w) ||
        !ParseInt(text.substr(x + 1), &h) || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        return false;
    }
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
    return true;
}

bool ParseRotation(const std::string& text, double degrees[3]) {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        // The first two parts must be followed by a comma and the third must not: 1,2 fails at the
        // second part and 1,2,3,4 at the third. On failure, parts already parsed stay in degrees,
        // so the caller must not use them.
        if ((i < 2) != (comma != std::string::npos)) {
            return false;
        }
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseReal(part, &degrees[i]) || degrees[i] < -1e6 || degrees[i] > 1e6) {
            return false;
        }
        // After the last part this wraps round to 0, but the loop has ended and start is not read
        // again.
        start = comma + 1;
    }
    return true;
}

} // namespace

// Every option is checked before the view is created, so a usage mistake costs no setup and writes
// no file. After that the order is fixed: create the view, open the model into it, turn it,
// render, then save the frame.
int RunRender(const std::vector<std::string>& args) {
    const Arguments a(args, {"-o", "--size", "--rotate", "--flags", "--threads", "--frames"},
                      {"--no-sse", "--x-frames"});
    if (!a.ok()) {
        return UsageFailure(a.error());
    }
    if (a.positional().size() != 1) {
        return UsageFailure("render takes one model");
    }
    const auto out = a.Value("-o");
    if (!out) {
        return UsageFailure("render needs -o OUT.png");
    }

    ViewSettings settings;
    // An absent option skips the parser through the && and keeps the default from ViewSettings.
    if (const auto v = a.Value("--size"); v && !ParseSize(*v, &settings.width, &settings.height)) {
        return UsageFailure("bad --size '" + *v + "' (WxH)");
    }
    double degrees[3] = {0.0, 0.0, 0.0};
    if (const auto v = a.Value("--rotate"); v && !ParseRotation(*v, degrees)) {
        return UsageFailure("bad --rotate '" + *v + "' (X,Y,Z in degrees)");
    }
    std::int64_t n = 0;
    if (const auto v = a.Value("--flags")) {
        // The value is parsed as 64 bits so that the full unsigned 32-bit range is accepted and
        // anything beyond it is refused, not cut off.
        if (!ParseInt(*v, &n) || n < 0 || n > 0xFFFFFFFFLL) {
            return UsageFailure("bad --flags '" + *v + "'");
        }
        settings.renderingFlags = static_cast<std::uint32_t>(n);
    }
    if (const auto v = a.Value("--threads")) {
        if (!ParseInt(*v, &n) || n < 0 || n > 2) {
            return UsageFailure("bad --threads '" + *v + "' (0 automatic, 1 or 2)");
        }
        settings.processorCount = static_cast<std::uint32_t>(n);
    }
    settings.sseAcceleration = !a.Has("--no-sse");
    // 0 stands for an absent --frames: one frame is still rendered, but no timing line is printed.
    std::int64_t frames = 0;
    if (const auto v = a.Value("--frames")) {
        if (!ParseInt(*v, &frames) || frames < 1 || frames > kMaxFrames) {
            return UsageFailure("bad --frames '" + *v + "'");
        }
    }
    ModelOpenOptions options;
    options.xFrames = a.Has("--x-frames");

    ModelView view;
    if (const KBXError e = view.Create(settings); e != kbxErrorSuccess) {
        return Fail(kbxGetErrorMessage(e));
    }
    // The message of a failed open has already reached stderr through the
    // user-interface hook, as the viewer shows it in a message box.
    if (!OpenModelFile(view, a.positional()[0].c_str(), options)) {
        return kExitFailure;
    }
    // Three drags: vertical for x, horizontal for y, horizontal with Shift for z.
    view.TurnObject(0.0, -degrees[0], false);
    // The turns are applied in the order x, y, z. Rotations about different axes do not commute in
    // general, so reordering these calls would change the picture for the same --rotate.
    view.TurnObject(-degrees[1], 0.0, false);
    view.TurnObject(-degrees[2], 0.0, true);

    std::vector<double> times;
    const std::int64_t count = std::max<std::int64_t>(frames, 1);
    for (std::int64_t i = 0; i < count; ++i) {
        // Only RenderFrame lies between the two clock readings; loading and PNG writing are not
        // counted. steady_clock does not jump when the system time is changed.
        const auto t0 = std::chrono::steady_clock::now();
        const KBXError e = view.RenderFrame();
        const auto t1 = std::chrono::steady_clock::now();
        if (e != kbxErrorSuccess) {
            return Fail(kbxGetErrorMessage(e));
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // With several frames, the picture saved is the one left by the last RenderFrame.
    const std::string written = WritePng(out->c_str(), view.GetFrameImage());
    if (!written.empty()) {
        return Fail(written);
    }
    if (frames > 0) {
        // Sorting puts the minimum first and the maximum last, and gives the median from the
        // middle: 1, 3, 5 gives 3, and 1, 2, 3, 4 gives (2 + 3) * 0.5 = 2.5. At least one time
        // exists, because every pass of the loop that did not return added one.
        std::sort(times.begin(), times.end());
        const std::size_t m = times.size();
        const double median = m % 2 == 1 ? times[m / 2] : (times[m / 2 - 1] + times[m / 2]) * 0.5;
        std::printf("ms/frame: median %.3f  min %.3f  max %.3f  (%zu frames)\n", median,
                    times.front(), times.back(), m);
    }
    return kExitSuccess;
}

} // namespace zekcli
