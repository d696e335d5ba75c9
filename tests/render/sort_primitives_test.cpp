/*
 * Checks the order that SortPrimitives gives a list of primitive pointers: opaque entries go in
 * front of blended ones, then mode bit 1 sorts the opaque group and bit 0 the blended group,
 * farthest first. Tests build primitives through a fixture that owns them, pass raw pointers to
 * the sort and read the order back as depths or as the pointers themselves. The depth key and the
 * blending rule behind the order are also tested directly. A last test requires
 * SortPrimitiveFacts, fed with facts gathered beforehand, to give the same result.
 */
#include <random>
#include <vector>

#include "tests/render/pipeline_fixture.h"

namespace {

using rendertest::PipelineTest;

// A pool of render primitives built by hand.
class SortTest : public PipelineTest {
protected:
    // A zero word0 and an untouched transparency keep this on the opaque side; in the BlendedTest
    // table a word0 of 0x000100 alone makes an untextured primitive blended.
    E3DRenderPrimitive* Opaque(float z) {
        E3DRenderPrimitive* r = New(z);
        r->colours[0] = {0, 0x808080};
        return r;
    }
    E3DRenderPrimitive* Blended(float z) {
        E3DRenderPrimitive* r = New(z);
        r->transparency = 64;
        return r;
    }
    // Every primitive has its own allocation, so the pointers handed out stay valid while pool_
    // grows and until the fixture is destroyed.
    E3DRenderPrimitive* New(float z) {
        pool_.push_back(std::make_unique<E3DRenderPrimitive>());
        colours_.push_back(std::make_unique<E3DColourPair[]>(1));
        E3DRenderPrimitive* r = pool_.back().get();
        r->centroid.z = z;
        // The count matches the single colour pair allocated above and must not exceed it.
        r->vertexCount = 1;
        r->colours = colours_.back().get();
        r->colours[0] = {0, 0};
        return r;
    }
    std::vector<float> Depths(const std::vector<E3DRenderPrimitive*>& list) {
        std::vector<float> z;
        for (const E3DRenderPrimitive* r : list) {
            // Null reads as -1, so a list checked through this must not hold a real depth of -1.
            z.push_back(r != nullptr ? r->centroid.z : -1.0f);
        }
        return z;
    }
    std::vector<std::unique_ptr<E3DRenderPrimitive>> pool_;
    std::vector<std::unique_ptr<E3DColourPair[]>> colours_;
};

TEST_P(SortTest, ModesSortTheirGroupsFarthestFirst) {
    struct Row {
        std::uint32_t mode;
        std::vector<float> expected;
    };
    // Opaque 1, 3, 2 then blended 5, 9, 7 (already partitioned).
    for (const Row& row : {Row{0, {1, 3, 2, 5, 9, 7}}, Row{1, {1, 3, 2, 9, 7, 5}},
                           Row{2, {3, 2, 1, 5, 9, 7}}, Row{3, {3, 2, 1, 9, 7, 5}}}) {
        // The list is rebuilt for each mode because the sort works in place. Mode 1 leaves 1, 3, 2
        // alone and turns 5, 9, 7 into 9, 7, 5.
        std::vector<E3DRenderPrimitive*> list = {Opaque(1),  Opaque(3),  Opaque(2),
                                                 Blended(5), Blended(9), Blended(7)};
        ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), 6, row.mode), 0);
        EXPECT_EQ(Depths(list), row.expected) << "mode " << row.mode;
    }
}

TEST_P(SortTest, PartitionIsTwoSidedAndPassesOverNulls) {
    // Front and back pointers swap the first blended entry with the last opaque one.
    std::vector<E3DRenderPrimitive*> list = {Opaque(1), Blended(8), nullptr, Opaque(2), Opaque(3)};
    // The front stops at blended 8 in slot 1 and the back at opaque 3 in slot 4, and the two
    // change places while the null keeps slot 2. Opaque 3 thereby overtakes opaque 2, so
    // partitioning does not preserve list order.
    ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), 5, 0), 0);
    EXPECT_EQ(Depths(list), (std::vector<float>{1, 3, -1, 2, 8}));
    // Sorting a group drops its nulls behind its entries.
    list = {Opaque(1), nullptr, Opaque(4), Blended(8), nullptr, Blended(9)};
    // Slots 0 to 2 are already opaque and 3 to 5 blended. Each null ends up last in its own group,
    // in slots 2 and 5, not at the end of the whole list.
    ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), 6, 3), 0);
    EXPECT_EQ(Depths(list), (std::vector<float>{4, 1, -1, 9, 8, -1}));
}

