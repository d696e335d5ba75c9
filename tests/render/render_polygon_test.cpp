/*
 * Tests the scene renderer from set-up to drawing. InitializeRenderer creates the contexts, the
 * primitive list and, for two processors, a worker thread; AddJoint or AddPrimitive then turns
 * model polygons into lit, projected records in the list, and SortPrimitives and Render work on
 * that list. The larger tests collect the same model in two ways, by one thread or two, or by
 * corner tables or single corners, and demand equal records in equal order. Drawing is watched by
 * putting counting functions into the contexts' tables, which report to a log found through a
 * global pointer.
 */
#include "render/render_polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "model/polygon_model.h"
#include "platform/processors.h"
#include "tests/render/scene_models.h"
#include "tests/support/test_support.h"

namespace {

constexpr float kView[3] = {320.0f, 240.0f, 400.0f};

// Images the renderer is bound to.
struct Images {
    // Target and depth get the same size, because InitializeRenderer returns 1 when the two
    // differ. The tests declare an Images before the scene that uses it, so the scene is destroyed
    // first and is not left bound to deleted images.
    Images(std::int32_t w, std::int32_t h)
        : target(CreateImageBuffer(1, w, h, 32, 0)), depth(CreateImageBuffer(1, w, h, 32, 0)) {}
    ~Images() {
        static_cast<void>(DeleteImageBuffer(target));
        static_cast<void>(DeleteImageBuffer(depth));
    }
    ZEKImageInfo* target;
    ZEKImageInfo* depth;
};

// A model of `n` triangles facing the default view point (eye on +z at 100).
class TriangleModel {
public:
    // Triangle i uses vertices 3i to 3i + 2 and starts at x = 3i. It is 2 units wide, which leaves
    // a gap of 1 to the next, so four triangles reach from x = 0 to x = 11. They lie in the plane
    // z = 0.
    explicit TriangleModel(std::uint32_t n) {
        surface_.flags = 2;
        surface_.multiplyColour = 0xFFFFFF;
        surface_.addColour = 0xFFFFFF;
        surface_.diffuse = 256;
        EXPECT_TRUE(model_.SetVertexCount(3 * n));
        for (std::uint32_t i = 0; i < n; ++i) {
            E3DVector* v = model_.GetVertices() + 3 * i;
            const float x = static_cast<float>(i) * 3.0f;
            v[0] = {x, 0, 0, 0};
            v[1] = {x, 2, 0, 0};
            v[2] = {x + 2, 0, 0, 0};
            const E3DPolygonVertex e[3] = {
                {3 * i, 0, 0, 0}, {3 * i + 1, 0, 0, 0}, {3 * i + 2, 0, 0, 0}};
            EXPECT_TRUE(model_.AddPolygon(0, &surface_, 3, e));
        }
    }
    E3DPolygonModel* get() { return &model_; }

private:
    // Declared before model_, so it is destroyed after the model whose polygons were added with
    // its address.
    E3DSurfaceAttribute surface_{};
    E3DPolygonModel model_;
};

TEST(RenderPolygon, InitializeRendererArguments) {
    Images images(64, 48);
    Images other(32, 48);
    E3DRenderPolygon scene;
    EXPECT_EQ(scene.GetThreadMode(), 1u);
    EXPECT_EQ(scene.GetSortMode(), 1u);
    EXPECT_STREQ(scene.GetClassName(), "E3DRenderPolygon");
    // The target and the view are required. Without either one the call fails before it creates a
    // context, so the same scene can still be initialised afterwards.
    EXPECT_EQ(scene.InitializeRenderer(nullptr, nullptr, nullptr, kView, 65536, 16, 1),
              kbxErrorInvalidParameter);
    EXPECT_EQ(scene.InitializeRenderer(images.target, nullptr, nullptr, nullptr, 65536, 16, 1),
              kbxErrorInvalidParameter);
    EXPECT_EQ(scene.GetMainContext(), nullptr) << "nothing created";
    // A depth image of another size: everything is created, BeginFrame says 1.
    EXPECT_EQ(scene.InitializeRenderer(images.target, nullptr, other.depth, kView, 65536, 16, 1),
              1);
    // A result of 1 does not mean that nothing happened: the context and the list exist and stay
    // until CloseRenderer, which sets the context back to null and the capacity to 0.
    EXPECT_NE(scene.GetMainContext(), nullptr);
    EXPECT_EQ(scene.GetPrimitiveCapacity(), 16u);
    EXPECT_EQ(scene.CloseRenderer(), 0);
    EXPECT_EQ(scene.GetMainContext(), nullptr);
    EXPECT_EQ(scene.GetPrimitiveCapacity(), 0u);
}

TEST(RenderPolygon, ThreadModeFromTheProcessorCount) {
    struct Row {
        std::uint32_t processors;
        bool worker;
    };
    const bool many = platform::ProcessorCount() >= 2;
    // Only an explicit 2 starts the worker; 1 and 3 both stay with one thread. 0 asks the
    // platform, and there two or more processors are enough. So 0 on a machine with four
    // processors gives a worker, while 3 does not.
    for (Row row : {Row{1, false}, Row{2, true}, Row{3, false}, Row{0, many}}) {
        Images images(64, 48);
        E3DRenderPolygon scene;
        ASSERT_EQ(scene.InitializeRenderer(images.target, nullptr, images.depth, kView, 65536, 16,
                                           row.processors),
                  0);
        EXPECT_EQ(scene.HasWorker(), row.worker) << row.processors;
        // The upper and lower contexts exist only together with the worker, so code that uses them
        // must check for null or know that the scene has two threads.
        EXPECT_EQ(scene.GetUpperContext() != nullptr, row.worker) << row.processors;
        EXPECT_EQ(scene.GetLowerContext() != nullptr, row.worker) << row.processors;
        EXPECT_EQ(scene.CloseRenderer(), 0);
        EXPECT_FALSE(scene.HasWorker());
        EXPECT_EQ(scene.GetThreadMode(), 1u);
    }
}

TEST(RenderPolygon, SecondInitializeOnlyBeginsAFrame) {
    Images first(64, 48);
    Images second(80, 60);
    E3DRenderPolygon scene;
    ASSERT_EQ(scene.InitializeRenderer(first.target, nullptr, first.depth, kView, 65536, 16, 2), 0);
    const KBXStackHeap heap = scene.GetFrameHeap();
    E3DRenderContext* main = scene.GetMainContext();
    // On a scene that is already initialised, the sizes and the processor count are ignored: 4096,
    // 99 and 1 leave the heap, the capacity of 16 and the worker as they were. Only the images,
    // clip and view are taken over, so the clip now ends at column 80 - 1 = 79. Other sizes need
    // CloseRenderer first.
    ASSERT_EQ(scene.InitializeRenderer(second.target, nullptr, second.depth, kView, 4096, 99, 1),
              0);
    EXPECT_EQ(scene.GetFrameHeap(), heap);
    EXPECT_EQ(scene.GetMainContext(), main);
    EXPECT_EQ(scene.GetPrimitiveCapacity(), 16u);
    EXPECT_TRUE(scene.HasWorker());
    EXPECT_EQ(main->target, second.target);
    EXPECT_EQ(main->clip.right, 79);
}

// Runs each scene test under one processor mask. Members are destroyed in reverse order: the scene
// goes first, while its images still exist, and the mask is given up last. The scene is
// constructed before SetUp sets the mask, but its view point is reset and its renderer initialised
// under it.
class SceneTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        scene_.GetViewPoint().ResetTransform();
    }
    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    Images images_{640, 480};
    E3DRenderPolygon scene_;
};

