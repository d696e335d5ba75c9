#pragma once
// SampleBuilder: puts geometry, surfaces and textures into a model object with the
// library's own calls, for the bundled sample models. Vertices and normals are
// collected first and become the model's tables (and rest tables) in Finish.
#include <cstdint>
#include <vector>

#include "graphics/image.h"
#include "model/model_object.h"

namespace samples {

struct Vec3 {
    float x, y, z;
};

// How a surface looks. Colours are 0x00RRGGBB.
struct SurfaceLook {
    std::uint32_t add = 0;      // the surface colour of an untextured polygon
    std::uint32_t multiply = 0; // 0: opaque; otherwise how much of what lies behind shows
    std::int32_t transparency = 0;
    bool oneSided = true;
    bool trimming = false; // alpha textures: cut, not blended
    bool tiling = false;
    ZEKImageInfo* diffuse = nullptr;
    ZEKImageInfo* emission = nullptr;
    std::int32_t emissionWeight = 0; // the emission degree: 0 adds the whole emission texel
};

class SampleBuilder {
public:
    explicit SampleBuilder(E3DModelObject& model) : model_(model) {}

    // A new picture of the texture library: `pixel(x, y)` gives B, G, R, A as a word
    // 0xAARRGGBB. With `alpha`, the picture carries alpha and is held premultiplied.
    template <typename PixelFn>
    ZEKImageInfo* AddTexture(const char16_t* name, std::int32_t width, std::int32_t height,
                             bool alpha, PixelFn pixel);
    E3DSurfaceAttribute* AddSurface(const char16_t* name, const SurfaceLook& look);

    std::uint32_t AddVertex(Vec3 p);
    std::uint32_t AddNormal(Vec3 n);
    // A polygon of `kind` (E3D_PRIM_* bits) on `surface`.
    void AddPolygon(std::uint32_t kind, E3DSurfaceAttribute* surface,
                    const std::vector<E3DPolygonVertex>& vertices);
    // A textured box centred at `c` with half sizes `h`, every face showing the
    // whole texture (texels 0..size-1); untextured when `surface` has none.
    void AddBox(E3DSurfaceAttribute* surface, Vec3 c, Vec3 h, std::int32_t texelSize);
    // A sphere of `rings` x `segments` quads with smooth normals.
    void AddSphere(E3DSurfaceAttribute* surface, Vec3 c, float radius, int rings, int segments);
    // An upright quad facing the eye (normal towards -z), two-sided.
    void AddQuad(E3DSurfaceAttribute* surface, Vec3 c, float halfWidth, float halfHeight,
                 std::int32_t texelSize);

    std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(vertices_.size()); }
    std::uint32_t PrimitiveCount() const { return model_.GetPrimitiveCount(); }

    // Moves the collected tables into the model (tables and rest tables). False when
    // memory runs out.
    bool Finish();

private:
    ZEKImageInfo* InsertTexture(const char16_t* name, ZEKImage* image);

    E3DModelObject& model_;
    std::vector<Vec3> vertices_;
    std::vector<Vec3> normals_;
};

template <typename PixelFn>
ZEKImageInfo* SampleBuilder::AddTexture(const char16_t* name, std::int32_t width,
                                        std::int32_t height, bool alpha, PixelFn pixel) {
    ZEKImage* image = new ZEKImage();
    const std::uint32_t format = alpha ? (kZEKFormatAlpha | kZEKColourRGB) : kZEKColourRGB;
    if (image->CreateImage(format, width, height, 32, 0) != 0) {
        delete image;
        return nullptr;
    }
    ZEKImageInfo* info = image->GetInfo();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = info->pixels + static_cast<std::ptrdiff_t>(y) * info->stride;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            const std::uint32_t a = alpha ? (c >> 24) : 0xFFu;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = (c >> (8 * k)) & 0xFFu;
                row[x * 4 + k] = static_cast<std::uint8_t>(alpha ? (v * a + 127) / 255 : v);
            }
            row[x * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
    return InsertTexture(name, image);
}

} // namespace samples
