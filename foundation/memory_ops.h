#pragma once
// The library's byte fill and overlap-safe copy. Every subsystem that fills or
// moves raw memory calls these; the heap uses them for zero-filled blocks and for
// moving a block on reallocation.
//
// Both routines pick their family from the enabled processor types: with
// RTW_PROCESSOR_SSE, runs of 128 bytes or more are written with 16-byte
// non-temporal stores (they bypass the cache, which suits large blocks that are
// not read back at once); otherwise, and for shorter runs, they work in 8-byte
// steps. The bytes written are the same on every path.
#include <cstddef>
#include <cstdint>

// Sets `n` bytes at `destination` to `value`. n == 0 writes nothing (and then
// `destination` may be null). The caller owns the memory and guarantees that all
// n bytes are writable.
void kbxFillMemory(void* destination, std::uint8_t value, std::size_t n);

// Copies `n` bytes from `source` to `destination`; the two ranges may overlap in
// either direction (the copy runs backward when the destination lies above the
// source). Equal addresses or n == 0 copy nothing. Both ranges must be valid for
// n bytes.
void kbxMoveMemory(void* destination, const void* source, std::size_t n);
