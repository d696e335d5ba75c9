#pragma once
// E3DSurfaceAttribute: the 72-byte surface record. It is stored byte for byte in
// model files, so every member is one 32-bit word at a fixed offset:
//
//   0 flags          4 reserved1      8 multiply colour 12 add colour
//  16 slot 0        20 slot 1        24 slot 2         28 slot 3
//  32 slot 4        36 slot 5        40 reserved2      44 emission weight
//  48 ambient       52 diffuse       56 specular       60 reserved3
//  64 transparency  68 transparency depth
//
// Texture slots hold a texture handle (model/texture_handle.h; 0 = none), never a
// pointer, so the record keeps its 32-bit words on every platform. Which slots are
// textures depends on the layout: with kSurfaceReflectionMap or kSurfaceEnvironmentMap
// all six are; otherwise slots 0, 1, 4, 5 are and slot 2 holds the switch distance
// (float) and slot 3 the reduction scale (integer).
#include <bit>
#include <cstddef>
#include <cstdint>

struct ZEKImageInfo;

// Flag bits of E3DSurfaceAttribute::flags.
enum : std::uint32_t {
    kSurfaceShadingMask = 0x000000FF,    // 0: no shading; the dialog stores 2
    kSurfaceTiling = 0x00000100,         // texture tiling
    kSurfaceTrimming = 0x00000200,       // texture trimming
    kSurfaceInterpolation = 0x00000400,  // texture interpolation (smoothing)
    kSurfaceTextureMapping = 0x00001000, // texture mapping (slots 0/1/4/5 textures)
    kSurfaceReflectionMap = 0x00002000,  // six-texture layout, the surface's own six
    kSurfaceEnvironmentMap = 0x00004000, // six-texture layout, the renderer's shared six
    kSurfaceOneSided = 0x00010000,       // single-sided polygons
    kSurfaceNoDepthBuffer = 0x00020000,  // drawn without depth test or write
};

struct E3DSurfaceAttribute {
    std::uint32_t flags;
    std::uint32_t reserved1;        // kept as read
    std::uint32_t multiplyColour;   // 0x00RRGGBB
    std::uint32_t addColour;        // 0x00RRGGBB
    std::uint32_t slot[6];          // texture handles or, in slots 2 and 3, values
    std::uint32_t reserved2;        // the dialog puts 0
    std::int32_t emissionWeight;    // 0..256
    std::int32_t ambient;           // -512..512
    std::int32_t diffuse;           // -1024..1024
    std::int32_t specular;          // -1024..1024
    std::uint32_t reserved3;        // the dialog puts 0
    std::int32_t transparency;      // 0..256
    std::int32_t transparencyDepth; // -1024..1024

    // True in the six-texture layout (reflection or environment mapping).
    bool HasSixTextures() const {
        return (flags & (kSurfaceReflectionMap | kSurfaceEnvironmentMap)) != 0;
    }
    // True when `index` (0..5) is a texture slot in this record's layout.
    bool IsTextureSlot(int index) const { return HasSixTextures() || (index != 2 && index != 3); }
    // True when the model file keeps texture names for this record (bits 12-14).
    bool StoresTextureNames() const {
        return (flags &
                (kSurfaceTextureMapping | kSurfaceReflectionMap | kSurfaceEnvironmentMap)) != 0;
    }
    // Slot 2 as the switch distance and slot 3 as the reduction scale.
    float GetSwitchDistance() const { return std::bit_cast<float>(slot[2]); }
    void SetSwitchDistance(float z) { slot[2] = std::bit_cast<std::uint32_t>(z); }
    std::int32_t GetReductionScale() const { return static_cast<std::int32_t>(slot[3]); }
    void SetReductionScale(std::int32_t k) { slot[3] = static_cast<std::uint32_t>(k); }
    // The picture in a slot (null for none or a released texture). Callers check
    // IsTextureSlot first: a value slot is not a texture.
    ZEKImageInfo* GetTexture(int index) const;
    // Puts a picture (or null) into a slot as its handle.
    void SetTexture(int index, const ZEKImageInfo* picture);
};

static_assert(sizeof(E3DSurfaceAttribute) == 72, "stored byte for byte in model files");
static_assert(offsetof(E3DSurfaceAttribute, flags) == 0);
static_assert(offsetof(E3DSurfaceAttribute, reserved1) == 4);
static_assert(offsetof(E3DSurfaceAttribute, multiplyColour) == 8);
static_assert(offsetof(E3DSurfaceAttribute, addColour) == 12);
static_assert(offsetof(E3DSurfaceAttribute, slot) == 16);
static_assert(offsetof(E3DSurfaceAttribute, reserved2) == 40);
static_assert(offsetof(E3DSurfaceAttribute, emissionWeight) == 44);
static_assert(offsetof(E3DSurfaceAttribute, ambient) == 48);
static_assert(offsetof(E3DSurfaceAttribute, diffuse) == 52);
static_assert(offsetof(E3DSurfaceAttribute, specular) == 56);
static_assert(offsetof(E3DSurfaceAttribute, reserved3) == 60);
static_assert(offsetof(E3DSurfaceAttribute, transparency) == 64);
static_assert(offsetof(E3DSurfaceAttribute, transparencyDepth) == 68);
