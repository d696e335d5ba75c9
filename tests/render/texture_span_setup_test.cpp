// Loading the texture registers (refusals, texture registers, emission weight, the
// mapping and its largest-component set-up, planes that are not drawn) and the
// choice of the colour stage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/surface_attribute.h"
#include "render/texture_span.h"
#include "tests/render/texture_span_fixture.h"

namespace {

using texspantest::Image;
using texspantest::MakeTexture;
using texspantest::WhereTexel;

// Each check builds its own rig, so no register carries over from the case before. The starting
// plane faces the viewer: Du x Dv = (0, 0, 1) and O . N = 50, which is drawable, so a test
// overrides only the fields it examines.
struct LoadRig {
    E3DRenderContext rc{};
    E3DRenderPrimitive primitive{};
    E3DRowLoop loop{};
    bool drawNothing = false;

    LoadRig() {
        rc.cx = 64.0f;
        rc.cy = 48.0f;
        rc.d = 100.0f;
        primitive.origin = E3DVector{3, -2, 50, 0};
        primitive.du = E3DVector{1, 0, 0, 0};
        primitive.dv = E3DVector{0, 1, 0, 0};
    }
    // The result code and drawNothing are separate answers, and a test reads the flag from the rig
    // afterwards. Calling it again on the same rig loads over the earlier registers, which the
    // reload checks below rely on.
    std::int32_t Load() { return LoadTextureRegisters(loop, rc, primitive, &drawNothing); }
};

// Stands in for image pointers in the case table: the table is constexpr, while the images are
// created at run time inside the test.
enum class Texture { None, Full32, View32, Full24, Full8 };

struct RefusalCase {
    const char* name;
    Texture diffuse;
    Texture emission;
    std::int32_t result;
};

// Result 0 accepts the pair and 3 refuses it. A null emission texture is accepted, but a null
// diffuse one is not, and an emission texture that is present must pass the same kind and depth
// checks as the diffuse one.
constexpr RefusalCase kRefusalCases[] = {
    {"diffuse_only", Texture::Full32, Texture::None, 0},
    {"with_emission", Texture::Full32, Texture::Full32, 0},
    {"missing_diffuse", Texture::None, Texture::Full32, 3},
    {"diffuse_is_a_view", Texture::View32, Texture::None, 3},
    {"emission_is_a_view", Texture::Full32, Texture::View32, 3},
    {"diffuse_of_24_bits", Texture::Full24, Texture::None, 3},
    {"diffuse_of_8_bits", Texture::Full8, Texture::None, 3},
    {"emission_of_24_bits", Texture::Full32, Texture::Full24, 3},
};

TEST(TextureRegisters, RefusesTexturesTheStagesCannotRead) {
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        Image full32(CreateImageBuffer(1, 16, 8, 32, 0));
        Image full24(CreateImageBuffer(1, 16, 8, 24, 0));
        Image full8(CreateImageBuffer(1, 16, 8, 8, 0));
        ZEKImageInfo view{};
        // The view covers the full 16 x 8 picture, so its size cannot be what gets it refused;
        // full32 itself is accepted in the first row.
        ASSERT_EQ(MakeImageView(&view, full32.get(), ZEKTransferRect{0, 0, 16, 8}), 0);
        // None leaves the switch by its break and reaches the final return, giving the null
        // pointer that means no texture.
        const auto pick = [&](Texture t) -> ZEKImageInfo* {
            switch (t) {
            case Texture::Full32:
                return full32.get();
            case Texture::View32:
                return &view;
            case Texture::Full24:
                return full24.get();
            case Texture::Full8:
                return full8.get();
            case Texture::None:
                break;
            }
            return nullptr;
        };
        LoadRig rig;
        rig.primitive.texture = pick(c.diffuse);
        rig.primitive.emission = pick(c.emission);
        // Starts as true so that the check after the load proves the flag is written as false, on
        // the refused cases as well as on the accepted ones.
        rig.drawNothing = true;
        EXPECT_EQ(rig.Load(), c.result);
        EXPECT_FALSE(rig.drawNothing);
    }
}

