/*
 * Checks that a string which starts in a caller's buffer reads the same as an ordinary one through
 * appends, assignments, length changes and emptying. Each table row builds both strings from one
 * text, edits them in step and compares them after each edit, then states whether the text should
 * still be in the buffer. The remaining tests cover a string given no buffer, one whose storage
 * was freed, and the class name.
 */
#include "foundation/inline_wide_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string Text(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// One edit, applied alike to a plain and an inline string.
struct Edit {
    enum Kind { kAppend, kAssign, kAddUnit, kSetLength, kEmpty } kind;
    const char16_t* text; // kAppend, kAssign
    std::uint32_t n;      // kAddUnit: the unit; kSetLength: the length
};

struct InlineCase {
    const char* name;
    const char16_t* start;
    // Unused entries are zero-initialized, which reads as kAppend with a null text, so count must
    // stop the loop before them.
    Edit edits[4];
    int count;
    bool inlineAtEnd;
};

// The strings under test get a room of 16 units.
constexpr std::uint32_t kRoom = 16;
const char16_t* const k15 = u"abcdefghijklmno"; // the most that fits
const char16_t* const k16 = u"abcdefghijklmnop";

const InlineCase kInlineCases[] = {
    {"EmptyStaysInline", u"", {}, 0, true},
    {"FifteenUnitsFit", k15, {}, 0, true},
    {"SixteenUnitsGoToTheHeap", k16, {}, 0, false},
    {"AppendWithinTheRoom", u"ab", {{Edit::kAppend, u"cdefghijklmn", 0}}, 1, true},
    {"AppendPastTheRoomKeepsTheText", k15, {{Edit::kAddUnit, nullptr, u'p'}}, 1, false},
    {"AppendLongText", u"x", {{Edit::kAppend, k16, 0}, {Edit::kAppend, k16, 0}}, 2, false},
    {"AssignLongThenShort", u"a", {{Edit::kAssign, k16, 0}, {Edit::kAssign, u"b", 0}}, 2, false},
    {"SetLengthPastTheRoom",
     u"abc",
     {{Edit::kSetLength, nullptr, 40}, {Edit::kSetLength, nullptr, 2}},
     2,
     false},
    {"EmptyKeepsTheRoom", k15, {{Edit::kEmpty, nullptr, 0}, {Edit::kAppend, u"z", 0}}, 2, true},
};

class InlineWideString : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineWideString, BehavesAsAPlainString) {
    const InlineCase& c = GetParam();
    const std::uint32_t n = EWideString::CountUnits(c.start);
    EWideString plain(c.start, n);
    // One unit longer than the size passed on, so the last element is the guard. Declared before
    // the string that uses it, so it outlives it.
    char16_t room[kRoom + 1];
    room[kRoom] = 0x5A5A; // a guard behind the room
    EInlineWideString small(room, kRoom, c.start, n);
    ASSERT_EQ(Text(small), Text(plain));
    for (int i = 0; i < c.count; ++i) {
        const Edit& e = c.edits[i];
        for (EWideString* s : {&plain, static_cast<EWideString*>(&small)}) {
            switch (e.kind) {
            case Edit::kAppend:
                *s += e.text;
                break;
            case Edit::kAssign:
                *s = e.text;
                break;
            case Edit::kAddUnit:
                *s += static_cast<char16_t>(e.n);
                break;
            case Edit::kSetLength:
                // The units the text grows by are whatever the storage held: set them.
                ASSERT_TRUE(s->SetLength(e.n));
                // Every unit is rewritten, the old ones too, so both strings hold the same text:
                // for length 40, unit 26 is A again and unit 39 is N.
                for (std::uint32_t k = 0; k < e.n; ++k) {
                    s->GetBuffer()[k] = static_cast<char16_t>(u'A' + k % 26);
                }
                break;
            case Edit::kEmpty:
                s->Empty();
                break;
            }
        }
        ASSERT_EQ(Text(small), Text(plain)) << "after edit " << i;
        ASSERT_EQ(small.GetText()[small.GetLength()], 0);
        // Capacity counts the terminator: 15 units need all 16 of the room, and a 16th unit forces
        // the heap.
        ASSERT_GE(small.GetCapacity(), small.GetLength() + 1);
    }
    // Once on the heap the string stays there: in the table, assigning one unit or cutting the
    // length to 2 does not bring it back.
    EXPECT_EQ(small.IsInline(), c.inlineAtEnd);
    EXPECT_EQ(room[kRoom], 0x5A5A);
    // A copy is an ordinary heap string with the same text.
    const EWideString copy(small);
    EXPECT_EQ(Text(copy), Text(plain));
}

INSTANTIATE_TEST_SUITE_P(Table, InlineWideString, testing::ValuesIn(kInlineCases),
                         [](const testing::TestParamInfo<InlineCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(InlineWideString, WithoutRoomStartsWithoutStorageOrOnTheHeap) {
    const EInlineWideString none;
    EXPECT_EQ(none.GetCapacity(), 0u);
    EXPECT_EQ(Text(none), u"");
    const EInlineWideString heap(nullptr, 0, u"abc", 3);
    EXPECT_FALSE(heap.IsInline());
    EXPECT_EQ(heap.GetCapacity(), 5u); // n + n/2 + 1, as for any new string
    EXPECT_EQ(Text(heap), u"abc");
}

TEST(InlineWideString, FreedStorageComesBackFromTheHeap) {
    char16_t room[kRoom];
    EInlineWideString s(room, kRoom, u"abc", 3);
    // Gives up the room as well as the text, unlike Empty, so the append below must allocate even
    // though two units would fit.
    s.FreeStorage();
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 0u);
    s += u"de";
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(Text(s), u"de");
}

TEST(InlineWideString, ReportsThePlainClassName) {
    const EInlineWideString s;
    EXPECT_STREQ(s.GetClassName(), "EWideString");
}

} // namespace
