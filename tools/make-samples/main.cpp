// make-samples: writes the bundled sample models into a folder, built with the
// library's own calls: a demo scene, a skinned object, transparency, an alpha
// texture with trimming, an emission texture, and a plane with a sprite.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/error.h"
#include "graphics/processor.h"
#include "model/model_file.h"
#include "tools/make-samples/sample_builder.h"

namespace {

using samples::SampleBuilder;
using samples::SurfaceLook;
using samples::Vec3;

// Integer division gives the cell's column and row, and an even sum picks a. With cell 8, texel
// (9, 3) is in cell (1, 0), sum 1, and gets b; texel (9, 9) is in cell (1, 1), sum 2, and gets a.
// Coordinates must not be negative, because division rounds towards zero and would merge the cells
// on both sides of 0.
std::uint32_t Checker(std::int32_t x, std::int32_t y, std::uint32_t a, std::uint32_t b, int cell) {
    return ((x / cell + y / cell) % 2 == 0) ? a : b;
}

// Demo: a textured box, an untextured sphere and an untextured box on one stage.
bool BuildDemo(E3DModelObject& model) {
    SampleBuilder b(model);
    ZEKImageInfo* wood =
        b.AddTexture(u"checker.vqb", 64, 64, false, [](std::int32_t x, std::int32_t y) {
            return Checker(x, y, 0xFFE0C070u, 0xFF704020u, 8);
        });
    SurfaceLook boxLook;
    boxLook.diffuse = wood;
    E3DSurfaceAttribute* box = b.AddSurface(u"textured", boxLook);
    SurfaceLook ballLook;
    ballLook.add = 0x3080E0;
    E3DSurfaceAttribute* ball = b.AddSurface(u"blue", ballLook);
    SurfaceLook redLook;
    redLook.add = 0xD04030;
    E3DSurfaceAttribute* red = b.AddSurface(u"red", redLook);
    // The texture and surface calls report failure as null. Checking them together here, before
    // the first shape, keeps null surfaces out of the geometry.
    if (wood == nullptr || box == nullptr || ball == nullptr || red == nullptr) {
        return false;
    }
    // In these samples the last argument of AddBox and AddQuad equals the side of the surface's
    // texture in texels, here 64, and is 2 where the surface has no texture.
    b.AddBox(box, Vec3{-55, 0, 0}, Vec3{35, 35, 35}, 64);
    b.AddSphere(ball, Vec3{50, -10, 0}, 40, 12, 24);
    b.AddBox(red, Vec3{0, 60, 0}, Vec3{90, 8, 40}, 2);
    return b.Finish();
}

// Skinned: a square column of three segments; the root bone moves all of it, its
// child the lower two segments (the middle ring half-weighted), each segment a part.
bool BuildSkinned(E3DModelObject& model) {
    SampleBuilder b(model);
    SurfaceLook look;
    look.add = 0x40C060;
    // The column gets no end faces, so its inside can be seen and the sides must be drawn from
    // both directions.
    look.oneSided = false;
    E3DSurfaceAttribute* skin = b.AddSurface(u"skin", look);
    if (skin == nullptr) {
        return false;
    }
    // One ring of four vertices for each height, 16 in all. Ring r holds vertices 4r to 4r + 3,
    // and the polygon indices, bone ranges and weights below rely on this order.
    const float ys[4] = {-90, -30, 30, 90};
    const float w = 20;
    for (const float y : ys) {
        b.AddVertex(Vec3{-w, y, -w});
        b.AddVertex(Vec3{w, y, -w});
        b.AddVertex(Vec3{w, y, w});
        b.AddVertex(Vec3{-w, y, w});
    }
    for (std::uint32_t ring = 0; ring < 3; ++ring) {
        for (std::uint32_t side = 0; side < 4; ++side) {
            const std::uint32_t a = ring * 4 + side;
            // The modulo joins the last side to the first corner of the same ring, and adding 4
            // reaches the next ring. For ring 1, side 3 this gives a = 7 and c = 4, so the polygon
            // is 7, 4, 8, 11.
            const std::uint32_t c = ring * 4 + (side + 1) % 4;
            b.AddPolygon(0, skin, {{a, 0, 0, 0}, {c, 0, 0, 0}, {c + 4, 0, 0, 0}, {a + 4, 0, 0, 0}});
        }
    }
    if (!b.Finish()) {
        return false;
    }
    auto* root = new E3DBoneJoint();
    root->name = u"spine";
    // Each pivot lies at the height of the first ring its bone covers: -90 for the root, -30 for
    // the child.
    root->pivot = E3DVector3{0, -90, 0};
    auto* child = new E3DBoneJoint();
    child->name = u"knee";
    child->pivot = E3DVector3{0, -30, 0};
    // The ranges are a first vertex and a count: the root covers vertices 0 to 15, the child 4 to
    // 15. Neither bone is attached to anything yet, so both have to be deleted here on failure.
    if (!root->SetVertexRange(0, 16) || !child->SetVertexRange(4, 12)) {
        delete root;
        delete child;
        return false;
    }
    for (std::uint32_t i = 0; i < 16; ++i) {
        root->GetVertexWeights()[i] = 1.0f;
    }
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Weights are indexed from the start of the bone's range, so i = 0 is vertex 4. The first
        // four belong to the ring at y = -30, where half weight softens the bend; the two rings
        // after it follow the child fully.
        child->GetVertexWeights()[i] = i < 4 ? 0.5f : 1.0f;
    }
    if (!root->AddChild(child) || !model.AddBone(root)) {
        return false;
    }
    // Parts are runs of polygons in the order they were added, four for each segment. Changing the
    // loop order above would mix the segments.
    return model.InsertPart(u"top", 0, 4) && model.InsertPart(u"middle", 4, 4) &&
           model.InsertPart(u"bottom", 8, 4);
}

