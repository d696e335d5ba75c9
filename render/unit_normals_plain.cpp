// UnitNormals of the plain family.
#include "render/unit_normals.h"

#include <cmath>

KBXError UnitNormalsPlain(E3DVector* dst, const E3DVector* src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = src[i].x;
        const float y = src[i].y;
        const float z = src[i].z;
        // the length as PreparePrimitive's plain normalising takes it
        const float r = 1.0f / std::sqrt(x * x + y * y + z * z);
        dst[i] = {x * r, y * r, z * r, 0.0f};
    }
    return kbxErrorSuccess;
}
