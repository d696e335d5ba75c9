#include "model/texture_handle.h"

#include "model/surface_attribute.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Handles index a two-level table: the renderer's threads resolve the textures of
// every primitive at the same time, and a lock taken there made them wait on each
// other, primitive by primitive. Resolving reads without a lock; registering and
// releasing take it.
constexpr std::uint32_t kChunkBits = 16;
constexpr std::uint32_t kChunkEntries = 1u << kChunkBits;
constexpr std::uint32_t kChunks = 1u << (32 - kChunkBits);

using Entry = std::atomic<const ZEKImageInfo*>;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<const ZEKImageInfo*, std::uint32_t> byPicture;
    std::uint32_t next = 1;
    std::atomic<Entry*> chunks[kChunks] = {}; // filled on first use, kept until exit
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // lives until the process ends
    return *table;
}

// The entry of a handle, creating its chunk when `create` is set (under the lock).
Entry* EntryOf(HandleTable& t, std::uint32_t handle, bool create) {
    std::atomic<Entry*>& slot = t.chunks[handle >> kChunkBits];
    Entry* chunk = slot.load(std::memory_order_acquire);
    if (chunk == nullptr) {
        if (!create) {
            return nullptr;
        }
        chunk = new (std::nothrow) Entry[kChunkEntries]();
        if (chunk == nullptr) {
            return nullptr;
        }
        slot.store(chunk, std::memory_order_release);
    }
    return &chunk[handle & (kChunkEntries - 1)];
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
    const std::uint32_t handle = t.next;
    Entry* entry = EntryOf(t, handle, true);
    if (handle == 0 || entry == nullptr) {
        return 0; // every handle given out, or no memory: the picture stays unknown
    }
    ++t.next;
    entry->store(picture, std::memory_order_release);
    t.byPicture.emplace(picture, handle);
    return handle;
}

ZEKImageInfo* E3DResolveTextureHandle(std::uint32_t handle) {
    if (handle == 0) {
        return nullptr;
    }
    Entry* entry = EntryOf(Table(), handle, false);
    return entry == nullptr ? nullptr
                            : const_cast<ZEKImageInfo*>(entry->load(std::memory_order_acquire));
}

void E3DReleaseTextureHandle(const ZEKImageInfo* picture) {
    if (picture == nullptr) {
        return;
    }
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byPicture.find(picture);
    if (it != t.byPicture.end()) {
        EntryOf(t, it->second, false)->store(nullptr, std::memory_order_release);
        t.byPicture.erase(it);
    }
}

ZEKImageInfo* E3DSurfaceAttribute::GetTexture(int index) const {
    return E3DResolveTextureHandle(slot[index]);
}

void E3DSurfaceAttribute::SetTexture(int index, const ZEKImageInfo* picture) {
    slot[index] = E3DGetTextureHandle(picture);
}
