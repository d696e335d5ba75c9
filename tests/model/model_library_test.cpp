/*
 * Checks how named textures and surfaces are stored, found, renamed and deleted. Both libraries
 * keep their entries sorted by name, and the tests look textures up in a parent library only on
 * request. Surface records refer to pictures through handles in numbered slots, and the record's
 * flags decide which slots are textures and which are plain values. Deleting a texture from a
 * model depends on this: the slots and the sprites are searched for the picture, and one use is
 * enough to refuse. New images are handed to a library and not freed by the tests themselves.
 */
#include "model/model_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/image.h"
#include "model/model_messages.h"
#include "model/polygon_model.h"
#include "model/texture_handle.h"

namespace {

// The pixels are left unset because the tests compare picture pointers, not contents. EXPECT is
// used since ASSERT cannot stand in a function that returns a value.
ZEKImage* NewImage(int width = 4, int height = 2) {
    auto* image = new ZEKImage;
    EXPECT_EQ(image->CreateImage(kZEKColourRGB, width, height, 32, 0), 0);
    return image;
}

// Comparing the whole list checks count and order at once.
std::vector<std::u16string> TextureNames(const E3DTextureLibrary& library) {
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < library.GetCount(); ++i) {
        names.emplace_back(library.GetAt(i)->name.GetText());
    }
    return names;
}

TEST(TextureLibrary, KeepsNamesSortedByCodeUnits) {
    E3DTextureLibrary library;
    for (const char16_t* name : {u"b", u"a", u"ab", u"B", u"a"}) {
        ASSERT_TRUE(library.InsertTexture(name, NewImage()));
    }
    // Code units compare as numbers, so "B" (0x42) sorts before "a" (0x61). A name sorts before
    // its own extensions, and the second "a" is kept.
    EXPECT_EQ(TextureNames(library), (std::vector<std::u16string>{u"B", u"a", u"a", u"ab", u"b"}));
    EXPECT_STREQ(library.GetClassName(), "E3DTextureLibrary");
    EXPECT_TRUE(library.IsKindOf("EPtrArray"));
}

// An equal name goes behind those already there, so lookup by name keeps returning the older
// picture.
TEST(TextureLibrary, EqualNamesInsertBehindAndFindTakesTheFirst) {
    E3DTextureLibrary library;
    ZEKImage* first = NewImage();
    ZEKImage* second = NewImage();
    ASSERT_TRUE(library.InsertTexture(u"wood", first));
    ASSERT_TRUE(library.InsertTexture(u"wood", second));
    EXPECT_EQ(library.GetAt(0)->image, first);
    EXPECT_EQ(library.GetAt(1)->image, second);
    EXPECT_EQ(library.FindTexture(u"wood", false), first->GetInfo());
}

TEST(TextureLibrary, ParentsAreSearchedOnlyWhenAsked) {
    // The child is declared last and so destroyed first, which keeps its parent pointer valid for
    // its whole life.
    E3DTextureLibrary parent, child;
    ZEKImage* stone = NewImage();
    ASSERT_TRUE(parent.InsertTexture(u"stone", stone));
    child.SetParent(&parent);
    EXPECT_EQ(child.FindTexture(u"stone", false), nullptr);
    EXPECT_EQ(child.FindTexture(u"stone", true), stone->GetInfo());

    EWideString name(u"unchanged");
    // The result is 1 for not found and 0 for found; on 1 the name passed in must stay untouched.
    EXPECT_EQ(child.GetTextureName(stone->GetInfo(), name, false), 1);
    EXPECT_EQ(name.Compare(u"unchanged"), 0);
    EXPECT_EQ(child.GetTextureName(stone->GetInfo(), name, true), 0);
    EXPECT_EQ(name.Compare(u"stone"), 0);
}

TEST(TextureLibrary, AnImageWithoutPictureCountsAsAbsent) {
    E3DTextureLibrary parent, library;
    ZEKImage* fallback = NewImage();
    ASSERT_TRUE(parent.InsertTexture(u"empty", fallback));
    library.SetParent(&parent);
    // An image without CreateImage has no picture. Its entry must not end the search, so the
    // lookup goes on to the parent's entry of the same name.
    ASSERT_TRUE(library.InsertTexture(u"empty", new ZEKImage));
    EXPECT_EQ(library.FindTexture(u"empty", false), nullptr);
    EXPECT_EQ(library.FindTexture(u"empty", true), fallback->GetInfo());
}

