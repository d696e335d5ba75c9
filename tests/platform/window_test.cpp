/*
 * Follows a window from class registration through creation and messages to its end, using a
 * procedure that records what it is sent. The fixture registers that procedure under one name, and
 * a window created by this name passes its messages to it. The record and the answer to creation
 * are globals, reset before each fixture test, because a plain function pointer carries no state
 * of its own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "platform/window_class.h"

namespace {

using platform::WindowHandle;

// One call of the recording procedure; the parameter stays null for messages other than
// WM_NCCREATE.
struct Seen {
    WindowHandle window;
    std::uint32_t message;
    void* createParameter;
};
std::vector<Seen> g_seen;
// Zero makes the procedure refuse the creation.
std::intptr_t g_creationAnswer = 1;

std::intptr_t RecordingProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    void* parameter = nullptr;
    if (message == platform::WM_NCCREATE) {
        // Only for WM_NCCREATE does lParam hold the address of the creation parameters; for other
        // messages it is a plain number and must not be followed.
        parameter = reinterpret_cast<const platform::CreateParameters*>(lParam)->parameter;
        return g_seen.push_back({window, message, parameter}), g_creationAnswer;
    }
    g_seen.push_back({window, message, parameter});
    // The sum shows that both arguments arrived and that the result went back: 40 and 2 give 42.
    return static_cast<std::intptr_t>(wParam) + lParam;
}

// Registers one class for the test and removes it afterwards.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_creationAnswer = 1;
        platform::WindowClass description;
        description.name = kClassName;
        description.procedure = &RecordingProcedure;
        description.windowExtraBytes = 8;
        ASSERT_TRUE(platform::RegisterWindowClass(description));
    }
    // Without this the next SetUp would fail, as a taken name is refused.
    void TearDown() override { platform::UnregisterWindowClass(kClassName); }

    static constexpr const char* kClassName = "WindowTest_Recording";
};

TEST_F(WindowTest, RegistryKeepsOneCopyPerName) {
    const auto found = platform::FindWindowClass(kClassName);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->procedure, &RecordingProcedure);
    EXPECT_EQ(found->windowExtraBytes, 8);

    // Three descriptions are refused: a taken name, no name, and no procedure.
    platform::WindowClass again;
    again.name = kClassName;
    again.procedure = &platform::DefaultWindowProcedure;
    EXPECT_FALSE(platform::RegisterWindowClass(again)) << "the name is taken";
    platform::WindowClass unnamed;
    unnamed.procedure = &platform::DefaultWindowProcedure;
    EXPECT_FALSE(platform::RegisterWindowClass(unnamed));
    platform::WindowClass withoutProcedure;
    withoutProcedure.name = "WindowTest_NoProcedure";
    EXPECT_FALSE(platform::RegisterWindowClass(withoutProcedure));

    EXPECT_FALSE(platform::FindWindowClass("windowtest_recording").has_value())
        << "names compare exactly";
    EXPECT_FALSE(platform::UnregisterWindowClass("WindowTest_Missing"));
}

TEST_F(WindowTest, CreationSendsTheParameterAndMessagesReachTheProcedure) {
    int parameter = 0;
    WindowHandle window = platform::CreateWindow(kClassName, &parameter);
    ASSERT_NE(window, nullptr);
    // Creation sends exactly one message.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].window, window);
    EXPECT_EQ(g_seen[0].message, platform::WM_NCCREATE);
    EXPECT_EQ(g_seen[0].createParameter, &parameter);

    EXPECT_EQ(platform::SendWindowMessage(window, 0x0200, 40, 2), 42);
    EXPECT_EQ(platform::GetWindowUserData(window), 0);
    // Setting returns the previous value: 0 for a new window, then 77.
    EXPECT_EQ(platform::SetWindowUserData(window, 77), 0);
    EXPECT_EQ(platform::SetWindowUserData(window, 78), 77);
    EXPECT_EQ(platform::GetWindowUserData(window), 78);

    platform::DestroyWindow(window);
    // Cleared after the destruction, so that the empty record below speaks only of the message
    // sent to the ended window.
    g_seen.clear();
    EXPECT_EQ(platform::SendWindowMessage(window, 0x0200, 40, 2), 0) << "an ended window";
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(platform::GetWindowUserData(window), 0);
    platform::DestroyWindow(window); // a second end is ignored
}

TEST_F(WindowTest, RefusedOrUnknownCreationGivesNoWindow) {
    g_creationAnswer = 0;
    EXPECT_EQ(platform::CreateWindow(kClassName, nullptr), nullptr);
    // One entry shows that the procedure was asked and its zero answer caused the refusal.
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(platform::CreateWindow("WindowTest_Missing", nullptr), nullptr);
    EXPECT_EQ(platform::CreateWindow(nullptr, nullptr), nullptr);
}

TEST(DefaultWindowProcedure, AcceptsCreationAndAnswersZeroOtherwise) {
    // The answer 1 accepts a creation, so a class may use this procedure directly.
    EXPECT_EQ(platform::DefaultWindowProcedure(nullptr, platform::WM_NCCREATE, 0, 0), 1);
    EXPECT_EQ(platform::DefaultWindowProcedure(nullptr, 0x0010, 5, 6), 0);
}

} // namespace
