#include "model/texture_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Handles are only compared and resolved; the table never reads a picture, so
// addresses inside one array stand for distinct pictures.
const ZEKImageInfo* Picture(const std::vector<unsigned char>& store, std::size_t i) {
    return reinterpret_cast<const ZEKImageInfo*>(store.data() + i);
}

// More pictures than one part of the table holds: each keeps its handle, resolves
// to itself, and once released resolves to null and comes back under a new handle.
TEST(TextureHandle, ResolvesManyPicturesAndForgetsReleasedOnes) {
    constexpr std::size_t kCount = 70000;
    std::vector<unsigned char> store(kCount);
    std::vector<std::uint32_t> handles(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        handles[i] = E3DGetTextureHandle(Picture(store, i));
        ASSERT_NE(handles[i], 0u) << i;
    }
    for (std::size_t i = 0; i < kCount; i += 997) {
        EXPECT_EQ(E3DGetTextureHandle(Picture(store, i)), handles[i]) << i;
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(E3DResolveTextureHandle(handles[i]), Picture(store, i)) << i;
    }
    EXPECT_EQ(E3DResolveTextureHandle(0), nullptr);
    EXPECT_EQ(E3DGetTextureHandle(nullptr), 0u);
    EXPECT_EQ(E3DResolveTextureHandle(0xFFFFFFF0u), nullptr);

    E3DReleaseTextureHandle(Picture(store, 65535));
    EXPECT_EQ(E3DResolveTextureHandle(handles[65535]), nullptr);
    const std::uint32_t again = E3DGetTextureHandle(Picture(store, 65535));
    EXPECT_NE(again, handles[65535]);
    EXPECT_EQ(E3DResolveTextureHandle(again), Picture(store, 65535));
    for (std::size_t i = 0; i < kCount; ++i) {
        E3DReleaseTextureHandle(Picture(store, i));
    }
    EXPECT_EQ(E3DResolveTextureHandle(handles[1]), nullptr);
}

// The renderer's threads resolve while the user-interface thread registers others.
TEST(TextureHandle, ResolvesWhileOthersRegister) {
    std::vector<unsigned char> store(20000);
    const std::uint32_t fixed = E3DGetTextureHandle(Picture(store, 0));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 2; ++k) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (E3DResolveTextureHandle(fixed) != Picture(store, 0)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::size_t i = 1; i < store.size(); ++i) {
        const std::uint32_t h = E3DGetTextureHandle(Picture(store, i));
        if (E3DResolveTextureHandle(h) != Picture(store, i)) {
            ++wrong;
        }
    }
    done = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t i = 0; i < store.size(); ++i) {
        E3DReleaseTextureHandle(Picture(store, i));
    }
}

} // namespace