TEST_P(SceneTest, AddJointCollectsModelsAndChildren) {
    ASSERT_EQ(scene_.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536, 2, 1),
              0);
    TriangleModel model(5);
    E3DModelJoint root;
    auto* child = new E3DModelJoint;
    ASSERT_TRUE(root.AddChild(child));
    child->models.Add(model.get());
    // The root has no models but its child's are collected; the list grows to
    // count + needed + capacity / 2.
    EXPECT_EQ(scene_.AddJoint(&root, nullptr, 0), 0);
    EXPECT_EQ(scene_.GetPrimitiveCount(), 5u);
    // The list was made for 2 and was empty, so the new capacity is 0 + 5 + 2 / 2 = 6.
    EXPECT_EQ(scene_.GetPrimitiveCapacity(), 6u);
    const E3DRenderPrimitive* r = scene_.GetPrimitiveList()[0];
    // The default view point turns the model half round: camera z = 100.
    EXPECT_FLOAT_EQ(r->positions[0].z, 100.0f);
    EXPECT_EQ(r->projectedCount, 3u);
    // A colour pair and transparency reach ModulatePrimitive.
    const E3DColourPair half{0x7F7F7F, 0};
    EXPECT_EQ(scene_.AddJoint(child, &half, 128), 0);
    EXPECT_EQ(scene_.GetPrimitiveCount(), 10u);
    // Index 9 is the last record of the second joint, so this one carries the 128 passed with it,
    // while the first five were added with 0.
    EXPECT_EQ(scene_.GetPrimitiveList()[9]->transparency, 128);
    // Clearing empties the list but keeps its capacity and the last model's transformed tables,
    // which the AddPrimitive calls below depend on.
    EXPECT_EQ(scene_.ClearPrimitives(), 0);
    EXPECT_EQ(scene_.GetPrimitiveCount(), 0u);
    // The second joint grew the list to 5 + 5 + 6 / 2. AddPrimitive resolves against
    // the last model's tables and grows a full list by half: 13 -> 19.
    EXPECT_EQ(scene_.GetPrimitiveCapacity(), 13u);
    for (std::uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(scene_.AddPrimitive(model.get()->GetPrimitive(i % 5), nullptr, 0), 0);
    }
    EXPECT_EQ(scene_.GetPrimitiveCount(), 13u);
    EXPECT_EQ(scene_.GetPrimitiveCapacity(), 13u);
    // The fourteenth primitive meets a full list, which grows to 13 + 13 / 2 = 19 with integer
    // division.
    EXPECT_EQ(scene_.AddPrimitive(model.get()->GetPrimitive(0), nullptr, 0), 0);
    EXPECT_EQ(scene_.GetPrimitiveCount(), 14u);
    EXPECT_EQ(scene_.GetPrimitiveCapacity(), 19u);
    EXPECT_EQ(scene_.SortPrimitives(), 0);
}

