/*
 * Runs the importer's edits on a small model and reads the outcome back from its tables: radius,
 * scaling, fan triangulation, texture coordinates, unique names, and flipping or un-sharing of
 * normals. The fixture binds one importer to one model, and its helpers fill the rest tables,
 * rebuild the pose and add polygons. Vertices, and normals where a test needs them, go in before
 * the polygons that index them. Questions to the user are answered by a scripted user that is in
 * scope during the call. The last tests use bare models to check part order, table resizing and
 * primitive sizes.
 */
#include "model/model_importer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/image.h"
#include "model/model_messages.h"
#include "platform/user_interface.h"

namespace {

using platform::MessageAnswer;

// A model object with an importer bound to it and one surface.
class Editing : public testing::Test {
protected:
    void SetUp() override {
        // The record goes into the model's library, and the fixture keeps a plain pointer to it
        // for building polygons.
        surface_ = E3DNewSurfaceAttribute();
        ASSERT_TRUE(model_.GetSurfaceLibrary().InsertSurface(u"s", surface_));
    }
    void Vertices(std::initializer_list<E3DVector> list) {
        ASSERT_TRUE(model_.SetVertexCount(static_cast<std::uint32_t>(list.size())));
        std::uint32_t i = 0;
        for (const E3DVector& v : list) {
            model_.GetRestVertices()[i++] = v;
        }
        // The edit fills the rest table; the posed vertices follow only through this call.
        model_.UpdatePose();
    }
    void Normals(std::uint32_t n) {
        ASSERT_TRUE(model_.SetNormalCount(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            // x carries the index as a tag, so a test can tell from a copied normal which one it
            // came from. These are not unit vectors: normal 2 is (2, 1, 0).
            model_.GetRestNormals()[i] = E3DVector{float(i), 1, 0, 0};
        }
        model_.UpdatePose();
    }
    // A polygon over consecutive entries; normals given per entry.
    void Polygon(std::uint32_t kind, std::vector<std::uint32_t> normals, std::uint32_t first = 0) {
        std::vector<E3DPolygonVertex> entries;
        for (std::uint32_t i = 0; i < normals.size(); ++i) {
            // Entry 3 of a polygon starting at vertex 0 gets vertex 3, u 30 and v 3, so mixed-up
            // entries are noticed.
            entries.push_back(E3DPolygonVertex{first + i, normals[i], float(10 * i), float(i)});
        }
        ASSERT_TRUE(model_.AddPolygon(kind, surface_, static_cast<std::uint32_t>(entries.size()),
                                      entries.data()));
    }
    // Looks the primitive up by index on every call, so it can be used again after an edit has
    // rebuilt the list.
    const E3DPolygonVertex* Entries(std::uint32_t i) {
        return E3DPolygonVertices(model_.GetPrimitive(i));
    }

    E3DModelObject model_;
    // Declared after the model it points to, so it is built later and destroyed earlier.
    EModelImporter importer_{&model_};
    E3DSurfaceAttribute* surface_ = nullptr;
};

TEST_F(Editing, BaseImportDoesNothing) {
    EXPECT_EQ(importer_.Import(nullptr), kbxErrorSuccess);
    EXPECT_STREQ(importer_.GetClassName(), "EModelImporter");
}

TEST_F(Editing, RadiusIsTheFarthestVertexButAtLeast100) {
    EXPECT_EQ(importer_.GetModelRadius(), 100.0);
    Vertices({{3, 4, 0, 0}, {0, 150, 200, 0}, {-1, 0, 0, 0}});
    // (0, 150, 200) lies at the root of 22500 + 40000, which is 250. With no vertices, as above,
    // the lower limit of 100 is the result.
    EXPECT_EQ(importer_.GetModelRadius(), 250.0);
}

TEST_F(Editing, ScaleChangesTheRestPoseAndKeepsUnitNormals) {
    Vertices({{1, -2, 3, 5}});
    ASSERT_TRUE(model_.SetNormalCount(2));
    model_.GetRestNormals()[0] = E3DVector{0, 0.6f, 0.8f, 0};
    model_.GetRestNormals()[1] = E3DVector{0, 0, 1, 0};
    // Scaling (0, 0.6, 0.8) by 2 alone would give length 2; the normal must come back at length 1.
    // The vertex's w is not a coordinate and stays 5.
    importer_.ScaleModel(2, 2, 2);
    EXPECT_EQ(model_.GetRestVertices()[0].x, 2.0f);
    EXPECT_EQ(model_.GetRestVertices()[0].y, -4.0f);
    EXPECT_EQ(model_.GetRestVertices()[0].z, 6.0f);
    EXPECT_EQ(model_.GetRestVertices()[0].w, 5.0f);
    EXPECT_EQ(model_.GetVertices()[0].x, 2.0f) << "the pose is rebuilt";
    EXPECT_NEAR(model_.GetRestNormals()[0].y, 0.6f, 1e-7);
    EXPECT_NEAR(model_.GetRestNormals()[0].z, 0.8f, 1e-7);
    // Mirroring z mirrors vertices and normals.
    importer_.ScaleModel(1, 1, -1);
    EXPECT_EQ(model_.GetRestVertices()[0].z, -6.0f);
    EXPECT_EQ(model_.GetRestNormals()[1].z, -1.0f);
}

// A polygon of n entries becomes n - 2 triangles, put in its place in the list: the pentagon fills
// 0 to 2, the quad 3 and 4, the triangle 5. Planes and sprites are carried over behind them.
TEST_F(Editing, TrianglesFanAroundTheFirstVertex) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}});
    Normals(1);
    Polygon(E3D_PRIM_TEXTURED, {0, 0, 0, 0, 0}); // pentagon
    Polygon(0, {0, 0, 0, 0});                    // quad
    Polygon(E3D_PRIM_NORMALS, {0, 0, 0});        // triangle
    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = surface_;
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = surface_;
    sprite.value[0] = 4.5f;
    const E3DPrimitive* others[] = {&plane, &sprite};
    ASSERT_TRUE(model_.AddPrimitives(2, others));
    // The part covers the five old primitives by first index and count, which no longer fit once
    // the list has grown to eight.
    ASSERT_TRUE(model_.InsertPart(u"all", 0, 5));

    importer_.ConvertToTriangles();
    ASSERT_EQ(model_.GetPrimitiveCount(), 3u + 2u + 1u + 2u);
    const std::uint32_t pentagon[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (std::uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(model_.GetPrimitive(t)->kind, E3D_PRIM_TEXTURED);
        EXPECT_EQ(model_.GetPrimitive(t)->vertexCount, 3u);
        EXPECT_EQ(model_.GetPrimitive(t)->surface, surface_);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Entries(t)[k].vertex, pentagon[t][k]) << "triangle " << t;
            // Entry i was built with vertex i and u 10 * i, so u must still be ten times the
            // vertex number if the whole entry was copied.
            EXPECT_EQ(Entries(t)[k].u, 10.0f * pentagon[t][k]) << "entries copied whole";
        }
    }
    // The quad gives (0, 1, 2) and (0, 2, 3).
    EXPECT_EQ(Entries(3)[2].vertex, 2u);
    EXPECT_EQ(Entries(4)[1].vertex, 2u);
    EXPECT_EQ(Entries(4)[2].vertex, 3u);
    EXPECT_EQ(model_.GetPrimitive(5)->kind, E3D_PRIM_NORMALS);
    EXPECT_EQ(model_.GetPrimitive(6)->kind, E3D_PRIM_PLANE);
    EXPECT_EQ(model_.GetPrimitive(7)->kind, E3D_PRIM_SPRITE);
    EXPECT_EQ(static_cast<E3DSpritePrimitive*>(model_.GetPrimitive(7))->value[0], 4.5f);
    EXPECT_EQ(model_.GetPartCount(), 0u);
}

