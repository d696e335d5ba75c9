#pragma once
// The small 3D vector and matrix types and operations shared by the model library,
// the renderer set-up and the viewer's mouse handling.
//
// E3DMatrix is row-major; only its upper-left 3 x 3 block carries the transform and
// vectors are columns: p' = M . p. Translations are kept beside the matrix as
// E3DVector3 values. All arithmetic runs in double precision and is stored as
// 32-bit floats.
#include <cstdint>

// One entry of a model's vertex or normal table: x, y, z and a fourth float that
// is stored and copied along with the other three.
struct E3DVector {
    float x, y, z, w;
};
static_assert(sizeof(E3DVector) == 16, "tables are arrays of 16-byte entries");

// A point or direction of three floats (joint translations, pivots, eye points).
struct E3DVector3 {
    float x, y, z;
};

struct E3DMatrix {
    float m[4][4];
};
static_assert(sizeof(E3DMatrix) == 64, "sixteen floats");

// M := diag(s.x, s.y, s.z); every other element 0. (1, 1, 1) gives the identity.
void SetScaleMatrix(E3DMatrix& m, const E3DVector3& s);
// M := M . Rx where Rx = [[1,0,0],[0,cos,sin],[0,-sin,cos]] (turns by -angle).
void RotateMatrixX(E3DMatrix& m, double sine, double cosine);
// M := M . Ry where Ry = [[cos,0,sin],[0,1,0],[-sin,0,cos]].
void RotateMatrixY(E3DMatrix& m, double sine, double cosine);
// M := M . Rz where Rz = [[cos,-sin,0],[sin,cos,0],[0,0,1]].
void RotateMatrixZ(E3DMatrix& m, double sine, double cosine);
// Turns M so that, started from the identity, it maps d onto (0, 0, |d|): an x
// rotation when |d| > 1e-10, then a y rotation when the xz length > 1e-10.
void OrientMatrix(E3DMatrix& m, const E3DVector3& d);
// B := A . B (3 x 3 blocks).
void PreMultiplyMatrix(const E3DMatrix& a, E3DMatrix& b);
// A := A . B (3 x 3 blocks).
void MultiplyMatrix(E3DMatrix& a, const E3DMatrix& b);
// v := M . v (x, y, z).
void TransformVector(const E3DMatrix& m, E3DVector3& v);
void TransformVector(const E3DMatrix& m, E3DVector& v);
// v := v / |v|, where the squared length is first rounded to a float; a vector of
// squared length exactly 0 is left as it is. Only x, y, z change.
void NormalizeVector(E3DVector3& v);
void NormalizeVector(E3DVector& v);
// sqrt(x^2 + y^2 + z^2).
double VectorLength(const E3DVector3& v);
double VectorLength(const E3DVector& v);
// a := a x b.
void CrossProduct(E3DVector3& a, const E3DVector3& b);
// a . b.
double DotProduct(const E3DVector3& a, const E3DVector3& b);
