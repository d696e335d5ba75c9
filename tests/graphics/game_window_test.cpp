/*
 * Checks how a window of the game window class finds its C++ object and when messages reach it.
 * The object travels as the creation parameter; on WM_NCCREATE the window procedure stores it in
 * the window's user data and gives the object its window handle, then forwards the message. Later
 * messages go to the object only while its handle matches the window, and otherwise the default
 * procedure answers. RecordingGameWindow makes the two paths distinguishable by its log and its
 * answers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/game_window.h"
#include "platform/window.h"
#include "platform/window_class.h"

namespace {

using platform::WindowHandle;
using platform::WM_NCCREATE;

struct Message {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    WindowHandle boundTo; // the object's window handle when the message arrived
};

// Records what reaches it; accepts creation unless told otherwise and answers
// other messages with a value that shows they came through.
class RecordingGameWindow : public RTWGameWindow {
public:
    explicit RecordingGameWindow(bool acceptCreation = true) : acceptCreation_(acceptCreation) {}

    std::intptr_t WindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override {
        // The handle is read on arrival, not after creation, so a test can tell whether binding
        // came before or after forwarding.
        received.push_back({message, wParam, lParam, GetWindowHandle()});
        if (message == WM_NCCREATE) {
            return acceptCreation_ ? 1 : 0;
        }
        // The default procedure answers 0 to the messages sent in these tests, so an answer such
        // as 1015 for 0x000F can only come from the object.
        return 1000 + static_cast<std::intptr_t>(message);
    }

    std::vector<Message> received;

private:
    bool acceptCreation_;
};

// Fixes the pointer's type as RTWGameWindow* before it becomes void*. The type is lost on the way
// through window creation, so the address must be that of the base object, not of the derived
// recorder.
void* AsCreationParameter(RTWGameWindow* object) {
    return object;
}

// The test makes no registration call itself: the class has to be there from loading the library.
TEST(GameWindow, ItsClassIsRegisteredWhenTheLibraryLoads) {
    const auto gameClass = platform::FindWindowClass("TarvoRTW_GameWindow");
    ASSERT_TRUE(gameClass.has_value());
    EXPECT_EQ(gameClass->style, 0x0200u);
    EXPECT_EQ(gameClass->windowExtraBytes, 4);
    EXPECT_EQ(gameClass->classExtraBytes, 0);
    EXPECT_EQ(gameClass->background, platform::StockBrush::Black);
    EXPECT_FALSE(gameClass->hasIcon);
    EXPECT_FALSE(gameClass->hasCursor);
    EXPECT_EQ(gameClass->menuName, "");
    EXPECT_EQ(gameClass->procedure, &rtwGameWindowProcedure);
}

// The description differs from the forced values on purpose: 64 extra window bytes must become 4
// and the default procedure must be replaced, while the other fields checked come back as given.
TEST(GameWindow, RegistrationReplacesProcedureAndExtraMemoryOnly) {
    platform::WindowClass description;
    description.name = "GameWindowTest_Custom";
    description.style = 0x0008;
    description.procedure = &platform::DefaultWindowProcedure;
    description.classExtraBytes = 12;
    description.windowExtraBytes = 64;
    description.background = platform::StockBrush::White;
    description.hasCursor = true;
    description.menuName = "menu";

    ASSERT_TRUE(rtwRegisterGameWindowClass(description));
    EXPECT_FALSE(rtwRegisterGameWindowClass(description)) << "a name registers once";
    const auto registered = platform::FindWindowClass(description.name);
    ASSERT_TRUE(registered.has_value());
    EXPECT_EQ(registered->procedure, &rtwGameWindowProcedure);
    EXPECT_EQ(registered->windowExtraBytes, 4);
    EXPECT_EQ(registered->style, description.style);
    EXPECT_EQ(registered->classExtraBytes, description.classExtraBytes);
    EXPECT_EQ(registered->background, description.background);
    EXPECT_EQ(registered->hasCursor, description.hasCursor);
    EXPECT_EQ(registered->menuName, description.menuName);
    EXPECT_EQ(description.procedure, &platform::DefaultWindowProcedure) << "the caller's copy";
    // Frees the name again, so that a repeated run in the same process can register it.
    EXPECT_TRUE(platform::UnregisterWindowClass(description.name));
}

TEST(GameWindow, CreationBindsTheObjectAndEveryMessageReachesIt) {
    RecordingGameWindow object;
    WindowHandle window =
        platform::CreateWindow("TarvoRTW_GameWindow", AsCreationParameter(&object));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(object.GetWindowHandle(), window);
    EXPECT_EQ(platform::GetWindowUserData(window),
              reinterpret_cast<std::intptr_t>(static_cast<RTWGameWindow*>(&object)));
    ASSERT_EQ(object.received.size(), 1u);
    EXPECT_EQ(object.received[0].message, WM_NCCREATE);
    EXPECT_EQ(object.received[0].boundTo, window) << "bound before WM_NCCREATE is forwarded";
    // The creation parameters must still be passed on to the object, not just used for binding.
    EXPECT_NE(object.received[0].lParam, 0);

    // The negative lParam and the answer 1015 show that arguments and result pass through
    // unchanged.
    EXPECT_EQ(platform::SendWindowMessage(window, 0x000F, 7, -3), 1000 + 0x000F);
    ASSERT_EQ(object.received.size(), 2u);
    EXPECT_EQ(object.received[1].message, 0x000Fu);
    EXPECT_EQ(object.received[1].wParam, 7u);
    EXPECT_EQ(object.received[1].lParam, -3);
    platform::DestroyWindow(window);
}

TEST(GameWindow, AnObjectBoundToAnotherWindowGetsNothing) {
    RecordingGameWindow object;
    WindowHandle own = platform::CreateWindow("TarvoRTW_GameWindow", AsCreationParameter(&object));
    WindowHandle other = platform::CreateWindow("TarvoRTW_GameWindow", nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr) << "a window without an object is created by the default";
    EXPECT_EQ(platform::GetWindowUserData(other), 0);
    EXPECT_EQ(platform::SendWindowMessage(other, 0x0100, 1, 2), 0);

    // Makes the user data of one window point at an object whose handle names the other. The
    // pointer alone must not be enough for delivery.
    platform::SetWindowUserData(
        other, reinterpret_cast<std::intptr_t>(static_cast<RTWGameWindow*>(&object)));
    // Drops the WM_NCCREATE recorded while the object's own window was created, so that the log
    // must stay empty for the next message.
    object.received.clear();
    EXPECT_EQ(platform::SendWindowMessage(other, 0x0100, 1, 2), 0)
        << "the default procedure answers for a window the object is not bound to";
    EXPECT_TRUE(object.received.empty());
    EXPECT_EQ(platform::SendWindowMessage(own, 0x0100, 1, 2), 1000 + 0x0100);
    // The user data of both windows points at the local object, so they are destroyed before it
    // goes out of scope.
    platform::DestroyWindow(other);
    platform::DestroyWindow(own);
}

// Answering 0 to WM_NCCREATE makes creation return null, and the object must see no message after
// the one it refused.
TEST(GameWindow, AnObjectMayRefuseCreation) {
    RecordingGameWindow object(false);
    EXPECT_EQ(platform::CreateWindow("TarvoRTW_GameWindow", AsCreationParameter(&object)), nullptr);
    ASSERT_EQ(object.received.size(), 1u);
    EXPECT_EQ(object.received[0].message, WM_NCCREATE);
}

// Calls the procedure directly with an lParam of 0, so there are no creation parameters to take an
// object from. It must still answer 1 and leave the user data at 0.
TEST(GameWindow, CreationMessageWithoutParametersBindsNothing) {
    WindowHandle window = platform::CreateWindow("TarvoRTW_GameWindow", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(rtwGameWindowProcedure(window, WM_NCCREATE, 0, 0), 1);
    EXPECT_EQ(platform::GetWindowUserData(window), 0);
    platform::DestroyWindow(window);
}

// Without an override, creation must be accepted and 0x0010 answered with 0, though the object is
// bound like any other. The type queries go by class name and reach up to KBXObject.
TEST(GameWindow, TheBaseObjectAnswersLikeTheDefaultProcedure) {
    RTWGameWindow object;
    WindowHandle window =
        platform::CreateWindow("TarvoRTW_GameWindow", AsCreationParameter(&object));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(object.GetWindowHandle(), window);
    EXPECT_EQ(platform::SendWindowMessage(window, 0x0010, 0, 0), 0);
    EXPECT_STREQ(object.GetClassName(), "RTWGameWindow");
    EXPECT_TRUE(object.IsKindOf("KBXObject"));
    EXPECT_EQ(object.DynamicCast("RTWGameWindow"), static_cast<void*>(&object));
    platform::DestroyWindow(window);
}

} // namespace
