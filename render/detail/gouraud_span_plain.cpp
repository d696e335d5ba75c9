// Untextured colour stage, plain family.
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

// Channel 0 is the lowest byte, the same numbering by which Word packs the bytes back.
std::int32_t Channel(std::uint32_t word, int i) {
    return static_cast<std::int32_t>((word >> (8 * i)) & 0xFF);
}

std::int16_t Saturate16(std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// Sums in 32 bits and then clamps, so an accumulator that overruns sticks at the limit instead of
// wrapping to the opposite sign.
std::int16_t AddSaturated(std::int16_t a, std::int16_t b) {
    const std::int32_t s = a + b;
    return static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

// One colour word from four 8.7 channels.
std::uint32_t Word(const std::int16_t* channels) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        // The shift drops the seven fraction bits and rounds down, so a value just below zero
        // becomes -1 and is clamped to 0.
        std::int32_t c = channels[i] >> 7;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        w |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return w;
}

} // namespace

// Relies on SetUpGouraudPlain having filled the accumulators and steps for this row.
void GouraudSpanPlain(E3DRowLoop& loop) {
    std::int16_t acc[8];
    for (int i = 0; i < 8; ++i) {
        acc[i] = loop.gouraud[i];
    }
    const float a = loop.planeA;
    const float row = loop.planeRow;
    const float k = loop.planeK;
    E3DSpanPair* pair = loop.span;
    for (std::int32_t x = loop.evenLeft; x < loop.evenRight; x += 2, ++pair) {
        for (int p = 0; p < 2; ++p) {
            // colour words of this pixel, then one step to the next pixel
            pair->word0[p] = Word(acc);
            pair->word1[p] = Word(acc + 4);
            for (int i = 0; i < 8; ++i) {
                acc[i] = AddSaturated(acc[i], loop.gouraudStep[i]);
            }
            // depth: one division per pixel
            pair->depth[p] = k / (a * static_cast<float>(x + p) + row);
        }
    }
}

void SetUpGouraudPlain(E3DRowLoop& loop, const ZEKRowRecord& rec) {
    const std::int32_t reciprocal = GouraudReciprocal(rec.rightX - rec.leftX + 1);
    const std::uint32_t left[2] = {rec.leftColour0, rec.leftColour1};
    const std::uint32_t right[2] = {rec.rightColour0, rec.rightColour1};
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < 4; ++i) {
            const std::int32_t l = Channel(left[w], i);
            // Black to 255 over two pixels has reciprocal 0x4000, so the step is 255 * 16384 >> 8
            // = 16320, or 127.5 levels: the second pixel shows 127.
            const std::int32_t step = ((Channel(right[w], i) - l) * reciprocal) >> 8;
            std::int32_t start = l * 128;
            if ((rec.leftX & 1) != 0) {
                start -= step; // an odd span starts one pixel early: pairs line up
            }
            // Stepping back can leave the 16-bit range: a one-pixel span falling from 255 to 0
            // gives 32640 + 32640, held at 32767.
            loop.gouraud[4 * w + i] = Saturate16(start);
            loop.gouraudStep[4 * w + i] = static_cast<std::int16_t>(step);
        }
    }
}
