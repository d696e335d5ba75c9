// Reading one "polygon_mesh" of a Shade export: vertices with their skins, faces
// with texture coordinates, face normals and smoothing, polygons, the mesh's part
// and its bone weights.
#include "foundation/description.h"
#include "foundation/heap.h"
#include "graphics/image_info.h"
#include "import/detail/shade_bone_ranges.h"
#include "import/shade_messages.h"
#include "import/shade_numbers.h"
#include "import/shade_text_importer.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

using shade_detail::Range;

// Degrees to radians as the exporter's tools compute it (pi written as 3.14159).
constexpr double kDegreesToRadians = 3.14159 / 180.0;

// One skin entry that yielded both a bone and a readable weight. The weight is kept as read; the
// weights of a vertex are not scaled here to add up to 1.
struct Influence {
    E3DBoneJoint* bone;
    float weight;
};

// Holds the numbers as the file gives them; scaling to the size of the texture happens only when
// the polygon entries are written.
struct TexturePair {
    float u;
    float v;
};

// Indices are local to the mesh until the polygons are built, where vertexBase is added. The two
// lists must stay equally long, since position j in one belongs to position j in the other.
struct Face {
    std::vector<std::uint32_t> vertices; // mesh vertex indices, in winding order
    std::vector<TexturePair> pairs;      // one per vertex
    bool incomplete = false;             // fewer "uvdistance" than vertices
    E3DVector3 normal{};
};

bool TagIs(const EDescription& node, const char16_t* tag) {
    return node.GetTag().Compare(tag) == 0;
}

// The bone a "joint_specifier" names: its first "int" is not used, the second picks
// a root bone counted from the last, each further one a child of the bone before,
// counted the same way. A missing or out-of-range number ends the path. Null when
// not even a root bone was picked.
E3DBoneJoint* SpecifiedBone(const EDescription& specifier, const E3DModelObject& model) {
    // The cursor `next` carries the search on from one "int" to the following one. This first
    // lookup only steps over the unused number.
    std::int32_t next = 0;
    if (specifier.FindChild(next, u"int", &next) == nullptr) {
        return nullptr;
    }
    E3DBoneJoint* bone = nullptr;
    while (const EDescription* step = specifier.FindChild(next, u"int", &next)) {
        double k = 0.0;
        if (ReadShadeAttribute(step, u"int", &k, 1) != 1) {
            break;
        }
        const std::int64_t count =
            bone == nullptr ? model.GetBoneCount() : bone->children.GetCount();
        // With three root bones, k = 0 picks index 2 and k = 2 picks index 0, while k = 3 gives -1
        // and k = -1 gives 3, both of which end the path. The 64-bit type keeps extreme values of
        // k from overflowing the subtraction.
        const std::int64_t index = count - 1 - ShadeTruncate(k);
        if (index < 0 || index >= count) {
            // The bone reached so far is kept, so a valid root followed by a bad child number
            // still returns the root.
            break;
        }
        const auto i = static_cast<std::uint32_t>(index);
        bone = bone == nullptr ? model.GetBone(i) : bone->GetChild(i);
    }
    return bone;
}

