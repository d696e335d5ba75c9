#pragma once
// The registry of window classes: a class name and how its windows look and
// behave. Windows are created from it by platform::CreateWindow.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window.h"

namespace platform {

// Window class style bit: the window's system menu has no close item.
inline constexpr std::uint32_t kClassStyleNoClose = 0x0200;

// The stock brushes a class may paint its background with.
enum class StockBrush : std::uint8_t { None, Black, White };

// A class description; the registry keeps its own copy.
struct WindowClass {
    std::string name;
    std::uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    std::int32_t classExtraBytes = 0;
    std::int32_t windowExtraBytes = 0; // per-window extra memory, in bytes
    StockBrush background = StockBrush::None;
    bool hasIcon = false;
    bool hasCursor = false;
    std::string menuName; // empty: no menu
};

// Registers a copy of `description`. Fails (false) for an empty name, a missing
// procedure, or a name already registered (names compare exactly). Thread-safe.
[[nodiscard]] bool RegisterWindowClass(const WindowClass& description);

// Removes a class; false when no class has that name. Existing windows of the
// class keep working.
bool UnregisterWindowClass(const std::string& name);

// A copy of the registered class of that name, or nothing.
std::optional<WindowClass> FindWindowClass(const std::string& name);

} // namespace platform
