// Untextured colour stage, plain family.
#include <cstdint>

#include "render/detail/span_routines.h"

namespace {

std::int16_t AddSaturated(std::int16_t a, std::int16_t b) {
    const std::int32_t s = a + b;
    return static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

// One colour word from four 8.7 channels.
std::uint32_t Word(const std::int16_t* channels) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t c = channels[i] >> 7;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        w |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return w;
}

} // namespace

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
