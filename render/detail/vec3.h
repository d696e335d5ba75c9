#pragma once
// Three-float vectors of the pipeline's scalar steps, and the plain family's vector
// type. Every operation rounds each component once, in the order written here.
#include "model/math3d.h"

namespace render::detail {

struct Vec3 {
    float x, y, z;
};

inline Vec3 Load(const E3DVector& v) {
    return {v.x, v.y, v.z};
}
inline Vec3 Add(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 Scale(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 Scale(float s, Vec3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
inline Vec3 Divide(Vec3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}
// (a.x b.x + a.y b.y) + a.z b.z
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline void Store(E3DVector& out, Vec3 v, float w) {
    out = {v.x, v.y, v.z, w};
}
inline float ZOf(Vec3 v) {
    return v.z;
}
// A plane's unit normal and offset w as four floats.
inline void StorePlane(float out[4], Vec3 n, float w) {
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    out[3] = w;
}

} // namespace render::detail