// Transparency: an opaque box behind a half-transparent untextured quad and a
// quarter-transparent textured quad.
bool BuildTransparency(E3DModelObject& model) {
    SampleBuilder b(model);
    ZEKImageInfo* tex =
        b.AddTexture(u"stripes.vqb", 32, 32, false, [](std::int32_t x, std::int32_t) {
            // Stripes four texels wide that run along y: x 0 to 3 is white, 4 to 7 blue, and so
            // on. The row plays no part.
            return (x / 4) % 2 == 0 ? 0xFFFFFFFFu : 0xFF2060C0u;
        });
    SurfaceLook backLook;
    backLook.add = 0xE0C020;
    E3DSurfaceAttribute* back = b.AddSurface(u"back", backLook);
    SurfaceLook glassLook;
    glassLook.add = 0x2040A0;
    glassLook.multiply = 0x808080;
    // Transparency counts in 256ths: 128 here is half, and the 64 below is a quarter.
    glassLook.transparency = 128;
    glassLook.oneSided = false;
    E3DSurfaceAttribute* glass = b.AddSurface(u"glass", glassLook);
    SurfaceLook veilLook;
    veilLook.diffuse = tex;
    veilLook.transparency = 64;
    veilLook.oneSided = false;
    E3DSurfaceAttribute* veil = b.AddSurface(u"veil", veilLook);
    if (tex == nullptr || back == nullptr || glass == nullptr || veil == nullptr) {
        return false;
    }
    // The box has the largest z and lies farthest from an eye on negative z, so both quads are
    // seen in front of it.
    b.AddBox(back, Vec3{0, 0, 40}, Vec3{50, 50, 20}, 2);
    b.AddQuad(glass, Vec3{-30, -10, -20}, 45, 45, 2);
    b.AddQuad(veil, Vec3{35, 15, -40}, 40, 40, 32);
    return b.Finish();
}

// A disc of alpha: opaque inside, fading out, transparent outside (premultiplied).
std::uint32_t Disc(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t rgb) {
    const float c = (static_cast<float>(size) - 1.0f) * 0.5f;
    const float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / c;
    const float a = d < 0.7f ? 1.0f : (d < 1.0f ? (1.0f - d) / 0.3f : 0.0f);
    return (static_cast<std::uint32_t>(a * 255.0f + 0.5f) << 24) | rgb;
}