// A large model in thread mode 2 is collected by both threads; the list holds the
// same primitives, in the same order, as one thread collects: triangles in front,
// across and behind the near plane, degenerate ones and off-screen ones, also when
// the heaps are reused.
TEST_P(SceneTest, BothThreadsCollectWhatOneCollects) {
    E3DSurfaceAttribute surface{};
    surface.flags = 2;
    surface.multiplyColour = 0x102030;
    surface.addColour = 0x808080;
    surface.diffuse = 256;
    E3DPolygonModel model;
    // More polygons than kE3DRenderSharedCollection, so that the collection is shared, and a
    // number that three does not divide.
    const std::uint32_t n = 3 * kE3DRenderSharedCollection + 1;
    ASSERT_TRUE(model.SetVertexCount(3 * n));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-150.0f, 150.0f);
    for (std::uint32_t i = 0; i < n; ++i) {
        E3DVector* v = model.GetVertices() + 3 * i;
        const float x = spread(random);
        const float y = spread(random);
        // Dividing by 1.4 gives z from about -107 to 107. The eye is at z = 100 looking back along
        // z, so depth is 100 - z, from about 207 down to -7, and some triangles end up behind the
        // eye.
        const float z = spread(random) / 1.4f;
        // Every seventh triangle has size 0: its first and third corners coincide and it has no
        // area. The others are 1 to 5 units in size.
        const float size = i % 7 == 0 ? 0.0f : 1.0f + static_cast<float>(i % 5);
        v[0] = {x, y, z, 0};
        // The middle corner is moved by up to 7.5 in z, which lets a triangle cross the near plane
        // instead of lying wholly on one side.
        v[1] = {x, y + size, z + spread(random) / 20.0f, 0};
        v[2] = {x + size, y, z, 0};
        const E3DPolygonVertex e[3] = {
            {3 * i, 0, 0, 0}, {3 * i + 1, 0, 0, 0}, {3 * i + 2, 0, 0, 0}};
        ASSERT_TRUE(model.AddPolygon(0, &surface, 3, e));
    }
    E3DModelJoint joint;
    joint.models.Add(&model);
    const E3DLight lights[2] = {{kE3DLightDirectional, 0xFFFFFF, 1.0f, 0, {1, 1, -1}, 0},
                                {kE3DLightAmbient, 0x202020, 0, 0, {0, 0, 0}, 0}};
    struct Collected {
        std::uint32_t count;
        std::vector<float> values;
    };
    // Collects the model in a new scene and returns the records as plain numbers, so that two runs
    // can be compared after their scenes are gone. The list starts with room for only a third of
    // the polygons.
    auto collect = [&](std::uint32_t processors, std::uint32_t rounds) {
        E3DRenderPolygon scene;
        scene.GetViewPoint().ResetTransform();
        EXPECT_EQ(scene.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536,
                                           n / 3, processors),
                  0);
        Collected c{};
        for (std::uint32_t round = 0; round < rounds; ++round) {
            // Each round empties the list first, so the result holds the last round only. Three
            // rounds must therefore give the same values as one, although the heaps have been used
            // before.
            EXPECT_EQ(scene.ClearPrimitives(), 0);
            EXPECT_EQ(scene.SetLights(2, lights), 0);
            EXPECT_EQ(scene.AddJoint(&joint, nullptr, 0), 0);
        }
        c.count = scene.GetPrimitiveCount();
        for (std::uint32_t i = 0; i < c.count; ++i) {
            const E3DRenderPrimitive* r = scene.GetPrimitiveList()[i];
            c.values.insert(c.values.end(), {r->centroid.x, r->centroid.y, r->centroid.z,
                                             r->plane[3], static_cast<float>(r->projectedCount)});
            for (std::uint32_t k = 0; k < r->projectedCount; ++k) {
                c.values.insert(c.values.end(), {r->projected[k].x, r->projected[k].y,
                                                 static_cast<float>(r->colours[k].word0),
                                                 static_cast<float>(r->colours[k].word1)});
            }
        }
        // Sorting comes after the values are copied; done earlier, it could hide a difference in
        // the order of collection.
        EXPECT_EQ(scene.SortPrimitives(), 0);
        EXPECT_EQ(scene.Render(nullptr), 0);
        return c;
    };
    const Collected one = collect(1, 1);
    // These two bounds keep the comparison meaningful: if everything or nothing were rejected,
    // equal lists would say little about clipping and rejection.
    EXPECT_GT(one.count, n / 5) << "some survive";
    EXPECT_LT(one.count, n) << "some are rejected";
    for (std::uint32_t rounds : {1u, 3u}) {
        const Collected two = collect(2, rounds);
        EXPECT_EQ(two.count, one.count) << rounds << " rounds";
        EXPECT_EQ(two.values, one.values) << rounds << " rounds";
    }
}

