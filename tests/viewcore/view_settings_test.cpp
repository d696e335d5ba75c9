/*
 * Checks how viewer settings are read from the attributes of a description element, and how the
 * SSE setting reaches the graphics library. Reading starts from the defaults, and an attribute
 * that is absent or unusable leaves its default in place. Each table row sets one attribute and
 * compares the complete settings, so a value that lands in the wrong field is caught too.
 */
#include "viewer/core/view_settings.h"

#include <gtest/gtest.h>

#include "foundation/description.h"
#include "graphics/processor.h"
#include "tests/support/test_support.h"

namespace {

// A null element stands for having no stored settings and must give the defaults. The two 1024
// distances have no effect while usePlacement is false.
TEST(ViewSettings, FirstRunDefaults) {
    const ViewSettings s = ReadViewSettings(nullptr);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_DOUBLE_EQ(s.viewRatio, 0.577350269);
    EXPECT_FALSE(s.usePlacement);
    EXPECT_DOUBLE_EQ(s.screenZ, 1024.0);
    EXPECT_DOUBLE_EQ(s.objectZ, 1024.0);
    EXPECT_EQ(s.renderingFlags, 3u);
    EXPECT_EQ(s.processorCount, 0u);
    EXPECT_TRUE(s.sseAcceleration);
}

struct AttributeCase {
    const char* name;
    const char16_t* attribute;
    const char16_t* value;
    ViewSettings expected;
};

// Lets a row name only the field that differs from the defaults. The parameter is a plain function
// pointer, so the lambdas passed in must not capture anything.
ViewSettings With(void (*change)(ViewSettings&)) {
    ViewSettings s;
    change(s);
    return s;
}

// Text that is not a number, and empty text, fall back to the default width of 640. The switches
// count any non-zero number as on, so "2" turns placement on.
const AttributeCase kAttributeCases[] = {
    {"WidthNotANumber", u"width", u"abc", ViewSettings{}},
    {"WidthEmpty", u"width", u"", ViewSettings{}},
    {"Height", u"height", u"200", With([](ViewSettings& s) { s.height = 200; })},
    {"ViewRatio", u"view_ratio", u"1.0", With([](ViewSettings& s) { s.viewRatio = 1.0; })},
    {"AnyNonZeroPlacement", u"use_placement", u"2",
     With([](ViewSettings& s) { s.usePlacement = true; })},
    {"ScreenZ", u"screen_z", u"500.5", With([](ViewSettings& s) { s.screenZ = 500.5; })},
    {"ObjectZ", u"object_z", u"12", With([](ViewSettings& s) { s.objectZ = 12.0; })},
    {"Flags", u"rendering_flags", u"1", With([](ViewSettings& s) { s.renderingFlags = 1; })},
    {"OneThread", u"processor_count", u"1", With([](ViewSettings& s) { s.processorCount = 1; })},
    {"SseOff", u"sse_acceleration", u"0", With([](ViewSettings& s) { s.sseAcceleration = false; })},
};

class ViewSettingsAttribute : public testing::TestWithParam<AttributeCase> {};

TEST_P(ViewSettingsAttribute, ReadsOrFallsBack) {
    const AttributeCase& c = GetParam();
    EDescription element;
    ASSERT_TRUE(element.SetAttrString(c.attribute, c.value));
    const ViewSettings s = ReadViewSettings(&element);
    const ViewSettings& e = c.expected;
    EXPECT_EQ(s.width, e.width);
    EXPECT_EQ(s.height, e.height);
    EXPECT_DOUBLE_EQ(s.viewRatio, e.viewRatio);
    EXPECT_EQ(s.usePlacement, e.usePlacement);
    EXPECT_DOUBLE_EQ(s.screenZ, e.screenZ);
    EXPECT_DOUBLE_EQ(s.objectZ, e.objectZ);
    EXPECT_EQ(s.renderingFlags, e.renderingFlags);
    EXPECT_EQ(s.processorCount, e.processorCount);
    EXPECT_EQ(s.sseAcceleration, e.sseAcceleration);
}

INSTANTIATE_TEST_SUITE_P(Attributes, ViewSettingsAttribute, testing::ValuesIn(kAttributeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The setting acts on the library's processor selection, which is read back without any object and
// so is shared by the whole process. Switching off first makes the second check meaningful: both
// families have to come back from 0.
TEST(ViewSettings, SseSettingTurnsEveryFamilyOnOrOff) {
    zektest::ProcessorMaskScope keep(zektest::kSseMask);
    ViewSettings s;
    s.sseAcceleration = false;
    ApplyProcessorSetting(s);
    // MMX paths go too, not only SSE.
    EXPECT_EQ(rtwGetEnabledProcessorType(), 0u);
    s.sseAcceleration = true;
    ApplyProcessorSetting(s);
    EXPECT_EQ(rtwGetEnabledProcessorType(), RTW_PROCESSOR_MMX | RTW_PROCESSOR_SSE);
}

} // namespace
