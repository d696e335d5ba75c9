// Corner tables: the family's own lighting and projection over whole vertex tables.
#include "render/corner_tables.h"

#include "render/lighting.h"
#include "render/pipeline.h"

std::uint32_t CornerTableCount(const E3DRenderContext* rc) {
    // Only indices present in both tables count: 100 vertices with 80 normals give 80 entries.
    return rc->vertexCount < rc->normalCount ? rc->vertexCount : rc->normalCount;
}

bool SetCornerTables(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                     E3DColourPair* colours, E3DScreenPoint* points) {
    if (surface == nullptr || colours == nullptr || points == nullptr ||
        rc->unitNormals == nullptr) {
        return false;
    }
    // Both routines must belong to one family. A mixed pair matches neither test and is refused
    // before anything is written.
    const bool sse = rc->ops.PreparePrimitive == &PreparePrimitiveSse &&
                     rc->ops.ProjectPrimitive == &ProjectPrimitiveSse;
    const bool plain = rc->ops.PreparePrimitive == &PreparePrimitivePlain &&
                       rc->ops.ProjectPrimitive == &ProjectPrimitivePlain;
    if (!sse && !plain) {
        return false;
    }
    const std::uint32_t n = CornerTableCount(rc);
    const E3DColourPair pair{surface->multiplyColour, surface->addColour};
    // Each entry starts as the surface's own pair, since lighting is then given this same array to
    // work on.
    for (std::uint32_t i = 0; i < n; ++i) {
        colours[i] = pair;
    }
    const auto light = sse ? LightVerticesSse : LightVerticesPlain;
    const auto project = sse ? ProjectPointsSse : ProjectPointsPlain;
    static_cast<void>(light(rc, surface, rc->unitNormals, rc->vertexTable, colours, n));
    static_cast<void>(project(rc, points, rc->vertexTable, n));
    // The context keeps these pointers, so the surface and both arrays must stay valid until the
    // tables are forgotten or replaced.
    rc->cornerSurface = surface;
    rc->cornerColours = colours;
    rc->cornerPoints = points;
    rc->cornerCount = n;
    return true;
}

void ForgetCornerTables(E3DRenderContext* rc) {
    // This drops the references only; the arrays are not freed.
    rc->cornerSurface = nullptr;
    rc->cornerColours = nullptr;
    rc->cornerPoints = nullptr;
    rc->cornerCount = 0;
}
