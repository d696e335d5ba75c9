/*
 * Routes window messages to an object: WM_NCCREATE stores the object in the window's user data and
 * the window in the object, and each message is then dispatched through that pair. A window
 * without a matching object is served by the platform's default procedure.
 */
#include "graphics/game_window.h"

namespace {

// The user-data word holds the object bound to the window.
RTWGameWindow* BoundObject(platform::WindowHandle window) {
    return reinterpret_cast<RTWGameWindow*>(platform::GetWindowUserData(window));
}

// Registered while the library loads, before any host code runs.
const bool g_gameWindowClassRegistered = [] {
    // No procedure is set here, because rtwRegisterGameWindowClass puts the forwarding one into
    // its copy.
    platform::WindowClass description;
    description.name = kGameWindowClassName;
    description.style = platform::kClassStyleNoClose;
    description.background = platform::StockBrush::Black;
    return rtwRegisterGameWindowClass(description);
}();

} // namespace

std::intptr_t RTWGameWindow::WindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    return platform::DefaultWindowProcedure(window_, message, wParam, lParam);
}

std::intptr_t rtwGameWindowProcedure(platform::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == platform::WM_NCCREATE && lParam != 0) {
        const auto* create = reinterpret_cast<const platform::CreateParameters*>(lParam);
        auto* object = static_cast<RTWGameWindow*>(create->parameter);
        platform::SetWindowUserData(window, reinterpret_cast<std::intptr_t>(object));
        // A window created without an object simply stays unbound.
        if (object != nullptr) {
            // Set before the dispatch below, so WindowMessage can already use window_ while it
            // handles WM_NCCREATE itself.
            object->window_ = window;
        }
    }
    RTWGameWindow* object = BoundObject(window);
    // An object bound to a second window holds only the newer handle; the first window still has
    // it in its user data, fails this comparison and gets the default procedure.
    if (object != nullptr && object->window_ == window) {
        return object->WindowMessage(message, wParam, lParam);
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

bool rtwRegisterGameWindowClass(const platform::WindowClass& description) {
    platform::WindowClass copy = description;
    copy.procedure = &rtwGameWindowProcedure;
    copy.windowExtraBytes = 4;
    return platform::RegisterWindowClass(copy);
}
