#pragma once
// The per-block routines of the lossless decoder: reconstruction of a decoded block
// (channel step, horizontal and vertical integration) and the restore routines that
// write a reconstructed block into a picture. Both come as twins with the same
// signatures and results: the plain family (`...Plain`) and the SSE2 family
// (`...Sse`, which also serves the MMX processor type). KAPRADecoder picks one family
// per frame from rtwGetEnabledProcessorType().
//
// Block buffer: `channels` planes of s x s bytes (plane c at c * s * s, row y of a
// plane at y * s). All arithmetic is on bytes modulo 256.
//
// Operation code of a block (one byte):
//
//   bit  7 6 5 4 3 2 1 0
//        k k o o c c c c     k: prediction kind (bit 6: horizontal integration;
//                               vertical integration always runs)
//                            o: scan order 0..3
//                            c: channel step (5, 6, 7, 9, 10, 11, 13, 14, 15; else none)
#include <cstdint>

// One block's reconstruction (the inverse of the encoder's prediction):
// 1. channel step `op & 0x0F` on planes 0..2 (5: P1 += P0, 6: P2 += P0, 7: both;
//    9: P0 += P1, 10: P2 += P1, 11: both; 13: P0 += P2, 14: P1 += P2, 15: both);
// 2. with `op & 0x40` every row becomes its running sum from the left, starting at
//    column[c * s + y]; column then receives the last value of every row (always);
// 3. every plane is integrated downwards, starting from row[c * s ...]; row then
//    receives each plane's last row.
// `column` holds channels * s bytes, `row` channels * s bytes (this block column's
// part of the row buffer). s is a power of two from 2 to 256.
using KAPRAReconstructFunc = void (*)(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                                      std::uint32_t op, std::uint8_t* column, std::uint8_t* row);

// Writes the top-left `width` x `height` pixels of a reconstructed block (planes as
// above, s bytes per plane row) to `destination`, rows `stride` bytes apart (negative
// strides walk upwards). The caller guarantees that the block holds every plane the
// routine reads.
using KAPRARestoreFunc = void (*)(std::uint8_t* destination, std::int32_t stride,
                                  const std::uint8_t* planes, std::uint32_t s, std::uint32_t width,
                                  std::uint32_t height);

namespace codec::detail {

void ReconstructBlockPlain(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                           std::uint32_t op, std::uint8_t* column, std::uint8_t* row);
void ReconstructBlockSse(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                         std::uint32_t op, std::uint8_t* column, std::uint8_t* row);

// The restore routines, one per destination kind:
//   8 bits    d = P0                                   (1 plane, always stores)
//   16 bits   d = P0 & 0x1F | P1 << 5 & 0x3E0 | P2 << 10 & 0x7C00   (3 planes, stores)
//   24 bits   bytes 0..2 = P0..P2, or += with Add        (3 planes)
//   32 RGB    bytes 0..2 = P0..P2, byte 3 kept, or +=    (3 planes)
//   32 RGBA   bytes 0..3 = P0..P3, or +=                 (4 planes)
#define KAPRA_RESTORE_ROUTINES(Family)                                                             \
    void RestoreStore8##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,    \
                               std::uint32_t, std::uint32_t);                                      \
    void RestoreStore16##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,   \
                                std::uint32_t, std::uint32_t);                                     \
    void RestoreStore24##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,   \
                                std::uint32_t, std::uint32_t);                                     \
    void RestoreAdd24##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,     \
                              std::uint32_t, std::uint32_t);                                       \
    void RestoreStore32Rgb##Family(std::uint8_t*, std::int32_t, const std::uint8_t*,               \
                                   std::uint32_t, std::uint32_t, std::uint32_t);                   \
    void RestoreAdd32Rgb##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t,  \
                                 std::uint32_t, std::uint32_t);                                    \
    void RestoreStore32Rgba##Family(std::uint8_t*, std::int32_t, const std::uint8_t*,              \
                                    std::uint32_t, std::uint32_t, std::uint32_t);                  \
    void RestoreAdd32Rgba##Family(std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint32_t, \
                                  std::uint32_t, std::uint32_t);

KAPRA_RESTORE_ROUTINES(Plain)
KAPRA_RESTORE_ROUTINES(Sse)

#undef KAPRA_RESTORE_ROUTINES

} // namespace codec::detail
