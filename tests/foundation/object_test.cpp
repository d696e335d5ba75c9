/*
 * Tests the runtime class names of the object base and the growth, editing and ownership rules of
 * the pointer array. The sample classes get their names from a macro, and kind checks and casts
 * accept the name of the object's class or of a parent. The array tests pin exact capacities, so
 * they fix the growth formula as well as the contents. The last test counts live objects to show
 * when elements are deleted.
 */
#include "foundation/object.h"
#include "foundation/ptr_array.h"

#include <gtest/gtest.h>

#include "foundation/heap.h"

namespace {

// A three-level family shaped like the strings' (base that reports its parent's
// name, named middle class, named leaf).
class Unnamed : public KBXObject {};
class Middle : public Unnamed {
    KBX_DECLARE_CLASS("Middle", Unnamed)
};
class Leaf : public Middle {
    KBX_DECLARE_CLASS("Outer::Leaf", Middle)
};

TEST(KBXObject, NamesKindsAndCastsFollowTheParentChain) {
    KBXObject root;
    Unnamed unnamed;
    Leaf leaf;
    EXPECT_STREQ(root.GetClassName(), "KBXObject");
    EXPECT_STREQ(unnamed.GetClassName(), "KBXObject");
    EXPECT_STREQ(leaf.GetClassName(), "Outer::Leaf");

    // Names match whole and by exact case: "Leaf" fails because the class calls itself
    // Outer::Leaf, and a trailing space is enough to fail.
    struct Row {
        const char* name;
        int root, unnamed, leaf;
    } rows[] = {
        {"KBXObject", 1, 1, 1},  {"Middle", 0, 0, 1}, {"Outer::Leaf", 0, 0, 1},
        {"kbxobject", 0, 0, 0},  {"Leaf", 0, 0, 0},   {"", 0, 0, 0},
        {"KBXObject ", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(root.IsKindOf(r.name), r.root);
        EXPECT_EQ(unnamed.IsKindOf(r.name), r.unnamed);
        EXPECT_EQ(leaf.IsKindOf(r.name), r.leaf);
        EXPECT_EQ(leaf.DynamicCast(r.name), r.leaf ? static_cast<void*>(&leaf) : nullptr);
        EXPECT_EQ(root.DynamicCast(r.name), r.root ? static_cast<void*>(&root) : nullptr);
    }
}

TEST(KBXObject, LivesInTheGlobalHeap) {
    auto* leaf = new Leaf;
    ASSERT_NE(leaf, nullptr);
    // A pointer the heap accepts is one it handed out.
    EXPECT_GE(kbxHeapGetLength(nullptr, leaf), static_cast<std::int32_t>(sizeof(Leaf)));
    KBXObject* base = leaf;
    // Deleting through the base relies on its virtual destructor, which Counted below overrides.
    delete base;
}

TEST(EPtrArray, ReportsItsNameForEveryInstanceKind) {
    EPtrArray plain;
    EOwningPtrArray<Leaf> owning;
    EXPECT_STREQ(plain.GetClassName(), "EPtrArray");
    EXPECT_STREQ(owning.GetClassName(), "EPtrArray");
    EXPECT_TRUE(owning.IsKindOf("KBXObject"));
}

void* P(std::uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(EPtrArray, GrowsToTheNextMultipleOfTheStepAboveTheCount) {
    EPtrArray a;
    ASSERT_TRUE(a.InsertAt(0, P(8)));
    EXPECT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a.GetCapacity(), 2u); // step 1: 1 - 0 + 1

    EPtrArray b;
    ASSERT_TRUE(b.Reserve(0, 16)); // stores the step; 0 >= count resizes to 0 slots
    ASSERT_TRUE(b.SetSize(16));
    // 16 is already a multiple of the step, yet a full extra step is added: 16 - 0 + 16 = 32.
    EXPECT_EQ(b.GetCapacity(), 32u);
    EXPECT_EQ(b.GetGrowthStep(), 16u);

    // Without a step, half the old count is used: 10 -> 11 gives 11 - 1 + 5 = 15.
    EPtrArray c;
    ASSERT_TRUE(c.SetSize(10, 10));
    EXPECT_EQ(c.GetCapacity(), 20u);
    ASSERT_TRUE(c.SetSize(3));
    EXPECT_EQ(c.GetCapacity(), 20u); // shrinking keeps the storage
}

TEST(EPtrArray, DefaultStepIsHalfTheOldCount) {
    EPtrArray a;
    for (std::uintptr_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(a.Add(P(8 * (i + 1))));
    }
    // Growth happens only past the capacity, by half the count before it (at
    // least 1): capacities 2, 4, 6, 9, 12.
    EXPECT_EQ(a.GetCapacity(), 12u);
    // Index of the first slot beyond the old storage, which must read as null once SetSize has
    // grown into it.
    const std::uint32_t capacity = a.GetCapacity();
    ASSERT_TRUE(a.SetSize(14)); // step 10 / 2 = 5: 14 - 4 + 5
    EXPECT_EQ(a.GetCapacity(), 15u);
    EXPECT_EQ(a[capacity], nullptr);
}

TEST(EPtrArray, InsertRemoveAndInsertArray) {
    EPtrArray a;
    ASSERT_TRUE(a.Add(P(8)));
    ASSERT_TRUE(a.Add(P(16)));
    // Inserting past the end first pads with null: with 2 items, index 5 gives count 6 and nulls
    // at 2 to 4.
    ASSERT_TRUE(a.InsertAt(5, P(48)));
    ASSERT_EQ(a.GetCount(), 6u);
    EXPECT_EQ(a[0], P(8));
    EXPECT_EQ(a[1], P(16));
    for (std::uint32_t i = 2; i < 5; ++i) {
        EXPECT_EQ(a[i], nullptr) << i;
    }
    EXPECT_EQ(a[5], P(48));

    ASSERT_TRUE(a.InsertAt(1, P(24)));
    EXPECT_EQ(a[1], P(24));
    EXPECT_EQ(a[2], P(16));
    EXPECT_EQ(a.GetCount(), 7u);

    a.RemoveAt(7, 1); // index not below the count: nothing
    EXPECT_EQ(a.GetCount(), 7u);
    // The number to remove is clipped to what lies from the index on, here 6 of the 7 items.
    a.RemoveAt(1, 100);
    EXPECT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a[0], P(8));

    EPtrArray b;
    for (std::uintptr_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(b.Add(P(100 * i)));
    }
    ASSERT_TRUE(a.InsertArray(0, b, 1, 2));
    ASSERT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(a[0], P(200));
    EXPECT_EQ(a[1], P(300));
    EXPECT_EQ(a[2], P(8));
    ASSERT_TRUE(a.InsertArray(3, b, 2)); // all from the third: two more
    EXPECT_EQ(a.GetCount(), 5u);
    EXPECT_EQ(a[4], P(400));
    ASSERT_TRUE(a.InsertArray(0, b, 4)); // first not below the other's count
    EXPECT_EQ(a.GetCount(), 5u);

    // Gives up the storage too, whereas shrinking with SetSize keeps it.
    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.GetData(), nullptr);
}

