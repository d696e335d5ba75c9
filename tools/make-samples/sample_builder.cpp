/*
 * Fills a model with surfaces, textures and simple solids through one builder. Surfaces, textures
 * and polygons reach the model at once, whereas positions and normals wait in two vectors that
 * only grow. A polygon refers to those vectors by index, so an index handed out by AddVertex or
 * AddNormal stays good until Finish copies both vectors into the model. Textures are needed before
 * the surfaces that show them, surfaces before their polygons, and Finish after the last shape.
 * Several shapes can share a builder, since each appends behind what is already there.
 */
#include "tools/make-samples/sample_builder.h"

#include <cmath>

#include "graphics/image.h"

namespace samples {
namespace {

constexpr float kPi = 3.14159265358979f;

E3DPolygonVertex Corner(std::uint32_t vertex, std::uint32_t normal, float u, float v) {
    return E3DPolygonVertex{vertex, normal, u, v};
}

} // namespace

// The info pointer is read from the image before the library gets it, so `image` must not be null.
// It becomes the result only when the library accepts the image; a refused insertion gives null.
ZEKImageInfo* SampleBuilder::InsertTexture(const char16_t* name, ZEKImage* image) {
    ZEKImageInfo* info = image->GetInfo();
    return model_.GetTextureLibrary().InsertTexture(EWideString(name), image) ? info : nullptr;
}

// Null means that either the allocation or the insertion under `name` failed. Without a diffuse
// picture the colours come straight from `look`; with one they are replaced below.
E3DSurfaceAttribute* SampleBuilder::AddSurface(const char16_t* name, const SurfaceLook& look) {
    E3DSurfaceAttribute* s = E3DNewSurfaceAttribute();
    if (s == nullptr) {
        return nullptr;
    }
    s->flags = 2; // shaded, as the surface dialog stores it
    if (look.oneSided) {
        s->flags |= kSurfaceOneSided;
    }
    s->multiplyColour = look.multiply;
    s->addColour = look.add;
    s->diffuse = 256;
    s->specular = 64;
    s->transparency = look.transparency;
    if (look.diffuse != nullptr) {
        // Texture mapping needs the diffuse picture and its reduced twin; the same
        // picture serves as both, and the switch distance lies beyond any view.
        s->flags |= kSurfaceTextureMapping | kSurfaceInterpolation;
        // The look's own colours give way to the picture: a look with add 0x336699 and a diffuse
        // texture still ends with addColour 0 and multiplyColour 0xFFFFFF.
        s->multiplyColour = 0xFFFFFF;
        s->addColour = 0;
        s->SetTexture(0, look.diffuse);
        s->SetTexture(4, look.diffuse);
        s->SetSwitchDistance(100000000.0f);
        s->SetReductionScale(0);
        // Emission counts only together with a diffuse picture; without one, both it and its
        // weight are ignored. Slot 5 pairs with slot 1 as slot 4 does with slot 0.
        if (look.emission != nullptr) {
            s->SetTexture(1, look.emission);
            s->SetTexture(5, look.emission);
            s->emissionWeight = look.emissionWeight;
        }
    }
    if (look.trimming) {
        s->flags |= kSurfaceTrimming;
    }
    if (look.tiling) {
        s->flags |= kSurfaceTiling;
    }
    return model_.GetSurfaceLibrary().InsertSurface(EWideString(name), s) ? s : nullptr;
}

// The result is the position in the vector, starting at 0. Equal points are not merged, so
// neighbouring faces can keep separate corners.
std::uint32_t SampleBuilder::AddVertex(Vec3 p) {
    vertices_.push_back(p);
    return static_cast<std::uint32_t>(vertices_.size() - 1);
}

std::uint32_t SampleBuilder::AddNormal(Vec3 n) {
    normals_.push_back(n);
    return static_cast<std::uint32_t>(normals_.size() - 1);
}

void SampleBuilder::AddPolygon(std::uint32_t kind, E3DSurfaceAttribute* surface,
                               const std::vector<E3DPolygonVertex>& vertices) {
    static_cast<void>(model_.AddPolygon(kind, surface, static_cast<std::uint32_t>(vertices.size()),
                                        vertices.data()));
}

// Each face gets its own normal and four corners of its own, which keeps the edges hard: a box
// adds 24 vertices, 6 normals and 6 polygons.
void SampleBuilder::AddBox(E3DSurfaceAttribute* surface, Vec3 c, Vec3 h, std::int32_t texelSize) {
    // Faces as (normal, two in-face axes); corners go round so that, seen from
    // outside with y pointing down the screen, they turn the same way.
    struct Face {
        Vec3 n, a, b;
    };
    const Face faces[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    const bool textured = surface != nullptr && surface->GetTexture(0) != nullptr;
    // Texture coordinates are in texels, not 0..1: with texelSize 64, t is 63 and the corners get
    // 0 or 63.
    const float t = static_cast<float>(texelSize - 1);
    for (const Face& f : faces) {
        const std::uint32_t n = AddNormal(f.n);
        std::vector<E3DPolygonVertex> corners;
        // The sign pairs walk round the face: (-1,-1), (1,-1), (1,1), (-1,1). Swapping the last
        // two would make the quad cross itself.
        const float su[4] = {-1, 1, 1, -1};
        const float sv[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            // The normal picks the side of the box and the two axes pick the corner. For c = 0 and
            // h = (1, 2, 3), corner 0 of the first face is (-1, -2, -3).
            const Vec3 p{c.x + h.x * (f.n.x + su[k] * f.a.x + sv[k] * f.b.x),
                         c.y + h.y * (f.n.y + su[k] * f.a.y + sv[k] * f.b.y),
                         c.z + h.z * (f.n.z + su[k] * f.a.z + sv[k] * f.b.z)};
            corners.push_back(
                Corner(AddVertex(p), n, (su[k] + 1) * 0.5f * t, (sv[k] + 1) * 0.5f * t));
        }
        AddPolygon(E3D_PRIM_NORMALS | (textured ? std::uint32_t{E3D_PRIM_TEXTURED} : 0u), surface,
                   corners);
    }
}

// Needs at least 2 rings, because with a single one each quad would lose a corner at both poles
// and keep only two. 8 rings of 12 segments add 108 vertices, 108 normals and 96 polygons, 24 of
// them triangles.
void SampleBuilder::AddSphere(E3DSurfaceAttribute* surface, Vec3 c, float radius, int rings,
                              int segments) {
    // Vertices and normals need separate offsets, as their counts drift apart: one box before the
    // sphere gives first = 24 but firstNormal = 6.
    const std::uint32_t first = VertexCount();
    const std::uint32_t firstNormal = static_cast<std::uint32_t>(normals_.size());
    for (int r = 0; r <= rings; ++r) {
        // Both ends are included, so theta runs from 0 to pi over rings + 1 rows. Row 0 lies at y
        // = c.y - radius, the top when y points down.
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const Vec3 n{std::sin(theta) * std::cos(phi), -std::cos(theta),
                         std::sin(theta) * std::sin(phi)};
            AddVertex(Vec3{c.x + radius * n.x, c.y + radius * n.y, c.z + radius * n.z});
            AddNormal(n);
        }
    }
    auto at = [&](int r, int s) {
        // The remainder closes the seam: with 12 segments, at(1, 12) is 12, the same vertex as
        // at(1, 0).
        return static_cast<std::uint32_t>(r * segments + (s % segments));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const std::uint32_t ids[4] = {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)};
            std::vector<E3DPolygonVertex> corners;
            for (int k = 0; k < 4; ++k) {
                // The poles collapse a quad's edge; such a quad is drawn as a triangle.
                if ((r == 0 && k == 1) || (r == rings - 1 && k == 3)) {
                    // In the first ring corners 0 and 1 both lie on the top pole, so 1 is dropped;
                    // in the last ring corners 2 and 3 meet at the bottom, so 3 is dropped.
                    continue;
                }
                corners.push_back(Corner(first + ids[k], firstNormal + ids[k], 0.0f, 0.0f));
            }
            AddPolygon(E3D_PRIM_NORMALS, surface, corners);
        }
    }
}

