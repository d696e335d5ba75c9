/*
 * Editing steps for a model: scaling, splitting polygons into triangles, remapping texture
 * coordinates, finding free names, and flipping or unsharing normals. They work directly on the
 * tables and primitives of the model behind model_, which must be set before they are called.
 * Geometry is changed in the rest tables, and UpdatePose follows so that the posed tables match.
 * Flipping a part depends on unsharing, because a normal also used outside the part must be
 * separated first.
 */
#include "model/model_importer.h"

#include "foundation/heap.h"
#include "graphics/image_info.h"
#include "model/model_messages.h"
#include "platform/user_interface.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The smallest radius the viewer works with, so an empty or tiny model still gets
// a sensible view distance.
constexpr double kMinimumRadius = 100.0;

// Caption of the un-share question (the program's name, as its message boxes use).
constexpr char kQuestionCaption[] = "ZEKModelViewer";

// Appends the decimal digits of k.
void AppendNumber(EWideString& name, std::uint32_t k) {
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + k % 10);
        k /= 10;
    } while (k != 0);
    while (n > 0) {
        name += digits[--n];
    }
}

// Leaves a free name alone, otherwise appends 1, 2, 3 and so on until the result is free. Each try
// starts from the original name: with Wall and Wall1 taken, Wall becomes Wall2, not Wall12.
template <class Taken> void MakeUnique(EWideString& name, Taken taken) {
    if (!taken(name)) {
        return;
    }
    for (std::uint32_t k = 1;; ++k) {
        EWideString candidate(name);
        AppendNumber(candidate, k);
        if (!taken(candidate)) {
            name = candidate;
            return;
        }
    }
}

} // namespace

KBXError EModelImporter::Import(KBXFileObject* /*file*/) {
    return kbxErrorSuccess;
}

// Scales the rest tables about the origin and leaves w as it is; the posed tables follow through
// UpdatePose.
void EModelImporter::ScaleModel(double sx, double sy, double sz) {
    E3DVector* vertices = model_->GetRestVertices();
    for (std::uint32_t i = 0; i < model_->GetVertexCount(); ++i) {
        vertices[i].x = static_cast<float>(vertices[i].x * sx);
        vertices[i].y = static_cast<float>(vertices[i].y * sy);
        vertices[i].z = static_cast<float>(vertices[i].z * sz);
    }
    E3DVector* normals = model_->GetRestNormals();
    for (std::uint32_t i = 0; i < model_->GetNormalCount(); ++i) {
        normals[i].x = static_cast<float>(normals[i].x * sx);
        normals[i].y = static_cast<float>(normals[i].y * sy);
        normals[i].z = static_cast<float>(normals[i].z * sz);
        NormalizeVector(normals[i]);
    }
    model_->UpdatePose();
}

// Builds a complete new list and swaps it in at the end, so the old primitives remain the source
// throughout. Those that need no splitting are copied as well, so the new list shares no block
// with the old one.
void EModelImporter::ConvertToTriangles() {
    EPtrArray list;
    bool complete = true;
    for (std::uint32_t i = 0; i < model_->GetPrimitiveCount() && complete; ++i) {
        const E3DPrimitive* p = model_->GetPrimitive(i);
        if (!E3DIsPolygonKind(p->kind) || p->vertexCount <= 3) {
            E3DPrimitive* copy = E3DPolygonModel::CopyPrimitive(p);
            complete = copy != nullptr && list.Add(copy);
            if (!complete) {
                kbxHeapFree(nullptr, copy, 0);
            }
            continue;
        }
        const E3DPolygonVertex* entries = E3DPolygonVertices(p);
        // A fan around the first corner: n corners give n - 2 triangles, so a quad 0 1 2 3 becomes
        // 0 1 2 and 0 2 3. The winding is kept, and so is the shape of a convex polygon.
        for (std::uint32_t j = 2; j < p->vertexCount && complete; ++j) {
            auto* triangle = static_cast<E3DPrimitive*>(kbxHeapAllocate(nullptr, 4 * 16, 0));
            complete = triangle != nullptr && list.Add(triangle);
            if (!complete) {
                kbxHeapFree(nullptr, triangle, 0);
                break;
            }
            triangle->kind = p->kind;
            triangle->vertexCount = 3;
            triangle->surface = p->surface;
            E3DPolygonVertex* out = E3DPolygonVertices(triangle);
            out[0] = entries[0];
            out[1] = entries[j - 1];
            out[2] = entries[j];
        }
    }
    if (!complete) {
        // Out of memory part-way: keep the model as it was rather than half of it.
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            kbxHeapFree(nullptr, list.GetAt(i), 0);
        }
        return;
    }
    // Parts are ranges of primitive numbers. Splitting shifts those numbers, so old parts would
    // select the wrong primitives in the new list.
    model_->RemoveAllParts();
    model_->ReplacePrimitives(list);
}

