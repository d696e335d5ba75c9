/*
 * Builds and applies the 3 x 3 transforms used with the model's vectors. The three axis rotations
 * share MixColumns, and OrientMatrix chains two of them; both multiply functions go through
 * Product. The overloads for the two vector types share templates that touch only x, y and z, so a
 * fourth component survives.
 */
#include "model/math3d.h"

#include <cmath>

namespace {

// Orient turns only when a length is measurably above zero.
constexpr double kOrientEpsilon = 1e-10;

// Post-multiplies the 3 x 3 block by a rotation that mixes columns a and b:
// (m_ra, m_rb) := (c . m_ra + s_ab . m_rb, c . m_rb + s_ba . m_ra).
void MixColumns(E3DMatrix& m, int a, int b, double c, double sab, double sba) {
    for (int r = 0; r < 3; ++r) {
        // Both old values are read first, because each new column needs the other's old value.
        const double ma = m.m[r][a];
        const double mb = m.m[r][b];
        m.m[r][a] = static_cast<float>(c * ma + sab * mb);
        m.m[r][b] = static_cast<float>(c * mb + sba * ma);
    }
}

// R := A . B over the 3 x 3 blocks, rows and column 3 stay zero.
E3DMatrix Product(const E3DMatrix& a, const E3DMatrix& b) {
    // A separate result lets callers assign it over either operand. The overwritten matrix also
    // gets zeros in row and column 3, whereas MixColumns leaves those elements alone.
    E3DMatrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double sum = static_cast<double>(a.m[i][0]) * b.m[0][j] +
                               static_cast<double>(a.m[i][1]) * b.m[1][j] +
                               static_cast<double>(a.m[i][2]) * b.m[2][j];
            r.m[i][j] = static_cast<float>(sum);
        }
    }
    return r;
}

template <class V> void TransformXyz(const E3DMatrix& m, V& v) {
    const double x = v.x, y = v.y, z = v.z;
    v.x = static_cast<float>(m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z);
    v.y = static_cast<float>(m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z);
    v.z = static_cast<float>(m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z);
}

template <class V> void NormalizeXyz(V& v) {
    const double x = v.x, y = v.y, z = v.z;
    // Rounding to float can turn a tiny vector's squared length into 0: (1e-23, 0, 0) gives 1e-46,
    // below the float range, and stays unscaled.
    const float n = static_cast<float>(x * x + y * y + z * z);
    if (n == 0.0f) {
        return;
    }
    const double length = std::sqrt(static_cast<double>(n));
    v.x = static_cast<float>(x / length);
    v.y = static_cast<float>(y / length);
    v.z = static_cast<float>(z / length);
}

template <class V> double LengthXyz(const V& v) {
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

void SetScaleMatrix(E3DMatrix& m, const E3DVector3& s) {
    m = E3DMatrix{};
    m.m[0][0] = s.x;
    m.m[1][1] = s.y;
    m.m[2][2] = s.z;
}

void RotateMatrixX(E3DMatrix& m, double sine, double cosine) {
    MixColumns(m, 1, 2, cosine, -sine, sine);
}

void RotateMatrixY(E3DMatrix& m, double sine, double cosine) {
    MixColumns(m, 0, 2, cosine, -sine, sine);
}

void RotateMatrixZ(E3DMatrix& m, double sine, double cosine) {
    // The sine signs are the reverse of those for X and Y, matching the layout of Rz.
    MixColumns(m, 0, 1, cosine, sine, -sine);
}

void OrientMatrix(E3DMatrix& m, const E3DVector3& d) {
    const double dx = d.x, dy = d.y, dz = d.z;
    const double h = std::sqrt(dx * dx + dz * dz);
    const double length = std::sqrt(dy * dy + h * h);
    // Post-multiplying makes the y rotation act on a vector first, although it is added last. For
    // d = (3, 12, 4), h is 5 and length 13: the y turn gives (0, 12, 5), and the x turn then gives
    // (0, 0, 13).
    if (length > kOrientEpsilon) {
        RotateMatrixX(m, -dy / length, h / length);
    }
    // A vertical d has h = 0, so this test also avoids a division by zero; the x rotation alone is
    // enough there.
    if (h > kOrientEpsilon) {
        RotateMatrixY(m, -dx / h, dz / h);
    }
}

void PreMultiplyMatrix(const E3DMatrix& a, E3DMatrix& b) {
    b = Product(a, b);
}

void MultiplyMatrix(E3DMatrix& a, const E3DMatrix& b) {
    a = Product(a, b);
}

void TransformVector(const E3DMatrix& m, E3DVector3& v) {
    TransformXyz(m, v);
}

void TransformVector(const E3DMatrix& m, E3DVector& v) {
    TransformXyz(m, v);
}

void NormalizeVector(E3DVector3& v) {
    NormalizeXyz(v);
}

void NormalizeVector(E3DVector& v) {
    NormalizeXyz(v);
}

double VectorLength(const E3DVector3& v) {
    return LengthXyz(v);
}

double VectorLength(const E3DVector& v) {
    return LengthXyz(v);
}

void CrossProduct(E3DVector3& a, const E3DVector3& b) {
    // The components of a are saved because a is overwritten step by step. As b is still read
    // meanwhile, it must not be the same object as a.
    const double ax = a.x, ay = a.y, az = a.z;
    a.x = static_cast<float>(ay * b.z - az * b.y);
    a.y = static_cast<float>(az * b.x - ax * b.z);
    a.z = static_cast<float>(ax * b.y - ay * b.x);
}

double DotProduct(const E3DVector3& a, const E3DVector3& b) {
    // Widening before multiplying makes each product exact, since two 24-bit significands fit in a
    // double's 53 bits.
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
           static_cast<double>(a.z) * b.z;
}
