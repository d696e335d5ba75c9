#include "render/scan_edges.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/heap.h"

namespace {

struct ClipVertex {
    double x;
    double y;
    double c[8]; // channels of colour word 0, then word 1
};

// Points of polygons that are clipped on the stack; the renderer's polygons are
// small, and two threads scan-converting at once should not meet in the heap.
constexpr std::size_t kLocalClipVertices = 6 * 8 + 8;

// Working storage for the clipped polygon: on the stack when it fits, else from the
// global heap.
class VertexBuffer {
public:
    explicit VertexBuffer(std::size_t n)
        : data_(n <= kLocalClipVertices
                    ? local_
                    : static_cast<ClipVertex*>(kbxHeapAllocate(
                          nullptr, static_cast<std::uint32_t>(n * sizeof(ClipVertex)), 0))) {}
    ~VertexBuffer() {
        if (data_ != local_) {
            kbxHeapFree(nullptr, data_, 0);
        }
    }
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;
    ClipVertex* get() const { return data_; }

private:
    ClipVertex local_[kLocalClipVertices];
    ClipVertex* data_;
};

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    ClipVertex r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    for (int i = 0; i < 8; ++i) {
        r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
    }
    return r;
}

// One Sutherland-Hodgman pass against the half plane (sign * coord <= sign * limit).
std::int32_t ClipSide(const ClipVertex* in, std::int32_t n, ClipVertex* out, bool useY,
                      double limit, double sign) {
    // With every point inside, the pass would copy the polygon unchanged.
    bool allInside = true;
    for (std::int32_t i = 0; i < n && allInside; ++i) {
        allInside = sign * ((useY ? in[i].y : in[i].x) - limit) <= 0;
    }
    if (allInside) {
        std::memcpy(static_cast<void*>(out), in, static_cast<std::size_t>(n) * sizeof(ClipVertex));
        return n;
    }
    std::int32_t m = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % n];
        const double da = sign * ((useY ? a.y : a.x) - limit);
        const double db = sign * ((useY ? b.y : b.x) - limit);
        const bool ina = da <= 0;
        const bool inb = db <= 0;
        if (ina) {
            out[m++] = a;
        }
        if (ina != inb) {
            out[m++] = Lerp(a, b, da / (da - db));
        }
    }
    return m;
}

constexpr int kChannels = 8;

std::int16_t SaturatingAdd(std::int16_t a, std::int16_t b) {
    const std::int32_t s = a + b;
    return static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

struct Edge {
    std::int32_t rows;
    double x;                       // in 1/65536 pixel
    double step;                    // per row
    std::int16_t colour[kChannels]; // 8.7 fixed point
    std::int16_t colourStep[kChannels];
};

struct IntVertex {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t c[kChannels];
};

void SetUpEdge(Edge& e, const IntVertex& a, const IntVertex& b) {
    const std::int32_t dy = b.y - a.y;
    e.rows = dy;
    e.x = static_cast<double>(a.x) * 65536.0;
    e.step = (static_cast<double>(b.x) * 65536.0 - e.x) / dy;
    for (int i = 0; i < kChannels; ++i) {
        e.colour[i] = static_cast<std::int16_t>(a.c[i] * 128);
        const std::int64_t diff = static_cast<std::int64_t>(b.c[i]) - a.c[i];
        // The per-row change in 2^-30 units, kept to 8.7 precision.
        e.colourStep[i] = diff == 0 ? 0 : static_cast<std::int16_t>(((diff << 30) / dy) >> 23);
    }
}

// Walks one chain to its next edge that goes down; false when the polygon ends.
bool NextEdge(Edge& e, std::int32_t& index, std::int32_t direction, std::int32_t& used,
              const IntVertex* v, std::int32_t n) {
    while (used < n) {
        const std::int32_t next = (index + direction + n) % n;
        ++used;
        if (v[next].y == v[index].y) {
            index = next; // horizontal edges make no rows
            continue;
        }
        if (v[next].y < v[index].y) {
            return false; // the chain turns upwards: it has met the other one
        }
        SetUpEdge(e, v[index], v[next]);
        index = next;
        return true;
    }
    return false;
}

void Advance(Edge& e) {
    e.x += e.step;
    for (int i = 0; i < kChannels; ++i) {
        e.colour[i] = SaturatingAdd(e.colour[i], e.colourStep[i]);
    }
}

std::uint32_t ColourWord(const Edge& e, int first) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t c = e.colour[first + i] >> 7;
        c = c < 0 ? 0 : (c > 255 ? 255 : c);
        w |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return w;
}

std::int64_t Fixed(const Edge& e) {
    return static_cast<std::int64_t>(std::floor(e.x + 0.5));
}

} // namespace