void EModelImporter::TransformTextureCoordinates(const E3DSurfaceAttribute* surface, double su,
                                                 double sv, bool swap) {
    double eu = 0.0, ev = 0.0;
    const ZEKImageInfo* texture = surface->GetTexture(0);
    if (texture != nullptr) {
        const double w = texture->width, h = texture->height;
        // A negative scale mirrors, and the offset brings the result back into the picture:
        // without swap, su -1 and width 256 turn u 0 into 255 and u 255 into 0. Without a texture
        // the offsets stay 0.
        eu = su < 0 ? w - 1 : 0.0;
        ev = sv < 0 ? h - 1 : 0.0;
        if (swap) {
            // Swapped axes are rescaled by the picture's proportions: at 256 x 128, sv 1 becomes
            // 2, so v 64 turns into u 128, while su 1 becomes 0.5 and u 128 turns into v 64.
            sv *= w / h;
            su *= h / w;
        }
    }
    for (std::uint32_t i = 0; i < model_->GetPrimitiveCount(); ++i) {
        E3DPrimitive* p = model_->GetPrimitive(i);
        if (!E3DIsPolygonKind(p->kind) || (p->kind & E3D_PRIM_TEXTURED) == 0 ||
            p->surface != surface) {
            continue;
        }
        E3DPolygonVertex* entries = E3DPolygonVertices(p);
        for (std::uint32_t k = 0; k < p->vertexCount; ++k) {
            // Both are read before either is written, since the swapped case needs the old u after
            // u has been replaced.
            const double u = entries[k].u, v = entries[k].v;
            if (swap) {
                entries[k].u = static_cast<float>(eu + sv * v);
                entries[k].v = static_cast<float>(ev + su * u);
            } else {
                entries[k].u = static_cast<float>(eu + su * u);
                entries[k].v = static_cast<float>(ev + sv * v);
            }
        }
    }
}

// The largest distance of a posed vertex from the origin, not from the model's centre, but at
// least 100: a single vertex at (30, 40, 0) gives 100, one at (300, 400, 0) gives 500.
double EModelImporter::GetModelRadius() {
    double radius = kMinimumRadius;
    const E3DVector* vertices = model_->GetVertices();
    for (std::uint32_t i = 0; i < model_->GetVertexCount(); ++i) {
        radius = std::max(radius, VectorLength(vertices[i]));
    }
    return radius;
}

void EModelImporter::MakeUniqueTextureName(EWideString& name) const {
    const E3DTextureLibrary& textures = model_->GetTextureLibrary();
    MakeUnique(name, [&](const EWideString& n) {
        return textures.FindTexture(n.GetText(), true) != nullptr;
    });
}

void EModelImporter::MakeUniqueSurfaceName(EWideString& name) const {
    const E3DSurfaceLibrary& surfaces = model_->GetSurfaceLibrary();
    MakeUnique(name, [&](const EWideString& n) {
        return surfaces.FindSurface(n.GetText(), true) != nullptr;
    });
}

void EModelImporter::FlipPartNormals(const E3DModelPart& part) {
    FlipPartNormals(part.first, part.count);
}

