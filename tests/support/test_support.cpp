/*
 * Scope objects here change a library setting in the constructor and undo it in the destructor:
 * one for the enabled processor types, one for the sink that receives diagnostic text.
 */
#include "tests/support/test_support.h"

#include "platform/diagnostics.h"

namespace zektest {

std::string MaskName(std::uint32_t mask) {
    return (mask & RTW_PROCESSOR_SSE) != 0 ? "sse" : "plain";
}

ProcessorMaskScope::ProcessorMaskScope(std::uint32_t mask) : saved_(rtwGetEnabledProcessorType()) {
    // Clears every bit first, so `mask` replaces the enabled set; 0 leaves all off.
    rtwDisableProcessorType(0xFFFFFFFFu);
    if (mask != 0) {
        rtwEnableProcessorType(mask);
    }
}

ProcessorMaskScope::~ProcessorMaskScope() {
    rtwDisableProcessorType(0xFFFFFFFFu);
    if (saved_ != 0) {
        rtwEnableProcessorType(saved_);
    }
}

TraceCapture::TraceCapture(Channel channel) : channel_(channel) {
    if (channel_ == Channel::Trace) {
        platform::SetTraceSink(&TraceCapture::Sink, this);
    } else {
        platform::SetDebugOutputSink(&TraceCapture::Sink, this);
    }
}

TraceCapture::~TraceCapture() {
    if (channel_ == Channel::Trace) {
        platform::SetTraceSink(nullptr, nullptr);
    } else {
        platform::SetDebugOutputSink(nullptr, nullptr);
    }
}

// `context` is the TraceCapture given at registration, so the sink must be unhooked before that
// object goes.
void TraceCapture::Sink(void* context, const char* text) {
    static_cast<TraceCapture*>(context)->text_ += text;
}

} // namespace zektest