// AddJoint lights and projects a smooth model's vertices once (corner tables) where
// AddPrimitive lights and projects every corner: both collect the same records, in
// one thread and in two, for a sphere that reaches in front of the near plane, with
// polygons of another surface, with vertex colours and without vertex normals.
TEST_P(SceneTest, CornerTablesCollectWhatEveryCornerCollects) {
    E3DSurfaceAttribute surface{};
    surface.flags = 2;
    surface.multiplyColour = 0x204080;
    surface.addColour = 0x908070;
    surface.diffuse = 230;
    surface.specular = 120;
    E3DSurfaceAttribute other = surface;
    other.ambient = 40;
    E3DPolygonModel model;
    // The eye is 100 from the centre: the front of the sphere lies at z = 0.4.
    ASSERT_TRUE(rendertest::BuildSphere(model, &surface, 32, 40, 99.6f));
    const std::uint32_t sphere = model.GetPrimitiveCount();
    ASSERT_GE(sphere, kE3DRenderSharedCollection);
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The remainder keeps v at most GetVertexCount() - 51, so v + 41, the largest index used
        // below, still lies inside the vertex table.
        const std::uint32_t v = (i * 37) % (model.GetVertexCount() - 50);
        E3DPolygonVertex e[3] = {{v, v, 0, 0}, {v + 41, v + 41, 0, 0}, {v + 1, v + 1, 0, 0}};
        std::uint32_t kind = E3D_PRIM_NORMALS;
        E3DSurfaceAttribute* s = &surface;
        // The three kinds take turns: polygon 0 has the other surface, polygon 1 has its own
        // vertex colours, polygon 2 has no vertex normals, and polygon 3 starts again. Each is a
        // case where values shared between corners could differ from those worked out for a single
        // corner.
        if (i % 3 == 0) {
            s = &other;
        } else if (i % 3 == 1) {
            kind |= E3D_PRIM_VERTEX_COLORS;
            for (E3DPolygonVertex& c : e) {
                c.SetColours(0x10203 * (i + 1), 0x30201 * i);
            }
        } else {
            kind = 0;
        }
        ASSERT_TRUE(model.AddPolygon(kind, s, 3, e));
    }
    E3DModelJoint joint;
    joint.models.Add(&model);
    const E3DLight lights[3] = {{kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {1, 1, -1}, 0},
                                {kE3DLightAmbient, 0x303030, 0, 0, {0, 0, 0}, 0},
                                {kE3DLightPoint, 0x80FF40, 30.0f, 0, {20, -10, 30}, 0}};
    // Flattens the list into 32-bit words. Floats are compared by their bits, so even a difference
    // in the last place or in the sign of a zero counts. The arrays are read only up to their own
    // counts: vertexCount for positions, normals and colours, projectedCount for the screen
    // points.
    auto snapshot = [](const E3DRenderPolygon& scene) {
        std::vector<std::uint32_t> words;
        auto add = [&](const void* p, std::size_t bytes) {
            const auto* w = static_cast<const std::uint32_t*>(p);
            words.insert(words.end(), w, w + bytes / 4);
        };
        for (std::uint32_t i = 0; i < scene.GetPrimitiveCount(); ++i) {
            const E3DRenderPrimitive* r = scene.GetPrimitiveList()[i];
            words.insert(words.end(),
                         {r->kind, static_cast<std::uint32_t>(r->transparency), r->vertexCount,
                          r->projectedCount, static_cast<std::uint32_t>(r->rowTop),
                          static_cast<std::uint32_t>(r->rowEnd)});
            add(&r->centroid, sizeof r->centroid);
            add(r->plane, sizeof r->plane);
            add(r->positions, r->vertexCount * sizeof(E3DVector));
            add(r->normals, r->vertexCount * sizeof(E3DVector));
            add(r->colours, r->vertexCount * sizeof(E3DColourPair));
            add(r->projected, r->projectedCount * sizeof(E3DScreenPoint));
        }
        return words;
    };
    for (std::uint32_t processors : {1u, 2u}) {
        E3DRenderPolygon scene;
        scene.GetViewPoint().ResetTransform();
        ASSERT_EQ(scene.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536, 16,
                                           processors),
                  0);
        ASSERT_EQ(scene.SetLights(3, lights), 0);
        ASSERT_EQ(scene.AddJoint(&joint, nullptr, 0), 0);
        const std::uint32_t collected = scene.GetPrimitiveCount();
        // The copy has to be made before ClearPrimitives, which empties the list it is read from.
        const std::vector<std::uint32_t> tables = snapshot(scene);
        // AddPrimitive resolves against the model's transformed tables, corner by corner.
        ASSERT_EQ(scene.ClearPrimitives(), 0);
        for (std::uint32_t i = 0; i < model.GetPrimitiveCount(); ++i) {
            // The call must return 0 for each polygon, whether or not it reaches the list; the
            // count after the loop shows whether both ways kept the same number.
            ASSERT_EQ(scene.AddPrimitive(model.GetPrimitive(i), nullptr, 0), 0);
        }
        ASSERT_EQ(scene.GetPrimitiveCount(), collected) << processors << " threads";
        EXPECT_GT(collected, sphere / 3) << "the near half of the sphere is drawn";
        EXPECT_TRUE(snapshot(scene) == tables) << processors << " threads";
    }
}

