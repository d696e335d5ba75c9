#pragma once
// The model file (".mdf"): a record container (codec/nlc_file.h) of file kind
// 0x03001200 whose top-level records hold a polygon model. Read and written by
// E3DPolygonModel::ReadModelFile / WriteModelFile and the record slots of the
// model classes. Little-endian; a counted name is uint32 L + L UTF-16LE units; a
// name inside attribute or primitive data is zero-terminated UTF-16LE at a byte
// offset from the start of that record's data.
//
//   "texture "  "txt_name": N, N counted names; then N x "txtimage": a complete
//               raster image file each
//   "surface "  "surfname": M, M counted names; then M x "surfattr":
//               +0  72-byte E3DSurfaceAttribute (texture slots: name offsets, 0 none)
//               +72 zero-terminated texture names
//   "model   "  "vertexes": count x 16 bytes (x, y, z, w float32)
//               "normals ": the same
//               "primitiv": P, then P x (uint32 S, S bytes):
//               +0 kind | +4 surface name offset | +8 vertex count n | +12 0
//               polygon +16: n x (vertex index, normal index, u, v)   (n+1) x 16
//               plane   +16: origin, direction 1, direction 2, 2 x float32     36
//               sprite  +16: position, size, 4 x float32, texture name offset  44
//               then the names (sprite texture first, then surface)
//   "bonjoint"  J, J bone trees: L, name, pivot 3 x float32, vertex start, V,
//               V x float32, normal start, K, K x float32, C, C children
//   "portion "  Q, Q x (counted name, first primitive, primitive count)
//
// A reader meets the records in this order; "texture " must come before "surface "
// and that before "model   " because names are resolved against what was read.
// Unknown top-level records are skipped.
#include "foundation/error.h"

class E3DPolygonModel;
class KBXFileObject;
class ZEKImage;

// Writes a texture's picture as a complete raster image file into the container
// record the file object is positioned in (entropy code 0, flags 0, no encoder
// parameters). Returns 0 or the writer's failure; kbxErrorGeneral for no image.
[[nodiscard]] KBXError E3DWriteTextureImage(KBXFileObject* file, ZEKImage* image);

// Saves a model to `path` without risking the file already there: the model is
// written into memory, then into a new file beside the target (same folder,
// temporary name), and only when every byte went out is that file renamed over the
// target. On any failure the temporary file is removed and the old target is left
// untouched. Returns 0, the model writer's message, or kbxErrorGeneral when the
// new file cannot be written or renamed.
[[nodiscard]] KBXError E3DSaveModelFile(E3DPolygonModel& model, const char* path);
