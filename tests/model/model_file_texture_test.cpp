// Model files with textures: pictures travel as complete raster image files in the
// "txtimage" records.
#include "model/model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory_file.h"
#include "graphics/image.h"
#include "model/model_object.h"

namespace {

// Returns a heap image that is handed to a texture library and not deleted by the tests. Failures
// are reported with EXPECT because ASSERT needs a function that returns void.
ZEKImage* Picture(int width, int height, std::uint8_t seed) {
    auto* image = new ZEKImage;
    EXPECT_EQ(image->CreateImage(kZEKColourRGB, width, height, 32, 0), 0);
    const ZEKImageInfo* info = image->GetInfo();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = info->pixels + static_cast<std::ptrdiff_t>(y) * info->stride;
        // At 32 bits a pixel takes four bytes, so x runs over bytes here, alpha included. With
        // seed 1, byte 4 of row 1 is 1 + 28 + 13 = 42; neighbouring bytes and rows differ, so a
        // shifted row shows up.
        for (int x = 0; x < width * 4; ++x) {
            row[x] = static_cast<std::uint8_t>(seed + x * 7 + y * 13);
        }
    }
    return image;
}

// The first differing pixel byte of two pictures, or -1.
long FirstDifference(const ZEKImageInfo* a, const ZEKImageInfo* b) {
    // A size mismatch gives 0, the same as a difference in the first pixel; callers need only tell
    // -1 from the rest.
    if (a->width != b->width || a->height != b->height) {
        return 0;
    }
    for (int y = 0; y < a->height; ++y) {
        // Each picture is walked with its own stride, since the row padding of the two may differ.
        const std::uint8_t* ra = a->pixels + static_cast<std::ptrdiff_t>(y) * a->stride;
        const std::uint8_t* rb = b->pixels + static_cast<std::ptrdiff_t>(y) * b->stride;
        for (int x = 0; x < a->width; ++x) {
            // Blue, green, red: the alpha byte of a picture without alpha is free.
            if (std::memcmp(ra + 4 * x, rb + 4 * x, 3) != 0) {
                // The result counts pixels in row order: x 2 in row 1 of a picture 5 wide gives 7.
                return static_cast<long>(y) * a->width + x;
            }
        }
    }
    return -1;
}

// Copies the bytes out because the memory file is a local that ends with this call.
std::vector<std::uint8_t> Write(E3DPolygonModel& model) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), 0);
    EXPECT_EQ(model.WriteModelFile(&file), 0);
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// Taking the bytes by value gives Attach a writable buffer that outlives the local file.
KBXError Read(E3DPolygonModel& model, std::vector<std::uint8_t> bytes) {
    EMemoryFile file;
    file.Attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return model.ReadModelFile(&file);
}

TEST(ModelFileTextures, PicturesSurfacesAndSpritesRoundTrip) {
    E3DModelObject model;
    ZEKImage* wood = Picture(5, 3, 1);
    ZEKImage* stone = Picture(2, 4, 90);
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"wood", wood));
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"stone", stone));
    E3DSurfaceAttribute* surface = E3DNewSurfaceAttribute();
    surface->flags = kSurfaceTextureMapping;
    surface->SetTexture(0, wood->GetInfo());
    // With the mapping flag, slots 0 and 5 hold textures, while slots 2 and 3 do not.
    surface->SetTexture(5, stone->GetInfo());
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"s", surface));
    // The sprite's zeroed index fields need an entry 0 in both tables.
    ASSERT_TRUE(model.SetVertexCount(1));
    ASSERT_TRUE(model.SetNormalCount(1));
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = surface;
    sprite.texture = stone->GetInfo();
    const E3DPrimitive* list[] = {&sprite};
    ASSERT_TRUE(model.AddPrimitives(1, list));
    const std::vector<std::uint8_t> first = Write(model);

    E3DModelObject back;
    ASSERT_EQ(Read(back, first), 0);
    const ZEKImageInfo* backWood = back.GetTextureLibrary().FindTexture(u"wood", false);
    const ZEKImageInfo* backStone = back.GetTextureLibrary().FindTexture(u"stone", false);
    ASSERT_NE(backWood, nullptr);
    ASSERT_NE(backStone, nullptr);
    EXPECT_EQ(FirstDifference(wood->GetInfo(), backWood), -1);
    EXPECT_EQ(FirstDifference(stone->GetInfo(), backStone), -1);
    const E3DSurfaceAttribute* s = back.GetSurfaceLibrary().FindSurface(u"s", false);
    // The references must lead to the pictures loaded into the new model, hence the comparison
    // with its own library.
    EXPECT_EQ(s->GetTexture(0), backWood);
    EXPECT_EQ(s->GetTexture(5), backStone);
    EXPECT_EQ(static_cast<E3DSpritePrimitive*>(back.GetPrimitive(0))->texture, backStone);
    // Writing the loaded model again must give identical bytes, which also covers fields not
    // compared above.
    EXPECT_EQ(Write(back), first);
}

TEST(ModelFileTextures, TwoTexturesNamedAlikeStayInFileOrder) {
    E3DModelObject model;
    // The widths 1 and 2 tell the twins apart after loading, as their names cannot.
    ZEKImage* a = Picture(1, 1, 10);
    ZEKImage* b = Picture(2, 1, 20);
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"twin", a));
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"twin", b));
    const std::vector<std::uint8_t> file = Write(model);
    E3DModelObject back;
    ASSERT_EQ(Read(back, file), 0);
    ASSERT_EQ(back.GetTextureLibrary().GetCount(), 2u);
    EXPECT_EQ(back.GetTextureLibrary().GetAt(0)->image->GetInfo()->width, 1);
    EXPECT_EQ(back.GetTextureLibrary().GetAt(1)->image->GetInfo()->width, 2);
}

} // namespace
