/*
 * Manages the memory of a textured polygon model: paired vector tables, primitive blocks, and the
 * texture and surface entries. Tables are resized two at a time, and their shared count moves only
 * once both have succeeded. Primitives are heap blocks of varying size, worked out from their
 * kind, and the adding methods hand them to primitives_ once filled. Primitives point to surfaces
 * and textures without owning them, so teardown frees them first and DeleteTexture searches for
 * users before it removes an entry.
 */
#include "model/polygon_model.h"

#include "foundation/heap.h"
#include "graphics/image.h"
#include "model/model_messages.h"

#include <cstring>
#include <initializer_list>

E3DPolygonModel::~E3DPolygonModel() {
    DeletePolygonContents();
}

void E3DPolygonModel::DeletePolygonContents() {
    DeletePrimitives();
    for (std::uint32_t i = 0; i < textures_.GetCount(); ++i) {
        delete textures_.GetAt(i);
    }
    textures_.RemoveAll();
    for (std::uint32_t i = 0; i < surfaces_.GetCount(); ++i) {
        delete surfaces_.GetAt(i);
    }
    surfaces_.RemoveAll();
    for (E3DVector** table : {&vertices_, &transformedVertices_, &normals_, &transformedNormals_}) {
        kbxHeapFree(nullptr, *table, 0);
        *table = nullptr;
    }
    // With null pointers and zero counts the model is empty but usable, and the destructor can run
    // after DeleteContents without freeing anything twice.
    vertexCount_ = 0;
    normalCount_ = 0;
}

void E3DPolygonModel::DeleteContents() {
    DeletePolygonContents();
}

bool E3DPolygonModel::ResizeTable(E3DVector*& table, std::uint32_t oldCount, std::uint32_t n) {
    // An empty table is a null pointer, which tells a later growth to allocate rather than
    // reallocate.
    if (n == 0) {
        kbxHeapFree(nullptr, table, 0);
        table = nullptr;
        return true;
    }
    // Tables are addressed with 32-bit byte sizes.
    if (n > 0xFFFFFFFFu / sizeof(E3DVector)) {
        return false;
    }
    const std::uint32_t bytes = n * static_cast<std::uint32_t>(sizeof(E3DVector));
    void* block = table == nullptr ? kbxHeapAllocate(nullptr, bytes, 0)
                                   : kbxHeapReallocate(nullptr, table, bytes, 0);
    if (block == nullptr) {
        // A table may be larger than its count but never smaller: a shrink that
        // cannot move keeps the old block, so shrinking never fails.
        return n <= oldCount && table != nullptr;
    }
    table = static_cast<E3DVector*>(block);
    // Clearing starts at the old count, not at the old block's end, because a block may be larger
    // than its count. Growing from 4 to 6 clears entries 4 and 5.
    if (n > oldCount) {
        std::memset(table + oldCount, 0, (n - oldCount) * sizeof(E3DVector));
    }
    return true;
}

bool E3DPolygonModel::SetVertexCount(std::uint32_t n) {
    // Blocks may be larger than the count but never smaller: shrinking cannot fail
    // and a failed growth leaves the count at the old size.
    if (!ResizeTable(vertices_, vertexCount_, n) ||
        !ResizeTable(transformedVertices_, vertexCount_, n)) {
        return false;
    }
    // Both tables now hold n entries. Had the first grown from 100 to 200 and the second failed,
    // the count would stay 100, with the first block merely larger than needed.
    vertexCount_ = n;
    return true;
}

bool E3DPolygonModel::SetNormalCount(std::uint32_t n) {
    if (!ResizeTable(normals_, normalCount_, n) ||
        !ResizeTable(transformedNormals_, normalCount_, n)) {
        return false;
    }
    normalCount_ = n;
    return true;
}

std::uint32_t E3DPolygonModel::GetPrimitiveSize(const E3DPrimitive* primitive) {
    if (E3DIsPolygonKind(primitive->kind)) {
        // Header and vertex entry are 16 bytes each, so a triangle takes (3 + 1) * 16 = 64 bytes.
        return (primitive->vertexCount + 1) * 16;
    }
    if (primitive->kind == E3D_PRIM_PLANE) {
        return kE3DPlaneSize;
    }
    if (primitive->kind == E3D_PRIM_SPRITE) {
        return kE3DSpriteSize;
    }
    return 0;
}

// The copy is shallow: it refers to the same surface and, for a sprite, the same texture picture
// as the source.
E3DPrimitive* E3DPolygonModel::CopyPrimitive(const E3DPrimitive* primitive) {
    const std::uint32_t size = GetPrimitiveSize(primitive);
    if (size == 0) {
        return nullptr;
    }
    void* block = kbxHeapAllocate(nullptr, size, 0);
    if (block != nullptr) {
        std::memcpy(block, primitive, size);
    }
    return static_cast<E3DPrimitive*>(block);
}

