/*
 * Keeps named textures and surface records in sorted arrays and resolves them by name or by
 * address. A name lookup tries this library first and then, on request, climbs the parent chain,
 * which must not form a loop. Inserting hands the object to an entry whose destructor frees it.
 * Renaming moves the same entry to a new place, so pictures and records keep their addresses while
 * indices may change.
 */
#include "model/model_library.h"

#include "foundation/heap.h"
#include "graphics/image.h"
#include "model/detail/named_entries.h"
#include "model/model_messages.h"
#include "model/texture_handle.h"

#include <cstring>

using model_detail::FindName;
using model_detail::InsertSorted;

E3DTextureEntry::~E3DTextureEntry() {
    if (image != nullptr) {
        // The handle is released first because the picture information is reached through the
        // image, which the next line destroys.
        E3DReleaseTextureHandle(image->GetInfo());
        delete image;
    }
}

E3DSurfaceEntry::~E3DSurfaceEntry() {
    // The record comes from kbxHeapAllocate, so it goes back to that heap and not through delete.
    kbxHeapFree(nullptr, record, 0);
}

E3DSurfaceAttribute* E3DNewSurfaceAttribute() {
    return static_cast<E3DSurfaceAttribute*>(
        kbxHeapAllocate(nullptr, sizeof(E3DSurfaceAttribute), KBX_HEAP_ZERO_MEMORY));
}

namespace {

// Moves the entry at `index` to the sorted place of `newName`, keeping its object.
template <class Library, class Entry>
bool MoveEntry(Library& library, std::int32_t index, const EWideString& newName) {
    Entry* old = library.GetAt(static_cast<std::uint32_t>(index));
    EWideString renamed(newName);
    // No capacity means the copy of the name failed. Testing this before the entry is taken out
    // leaves the library unchanged on failure.
    if (renamed.GetCapacity() == 0) {
        return false;
    }
    // Taking the entry out does not destroy it; `old` is its only holder until the insertion.
    // Overwriting the name in place would break the sort order that name lookups depend on.
    // Renaming "a" to "bb" in a, b, c leaves b, c and then gives b, bb, c.
    library.RemoveAt(static_cast<std::uint32_t>(index), 1);
    // The entry object itself carries the name, so the move is a rename in place
    // followed by a sorted re-insertion; the old name's storage is released. The
    // array just gave up a slot, so the insertion cannot run out of storage.
    old->name = renamed;
    (void)InsertSorted(library, old);
    return true;
}

} // namespace

ZEKImageInfo* E3DTextureLibrary::FindTexture(const char16_t* name, bool searchParents) const {
    const std::int32_t i = FindName<E3DTextureEntry>(*this, name);
    if (i >= 0) {
        ZEKImage* image = GetAt(static_cast<std::uint32_t>(i))->image;
        // An entry without a picture counts as not found, so it does not hide a parent's texture
        // of the same name.
        if (image != nullptr && image->GetInfo() != nullptr) {
            return image->GetInfo();
        }
    }
    if (searchParents && parent_ != nullptr) {
        return parent_->FindTexture(name, true);
    }
    return nullptr;
}

int E3DTextureLibrary::GetTextureName(const ZEKImageInfo* picture, EWideString& name,
                                      bool searchParents) const {
    // Without this test, a null picture would match an entry whose image presents none. The
    // parents are still asked, and they skip their own scans in the same way.
    if (picture != nullptr) {
        for (std::uint32_t i = 0; i < count_; ++i) {
            const E3DTextureEntry* entry = GetAt(i);
            if (entry->image != nullptr && entry->image->GetInfo() == picture) {
                name = entry->name;
                return 0;
            }
        }
    }
    if (searchParents && parent_ != nullptr) {
        return parent_->GetTextureName(picture, name, true);
    }
    return 1;
}

