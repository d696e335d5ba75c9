// LightVertices of the SSE family: a run of vertices lit four side by side, one light
// at a time in light order. Each lane does, operation for operation, what LightVertex
// does for its vertex (where that routine branches, both sides are computed here and
// one is chosen), so the colours are the same.
#include <emmintrin.h>

#include "render/detail/light_finish.h"
#include "render/lighting.h"
#include "render/render_context.h"

namespace {

const __m128 kSignMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));

__m128 Abs(__m128 v) {
    return _mm_andnot_ps(kSignMask, v);
}

// Where `mask` is set `a`, elsewhere `b`.
__m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// What one call knows of the surface.
struct SurfaceTerms {
    __m128 kd, ks;
    float ambient[3]; // light level before the lights: blue, green, red
    bool single;
    bool hasSpecular;
};

// Four vertices: normals, positions, p . n, |p|^2, and the sums of the lights so far
// per channel (blue, green, red).
struct Group {
    __m128 nx, ny, nz, px, py, pz;
    __m128 g, pp;
    __m128 level[3];
    __m128 specular[3];
};

__m128 Dot(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

// kd times -a (single-sided) or |a|.
__m128 Facing(const SurfaceTerms& s, __m128 a) {
    return _mm_mul_ps(s.kd, s.single ? _mm_xor_ps(a, kSignMask) : Abs(a));
}

// Adds one light to the group: (dx, dy, dz) its unit direction of travel at each
// vertex, `a` the cosine term, `f` its strength, `si` the intensity of its specular
// term, `colour` its channels.
// Inlined: called once per light and group, it would otherwise pass the group
// through memory.
[[gnu::always_inline]] inline void AddLight(const SurfaceTerms& s, Group& v, __m128 dx, __m128 dy,
                                            __m128 dz, __m128 a, __m128 f, __m128 si,
                                            const __m128 colour[3]) {
    const __m128 back = Abs(_mm_mul_ps(f, _mm_set1_ps(0.125f)));
    // All ones where the signs of a and g differ: the light reaches the side turned
    // away from the eye and darkens a little.
    const __m128 backSide =
        _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(_mm_xor_ps(a, v.g)), 31));
    for (int c = 0; c < 3; ++c) {
        v.level[c] = Select(backSide, _mm_sub_ps(v.level[c], _mm_mul_ps(back, colour[c])),
                            _mm_add_ps(v.level[c], _mm_mul_ps(f, colour[c])));
    }
    if (!s.hasSpecular) {
        return;
    }
    const __m128 twoA = _mm_mul_ps(_mm_set1_ps(2.0f), a);
    const __m128 rx = _mm_sub_ps(dx, _mm_mul_ps(twoA, v.nx));
    const __m128 ry = _mm_sub_ps(dy, _mm_mul_ps(twoA, v.ny));
    const __m128 rz = _mm_sub_ps(dz, _mm_mul_ps(twoA, v.nz));
    const __m128 e = Dot(v.px, v.py, v.pz, rx, ry, rz);
    const __m128 rr = Dot(rx, ry, rz, rx, ry, rz);
    const __m128 sp = _mm_and_ps(
        _mm_div_ps(_mm_mul_ps(_mm_mul_ps(si, s.ks), _mm_mul_ps(e, e)), _mm_mul_ps(v.pp, rr)),
        _mm_cmplt_ps(e, _mm_setzero_ps()));
    // A specular term of 0 is not added (it could only turn a -0 sum into +0).
    const __m128 adds = _mm_andnot_ps(backSide, _mm_cmpneq_ps(sp, _mm_setzero_ps()));
    for (int c = 0; c < 3; ++c) {
        v.specular[c] =
            Select(adds, _mm_add_ps(v.specular[c], _mm_mul_ps(sp, colour[c])), v.specular[c]);
    }
}

// Channel c of four colour words as floats.
__m128 ChannelLanes(__m128i words, int c) {
    return _mm_cvtepi32_ps(
        _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(8 * c)), _mm_set1_epi32(0xFF)));
}

