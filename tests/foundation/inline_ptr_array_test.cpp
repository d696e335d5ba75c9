/*
 * Runs the same list of edits on a plain pointer array and on one that starts in slots lent by the
 * caller, and demands equal contents after each edit. The table gives the edits and whether the
 * second array should still be in the lent slots at the end. A guard value just behind the slots
 * catches a write past them. A separate test holds that the reported class name does not differ.
 */
#include "foundation/inline_ptr_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Turns a number into a pointer value that can be stored and compared; it points at no object, so
// it must not be dereferenced.
void* P(std::uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

std::vector<std::uintptr_t> Items(const EPtrArray& a) {
    std::vector<std::uintptr_t> out;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i) {
        out.push_back(reinterpret_cast<std::uintptr_t>(a.GetAt(i)));
    }
    return out;
}

// One edit, applied alike to a plain and a roomed array.
struct ArrayEdit {
    enum Kind { kAdd, kInsertFront, kRemoveFirst, kRemoveAll, kAppendSelf, kSetSize } kind;
    std::uint32_t value;
};

struct ArrayCase {
    const char* name;
    // Entries a row leaves out are zero-initialized, which reads as kAdd of 0, so count must match
    // the number of edits written out.
    ArrayEdit edits[8];
    int count;
    bool inlineAtEnd;
};

// The roomed arrays get 4 slots.
constexpr std::uint32_t kSlots = 4;

const ArrayCase kArrayCases[] = {
    {"FourAddsStayInTheRoom",
     {{ArrayEdit::kAdd, 1}, {ArrayEdit::kAdd, 2}, {ArrayEdit::kAdd, 3}, {ArrayEdit::kAdd, 4}},
     4,
     true},
    {"FifthAddMovesToTheHeap",
     {{ArrayEdit::kAdd, 1},
      {ArrayEdit::kAdd, 2},
      {ArrayEdit::kAdd, 3},
      {ArrayEdit::kAdd, 4},
      {ArrayEdit::kAdd, 5}},
     5,
     false},
    {"InsertsAndRemovalsInTheRoom",
     {{ArrayEdit::kAdd, 1},
      {ArrayEdit::kInsertFront, 2},
      {ArrayEdit::kRemoveFirst, 0},
      {ArrayEdit::kInsertFront, 3}},
     4,
     true},
    {"GrowsFarPastTheRoom",
     {{ArrayEdit::kAdd, 1},
      {ArrayEdit::kAdd, 2},
      {ArrayEdit::kAppendSelf, 0},
      {ArrayEdit::kAppendSelf, 0},
      {ArrayEdit::kAppendSelf, 0},
      {ArrayEdit::kRemoveFirst, 0}},
     6,
     false},
    {"RemoveAllThenTheRoomAgain",
     {{ArrayEdit::kAdd, 1}, {ArrayEdit::kAdd, 2}, {ArrayEdit::kRemoveAll, 0}, {ArrayEdit::kAdd, 5}},
     4,
     true},
    {"SetSizePastTheRoomKeepsTheItems",
     {{ArrayEdit::kAdd, 7}, {ArrayEdit::kAdd, 8}, {ArrayEdit::kSetSize, 9}},
     3,
     false},
};

class InlinePtrArray : public testing::TestWithParam<ArrayCase> {};

TEST_P(InlinePtrArray, BehavesAsAPlainArray) {
    const ArrayCase& c = GetParam();
    EPtrArray plain;
    // Declared before the array that borrows it, so it is destroyed after it. SetRoom is told
    // kSlots, one less than the real length, which leaves the last element as the guard.
    void* room[kSlots + 1];
    room[kSlots] = P(0xA5A5); // a guard behind the room
    EInlinePtrArray roomed;
    roomed.SetRoom(room, kSlots);
    for (int i = 0; i < c.count; ++i) {
        const ArrayEdit& e = c.edits[i];
        for (EPtrArray* a : {&plain, static_cast<EPtrArray*>(&roomed)}) {
            switch (e.kind) {
            case ArrayEdit::kAdd:
                ASSERT_TRUE(a->Add(P(e.value)));
                break;
            case ArrayEdit::kInsertFront:
                ASSERT_TRUE(a->InsertAt(0, P(e.value)));
                break;
            case ArrayEdit::kRemoveFirst:
                a->RemoveAt(0);
                break;
            case ArrayEdit::kRemoveAll:
                a->RemoveAll();
                break;
            case ArrayEdit::kAppendSelf:
                // The source is the array being grown, so its items must survive the move to
                // larger storage: 2 items become 4, 8 and then 16 in the table's longest row.
                ASSERT_TRUE(a->InsertArray(a->GetCount(), *a));
                break;
            case ArrayEdit::kSetSize:
                ASSERT_TRUE(a->SetSize(e.value));
                break;
            }
        }
        // Checked inside the loop so that a mismatch names the first edit that caused it. For
        // kSetSize this also compares the slots the array grew by.
        ASSERT_EQ(Items(roomed), Items(plain)) << "after edit " << i;
        ASSERT_GE(roomed.GetCapacity(), roomed.GetCount());
    }
    EXPECT_EQ(roomed.IsInline(), c.inlineAtEnd);
    EXPECT_EQ(room[kSlots], P(0xA5A5));
}

INSTANTIATE_TEST_SUITE_P(Table, InlinePtrArray, testing::ValuesIn(kArrayCases),
                         [](const testing::TestParamInfo<ArrayCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(InlinePtrArray, ReportsThePlainClassName) {
    const EInlinePtrArray a;
    EXPECT_STREQ(a.GetClassName(), "EPtrArray");
}

} // namespace