TEST_F(Editing, ConvertingRemovesPartsEvenWhenNothingChanges) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}});
    Polygon(0, {0, 0, 0});
    ASSERT_TRUE(model_.InsertPart(u"p", 0, 1));
    // The list is already all triangles, so the primitive count stays 1, yet the part still goes.
    importer_.ConvertToTriangles();
    EXPECT_EQ(model_.GetPrimitiveCount(), 1u);
    EXPECT_EQ(model_.GetPartCount(), 0u);
}

// One row holds the scale for u and for v, the swap switch, and the coordinates before and after.
// Coordinates are in texels, not in the range 0 to 1.
struct UvCase {
    const char* name;
    double su, sv;
    bool swap;
    float u, v;   // before
    float u2, v2; // after
};

// Editing already derives from testing::Test, so the parameter comes from the bare interface;
// TestWithParam would bring in a second Test base.
class TextureCoordinates : public Editing, public testing::WithParamInterface<UvCase> {};

TEST_P(TextureCoordinates, OnA256By128DiffuseTexture) {
    const UvCase& c = GetParam();
    auto* image = new ZEKImage;
    ASSERT_EQ(image->CreateImage(kZEKColourRGB, 256, 128, 32, 0), 0);
    ASSERT_TRUE(model_.GetTextureLibrary().InsertTexture(u"t", image));
    // The size used for mirroring and for the aspect comes from the picture in slot 0.
    surface_->SetTexture(0, image->GetInfo());
    Vertices({{0, 0, 0, 0}});
    // Coordinates are changed entry by entry, so a polygon with a single entry is enough.
    E3DPolygonVertex entry{0, 0, c.u, c.v};
    ASSERT_TRUE(model_.AddPolygon(E3D_PRIM_TEXTURED, surface_, 1, &entry));
    ASSERT_TRUE(model_.AddPolygon(0, surface_, 1, &entry)); // not textured: unchanged
    importer_.TransformTextureCoordinates(surface_, c.su, c.sv, c.swap);
    EXPECT_EQ(Entries(0)[0].u, c.u2);
    EXPECT_EQ(Entries(0)[0].v, c.v2);
    EXPECT_EQ(Entries(1)[0].u, c.u);
}

