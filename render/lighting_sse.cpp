// LightVertex and ModulatePrimitive of the SSE family: the terms of four lights of a
// block are computed side by side; the light level then takes them in light order,
// channels in lanes, so that the sums match the plain routine's.
#include <emmintrin.h>

#include <cmath>

#include "render/detail/light_finish.h"
#include "render/lighting.h"
#include "render/render_context.h"

namespace {

// Lights one vertex against the context's lights, and separately tints the stored colours of a
// whole primitive. LightVertexSse spreads the vertex over the lanes of a Vertex, then walks the
// directional blocks and after them the point blocks. For each block BlockTerms fills a Terms and
// Accumulate folds it into the running level and specular sums. Only then are the pair's two words
// scaled, rounded and handed to FinishLitPair. ModulatePrimitiveSse shares none of this state and
// works in 16-bit integers.
const __m128 kSignMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));

__m128 Abs(__m128 v) {
    return _mm_andnot_ps(kSignMask, v);
}

// Colour word as float lanes blue, green, red, 0.
__m128 ColourLanes(std::uint32_t colour) {
    // The top byte is masked off so that lane 3 is 0: 0x00102030 gives 48, 32, 16, 0.
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(colour & 0xFFFFFF));
    const __m128i words = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
}

// One entry per light of a block, written by BlockTerms and read by Accumulate. Entries past the
// light count are filled too but must not be read.
struct Terms {
    alignas(16) float back[4];     // darkening of a light on the far side
    alignas(16) float lit[4];      // strength of a light on the near side
    alignas(16) float specular[4]; // specular strength, 0 when there is none
    alignas(16) std::int32_t backSide[4];
};

// Every vector holds one value of the vertex repeated in four lanes, so that it can meet four
// different lights at once.
struct Vertex {
    __m128 nx, ny, nz, px, py, pz;
    __m128 g, pp, kd, ks;
    bool single;
    bool hasSpecular;
};

// Lane terms of four lights with unit directions (dx, dy, dz), strengths `f` given
// the cosine terms `a`, and specular intensity `si`.
void BlockTerms(const Vertex& v, __m128 dx, __m128 dy, __m128 dz, __m128 a, __m128 f, __m128 si,
                Terms& out) {
    // An eighth of the strength, made positive so that subtracting it darkens whatever the sign of
    // f: -0.8 gives 0.1.
    const __m128 back = Abs(_mm_mul_ps(f, _mm_set1_ps(0.125f)));
    _mm_store_ps(out.back, back);
    _mm_store_ps(out.lit, f);
    // All ones where the signs of a and g differ.
    _mm_store_si128(reinterpret_cast<__m128i*>(out.backSide),
                    _mm_srai_epi32(_mm_castps_si128(_mm_xor_ps(a, v.g)), 31));
    if (v.hasSpecular) {
        // Mirrors the light direction about the normal, r = d - 2a n. The term is si ks (p . r)^2
        // / (|p|^2 |r|^2), a squared cosine that needs no square root.
        const __m128 twoA = _mm_mul_ps(_mm_set1_ps(2.0f), a);
        const __m128 rx = _mm_sub_ps(dx, _mm_mul_ps(twoA, v.nx));
        const __m128 ry = _mm_sub_ps(dy, _mm_mul_ps(twoA, v.ny));
        const __m128 rz = _mm_sub_ps(dz, _mm_mul_ps(twoA, v.nz));
        const __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.px, rx), _mm_mul_ps(v.py, ry)),
                                    _mm_mul_ps(v.pz, rz));
        const __m128 rr =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)), _mm_mul_ps(rz, rz));
        const __m128 sp =
            _mm_div_ps(_mm_mul_ps(_mm_mul_ps(si, v.ks), _mm_mul_ps(e, e)), _mm_mul_ps(v.pp, rr));
        // Squaring e loses its sign, so the mask keeps only reflections that head back towards the
        // origin. It also turns the 0/0 of a position at the origin into 0, because e is then not
        // below 0.
        _mm_store_ps(out.specular, _mm_and_ps(sp, _mm_cmplt_ps(e, _mm_setzero_ps())));
    } else {
        _mm_store_ps(out.specular, _mm_setzero_ps());
    }
}