// Each collected polygon's row range is from the row its highest point's y rounds to
// (half rows down) up to the row its lowest point's y rounds to, above, inside and
// below the picture.
TEST_P(SceneTest, RowRangesAreTheRowsOfTheRoundedPoints) {
    E3DSurfaceAttribute surface{};
    surface.flags = 2;
    surface.addColour = 0x808080;
    E3DPolygonModel model;
    constexpr std::uint32_t kTriangles = 600;
    ASSERT_TRUE(model.SetVertexCount(3 * kTriangles));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-200.0f, 200.0f);
    for (std::uint32_t i = 0; i < kTriangles; ++i) {
        E3DVector* v = model.GetVertices() + 3 * i;
        const float x = spread(random) / 2;
        // Every fourth triangle on whole and half rows of the default view (z = 100
        // in camera space, a scale of 4 pixels per unit).
        const float y = i % 4 == 0 ? std::round(spread(random)) / 8 : spread(random);
        v[0] = {x, y, 0, 0};
        v[1] = {x + 1, y + 0.125f * static_cast<float>(i % 3), 0, 0};
        // 6.375 units are 25.5 rows, so a triangle with one end on a whole row has the other on a
        // half row. From y = 10.5 to 36, for example, rowTop is 11 and rowEnd 36, which covers
        // rows 11 to 35.
        v[2] = {x, y + 6.375f, 0, 0};
        const E3DPolygonVertex e[3] = {
            {3 * i, 0, 0, 0}, {3 * i + 1, 0, 0, 0}, {3 * i + 2, 0, 0, 0}};
        ASSERT_TRUE(model.AddPolygon(0, &surface, 3, e));
    }
    E3DModelJoint joint;
    joint.models.Add(&model);
    ASSERT_EQ(
        scene_.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536, 16, 1), 0);
    ASSERT_EQ(scene_.AddJoint(&joint, nullptr, 0), 0);
    ASSERT_GT(scene_.GetPrimitiveCount(), kTriangles / 4);
    bool above = false;
    for (std::uint32_t i = 0; i < scene_.GetPrimitiveCount(); ++i) {
        const E3DRenderPrimitive* r = scene_.GetPrimitiveList()[i];
        float top = r->projected[0].y;
        float bottom = top;
        for (std::uint32_t k = 1; k < r->projectedCount; ++k) {
            top = std::min(top, r->projected[k].y);
            bottom = std::max(bottom, r->projected[k].y);
        }
        // Adding a half and taking the floor sends -0.5 to row 0, where std::round would give -1.
        // The sum is made in double because a float sum can round up: 0.49999997f + 0.5f becomes 1
        // and would give row 1 instead of 0.
        EXPECT_EQ(r->rowTop, static_cast<std::int32_t>(std::floor(double{top} + 0.5))) << top;
        EXPECT_EQ(r->rowEnd, static_cast<std::int32_t>(std::floor(double{bottom} + 0.5))) << bottom;
        above = above || r->rowTop < 0;
    }
    EXPECT_TRUE(above) << "some rows lie above the picture";
}

