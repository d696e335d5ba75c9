/*
 * Turns one render primitive into screen-space data in its own record and returns that record, or
 * null when there is nothing to draw or memory runs out. Sprites only get a screen position, and
 * planes get a four-corner outline. Polygons are cut at the near plane, then lit, then projected,
 * in that order, because the cut makes new vertices that still need light and a screen point. New
 * arrays come from the caller's stack heap, and the record is pointed at them. The Family
 * parameter supplies the inverse length, lighting, projection and off-screen test.
 */
#pragma once
// ProjectPrimitive, shared by both routine families: near clipping, lighting and
// projection of polygons, the screen quadrilateral of planes, sprite positions. Each
// family's file instantiates it; the families differ in normalising clipped normals
// and in the SSE family's off-screen rejection.
#include <cmath>
#include <cstdint>

#include "render/detail/prepare_primitive.h"

namespace render::detail {

// A float's bit pattern as an integer that orders like the float.
inline std::int32_t OrderedKey(float f) {
    // Negative floats grow in magnitude as their bits grow, so the magnitude is negated to restore
    // the order. Both zeros give key 0, and a NaN lands beyond the infinity of its sign.
    const auto bits = static_cast<std::int32_t>(FloatBits(f));
    return bits < 0 ? -(bits & 0x7FFFFFFF) : bits;
}

inline std::int32_t RoundToInt(float f) {
    // Follows the current rounding mode; in the default one halves go to the even number, so 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<std::int32_t>(std::nearbyint(f));
}

// Colour word between a and b: each byte moves by (b - a) * w / 256, w in 0..256.
inline std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, std::int32_t w) {
    std::uint32_t out = 0;
    // Only the low three bytes are mixed; the top byte of the result is 0.
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int32_t ca = static_cast<std::int32_t>((a >> shift) & 0xFF);
        const std::int32_t cb = static_cast<std::int32_t>((b >> shift) & 0xFF);
        // The shift rounds down, also for falling channels: from 10 to 5 at w = 128, -640 >> 8 is
        // -3, giving 7. At w = 256 the result is exactly cb.
        const std::int32_t c = ca + (((cb - ca) * w) >> 8);
        out |= static_cast<std::uint32_t>(c & 0xFF) << shift;
    }
    return out;
}

// The screen quadrilateral of an unbounded plane: the clip rectangle cut at the
// plane's horizon. False when none of the plane is visible.
inline bool PlaneQuadrilateral(const E3DRenderContext* rc, const E3DRenderPrimitive* r,
                               E3DScreenPoint quad[4]) {
    const auto& s = *rc;
    const float l = static_cast<float>(s.clip.left);
    const float t = static_cast<float>(s.clip.top);
    const float rt = static_cast<float>(s.clip.right);
    const float b = static_cast<float>(s.clip.bottom);
    const float nx = r->plane[0];
    const float ny = r->plane[1];
    const float nz = r->plane[2];
    const float w = r->plane[3];
    const float cx = s.cx;
    const float cy = s.cy;
    const float d = rc->d;
    // Below this size a coefficient counts as zero, which keeps the divisions by ny and nx away
    // from tiny divisors.
    constexpr float kFlat = 1.0f / 65536.0f;
    auto whole = [&] {
        quad[0] = {l, t};
        quad[1] = {rt, t};
        quad[2] = {rt, b};
        quad[3] = {l, b};
        return true;
    };
    // The horizon is where (x - cx) * nx + (y - cy) * ny + d * nz is 0. Solved for y at the left
    // and right clip edges, it gives the two ends of a possibly slanted line.
    if (std::fabs(ny) >= kFlat) {
        const float yl = cy - ((l - cx) * nx + d * nz) / ny;
        const float yr = cy - ((rt - cx) * nx + d * nz) / ny;
        const std::int32_t il = RoundToInt(yl);
        const std::int32_t ir = RoundToInt(yr);
        // A point on the view ray needs that sum to have the opposite sign to w. With ny = 1 and w
        // = -10 the sum must be positive, which holds for larger y, so the rows below the horizon
        // show the plane.
        if (std::signbit(w) != std::signbit(ny)) {
            // Visible below the horizon.
            if (il > s.clip.bottom && ir > s.clip.bottom) {
                return false;
            }
            if (il <= s.clip.top && ir <= s.clip.top) {
                return whole();
            }
            // The rounded ends only choose the case; the corners keep the fractional horizon and
            // are not clamped to the clip rectangle.
            quad[0] = {l, yl};
            quad[1] = {rt, yr};
            quad[2] = {rt, b};
            quad[3] = {l, b};
            return true;
        }
        if (il < s.clip.top && ir < s.clip.top) {
            return false;
        }
        if (il >= s.clip.bottom && ir >= s.clip.bottom) {
            return whole();
        }
        quad[0] = {l, t};
        quad[1] = {rt, t};
        quad[2] = {rt, yr};
        quad[3] = {l, yl};
        return true;
    }
    // With ny negligible the horizon is an upright line at one column, rounded to a whole pixel.
    // For cx = 320, nz / nx = 0.5 and d = 400 it is column 120; if w and nx differ in sign, a clip
    // of 0..639 leaves 120..639.
    if (std::fabs(nx) >= kFlat) {
        const std::int32_t xh = RoundToInt(cx - (nz / nx) * d);
        std::int32_t from;
        std::int32_t to;
        if (std::signbit(w) != std::signbit(nx)) {
            if (xh > s.clip.right) {
                return false;
            }
            from = xh > s.clip.left ? xh : s.clip.left;
            to = s.clip.right;
        } else {
            if (xh < s.clip.left) {
                return false;
            }
            from = s.clip.left;
            to = xh < s.clip.right ? xh : s.clip.right;
        }
        const float x0 = static_cast<float>(from);
        const float x1 = static_cast<float>(to);
        quad[0] = {x0, t};
        quad[1] = {x1, t};
        quad[2] = {x1, b};
        quad[3] = {x0, b};
        return true;
    }
    // The plane faces the view squarely and has no horizon, so it fills the clip rectangle or is
    // not visible at all, by the same sign rule applied to nz.
    if (std::signbit(w) == std::signbit(nz)) {
        return false;
    }
    return whole();
}

