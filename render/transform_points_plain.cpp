#include "render/transform_points.h"

KBXError SetTransformPlain(E3DRenderContext* rc, const E3DMatrix* matrix,
                           const E3DVector3* translation, const E3DVector3*) {
    // take the 3 x 3 block and the translation
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rc->matrix[r][c] = matrix->m[r][c];
        }
    }
    rc->translation[0] = translation != nullptr ? translation->x : 0.0f;
    rc->translation[1] = translation != nullptr ? translation->y : 0.0f;
    rc->translation[2] = translation != nullptr ? translation->z : 0.0f;
    return kbxErrorSuccess;
}

KBXError TransformPointsPlain(E3DRenderContext* rc, E3DVector* dst, const E3DVector* src,
                              std::uint32_t n) {
    const float(*m)[3] = rc->matrix;
    const float* t = rc->translation;
    for (std::uint32_t i = 0; i < n; ++i) {
        // read the whole source first: dst may be src
        const float x = src[i].x, y = src[i].y, z = src[i].z;
        // products summed in column order, then the translation; w is left alone
        dst[i].x = ((m[0][0] * x + m[0][1] * y) + m[0][2] * z) + t[0];
        dst[i].y = ((m[1][0] * x + m[1][1] * y) + m[1][2] * z) + t[1];
        dst[i].z = ((m[2][0] * x + m[2][1] * y) + m[2][2] * z) + t[2];
    }
    return kbxErrorSuccess;
}
