#pragma once
// Two text outlets for library diagnostics, never the user:
//  - the debugger output, which receives the heap's unreleased-block dumps;
//  - the trace hook, which receives complaints (invalid pointers, malformed files).
// By default both are silent, unless the environment variable ZEK_TRACE is "1",
// in which case they go to stderr. Tests install capturing sinks.

namespace platform {

using TextSink = void (*)(void* context, const char* text);

void OutputDebugText(const char* text);
void Trace(const char* text);

// Replaces a sink; nullptr restores the default. Returns nothing; not thread-safe
// against concurrent output, so tests set sinks while nothing else runs.
void SetDebugOutputSink(TextSink sink, void* context);
void SetTraceSink(TextSink sink, void* context);

} // namespace platform
