#pragma once
// The image drawing context: draws 2D things into a target image. A drawing call
// prepares the work (for transformed transfers and primitives, spans in the row
// buffer) and picks a row routine; the matching finishing call runs it:
//   DrawImage -> FinishImage, DrawLine / FillRect / FillEllipse / FillPolygon ->
//   FinishPrimitive.
// The context is a plain record that starts with its table of operations, each
// taking the context as its first argument, so that the render context can carry
// the same table. It belongs to one thread at a time.
#include <cstdint>

#include "foundation/error.h"
#include "foundation/heap.h"
#include "graphics/image_info.h"

struct ZEKDrawingContext;

// DrawImage flags.
inline constexpr std::uint32_t kZEKDrawAlphaOntoAlpha = 0x1; // or blended gradient fills
inline constexpr std::uint32_t kZEKDrawGradient = 0x2;       // 8-bit source as a gradient
inline constexpr std::uint32_t kZEKDrawDepthTest = 0x4;      // implies kZEKDrawTransformed
inline constexpr std::uint32_t kZEKDrawTransformed = 0x8;

// Primitive flags: blended (24- and 32-bit targets only); the colour's fourth byte
// is then its alpha.
inline constexpr std::uint32_t kZEKPrimitiveBlended = 0x1;

// Parameter block of DrawImage.
struct ZEKDrawImageBlock {
    std::uint32_t flags;
    std::int32_t x; // destination position
    std::int32_t y;
    const ZEKImageInfo* source;
    const ZEKRect* sourceRect; // inclusive, or null for the whole source
    std::uint32_t colour0;     // gradient colours, 0x00RRGGBB
    std::uint32_t colour1;
    std::int32_t transparency; // 0 opaque .. 256; 256 or more draws nothing
    float depth;               // for the depth test
    const float* transform;    // a, b, c, d, or null: (u, v) -> (x + a u + c v, y + b u + d v)
};

// Result of GetTargetRect.
struct ZEKTargetRect {
    ZEKImageInfo* target;
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    ZEKImageInfo* depth;
};

// The table of operations, in entry order.
struct ZEKDrawingOperations {
    // 0: destroys the context's heap and with it the context. Returns 0.
    KBXError (*ReleaseDrawingContext)(ZEKDrawingContext* dc);
    // 1: target (borrowed), clip rectangle (inclusive; ordered and clamped; null: the
    // whole target), depth image (borrowed, or null). Returns 0; 1 when the depth
    // image's size differs from the target's or the row buffer cannot be allocated;
    // 3 for a null target. After a failure the context has no target and draws nothing.
    KBXError (*SetTarget)(ZEKDrawingContext* dc, ZEKImageInfo* target, const ZEKRect* clip,
                          ZEKImageInfo* depth);
    // 2: the target, its clip rectangle and the depth image.
    void (*GetTargetRect)(ZEKDrawingContext* dc, ZEKTargetRect* out);
    // 3: prepares a transfer. 0, 1 for unsupported depth pairs, or 0 when nothing is
    // drawn (no overlap, transparency 256 or more, degenerate transform).
    KBXError (*DrawImage)(ZEKDrawingContext* dc, const ZEKDrawImageBlock* block);
    // 4: draws the prepared transfer; -1 before any DrawImage.
    KBXError (*FinishImage)(ZEKDrawingContext* dc);
    // 5: unused.
    void* unused;
    // 6..9: prepare primitives; always 0. A polygon of more than kMaxScanVertices
    // points prepares nothing.
    KBXError (*DrawLine)(ZEKDrawingContext* dc, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                         std::int32_t y1, std::uint32_t colour, std::int32_t transparency,
                         std::uint32_t flags);
    KBXError (*FillRect)(ZEKDrawingContext* dc, const ZEKRect* rect, std::uint32_t colour,
                         std::int32_t transparency, std::uint32_t flags);
    KBXError (*FillEllipse)(ZEKDrawingContext* dc, ZEKPoint centre, ZEKPoint radii,
                            std::uint32_t colour, std::int32_t transparency, std::uint32_t flags);
    KBXError (*FillPolygon)(ZEKDrawingContext* dc, const ZEKPoint* points, std::int32_t count,
                            std::uint32_t colour, std::int32_t transparency, std::uint32_t flags);
    // 10: fills the prepared spans; 1 before any primitive.
    KBXError (*FinishPrimitive)(ZEKDrawingContext* dc);
};

// What a finishing call runs; set by the drawing calls.
enum class ZEKPendingWork : std::uint32_t { None, Nothing, Transfer, Transformed, Spans };

struct ZEKDrawingState {
    KBXHeap heap;
    void* block; // the allocation that holds the context
    ZEKImageInfo* target;
    ZEKRect clip;
    ZEKImageInfo* depth;
    std::uint8_t* rowBuffer; // y0, y1, then 32-byte row records
    std::uint32_t rowBufferBytes;
    // Transfer set up by DrawImage.
    ZEKPendingWork imageWork;
    ZEKImageInfo sourceView;
    ZEKImageInfo targetView;
    ZEKRect sourceBox; // transformed: the source rectangle, inclusive
    void (*transferRow)(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                        const ZEKDrawingContext* dc);
    std::uint32_t drawFlags;
    std::int32_t transparency;
    std::uint32_t depthValue; // the block's depth, as the bits of its float
    std::int32_t inverse[4];  // 16.16: column step (u, v), row step (u, v)
    std::int32_t originX;     // destination point of source (left, top)
    std::int32_t originY;
    std::uint32_t gradient[256];   // premultiplied gradient colours, alpha in the top byte
    std::uint8_t blendTarget[256]; // i * t / 256
    std::uint8_t blendSource[256]; // i * (256 - t) / 256
    // Primitive set up by DrawLine, FillRect, FillEllipse, FillPolygon.
    ZEKPendingWork primitiveWork;
    std::uint32_t colour;
    std::uint32_t primitiveFlags;
    std::int32_t primitiveTransparency;
};

struct ZEKDrawingContext {
    ZEKDrawingOperations ops;
    ZEKDrawingState state;
};

// Creates a context in its own heap, zero-filled; released through its entry 0.
// Null when memory runs out.
ZEKDrawingContext* CreateDrawingContext();
