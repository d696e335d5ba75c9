// SSE2 twins of the lossless decoder's block routines (see decoder_restore.h). They
// also serve the MMX processor type; results equal the plain twins byte for byte.
#include <emmintrin.h>

#include <cstring>

#include "codec/decoder_restore.h"

namespace codec::detail {

namespace {

// dst += src over `area` bytes, modulo 256.
void AddPlane(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t area) {
    std::uint32_t i = 0;
    // A 4 x 4 plane takes one pass, an 8 x 8 plane four. From s = 4 upwards the area is a multiple
    // of 16 and nothing is left over.
    for (; i + 16 <= area; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(a, b));
    }
    // tail: blocks of 2 x 2 have 4 bytes a plane
    for (; i < area; ++i) {
        dst[i] = static_cast<std::uint8_t>(dst[i] + src[i]);
    }
}

__m128i Load8(const std::uint8_t* p) {
    // Reads exactly 8 bytes from any alignment and clears the upper half of the register.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

void Store8(std::uint8_t* p, __m128i v) {
    // Writes the low 8 bytes only, so storing one row of an 8 x 8 block leaves the next row
    // untouched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Running sums inside each 8-byte half (each half is one row of an 8 x 8 block).
__m128i PrefixSum64(__m128i x) {
    // Each shift moves bytes towards higher addresses and doubles the number of bytes summed.
    // Eight ones become 1, 2, 2, 2, 2, 2, 2, 2, then 1, 2, 3, 4, 4, 4, 4, 4, then 1 to 8. The
    // 64-bit shifts do not cross the middle of the register, which keeps the two rows apart.
    x = _mm_add_epi8(x, _mm_slli_epi64(x, 8));
    x = _mm_add_epi8(x, _mm_slli_epi64(x, 16));
    return _mm_add_epi8(x, _mm_slli_epi64(x, 32));
}

// Running sums over all 16 bytes.
__m128i PrefixSum128(__m128i x) {
    // These shifts act on the whole register and do carry bytes from the lower half to the upper,
    // so four doublings (1, 2, 4, 8) cover all 16 bytes.
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    return _mm_add_epi8(x, _mm_slli_si128(x, 8));
}

// Integrates one plane horizontally and also updates its s column bytes, so the caller must not
// save the column again. The three paths differ in speed, not in result. The 16-byte path relies
// on s being a power of two, which makes it a multiple of 16.
void IntegrateRows(std::uint8_t* plane, std::uint32_t s, std::uint8_t* column) {
    if (s == 8) {
        // two rows per register
        for (std::uint32_t y = 0; y < 8; y += 2) {
            std::uint8_t* line = plane + y * 8;
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
            x = PrefixSum64(x);
            // Adding the start value to every byte of a finished running sum equals starting the
            // sum from it. The low half is filled with the start of row y, the high half with that
            // of row y + 1.
            const __m128i start =
                _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(column[y])),
                                   _mm_set1_epi8(static_cast<char>(column[y + 1])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_add_epi8(x, start));
            // Read back after the store: bytes 7 and 15 are the last values of the two rows. The
            // old column values are already in `start`, so they can be overwritten.
            column[y] = line[7];
            column[y + 1] = line[15];
        }
    } else if (s >= 16) {
        // 16-byte pieces, carrying the running sum between them
        for (std::uint32_t y = 0; y < s; ++y) {
            std::uint8_t* line = plane + y * s;
            std::uint8_t carry = column[y];
            for (std::uint32_t x0 = 0; x0 < s; x0 += 16) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x0));
                // The running sum of a piece starts from zero, so the end of the previous piece is
                // added to all its bytes. With s = 32, column value 10 and a row of ones, the
                // first piece becomes 11 to 26, the carry is 26, and the second piece becomes 27
                // to 42, which leaves 42 in the column.
                x = _mm_add_epi8(PrefixSum128(x), _mm_set1_epi8(static_cast<char>(carry)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x0), x);
                carry = line[x0 + 15];
            }
            column[y] = carry;
        }
    } else {
        // tail: blocks of 2 x 2 and 4 x 4
        for (std::uint32_t y = 0; y < s; ++y) {
            std::uint8_t* line = plane + y * s;
            std::uint8_t sum = column[y];
            for (std::uint32_t x = 0; x < s; ++x) {
                sum = static_cast<std::uint8_t>(sum + line[x]);
                line[x] = sum;
            }
            // After the loop `sum` equals the row's last byte, the same value the other two paths
            // store.
            column[y] = sum;
        }
    }
}

