// Plain row routines of the drawing context's transfer and primitive fills.
#include <cstring>

#include "render/detail/transfer_rows.h"

namespace render::detail {

namespace {

// Composes and fills rows of pixels in plain integer code. The Transfer routines take formats,
// transparency and tables from dc->state; where a row is not copied whole, a pixel is loaded into
// a 32-bit value with its first byte lowest, composed there, and stored as three or four bytes.
// The span fills get everything as arguments instead. Callers must pass a count of zero or more,
// as the bulk copies cast it to size_t.
std::int32_t BytesOf(std::int32_t bits) {
    return bits / 8;
}

// With a step of 3 the top byte is zero and p[3] is left unread, since it belongs to the next
// pixel or lies past the row.
std::uint32_t Load(const std::uint8_t* p, std::int32_t step) {
    std::uint32_t v = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    if (step == 4) {
        v |= static_cast<std::uint32_t>(p[3]) << 24;
    }
    return v;
}

// A step of 3 drops the top byte, so callers can set alpha in the value without asking for the
// target's depth.
void Store(std::uint8_t* p, std::int32_t step, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    if (step == 4) {
        p[3] = static_cast<std::uint8_t>(v >> 24);
    }
}

std::uint32_t Channel(std::uint32_t v, int i) {
    return (v >> (8 * i)) & 0xFF;
}

std::uint32_t Min255(std::uint32_t v) {
    return v > 255 ? 255 : v;
}

// x / 255 rounded to nearest, exact for 0..65025.
std::uint32_t Div255(std::uint32_t x) {
    // The 128 turns truncation into rounding: 127 gives (255 + 0) >> 8 = 0, while 128 gives (256 +
    // 1) >> 8 = 1.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source scaled by (256 - t) / 256 on all four bytes.
std::uint32_t Fade(std::uint32_t source, std::int32_t t) {
    // The factor 256 - t is cast to unsigned, so t must not exceed 256. Alpha is scaled along with
    // the colours, which keeps a premultiplied pixel premultiplied; at t = 64 a byte of 200
    // becomes 200 * 192 >> 8 = 150.
    if (t <= 0) {
        return source;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        out |= ((Channel(source, i) * static_cast<std::uint32_t>(256 - t)) >> 8) << (8 * i);
    }
    return out;
}

} // namespace

// The table sums are merged without a clamp, so a pair must total at most 255 or it would carry
// into the next channel. The fourth byte of both inputs is ignored; the result gets the share an
// opaque source would contribute.
std::uint32_t BlendPixel(std::uint32_t target, std::uint32_t source, const ZEKDrawingContext* dc) {
    const auto& s = dc->state;
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        out |= static_cast<std::uint32_t>(s.blendTarget[Channel(target, i)] +
                                          s.blendSource[Channel(source, i)])
               << (8 * i);
    }
    return out | (static_cast<std::uint32_t>(s.blendSource[255]) << 24);
}

// At alpha 255 the target's weight is 1, and 255 * 1 >> 8 is 0, so the target drops out; at alpha
// 0 the weight is 256 and it stays whole. The clamp matters when a source channel exceeds its
// alpha, as with 255 + 100 at alpha 0.
std::uint32_t OverPixel(std::uint32_t target, std::uint32_t source, std::int32_t transparency) {
    source = Fade(source, transparency);
    const std::uint32_t alpha = source >> 24;
    std::uint32_t out = target & 0xFF000000u; // the target keeps its fourth byte
    for (int i = 0; i < 3; ++i) {
        // alpha 0 adds, alpha 255 copies: both fall out of the same formula.
        out |= Min255(((Channel(target, i) * (256 - alpha)) >> 8) + Channel(source, i)) << (8 * i);
    }
    return out;
}

std::uint32_t AlphaOntoAlphaPixel(std::uint32_t target, std::uint32_t source,
                                  std::int32_t transparency) {
    source = Fade(source, transparency);
    // Alpha goes through the same formula as the colours, so the result is premultiplied too.
    // Alpha 128 onto 128 keeps 127: Div255(128 * 127) = 64, giving 192.
    const std::uint32_t keep = 255 - (source >> 24);
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        out |= Min255(Channel(source, i) + Div255(Channel(target, i) * keep)) << (8 * i);
    }
    return out;
}

void TransferCopy8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                   const ZEKDrawingContext*) {
    std::memcpy(dst, src, static_cast<std::size_t>(count));
}

void TransferCopy16(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                    const ZEKDrawingContext*) {
    std::memcpy(dst, src, static_cast<std::size_t>(count) * 2);
}

void TransferPalette(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                     const ZEKDrawingContext* dc) {
    const ZEKImageInfo& source = dc->state.sourceView;
    const std::int32_t step = BytesOf(dc->state.targetView.bitsPerPixel);
    const bool keyed = (source.format & kZEKFormatKeyColour) != 0;
    const std::int32_t t = dc->state.transparency;
    for (std::int32_t x = 0; x < count; ++x, dst += step) {
        const std::uint32_t index = src[x];
        // The key is compared with the index, not with the palette colour. A skipped pixel keeps
        // the target's bytes, and dst still advances because its step is in the loop header.
        if (keyed && index == source.keyColour) {
            continue;
        }
        // Indices past a short palette read as black rather than past its end.
        const std::uint32_t entry =
            index < static_cast<std::uint32_t>(source.paletteCount) ? source.palette[index] : 0;
        // Without transparency the target need not be read and the blend tables are not consulted;
        // the entry's own top byte is overwritten with 255.
        if (t == 0) {
            Store(dst, step, entry | 0xFF000000u);
        } else {
            Store(dst, step, BlendPixel(Load(dst, step), entry, dc));
        }
    }
}