TEST_P(SceneTest, AnEmptyListGrows) {
    // Half of capacity 0 would be no room at all; the list still takes the primitive.
    ASSERT_EQ(scene_.InitializeRenderer(images_.target, nullptr, nullptr, kView, 65536, 0, 1), 0);
    TriangleModel model(1);
    E3DModelJoint joint;
    joint.models.Add(model.get());
    // Gives AddPrimitive the transformed tables it works from. The list is cleared again, but the
    // capacity gained here stays.
    ASSERT_EQ(scene_.AddJoint(&joint, nullptr, 0), 0);
    ASSERT_EQ(scene_.ClearPrimitives(), 0);
    const std::uint32_t capacity = scene_.GetPrimitiveCapacity();
    // Adds one primitive more than there is room for. With a capacity of 1, half of it is 0 in
    // integer division, so growing by half alone would never make room for the second.
    for (std::uint32_t i = 0; i <= capacity; ++i) {
        EXPECT_EQ(scene_.AddPrimitive(model.get()->GetPrimitive(0), nullptr, 0), 0);
    }
    EXPECT_EQ(scene_.GetPrimitiveCount(), capacity + 1);
}

TEST_P(SceneTest, SetLightsGoesIntoCameraSpace) {
    ASSERT_EQ(scene_.InitializeRenderer(images_.target, nullptr, nullptr, kView, 65536, 16, 1), 0);
    // The default view point is a half turn about y with the eye at z = 100.
    std::vector<E3DLight> lights(20, E3DLight{kE3DLightAmbient, 0x010101, 0, 0, {0, 0, 0}, 0});
    // Length 2 on purpose: the direction is brought to length 1 and turned half round, so z
    // becomes -1.
    lights[0] = {kE3DLightDirectional, 0xFFFFFF, 0.9f, 0, {0, 0, 2}, 0};
    lights[1] = {kE3DLightPoint, 0xFFFFFF, 1.0f, 0, {1, 2, 3}, 0};
    for (std::uint32_t n : {16u, 20u}) {
        ASSERT_EQ(scene_.SetLights(n, lights.data()), 0);
        const E3DLightState& l = scene_.GetMainContext()->lights;
        ASSERT_EQ(l.directionalCount, 1u);
        ASSERT_EQ(l.pointCount, 1u);
        EXPECT_NEAR(l.directional[0].z[0], -1.0f, 1e-6f);
        EXPECT_NEAR(l.point[0].x[0], -1.0f, 1e-5f);
        EXPECT_NEAR(l.point[0].y[0], 2.0f, 1e-5f);
        // The point (1, 2, 3) turns into (-1, 2, 100 - 3): x changes sign, y stays, and z becomes
        // the distance from the eye.
        EXPECT_NEAR(l.point[0].z[0], 97.0f, 1e-4f);
        // Each ambient light adds 1 to the channel, and two of the n lights are of other kinds.
        // That gives 14 for 16 lights and 18 for 20, so the lights after the sixteenth are counted
        // too.
        EXPECT_EQ(l.ambient[0], static_cast<std::int32_t>(n) - 2);
    }
    // The caller's records are not changed.
    EXPECT_EQ(lights[0].vector[2], 2.0f);
}