// Corners and texels follow the same pattern as a box face, but all four corners share one fixed
// normal and the quad lies in the plane z = c.z.
void SampleBuilder::AddQuad(E3DSurfaceAttribute* surface, Vec3 c, float halfWidth, float halfHeight,
                            std::int32_t texelSize) {
    const bool textured = surface != nullptr && surface->GetTexture(0) != nullptr;
    const float t = static_cast<float>(texelSize - 1);
    const std::uint32_t n = AddNormal(Vec3{0, 0, -1});
    const float su[4] = {-1, 1, 1, -1};
    const float sv[4] = {-1, -1, 1, 1};
    std::vector<E3DPolygonVertex> corners;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t v =
            AddVertex(Vec3{c.x + su[k] * halfWidth, c.y + sv[k] * halfHeight, c.z});
        corners.push_back(Corner(v, n, (su[k] + 1) * 0.5f * t, (sv[k] + 1) * 0.5f * t));
    }
    AddPolygon(E3D_PRIM_NORMALS | (textured ? std::uint32_t{E3D_PRIM_TEXTURED} : 0u), surface,
               corners);
}

bool SampleBuilder::Finish() {
    const auto nv = static_cast<std::uint32_t>(vertices_.size());
    const auto nn = static_cast<std::uint32_t>(normals_.size());
    // Both tables must have their size before their pointers are fetched, since the loops below
    // write nv and nn entries. After a false result no entry has been written by this call.
    if (!model_.SetVertexCount(nv) || !model_.SetNormalCount(nn)) {
        return false;
    }
    // The rest tables are what the file stores; the tables show the same pose.
    E3DVector* tables[2] = {model_.GetVertices(), model_.GetRestVertices()};
    for (E3DVector* table : tables) {
        for (std::uint32_t i = 0; i < nv; ++i) {
            // The fourth component is 1 for positions and 0 for normals, the usual homogeneous
            // form in which a translation moves points but leaves directions alone.
            table[i] = E3DVector{vertices_[i].x, vertices_[i].y, vertices_[i].z, 1.0f};
        }
    }
    E3DVector* normalTables[2] = {model_.GetNormals(), model_.GetRestNormals()};
    for (E3DVector* table : normalTables) {
        for (std::uint32_t i = 0; i < nn; ++i) {
            table[i] = E3DVector{normals_[i].x, normals_[i].y, normals_[i].z, 0.0f};
        }
    }
    return true;
}

} // namespace samples