bool E3DPolygonModel::AddPolygon(std::uint32_t kind, E3DSurfaceAttribute* surface, std::uint32_t n,
                                 const E3DPolygonVertex* vertices) {
    // Keeps the 32-bit size below from wrapping: with n = 0x0FFFFFFF, (n + 1) * 16 would come to
    // 0.
    if (n >= 0xFFFFFFFFu / 16) {
        return false;
    }
    auto* block = static_cast<E3DPrimitive*>(kbxHeapAllocate(nullptr, (n + 1) * 16, 0));
    if (block == nullptr) {
        return false;
    }
    // The kind is stored unchecked; callers must pass 0 to 7, or GetPrimitiveSize will not treat
    // the block as a polygon.
    block->kind = kind;
    block->vertexCount = n;
    block->surface = surface;
    if (n > 0) {
        std::memcpy(E3DPolygonVertices(block), vertices, n * sizeof(E3DPolygonVertex));
    }
    if (!primitives_.Add(block)) {
        kbxHeapFree(nullptr, block, 0);
        return false;
    }
    return true;
}

bool E3DPolygonModel::AddPrimitives(std::uint32_t count, const E3DPrimitive* const* records) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // Tested before copying, so that a null from CopyPrimitive can only mean that memory ran
        // out.
        if (GetPrimitiveSize(records[i]) == 0) {
            continue;
        }
        E3DPrimitive* copy = CopyPrimitive(records[i]);
        if (copy == nullptr) {
            return false;
        }
        if (!primitives_.Add(copy)) {
            kbxHeapFree(nullptr, copy, 0);
            return false;
        }
    }
    return true;
}

void E3DPolygonModel::DeletePrimitives() {
    for (std::uint32_t i = 0; i < primitives_.GetCount(); ++i) {
        // The blocks come from kbxHeapAllocate as raw memory, so they go back through kbxHeapFree,
        // not delete.
        kbxHeapFree(nullptr, primitives_.GetAt(i), 0);
    }
    primitives_.RemoveAll();
}

void E3DPolygonModel::ReplacePrimitives(EPtrArray& list) {
    DeletePrimitives();
    // Take over the storage wholesale: the blocks keep their order and no copy of
    // the pointer array can fail half-way.
    if (!primitives_.InsertArray(0, list, 0)) {
        // Out of memory for the pointer array: the blocks would be lost, so free them.
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            kbxHeapFree(nullptr, list.GetAt(i), 0);
        }
    }
    // Emptied in either case: the blocks now belong to primitives_ or have been freed, so the
    // caller must not free them.
    list.RemoveAll();
}

bool E3DPolygonModel::IsTextureInUse(const ZEKImageInfo* picture) const {
    if (picture == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < surfaces_.GetCount(); ++i) {
        // A surface in the library counts as a user even when no primitive refers to it.
        const E3DSurfaceAttribute* record = surfaces_.GetAt(i)->record;
        if (record == nullptr) {
            continue;
        }
        for (int slot = 0; slot < 6; ++slot) {
            // The layout test comes first because slots 2 and 3 may hold a distance and a scale,
            // whose bits could otherwise pass for a texture handle.
            if (record->IsTextureSlot(slot) && record->GetTexture(slot) == picture) {
                return true;
            }
        }
    }
    for (std::uint32_t i = 0; i < GetPrimitiveCount(); ++i) {
        const E3DPrimitive* p = GetPrimitive(i);
        // Sprites hold the picture pointer directly, outside any surface record, so they need a
        // search of their own.
        if (p->kind == E3D_PRIM_SPRITE &&
            static_cast<const E3DSpritePrimitive*>(p)->texture == picture) {
            return true;
        }
    }
    return false;
}

KBXError E3DPolygonModel::DeleteTexture(std::uint32_t index) {
    if (index >= textures_.GetCount()) {
        return kbxErrorInvalidParameter;
    }
    E3DTextureEntry* entry = textures_.GetAt(index);
    // An entry without an image has no picture that could be in use, so it can be removed at once.
    if (entry->image != nullptr && IsTextureInUse(entry->image->GetInfo())) {
        return kbxErrorFromMessage(model_messages::kTextureInUse);
    }
    // The entry leaves the list before it is destroyed, so textures_ is not left with a dangling
    // pointer.
    textures_.RemoveTextureAt(index);
    delete entry;
    return kbxErrorSuccess;
}