// Raises a counter while it lives, so the test can tell whether the array deleted an element. The
// counter must outlive the object.
struct Counted : KBXObject {
    explicit Counted(int* live) : live_(live) { ++*live_; }
    ~Counted() override { --*live_; }
    int* live_;
};

TEST(EPtrArray, OnlyTheOwningDestructorDeletesElements) {
    int live = 0;
    auto* keep = new Counted(&live);
    {
        EOwningPtrArray<Counted> owning;
        ASSERT_TRUE(owning.Add(new Counted(&live)));
        ASSERT_TRUE(owning.Add(nullptr));
        ASSERT_TRUE(owning.Add(keep));
        // Taking an element out does not delete it, so keep is the caller's again; the array goes
        // on owning the other object and the null.
        owning.RemoveAt(2);
        EXPECT_EQ(live, 2);
        EXPECT_EQ(owning.GetCount(), 2u);
    }
    EXPECT_EQ(live, 1); // the removed element survives
    {
        EOwningPtrArray<Counted> owning;
        ASSERT_TRUE(owning.Add(keep));
        // Emptying the array drops the pointers without deleting, so the caller needs its own
        // pointer to each element beforehand.
        owning.RemoveAll();
    }
    EXPECT_EQ(live, 1);
    delete keep;
    EXPECT_EQ(live, 0);
}

} // namespace
