#pragma once
// Lit colours and projected points per vertex, made once per model and frame. On a
// smooth mesh every polygon corner with vertex v also has normal v, the model's one
// surface and its colours, so the corner's lit pair and screen point are the
// vertex's: the polygons that qualify copy them instead of lighting and projecting
// each corner again (about six times per vertex).
#include "render/render_context.h"

// Makes the context's corner tables for `surface`: for every vertex v below
// min(vertexCount, normalCount) of the source tables, colours[v] = the surface's pair
// (multiply, add) lit at position v with unit normal v (the context's unit normals,
// SetUnitNormals), and points[v] = position v projected, both by the family of the
// context's PreparePrimitive, whose LightVertices and ProjectPoints give each vertex
// what they give it inside a polygon. `colours` and `points` (borrowed) hold that many
// entries. PreparePrimitive then fills a polygon of `surface` with normals, without
// vertex colours, whose corners all have vertex = normal below the count and lie at or
// beyond the near plane from the tables, and marks it lit and projected
// (projectedCount = vertexCount) for ProjectPrimitive. False, with nothing changed,
// without unit normals, without the surface or storage, or when PreparePrimitive or
// ProjectPrimitive is not a stock routine of one family.
[[nodiscard]] bool SetCornerTables(E3DRenderContext* rc, const E3DSurfaceAttribute* surface,
                                   E3DColourPair* colours, E3DScreenPoint* points);

// Every corner is lit and projected again; SetSourceTables does the same.
void ForgetCornerTables(E3DRenderContext* rc);

// The number of entries SetCornerTables fills for the current source tables.
std::uint32_t CornerTableCount(const E3DRenderContext* rc);
