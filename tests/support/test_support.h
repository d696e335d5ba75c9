#pragma once
// Shared test helpers: both routine families, and capture of library diagnostics.
#include <cstdint>
#include <string>

#include "graphics/processor.h"

namespace zektest {

// The two processor masks every routine runs under: the plain family and the
// SSE family (with its MMX-named integer paths).
inline constexpr std::uint32_t kPlainMask = 0;
inline constexpr std::uint32_t kSseMask = RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE;
inline constexpr std::uint32_t kProcessorMasks[] = {kPlainMask, kSseMask};

// "plain" or "sse", for test names.
std::string MaskName(std::uint32_t mask);

// Sets the enabled processor-type mask for its lifetime.
class ProcessorMaskScope {
public:
    explicit ProcessorMaskScope(std::uint32_t mask);
    ~ProcessorMaskScope();
    ProcessorMaskScope(const ProcessorMaskScope&) = delete;
    ProcessorMaskScope& operator=(const ProcessorMaskScope&) = delete;

private:
    std::uint32_t saved_;
};

// Collects what the library sends to the trace hook (or the debugger output)
// while it lives.
class TraceCapture {
public:
    enum class Channel { Trace, DebugOutput };
    explicit TraceCapture(Channel channel = Channel::Trace);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    static void Sink(void* context, const char* text);
    Channel channel_;
    std::string text_;
};

} // namespace zektest