// A negative scale adds the size minus one: u 0 becomes 0 + 255, and v 0 becomes 127. Swapping
// also converts between the sides: u becomes 20 * 256 / 128 = 40 and v becomes 10 * 128 / 256 = 5.
const UvCase kUvCases[] = {
    {"MirrorULeft", -1, 1, false, 0, 7, 255, 7},
    {"MirrorURight", -1, 1, false, 255, 7, 0, 7},
    {"MirrorV", 1, -1, false, 3, 0, 3, 127},
    {"SwapCorrectsAspect", 1, 1, true, 10, 20, 40, 5},
};

// The row name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Model, TextureCoordinates, testing::ValuesIn(kUvCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Editing, TextureCoordinatesWithoutTextureUseNoOffsetOrAspect) {
    Vertices({{0, 0, 0, 0}});
    E3DPolygonVertex entry{0, 0, 10, 20};
    ASSERT_TRUE(model_.AddPolygon(E3D_PRIM_TEXTURED, surface_, 1, &entry));
    // Without a picture there is no size to mirror in, so -1 just negates. Each scale stays with
    // its source coordinate through the swap: u takes 2 * 20 and v takes -1 * 10.
    importer_.TransformTextureCoordinates(surface_, -1, 2, true);
    EXPECT_EQ(Entries(0)[0].u, 40.0f);  // sv * v
    EXPECT_EQ(Entries(0)[0].v, -10.0f); // su * u
}