TEST(TextureRegisters, LoadsBothTexturesRegisters) {
    // Neither side is a power of two, so the masks differ from size - 1: the largest power of two
    // within 100 is 64, giving mask 63, and within 37 it is 32, giving 31. The 8 x 4 emission
    // texture gives 7 and 3.
    Image diffuse = MakeTexture(100, 37, true, WhereTexel);
    Image emission = MakeTexture(8, 4, false, WhereTexel);
    FlipImageRows(emission.get()); // a bottom-up picture: negative stride
    LoadRig rig;
    rig.primitive.texture = diffuse.get();
    rig.primitive.emission = emission.get();
    ASSERT_EQ(rig.Load(), 0);
    // A reference into the rig's loop, not a copy, so the checks after the later loads see the new
    // register values through it.
    const E3DTextureRegisters& t = rig.loop.texture;
    EXPECT_TRUE(t.hasEmission);
    const struct {
        const E3DTextureImage& image;
        const ZEKImageInfo* source;
        std::uint16_t widthMask, heightMask;
    } expected[] = {{t.diffuse, diffuse.get(), 63, 31}, {t.emission, emission.get(), 7, 3}};
    for (const auto& e : expected) {
        EXPECT_EQ(e.image.widthMask, e.widthMask);
        EXPECT_EQ(e.image.heightMask, e.heightMask);
        EXPECT_EQ(e.image.width, e.source->width);
        EXPECT_EQ(e.image.height, e.source->height);
        EXPECT_EQ(e.image.bytesPerPixel, 4);
        EXPECT_EQ(e.image.stride, e.source->stride);
        // The pixel and row pointers are the source image's own. The registers borrow that memory,
        // so the image has to stay alive, and be loaded again after a flip, for as long as they
        // are used.
        EXPECT_EQ(e.image.pixels, e.source->pixels);
        EXPECT_EQ(e.image.rows, e.source->rowTable);
        // The registers carry a view descriptor of their own over the same pixels, although the
        // source passed in must not be a view.
        EXPECT_EQ(e.image.view.kind, kZEKImageKindView);
        EXPECT_EQ(e.image.view.pixels, e.source->pixels);
        EXPECT_EQ(e.image.view.width, e.source->width);
        EXPECT_EQ(e.image.view.height, e.source->height);
        EXPECT_EQ(e.image.view.stride, e.source->stride);
    }
    // Makes sure the flip really gave a negative stride; otherwise the equality above would hold
    // without testing the sign.
    EXPECT_LT(t.emission.stride, 0);

    // without an emission texture
    rig.primitive.emission = nullptr;
    // The rig still holds hasEmission = true from the first load, so this load has to clear it.
    ASSERT_EQ(rig.Load(), 0);
    EXPECT_FALSE(rig.loop.texture.hasEmission);

    // The same image object turned upside down between two primitives: the registers
    // follow its rows, not what they held for it before.
    FlipImageRows(diffuse.get());
    ASSERT_EQ(rig.Load(), 0);
    EXPECT_EQ(t.diffuse.pixels, diffuse.get()->pixels);
    EXPECT_EQ(t.diffuse.stride, diffuse.get()->stride);
    EXPECT_EQ(t.diffuse.view.pixels, diffuse.get()->pixels);
    EXPECT_LT(t.diffuse.stride, 0);
}

struct WeightCase {
    std::int32_t degree;
    std::int32_t weight;
};

// The weight is 256 - degree, held within 0..0xFFFF: 100 gives 156, 300 would give -44 and becomes
// 0, -100 gives 356. For INT32_MIN the difference does not fit in 32 signed bits, yet the result
// must still be the upper limit.
constexpr WeightCase kWeightCases[] = {
    {256, 0},       {0, 256}, {100, 156}, {300, 0}, {-100, 356}, {INT32_MIN, 0xFFFF},
    {INT32_MAX, 0}, {255, 1},
};