void EModelImporter::FlipPartNormals(std::uint32_t first, std::uint32_t count) {
    const std::uint32_t normalCount = model_->GetNormalCount();
    const std::uint32_t primitiveCount = model_->GetPrimitiveCount();
    const std::uint64_t end = std::uint64_t{first} + count;
    // One flag per normal, so an entry shared by several corners of the part is negated once;
    // flipping per corner would turn it back on every second visit.
    std::vector<bool> used(normalCount, false);
    auto inRange = [&](std::uint32_t i) { return i >= first && i < end; };
    auto hasNormals = [](const E3DPrimitive* p) {
        return E3DIsPolygonKind(p->kind) && (p->kind & E3D_PRIM_NORMALS) != 0;
    };
    // 1. the normals the part uses
    for (std::uint32_t i = first; i < end && i < primitiveCount; ++i) {
        const E3DPrimitive* p = model_->GetPrimitive(i);
        if (!hasNormals(p)) {
            continue;
        }
        for (std::uint32_t k = 0; k < p->vertexCount; ++k) {
            const std::uint32_t n = E3DPolygonVertices(p)[k].normal;
            if (n < normalCount) {
                used[n] = true;
            }
        }
    }
    // 2. shared with a polygon outside the part?
    bool shared = false;
    for (std::uint32_t i = 0; i < primitiveCount && !shared; ++i) {
        const E3DPrimitive* p = model_->GetPrimitive(i);
        if (inRange(i) || !hasNormals(p)) {
            continue;
        }
        for (std::uint32_t k = 0; k < p->vertexCount && !shared; ++k) {
            const std::uint32_t n = E3DPolygonVertices(p)[k].normal;
            shared = n < normalCount && used[n];
        }
    }
    // Nothing is flipped in this case: the call ends after the question, whatever the answer.
    // After Ok each polygon corner has a normal of its own, so a second call finds no sharing and
    // does the flip.
    if (shared) {
        platform::MessageRequest request;
        request.text = model_messages::kUnshareQuestion;
        request.caption = kQuestionCaption;
        request.buttons = platform::MessageButtons::OkCancel;
        request.icon = platform::MessageIcon::Question;
        if (platform::ShowMessage(request) == platform::MessageAnswer::Ok) {
            UnshareNormals();
            model_->UpdatePose();
        }
        return;
    }
    // 3. flip each used normal once
    E3DVector* normals = model_->GetRestNormals();
    for (std::uint32_t n = 0; n < normalCount; ++n) {
        if (used[n]) {
            normals[n].x = -normals[n].x;
            normals[n].y = -normals[n].y;
            normals[n].z = -normals[n].z;
        }
    }
    model_->UpdatePose();
}

// Negates the table entries instead of visiting primitives, so sharing does not matter and no
// question is asked.
void EModelImporter::FlipAllNormals() {
    E3DVector* normals = model_->GetRestNormals();
    for (std::uint32_t n = 0; n < model_->GetNormalCount(); ++n) {
        normals[n].x = -normals[n].x;
        normals[n].y = -normals[n].y;
        normals[n].z = -normals[n].z;
    }
    model_->UpdatePose();
}

// Gives each reference its own copy of its vector and drops entries that were not collected. Two
// triangles with normals and a plane end up with entries 0 to 5 for the corners and 6 and 7 for
// the plane's directions.
void EModelImporter::UnshareNormals() {
    // The rest table is the authoritative geometry; copying the posed table would
    // bake the current pose into the rest pose.
    const std::uint32_t oldCount = model_->GetNormalCount();
    const E3DVector* old = model_->GetRestNormals();
    auto vectorAt = [&](std::uint32_t i) {
        return i < oldCount ? old[i] : E3DVector{0.0f, 0.0f, 0.0f, 0.0f};
    };
    std::vector<E3DVector> sequence;
    std::vector<std::uint32_t*> references;
    auto keep = [&](std::uint32_t& index) {
        sequence.push_back(vectorAt(index));
        references.push_back(&index);
    };
    // Polygons first, in primitive and entry order.
    for (std::uint32_t i = 0; i < model_->GetPrimitiveCount(); ++i) {
        E3DPrimitive* p = model_->GetPrimitive(i);
        if (!E3DIsPolygonKind(p->kind) || (p->kind & E3D_PRIM_NORMALS) == 0) {
            continue;
        }
        E3DPolygonVertex* entries = E3DPolygonVertices(p);
        for (std::uint32_t k = 0; k < p->vertexCount; ++k) {
            keep(entries[k].normal);
        }
    }
    // Planes and sprites keep their vectors through copies behind the polygons'.
    for (std::uint32_t i = 0; i < model_->GetPrimitiveCount(); ++i) {
        E3DPrimitive* p = model_->GetPrimitive(i);
        if (p->kind == E3D_PRIM_PLANE) {
            auto* plane = static_cast<E3DPlanePrimitive*>(p);
            keep(plane->direction1);
            keep(plane->direction2);
        } else if (p->kind == E3D_PRIM_SPRITE) {
            // A sprite's size is an index into the normal table too, so it has to be renumbered
            // with the rest.
            keep(static_cast<E3DSpritePrimitive*>(p)->size);
        }
    }
    const auto n = static_cast<std::uint32_t>(sequence.size());
    if (!model_->SetNormalCount(n)) {
        return;
    }
    // Renumber only once the tables have their new size, so a failure above
    // leaves the model consistent.
    for (std::uint32_t i = 0; i < n; ++i) {
        *references[i] = i;
    }
    if (n > 0) {
        // Both tables receive the rest vectors, so in a posed model the posed normals match again
        // only after UpdatePose, which FlipPartNormals calls next.
        std::memcpy(model_->GetNormals(), sequence.data(), n * sizeof(E3DVector));
        std::memcpy(model_->GetRestNormals(), sequence.data(), n * sizeof(E3DVector));
    }
}