TEST(TextureLibrary, RenameMovesTheEntryAndRefusesDuplicates) {
    E3DTextureLibrary library;
    ZEKImage* wood = NewImage();
    ASSERT_TRUE(library.InsertTexture(u"wood", wood));
    ASSERT_TRUE(library.InsertTexture(u"stone", NewImage()));
    ASSERT_TRUE(library.InsertTexture(u"moss", NewImage()));

    // Refused: the new name is taken.
    EXPECT_EQ(library.RenameTexture(u"wood", u"stone"),
              kbxErrorFromMessage(model_messages::kDuplicateTextureName));
    EXPECT_EQ(TextureNames(library), (std::vector<std::u16string>{u"moss", u"stone", u"wood"}));
    // Nothing for an empty or unchanged name.
    EXPECT_EQ(library.RenameTexture(u"wood", u""), kbxErrorSuccess);
    // The old name is itself in the library, so an unchanged name has to be accepted before
    // duplicates are looked for.
    EXPECT_EQ(library.RenameTexture(u"wood", u"wood"), kbxErrorSuccess);
    EXPECT_EQ(TextureNames(library), (std::vector<std::u16string>{u"moss", u"stone", u"wood"}));
    // A rename re-sorts and keeps the picture.
    const ZEKImageInfo* picture = wood->GetInfo();
    EXPECT_EQ(library.RenameTexture(u"wood", u"bark"), kbxErrorSuccess);
    EXPECT_EQ(TextureNames(library), (std::vector<std::u16string>{u"bark", u"moss", u"stone"}));
    EXPECT_EQ(library.FindTexture(u"bark", false), picture);
    EXPECT_EQ(library.FindTexture(u"wood", false), nullptr);
}

TEST(TextureLibrary, RenameRefusesANameOfTheParent) {
    E3DTextureLibrary parent, library;
    ASSERT_TRUE(parent.InsertTexture(u"shared", NewImage()));
    ASSERT_TRUE(library.InsertTexture(u"own", NewImage()));
    library.SetParent(&parent);
    // "shared" exists in the parent alone, so the check for duplicates has to look beyond the
    // library's own entries.
    EXPECT_EQ(library.RenameTexture(u"own", u"shared"),
              kbxErrorFromMessage(model_messages::kDuplicateTextureName));
}

TEST(SurfaceLibrary, SortsFindsAndRenamesByRecordIdentity) {
    E3DSurfaceLibrary library;
    E3DSurfaceAttribute* metal = E3DNewSurfaceAttribute();
    E3DSurfaceAttribute* glass = E3DNewSurfaceAttribute();
    ASSERT_TRUE(library.InsertSurface(u"metal", metal));
    ASSERT_TRUE(library.InsertSurface(u"glass", glass));
    EXPECT_EQ(library.GetAt(0)->record, glass);
    EXPECT_EQ(library.FindSurface(u"metal", false), metal);
    EWideString name;
    EXPECT_EQ(library.GetSurfaceName(metal, name, false), 0);
    EXPECT_EQ(name.Compare(u"metal"), 0);
    EXPECT_EQ(library.RenameSurface(u"metal", u"glass"),
              kbxErrorFromMessage(model_messages::kDuplicateSurfaceName));
    EXPECT_EQ(library.RenameSurface(u"metal", u"chrome"), kbxErrorSuccess);
    EXPECT_EQ(library.FindSurface(u"chrome", false), metal);
    // "chrome" sorts before "glass", so the renamed record moves from index 1 to 0 while its
    // address stays the same.
    EXPECT_EQ(library.GetAt(0)->record, metal);
    EXPECT_STREQ(library.GetClassName(), "E3DSurfaceLibrary");
}

// With the mapping flag, slots 0 and 5 are textures and slots 2 and 3 are not, as the record also
// has to store numbers such as the switch distance.
TEST(SurfaceAttribute, TextureSlotsFollowTheLayout) {
    E3DSurfaceAttribute record{};
    record.flags = kSurfaceTextureMapping;
    EXPECT_TRUE(record.IsTextureSlot(0));
    EXPECT_FALSE(record.IsTextureSlot(2));
    EXPECT_FALSE(record.IsTextureSlot(3));
    EXPECT_TRUE(record.IsTextureSlot(5));
    record.SetSwitchDistance(1500.5f);
    record.SetReductionScale(3);
    // Both values are set before either is read, so one overwriting the other would show.
    EXPECT_EQ(record.GetSwitchDistance(), 1500.5f);
    EXPECT_EQ(record.GetReductionScale(), 3);
    // Either flag on its own turns all six slots into textures.
    for (std::uint32_t flag : {kSurfaceReflectionMap, kSurfaceEnvironmentMap}) {
        record.flags = flag;
        for (int slot = 0; slot < 6; ++slot) {
            EXPECT_TRUE(record.IsTextureSlot(slot)) << "slot " << slot;
        }
    }
}

