#pragma once
// The game window: a window class whose windows hand every message to an object.
// The library offers it for host programs; the viewer does not use it.
#include <cstdint>

#include "foundation/object.h"
#include "platform/window.h"
#include "platform/window_class.h"

// Base of objects that receive the messages of a game window. Create the window
// with the object as the creation parameter (as RTWGameWindow*, converted to
// void*); from then on the window's messages arrive in WindowMessage.
class RTWGameWindow : public KBXObject {
    KBX_DECLARE_CLASS("RTWGameWindow", KBXObject)

public:
    RTWGameWindow() = default;
    RTWGameWindow(const RTWGameWindow&) = delete;
    RTWGameWindow& operator=(const RTWGameWindow&) = delete;

    // Slot 4: one message of the window. The default answers as the platform's
    // default procedure does.
    virtual std::intptr_t WindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam);

    // The window this object is bound to (set when the window is created), or null.
    platform::WindowHandle GetWindowHandle() const { return window_; }

private:
    friend std::intptr_t rtwGameWindowProcedure(platform::WindowHandle, std::uint32_t,
                                                std::uintptr_t, std::intptr_t);
    platform::WindowHandle window_ = nullptr;
};

// The name of the class registered when the library is loaded.
inline constexpr char kGameWindowClassName[] = "TarvoRTW_GameWindow";

// The forwarding procedure. On WM_NCCREATE it binds the object given as creation
// parameter to the window (user data and the object's window handle); then, for
// every message including WM_NCCREATE, it returns the object's WindowMessage result
// when the window has an object bound to this very window, otherwise the platform's
// default procedure result. A WM_NCCREATE without creation parameters or with a
// null object binds nothing.
std::intptr_t rtwGameWindowProcedure(platform::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);

// Registers a copy of `description` with its procedure replaced by the forwarding
// procedure and its per-window extra memory by 4 bytes. Returns false when the
// registry refuses it (empty or taken name).
[[nodiscard]] bool rtwRegisterGameWindowClass(const platform::WindowClass& description);