// Exact comparison without a tolerance: positions that differ in the last bit count as different,
// and a NaN coordinate makes them unequal.
bool SamePosition(const E3DVector& a, const E3DVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Drops every vertex whose position equals the one before it (the last counts as
// before the first), with its pair, judged on the face as read.
void RemoveRepeatedPositions(Face& face, const std::vector<E3DVector>& positions) {
    const std::size_t n = face.vertices.size();
    std::vector<std::uint32_t> vertices;
    std::vector<TexturePair> pairs;
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbours are taken from the original list, not from what was kept. A A B becomes A B,
        // whereas A B A loses its first vertex and becomes B A. A face whose vertices all coincide
        // ends up empty and is then dropped by the caller's check for three vertices. The n > 1
        // test keeps a single vertex from being compared with itself.
        const std::size_t before = i == 0 ? n - 1 : i - 1;
        if (n > 1 && SamePosition(positions[face.vertices[i]], positions[face.vertices[before]])) {
            continue;
        }
        vertices.push_back(face.vertices[i]);
        pairs.push_back(face.pairs[i]);
    }
    face.vertices.swap(vertices);
    face.pairs.swap(pairs);
}

E3DVector3 Difference(const E3DVector& a, const E3DVector& b) {
    return E3DVector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// Exact equality of normals as a hash key: +0 and -0 are equal and share a key.
// Vectors holding NaN equal nothing and are never looked up.
struct NormalKey {
    std::uint32_t x, y, z;
    bool operator==(const NormalKey&) const = default;
};
// Different keys may share a hash value; the equality of NormalKey decides, so the mixing affects
// speed but not which normals are merged.
struct NormalKeyHash {
    std::size_t operator()(const NormalKey& k) const {
        return (std::size_t{k.x} * 0x9E3779B1u) ^ (std::size_t{k.y} * 0x85EBCA77u) ^
               (std::size_t{k.z} * 0xC2B2AE3Du);
    }
};
std::uint32_t KeyBits(float f) {
    // The two zeros compare equal but differ in their bits, so both are mapped to 0 to match the
    // float comparison.
    return f == 0.0f ? 0u : std::bit_cast<std::uint32_t>(f);
}

// The normals made for one mesh, each with the mesh vertex that first produced it.
class MeshNormals {
public:
    // Index of an equal normal made before, or of `n` appended.
    std::uint32_t Find(const E3DVector3& n, std::uint32_t producer) {
        // A normal with a NaN part skips both the lookup and the index, so it is appended anew on
        // each call.
        const bool comparable = !std::isnan(n.x) && !std::isnan(n.y) && !std::isnan(n.z);
        const NormalKey key{KeyBits(n.x), KeyBits(n.y), KeyBits(n.z)};
        if (comparable) {
            if (auto found = index_.find(key); found != index_.end()) {
                return found->second;
            }
        }
        const auto index = static_cast<std::uint32_t>(normals.size());
        normals.push_back(E3DVector{n.x, n.y, n.z, 0.0f});
        // Later vertices that reuse this normal are not recorded. The skin of the first producer
        // alone decides the bone weights of the normal.
        producers.push_back(producer);
        if (comparable) {
            index_.emplace(key, index);
        }
        return index;
    }

    std::vector<E3DVector> normals;
    std::vector<std::uint32_t> producers;

private:
    std::unordered_map<NormalKey, std::uint32_t, NormalKeyHash> index_;
};

// For every mesh vertex, the faces that use it (each face once), in face order.
class FacesAtVertex {
public:
    // Builds one flat list in two passes, counting and then filling. Faces {0,1,2} and {2,1,3}
    // over four vertices give counts 1, 2, 2, 1, so begin_ becomes 0, 1, 3, 5, 6 and vertex 1 owns
    // entries 1 and 2, holding faces 0 and 1. Every index in the faces must be below vertexCount,
    // which ReadMesh checks while reading them.
    FacesAtVertex(const std::vector<Face>& faces, std::size_t vertexCount)
        : begin_(vertexCount + 1, 0) {
        for (std::size_t f = 0; f < faces.size(); ++f) {
            ForEachDistinct(faces[f], [this](std::uint32_t v) { ++begin_[v + 1]; });
        }
        // The counts were stored one place further on, so this running sum turns begin_[v] into
        // the start and begin_[v + 1] into the end of the list of v.
        for (std::size_t v = 0; v < vertexCount; ++v) {
            begin_[v + 1] += begin_[v];
        }
        faces_.resize(begin_[vertexCount]);
        // A separate set of write positions, because begin_ must keep the starts for Begin and
        // End.
        std::vector<std::size_t> fill(begin_.begin(), begin_.end() - 1);
        for (std::size_t f = 0; f < faces.size(); ++f) {
            ForEachDistinct(faces[f], [&](std::uint32_t v) {
                faces_[fill[v]++] = static_cast<std::uint32_t>(f);
            });
        }
    }
    const std::uint32_t* Begin(std::uint32_t v) const { return faces_.data() + begin_[v]; }
    const std::uint32_t* End(std::uint32_t v) const { return faces_.data() + begin_[v + 1]; }

private:
    // Calls `use` once for each distinct vertex index of the face.
    template <class Use> static void ForEachDistinct(const Face& face, Use use) {
        // Only equal neighbours were removed from a face, so 0 1 2 1 can still occur. Without this
        // check the face would be listed twice under vertex 1, and its normal would be added twice
        // when smoothing.
        for (std::size_t i = 0; i < face.vertices.size(); ++i) {
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j) {
                seen = face.vertices[j] == face.vertices[i];
            }
            if (!seen) {
                use(face.vertices[i]);
            }
        }
    }

    std::vector<std::size_t> begin_;
    std::vector<std::uint32_t> faces_;
};

// How a mesh's normals are smoothed.
struct Smoothing {
    bool on = false;
    bool everyFace = false; // no "threshold": every face sharing the vertex
    double threshold = 1.0; // least dot product of two face normals
};

Smoothing ReadSmoothing(const EDescription& mesh) {
    Smoothing smoothing;
    double flag = 0.0;
    smoothing.on =
        ReadShadeAttribute(mesh.FindChild(0, u"flags"), u"smooth_edges", &flag, 1) == 1 &&
        flag != 0.0;
    const EDescription* threshold = mesh.FindChild(0, u"threshold");
    if (threshold == nullptr) {
        smoothing.everyFace = true;
        return smoothing;
    }
    double degrees = 0.0;
    if (ReadShadeAttribute(threshold, u"float", &degrees, 1) == 1) {
        // The angle is turned into a cosine once, so that each pair of faces needs only a dot
        // product. 60 degrees gives about 0.5, and faces whose normals are at most that far apart
        // are blended; a smaller angle gives a larger threshold and so less blending.
        smoothing.threshold = std::cos(degrees * kDegreesToRadians);
    } else {
        // A "threshold" that is present but unreadable turns smoothing off, even when
        // "smooth_edges" is set; only a missing element means blending across all sharing faces.
        smoothing.on = false;
    }
    return smoothing;
}

// The normal of face `f` at mesh vertex `v`.
E3DVector3 VertexNormal(const std::vector<Face>& faces, std::uint32_t f, std::uint32_t v,
                        const Smoothing& smoothing, const FacesAtVertex* sharing) {
    // Each neighbour is tested against the face's own normal, not against the growing sum, so
    // accepting one neighbour does not change the test for the next. For own (0,0,1) and neighbour
    // (0,1,0) the dot product is 0: at 60 degrees the result stays (0,0,1), without a threshold it
    // becomes about (0, 0.707, 0.707). `sharing` may be null when smoothing is off, as it is then
    // not touched.
    const E3DVector3& own = faces[f].normal;
    double sum[3] = {own.x, own.y, own.z};
    if (smoothing.on) {
        for (const std::uint32_t* g = sharing->Begin(v); g != sharing->End(v); ++g) {
            if (*g == f) {
                continue;
            }
            const E3DVector3& other = faces[*g].normal;
            if (smoothing.everyFace || DotProduct(own, other) >= smoothing.threshold) {
                sum[0] += other.x;
                sum[1] += other.y;
                sum[2] += other.z;
            }
        }
    }
    E3DVector3 normal{static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                      static_cast<float>(sum[2])};
    NormalizeVector(normal);
    return normal;
}

// Gives each (bone, weight) of `influences` to entry `entry` of the range, the
// range first grown over [first, end).
bool GiveWeights(const std::vector<Influence>& influences, Range range, std::uint32_t entry,
                 std::uint32_t first, std::uint32_t end) {
    for (const Influence& influence : influences) {
        if (!shade_detail::ExtendRange(*influence.bone, range, first, end)) {
            return false;
        }
        std::uint32_t start = 0;
        std::uint32_t count = 0;
        // Fetched after the range has been extended, because the position in the array depends on
        // its start: entry 104 in a range starting at 100 is slot 4. The weight is assigned, not
        // added, so if two skins of a vertex name the same bone, the later one counts.
        float* weights = shade_detail::RangeWeights(*influence.bone, range, &start, &count);
        weights[entry - start] = influence.weight;
    }
    return true;
}

} // namespace

