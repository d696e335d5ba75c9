#pragma once
// The two routine families behind kbxFillMemory and kbxMoveMemory. Same
// signatures and results as the dispatching functions; memory_ops.cpp picks one
// from the processor mask. Exposed here for the tests and benchmarks that run
// each family on its own.
#include <cstddef>
#include <cstdint>

namespace foundation::detail {

// Plain family: 8-byte steps after aligning the destination to 4, bytes for the tail.
void FillMemoryPlain(void* destination, std::uint8_t value, std::size_t n);
void MoveMemoryPlain(void* destination, const void* source, std::size_t n);

// SSE family: from 128 bytes on, 16-byte non-temporal stores after aligning the
// destination to 16, then a store fence; shorter runs take the plain steps.
void FillMemorySse(void* destination, std::uint8_t value, std::size_t n);
void MoveMemorySse(void* destination, const void* source, std::size_t n);

// Runs from this length on take the non-temporal path of the SSE family.
inline constexpr std::size_t kStreamingThreshold = 128;

} // namespace foundation::detail