// Integrates one plane downwards from `row` and leaves its last row there. It must run after the
// column bytes of the plane have been taken, since it overwrites the values they come from.
void IntegrateColumns(std::uint8_t* plane, std::uint32_t s, std::uint8_t* row) {
    if (s == 8) {
        __m128i above = Load8(row);
        for (std::uint32_t y = 0; y < 8; ++y) {
            // The register holds the finished row above, so the sum is both what gets stored and
            // what the next row needs. After y = 7 it is the last row and goes straight to the row
            // buffer.
            above = _mm_add_epi8(Load8(plane + y * 8), above);
            Store8(plane + y * 8, above);
        }
        Store8(row, above);
    } else if (s >= 16) {
        // The plane is handled in vertical strips 16 bytes wide, each walked from top to bottom
        // with its own running sum. Columns do not affect each other, so a strip can read and
        // replace its 16 bytes of the row buffer independently: one strip for s = 16, sixteen for
        // s = 256.
        for (std::uint32_t x0 = 0; x0 < s; x0 += 16) {
            __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x0));
            for (std::uint32_t y = 0; y < s; ++y) {
                std::uint8_t* p = plane + y * s + x0;
                above = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), above);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), above);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x0), above);
        }
    } else {
        // tail: blocks of 2 x 2 and 4 x 4
        const std::uint8_t* above = row;
        for (std::uint32_t y = 0; y < s; ++y) {
            std::uint8_t* line = plane + y * s;
            for (std::uint32_t x = 0; x < s; ++x) {
                line[x] = static_cast<std::uint8_t>(line[x] + above[x]);
            }
            // `above` leaves the row buffer after the first row and then points into the plane, so
            // the buffer is free to be overwritten once the loop ends.
            above = line;
        }
        std::memcpy(row, plane + (s - 1) * s, s);
    }
}

} // namespace

// Keeps the step order and the edge-buffer rules of ReconstructBlockPlain, so either one can
// continue from the buffers the other left. A change to the arithmetic or to the operation-code
// cases has to be made in both.
void ReconstructBlockSse(std::uint8_t* planes, std::uint32_t channels, std::uint32_t s,
                         std::uint32_t op, std::uint8_t* column, std::uint8_t* row) {
    const std::uint32_t area = s * s;
    std::uint8_t* p0 = planes;
    std::uint8_t* p1 = planes + area;
    // As in the plain twin, planes 1 and 2 are touched only when the low nibble selects a channel
    // step, which therefore needs three planes.
    std::uint8_t* p2 = planes + 2 * area;
    // channel step
    switch (op & 0x0F) {
    case 5:
        AddPlane(p1, p0, area);
        break;
    case 6:
        AddPlane(p2, p0, area);
        break;
    case 7:
        AddPlane(p1, p0, area);
        AddPlane(p2, p0, area);
        break;
    case 9:
        AddPlane(p0, p1, area);
        break;
    case 10:
        AddPlane(p2, p1, area);
        break;
    // P1 is the source for both additions and stays unchanged, so P0 and P2 receive the same
    // bytes.
    case 11:
        AddPlane(p0, p1, area);
        AddPlane(p2, p1, area);
        break;
    case 13:
        AddPlane(p0, p2, area);
        break;
    case 14:
        AddPlane(p1, p2, area);
        break;
    case 15:
        AddPlane(p0, p2, area);
        AddPlane(p1, p2, area);
        break;
    default:
        break;
    }
    // horizontal step, then the column buffer takes every row's last value
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::uint8_t* plane = planes + c * area;
        if ((op & 0x40) != 0) {
            IntegrateRows(plane, s, column + c * s);
        } else {
            for (std::uint32_t y = 0; y < s; ++y) {
                // Without horizontal integration the last byte of every row is still saved, as the
                // starting value for a later block that has bit 6 set. IntegrateRows does this
                // itself in the other branch.
                column[c * s + y] = plane[y * s + s - 1];
            }
        }
    }
    // vertical step, then the row buffer takes every plane's last row
    for (std::uint32_t c = 0; c < channels; ++c) {
        // A separate loop over the planes, run when all column bytes are saved. Each plane uses
        // its own s bytes of the row buffer.
        IntegrateColumns(planes + c * area, s, row + c * s);
    }
}

void RestoreStore8Sse(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
                      std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height; ++y) {
        // The signed offset lets a negative stride walk upwards. Only `width` bytes are written,
        // so a block cut at the picture's edge does not spill over.
        std::memcpy(destination + static_cast<std::ptrdiff_t>(y) * stride, planes + y * s, width);
    }
}