// Alpha texture with trimming beside the same texture blended.
bool BuildAlphaTrim(E3DModelObject& model) {
    SampleBuilder b(model);
    // In this program the fourth argument of AddTexture is true for the textures whose alpha
    // varies, the ones drawn by Disc, and false for the opaque ones.
    ZEKImageInfo* leaf =
        b.AddTexture(u"disc.vqb", 64, 64, true, [](std::int32_t x, std::int32_t y) {
            return Disc(x, y, 64, Checker(x, y, 0x30C040u, 0x208030u, 8));
        });
    SurfaceLook trimmed;
    trimmed.diffuse = leaf;
    trimmed.trimming = true;
    trimmed.oneSided = false;
    // Copied only after the texture and the two-sided setting are in place, so that the two
    // surfaces differ in trimming alone.
    SurfaceLook blended = trimmed;
    blended.trimming = false;
    SurfaceLook wallLook;
    wallLook.add = 0xC0C0C0;
    E3DSurfaceAttribute* cut = b.AddSurface(u"trimmed", trimmed);
    E3DSurfaceAttribute* soft = b.AddSurface(u"blended", blended);
    E3DSurfaceAttribute* wall = b.AddSurface(u"wall", wallLook);
    if (leaf == nullptr || cut == nullptr || soft == nullptr || wall == nullptr) {
        return false;
    }
    // The wall stands behind both quads, so the cut-out and the faded edges show against a plain
    // colour.
    b.AddBox(wall, Vec3{0, 0, 40}, Vec3{100, 60, 5}, 2);
    b.AddQuad(cut, Vec3{-50, 0, 0}, 45, 45, 64);
    b.AddQuad(soft, Vec3{50, 0, 0}, 45, 45, 64);
    return b.Finish();
}

// Emission: a box whose emission texture glows where its diffuse texture is dark.
bool BuildEmission(E3DModelObject& model) {
    SampleBuilder b(model);
    ZEKImageInfo* base =
        b.AddTexture(u"panel.vqb", 64, 64, false, [](std::int32_t x, std::int32_t y) {
            return Checker(x, y, 0xFF808890u, 0xFF202020u, 16);
        });
    ZEKImageInfo* glow =
        b.AddTexture(u"glow.vqb", 64, 64, false, [](std::int32_t x, std::int32_t y) {
            // Uses the same cell size as the base texture, so the patterns line up: texel (0, 0)
            // is light and does not glow, while texel (16, 0) is dark and glows orange. A
            // different cell size in one of them would break the pairing.
            return Checker(x, y, 0xFF000000u, 0xFFFF8000u, 16);
        });
    SurfaceLook look;
    look.diffuse = base;
    look.emission = glow;
    // The renderer adds the emission texel scaled by 256 minus this degree, and only
    // on tiled surfaces.
    look.emissionWeight = 0;
    look.tiling = true;
    E3DSurfaceAttribute* lamp = b.AddSurface(u"lamp", look);
    if (base == nullptr || glow == nullptr || lamp == nullptr) {
        return false;
    }
    b.AddBox(lamp, Vec3{0, 0, 0}, Vec3{50, 50, 50}, 64);
    return b.Finish();
}

