/*
 * Passes each text to the callback installed for its outlet, and falls back to stderr or silence
 * when there is none. Both outlets share one routine and differ only in their global sink.
 */
#include "platform/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct Sink {
    TextSink sink = nullptr;
    void* context = nullptr;
};
Sink g_debugOutput;
Sink g_trace;

// The environment is read once, at the first text that finds no sink; later changes have no
// effect.
bool TraceEnabledByEnvironment() {
    static const bool enabled = [] {
        const char* v = std::getenv("ZEK_TRACE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

void Emit(const Sink& s, const char* text) {
    if (text == nullptr) {
        return;
    }
    if (s.sink != nullptr) {
        s.sink(s.context, text);
    } else if (TraceEnabledByEnvironment()) {
        std::fputs(text, stderr);
    }
}

} // namespace

void OutputDebugText(const char* text) { Emit(g_debugOutput, text); }
void Trace(const char* text) { Emit(g_trace, text); }
void SetDebugOutputSink(TextSink sink, void* context) { g_debugOutput = {sink, context}; }
void SetTraceSink(TextSink sink, void* context) { g_trace = {sink, context}; }

} // namespace platform