bool E3DTextureLibrary::InsertTexture(const EWideString& name, ZEKImage* image) {
    E3DTextureEntry* entry = new E3DTextureEntry(name, image);
    if (entry == nullptr) {
        delete image;
        return false;
    }
    if (!InsertSorted(*this, entry)) {
        // The entry already owns the image, so deleting it frees both. Callers must not free the
        // image after a false result.
        delete entry;
        return false;
    }
    return true;
}

std::int32_t E3DTextureLibrary::IndexOf(const char16_t* name) const {
    return FindName<E3DTextureEntry>(*this, name);
}

KBXError E3DTextureLibrary::RenameTexture(const EWideString& oldName, const EWideString& newName) {
    // The unchanged name has to be accepted before the duplicate test, which would otherwise find
    // the texture itself and refuse.
    if (newName.IsEmpty() || newName.Compare(oldName.GetText()) == 0) {
        return kbxErrorSuccess;
    }
    // Parents are included, so a name taken there is refused too. This runs before the old name is
    // looked up, so a taken new name reports the duplicate even if the old name is unknown.
    if (FindTexture(newName.GetText(), true) != nullptr) {
        return kbxErrorFromMessage(model_messages::kDuplicateTextureName);
    }
    const std::int32_t i = IndexOf(oldName.GetText());
    if (i < 0) {
        return kbxErrorSuccess;
    }
    return MoveEntry<E3DTextureLibrary, E3DTextureEntry>(*this, i, newName) ? kbxErrorSuccess
                                                                            : kbxErrorGeneral;
}

E3DSurfaceAttribute* E3DSurfaceLibrary::FindSurface(const char16_t* name,
                                                    bool searchParents) const {
    const std::int32_t i = FindName<E3DSurfaceEntry>(*this, name);
    // A null record falls through to the parents, as a missing name does.
    if (i >= 0 && GetAt(static_cast<std::uint32_t>(i))->record != nullptr) {
        return GetAt(static_cast<std::uint32_t>(i))->record;
    }
    if (searchParents && parent_ != nullptr) {
        return parent_->FindSurface(name, true);
    }
    return nullptr;
}

int E3DSurfaceLibrary::GetSurfaceName(const E3DSurfaceAttribute* record, EWideString& name,
                                      bool searchParents) const {
    // Keeps a null argument from matching an entry that holds no record.
    if (record != nullptr) {
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (GetAt(i)->record == record) {
                name = GetAt(i)->name;
                return 0;
            }
        }
    }
    if (searchParents && parent_ != nullptr) {
        return parent_->GetSurfaceName(record, name, true);
    }
    return 1;
}

bool E3DSurfaceLibrary::InsertSurface(const EWideString& name, E3DSurfaceAttribute* record) {
    E3DSurfaceEntry* entry = new E3DSurfaceEntry(name, record);
    if (entry == nullptr) {
        kbxHeapFree(nullptr, record, 0);
        return false;
    }
    if (!InsertSorted(*this, entry)) {
        // Frees the record as well, through the entry's destructor.
        delete entry;
        return false;
    }
    return true;
}

std::int32_t E3DSurfaceLibrary::IndexOf(const char16_t* name) const {
    return FindName<E3DSurfaceEntry>(*this, name);
}

KBXError E3DSurfaceLibrary::RenameSurface(const EWideString& oldName, const EWideString& newName) {
    if (newName.IsEmpty() || newName.Compare(oldName.GetText()) == 0) {
        return kbxErrorSuccess;
    }
    // The lookup covers the parents, so a surface cannot take a name that would hide one of their
    // records.
    if (FindSurface(newName.GetText(), true) != nullptr) {
        return kbxErrorFromMessage(model_messages::kDuplicateSurfaceName);
    }
    const std::int32_t i = IndexOf(oldName.GetText());
    if (i < 0) {
        return kbxErrorSuccess;
    }
    return MoveEntry<E3DSurfaceLibrary, E3DSurfaceEntry>(*this, i, newName) ? kbxErrorSuccess
                                                                            : kbxErrorGeneral;
}
