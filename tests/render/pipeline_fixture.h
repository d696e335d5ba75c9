#pragma once
// Shared set-up of the render context tests: a context under one processor mask,
// bound to a small target, with a frame heap and source tables the test fills, and
// builders of model primitives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/image_info.h"
#include "render/pipeline.h"
#include "render/render_context.h"
#include "tests/support/test_support.h"

namespace rendertest {

inline constexpr float kView[3] = {64.0f, 48.0f, 100.0f}; // cx, cy, d

// A model polygon block: the header and n vertex entries.
class PolygonBlock {
public:
    PolygonBlock(std::uint32_t kind, E3DSurfaceAttribute* surface,
                 const std::vector<E3DPolygonVertex>& entries)
        : block_(new E3DPolygonVertex[entries.size() + 1]) {
        E3DPrimitive header{kind, static_cast<std::uint32_t>(entries.size()), surface};
        std::memcpy(static_cast<void*>(block_.get()), &header, sizeof header);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            block_[i + 1] = entries[i];
        }
    }
    const E3DPrimitive* get() const { return reinterpret_cast<const E3DPrimitive*>(block_.get()); }

private:
    std::unique_ptr<E3DPolygonVertex[]> block_;
};

// A surface lit by shading, white multiply and add colours.
inline E3DSurfaceAttribute ShadedSurface() {
    E3DSurfaceAttribute s{};
    s.flags = 2;
    s.multiplyColour = 0xFFFFFF;
    s.addColour = 0xFFFFFF;
    s.diffuse = 256;
    return s;
}

class PipelineTest : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        mask_ = std::make_unique<zektest::ProcessorMaskScope>(GetParam());
        target_ = CreateImageBuffer(1, 128, 96, 32, 0);
        rc_ = CreateRenderContext();
        ASSERT_NE(rc_, nullptr);
        ASSERT_EQ(rc_->ops.BeginFrame(rc_, target_, nullptr, nullptr, kView), 0);
        heap_ = kbxStackHeapCreate(65536, 65536, 0);
    }
    void TearDown() override {
        kbxStackHeapDestroy(heap_);
        rc_->ops.ReleaseContext(rc_);
        static_cast<void>(DeleteImageBuffer(target_));
    }
    bool Sse() const { return GetParam() != zektest::kPlainMask; }
    // Installs the vertex and normal tables primitives resolve against.
    void Tables(std::vector<E3DVector> vertices, std::vector<E3DVector> normals = {}) {
        vertices_ = std::move(vertices);
        normals_ = std::move(normals);
        SetSourceTables(rc_, vertices_.data(), static_cast<std::uint32_t>(vertices_.size()),
                        normals_.data(), static_cast<std::uint32_t>(normals_.size()));
    }
    E3DRenderPrimitive* Prepare(const E3DPrimitive* p) {
        return rc_->ops.PreparePrimitive(rc_, heap_, p);
    }
    E3DRenderPrimitive* PrepareAndProject(const E3DPrimitive* p) {
        E3DRenderPrimitive* r = Prepare(p);
        return r != nullptr ? rc_->ops.ProjectPrimitive(rc_, heap_, r) : nullptr;
    }

    std::unique_ptr<zektest::ProcessorMaskScope> mask_;
    ZEKImageInfo* target_ = nullptr;
    E3DRenderContext* rc_ = nullptr;
    KBXStackHeap heap_ = nullptr;
    std::vector<E3DVector> vertices_;
    std::vector<E3DVector> normals_;
};

// A small deterministic generator: the same values in every run.
class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Word() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    float Next(float low, float high) {
        return low + (high - low) * static_cast<float>(Word()) / 16777216.0f;
    }

private:
    std::uint32_t state_;
};

inline std::string FamilyName(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return zektest::MaskName(info.param);
}

} // namespace rendertest
