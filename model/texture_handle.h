#pragma once
// Texture handles: the 32-bit words by which surface records refer to pictures.
// A surface record is a fixed 72-byte file record, so it cannot hold a 64-bit
// pointer; it holds a handle that this process-wide table resolves. Handles are
// never reused, so a handle whose picture was released resolves to null instead
// of to a stranger's picture. Any thread may use the table; resolving takes no lock.
#include <cstdint>

struct ZEKImageInfo;

// The handle of a picture, registering it on first use. 0 for null.
std::uint32_t E3DGetTextureHandle(const ZEKImageInfo* picture);
// The picture of a handle; null for 0, an unknown or a released handle.
ZEKImageInfo* E3DResolveTextureHandle(std::uint32_t handle);
// Forgets a picture's handle (its owner is releasing it). Null does nothing.
void E3DReleaseTextureHandle(const ZEKImageInfo* picture);