// Adds the first `lanes` lights one after another, since float sums depend on their order. A light
// on the far side only darkens and leaves no specular.
void Accumulate(const Terms& t, const std::uint32_t* colours, std::uint32_t lanes, __m128& level,
                __m128& specular) {
    for (std::uint32_t j = 0; j < lanes; ++j) {
        const __m128 c = ColourLanes(colours[j]);
        if (t.backSide[j] != 0) {
            level = _mm_sub_ps(level, _mm_mul_ps(_mm_set1_ps(t.back[j]), c));
        } else {
            level = _mm_add_ps(level, _mm_mul_ps(_mm_set1_ps(t.lit[j]), c));
            if (t.specular[j] != 0.0f) {
                specular = _mm_add_ps(specular, _mm_mul_ps(_mm_set1_ps(t.specular[j]), c));
            }
        }
    }
}

// A cosine only if both vectors have unit length. Keep the order of the additions, as another
// order can change the last bits.
__m128 Cosine(const Vertex& v, __m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, v.nx), _mm_mul_ps(y, v.ny)), _mm_mul_ps(z, v.nz));
}

// kd times -a (single-sided) or |a|.
__m128 Facing(const Vertex& v, __m128 a) {
    return _mm_mul_ps(v.kd, v.single ? _mm_xor_ps(a, kSignMask) : Abs(a));
}

__m128i RoundLanes(__m128 f) {
    // The conversion turns anything out of range into the most negative integer, so a very bright
    // channel would come out black without the clamp. The operand order matters too: with a NaN in
    // f, _mm_max_ps returns its second operand, here -limit.
    const __m128 limit = _mm_set1_ps(render::detail::kRoundLimit);
    f = _mm_max_ps(f, _mm_sub_ps(_mm_setzero_ps(), limit));
    f = _mm_min_ps(f, limit);
    return _mm_cvtps_epi32(f);
}

} // namespace

KBXError LightVertexSse(E3DRenderContext* rc, const E3DSurfaceAttribute* s, const E3DVector* normal,
                        const E3DVector* position, E3DColourPair* pair) {
    // Without a shading flag the pair keeps its colours and the call still succeeds.
    if ((s->flags & kSurfaceShadingMask) == 0) {
        return 0;
    }
    const auto& lights = rc->lights;
    Vertex v;
    v.nx = _mm_set1_ps(normal->x);
    v.ny = _mm_set1_ps(normal->y);
    v.nz = _mm_set1_ps(normal->z);
    v.px = _mm_set1_ps(position->x);
    v.py = _mm_set1_ps(position->y);
    v.pz = _mm_set1_ps(position->z);
    // The eye sits at the origin, so the sign of g tells which side of the surface it sees.
    // BlockTerms compares that sign with the one of each light's cosine.
    const float g = position->x * normal->x + position->y * normal->y + position->z * normal->z;
    const float pp =
        position->x * position->x + position->y * position->y + position->z * position->z;
    v.g = _mm_set1_ps(g);
    v.pp = _mm_set1_ps(pp);
    // Surface factors are in 256ths: 128 gives 0.5. A factor of 0 lets BlockTerms skip the
    // reflection.
    const float ks = static_cast<float>(s->specular) / 256.0f;
    v.kd = _mm_set1_ps(static_cast<float>(s->diffuse) / 256.0f);
    v.ks = _mm_set1_ps(ks);
    v.single = (s->flags & kSurfaceOneSided) != 0;
    v.hasSpecular = ks != 0.0f;
    // Level 256 leaves a channel as it is, and 128 halves it. The ambient parts are added as
    // integers before the conversion.
    __m128 level = _mm_cvtepi32_ps(_mm_setr_epi32(lights.ambient[0] + s->ambient,
                                                  lights.ambient[1] + s->ambient,
                                                  lights.ambient[2] + s->ambient, 0));
    __m128 specular = _mm_setzero_ps();
    Terms terms;
    // Six lights take two rounds, with 4 lanes used and then 2. The aligned loads require the
    // block's arrays to lie on 16-byte boundaries.
    for (std::uint32_t k = 0; k < lights.directionalCount; k += 4) {
        const E3DLightBlock& b = lights.directional[k / 4];
        const __m128 dx = _mm_load_ps(b.x);
        const __m128 dy = _mm_load_ps(b.y);
        const __m128 dz = _mm_load_ps(b.z);
        const __m128 intensity = _mm_load_ps(b.intensity);
        const __m128 a = Cosine(v, dx, dy, dz);
        const __m128 f = _mm_mul_ps(intensity, Facing(v, a));
        BlockTerms(v, dx, dy, dz, a, f, intensity, terms);
        const std::uint32_t left = lights.directionalCount - k;
        Accumulate(terms, b.colour, left < 4 ? left : 4, level, specular);
    }
    for (std::uint32_t k = 0; k < lights.pointCount; k += 4) {
        const E3DLightBlock& b = lights.point[k / 4];
        // The vector runs from the light to the vertex, the same sense as a directional light's
        // direction, so the sign test in BlockTerms holds for both kinds.
        const __m128 vx = _mm_sub_ps(v.px, _mm_load_ps(b.x));
        const __m128 vy = _mm_sub_ps(v.py, _mm_load_ps(b.y));
        const __m128 vz = _mm_sub_ps(v.pz, _mm_load_ps(b.z));
        const __m128 length = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
        const __m128 ux = _mm_div_ps(vx, length);
        const __m128 uy = _mm_div_ps(vy, length);
        const __m128 uz = _mm_div_ps(vz, length);
        // Strength falls with the distance itself, not its square: intensity 100 at distance 50
        // gives 2.
        const __m128 reach = _mm_div_ps(_mm_load_ps(b.intensity), length);
        const __m128 a = Cosine(v, ux, uy, uz);
        // Abs removes the sign that Facing gives a one-sided surface, so here both kinds of
        // surface get the same strength. Only the sign of the intensity survives.
        const __m128 f = _mm_mul_ps(Abs(Facing(v, a)), reach);
        BlockTerms(v, ux, uy, uz, a, f, reach, terms);
        const std::uint32_t left = lights.pointCount - k;
        Accumulate(terms, b.colour, left < 4 ? left : 4, level, specular);
    }
    const __m128 scale = _mm_set1_ps(256.0f);
    // Specular joins word 1 after the scaling, so a highlight does not depend on the surface
    // colour. Word 0 takes the level alone.
    const __m128i lit1 = RoundLanes(
        _mm_add_ps(_mm_div_ps(_mm_mul_ps(ColourLanes(pair->word1), level), scale), specular));
    const __m128i lit0 = RoundLanes(_mm_div_ps(_mm_mul_ps(ColourLanes(pair->word0), level), scale));
    alignas(16) std::int32_t w0[4];
    alignas(16) std::int32_t w1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(w0), lit0);
    _mm_store_si128(reinterpret_cast<__m128i*>(w1), lit1);
    render::detail::FinishLitPair(rc, s, position, g, pp, w0, w1, pair);
    return 0;
}