// Fills only the projected points and colours of the record, with both counts set to 4; positions
// and normals are not rebuilt for these corners. The outline is worked out first, so an invisible
// plane takes no heap memory.
template <class Family>
E3DRenderPrimitive* ProjectPlane(E3DRenderContext* rc, KBXStackHeap heap, E3DRenderPrimitive* r) {
    E3DScreenPoint quad[4];
    if (!PlaneQuadrilateral(rc, r, quad)) {
        return nullptr;
    }
    // Sixteen bytes a corner: the four screen points come first, their four colour pairs directly
    // behind.
    auto* points = static_cast<E3DScreenPoint*>(kbxStackHeapAllocate(heap, 4 * 16));
    if (points == nullptr) {
        return nullptr;
    }
    auto* colours = reinterpret_cast<E3DColourPair*>(points + 4);
    // Without a surface the pair multiplies by white and adds nothing.
    const E3DColourPair pair =
        r->surface != nullptr ? E3DColourPair{r->surface->multiplyColour, r->surface->addColour}
                              : E3DColourPair{0xFFFFFF, 0};
    for (int k = 0; k < 4; ++k) {
        points[k] = quad[k];
        colours[k] = pair;
    }
    r->projected = points;
    r->colours = colours;
    r->projectedCount = 4;
    r->vertexCount = 4;
    return r;
}

