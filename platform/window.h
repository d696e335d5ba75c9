#pragma once
// Synthetic windows: the least of a windowing system that window classes whose
// windows forward messages to objects need. A window is a handle with a class, a
// window procedure and one user-data word; messages are delivered by calling the
// procedure directly. Nothing is ever shown on a screen.
#include <cstdint>

namespace platform {

struct SyntheticWindow;
using WindowHandle = SyntheticWindow*;

using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam);

// The first message a window receives, before creation completes; its lParam
// points at the window's CreateParameters. A result of 0 refuses the creation.
inline constexpr std::uint32_t WM_NCCREATE = 0x0081;

// What WM_NCCREATE's lParam points at: the parameter given to CreateWindow.
struct CreateParameters {
    void* parameter = nullptr;
};

// Creates a window of a registered class and sends it WM_NCCREATE with
// `parameter`. Returns nullptr when the class is unknown or the procedure refuses
// the creation (the window is then gone). The caller owns the window and ends it
// with DestroyWindow.
WindowHandle CreateWindow(const char* className, void* parameter);

// Ends a window; unknown or null handles are ignored.
void DestroyWindow(WindowHandle window);

// Calls the window's procedure and returns its result; 0 for an unknown handle.
std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam);

// The window's user-data word (0 after creation; 0 for an unknown handle).
std::intptr_t GetWindowUserData(WindowHandle window);
// Sets the user-data word; returns the previous one (0 for an unknown handle).
std::intptr_t SetWindowUserData(WindowHandle window, std::intptr_t value);

// The procedure of last resort: accepts creation (WM_NCCREATE gives 1) and
// answers 0 to everything else.
std::intptr_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);

} // namespace platform