// Counts what each drawing context is given.
struct DrawLog {
    // Guards entries, because the calling thread and the worker both add to it during Render. The
    // tests read it without the lock once Render has returned.
    std::mutex lock;
    struct Entry {
        E3DRenderContext* rc;
        std::thread::id thread;
        const E3DRenderPrimitive* primitive;
        ZEKRect clip;
    };
    std::vector<Entry> entries;
    std::atomic<int> rasterized{0};
};

// The table entries are plain functions without room for a pointer of the test's own, so they find
// the log here. It must be set before a context changed by Count draws.
DrawLog* gLog = nullptr;

// Copies the clip rectangle at the moment of the call, together with the thread and the context,
// so the checks can tell which half a primitive was drawn for and by whom.
KBXError CountingSetup(E3DRenderContext* rc, const E3DRenderPrimitive* r) {
    std::lock_guard<std::mutex> guard(gLog->lock);
    gLog->entries.push_back({rc, std::this_thread::get_id(), r, rc->clip});
    return 0;
}

KBXError CountingRasterize(E3DRenderContext*) {
    ++gLog->rasterized;
    return 0;
}

// Replaces the drawing functions of one context. It needs a context that exists, so it comes after
// InitializeRenderer, and the upper and lower ones only when there is a worker.
void Count(E3DRenderContext* rc) {
    rc->ops.SetupPrimitive = CountingSetup;
    rc->ops.RasterizePrimitive = CountingRasterize;
}