TEST(SurfaceAttribute, SlotsResolveUntilTheTextureIsReleased) {
    E3DTextureLibrary library;
    ZEKImage* image = NewImage();
    ASSERT_TRUE(library.InsertTexture(u"t", image));
    E3DSurfaceAttribute record{};
    record.SetTexture(4, image->GetInfo());
    // The slot stores a handle, with 0 for no texture; GetTexture turns it back into the picture.
    EXPECT_NE(record.slot[4], 0u);
    EXPECT_EQ(record.GetTexture(4), image->GetInfo());
    record.SetTexture(1, nullptr);
    EXPECT_EQ(record.slot[1], 0u);
    // Destroying the entry forgets the handle: the slot no longer resolves.
    delete library.GetAt(0);
    library.RemoveTextureAt(0);
    EXPECT_EQ(record.GetTexture(4), nullptr);
}

// Texture deletion is refused while any texture slot of the layout or a sprite
// uses the picture.
struct InUseCase {
    const char* name;
    std::uint32_t flags;
    int slot; // -1: a sprite uses it, -2: nobody
    bool inUse;
};

class DeleteTexture : public testing::TestWithParam<InUseCase> {};

TEST_P(DeleteTexture, RefusedWhileInUse) {
    const InUseCase& c = GetParam();
    E3DPolygonModel model;
    ZEKImage* image = NewImage();
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"tex", image));
    E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
    record->flags = c.flags;
    // The negative codes -1 and -2 leave all slots empty.
    if (c.slot >= 0) {
        record->SetTexture(c.slot, image->GetInfo());
    }
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"s", record));
    if (c.slot == -1) {
        // The sprite's zeroed index fields need a vertex 0 and a normal 0.
        ASSERT_TRUE(model.SetVertexCount(1));
        ASSERT_TRUE(model.SetNormalCount(1));
        E3DSpritePrimitive sprite{};
        sprite.kind = E3D_PRIM_SPRITE;
        sprite.surface = record;
        sprite.texture = image->GetInfo();
        const E3DPrimitive* list[] = {&sprite};
        ASSERT_TRUE(model.AddPrimitives(1, list));
    }
    const KBXError result = model.DeleteTexture(0);
    if (c.inUse) {
        EXPECT_EQ(result, kbxErrorFromMessage(model_messages::kTextureInUse));
        // A refusal must leave the texture in the library, not just return the error.
        EXPECT_EQ(model.GetTextureLibrary().GetCount(), 1u);
    } else {
        EXPECT_EQ(result, kbxErrorSuccess);
        EXPECT_EQ(model.GetTextureLibrary().GetCount(), 0u);
    }
}

// Slot 0 counts even with no flags set. Slots 2 and 3 count here because the reflection and
// environment flags make them textures.
const InUseCase kInUseCases[] = {
    {"ReducedEmissionSlot5", kSurfaceTextureMapping, 5, true},
    {"DiffuseSlot0WithoutMapping", 0, 0, true},
    {"SixTextureSlot2", kSurfaceReflectionMap, 2, true},
    {"SixTextureSlot3", kSurfaceEnvironmentMap, 3, true},
    {"Sprite", 0, -1, true},
    {"Unused", kSurfaceTextureMapping, -2, false},
};

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Model, DeleteTexture, testing::ValuesIn(kInUseCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DeleteTexture, ValueSlotsOfTheMappingLayoutAreNotReferences) {
    // Slot 2 holds the switch distance: a value equal to a handle is no reference.
    E3DPolygonModel model;
    ZEKImage* image = NewImage();
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"tex", image));
    E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
    record->flags = kSurfaceTextureMapping;
    // Written to the slot directly, so the number equals a real handle. A search that ignored the
    // flags would take it for a use and refuse the deletion.
    record->slot[2] = E3DGetTextureHandle(image->GetInfo());
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"s", record));
    EXPECT_EQ(model.DeleteTexture(0), kbxErrorSuccess);
}

} // namespace
