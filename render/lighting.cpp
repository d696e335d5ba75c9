// The light set of a render context.
#include <cmath>
#include <cstring>

#include "render/render_context.h"

namespace {

// Blocks for `count` lights, 16-byte aligned inside a context-heap block.
E3DLightBlock* AllocateBlocks(KBXHeap heap, std::uint32_t count, void** raw) {
    // Five lights take two blocks. The 16 spare bytes leave room to round the address up, and
    // `raw` keeps the heap's own pointer, the one that must be freed.
    const std::uint32_t blocks = (count + 3) / 4;
    *raw = kbxHeapAllocate(heap, blocks * sizeof(E3DLightBlock) + 16, 0);
    if (*raw == nullptr) {
        return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(*raw);
    return reinterpret_cast<E3DLightBlock*>((address + 15) & ~std::uintptr_t{15});
}

// Lights must be stored in ascending k, because lane 0 wipes its block's rows and would erase
// lanes already filled. Light 5 goes to block 1, lane 1.
void StoreLight(E3DLightBlock* blocks, std::uint32_t k, float x, float y, float z,
                const E3DLight& light) {
    E3DLightBlock& b = blocks[k / 4];
    const std::uint32_t lane = k % 4;
    if (lane == 0) {
        // Unused lanes of a partly filled block contribute nothing.
        std::memset(&b, 0, 4 * sizeof b.x);
    }
    b.x[lane] = x;
    b.y[lane] = y;
    b.z[lane] = z;
    b.intensity[lane] = light.intensity;
    b.colour[lane] = light.colour;
}

} // namespace

// The blocks are freed before the reset, which overwrites the pointers to them and also zeroes the
// counts and the fog scale.
void ClearLights(E3DRenderContext* rc) {
    auto& l = rc->lights;
    kbxHeapFree(rc->heap, l.directionalBlock, 0);
    kbxHeapFree(rc->heap, l.pointBlock, 0);
    l = E3DLightState{};
}

// Works in two passes: the first sums ambient light, takes the fog and counts the other lights to
// size the arrays, and the second fills them. If an allocation fails, that kind keeps a count of 0
// and is left out, and the result is still 0.
KBXError SetLights(E3DRenderContext* rc, KBXStackHeap /*heap: not used*/, std::uint32_t count,
                   const E3DLight* lights) {
    ClearLights(rc);
    auto& l = rc->lights;
    std::uint32_t directional = 0;
    std::uint32_t point = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const E3DLight& light = lights[i];
        switch (light.type) {
        case kE3DLightPoint:
            ++point;
            break;
        case kE3DLightDirectional:
            ++directional;
            break;
        case kE3DLightAmbient:
            l.ambient[0] += static_cast<std::int32_t>(light.colour & 0xFF);
            l.ambient[1] += static_cast<std::int32_t>((light.colour >> 8) & 0xFF);
            l.ambient[2] += static_cast<std::int32_t>((light.colour >> 16) & 0xFF);
            break;
        case kE3DLightFog:
            l.fogColour = light.colour;
            // A fog distance of 512 gives a scale of 0.5. With several fog records the last one
            // wins.
            l.fogScale = 256.0f / light.intensity;
            break;
        default:
            break;
        }
    }
    if (directional > 0) {
        l.directional = AllocateBlocks(rc->heap, directional, &l.directionalBlock);
    }
    if (point > 0) {
        l.point = AllocateBlocks(rc->heap, point, &l.pointBlock);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const E3DLight& light = lights[i];
        const float* v = light.vector;
        if (light.type == kE3DLightDirectional && l.directional != nullptr) {
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A direction of length 0 lights nothing rather than spreading NaN.
            const float d = length > 0.0f ? length : INFINITY;
            StoreLight(l.directional, l.directionalCount++, v[0] / d, v[1] / d, v[2] / d, light);
        } else if (light.type == kE3DLightPoint && l.point != nullptr) {
            StoreLight(l.point, l.pointCount++, v[0], v[1], v[2], light);
        }
    }
    return 0;
}
