#pragma once
// What every worker thread of the renderer and the codec runs first and last. Such
// threads do floating-point and SSE work for the library but keep no task record.

// Sets up the floating-point unit of the calling thread: the x87 unit to its
// default state (exceptions masked, 64-bit precision, round to nearest) and, when
// RTW_PROCESSOR_SSE is enabled, the SSE rounding control to round-to-nearest,
// keeping the other SSE control bits. Also the set-up of every outermost task start.
void rtwTaskBeginHook();

// Counterpart of rtwTaskBeginHook, called last on a worker thread; nothing to undo.
void rtwTaskEndHook();