TEST_P(SortTest, KeysOrderNegativeDepthsAndPlanesFarthest) {
    E3DRenderPrimitive* plane = Blended(0.5f);
    // The kind overrides the depth: at 0.5 this plane still sorts ahead of the entry at 1e30.
    plane->kind = E3D_PRIM_PLANE;
    std::vector<E3DRenderPrimitive*> list = {Blended(-2), Blended(1e30f), plane, Blended(-0.5f),
                                             Blended(3)};
    ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), 5, 1), 0);
    EXPECT_EQ(list[0], plane);
    EXPECT_EQ(Depths(list), (std::vector<float>{0.5f, 1e30f, 3, -0.5f, -2}));
    EXPECT_EQ(PrimitiveSortKey(plane), 0x7F000000);
    // Read as signed integers, the bits of negative floats run backwards: -2 is 0xC0000000 and
    // -0.5 is 0xBF000000, so raw bits would put -2 in front. The key has to undo that.
    EXPECT_LT(PrimitiveSortKey(list[4]), PrimitiveSortKey(list[3]));
}

// In this table transparency above 0 blends untextured primitives and sprites alike. Word 0
// decides for the untextured rows, without its top byte, and a texture's alpha decides for
// textured ones unless the surface is trimming.
TEST_P(SortTest, BlendedTest) {
    ZEKImageInfo* alpha = CreateImageBuffer(1 | kZEKFormatAlpha, 4, 4, 32, 0);
    ZEKImageInfo* plain = CreateImageBuffer(1, 4, 4, 32, 0);
    E3DSurfaceAttribute trimming{};
    trimming.flags = kSurfaceTrimming;
    E3DSurfaceAttribute none{};
    struct Row {
        const char* name;
        std::uint32_t kind;
        std::int32_t transparency;
        ZEKImageInfo* texture;
        const E3DSurfaceAttribute* surface;
        std::uint32_t word0;
        bool blended;
    };
    const Row rows[] = {
        {"untextured, word 0 zero", 0, 0, nullptr, &none, 0, false},
        {"untextured, word 0 set", 0, 0, nullptr, &none, 0x000100, true},
        {"untextured, only the top byte", 0, 0, nullptr, &none, 0xFF000000, false},
        {"transparent", 0, 1, nullptr, &none, 0, true},
        {"textured with alpha", E3D_PRIM_TEXTURED, 0, alpha, &none, 0x123456, true},
        {"textured with alpha, trimming", E3D_PRIM_TEXTURED, 0, alpha, &trimming, 0, false},
        {"textured without alpha", E3D_PRIM_TEXTURED, 0, plain, &none, 0x123456, false},
        {"textured, missing texture", E3D_PRIM_TEXTURED, 0, nullptr, &none, 0x123456, false},
        {"sprite with alpha", E3D_PRIM_SPRITE, 0, alpha, nullptr, 0, true},
        {"sprite, transparent", E3D_PRIM_SPRITE, 5, plain, nullptr, 0, true},
        {"plane, opaque", E3D_PRIM_PLANE, 0, plain, &trimming, 0xFFFFFF, false},
    };
    for (const Row& row : rows) {
        E3DRenderPrimitive* r = New(1);
        r->kind = row.kind;
        r->transparency = row.transparency;
        r->texture = row.texture;
        r->surface = row.surface;
        r->colours[0].word0 = row.word0;
        // EXPECT lets the loop go on after a mismatch, so the image buffers are still deleted
        // below.
        EXPECT_EQ(IsBlendedPrimitive(r), row.blended) << row.name;
    }
    static_cast<void>(DeleteImageBuffer(alpha));
    static_cast<void>(DeleteImageBuffer(plain));
}

TEST_P(SortTest, LongListsOfEqualOrSortedDepths) {
    // Many equal keys and already sorted input sort in bounded stack depth.
    std::vector<E3DRenderPrimitive*> list;
    for (int i = 0; i < 50000; ++i) {
        // Half the entries tie at depth 7; the rest rise from 25000 to 49999, the reverse of the
        // wanted order. Integers of this size are exact as floats, so the rising depths stay
        // distinct.
        list.push_back(Blended(i < 25000 ? 7.0f : static_cast<float>(i)));
    }
    ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), static_cast<std::uint32_t>(list.size()), 1),
              0);
    for (std::size_t i = 1; i < list.size(); ++i) {
        ASSERT_GE(list[i - 1]->centroid.z, list[i]->centroid.z) << i;
    }
}