TEST(TextureRegisters, EmissionWeightFromTheDegree) {
    Image diffuse(CreateImageBuffer(1, 4, 4, 32, 0));
    for (const WeightCase& c : kWeightCases) {
        // No emission texture is set here, so the weight is expected to be loaded from the degree
        // even without one.
        LoadRig rig;
        rig.primitive.texture = diffuse.get();
        rig.primitive.emissionDegree = c.degree;
        ASSERT_EQ(rig.Load(), 0);
        EXPECT_EQ(rig.loop.texture.emissionWeight, c.weight) << "degree " << c.degree;
    }
}

struct AxisCase {
    const char* name;
    E3DVector du;
    E3DVector dv;
    std::int32_t axis; // of N = Du x Dv divided through
};

// Magnitudes are compared, not signed values: x_ties_z has N = (-1, 0, -1) and takes x, not the 0
// in y. Ties go round in a circle: y wins over x, x over z, z over y. In largest_too_small both
// axes are 2^-13 long, so N = (2^-26, 0, 0); that is too small to divide by and z is reported,
// although N.z is 0.
constexpr AxisCase kAxisCases[] = {
    {"x_largest", {0, 1, 0, 0}, {0, 0, 1, 0}, 0},
    {"y_largest", {0, 0, 1, 0}, {1, 0, 0, 0}, 1},
    {"z_largest", {1, 0, 0, 0}, {0, 1, 0, 0}, 2},
    {"x_ties_y_takes_y", {0, 0, 1, 0}, {1, -1, 0, 0}, 1},
    {"x_ties_z_takes_x", {0, 1, 0, 0}, {1, 0, -1, 0}, 0},
    {"y_ties_z_takes_z", {1, 0, 0, 0}, {0, 1, -1, 0}, 2},
    {"nearly_edge_on_along_x", {0, 1, 0, 0}, {0.001f, 0, 1, 0}, 0},
    {"nearly_edge_on_along_y", {0, 0, 3, 0}, {2, 0.002f, 0, 0}, 1},
    {"largest_too_small_takes_z", {0, 0.0001220703125f, 0, 0}, {0, 0, 0.0001220703125f, 0}, 2},
    {"general", {1.5f, -0.25f, 0.9f, 0}, {0.2f, 1.1f, -0.4f, 0}, 2},
};

// Every choice of divisor keeps u, v and the depth those of the plain formulas.
TEST(TextureRegisters, MappingDividesThroughTheLargestComponent) {
    Image diffuse(CreateImageBuffer(1, 4, 4, 32, 0));
    for (const AxisCase& c : kAxisCases) {
        SCOPED_TRACE(c.name);
        LoadRig rig;
        rig.primitive.texture = diffuse.get();
        rig.primitive.du = c.du;
        rig.primitive.dv = c.dv;
        ASSERT_EQ(rig.Load(), 0);
        EXPECT_FALSE(rig.drawNothing);
        const E3DTextureRegisters& t = rig.loop.texture;
        EXPECT_EQ(t.divisorAxis, c.axis);

        // The reference is worked out in double from the same float inputs, independently of the
        // registers.
        const double o[3] = {rig.primitive.origin.x, rig.primitive.origin.y,
                             rig.primitive.origin.z};
        const double du[3] = {c.du.x, c.du.y, c.du.z};
        const double dv[3] = {c.dv.x, c.dv.y, c.dv.z};
        const auto cross = [](const double* a, const double* b, double* out) {
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
        };
        double n[3], a[3], b[3];
        // From t S = O + u Du + v Dv follow u = S.A / S.N and v = S.B / S.N, with A = Dv x O and B
        // = O x Du, and depth d (O.N) / S.N. In z_largest, A = (50, 0, -3); at x = 130 the ray has
        // S.x = 66, so u = (3300 - 300) / 100 = 30 and the depth is 100 * 50 / 100 = 50.
        cross(du, dv, n);
        cross(dv, o, a);
        cross(o, du, b);
        EXPECT_FLOAT_EQ(t.normal[0], static_cast<float>(n[0]));
        EXPECT_FLOAT_EQ(t.normal[1], static_cast<float>(n[1]));
        EXPECT_FLOAT_EQ(t.normal[2], static_cast<float>(n[2]));
        const double on = o[0] * n[0] + o[1] * n[1] + o[2] * n[2];
        EXPECT_FLOAT_EQ(t.originDotNormal, static_cast<float>(on));
        // The samples lie on both sides of the centre (64, 48) but avoid x = 64 and y = 48, where
        // S.N would be 0 for the planes seen edge-on and the exact values would not exist.
        for (double x : {0.0, 17.0, 130.0}) {
            for (double y : {0.0, 55.0}) {
                const double s[3] = {x - rig.rc.cx, y - rig.rc.cy, rig.rc.d};
                const auto dot = [&](const double* q) {
                    return s[0] * q[0] + s[1] * q[1] + s[2] * q[2];
                };
                // The planes take raw pixel coordinates, while the reference ray subtracts the
                // centre, so each constant must already include the cx and cy terms.
                const auto at = [&](const E3DMappingPlane& p) {
                    return p.perX * x + p.perY * y + p.constant;
                };
                const double w = at(t.w);
                const double exact[3] = {dot(a) / dot(n), dot(b) / dot(n), rig.rc.d * on / dot(n)};
                // Only quotients are compared. Dividing through a component of N scales u, v, w
                // and the depth numerator alike, so the scale cancels whichever axis was chosen.
                const double got[3] = {at(t.u) / w, at(t.v) / w, t.depthNumerator / w};
                for (int k = 0; k < 3; ++k) {
                    // The bound is relative for large values and absolute near 0. It is finer than
                    // float precision of about 6e-8, so a mapping kept in float would generally
                    // fail here.
                    EXPECT_NEAR(got[k], exact[k], 1e-9 * (1 + std::fabs(exact[k])))
                        << "x " << x << " y " << y << " quantity " << k;
                }
            }
        }
    }
}