std::int32_t ScanConvertPolygon(std::uint8_t* rowBuffer, const ZEKScanVertex* points,
                                std::int32_t count, const ZEKRect& clip) {
    ZEKRowBufferHeader* header = RowBufferHeader(rowBuffer);
    header->y0 = 0;
    header->y1 = -1;
    if (count < 3 || clip.right < clip.left || clip.bottom < clip.top || count > kMaxScanVertices) {
        return 0;
    }
    // A pass keeps the inside points and adds one per crossing edge; crossings are
    // at most twice the smaller side, so a pass grows the polygon by at most half:
    // four passes stay below 1.5^4 < 6 times the points.
    const std::size_t capacity = static_cast<std::size_t>(count) * 6 + 8;
    VertexBuffer a(capacity);
    VertexBuffer b(capacity);
    if (a.get() == nullptr || b.get() == nullptr) {
        return 0;
    }
    bool inside = true;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            return 0;
        }
        const double x = points[i].x;
        const double y = points[i].y;
        inside = inside && x >= clip.left && x <= static_cast<double>(clip.right) + 1.0 &&
                 y >= clip.top && y <= static_cast<double>(clip.bottom) + 1.0;
    }
    auto* v = reinterpret_cast<IntVertex*>(b.get());
    std::int32_t n = count;
    if (inside) {
        // Nothing to clip: the points round straight to whole pixels, their colours
        // stay the bytes they are (what the clipping passes would give unchanged).
        for (std::int32_t i = 0; i < n; ++i) {
            v[i].x = static_cast<std::int32_t>(std::floor(static_cast<double>(points[i].x) + 0.5));
            v[i].y = static_cast<std::int32_t>(std::floor(static_cast<double>(points[i].y) + 0.5));
            for (int c = 0; c < 4; ++c) {
                v[i].c[c] = static_cast<std::uint8_t>(points[i].colour0 >> (8 * c));
                v[i].c[4 + c] = static_cast<std::uint8_t>(points[i].colour1 >> (8 * c));
            }
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            ClipVertex& cv = a.get()[i];
            cv.x = points[i].x;
            cv.y = points[i].y;
            for (int c = 0; c < 4; ++c) {
                cv.c[c] = (points[i].colour0 >> (8 * c)) & 0xFF;
                cv.c[4 + c] = (points[i].colour1 >> (8 * c)) & 0xFF;
            }
        }
        // Clip against pixel edges: the clip rectangle is inclusive.
        n = ClipSide(a.get(), n, b.get(), false, clip.left, -1.0);
        n = ClipSide(b.get(), n, a.get(), false, static_cast<double>(clip.right) + 1.0, 1.0);
        n = ClipSide(a.get(), n, b.get(), true, clip.top, -1.0);
        n = ClipSide(b.get(), n, a.get(), true, static_cast<double>(clip.bottom) + 1.0, 1.0);
        if (n < 3) {
            return 0;
        }
        // Whole pixel positions; the clipped values lie inside the clip's edges.
        for (std::int32_t i = 0; i < n; ++i) {
            const ClipVertex cv = a.get()[i];
            v[i].x = static_cast<std::int32_t>(std::floor(cv.x + 0.5));
            v[i].y = static_cast<std::int32_t>(std::floor(cv.y + 0.5));
            for (int c = 0; c < kChannels; ++c) {
                const double r = std::floor(cv.c[c] + 0.5);
                v[i].c[c] = static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
            }
        }
    }
    std::int32_t top = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) {
            top = i;
        }
    }
    Edge left{};
    Edge right{};
    std::int32_t leftIndex = top;
    std::int32_t rightIndex = top;
    std::int32_t used = 0;
    std::int32_t rows = 0;
    for (std::int32_t y = v[top].y; y <= clip.bottom; ++y) {
        if (left.rows == 0 && !NextEdge(left, leftIndex, 1, used, v, n)) {
            break;
        }
        if (right.rows == 0 && !NextEdge(right, rightIndex, -1, used, v, n)) {
            break;
        }
        Advance(left);
        Advance(right);
        --left.rows;
        --right.rows;
        if (y < clip.top) {
            continue;
        }
        const bool swap = Fixed(right) < Fixed(left);
        const Edge& l = swap ? right : left;
        const Edge& r = swap ? left : right;
        std::int64_t lx = Fixed(l);
        std::int64_t rx = Fixed(r);
        ZEKRowRecord rec;
        rec.leftX = static_cast<std::int32_t>(lx >> 16);
        rec.leftFraction = static_cast<std::int32_t>(lx & 0xFFFF);
        rec.rightX = static_cast<std::int32_t>(rx >> 16);
        rec.rightFraction = static_cast<std::int32_t>(rx & 0xFFFF);
        if (rec.leftX < clip.left) {
            rec.leftX = clip.left;
            rec.leftFraction = 0;
        } else if (rec.leftX > clip.right) {
            rec.leftX = clip.right;
            rec.leftFraction = 0;
        }
        if (rec.rightX > clip.right) {
            rec.rightX = clip.right;
            rec.rightFraction = 0xFFFF;
        } else if (rec.rightX < clip.left) {
            rec.rightX = clip.left;
            rec.rightFraction = 0xFFFF;
        }
        rec.leftColour0 = ColourWord(l, 0);
        rec.leftColour1 = ColourWord(l, 4);
        rec.rightColour0 = ColourWord(r, 0);
        rec.rightColour1 = ColourWord(r, 4);
        if (rows == 0) {
            header->y0 = y;
        }
        header->y1 = y;
        *RowBufferRecord(rowBuffer, y) = rec;
        ++rows;
    }
    return rows;
}
