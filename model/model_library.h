#pragma once
// E3DTextureLibrary and E3DSurfaceLibrary: a model's named textures and surface
// records. Each is an owning pointer array of entries kept sorted by name (UTF-16
// code units, case-sensitive, a prefix first; an insertion goes behind equal
// names), with an optional parent library of the same class that is searched on
// request and never owned. Destroying a library destroys its entries and what they
// hold. One thread at a time.
#include "foundation/error.h"
#include "foundation/ptr_array.h"
#include "foundation/wide_string.h"
#include "model/surface_attribute.h"

#include <cstdint>

class ZEKImage;
struct ZEKImageInfo;

// A texture: its name and the image object that owns its picture. Destroying the
// entry destroys the image and forgets the picture's texture handle.
class E3DTextureEntry : public KBXObject {
public:
    E3DTextureEntry(const EWideString& entryName, ZEKImage* entryImage)
        : name(entryName), image(entryImage) {}
    ~E3DTextureEntry() override;
    E3DTextureEntry(const E3DTextureEntry&) = delete;
    E3DTextureEntry& operator=(const E3DTextureEntry&) = delete;

    EWideString name;
    ZEKImage* image; // owned; may present no picture
};

// A surface: its name and its owned attribute record (from the global heap).
class E3DSurfaceEntry : public KBXObject {
public:
    E3DSurfaceEntry(const EWideString& entryName, E3DSurfaceAttribute* entryRecord)
        : name(entryName), record(entryRecord) {}
    ~E3DSurfaceEntry() override;
    E3DSurfaceEntry(const E3DSurfaceEntry&) = delete;
    E3DSurfaceEntry& operator=(const E3DSurfaceEntry&) = delete;

    EWideString name;
    E3DSurfaceAttribute* record; // owned
};

// Allocates a zero-filled attribute record from the global heap (null when memory
// runs out); a surface entry frees it.
E3DSurfaceAttribute* E3DNewSurfaceAttribute();

using E3DTextureEntryArray = EOwningPtrArray<E3DTextureEntry>;
using E3DSurfaceEntryArray = EOwningPtrArray<E3DSurfaceEntry>;

class E3DTextureLibrary : public E3DTextureEntryArray {
    KBX_DECLARE_CLASS("E3DTextureLibrary", E3DTextureEntryArray)

public:
    E3DTextureLibrary() = default;
    ~E3DTextureLibrary() override = default;

    // The parent library searched on request (not owned; null for none).
    E3DTextureLibrary* GetParent() const { return parent_; }
    void SetParent(E3DTextureLibrary* parent) { parent_ = parent; }

    // The picture of the first texture named `name` when its image presents one;
    // otherwise, when asked, the parent's answer; otherwise null.
    ZEKImageInfo* FindTexture(const char16_t* name, bool searchParents) const;
    // Linear search for the texture whose image presents `picture`: copies its name
    // and returns 0; then the parents when asked; 1 (name unchanged) when absent.
    int GetTextureName(const ZEKImageInfo* picture, EWideString& name, bool searchParents) const;
    // New entry behind equal names; the image's ownership passes to the library
    // (it is destroyed when memory for the entry runs out). False then.
    bool InsertTexture(const EWideString& name, ZEKImage* image);
    // Takes the entry out of the array; the caller destroys it.
    void RemoveTextureAt(std::uint32_t index) { RemoveAt(index, 1); }
    // Index of the first entry named `name` in this library, or -1.
    std::int32_t IndexOf(const char16_t* name) const;
    // Renames `oldName` to `newName`. Nothing for an empty or unchanged new name or
    // an unknown old name (0). A new name already found (with parents) is refused
    // with "テクスチャ名が重複しています。" and nothing changes.
    [[nodiscard]] KBXError RenameTexture(const EWideString& oldName, const EWideString& newName);

private:
    E3DTextureLibrary* parent_ = nullptr;
};

class E3DSurfaceLibrary : public E3DSurfaceEntryArray {
    KBX_DECLARE_CLASS("E3DSurfaceLibrary", E3DSurfaceEntryArray)

public:
    E3DSurfaceLibrary() = default;
    ~E3DSurfaceLibrary() override = default;

    E3DSurfaceLibrary* GetParent() const { return parent_; }
    void SetParent(E3DSurfaceLibrary* parent) { parent_ = parent; }

    // As FindTexture: the first record named `name`, then the parents when asked.
    E3DSurfaceAttribute* FindSurface(const char16_t* name, bool searchParents) const;
    // As GetTextureName, by identity of the record.
    int GetSurfaceName(const E3DSurfaceAttribute* record, EWideString& name,
                       bool searchParents) const;
    // New entry behind equal names; the record (from E3DNewSurfaceAttribute) passes
    // to the library (freed when memory for the entry runs out). False then.
    bool InsertSurface(const EWideString& name, E3DSurfaceAttribute* record);
    void RemoveSurfaceAt(std::uint32_t index) { RemoveAt(index, 1); }
    std::int32_t IndexOf(const char16_t* name) const;
    // As RenameTexture; the refusal is "表面属性名が重複しています。".
    [[nodiscard]] KBXError RenameSurface(const EWideString& oldName, const EWideString& newName);

private:
    E3DSurfaceLibrary* parent_ = nullptr;
};
