// SetupPrimitive and the row loop of RasterizePrimitive.
#include "render/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/detail/row_loop.h"
#include "render/detail/scan_vertices.h"
#include "render/detail/span_routines.h"
#include "render/detail/texture_registers.h"
#include "render/scan_edges.h"

namespace {

// Scan points kept on the stack; larger polygons borrow a block of the context heap.
constexpr std::uint32_t kLocalScanPoints = 32;
constexpr float kHalfPi = 1.5707964f;

KBXError RasterizeNotSetUp(E3DRenderContext*) {
    return 1;
}

KBXError RasterizeNothing(E3DRenderContext*) {
    return 0;
}

KBXError RasterizeSprite(E3DRenderContext* rc) {
    ZEKDrawingOperations* surface = &rc->ops.surface;
    static_cast<void>(surface->FinishImage(reinterpret_cast<ZEKDrawingContext*>(surface)));
    return 0;
}

bool IsFullImage(const ZEKImageInfo* image) {
    return image != nullptr && image->kind == kZEKImageKindFull;
}

KBXError RasterizeRows(E3DRenderContext* rc) {
    E3DRowLoop& loop = rc->rowLoop;
    auto* buffer = static_cast<std::uint8_t*>(rc->rowBuffer);
    const ZEKRowBufferHeader* header = RowBufferHeader(buffer);
    const std::int32_t first = std::max(header->y0, loop.clip.top);
    const std::int32_t last = std::min(header->y1, loop.clip.bottom);
    loop.span = reinterpret_cast<E3DSpanPair*>(rc->spanBuffer);
    if (loop.rows != nullptr) {
        loop.rows(loop, buffer, first, last);
        return 0;
    }
    const bool fog = loop.fogFactor != 0.0f;
    const auto setUpGouraud = loop.sse ? SetUpGouraudSse : SetUpGouraudPlain;
    std::uint8_t* targetRow =
        loop.target.pixels + static_cast<std::intptr_t>(first) * loop.target.stride;
    std::uint8_t* depthRow =
        loop.depth.pixels + static_cast<std::intptr_t>(first) * loop.depth.stride;
    for (std::int32_t y = first; y <= last; ++y) {
        const ZEKRowRecord& rec = *RowBufferRecord(buffer, y);
        EnterRow(loop, rec, y, targetRow, depthRow);
        setUpGouraud(loop, rec);
        loop.colourStage(loop);
        if (fog) {
            FogPlaneSpan(loop);
        }
        loop.writer(loop);
        if (loop.antialias != nullptr && rec.rightX > rec.leftX) {
            loop.antialias(loop);
        }
        targetRow += loop.target.stride;
        depthRow += loop.depth.stride;
    }
    return 0;
}

bool SameView(const ZEKImageInfo* viewed, const ZEKImageInfo& view, const ZEKImageInfo* image) {
    return viewed == image && view.pixels == image->pixels && view.stride == image->stride &&
           view.width == image->width && view.height == image->height &&
           view.format == image->format && view.bitsPerPixel == image->bitsPerPixel;
}

// Target and depth views of step 1; false when the target cannot be drawn into.
bool BindViews(E3DRenderContext* rc, bool sprite, std::uint32_t surfaceFlags) {
    E3DRowLoop& loop = rc->rowLoop;
    const ZEKImageInfo* target = rc->target;
    if (target == nullptr || target->bitsPerPixel != 32 || rc->rowBuffer == nullptr ||
        rc->spanBuffer == nullptr || rc->columnBuffer == nullptr) {
        return false;
    }
    // The views are made again only when the images change.
    const ZEKTransferRect whole{0, 0, target->width, target->height};
    if (!SameView(loop.viewedTarget, loop.target, target)) {
        loop.viewedTarget = nullptr;
        if (MakeImageView(&loop.target, target, whole) != 0) {
            return false;
        }
        loop.viewedTarget = target;
    }
    loop.clip = rc->clip;
    // A depth image of another depth than 32 bits cannot hold our depths: such a
    // frame is drawn as without one.
    const bool noDepth = rc->depth == nullptr || rc->depth->bitsPerPixel != 32 ||
                         (!sprite && (surfaceFlags & kSurfaceNoDepthBuffer) != 0);
    loop.substituteDepth = noDepth;
    if (!noDepth) {
        if (!SameView(loop.viewedDepth, loop.depthImage, rc->depth)) {
            loop.viewedDepth = nullptr;
            if (MakeImageView(&loop.depthImage, rc->depth, whole) != 0) {
                return false;
            }
            loop.viewedDepth = rc->depth;
        }
        // only the rows' address and stride are read: the view is copied when they differ
        if (loop.depth.pixels != loop.depthImage.pixels ||
            loop.depth.stride != loop.depthImage.stride) {
            loop.depth = loop.depthImage;
        }
        return true;
    }
    // A 32-bit picture of the target's size whose rows all are the column buffer.
    loop.depth = loop.target;
    loop.depth.pixels = rc->columnBuffer;
    loop.depth.stride = 0;
    loop.depth.size = 0;
    loop.depth.format = 0x00002005;
    return true;
}

KBXError SetupSprite(E3DRenderContext* rc, const E3DRenderPrimitive* r) {
    if (r->texture == nullptr) {
        return kbxErrorInvalidParameter;
    }
    const float angle = r->angle;
    const float sx = r->origin.x;
    const float sy = r->origin.y;
    const float m[4] = {std::cos(angle) * sx, std::sin(angle) * sx, std::cos(angle + kHalfPi) * sy,
                        std::sin(angle + kHalfPi) * sy};
    // The hot spot (a texel) lands on the projected position.
    const float hx = std::nearbyint(r->origin.z);
    const float hy = std::nearbyint(r->origin.w);
    const float px = std::nearbyint(r->screenX);
    const float py = std::nearbyint(r->screenY);
    const float x = px - (m[0] * hx + m[2] * hy);
    const float y = py - (m[1] * hx + m[3] * hy);
    // Positions beyond the 32-bit range cannot be drawn at all.
    if (!(std::fabs(x) < 1.0e9f) || !(std::fabs(y) < 1.0e9f)) {
        rc->ops.RasterizePrimitive = RasterizeNothing;
        return 0;
    }
    ZEKDrawImageBlock block{};
    block.flags = kZEKDrawTransformed;
    if (rc->depth != nullptr) {
        block.flags |= kZEKDrawDepthTest;
    }
    block.x = static_cast<std::int32_t>(std::lrint(x));
    block.y = static_cast<std::int32_t>(std::lrint(y));
    block.source = r->texture;
    block.transparency = r->transparency;
    block.depth = r->centroid.z;
    block.transform = m;
    ZEKDrawingOperations* surface = &rc->ops.surface;
    const KBXError result =
        surface->DrawImage(reinterpret_cast<ZEKDrawingContext*>(surface), &block);
    if (result == 0) {
        rc->ops.RasterizePrimitive = RasterizeSprite;
    }
    return result;
}

// The row a point's y rounds to, exactly as the scan conversion rounds it.
std::int32_t RoundedRow(float y) {
    return static_cast<std::int32_t>(std::floor(static_cast<double>(y) + 0.5));
}

// True when the projected points certainly give no row inside the clip rectangle:
// clipping against the columns never widens the rows, and a polygon gives rows from
// its rounded top to one above its rounded bottom. The other context of a split
// frame skips the primitives of its half this way before any scan conversion.
bool OutsideClip(const E3DRenderContext* rc, const E3DScreenPoint* p, std::uint32_t n) {
    float minX = p[0].x;
    float maxX = p[0].x;
    float minY = p[0].y;
    float maxY = p[0].y;
    for (std::uint32_t i = 1; i < n; ++i) {
        minX = std::min(minX, p[i].x);
        maxX = std::max(maxX, p[i].x);
        minY = std::min(minY, p[i].y);
        maxY = std::max(maxY, p[i].y);
    }
    // Huge or NaN values are left to the scan conversion, which handles them.
    if (!(std::fabs(minY) < 1.0e9f) || !(std::fabs(maxY) < 1.0e9f)) {
        return false;
    }
    return RoundedRow(maxY) <= rc->clip.top || RoundedRow(minY) > rc->clip.bottom ||
           maxX < static_cast<float>(rc->clip.left) ||
           minX > static_cast<float>(rc->clip.right) + 1.0f;
}

// Scan-converts the projected polygon against the clip's columns and the target's
// rows; true when some row lies inside the clip rectangle.
bool ScanConvert(E3DRenderContext* rc, const E3DRenderPrimitive* r) {
    const std::uint32_t n = r->projectedCount;
    if (n < 3 || n > static_cast<std::uint32_t>(kMaxScanVertices) || r->projected == nullptr ||
        r->colours == nullptr) {
        return false;
    }
    auto* buffer = static_cast<std::uint8_t*>(rc->rowBuffer);
    // The clip's columns and every row of the target: see the rows note in rasterizer.h.
    const ZEKRect picture{rc->clip.left, 0, rc->clip.right, rc->target->height - 1};
    static_assert(sizeof(E3DScreenPoint) == 2 * sizeof(float));
    static_assert(sizeof(E3DColourPair) == 2 * sizeof(std::uint32_t));
    if (n == 3 && rc->rowLoop.sse) {
        // The commonest primitive of all, without the polygon road's steps between.
        const std::int32_t kept = render::detail::ScanInsideTriangleSse(
            buffer, &r->projected[0].x, &r->colours[0].word0, picture, rc->clip);
        if (kept >= 0) {
            return kept > 0;
        }
    }
    if (n <= static_cast<std::uint32_t>(kMaxInsideScanVertices)) {
        // Small polygons inside the picture: straight from the projected floats to
        // the records of this context's rows.
        const std::int32_t kept =
            (rc->rowLoop.sse ? ScanConvertInsidePolygonSse : ScanConvertInsidePolygonPlain)(
                buffer, &r->projected[0].x, &r->colours[0].word0, static_cast<std::int32_t>(n),
                picture, rc->clip);
        if (kept >= 0) {
            return kept > 0;
        }
    }
    if (OutsideClip(rc, r->projected, n)) {
        return false;
    }
    ZEKScanVertex local[kLocalScanPoints];
    ZEKScanVertex* points = local;
    if (n > kLocalScanPoints) {
        points = static_cast<ZEKScanVertex*>(
            kbxHeapAllocate(rc->heap, static_cast<std::uint32_t>(n * sizeof(ZEKScanVertex)), 0));
        if (points == nullptr) {
            return false;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        points[i] = {r->projected[i].x, r->projected[i].y, r->colours[i].word0,
                     r->colours[i].word1};
    }
    const std::int32_t count = (rc->rowLoop.sse ? ScanConvertPolygonSse : ScanConvertPolygonPlain)(
        buffer, points, static_cast<std::int32_t>(n), picture);
    if (points != local) {
        kbxHeapFree(rc->heap, points, 0);
    }
    const ZEKRowBufferHeader* header = RowBufferHeader(buffer);
    return count > 0 && header->y0 <= rc->clip.bottom && header->y1 >= rc->clip.top;
}

bool AllWordZeroBlack(const E3DRenderPrimitive* r) {
    for (std::uint32_t i = 0; i < r->projectedCount; ++i) {
        if ((r->colours[i].word0 & 0x00FFFFFF) != 0) {
            return false;
        }
    }
    return true;
}

// The routines of a polygon (table of the routine choice) or plane.
bool ChooseRoutines(E3DRenderContext* rc, const E3DRenderPrimitive* r, bool textured, bool plane) {
    E3DRowLoop& loop = rc->rowLoop;
    const E3DSpanFamily& family = loop.sse ? kE3DSpanFamilySse : kE3DSpanFamilyPlain;
    const bool transparent = loop.transparency != 0;
    const bool antialias = (rc->renderFlags & kE3DRenderAntialias) != 0;
    loop.antialias = nullptr;
    loop.rows = nullptr;
    if (plane) {
        loop.colourStage = ChooseTextureColourStage(loop.sse, true, loop.surfaceFlags, false,
                                                    r->emission != nullptr);
        loop.writer = family.opaque;
        return loop.colourStage != nullptr;
    }
    if (!textured) {
        loop.colourStage = family.gouraud;
        if (transparent) {
            loop.writer = family.multiplyTransparent;
        } else if (AllWordZeroBlack(r)) {
            loop.writer = family.opaque;
            loop.antialias = antialias ? AntialiasSpanEnds : nullptr;
            loop.rows = antialias ? nullptr : family.gouraudOpaqueRows;
        } else {
            loop.writer = family.multiply;
        }
        return true;
    }
    const bool alpha = (r->texture->format & kZEKFormatAlpha) != 0;
    loop.colourStage =
        ChooseTextureColourStage(loop.sse, false, loop.surfaceFlags, alpha, r->emission != nullptr);
    if (alpha) {
        if ((loop.surfaceFlags & kSurfaceTrimming) != 0) {
            loop.writer = transparent ? family.cutOutTransparent : family.cutOut;
        } else {
            loop.writer = transparent ? family.multiplyTransparent : family.multiply;
        }
    } else if (transparent) {
        loop.writer = family.transparent;
    } else {
        loop.writer = family.opaque;
        loop.antialias = antialias ? AntialiasSpanEnds : nullptr;
    }
    return loop.colourStage != nullptr;
}

// What the routines of a textured polygon are chosen from (ChooseRoutines and
// FuseTextureWriter), never 0.
std::uint64_t TextureChoiceKey(const E3DRenderContext* rc, const E3DRenderPrimitive* r) {
    const E3DRowLoop& loop = rc->rowLoop;
    const std::uint64_t alpha = (r->texture->format & kZEKFormatAlpha) != 0 ? 1 : 0;
    const std::uint64_t emission = r->emission != nullptr ? 1 : 0;
    const std::uint64_t transparent = loop.transparency != 0 ? 1 : 0;
    const std::uint64_t antialias = (rc->renderFlags & kE3DRenderAntialias) != 0 ? 1 : 0;
    const std::uint64_t sse = loop.sse ? 1 : 0;
    return loop.surfaceFlags | alpha << 32 | emission << 33 | transparent << 34 | antialias << 35 |
           sse << 36 | std::uint64_t{1} << 63;
}

// The routines of step 8, the textured polygon's from the last choice when it was
// made from the same facts; false when the primitive has no colour stage.
bool ChooseAndFuseRoutines(E3DRenderContext* rc, const E3DRenderPrimitive* r, bool textured,
                           bool plane) {
    E3DRowLoop& loop = rc->rowLoop;
    const bool remembered = textured && !plane;
    E3DTextureRoutineChoice& last = loop.texture.lastChoice;
    const std::uint64_t key = remembered ? TextureChoiceKey(rc, r) : 0;
    if (remembered && last.key == key) {
        loop.colourStage = last.colourStage;
        loop.writer = last.writer;
        loop.antialias = last.antialias;
        loop.rows = last.rows;
        return true;
    }
    if (!ChooseRoutines(rc, r, textured, plane)) {
        return false;
    }
    FuseTextureWriter(loop);
    if (remembered) {
        last = {key, loop.colourStage, loop.writer, loop.antialias, loop.rows};
    }
    return true;
}

} // namespace

KBXError SetupPrimitive(E3DRenderContext* rc, const E3DRenderPrimitive* r) {
    rc->ops.RasterizePrimitive = RasterizeNotSetUp;
    if (r == nullptr) {
        return kbxErrorInvalidParameter;
    }
    E3DRowLoop& loop = rc->rowLoop;
    const bool sprite = r->kind == E3D_PRIM_SPRITE;
    const bool plane = r->kind == E3D_PRIM_PLANE;
    const std::uint32_t surfaceFlags = r->surface != nullptr ? r->surface->flags : 0;
    if (!BindViews(rc, sprite, surfaceFlags)) {
        return kbxErrorGeneral;
    }
    // Rows wholly outside this context's clip (the other half of a split frame)
    // would scan-convert to nothing.
    if (r->rowEnd <= rc->clip.top || r->rowTop > rc->clip.bottom) {
        rc->ops.RasterizePrimitive = RasterizeNothing;
        return 0;
    }
    if (sprite) {
        return SetupSprite(rc, r);
    }
    // The texture registers first: their divisions then run while the scan
    // conversion walks the edges, rather than hold up the first row. A primitive
    // without rows still draws nothing and reports 0, whatever its textures; the
    // list drawing passes by most of those unseen anyway.
    const bool textured = (r->kind & E3D_PRIM_TEXTURED) != 0;
    bool drawNothing = false;
    const std::int32_t loaded =
        textured ? (loop.sse ? LoadTextureRegistersSse : LoadTextureRegistersPlain)(loop, *rc, *r,
                                                                                    &drawNothing)
                 : 0;
    if (!ScanConvert(rc, r)) {
        rc->ops.RasterizePrimitive = RasterizeNothing;
        return 0;
    }
    loop.cx = rc->cx;
    loop.cy = rc->cy;
    loop.d = rc->d;
    // Smoothing only when the frame asks for it.
    loop.surfaceFlags = surfaceFlags;
    if ((rc->renderFlags & kE3DRenderSmoothing) == 0) {
        loop.surfaceFlags &= ~kSurfaceInterpolation;
    }
    loop.transparency = r->transparency;
    loop.fogFactor = 0.0f;
    float n[3] = {r->plane[0], r->plane[1], r->plane[2]};
    float k = -r->plane[3] * rc->d;
    if (textured) {
        if (!IsFullImage(r->texture) || (r->emission != nullptr && !IsFullImage(r->emission))) {
            return kbxErrorInvalidParameter;
        }
        if (loaded != 0) {
            return loaded;
        }
        if (drawNothing) {
            rc->ops.RasterizePrimitive = RasterizeNothing;
            return 0;
        }
        n[0] = loop.texture.normal[0];
        n[1] = loop.texture.normal[1];
        n[2] = loop.texture.normal[2];
        k = rc->d * loop.texture.originDotNormal;
    }
    // Depth plane: z = K / (n . S) with S = (x - cx, y - cy, d).
    loop.planeA = n[0];
    loop.planeNy = n[1];
    loop.planeRowStep = n[1];
    loop.planeK = k;
    loop.planeRowBase = n[0] * -rc->cx + n[2] * rc->d;
    if (plane) {
        loop.fogFactor = r->planeFog * 256.0f;
        loop.fogColour = r->planeFogColour;
    }
    if (r->transparency >= 256) {
        rc->ops.RasterizePrimitive = RasterizeNothing;
        return 0;
    }
    if (!ChooseAndFuseRoutines(rc, r, textured, plane)) {
        rc->ops.RasterizePrimitive = RasterizeNothing;
        return 0;
    }
    if (!loop.sse && loop.transparency != 0) {
        BuildBlendTables(loop, loop.transparency);
    }
    rc->ops.RasterizePrimitive = RasterizeRows;
    return 0;
}

KBXError RasterizePrimitive(E3DRenderContext* rc) {
    return rc->ops.RasterizePrimitive(rc);
}