TEST_P(SortTest, EqualDepthsKeepTheirListOrder) {
    // Short groups and long ones (which go by key digits) alike.
    for (int n : {7, 47, 48, 300, 5000}) {
        std::vector<E3DRenderPrimitive*> list;
        for (int i = 0; i < n; ++i) {
            // Seven entries have depths 0 1 2 3 4 0 1 and must come out as 4 3 2 1 1 0 0. With no
            // blended entry the partition has nothing to swap, so the order among equals depends
            // on the sort alone.
            list.push_back(Opaque(static_cast<float>(i % 5)));
        }
        const std::vector<E3DRenderPrimitive*> before = list;
        ASSERT_EQ(rc_->ops.SortPrimitives(rc_, list.data(), static_cast<std::uint32_t>(n), 3), 0);
        for (int i = 1; i < n; ++i) {
            ASSERT_GE(list[i - 1]->centroid.z, list[i]->centroid.z) << n << " at " << i;
        }
        // Depths cannot tell equals apart, so the pointers of one depth are picked from both lists
        // in order and compared. This also shows that none was lost or doubled.
        for (int z = 0; z < 5; ++z) {
            std::vector<E3DRenderPrimitive*> in;
            std::vector<E3DRenderPrimitive*> out;
            for (int i = 0; i < n; ++i) {
                if (before[i]->centroid.z == static_cast<float>(z)) {
                    in.push_back(before[i]);
                }
                if (list[i]->centroid.z == static_cast<float>(z)) {
                    out.push_back(list[i]);
                }
            }
            EXPECT_EQ(in, out) << n << " entries, depth " << z;
        }
    }
}

// What E3DRenderPolygon gathers while collecting sorts into the same list as the
// primitives themselves: nulls, blended and opaque entries, planes, negative and
// equal depths, short and long groups, every mode.
TEST_P(SortTest, GatheredFactsSortLikeTheList) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        // Rounds 0 to 19 use that many entries, so round 0 passes an empty list; later rounds draw
        // up to 2999.
        const int n = round < 20 ? round : static_cast<int>(random() % 3000);
        std::vector<E3DRenderPrimitive*> list;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t pick = random() % 16;
            // Depths fall on 40 quarter steps from -2.5 to 7.25, so long lists are full of ties.
            const float z = static_cast<float>(static_cast<int>(random() % 40) - 10) / 4.0f;
            if (pick == 0) {
                list.push_back(nullptr);
            } else if (pick < 6) {
                list.push_back(Blended(z));
            } else {
                list.push_back(Opaque(z));
                if (pick == 15) {
                    list.back()->kind = E3D_PRIM_PLANE;
                }
            }
        }
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            std::vector<E3DRenderPrimitive*> sorted = list;
            std::vector<E3DRenderPrimitive*> viaFacts(list.size(), nullptr);
            std::vector<E3DSortFacts> facts;
            for (E3DRenderPrimitive* r : list) {
                // Default facts hold the place of a null, so both sorts see the same slots.
                facts.push_back(r != nullptr ? GatherSortFacts(r) : E3DSortFacts{});
            }
            const auto count = static_cast<std::uint32_t>(n);
            ASSERT_EQ(rc_->ops.SortPrimitives(rc_, sorted.data(), count, mode), 0);
            ASSERT_EQ(SortPrimitiveFacts(rc_, facts.data(), viaFacts.data(), count, mode), 0);
            EXPECT_EQ(viaFacts, sorted) << n << " entries, mode " << mode;
            // The facts are reordered along with the pointers, and each must still carry the key
            // and blending of its own primitive.
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(facts[i].primitive, viaFacts[i]) << i;
                if (viaFacts[i] != nullptr) {
                    EXPECT_EQ(facts[i].key, PrimitiveSortKey(viaFacts[i]));
                    EXPECT_EQ(facts[i].blended != 0, IsBlendedPrimitive(viaFacts[i]));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, SortTest, ::testing::ValuesIn(zektest::kProcessorMasks),
                         rendertest::FamilyName);

} // namespace
