/*
 * Creates windows as heap objects whose address is their handle, and delivers messages by calling
 * the window's procedure directly. A set of live handles is consulted before a handle is followed.
 * Creation adds to the set before the first message, and destruction removes from it before
 * freeing. The lock guards the set alone, not the fields of a window.
 */
#include "platform/window.h"

#include <mutex>
#include <set>

#include "platform/window_class.h"

namespace platform {

// The procedure is copied from the class at creation, so the window does not depend on the class
// staying registered.
struct SyntheticWindow {
    WindowProcedure procedure;
    std::intptr_t userData = 0;
};

namespace {

// Live windows, so that a stale or forged handle is refused instead of followed.
struct Windows {
    std::mutex mutex;
    std::set<WindowHandle> live;
};

Windows& TheWindows() {
    static Windows windows;
    return windows;
}

bool IsLive(WindowHandle window) {
    Windows& windows = TheWindows();
    std::lock_guard<std::mutex> lock(windows.mutex);
    // The handle is only compared here, not dereferenced, so a dangling one can be asked about.
    return windows.live.count(window) != 0;
}

} // namespace

WindowHandle CreateWindow(const char* className, void* parameter) {
    if (className == nullptr) {
        return nullptr;
    }
    const std::optional<WindowClass> windowClass = FindWindowClass(className);
    if (!windowClass) {
        return nullptr;
    }
    auto* window = new SyntheticWindow{windowClass->procedure, 0};
    {
        // The handle goes live before WM_NCCREATE, so the procedure can already store user data in
        // the window while handling that message.
        Windows& windows = TheWindows();
        std::lock_guard<std::mutex> lock(windows.mutex);
        windows.live.insert(window);
    }
    // This lives on the stack, so the procedure must not keep its address beyond the call.
    CreateParameters create;
    create.parameter = parameter;
    // No lock is held while the procedure runs: it may create or end windows itself.
    if (window->procedure(window, WM_NCCREATE, 0, reinterpret_cast<std::intptr_t>(&create)) == 0) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

void DestroyWindow(WindowHandle window) {
    {
        Windows& windows = TheWindows();
        std::lock_guard<std::mutex> lock(windows.mutex);
        // The erase decides who frees: of two simultaneous calls with the same handle, one gets a
        // count of 1 and goes on to the delete.
        if (windows.live.erase(window) == 0) {
            return;
        }
    }
    delete window;
}

std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
    if (!IsLive(window)) {
        return 0;
    }
    return window->procedure(window, message, wParam, lParam);
}

std::intptr_t GetWindowUserData(WindowHandle window) {
    return IsLive(window) ? window->userData : 0;
}

std::intptr_t SetWindowUserData(WindowHandle window, std::intptr_t value) {
    if (!IsLive(window)) {
        return 0;
    }
    const std::intptr_t previous = window->userData;
    window->userData = value;
    return previous;
}

std::intptr_t DefaultWindowProcedure(WindowHandle, std::uint32_t message, std::uintptr_t,
                                     std::intptr_t) {
    // Without the 1, a procedure that forwards all its messages here would have every creation
    // refused.
    return message == WM_NCCREATE ? 1 : 0;
}

} // namespace platform