TEST_F(Editing, UniqueNamesTakeTheFirstFreeNumber) {
    for (const char16_t* name : {u"wood", u"wood1"}) {
        auto* image = new ZEKImage;
        ASSERT_EQ(image->CreateImage(kZEKColourRGB, 1, 1, 32, 0), 0);
        ASSERT_TRUE(model_.GetTextureLibrary().InsertTexture(name, image));
    }
    EWideString name(u"wood");
    // The name is edited in place. Both "wood" and "wood1" are taken, so 2 is the first free
    // number; a name not in use, like "stone" below, stays as it is.
    importer_.MakeUniqueTextureName(name);
    EXPECT_EQ(name.Compare(u"wood2"), 0);
    EWideString free(u"stone");
    importer_.MakeUniqueTextureName(free);
    EXPECT_EQ(free.Compare(u"stone"), 0);
    EWideString surface(u"s");
    importer_.MakeUniqueSurfaceName(surface);
    EXPECT_EQ(surface.Compare(u"s1"), 0);
}

// Normals 0 and 1 each occur three times within primitives 0 and 1 but must end up negated once.
// Sharing inside the part raises no question; only a normal also used by a polygon outside it
// does.
TEST_F(Editing, FlipPartNegatesItsOwnNormalsOnce) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}});
    Normals(3);
    Polygon(E3D_PRIM_NORMALS, {0, 0, 1}); // normal 0 shared inside the part
    Polygon(E3D_PRIM_NORMALS, {1, 0, 1});
    Polygon(E3D_PRIM_NORMALS, {2, 2, 2}); // outside the part
    // Its entries name normal 0, but without the normals flag that field does not count as a use,
    // so no sharing with the part arises.
    Polygon(0, {0, 0, 0});                // no normals: ignored
    // Not passed to the importer: it has to exist before the call to receive the question. Without
    // scripted answers the test expects no request at all.
    platform::ScriptedUser user;
    importer_.FlipPartNormals(0, 2);
    EXPECT_TRUE(user.requests().empty());
    const E3DVector* rest = model_.GetRestNormals();
    // -0.0f compares equal to 0.0f, so either sign of zero passes.
    EXPECT_EQ(rest[0].x, -0.0f);
    EXPECT_EQ(rest[0].y, -1.0f);
    EXPECT_EQ(rest[1].x, -1.0f);
    EXPECT_EQ(rest[2].x, 2.0f);
    EXPECT_EQ(model_.GetNormals()[1].x, -1.0f) << "the pose follows";
}

TEST_F(Editing, FlipPartThatSharesAsksFirst) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}});
    Normals(2);
    Polygon(E3D_PRIM_NORMALS, {0, 1, 1});
    // Normal 1 is used here and by primitive 0, so flipping the part would also change this
    // polygon.
    Polygon(E3D_PRIM_NORMALS, {1, 1, 1});
    {
        // Cancel must leave both the normal count and the values as they were. The block ends this
        // user before the next one is created.
        platform::ScriptedUser user({MessageAnswer::Cancel});
        importer_.FlipPartNormals(E3DModelPart(u"p", 0, 1));
        ASSERT_EQ(user.requests().size(), 1u);
        EXPECT_EQ(user.requests()[0].text, model_messages::kUnshareQuestion);
        EXPECT_EQ(user.requests()[0].buttons, platform::MessageButtons::OkCancel);
        EXPECT_EQ(model_.GetNormalCount(), 2u);
        EXPECT_EQ(model_.GetRestNormals()[1].y, 1.0f);
    }
    {
        // Ok gives each of the 2 * 3 entries its own normal and stops there; the flip needs a
        // second call.
        platform::ScriptedUser user({MessageAnswer::Ok});
        importer_.FlipPartNormals(0, 1);
        ASSERT_EQ(user.requests().size(), 1u);
        // Un-shared, not flipped.
        EXPECT_EQ(model_.GetNormalCount(), 6u);
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(model_.GetRestNormals()[i].y, 1.0f) << i;
        }
    }
    {
        platform::ScriptedUser user;
        importer_.FlipPartNormals(0, 1);
        EXPECT_TRUE(user.requests().empty()) << "no sharing any more";
        EXPECT_EQ(model_.GetRestNormals()[0].x, -0.0f);
        EXPECT_EQ(model_.GetRestNormals()[0].y, -1.0f);
        // Polygon 0 now owns normals 0 to 2 and polygon 1 owns 3 to 5, so the neighbour keeps its
        // direction.
        EXPECT_EQ(model_.GetRestNormals()[3].y, 1.0f);
    }
}

