#pragma once
// The reader of Windows bitmap files (.bmp) with the 40-byte information header and
// no compression, at 1, 4, 8, 16 (5:5:5), 24 or 32 bits per pixel.
//
//   file header, 14 bytes:  "BM" | file size u32 | reserved u16 = 0 | reserved u16 = 0 |
//                           pixel-data offset u32 (at least 54)
//   information header, 40: size u32 = 40 | width i32 | height i32 (> 0: bottom row
//                           first, < 0: top row first) | planes u16 | bit count u16 |
//                           compression u32 = 0 | image size u32 | x, y pixels per
//                           metre i32 | colours used u32 | colours important u32
//   palette (1 to 8 bits):  2^bits entries, or the colours used when nonzero and
//                           not larger: blue, green, red, 0
//   pixels, at the offset:  rows of ((bits x width + 31) / 32) x 4 bytes
#include <cstdint>

#include "foundation/error.h"
#include "graphics/image_info.h"

class KBXFileObject;

// Reads a bitmap from the current position of `file` (borrowed) into a new full
// image (`*image`, owned by the caller, rows seen top row first; format 0x01000001
// with the file's palette up to 8 bits, 2 for exactly 256 grey entries (i, i, i),
// else 1). Pixel rows are read until the first short read. Returns 0, or 1
// (`*image` null) for anything else: another header, compression or bit count, a
// palette cut short, a width below 1 or a height of 0, more than the imaging
// service's pixel limit, pixel rows that the file cannot hold (only the padding of
// the last row may be missing), or no memory. Hostile files are safe.
[[nodiscard]] KBXError ReadBitmapImage(KBXFileObject* file, ZEKImageInfo** image);
