/*
 * Converts the file header and the image information header between struct values and their byte
 * forms, one field at a time at fixed offsets. Reading and writing use the same offsets, so a
 * layout change has to be made in both functions of a pair. No length or value is checked here:
 * the caller supplies kSize bytes and judges versions and ranges itself.
 */
#include "codec/vqb_records.h"

#include "codec/detail/little_endian.h"

using codec::detail::LoadLittle32;
using codec::detail::LoadLittle64;
using codec::detail::StoreLittle32;
using codec::detail::StoreLittle64;

VQBFileHeader VQBFileHeader::FromBytes(const std::uint8_t* bytes) {
    VQBFileHeader h;
    h.version = LoadLittle32(bytes + 0);
    h.contents = LoadLittle32(bytes + 4);
    h.keyFrameInterval = LoadLittle32(bytes + 8);
    h.frameCount = LoadLittle32(bytes + 12);
    h.totalTime = LoadLittle32(bytes + 16);
    return h;
}

void VQBFileHeader::ToBytes(std::uint8_t* bytes) const {
    StoreLittle32(bytes + 0, version);
    StoreLittle32(bytes + 4, contents);
    StoreLittle32(bytes + 8, keyFrameInterval);
    StoreLittle32(bytes + 12, frameCount);
    StoreLittle32(bytes + 16, totalTime);
}

// A plain memory copy would not do: nine 32-bit fields come before the 64-bit quantisation, which
// puts it at byte 36 of the record, while a compiler that aligns it to 8 bytes places it at 40 in
// the struct.
VQBImageInfo VQBImageInfo::FromBytes(const std::uint8_t* bytes) {
    VQBImageInfo i;
    i.version = LoadLittle32(bytes + 0);
    i.transformation = LoadLittle32(bytes + 4);
    // Signed fields are loaded as unsigned words and cast: the bytes FF FF FF FF become -1, which
    // is kGammaCodes.
    i.entropyCode = static_cast<std::int32_t>(LoadLittle32(bytes + 8));
    i.format = LoadLittle32(bytes + 12);
    i.width = static_cast<std::int32_t>(LoadLittle32(bytes + 16));
    i.height = static_cast<std::int32_t>(LoadLittle32(bytes + 20));
    i.bitsPerPixel = LoadLittle32(bytes + 24);
    i.keyColour = LoadLittle32(bytes + 28);
    i.sampling = LoadLittle32(bytes + 32);
    // Eight bytes wide, so it covers 36 to 43 and the next field starts at 44.
    i.quantisation = LoadLittle64(bytes + 36);
    i.bitAllotment[0] = LoadLittle32(bytes + 44);
    i.bitAllotment[1] = LoadLittle32(bytes + 48);
    i.blockingDegree = LoadLittle32(bytes + 52);
    i.lappedBlock = LoadLittle32(bytes + 56);
    i.frameTransformation = LoadLittle32(bytes + 60);
    i.frameDegree = LoadLittle32(bytes + 64);
    return i;
}

void VQBImageInfo::ToBytes(std::uint8_t* bytes) const {
    StoreLittle32(bytes + 0, version);
    StoreLittle32(bytes + 4, transformation);
    StoreLittle32(bytes + 8, static_cast<std::uint32_t>(entropyCode));
    StoreLittle32(bytes + 12, format);
    StoreLittle32(bytes + 16, static_cast<std::uint32_t>(width));
    StoreLittle32(bytes + 20, static_cast<std::uint32_t>(height));
    StoreLittle32(bytes + 24, bitsPerPixel);
    StoreLittle32(bytes + 28, keyColour);
    StoreLittle32(bytes + 32, sampling);
    StoreLittle64(bytes + 36, quantisation);
    StoreLittle32(bytes + 44, bitAllotment[0]);
    StoreLittle32(bytes + 48, bitAllotment[1]);
    StoreLittle32(bytes + 52, blockingDegree);
    StoreLittle32(bytes + 56, lappedBlock);
    StoreLittle32(bytes + 60, frameTransformation);
    // The last field ends at byte 68, which is kSize.
    StoreLittle32(bytes + 64, frameDegree);
}
