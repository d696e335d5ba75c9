#pragma once
// How the pipeline reads model primitives and surface records. Every reference of a
// model primitive is resolved against the context's source tables; one that lies
// outside them resolves to null and the primitive is not drawn.
#include <cstdint>
#include <cstring>

#include "render/render_context.h"

namespace render::detail {

inline const E3DVector* SourceVertex(const E3DRenderContext* rc, std::uint32_t index) {
    return index < rc->vertexCount ? rc->vertexTable + index : nullptr;
}

inline const E3DVector* SourceNormal(const E3DRenderContext* rc, std::uint32_t index) {
    return index < rc->normalCount ? rc->normalTable + index : nullptr;
}

inline float WordAsFloat(std::uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

inline std::uint32_t FloatBits(float f) {
    std::uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

} // namespace render::detail