struct NothingCase {
    const char* name;
    E3DVector origin;
    E3DVector du;
    E3DVector dv;
    // The limit is on the magnitude of O . N and includes 2^33 itself; 8589933568 is 1024 below it
    // and is drawn. Parallel axes give N = 0 and O . N = 0, well under that limit, so they need a
    // test of their own.
    bool drawNothing;
};

// Comparisons with a NaN are false, so a plain "too large" test would let it through. In the
// origin case N.x is 0, but NaN times 0 is still NaN and reaches O . N.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// N = (0, 0, 1), so O . N is the origin's z.
const NothingCase kNothingCases[] = {
    {"o_dot_n_2_pow_33", {0, 0, 8589934592.0f, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, true},
    {"o_dot_n_minus_2_pow_33", {0, 0, -8589934592.0f, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, true},
    {"o_dot_n_below_2_pow_33", {0, 0, 8589933568.0f, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, false},
    {"o_dot_n_not_a_number", {kNaN, 0, 5, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, true},
    {"o_dot_n_infinite", {0, 0, kInfinity, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, true},
    {"axes_not_a_number", {0, 0, 5, 0}, {kNaN, 0, 0, 0}, {0, 1, 0, 0}, true},
    // texel coordinates on a line give parallel axes: no plane to map
    {"parallel_axes", {0, 0, 5, 0}, {1, 2, 0, 0}, {-1, -2, 0, 0}, true},
    {"ordinary", {0, 0, 5, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, false},
};

TEST(TextureRegisters, PlanesTooFarOrWithoutAMappingAreNotDrawn) {
    Image diffuse(CreateImageBuffer(1, 4, 4, 32, 0));
    for (const NothingCase& c : kNothingCases) {
        LoadRig rig;
        rig.primitive.texture = diffuse.get();
        rig.primitive.origin = c.origin;
        rig.primitive.du = c.du;
        rig.primitive.dv = c.dv;
        // A plane that is not drawn is no refusal: the result stays 0, so a caller has to look at
        // drawNothing as well as at the code.
        EXPECT_EQ(rig.Load(), 0) << c.name;
        EXPECT_EQ(rig.drawNothing, c.drawNothing) << c.name;
    }
}

// One row of inputs to the choice and the stage expected for it; the stage is compared by function
// address, so a variant that merely draws the same pixels does not pass.
struct ChoiceCase {
    const char* name;
    bool sse;
    bool plane;
    std::uint32_t flags;
    bool alpha;
    bool emission;
    E3DSpanRoutineFn stage;
};

constexpr std::uint32_t kTile = kSurfaceTiling;
constexpr std::uint32_t kSmooth = kSurfaceInterpolation;

// Bilinear stages need both SSE and the interpolation flag. Emission counts only when the texture
// wraps and alpha is not in use: with tiling, alpha and emission together the alpha stage is
// taken, and a clamped texture gets the stage it would have without emission.
const ChoiceCase kChoiceCases[] = {
    {"sse_clamped", true, false, 0, false, false, &TextureNearestClampedSse},
    {"sse_clamped_alpha", true, false, 0, true, false, &TextureNearestClampedAlphaSse},
    {"sse_bilinear_clamped", true, false, kSmooth, false, false, &TextureBilinearClampedSse},
    {"sse_bilinear_clamped_alpha", true, false, kSmooth, true, false,
     &TextureBilinearClampedAlphaSse},
    {"sse_wrapped", true, false, kTile, false, false, &TextureNearestWrappedSse},
    {"sse_wrapped_emission", true, false, kTile, false, true, &TextureNearestWrappedEmissionSse},
    {"sse_wrapped_alpha", true, false, kTile, true, false, &TextureNearestWrappedAlphaSse},
    {"sse_wrapped_alpha_emission", true, false, kTile, true, true, &TextureNearestWrappedAlphaSse},
    {"sse_bilinear_wrapped", true, false, kTile | kSmooth, false, false,
     &TextureBilinearWrappedSse},
    {"sse_bilinear_wrapped_emission", true, false, kTile | kSmooth, false, true,
     &TextureBilinearWrappedEmissionSse},
    {"sse_bilinear_wrapped_alpha", true, false, kTile | kSmooth, true, true,
     &TextureBilinearWrappedAlphaSse},
    {"sse_clamped_ignores_emission", true, false, 0, false, true, &TextureNearestClampedSse},
    {"sse_bilinear_clamped_ignores_emission", true, false, kSmooth, false, true,
     &TextureBilinearClampedSse},
    {"plain_clamped", false, false, 0, false, false, &TextureNearestClampedPlain},
    {"plain_clamped_alpha", false, false, 0, true, false, &TextureNearestClampedAlphaPlain},
    {"plain_wrapped", false, false, kTile, false, false, &TextureNearestWrappedPlain},
    {"plain_wrapped_emission", false, false, kTile, false, true,
     &TextureNearestWrappedEmissionPlain},
    {"plain_wrapped_alpha", false, false, kTile, true, true, &TextureNearestWrappedAlphaPlain},
    {"plain_clamped_ignores_emission", false, false, 0, false, true, &TextureNearestClampedPlain},
    {"plain_never_smooths", false, false, kSmooth, false, false, &TextureNearestClampedPlain},
    {"plain_never_smooths_wrapped", false, false, kTile | kSmooth, false, true,
     &TextureNearestWrappedEmissionPlain},
    // planes: always wrapped, never alpha
    {"sse_plane", true, true, 0, true, false, &TextureNearestWrappedSse},
    {"sse_plane_emission", true, true, 0, false, true, &TextureNearestWrappedEmissionSse},
    {"sse_plane_smooth", true, true, kSmooth, true, false, &TextureBilinearWrappedSse},
    {"sse_plane_smooth_emission", true, true, kSmooth | kTile, false, true,
     &TextureBilinearWrappedEmissionSse},
    {"plain_plane", false, true, kSmooth, true, false, &TextureNearestWrappedPlain},
    {"plain_plane_emission", false, true, 0, false, true, &TextureNearestWrappedEmissionPlain},
};

TEST(TextureColourStageChoice, FollowsTheVariantTable) {
    for (const ChoiceCase& c : kChoiceCases) {
        // The choice gets everything it needs as arguments, so no registers have to be loaded
        // first.
        EXPECT_EQ(ChooseTextureColourStage(c.sse, c.plane, c.flags, c.alpha, c.emission), c.stage)
            << c.name;
    }
}

} // namespace