__m128i RoundLanes(__m128 f) {
    const __m128 limit = _mm_set1_ps(render::detail::kRoundLimit);
    f = _mm_max_ps(f, _mm_sub_ps(_mm_setzero_ps(), limit));
    f = _mm_min_ps(f, limit);
    return _mm_cvtps_epi32(f);
}

// Four colour words from channel lanes, each channel clamped to 0..255 by the
// saturating packs.
__m128i PackWords(const __m128i channel[3]) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(channel[0], channel[1]),
                                           _mm_packs_epi32(channel[2], _mm_setzero_si128()));
    // bytes: b0 b1 b2 b3 g0 g1 g2 g3 r0 r1 r2 r3 0 0 0 0
    const __m128i bg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_setzero_si128());
    return _mm_unpacklo_epi16(bg, r0);
}

} // namespace

KBXError LightVerticesSse(E3DRenderContext* rc, const E3DSurfaceAttribute* s,
                          const E3DVector* normals, const E3DVector* positions,
                          E3DColourPair* pairs, std::uint32_t count) {
    if ((s->flags & kSurfaceShadingMask) == 0) {
        return 0;
    }
    const auto& lights = rc->lights;
    SurfaceTerms surface;
    const float ks = static_cast<float>(s->specular) / 256.0f;
    surface.kd = _mm_set1_ps(static_cast<float>(s->diffuse) / 256.0f);
    surface.ks = _mm_set1_ps(ks);
    surface.single = (s->flags & kSurfaceOneSided) != 0;
    surface.hasSpecular = ks != 0.0f;
    for (int c = 0; c < 3; ++c) {
        surface.ambient[c] = static_cast<float>(lights.ambient[c] + s->ambient);
    }
    // Fog and transparency change nothing for most surfaces; then the lit channels
    // only need the clamp.
    const bool textured = (s->flags & kSurfaceTextureMapping) != 0;
    const bool clampOnly =
        lights.fogScale == 0.0f && s->transparencyDepth == 0 && (textured || s->transparency <= 0);
    // c L / 256 as a product: dividing by a power of two and multiplying by its
    // exact reciprocal round the same real number, so the bits agree.
    const __m128 scale = _mm_set1_ps(1.0f / 256.0f);
    for (std::uint32_t first = 0; first < count; first += 4) {
        const std::uint32_t m = count - first < 4 ? count - first : 4;
        // The group's vertices; a short group repeats its last vertex in the unused
        // lanes, whose results are dropped.
        __m128 n[4];
        __m128 p[4];
        __m128i pair[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t k = first + (i < m ? i : m - 1);
            n[i] = _mm_loadu_ps(&normals[k].x);
            p[i] = _mm_loadu_ps(&positions[k].x);
            // Straight into registers: a copy through memory would wait for every
            // store before it (the primitive's block among them) to reach the cache.
            pair[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pairs[k]));
        }
        _MM_TRANSPOSE4_PS(n[0], n[1], n[2], n[3]);
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        Group v;
        v.nx = n[0];
        v.ny = n[1];
        v.nz = n[2];
        v.px = p[0];
        v.py = p[1];
        v.pz = p[2];
        v.g = Dot(v.px, v.py, v.pz, v.nx, v.ny, v.nz);
        v.pp = Dot(v.px, v.py, v.pz, v.px, v.py, v.pz);
        for (int c = 0; c < 3; ++c) {
            v.level[c] = _mm_set1_ps(surface.ambient[c]);
            v.specular[c] = _mm_setzero_ps();
        }
        for (std::uint32_t k = 0; k < lights.directionalCount; ++k) {
            const E3DLightBlock& b = lights.directional[k / 4];
            const std::uint32_t j = k % 4;
            const __m128 dx = _mm_set1_ps(b.x[j]);
            const __m128 dy = _mm_set1_ps(b.y[j]);
            const __m128 dz = _mm_set1_ps(b.z[j]);
            const __m128 intensity = _mm_set1_ps(b.intensity[j]);
            const __m128 colour[3] = {_mm_set1_ps(static_cast<float>(b.colour[j] & 0xFF)),
                                      _mm_set1_ps(static_cast<float>((b.colour[j] >> 8) & 0xFF)),
                                      _mm_set1_ps(static_cast<float>((b.colour[j] >> 16) & 0xFF))};
            const __m128 a = Dot(dx, dy, dz, v.nx, v.ny, v.nz);
            const __m128 f = _mm_mul_ps(intensity, Facing(surface, a));
            AddLight(surface, v, dx, dy, dz, a, f, intensity, colour);
        }
        for (std::uint32_t k = 0; k < lights.pointCount; ++k) {
            const E3DLightBlock& b = lights.point[k / 4];
            const std::uint32_t j = k % 4;
            const __m128 vx = _mm_sub_ps(v.px, _mm_set1_ps(b.x[j]));
            const __m128 vy = _mm_sub_ps(v.py, _mm_set1_ps(b.y[j]));
            const __m128 vz = _mm_sub_ps(v.pz, _mm_set1_ps(b.z[j]));
            const __m128 length = _mm_sqrt_ps(Dot(vx, vy, vz, vx, vy, vz));
            const __m128 ux = _mm_div_ps(vx, length);
            const __m128 uy = _mm_div_ps(vy, length);
            const __m128 uz = _mm_div_ps(vz, length);
            const __m128 reach = _mm_div_ps(_mm_set1_ps(b.intensity[j]), length);
            const __m128 colour[3] = {_mm_set1_ps(static_cast<float>(b.colour[j] & 0xFF)),
                                      _mm_set1_ps(static_cast<float>((b.colour[j] >> 8) & 0xFF)),
                                      _mm_set1_ps(static_cast<float>((b.colour[j] >> 16) & 0xFF))};
            const __m128 a = Dot(ux, uy, uz, v.nx, v.ny, v.nz);
            const __m128 f = _mm_mul_ps(Abs(Facing(surface, a)), reach);
            AddLight(surface, v, ux, uy, uz, a, f, reach, colour);
        }
        // Lit channels: word 1 = c1 L / 256 + specular, word 0 = c0 L / 256.
        const __m128i lo = _mm_unpacklo_epi64(pair[0], pair[1]);
        const __m128i hi = _mm_unpacklo_epi64(pair[2], pair[3]);
        const __m128i words0 = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i words1 = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
        __m128i lit0[3];
        __m128i lit1[3];
        for (int c = 0; c < 3; ++c) {
            lit1[c] = RoundLanes(_mm_add_ps(
                _mm_mul_ps(_mm_mul_ps(ChannelLanes(words1, c), v.level[c]), scale), v.specular[c]));
            lit0[c] =
                RoundLanes(_mm_mul_ps(_mm_mul_ps(ChannelLanes(words0, c), v.level[c]), scale));
        }
        if (clampOnly) {
            alignas(16) std::uint32_t out0[4];
            alignas(16) std::uint32_t out1[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(out0), PackWords(lit0));
            _mm_store_si128(reinterpret_cast<__m128i*>(out1), PackWords(lit1));
            for (std::uint32_t i = 0; i < m; ++i) {
                pairs[first + i] = {out0[i], out1[i]};
            }
            continue;
        }
        alignas(16) std::int32_t w0[3][4];
        alignas(16) std::int32_t w1[3][4];
        alignas(16) float g[4];
        alignas(16) float pp[4];
        for (int c = 0; c < 3; ++c) {
            _mm_store_si128(reinterpret_cast<__m128i*>(w0[c]), lit0[c]);
            _mm_store_si128(reinterpret_cast<__m128i*>(w1[c]), lit1[c]);
        }
        _mm_store_ps(g, v.g);
        _mm_store_ps(pp, v.pp);
        for (std::uint32_t i = 0; i < m; ++i) {
            std::int32_t c0[3] = {w0[0][i], w0[1][i], w0[2][i]};
            std::int32_t c1[3] = {w1[0][i], w1[1][i], w1[2][i]};
            render::detail::FinishLitPair(rc, s, &positions[first + i], g[i], pp[i], c0, c1,
                                          &pairs[first + i]);
        }
    }
    return 0;
}