// Cuts the polygon at z = near: every edge that crosses the plane gets a new vertex
// (position, normal and colours interpolated), the vertices behind it are dropped.
template <class Family>
bool ClipNear(E3DRenderContext* rc, KBXStackHeap heap, E3DRenderPrimitive* r) {
    const float nearZ = rc->nearZ;
    const std::uint32_t n = r->vertexCount;
    std::uint32_t out = 0;
    // Counts the output first so that the block fits exactly. A triangle with one vertex behind
    // gives two crossings plus two kept vertices, 4; with two behind it gives 3. The tests must
    // match those of the second loop, or k would not end at out.
    for (std::uint32_t i = 0; i < n; ++i) {
        const bool inside = r->positions[i].z >= nearZ;
        const bool prevInside = r->positions[(i + n - 1) % n].z >= nearZ;
        out += (inside != prevInside ? 1 : 0) + (inside ? 1 : 0);
    }
    if (out < 3) {
        return false;
    }
    std::uint8_t* bytes = AllocateBlock(heap, 0, out);
    if (bytes == nullptr) {
        return false;
    }
    const VertexArrays arrays = SplitVertexBlock(bytes, out);
    E3DVector* positions = arrays.positions;
    E3DVector* normals = arrays.normals;
    E3DColourPair* colours = arrays.colours;
    std::uint32_t k = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t a = (i + n - 1) % n;
        const E3DVector& pa = r->positions[a];
        const E3DVector& pb = r->positions[i];
        const bool inside = pb.z >= nearZ;
        // The crossing is written before the vertex that ends the edge, which keeps the polygon's
        // order around its outline.
        if (inside != (pa.z >= nearZ)) {
            // The ends lie on different sides, so the divisor is not zero. With near = 1 and
            // depths 0.5 and 2.5, t is 0.25 and the colour weight 64: a byte going from 100 to 200
            // becomes 125.
            const float t = (nearZ - pa.z) / (pb.z - pa.z);
            // Depth is stored as nearZ itself rather than interpolated, so rounding cannot put the
            // new vertex in front of the plane.
            positions[k] = {pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, nearZ, 0.0f};
            const Vec3 na = Load(r->normals[a]);
            const Vec3 nb = Load(r->normals[i]);
            Vec3 nn{na.x + (nb.x - na.x) * t, na.y + (nb.y - na.y) * t, na.z + (nb.z - na.z) * t};
            // A blend of two unit normals is shorter than one, so it is scaled back to unit
            // length.
            nn = Scale(nn, Family::InverseLength(Dot(nn, nn)));
            Store(normals[k], nn, 0.0f);
            const std::int32_t w = RoundToInt(256.0f * t);
            colours[k] = {LerpColour(r->colours[a].word0, r->colours[i].word0, w),
                          LerpColour(r->colours[a].word1, r->colours[i].word1, w)};
            ++k;
        }
        if (inside) {
            positions[k] = pb;
            normals[k] = r->normals[i];
            colours[k] = r->colours[i];
            ++k;
        }
    }
    // The record is switched over only now, because the loop reads the old arrays until its end.
    r->positions = positions;
    r->normals = normals;
    r->colours = colours;
    r->projected = arrays.projected;
    r->vertexCount = out;
    return true;
}

template <class Family>
E3DRenderPrimitive* ProjectPrimitiveImpl(E3DRenderContext* rc, KBXStackHeap heap,
                                         E3DRenderPrimitive* r) {
    if (r == nullptr) {
        return nullptr;
    }
    const auto& s = *rc;
    if (r->kind == E3D_PRIM_SPRITE) {
        // Both limits are inclusive. A NaN depth falls outside finite limits by its key, where
        // plain float comparisons would let it through.
        const std::int32_t z = OrderedKey(r->centroid.z);
        if (z < OrderedKey(s.nearZ) || z > OrderedKey(s.farZ)) {
            return nullptr;
        }
        E3DScreenPoint point;
        rc->ops.ProjectPoints(rc, &point, &r->centroid, 1);
        r->screenX = point.x;
        r->screenY = point.y;
        return r;
    }
    if (r->kind == E3D_PRIM_PLANE) {
        return ProjectPlane<Family>(rc, heap, r);
    }
    // The far test looks at the centroid alone: a polygon is kept or dropped whole, and its
    // vertices may lie beyond farZ.
    if (r->centroid.z > s.farZ || r->vertexCount < 3) {
        return nullptr;
    }
    if (r->projectedCount == r->vertexCount && r->projected != nullptr) {
        // Lit and projected by PreparePrimitive from the corner tables; nothing to clip.
        return Family::OffScreen(rc, r) ? nullptr : r;
    }
    bool behind = false;
    for (std::uint32_t i = 0; i < r->vertexCount; ++i) {
        // A vertex exactly at nearZ is not behind, in agreement with the >= test in ClipNear.
        behind = behind || r->positions[i].z < s.nearZ;
    }
    if (behind && !ClipNear<Family>(rc, heap, r)) {
        return nullptr;
    }
    Family::LightVertices(rc, r);
    if (r->projected == nullptr) {
        // A record made elsewhere than PreparePrimitive brings no room for its points.
        if (r->vertexCount > 0xFFFFFFFFu / sizeof(E3DScreenPoint)) {
            return nullptr;
        }
        r->projected = static_cast<E3DScreenPoint*>(
            kbxStackHeapAllocate(heap, r->vertexCount * sizeof(E3DScreenPoint)));
        if (r->projected == nullptr) {
            return nullptr;
        }
    }
    Family::ProjectPoints(rc, r);
    // Marks the points as current, so another call with this record takes the early return above
    // and does not light it again.
    r->projectedCount = r->vertexCount;
    if (Family::OffScreen(rc, r)) {
        return nullptr;
    }
    return r;
}

} // namespace render::detail
