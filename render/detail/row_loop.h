#pragma once
// Registers of the rasteriser's row loop, loaded by SetupPrimitive for one render
// primitive and used by every row of it. The row loop walks the row buffer; for each
// row it sets the span limits and the Gouraud accumulators, then calls the three
// routine slots: the colour stage fills the span buffer, the writer puts the span into
// the target with its depth test and blend, the antialiasing step softens the ends.
//
// Span buffer: pixel pairs from the even column at or left of the span's left end,
// 24 bytes a pair: colour word 0 of the even and the odd pixel, word 1 of both, then
// the depths of both (floats). After a textured colour stage word 1 holds the finished
// colour and word 0 the multiplier for the picture behind (0: opaque).
//
// A colour stage fills every pair from evenLeft up to (not including) evenRight;
// evenRight is the first even column after the span's right end, so the pairs cover
// every pixel of the span (and at most one pixel beyond each end).
#include <cstdint>

#include "graphics/image_info.h"
#include "render/detail/texture_registers.h"

struct E3DRowLoop;

// A routine slot of the row loop: colour stage, writer or antialiasing step.
using E3DSpanRoutine = void (*)(E3DRowLoop& loop);

// Draws the rows first..last (inclusive; rows of the row buffer inside the clip) of
// the row buffer `rowBuffer` with the row-loop registers, setting the per-row ones
// itself: the whole row loop of one kind of primitive in one routine.
using E3DRowsRoutine = void (*)(E3DRowLoop& loop, const std::uint8_t* rowBuffer, std::int32_t first,
                                std::int32_t last);

struct E3DSpanPair {
    std::uint32_t word0[2]; // even, odd pixel
    std::uint32_t word1[2];
    float depth[2];
};
static_assert(sizeof(E3DSpanPair) == 24, "span pairs are 24 bytes");

struct E3DRowLoop {
    // Views onto the whole target and depth image (or the substitute depth picture
    // whose rows all share the context's column buffer).
    ZEKImageInfo target;
    ZEKImageInfo depth;
    bool substituteDepth;
    // The images the views were last made of (null: none yet), and the view of the
    // depth image kept while a primitive uses the substitute.
    const ZEKImageInfo* viewedTarget;
    const ZEKImageInfo* viewedDepth;
    ZEKImageInfo depthImage;
    ZEKRect clip;
    // Routine family of the writers and the Gouraud stage (picked by BeginFrame).
    bool sse;

    E3DSpanRoutine colourStage;
    E3DSpanRoutine writer;
    E3DSpanRoutine antialias; // or null
    // The whole row loop in one routine where the family has one for the primitive's
    // routines (they then are only what it does), or null.
    E3DRowsRoutine rows;

    // Current row: y, the inclusive span ends, their sub-pixel fractions, and the
    // even-aligned limits [evenLeft, evenRight) of the pixel pairs: evenLeft =
    // leftX & ~1, evenRight = (rightX + 2) & ~1. The opaque writer may lower rightX by
    // one (the last pixel is left to the antialiasing step).
    std::int32_t y;
    std::int32_t leftX;
    std::int32_t rightX;
    std::int32_t leftFraction;
    std::int32_t rightFraction;
    std::int32_t evenLeft;
    std::int32_t evenRight;
    E3DSpanPair* span; // the context's span buffer, pair 0 = column evenLeft
    // Row y of the target and of the depth view (column 0).
    std::uint8_t* targetRow;
    std::uint8_t* depthRow;

    // Gouraud accumulators in 8.7 fixed point at column evenLeft (one step before
    // the left end when it is odd) and their per-pixel steps: channels blue, green,
    // red, 0 of word 0, then of word 1.
    std::int16_t gouraud[8];
    std::int16_t gouraudStep[8];

    // Depth plane: the depth at (x, y) is planeK / (planeA * x + planeRow), planeRow
    // advancing by planeRowStep per row. planeNy is the y coefficient of the
    // denominator. The row loop sets planeRow for each row from y itself
    // (planeRowBase + planeNy * (y - cy)), so that a frame split between two
    // contexts computes the very depths of an unsplit one.
    float planeA;
    float planeRow;
    float planeRowStep;
    float planeK;
    float planeNy;
    float planeRowBase; // the denominator's constant part: a * -cx + nz * d

    // View parameters (centre and distance).
    float cx;
    float cy;
    float d;

    // Primitive: transparency 0..255, effective surface flags, plane fog (fogFactor
    // is the plane's fog factor times 256; 0 for no fog and for polygons).
    std::int32_t transparency;
    std::uint32_t surfaceFlags;
    float fogFactor;
    std::uint32_t fogColour;
    // Blend tables of the plain transparent writers, built once per primitive.
    std::uint8_t blendPicture[256];
    std::uint8_t blendColour[256];

    // Textured primitives and planes.
    E3DTextureRegisters texture;
};