void RestoreStore16Sse(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
                       std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t area = s * s;
    const __m128i zero = _mm_setzero_si128();
    const __m128i blue = _mm_set1_epi16(0x1F);
    const __m128i green = _mm_set1_epi16(0x3E0);
    // The masks work on 16-bit lanes and also remove what the shifts push too high: a P2 byte of
    // 0xFF shifted by 10 leaves 0xFC00 in its lane, and the mask makes it 0x7C00, so bit 15 stays
    // clear.
    const __m128i red = _mm_set1_epi16(0x7C00);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* p = planes + y * s;
        std::uint32_t x = 0;
        // Runs only while 8 whole pixels remain, so neither the 8-byte loads nor the 16-byte store
        // passes `width`. As `width` is at most s, blocks of 2 x 2 and 4 x 4 go entirely through
        // the tail.
        for (; x + 8 <= width; x += 8) {
            // Interleaving with zero widens each byte to a 16-bit lane, giving the shifts below
            // room to move bits above bit 7.
            const __m128i b = _mm_unpacklo_epi8(Load8(p + x), zero);
            const __m128i g = _mm_unpacklo_epi8(Load8(p + area + x), zero);
            const __m128i r = _mm_unpacklo_epi8(Load8(p + 2 * area + x), zero);
            const __m128i v = _mm_or_si128(_mm_and_si128(b, blue),
                                           _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 5), green),
                                                        _mm_and_si128(_mm_slli_epi16(r, 10), red)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), v);
        }
        // tail: the pixels of a cut block that do not fill 8
        for (; x < width; ++x) {
            const std::uint32_t v = (p[x] & 0x1Fu) | ((p[area + x] << 5) & 0x3E0u) |
                                    ((p[2 * area + x] << 10) & 0x7C00u);
            // Low byte first, matching the byte order in which the vector store writes its lanes.
            d[2 * x] = static_cast<std::uint8_t>(v);
            d[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

namespace {

// One value fixes pixel size, plane count and store or add together. As a template argument it
// lets Restore settle these choices at compile time instead of per pixel.
enum class Mode { Store24, Add24, Store32Rgb, Add32Rgb, Store32Rgba, Add32Rgba };

// Eight pixels as two registers of B, G, R, A dwords (A = 0 for three planes).
template <Mode kMode>
void Interleave(const std::uint8_t* p, std::uint32_t area, __m128i* lo, __m128i* hi) {
    // Interleaving bytes gives B0 G0 B1 G1 and so on here, and R0 A0 R1 A1 in `ra`. Interleaving
    // those as 16-bit units then yields B0 G0 R0 A0, with pixels 0 to 3 in `lo` and 4 to 7 in
    // `hi`.
    const __m128i bg = _mm_unpacklo_epi8(Load8(p), Load8(p + area));
    const bool alpha = kMode == Mode::Store32Rgba || kMode == Mode::Add32Rgba;
    // The fourth plane is loaded only in the RGBA modes, since a three-channel block does not hold
    // one. The zero used otherwise is what the callers rely on to leave byte 3 alone.
    const __m128i a = alpha ? Load8(p + 3 * area) : _mm_setzero_si128();
    const __m128i ra = _mm_unpacklo_epi8(Load8(p + 2 * area), a);
    *lo = _mm_unpacklo_epi16(bg, ra);
    *hi = _mm_unpackhi_epi16(bg, ra);
}

template <Mode kMode>
void Restore(std::uint8_t* destination, std::int32_t stride, const std::uint8_t* planes,
             std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    constexpr bool kAdd =
        kMode == Mode::Add24 || kMode == Mode::Add32Rgb || kMode == Mode::Add32Rgba;
    constexpr bool k24 = kMode == Mode::Store24 || kMode == Mode::Add24;
    constexpr std::uint32_t kPlanes =
        (kMode == Mode::Store32Rgba || kMode == Mode::Add32Rgba) ? 4 : 3;
    constexpr std::uint32_t kPixelBytes = k24 ? 3 : 4;
    const std::uint32_t area = s * s;
    // Selects the top byte of each dword, which on this little-endian platform is byte 3 of the
    // pixel in memory.
    const __m128i keepAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* d = destination + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* p = planes + y * s;
        std::uint32_t x = 0;
        // A width of 13 takes one pass here for 8 pixels and leaves 5 to the tail.
        for (; x + 8 <= width; x += 8) {
            __m128i lo;
            __m128i hi;
            Interleave<kMode>(p + x, area, &lo, &hi);
            if constexpr (k24) {
                // Two B, G, R, 0 pixels per 64-bit lane become 6 packed bytes; the
                // four 6-byte groups are assembled in a local block of 24 bytes.
                alignas(16) std::uint8_t packed[32];
                std::uint64_t pairs[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), lo);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 2), hi);
                for (std::uint32_t i = 0; i < 4; ++i) {
                    const std::uint64_t q = pairs[i];
                    // In memory order q holds B0 G0 R0 0 B1 G1 R1 0. The first mask keeps bytes 0
                    // to 2, while the shift by 8 moves bytes 4 to 6 down to 3 to 5, closing the
                    // gap. The top two bytes of `six` are zero.
                    const std::uint64_t six = (q & 0xFFFFFFu) | ((q >> 8) & 0xFFFFFF000000u);
                    // Copies 8 bytes but advances by 6, so the next group overwrites the two spare
                    // zeros; the groups must therefore be written in ascending order. The last
                    // copy covers bytes 18 to 25, past the 24 in use, which is why the array is
                    // larger than that.
                    std::memcpy(packed + 6 * i, &six, 8);
                }
                std::uint8_t* out = d + 3 * x;
                __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(packed));
                // 16 bytes and then 8 make exactly the 24 bytes of eight pixels. A second full
                // 16-byte access would reach into pixels beyond this group, possibly beyond the
                // row.
                __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + 16));
                if constexpr (kAdd) {
                    first =
                        _mm_add_epi8(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
                    last = _mm_add_epi8(
                        last, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 16)));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), last);
            } else {
                __m128i* out = reinterpret_cast<__m128i*>(d + 4 * x);
                const __m128i old0 = _mm_loadu_si128(out);
                const __m128i old1 = _mm_loadu_si128(out + 1);
                if constexpr (kAdd) {
                    // three planes: the zero alpha lane leaves byte 3 as it is
                    _mm_storeu_si128(out, _mm_add_epi8(old0, lo));
                    // With four planes the alpha lane holds P3, so byte 3 is added to like the
                    // others, and each byte wraps on its own.
                    _mm_storeu_si128(out + 1, _mm_add_epi8(old1, hi));
                } else if constexpr (kPlanes == 3) {
                    // The old pixel is reduced to its byte 3 and the new one has zero there, so
                    // the OR merges them without either disturbing the other.
                    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(old0, keepAlpha), lo));
                    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(old1, keepAlpha), hi));
                } else {
                    // All four planes are present, so the old pixels are replaced completely.
                    _mm_storeu_si128(out, lo);
                    _mm_storeu_si128(out + 1, hi);
                }
            }
        }
        // tail: the pixels of a cut block that do not fill 8
        for (; x < width; ++x) {
            // Handles the same bytes as the vector part: with three planes in a 4-byte pixel, byte
            // 3 is skipped, which keeps its value in both store and add modes.
            for (std::uint32_t c = 0; c < kPlanes; ++c) {
                const std::uint8_t v = p[c * area + x];
                std::uint8_t& out = d[x * kPixelBytes + c];
                out = kAdd ? static_cast<std::uint8_t>(out + v) : v;
            }
        }
    }
}

} // namespace

void RestoreStore24Sse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                       std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    Restore<Mode::Store24>(d, stride, planes, s, width, height);
}

void RestoreAdd24Sse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                     std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    Restore<Mode::Add24>(d, stride, planes, s, width, height);
}

void RestoreStore32RgbSse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                          std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    // Reads three planes and keeps byte 3 of each pixel, unlike the RGBA routine, which needs a
    // fourth plane in the block and overwrites that byte.
    Restore<Mode::Store32Rgb>(d, stride, planes, s, width, height);
}

void RestoreAdd32RgbSse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                        std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    Restore<Mode::Add32Rgb>(d, stride, planes, s, width, height);
}

void RestoreStore32RgbaSse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                           std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    Restore<Mode::Store32Rgba>(d, stride, planes, s, width, height);
}

void RestoreAdd32RgbaSse(std::uint8_t* d, std::int32_t stride, const std::uint8_t* planes,
                         std::uint32_t s, std::uint32_t width, std::uint32_t height) {
    // Adds P3 to byte 3 as well, so alpha accumulates modulo 256 in the same way as the colour
    // bytes.
    Restore<Mode::Add32Rgba>(d, stride, planes, s, width, height);
}

} // namespace codec::detail
