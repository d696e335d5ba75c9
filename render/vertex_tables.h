#pragma once
// Vertex tables, made once per model and frame instead of once per polygon corner (a
// smooth mesh's vertex serves about six corners): the transformed normals made unit,
// and for the surface of the model's smooth polygons each vertex's lit colour pair
// and screen point. On such a mesh every corner with vertex v also has normal v, the
// model's one surface and its colours, so the corner's unit normal, lit pair and
// point are the vertex's. Each table entry is made by the family of the context's
// PreparePrimitive exactly as it would be made for a corner (UnitNormals normalises
// as PreparePrimitive does; LightVertices and ProjectPoints give a vertex the same
// inside a polygon), so the records do not change.
//
// With unit normals, PreparePrimitive copies a vertex normal instead of normalising
// it. With corner tables, a polygon of their surface with vertex normals and without
// vertex colours, whose corners all have normal = vertex below the corner count and
// none in front of the near plane, copies its colours and points and is marked lit
// and projected (projectedCount = vertexCount) for ProjectPrimitive.
#include "render/render_context.h"

// The tables for the context's current source tables, and the family that makes them.
struct E3DVertexTables {
    E3DVector* unit;                    // normalCount entries
    const E3DSurfaceAttribute* surface; // null: unit normals only
    E3DColourPair* colours;             // cornerCount entries
    E3DScreenPoint* points;             // cornerCount entries
    std::uint32_t normalCount;
    std::uint32_t cornerCount; // min(vertexCount, normalCount); 0 without a surface
    bool sse;
};

// Plans tables in the borrowed arrays `unit` (room for the context's normalCount
// entries) and, with a surface, `colours` and `points` (room for
// min(vertexCount, normalCount) entries). False when an array is missing, or when
// PreparePrimitive (and, with a surface, ProjectPrimitive) is not a stock routine of
// one family: only those read the tables.
[[nodiscard]] bool PlanVertexTables(const E3DRenderContext* rc, E3DVector* unit,
                                    const E3DSurfaceAttribute* surface, E3DColourPair* colours,
                                    E3DScreenPoint* points, E3DVertexTables* out);

// Fills entries [first, end) of planned tables: unit normals below normalCount, then
// colours and points below cornerCount (a corner's colours need its unit normal,
// made in the same call). Several threads may fill disjoint ranges of one plan at
// once; the context (lights, view, source tables) is only read.
void FillVertexTables(E3DRenderContext* rc, const E3DVertexTables& t, std::uint32_t first,
                      std::uint32_t end);

// Lets PreparePrimitive read the tables; they must be filled before it runs.
void UseVertexTables(E3DRenderContext* rc, const E3DVertexTables& t);

// Plans, fills and uses tables in one step; false as PlanVertexTables.
[[nodiscard]] bool SetVertexTables(E3DRenderContext* rc, E3DVector* unit,
                                   const E3DSurfaceAttribute* surface, E3DColourPair* colours,
                                   E3DScreenPoint* points);

// Every corner is normalised, lit and projected again; SetSourceTables does the same.
void ForgetVertexTables(E3DRenderContext* rc);

// min(vertexCount, normalCount) of the current source tables.
std::uint32_t CornerTableCount(const E3DRenderContext* rc);