TEST_P(SceneTest, RenderSplitsTheClipAreaBetweenTwoThreads) {
    struct Row {
        const char* name;
        ZEKRect clip;
        bool split;
        std::int32_t upperBottom; // last row of the upper half
    };
    // The area is split only if it has at least 64 rows and 64 columns; 63 of either is too few.
    // The upper half ends at (top + bottom) / 2 in integers: for rows 5 to 100 that is 105 / 2 =
    // 52, so both halves have 48 rows. upperBottom is not read for unsplit rows.
    const Row rows[] = {{"whole 640 x 480", {0, 0, 639, 479}, true, 239},
                        {"odd rows", {10, 5, 200, 100}, true, 52},
                        {"63 rows", {0, 0, 639, 62}, false, 0},
                        {"63 columns", {0, 0, 62, 479}, false, 0},
                        {"64 x 64", {0, 0, 63, 63}, true, 31}};
    for (const Row& row : rows) {
        // Declared before the scene, so the log outlives the worker that writes to it.
        DrawLog log;
        gLog = &log;
        E3DRenderPolygon scene;
        scene.GetViewPoint().ResetTransform();
        // The model lies at the clip area's centre (the SSE family drops what is off it).
        const float view[3] = {static_cast<float>(row.clip.left + row.clip.right) / 2.0f,
                               static_cast<float>(row.clip.top + row.clip.bottom) / 2.0f, 100.0f};
        ASSERT_EQ(
            scene.InitializeRenderer(images_.target, &row.clip, images_.depth, view, 65536, 16, 2),
            0);
        // Set on the main context only; Render has to hand the flags on to the halves, which is
        // checked on the lower one below.
        scene.GetMainContext()->ops.SetRenderFlags(scene.GetMainContext(), 3);
        TriangleModel model(4);
        E3DModelJoint joint;
        joint.models.Add(model.get());
        ASSERT_EQ(scene.AddJoint(&joint, nullptr, 0), 0);
        ASSERT_EQ(scene.GetPrimitiveCount(), 4u);
        Count(scene.GetMainContext());
        Count(scene.GetUpperContext());
        Count(scene.GetLowerContext());
        ASSERT_EQ(scene.Render(nullptr), 0);
        // Render waited for the worker: every entry was drawn once per half.
        const std::size_t halves = row.split ? 2 : 1;
        ASSERT_EQ(log.entries.size(), 4 * halves) << row.name;
        EXPECT_EQ(log.rasterized.load(), static_cast<int>(4 * halves)) << row.name;
        // The two threads' entries can be mixed in the log, so each half has its own counter.
        // Within one half the primitives must come in list order.
        std::size_t upper = 0;
        std::size_t lower = 0;
        for (const auto& e : log.entries) {
            // Without a split the worker draws nothing, although it exists: the calling thread
            // uses the main context for the whole area.
            if (!row.split) {
                EXPECT_EQ(e.rc, scene.GetMainContext()) << row.name;
                EXPECT_EQ(e.thread, std::this_thread::get_id()) << row.name;
                continue;
            }
            if (e.rc == scene.GetUpperContext()) {
                EXPECT_EQ(e.thread, std::this_thread::get_id()) << row.name;
                EXPECT_EQ(e.clip.top, row.clip.top) << row.name;
                EXPECT_EQ(e.clip.bottom, row.upperBottom) << row.name;
                EXPECT_EQ(e.primitive, scene.GetPrimitiveList()[upper]) << "list order";
                ++upper;
            } else {
                ASSERT_EQ(e.rc, scene.GetLowerContext()) << row.name;
                EXPECT_NE(e.thread, std::this_thread::get_id()) << "the worker draws";
                EXPECT_EQ(e.clip.top, row.upperBottom + 1) << row.name;
                EXPECT_EQ(e.clip.bottom, row.clip.bottom) << row.name;
                EXPECT_EQ(e.clip.left, row.clip.left) << row.name;
                EXPECT_EQ(e.clip.right, row.clip.right) << row.name;
                EXPECT_EQ(e.primitive, scene.GetPrimitiveList()[lower]) << "list order";
                EXPECT_EQ(e.rc->renderFlags, 3u) << "flags copied";
                ++lower;
            }
        }
        if (row.split) {
            EXPECT_EQ(upper, 4u);
            EXPECT_EQ(lower, 4u);
        }
        // A second frame works the same way (the event was reset).
        log.entries.clear();
        ASSERT_EQ(scene.Render(nullptr), 0);
        EXPECT_EQ(log.entries.size(), 4 * halves) << row.name;
        gLog = nullptr;
    }
}

TEST_P(SceneTest, RenderWithoutAContextAndInOneThread) {
    // Before InitializeRenderer there is no main context, and these calls answer with 1 instead of
    // failing on the missing one.
    EXPECT_EQ(scene_.Render(nullptr), 1);
    EXPECT_EQ(scene_.SortPrimitives(), 1);
    EXPECT_EQ(scene_.SetLights(0, nullptr), 1);
    ASSERT_EQ(
        scene_.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536, 16, 1), 0);
    TriangleModel model(3);
    E3DModelJoint joint;
    joint.models.Add(model.get());
    ASSERT_EQ(scene_.AddJoint(&joint, nullptr, 0), 0);
    DrawLog log;
    gLog = &log;
    Count(scene_.GetMainContext());
    EXPECT_EQ(scene_.Render(nullptr), 0);
    EXPECT_EQ(log.entries.size(), 3u);
    gLog = nullptr;
    // A fresh context in thread mode 2 draws with its own rasteriser.
    E3DRenderPolygon fresh;
    fresh.GetViewPoint().ResetTransform();
    ASSERT_EQ(fresh.InitializeRenderer(images_.target, nullptr, images_.depth, kView, 65536, 16, 2),
              0);
    ASSERT_EQ(fresh.AddJoint(&joint, nullptr, 0), 0);
    EXPECT_EQ(fresh.Render(nullptr), 0);
}

// Repeats each SceneTest for each processor mask, so the plain and SSE families have to meet the
// same expectations. The mask's name becomes part of the test name, which shows the family that
// failed.
INSTANTIATE_TEST_SUITE_P(Families, SceneTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         [](const ::testing::TestParamInfo<std::uint32_t>& row) {
                             return zektest::MaskName(row.param);
                         });

} // namespace
