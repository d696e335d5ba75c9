// The transform service under both families (the bulk of a bone model's
// UpdatePose and of every frame's model transform), and a whole UpdatePose.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/processor.h"
#include "model/bone_polygon_model.h"
#include "render/transform_points.h"

namespace {

constexpr std::uint32_t kPoints = 10000;

// The family is forced on this context with SelectRenderFamily and then reached through the ops
// table, so both variants run the same calling code.
void TransformPoints(benchmark::State& state, bool sse) {
    E3DRenderContext* rc = CreateRenderContext();
    SelectRenderFamily(rc, sse ? RTW_PROCESSOR_SSE : 0);
    // A rotation about the y axis: 0.8 squared plus 0.6 squared is 1, so lengths are kept. The
    // entries not set here stay zero.
    E3DMatrix m{};
    m.m[0][0] = 0.8f;
    m.m[0][2] = 0.6f;
    m.m[1][1] = 1;
    m.m[2][0] = -0.6f;
    m.m[2][2] = 0.8f;
    const E3DVector3 t{1, 2, 3};
    (void)rc->ops.SetTransform(rc, &m, &t, nullptr);
    std::vector<E3DVector> src(kPoints, E3DVector{1, 2, 3, 0}), dst(kPoints);
    for (auto _ : state) {
        (void)rc->ops.TransformPoints(rc, dst.data(), src.data(), kPoints);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    rc->ops.ReleaseContext(rc);
}

void BM_TransformPointsPlain(benchmark::State& state) {
    TransformPoints(state, false);
}
void BM_TransformPointsSse(benchmark::State& state) {
    TransformPoints(state, true);
}
BENCHMARK(BM_TransformPointsPlain);
BENCHMARK(BM_TransformPointsSse);

// Ten bones over 1,000 vertices each.
void BM_UpdatePose(benchmark::State& state) {
    E3DBonePolygonModel model;
    (void)model.SetVertexCount(kPoints);
    (void)model.SetNormalCount(kPoints);
    // The ranges are adjacent and do not overlap: bone 3 takes 3000 to 3999, and ten bones cover
    // kPoints exactly. Changing kPoints means changing these numbers too.
    for (std::uint32_t b = 0; b < 10; ++b) {
        auto* bone = new E3DBoneJoint;
        bone->RotateY(10.0 * b);
        (void)bone->SetVertexRange(b * 1000, 1000);
        (void)bone->SetNormalRange(b * 1000, 1000);
        // The weights are indexed from the start of the bone's own range, not by model vertex, so
        // i runs from 0 to 999 for each bone.
        for (std::uint32_t i = 0; i < 1000; ++i) {
            // Full and half weights alternate, so the pose update meets both within one bone.
            bone->GetVertexWeights()[i] = i % 2 == 0 ? 1.0f : 0.5f;
            bone->GetNormalWeights()[i] = 1.0f;
        }
        (void)model.AddBone(bone);
    }
    for (auto _ : state) {
        model.UpdatePose();
        benchmark::DoNotOptimize(model.GetVertices());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_UpdatePose);

} // namespace

BENCHMARK_MAIN();