void TransferGradient(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                      const ZEKDrawingContext* dc) {
    const std::int32_t step = BytesOf(dc->state.targetView.bitsPerPixel);
    // Composing alpha needs a fourth byte in the target, so a 24-bit target falls back to
    // OverPixel even when the flag is set.
    const bool ontoAlpha = (dc->state.drawFlags & kZEKDrawAlphaOntoAlpha) != 0 && step == 4 &&
                           (dc->state.targetView.format & kZEKFormatAlpha) != 0;
    for (std::int32_t x = 0; x < count; ++x, dst += step) {
        // The source byte indexes the gradient directly, and the entry is added as a premultiplied
        // colour. The transparency passed on is 0, so Fade returns the entry untouched and the
        // context's own value has no part here.
        const std::uint32_t entry = dc->state.gradient[src[x]];
        const std::uint32_t target = Load(dst, step);
        Store(dst, step,
              ontoAlpha ? AlphaOntoAlphaPixel(target, entry, 0) : OverPixel(target, entry, 0));
    }
}

void TransferCopyPlain(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                       const ZEKDrawingContext* dc) {
    const std::int32_t sstep = BytesOf(dc->state.sourceView.bitsPerPixel);
    const std::int32_t dstep = BytesOf(dc->state.targetView.bitsPerPixel);
    // Equal depths copy every byte as it is, the fourth included. The memcpy requires that the two
    // rows do not overlap.
    if (sstep == dstep) {
        std::memcpy(dst, src, static_cast<std::size_t>(count) * static_cast<std::size_t>(dstep));
        return;
    }
    for (std::int32_t x = 0; x < count; ++x, src += sstep, dst += dstep) {
        // A 24-bit source is opaque in a 32-bit target.
        Store(dst, dstep, Load(src, sstep) | 0xFF000000u);
    }
}

void TransferBlendPlain(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                        const ZEKDrawingContext* dc) {
    const std::int32_t sstep = BytesOf(dc->state.sourceView.bitsPerPixel);
    const std::int32_t dstep = BytesOf(dc->state.targetView.bitsPerPixel);
    for (std::int32_t x = 0; x < count; ++x, src += sstep, dst += dstep) {
        Store(dst, dstep, BlendPixel(Load(dst, dstep), Load(src, sstep), dc));
    }
}

// The source step is fixed at 4 because its alpha is needed, while the target may have 24 or 32
// bits.
void TransferOverPlain(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                       const ZEKDrawingContext* dc) {
    const std::int32_t dstep = BytesOf(dc->state.targetView.bitsPerPixel);
    const std::int32_t t = dc->state.transparency;
    for (std::int32_t x = 0; x < count; ++x, src += 4, dst += dstep) {
        Store(dst, dstep, OverPixel(Load(dst, dstep), Load(src, 4), t));
    }
}

void TransferAlphaOntoAlpha(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count,
                            const ZEKDrawingContext* dc) {
    const std::int32_t t = dc->state.transparency;
    for (std::int32_t x = 0; x < count; ++x, src += 4, dst += 4) {
        Store(dst, 4, AlphaOntoAlphaPixel(Load(dst, 4), Load(src, 4), t));
    }
}

void FillSpanSolid(std::uint8_t* dst, std::int32_t count, std::int32_t bits, std::uint32_t colour) {
    switch (bits) {
    case 8:
        std::memset(dst, static_cast<int>(colour & 0xFF), static_cast<std::size_t>(count));
        break;
    case 16:
        for (std::int32_t x = 0; x < count; ++x, dst += 2) {
            dst[0] = static_cast<std::uint8_t>(colour);
            dst[1] = static_cast<std::uint8_t>(colour >> 8);
        }
        break;
    case 24:
    case 32:
        for (std::int32_t x = 0; x < count; ++x, dst += bits / 8) {
            Store(dst, bits / 8, colour);
        }
        break;
    // Other depths leave the span untouched.
    default:
        break;
    }
}

void FillSpanBlendPlain(std::uint8_t* dst, std::int32_t count, std::int32_t bits,
                        std::uint32_t colour, std::int32_t transparency, bool alphaTarget) {
    const std::int32_t step = bits / 8;
    std::int32_t o = 256 - transparency;
    // Transparency outside 0..256 is clamped here, so the weights below cannot wrap.
    o = o < 0 ? 0 : (o > 256 ? 256 : o);
    const auto opacity = static_cast<std::uint32_t>(o);
    // The colour's channels are scaled by opacity but not by its alpha, so they are expected
    // premultiplied. An opaque colour at transparency 128 gives coverage 127 and weight 129; white
    // on white then yields 128 + 127 = 255.
    const std::uint32_t coverage = ((colour >> 24) * opacity) >> 8;
    std::uint32_t premultiplied[3];
    for (int i = 0; i < 3; ++i) {
        premultiplied[i] = (Channel(colour, i) * opacity) >> 8;
    }
    for (std::int32_t x = 0; x < count; ++x, dst += step) {
        for (int i = 0; i < 3; ++i) {
            dst[i] = static_cast<std::uint8_t>(
                Min255(((dst[i] * (256 - coverage)) >> 8) + premultiplied[i]));
        }
        if (step == 4 && alphaTarget) {
            // Working on the complement keeps an alpha of 255 at 255, and raises 0 at coverage 127
            // to 255 - (255 * 129 >> 8) = 127.
            dst[3] = static_cast<std::uint8_t>(255 - (((255u - dst[3]) * (256 - coverage)) >> 8));
        }
    }
}

} // namespace render::detail