KBXError ModulatePrimitiveSse(E3DRenderContext* /*rc*/, E3DRenderPrimitive* r,
                              const E3DColourPair* pair, std::int32_t transparency) {
    // Done before the early return, so sprites and calls without a pair still get the new
    // transparency.
    r->transparency = render::detail::CombineTransparency(r->transparency, transparency);
    if (r->kind == E3D_PRIM_SPRITE || pair == nullptr || r->colours == nullptr) {
        return 0;
    }
    const __m128i zero = _mm_setzero_si128();
    // 16-bit lanes: channels of word 0, then of word 1 (the unused top bytes get 0).
    const __m128i m =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pair->word0 & 0xFFFFFF)), zero);
    // Adding 1 makes 255 a factor of exactly 256/256. A channel of 200 with 127 gives 200 * 128 >>
    // 8 = 100.
    const __m128i multiplier =
        _mm_add_epi16(_mm_unpacklo_epi64(m, m), _mm_setr_epi16(1, 1, 1, 0, 1, 1, 1, 0));
    // The low half is zero, so word 0 is only multiplied, while word 1 is multiplied by the same
    // factors and then raised.
    const __m128i add = _mm_unpacklo_epi64(
        zero, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pair->word1 & 0xFFFFFF)), zero));
    const __m128i limit = _mm_set1_epi16(255);
    for (std::uint32_t i = 0; i < r->vertexCount; ++i) {
        const __m128i c = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&r->colours[i])), zero);
        // The largest product, 255 * 256 = 65280, fits 16 bits only as unsigned, hence the logical
        // shift.
        __m128i v = _mm_srli_epi16(_mm_mullo_epi16(c, multiplier), 8);
        v = _mm_min_epi16(_mm_add_epi16(v, add), limit);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&r->colours[i]), _mm_packus_epi16(v, v));
    }
    return 0;
}
