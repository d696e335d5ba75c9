// Vertex tables: each family's own normalising, lighting and projection over whole
// tables.
#include "render/vertex_tables.h"

#include <algorithm>

#include "render/lighting.h"
#include "render/pipeline.h"
#include "render/unit_normals.h"

// Corner entry v joins vertex v with normal v, so an index missing from either source table gets
// no entry: 100 vertices with 80 normals give 80.
std::uint32_t CornerTableCount(const E3DRenderContext* rc) {
    return std::min(rc->vertexCount, rc->normalCount);
}

bool PlanVertexTables(const E3DRenderContext* rc, E3DVector* unit,
                      const E3DSurfaceAttribute* surface, E3DColourPair* colours,
                      E3DScreenPoint* points, E3DVertexTables* out) {
    // Without a surface the colour and point arrays may be null, as they are not used. A false
    // return leaves *out unwritten.
    if (unit == nullptr || (surface != nullptr && (colours == nullptr || points == nullptr))) {
        return false;
    }
    const bool corners = surface != nullptr;
    // The context's routine pointers tell the family. A mixed pair matches neither test once a
    // surface is given; without one, ProjectPrimitive does not matter.
    const bool sse = rc->ops.PreparePrimitive == &PreparePrimitiveSse &&
                     (!corners || rc->ops.ProjectPrimitive == &ProjectPrimitiveSse);
    const bool plain = rc->ops.PreparePrimitive == &PreparePrimitivePlain &&
                       (!corners || rc->ops.ProjectPrimitive == &ProjectPrimitivePlain);
    if (!sse && !plain) {
        return false;
    }
    *out = {unit,
            surface,
            corners ? colours : nullptr,
            corners ? points : nullptr,
            rc->normalCount,
            corners ? CornerTableCount(rc) : 0,
            sse};
    return true;
}

void FillVertexTables(E3DRenderContext* rc, const E3DVertexTables& t, std::uint32_t first,
                      std::uint32_t end) {
    // The range is clipped against each count on its own, so the caller may pass an end beyond
    // either table.
    const std::uint32_t normalEnd = std::min(end, t.normalCount);
    // A range that starts past the normals must be skipped, because normalEnd - first is unsigned
    // and would wrap.
    if (first < normalEnd) {
        const auto unitNormals = t.sse ? UnitNormalsSse : UnitNormalsPlain;
        static_cast<void>(unitNormals(t.unit + first, rc->normalTable + first, normalEnd - first));
    }
    const std::uint32_t cornerEnd = std::min(end, t.cornerCount);
    if (first >= cornerEnd) {
        return;
    }
    const std::uint32_t n = cornerEnd - first;
    const E3DColourPair pair{t.surface->multiplyColour, t.surface->addColour};
    // The range starts out as the surface's own colour pair before the lighting routine is handed
    // it.
    std::fill(t.colours + first, t.colours + cornerEnd, pair);
    const auto light = t.sse ? LightVerticesSse : LightVerticesPlain;
    const auto project = t.sse ? ProjectPointsSse : ProjectPointsPlain;
    // Lighting takes the unit normals written above for the same indices; cornerCount never
    // exceeds normalCount in a planned table, so they exist.
    static_cast<void>(
        light(rc, t.surface, t.unit + first, rc->vertexTable + first, t.colours + first, n));
    static_cast<void>(project(rc, t.points + first, rc->vertexTable + first, n));
}

void UseVertexTables(E3DRenderContext* rc, const E3DVertexTables& t) {
    // Just the pointers are stored, so the arrays must stay alive while the context refers to
    // them.
    rc->unitNormals = t.unit;
    rc->cornerSurface = t.surface;
    rc->cornerColours = t.colours;
    rc->cornerPoints = t.points;
    rc->cornerCount = t.cornerCount;
}

bool SetVertexTables(E3DRenderContext* rc, E3DVector* unit, const E3DSurfaceAttribute* surface,
                     E3DColourPair* colours, E3DScreenPoint* points) {
    E3DVertexTables t;
    if (!PlanVertexTables(rc, unit, surface, colours, points, &t)) {
        return false;
    }
    FillVertexTables(rc, t, 0, std::max(t.normalCount, t.cornerCount));
    UseVertexTables(rc, t);
    return true;
}

// The arrays are borrowed: the context drops its pointers and nothing is freed here.
void ForgetVertexTables(E3DRenderContext* rc) {
    rc->unitNormals = nullptr;
    rc->cornerSurface = nullptr;
    rc->cornerColours = nullptr;
    rc->cornerPoints = nullptr;
    rc->cornerCount = 0;
}
