/*
 * Keeps window class descriptions by name in one process-wide map behind a mutex. Lookups hand out
 * copies, so callers hold no reference into the map and a class may be removed while its
 * description is in use.
 */
#include "platform/window_class.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, WindowClass> classes;
};

// Built on first use, so static initialisers in any translation unit may register.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

bool RegisterWindowClass(const WindowClass& description) {
    if (description.name.empty() || description.procedure == nullptr) {
        return false;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // An existing entry is left untouched, so the first registration of a name wins.
    return registry.classes.emplace(description.name, description).second;
}

bool UnregisterWindowClass(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.classes.erase(name) != 0;
}

std::optional<WindowClass> FindWindowClass(const std::string& name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.classes.find(name);
    if (it == registry.classes.end()) {
        return std::nullopt;
    }
    // The copy is made while the lock is still held.
    return it->second;
}

} // namespace platform
