/*
 * Checks the rotation, orientation and vector helpers against results worked out by hand. The
 * matrix tests start from Identity, turn it in place, and compare it either with literal rows
 * through ExpectRows or with the same product built another way.
 */
#include "model/math3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

E3DMatrix Identity() {
    E3DMatrix m;
    SetScaleMatrix(m, E3DVector3{1, 1, 1});
    return m;
}

void ExpectRows(const E3DMatrix& m, const float (&rows)[3][3]) {
    // The whole 4 by 4 array is compared. Outside the upper left 3 by 3 block every entry must be
    // 0, the corner [3][3] included.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float want = r < 3 && c < 3 ? rows[r][c] : 0.0f;
            EXPECT_NEAR(m.m[r][c], want, 1e-6) << "row " << r << " column " << c;
        }
    }
}

TEST(Math3D, RotationsByNinetyDegreesTurnAsDocumented) {
    const double s = std::sin(M_PI / 2), c = std::cos(M_PI / 2);
    E3DMatrix y = Identity();
    RotateMatrixY(y, s, c);
    ExpectRows(y, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}});
    E3DMatrix x = Identity();
    RotateMatrixX(x, s, c);
    ExpectRows(x, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}});
    E3DMatrix z = Identity();
    RotateMatrixZ(z, s, c);
    ExpectRows(z, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});
}

TEST(Math3D, RotationsPostMultiply) {
    // Ry after Rz: M = Rz . Ry, so a point sees the y rotation first.
    const double s = 1.0, c = 0.0;
    E3DMatrix m = Identity();
    RotateMatrixZ(m, s, c);
    RotateMatrixY(m, s, c);
    E3DMatrix rz = Identity(), ry = Identity();
    RotateMatrixZ(rz, s, c);
    RotateMatrixY(ry, s, c);
    // The product replaces rz, so the second half below needs a fresh z rotation in b.
    MultiplyMatrix(rz, ry);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(m.m[r][k], rz.m[r][k]);
        }
    }
    E3DMatrix pre = ry;
    E3DMatrix b = Identity();
    RotateMatrixZ(b, s, c);
    PreMultiplyMatrix(b, pre); // pre := Rz . Ry
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(pre.m[r][k], m.m[r][k]);
        }
    }
}

TEST(Math3D, OrientMapsTheDirectionOntoPlusZ) {
    // One direction lies across the z axis, two are oblique and one points exactly the other way.
    // For (3, 4, 12) the length is 13, so the turned vector must be (0, 0, 13).
    struct Case {
        E3DVector3 d;
    } cases[] = {{{0, 5, 0}}, {{3, 4, 12}}, {{-2, -1, -7}}, {{0, 0, -1}}};
    for (const Case& c : cases) {
        E3DMatrix m = Identity();
        OrientMatrix(m, c.d);
        E3DVector3 v = c.d;
        TransformVector(m, v);
        const double length = VectorLength(c.d);
        EXPECT_NEAR(v.x, 0.0, 1e-5);
        EXPECT_NEAR(v.y, 0.0, 1e-5);
        EXPECT_NEAR(v.z, length, 1e-5);
    }
    // Zero direction: nothing turns.
    E3DMatrix m = Identity();
    OrientMatrix(m, E3DVector3{0, 0, 0});
    ExpectRows(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
}

TEST(Math3D, VectorOperations) {
    E3DVector3 a{1, 0, 0};
    CrossProduct(a, E3DVector3{0, 1, 0});
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(a.z, 1.0f);
    EXPECT_EQ(DotProduct(E3DVector3{1, 2, 3}, E3DVector3{4, -5, 6}), 12.0);
    E3DVector v{3, 0, 4, 7};
    // The length comes from x, y and z alone: it is 5, so 3 and 4 become 0.6 and 0.8.
    NormalizeVector(v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 7.0f) << "the fourth float is not touched";
    E3DVector zero{0, 0, 0, 1};
    NormalizeVector(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.w, 1.0f);
    // A squared length that rounds to 0 as a float is left alone too.
    E3DVector3 tiny{1e-30f, 0, 0};
    // 1e-30 squared is 1e-60, far below the smallest float above 0.
    NormalizeVector(tiny);
    EXPECT_EQ(tiny.x, 1e-30f);
}

} // namespace
