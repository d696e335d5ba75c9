// UnitNormals of the plain family, and the choice of family for a context.
#include "render/unit_normals.h"

#include <cmath>

#include "render/pipeline.h"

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

bool SetUnitNormals(E3DRenderContext* rc, E3DVector* unit) {
    if (unit == nullptr) {
        return false;
    }
    if (rc->ops.PreparePrimitive == &PreparePrimitiveSse) {
        static_cast<void>(UnitNormalsSse(unit, rc->normalTable, rc->normalCount));
    } else if (rc->ops.PreparePrimitive == &PreparePrimitivePlain) {
        static_cast<void>(UnitNormalsPlain(unit, rc->normalTable, rc->normalCount));
    } else {
        return false;
    }
    rc->unitNormals = unit;
    return true;
}

void ForgetUnitNormals(E3DRenderContext* rc) {
    rc->unitNormals = nullptr;
}