KBXError EShadeTextImporter::ReadMesh(const EDescription& mesh, const Placement& placement) {
    KBXError result = ReadNameAndSurfaces(mesh);
    if (result != kbxErrorSuccess) {
        return result;
    }
    // Copied only after the names and surfaces have been read, since inserting a surface also sets
    // the current part name.
    const EWideString meshName(partName_);
    // Nothing is written to the streams until the end of this method, so these totals remain the
    // first indices of this mesh throughout. After meshes with 8 vertices in total, mesh vertex 2
    // is vertex 10 of the model.
    const std::uint32_t vertexBase = VertexTotal();
    const std::uint32_t normalBase = NormalTotal();

    // Vertices, placed, with their skins.
    std::vector<E3DVector> positions;
    // Runs parallel to `positions`: a vertex without usable skins still gets an empty list, so
    // that index i means the same vertex in both.
    std::vector<std::vector<Influence>> skins;
    if (const EDescription* vertices = mesh.FindChild(0, u"vertices")) {
        for (std::int32_t i = 0; i < vertices->GetChildCount(); ++i) {
            const EDescription& vertex = *vertices->GetChildAt(i);
            if (!TagIs(vertex, u"vertex")) {
                continue;
            }
            double p[3];
            if (ReadShadeAttribute(vertex.FindChild(0, u"position"), u"vec3", p, 3) != 3) {
                return kbxErrorFromMessage(shade_messages::kPositionInvalid);
            }
            E3DVector3 q{static_cast<float>(p[0]), static_cast<float>(p[1]),
                         static_cast<float>(p[2])};
            TransformVector(placement.matrix, q);
            positions.push_back(E3DVector{q.x + placement.offset.x, q.y + placement.offset.y,
                                          q.z + placement.offset.z, 0.0f});
            std::vector<Influence> influences;
            std::int32_t next = 0;
            while (const EDescription* skin = vertex.FindChild(next, u"skin", &next)) {
                const EDescription* specifier = skin->FindChild(0, u"joint_specifier");
                // Bones are looked up in the model as it stands, so the skeleton must be in place
                // before a mesh is read. A skin without a bone or a readable weight is passed over
                // without an error.
                E3DBoneJoint* bone =
                    specifier != nullptr ? SpecifiedBone(*specifier, *model_) : nullptr;
                double weight = 0.0;
                if (bone != nullptr &&
                    ReadShadeAttribute(skin->FindChild(0, u"weight"), u"float", &weight, 1) == 1) {
                    influences.push_back(Influence{bone, static_cast<float>(weight)});
                }
            }
            skins.push_back(std::move(influences));
        }
    }
    const auto vertexCount = static_cast<std::uint32_t>(positions.size());

    // Faces; each pair read is remembered for its vertex (the last one wins).
    std::vector<Face> faces;
    // Filled while the faces are read and used only afterwards, so a face can borrow a pair from
    // one that comes later. Pairs of a face dropped for having fewer than three vertices are
    // remembered too.
    std::vector<TexturePair> remembered(vertexCount, TexturePair{0.0f, 0.0f});
    std::vector<bool> hasRemembered(vertexCount, false);
    if (const EDescription* faceList = mesh.FindChild(0, u"faces")) {
        for (std::int32_t i = 0; i < faceList->GetChildCount(); ++i) {
            const EDescription& element = *faceList->GetChildAt(i);
            if (!TagIs(element, u"face")) {
                continue;
            }
            Face face;
            bool valid = true;
            std::int32_t next = 0;
            while (const EDescription* number = element.FindChild(next, u"vertex_number", &next)) {
                double k = 0.0;
                const std::int32_t index =
                    ReadShadeAttribute(number, u"int", &k, 1) == 1 ? ShadeTruncate(k) : -1;
                if (index < 0 || static_cast<std::uint32_t>(index) >= vertexCount) {
                    valid = false; // a face naming a vertex the mesh lacks is left out
                    break;
                }
                face.vertices.push_back(static_cast<std::uint32_t>(index));
            }
            if (!valid) {
                continue;
            }
            next = 0;
            for (const std::uint32_t vertex : face.vertices) {
                // Pairs are matched to vertices by order. With four vertices and two pairs, the
                // third and fourth vertex get a 0,0 placeholder, which keeps the lists equally
                // long and marks the face for the later pass.
                const EDescription* uv =
                    next < 0 ? nullptr : element.FindChild(next, u"uvdistance", &next);
                if (uv == nullptr) {
                    face.incomplete = true;
                    face.pairs.push_back(TexturePair{0.0f, 0.0f});
                    continue;
                }
                double pair[2];
                // Two numbers are enough; the third one of the vec3 is not used. Unlike a bad
                // vertex number, which costs only its face, an unreadable pair ends the import.
                if (ReadShadeAttribute(uv, u"vec3", pair, 2) != 2) {
                    return kbxErrorFromMessage(shade_messages::kUvInvalid);
                }
                const TexturePair read{static_cast<float>(pair[0]), static_cast<float>(pair[1])};
                face.pairs.push_back(read);
                remembered[vertex] = read;
                hasRemembered[vertex] = true;
            }
            // Must come after the pairs are read, because they are matched against the vertex list
            // as the file gives it.
            RemoveRepeatedPositions(face, positions);
            if (face.vertices.size() < 3) {
                continue;
            }
            // The normal comes from the first three remaining vertices alone; the fourth corner of
            // a quad has no influence on it. Repeated neighbours are gone by now, so a doubled
            // corner does not produce an edge of zero length between the first two.
            const E3DVector& q0 = positions[face.vertices[0]];
            face.normal = Difference(positions[face.vertices[1]], q0);
            CrossProduct(face.normal, Difference(positions[face.vertices[2]], q0));
            NormalizeVector(face.normal);
            faces.push_back(std::move(face));
        }
    }
    for (Face& face : faces) {
        if (!face.incomplete) {
            continue;
        }
        // This covers all vertices of the face, including those with a pair of their own, which
        // may be replaced by one a later face gave for the same vertex. Where no face supplied a
        // pair, 0,0 stays.
        for (std::size_t j = 0; j < face.vertices.size(); ++j) {
            if (hasRemembered[face.vertices[j]]) {
                face.pairs[j] = remembered[face.vertices[j]];
            }
        }
    }

    // Polygons.
    const Smoothing smoothing = ReadSmoothing(mesh);
    std::unique_ptr<FacesAtVertex> sharing;
    if (smoothing.on) {
        sharing = std::make_unique<FacesAtVertex>(faces, vertexCount);
    }
    E3DSurfaceAttribute* surface = CurrentSurface();
    if (surface == nullptr) {
        return kbxErrorGeneral;
    }
    float uScale = 1.0f;
    float vScale = 1.0f;
    // Texture coordinates are turned into pixel positions: with a width of 256, u = 1 becomes 255
    // and u = 0.5 becomes 127.5. Without texture mapping or a texture the factors stay 1 and the
    // values pass through unchanged.
    if ((surface->flags & kSurfaceTextureMapping) != 0) {
        if (const ZEKImageInfo* texture = surface->GetTexture(0)) {
            uScale = static_cast<float>(texture->width - 1);
            vScale = static_cast<float>(texture->height - 1);
        }
    }
    MeshNormals normals;
    const std::uint32_t firstPolygon = polygons_.GetCount();
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        const auto n = static_cast<std::uint32_t>(face.vertices.size());
        // The head and the vertex entries share one block, sized as one entry more than there are
        // vertices, so a triangle takes the space of four.
        auto* polygon = static_cast<E3DPrimitive*>(
            kbxHeapAllocate(nullptr, (n + 1) * sizeof(E3DPolygonVertex), 0));
        if (polygon == nullptr) {
            return kbxErrorGeneral;
        }
        polygon->kind = E3D_PRIM_NORMALS | E3D_PRIM_TEXTURED;
        polygon->vertexCount = n;
        polygon->surface = surface;
        E3DPolygonVertex* entries = E3DPolygonVertices(polygon);
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint32_t v = face.vertices[j];
            const E3DVector3 normal = VertexNormal(faces, f, v, smoothing, sharing.get());
            entries[j].vertex = vertexBase + v;
            // Find returns an index within this mesh; adding normalBase makes it an index into the
            // normals of the whole model.
            entries[j].normal = normalBase + normals.Find(normal, v);
            entries[j].u = face.pairs[j].u * uScale;
            entries[j].v = face.pairs[j].v * vScale;
        }
        if (!polygons_.Add(polygon)) {
            // Ownership passes to polygons_ only when Add succeeds, so until then the block has to
            // be freed here.
            kbxHeapFree(nullptr, polygon, 0);
            return kbxErrorGeneral;
        }
    }
    if (!InsertPart(meshName, firstPolygon, polygons_.GetCount() - firstPolygon)) {
        return kbxErrorGeneral;
    }

    // Bone weights: vertices by their skins, normals by the vertex that made them.
    const auto normalCount = static_cast<std::uint32_t>(normals.normals.size());
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        if (!GiveWeights(skins[i], Range::Vertices, vertexBase + i, vertexBase,
                         vertexBase + vertexCount)) {
            return kbxErrorGeneral;
        }
    }
    // The producer index picks the skin, so a normal shared by several vertices follows the bones
    // of the first vertex that made it.
    for (std::uint32_t j = 0; j < normalCount; ++j) {
        if (!GiveWeights(skins[normals.producers[j]], Range::Normals, normalBase + j, normalBase,
                         normalBase + normalCount)) {
            return kbxErrorGeneral;
        }
    }

    // Both writes come last because the next mesh takes its bases from the stream lengths. Empty
    // lists skip the write, since a result of 0 counts as a failure here and a mesh without
    // vertices or faces is allowed.
    if ((vertexCount > 0 &&
         vertexStream_.Write(positions.data(), vertexCount * sizeof(E3DVector)) == 0) ||
        (normalCount > 0 &&
         normalStream_.Write(normals.normals.data(), normalCount * sizeof(E3DVector)) == 0)) {
        return kbxErrorGeneral;
    }
    return kbxErrorSuccess;
}