// A tiled floor plane and a sprite standing above it.
bool BuildPlaneSprite(E3DModelObject& model) {
    SampleBuilder b(model);
    ZEKImageInfo* tiles =
        b.AddTexture(u"tiles.vqb", 64, 64, false, [](std::int32_t x, std::int32_t y) {
            return Checker(x, y, 0xFFD0D0D0u, 0xFF505868u, 32);
        });
    ZEKImageInfo* ball =
        b.AddTexture(u"ball.vqb", 32, 32, true,
                     [](std::int32_t x, std::int32_t y) { return Disc(x, y, 32, 0xF0D020u); });
    SurfaceLook floorLook;
    floorLook.diffuse = tiles;
    floorLook.tiling = true;
    floorLook.oneSided = false;
    SurfaceLook spriteLook;
    spriteLook.diffuse = ball;
    spriteLook.oneSided = false;
    E3DSurfaceAttribute* floor = b.AddSurface(u"floor", floorLook);
    E3DSurfaceAttribute* sprite = b.AddSurface(u"sprite", spriteLook);
    if (tiles == nullptr || ball == nullptr || floor == nullptr || sprite == nullptr) {
        return false;
    }
    // Something to give the scene its size.
    SurfaceLook postLook;
    postLook.add = 0x806040;
    E3DSurfaceAttribute* post = b.AddSurface(u"post", postLook);
    b.AddBox(post, Vec3{0, 20, 0}, Vec3{8, 40, 8}, 2);

    // Planes and sprites are filled in as records by hand and given straight to the model.
    // Positions go in through AddVertex, while directions and sizes go in through AddNormal; the
    // records keep what those calls return.
    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = floor;
    // Here y grows downwards: the floor at y = 60 lies below the sprite at y = -45.
    plane.origin = b.AddVertex(Vec3{0, 60, 0});
    // At two units per texel, one repeat of the 64-texel texture covers 128 units, and each of its
    // squares 64.
    plane.direction1 = b.AddNormal(Vec3{2, 0, 0}); // model units per texel
    plane.direction2 = b.AddNormal(Vec3{0, 0, 2});
    plane.value[0] = 0.0f; // no fog
    plane.value[1] = 0.0f;

    E3DSpritePrimitive ball3d{};
    ball3d.kind = E3D_PRIM_SPRITE;
    ball3d.surface = sprite;
    ball3d.position = b.AddVertex(Vec3{0, -45, 0});
    // The 32-texel picture becomes 48 units wide and high. The hot spot below is in texels, so
    // half of 32 puts the picture's centre on the position.
    ball3d.size = b.AddNormal(Vec3{1.5f, 1.5f, 0}); // model units per texel
    ball3d.value[0] = 16.0f;                        // hot spot at the picture's centre
    ball3d.value[1] = 16.0f;
    // This float slot carries an integer word; 0.0f has all its bits clear and therefore also
    // reads as 0.
    ball3d.value[2] = 0.0f; // transparency word 0: opaque
    ball3d.value[3] = 0.0f; // angle
    ball3d.texture = ball;
    const E3DPrimitive* records[2] = {&plane, &ball3d};
    if (!model.AddPrimitives(2, records)) {
        return false;
    }
    return b.Finish();
}

// Pairs an output file name with its builder. A builder receives an empty model and returns false
// if any step it checks fails.
struct Sample {
    const char* file;
    bool (*build)(E3DModelObject&);
};

// Samples are built and saved in this order, and the first failure ends the run, so files from
// earlier rows stay in the folder.
constexpr Sample kSamples[] = {
    {"demo.mdf", BuildDemo},
    {"skinned.mdf", BuildSkinned},
    {"transparency.mdf", BuildTransparency},
    {"alpha_trim.mdf", BuildAlphaTrim},
    {"emission.mdf", BuildEmission},
    {"plane_sprite.mdf", BuildPlaneSprite},
};

} // namespace

// Returns 2 for a wrong number of arguments, 1 when a sample cannot be built or saved, and 0 when
// all are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples FOLDER\n");
        return 2;
    }
    // Initialises the graphics library before the first builder creates any picture.
    rtwInitializeLibrary();
    const std::string folder = argv[1];
    for (const Sample& s : kSamples) {
        // A new model for each sample, so no surfaces, vertices or bones carry over from the one
        // before.
        E3DModelObject model;
        if (!s.build(model)) {
            std::fprintf(stderr, "make-samples: cannot build %s\n", s.file);
            return 1;
        }
        // Runs after the builder has added its bones and before the save, so the pose is up to
        // date with the finished model.
        model.UpdatePose();
        const std::string path = folder + "/" + s.file;
        const KBXError e = E3DSaveModelFile(model, path.c_str());
        if (e != kbxErrorSuccess) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), kbxGetErrorMessage(e));
            return 1;
        }
    }
    return 0;
}
