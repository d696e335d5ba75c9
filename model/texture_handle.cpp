#include "model/texture_handle.h"

#include "model/surface_attribute.h"

#include <mutex>
#include <unordered_map>

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<const ZEKImageInfo*, std::uint32_t> byPicture;
    std::unordered_map<std::uint32_t, const ZEKImageInfo*> byHandle;
    std::uint32_t next = 1;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // lives until the process ends
    return *table;
}

} // namespace

std::uint32_t E3DGetTextureHandle(const ZEKImageInfo* picture) {
    if (picture == nullptr) {
        return 0;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byPicture.find(picture);
    if (it != t.byPicture.end()) {
        return it->second;
    }
    const std::uint32_t handle = t.next++;
    t.byPicture.emplace(picture, handle);
    t.byHandle.emplace(handle, picture);
    return handle;
}

ZEKImageInfo* E3DResolveTextureHandle(std::uint32_t handle) {
    if (handle == 0) {
        return nullptr;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byHandle.find(handle);
    return it == t.byHandle.end() ? nullptr : const_cast<ZEKImageInfo*>(it->second);
}

void E3DReleaseTextureHandle(const ZEKImageInfo* picture) {
    if (picture == nullptr) {
        return;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byPicture.find(picture);
    if (it != t.byPicture.end()) {
        t.byHandle.erase(it->second);
        t.byPicture.erase(it);
    }
}

ZEKImageInfo* E3DSurfaceAttribute::GetTexture(int index) const {
    return E3DResolveTextureHandle(slot[index]);
}

void E3DSurfaceAttribute::SetTexture(int index, const ZEKImageInfo* picture) {
    slot[index] = E3DGetTextureHandle(picture);
}
