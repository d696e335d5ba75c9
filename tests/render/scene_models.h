#pragma once
// Generated models for whole-frame tests and the render benchmark: a smooth sphere
// of triangles (optionally texture-mapped), stacks of overlapping quads and rows of
// sprites. All lie around the origin, where the default view point looks.
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/polygon_model.h"
#include "model/primitive.h"

namespace rendertest {

// A sphere of `rings` x `segments` quads, each split into two triangles, with one
// normal per vertex (smooth shading). Textured: u runs once round the sphere over
// `texels` columns, v from pole to pole over `texels` rows.
inline bool BuildSphere(E3DPolygonModel& model, E3DSurfaceAttribute* surface, std::uint32_t rings,
                        std::uint32_t segments, float radius, bool textured = false,
                        float texels = 0.0f) {
    const std::uint32_t columns = segments + 1;
    const std::uint32_t count = (rings + 1) * columns;
    if (!model.SetVertexCount(count) || !model.SetNormalCount(count)) {
        return false;
    }
    constexpr float kPi = 3.14159265f;
    for (std::uint32_t r = 0; r <= rings; ++r) {
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (std::uint32_t s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const E3DVector n{std::sin(theta) * std::cos(phi), std::cos(theta),
                              std::sin(theta) * std::sin(phi), 0.0f};
            model.GetNormals()[r * columns + s] = n;
            model.GetVertices()[r * columns + s] = {n.x * radius, n.y * radius, n.z * radius, 0.0f};
        }
    }
    const std::uint32_t kind = E3D_PRIM_NORMALS | (textured ? E3D_PRIM_TEXTURED : 0u);
    auto entry = [&](std::uint32_t r, std::uint32_t s) {
        const std::uint32_t i = r * columns + s;
        return E3DPolygonVertex{i, i, texels * static_cast<float>(s) / static_cast<float>(segments),
                                texels * static_cast<float>(r) / static_cast<float>(rings)};
    };
    for (std::uint32_t r = 0; r < rings; ++r) {
        for (std::uint32_t s = 0; s < segments; ++s) {
            const E3DPolygonVertex a[3] = {entry(r, s), entry(r + 1, s), entry(r + 1, s + 1)};
            const E3DPolygonVertex b[3] = {entry(r, s), entry(r + 1, s + 1), entry(r, s + 1)};
            if (!model.AddPolygon(kind, surface, 3, a) || !model.AddPolygon(kind, surface, 3, b)) {
                return false;
            }
        }
    }
    return true;
}

// `count` square quads of side `size` facing the eye (which looks down -z from +z),
// spread along a diagonal and stepped in depth so they overlap.
inline bool BuildQuads(E3DPolygonModel& model, E3DSurfaceAttribute* surface, std::uint32_t count,
                       float size, float spread) {
    if (!model.SetVertexCount(4 * count)) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f;
        const float x = (t - 0.5f) * spread;
        const float y = (0.5f - t) * spread * 0.5f;
        const float z = (t - 0.5f) * 20.0f;
        E3DVector* v = model.GetVertices() + 4 * i;
        v[0] = {x - size / 2, y - size / 2, z, 0};
        v[1] = {x + size / 2, y - size / 2, z, 0};
        v[2] = {x + size / 2, y + size / 2, z, 0};
        v[3] = {x - size / 2, y + size / 2, z, 0};
        const E3DPolygonVertex e[4] = {
            {4 * i, 0, 0, 0}, {4 * i + 1, 0, 0, 0}, {4 * i + 2, 0, 0, 0}, {4 * i + 3, 0, 0, 0}};
        if (!model.AddPolygon(0, surface, 4, e)) {
            return false;
        }
    }
    return true;
}

// A grid of `count` sprites of `size` model units showing the surface's texture,
// each turned a little more than the one before.
inline bool BuildSprites(E3DPolygonModel& model, E3DSurfaceAttribute* surface,
                         ZEKImageInfo* texture, std::uint32_t count, float size, float spread) {
    if (!model.SetVertexCount(count) || !model.SetNormalCount(1)) {
        return false;
    }
    model.GetNormals()[0] = {size, size, 0, 0};
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<float>(count))));
    std::vector<E3DSpritePrimitive> sprites(count);
    std::vector<const E3DPrimitive*> records(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float gx = static_cast<float>(i % side) / static_cast<float>(side) - 0.5f;
        const float gy = static_cast<float>(i / side) / static_cast<float>(side) - 0.5f;
        model.GetVertices()[i] = {gx * spread, gy * spread, static_cast<float>(i % 7), 0};
        E3DSpritePrimitive& s = sprites[i];
        s.kind = E3D_PRIM_SPRITE;
        s.vertexCount = 0;
        s.surface = surface;
        s.position = i;
        s.size = 0;
        s.value[0] = static_cast<float>(texture->width) / 2;
        s.value[1] = static_cast<float>(texture->height) / 2;
        s.value[2] = 0.0f; // transparency word 0
        s.value[3] = 0.1f * static_cast<float>(i);
        s.texture = texture;
        records[i] = &s;
    }
    return model.AddPrimitives(count, records.data());
}

} // namespace rendertest