TEST_F(Editing, FlipPartBeyondThePrimitivesDoesNothing) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}});
    Normals(1);
    Polygon(E3D_PRIM_NORMALS, {0, 0, 0});
    platform::ScriptedUser user;
    // The first index 5 lies past the single primitive, so neither a change nor a question may
    // follow.
    importer_.FlipPartNormals(5, 3);
    EXPECT_EQ(model_.GetRestNormals()[0].y, 1.0f);
    EXPECT_TRUE(user.requests().empty());
}

TEST_F(Editing, FlipAllNegatesEveryRestNormal) {
    Normals(2);
    // Works on the whole normal table; the model has no polygons here.
    importer_.FlipAllNormals();
    EXPECT_EQ(model_.GetRestNormals()[1].x, -1.0f);
    EXPECT_EQ(model_.GetNormals()[1].y, -1.0f);
}

TEST_F(Editing, UnshareGivesEachEntryItsOwnNormalAndKeepsPlanesAndSprites) {
    Vertices({{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}});
    Normals(3);
    Polygon(E3D_PRIM_NORMALS | E3D_PRIM_TEXTURED, {2, 2, 1, 0});
    Polygon(0, {0, 0, 0}); // no normals: not renumbered
    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = surface_;
    // direction1 and direction2, like the sprite's size below, are indices into the normal table,
    // so they must be renumbered along with the polygon entries.
    plane.direction1 = 1;
    plane.direction2 = 2;
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = surface_;
    sprite.size = 2;
    const E3DPrimitive* others[] = {&plane, &sprite};
    ASSERT_TRUE(model_.AddPrimitives(2, others));
    Polygon(E3D_PRIM_NORMALS, {1, 1, 1});

    importer_.UnshareNormals();
    // 4 + 3 polygon entries, then the plane's two and the sprite's one copies.
    ASSERT_EQ(model_.GetNormalCount(), 7u + 3u);
    // The tags of the source normals in entry order: 2, 2, 1, 0 from primitive 0, then 1, 1, 1
    // from primitive 4.
    const float expected[] = {2, 2, 1, 0, 1, 1, 1};
    std::uint32_t k = 0;
    // k runs on across both polygons, because the new number of a normal is its running entry
    // number: primitive 4 starts at 4.
    for (std::uint32_t p : {0u, 4u}) {
        for (std::uint32_t i = 0; i < model_.GetPrimitive(p)->vertexCount; ++i, ++k) {
            EXPECT_EQ(Entries(p)[i].normal, k);
            EXPECT_EQ(model_.GetRestNormals()[k].x, expected[k]) << k;
            EXPECT_EQ(model_.GetNormals()[k].x, expected[k]) << k;
        }
    }
    EXPECT_EQ(Entries(1)[0].normal, 0u);
    auto* planeCopy = static_cast<E3DPlanePrimitive*>(model_.GetPrimitive(2));
    auto* spriteCopy = static_cast<E3DSpritePrimitive*>(model_.GetPrimitive(3));
    // Looked up through the new index, since the order of the copies behind the polygon normals is
    // not fixed here.
    EXPECT_EQ(model_.GetRestNormals()[planeCopy->direction1].x, 1.0f);
    EXPECT_EQ(model_.GetRestNormals()[planeCopy->direction2].x, 2.0f);
    EXPECT_EQ(model_.GetRestNormals()[spriteCopy->size].x, 2.0f);
    // Numbers 0 to 6 belong to polygon entries, so the copies start at 7.
    EXPECT_GE(planeCopy->direction1, 7u);
}

