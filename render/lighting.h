#pragma once
// Lighting of the render context: the frame's light set (SetLights), the lighting of
// one vertex's colour pair (LightVertex) and the per-primitive tint and transparency
// (ModulatePrimitive). Plain and SSE twins give the same results; the SSE routine
// evaluates four lights of a block per step.
#include <cstdint>

#include "foundation/error.h"
#include "foundation/heap.h"
#include "render/render_primitive.h"

struct E3DRenderContext;

// Light types.
inline constexpr std::uint32_t kE3DLightFog = 0;
inline constexpr std::uint32_t kE3DLightAmbient = 1;
inline constexpr std::uint32_t kE3DLightDirectional = 2;
inline constexpr std::uint32_t kE3DLightPoint = 4;

// Light record (32 bytes), the input of SetLights.
struct E3DLight {
    std::uint32_t type;   // kE3DLight*; other values are ignored
    std::uint32_t colour; // 0x00RRGGBB
    float intensity;      // directional and point; fog: the fog distance
    std::uint32_t reserved;
    float vector[3]; // directional: direction of travel; point: position
    std::uint32_t reserved2;
};
static_assert(sizeof(E3DLight) == 32, "light records are 32 bytes");

// Four lights of one kind, stored by rows so that four are evaluated at once.
struct alignas(16) E3DLightBlock {
    float x[4]; // unit direction of travel, or position
    float y[4];
    float z[4];
    float intensity[4];
    std::uint32_t colour[4];
};
static_assert(sizeof(E3DLightBlock) == 80, "light blocks are 80 bytes");

// The light set of a context.
struct E3DLightState {
    std::int32_t ambient[3]; // blue, green, red sums of the ambient lights
    std::uint32_t directionalCount;
    E3DLightBlock* directional; // 16-byte aligned, inside directionalBlock
    std::uint32_t pointCount;
    E3DLightBlock* point;
    void* directionalBlock; // the context-heap blocks that hold the arrays
    void* pointBlock;
    std::uint32_t fogColour;
    float fogScale; // 256 / fog distance; 0 without fog
};

// Replaces the context's light set with `count` records (vectors in camera space).
// The heap argument is not used. Returns 0.
KBXError SetLights(E3DRenderContext* rc, KBXStackHeap heap, std::uint32_t count,
                   const E3DLight* lights);

// Frees the light blocks and empties the set.
void ClearLights(E3DRenderContext* rc);

// Lights one vertex: rewrites `pair` in place from the surface, the light set, fog
// and the surface's transparency. `normal` is a unit vector, `position` camera space.
// Returns 0.
KBXError LightVertexPlain(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                          const E3DVector* normal, const E3DVector* position, E3DColourPair* pair);
KBXError LightVertexSse(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                        const E3DVector* normal, const E3DVector* position, E3DColourPair* pair);

// Lights the pairs of `count` vertices of one surface, pair i from normal i and
// position i, exactly as LightVertex lights each of them; the SSE routine takes the
// surface and the light colours once and applies each light block to a run of
// vertices. Returns 0.
KBXError LightVerticesPlain(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                            const E3DVector* normals, const E3DVector* positions,
                            E3DColourPair* pairs, std::uint32_t count);
KBXError LightVerticesSse(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                          const E3DVector* normals, const E3DVector* positions,
                          E3DColourPair* pairs, std::uint32_t count);

// Combines the primitive's transparency with `transparency` (0 keeps it) and, for
// polygons and planes, tints every vertex pair with `pair` (multiply, add; null
// leaves them). Returns 0.
KBXError ModulatePrimitivePlain(E3DRenderContext* rc, E3DRenderPrimitive* primitive,
                                const E3DColourPair* pair, std::int32_t transparency);
KBXError ModulatePrimitiveSse(E3DRenderContext* rc, E3DRenderPrimitive* primitive,
                              const E3DColourPair* pair, std::int32_t transparency);
