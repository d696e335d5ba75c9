#pragma once
// The "surface" element of a Shade export: the attribute values of a surface record
// and its embedded run-length-encoded picture.
//
//   <surface>
//     <aux no_shading="0"/>            shaded, one-sided (absent: flags stay 0)
//     <base_color rgb="r g b"/>        0..1 each -> additive colour 0x00RRGGBB
//     <diffuse_value float="x"/> ...   0..1 -> x * 256 rounded
//     <unknown><pixels>
//       <rect rectangle="a b rows columns"/>
//       <rle size="bytes">hex bytes</rle>
//     </pixels></unknown>
//   </surface>
//
// Run-length packets: a control byte c, n = (c & 127) + 1; with bit 7 one pixel of
// 4 bytes repeated n times, otherwise n pixels of 4 bytes each. A pixel's bytes are
// alpha, red, green, blue.
#include <cstdint>

#include "model/surface_attribute.h"

class EDescription;
class ZEKImage;

// Reads flags, colours and intensities of `surface` into `record` (all zero and an
// additive colour of 0xFFFFFF first). Items whose numbers are malformed are
// skipped. The picture is left to the functions below.
void ReadShadeSurface(const EDescription& surface, E3DSurfaceAttribute& record);

// Where a surface's picture comes from.
struct ShadePictureSource {
    const EDescription* rle = nullptr; // the "rle" element, or null (no bytes)
    std::int32_t rows = 0;             // as written; below 1 makes a 1-pixel picture
    std::int32_t columns = 0;
};

// The pixels a picture of that source occupies (each side at least 1).
std::uint64_t ShadePicturePixels(const ShadePictureSource& source);

// Finds the first "unknown" child of `surface` whose "pixels" has a "rect" with
// four numbers and whose picture takes at most `pixelBudget` pixels. False when
// there is none.
bool FindShadePicture(const EDescription& surface, std::uint64_t pixelBudget,
                      ShadePictureSource& source);

// Makes the picture: 32 bits per pixel, format 1 (0x04000001 when any alpha byte
// differs from 255), the first decoded row as the bottom row. Pixels the bytes do
// not reach stay as created. Returns a new image the caller owns, or null when it
// cannot be created. Hostile text is safe.
ZEKImage* DecodeShadePicture(const ShadePictureSource& source);