// Sorting moves the whole part, not just its name: "arm" goes in second, comes out first and still
// starts at primitive 9.
TEST(ModelObject, PartsSortByName) {
    E3DModelObject model;
    ASSERT_TRUE(model.InsertPart(u"body", 0, 4));
    ASSERT_TRUE(model.InsertPart(u"arm", 9, 1));
    ASSERT_TRUE(model.InsertPart(u"head", 4, 2));
    ASSERT_EQ(model.GetPartCount(), 3u);
    EXPECT_EQ(model.GetPart(0)->name.Compare(u"arm"), 0);
    EXPECT_EQ(model.GetPart(0)->first, 9u);
    EXPECT_EQ(model.GetPart(1)->name.Compare(u"body"), 0);
    EXPECT_EQ(model.GetPart(2)->name.Compare(u"head"), 0);
    model.DeleteContents();
    EXPECT_EQ(model.GetPartCount(), 0u);
    EXPECT_TRUE(model.IsKindOf("E3DBonePolygonModel"));
    EXPECT_TRUE(model.IsKindOf("E3DPolygonModel"));
}

TEST(ModelObject, NamesWithZeroUnitsSortByTheirWholeLength) {
    // Names read from files are counted and may hold zero units; their order must
    // not depend on the order of insertion, or a saved list would come back
    // reordered.
    const EWideString withZero(u"a\0b", 3);
    for (bool zeroFirst : {false, true}) {
        E3DModelObject model;
        ASSERT_TRUE(model.InsertPart(zeroFirst ? withZero : EWideString(u"a"), 1, 1));
        ASSERT_TRUE(model.InsertPart(zeroFirst ? EWideString(u"a") : withZero, 2, 2));
        // "a" is the beginning of the longer name, so it must come first in both runs.
        EXPECT_EQ(model.GetPart(0)->name.GetLength(), 1u) << "zero first: " << zeroFirst;
        EXPECT_EQ(model.GetPart(1)->name.GetLength(), 3u) << "zero first: " << zeroFirst;
    }
}

TEST(PolygonModel, TablesAndPrimitiveSizes) {
    E3DPolygonModel model;
    ASSERT_TRUE(model.SetVertexCount(2));
    model.GetVertices()[1] = E3DVector{1, 2, 3, 4};
    // Growing must keep entry 1 and zero the new entry 2, in the transformed table too. The
    // pointer is fetched again after each resize, as the table may have moved.
    ASSERT_TRUE(model.SetVertexCount(3));
    EXPECT_EQ(model.GetVertices()[1].z, 3.0f);
    EXPECT_EQ(model.GetVertices()[2].x, 0.0f);
    EXPECT_EQ(model.GetTransformedVertices()[2].w, 0.0f);
    ASSERT_TRUE(model.SetVertexCount(0));
    EXPECT_EQ(model.GetVertices(), nullptr);

    E3DPrimitive header{};
    header.vertexCount = 4;
    // Below 8 the kind does not affect the size: a polygon with four vertices takes 80 bytes in
    // all eight cases.
    for (std::uint32_t kind = 0; kind < 8; ++kind) {
        header.kind = kind;
        EXPECT_EQ(E3DPolygonModel::GetPrimitiveSize(&header), 80u);
    }
    header.kind = E3D_PRIM_PLANE;
    EXPECT_EQ(E3DPolygonModel::GetPrimitiveSize(&header), kE3DPlaneSize);
    header.kind = E3D_PRIM_SPRITE;
    EXPECT_EQ(E3DPolygonModel::GetPrimitiveSize(&header), kE3DSpriteSize);
    // 8 is neither a polygon, a plane nor a sprite, and size 0 reports that.
    header.kind = 8;
    EXPECT_EQ(E3DPolygonModel::GetPrimitiveSize(&header), 0u);
}

} // namespace
