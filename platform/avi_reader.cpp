/*
 * Walks the RIFF tree once on opening and keeps a flat list of where each frame's bytes lie, so
 * that later calls can fetch a single frame without walking again. File and memory sources differ
 * only inside State::ReadAt; the parser and the frame decoder both go through it and share its
 * bounds check. Opening builds a State, runs Parse on it and drops it again on failure, so a
 * reader is either closed or holds at least one frame. GetFrame then turns one listed chunk into a
 * bottom-up bitmap, by copying raw rows or by decoding a JPEG. It uses a scratch buffer in the
 * State, so calls on one reader must not overlap.
 */
#include "platform/avi_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/detail/picture_decoders.h"
#include "platform/imaging.h"

namespace platform {
namespace {

// RIFF chunk:  id (4 ASCII) | size u32 | data, padded to an even length
// LIST chunk:  "LIST" | size u32 | list type (4 ASCII) | chunks
// File:        "RIFF" size "AVI " { LIST "hdrl" { "avih", LIST "strl" { "strh",
//              "strf", ... } ... }, LIST "movi" { "NNdb" | "NNdc" | LIST "rec " ... },
//              "idx1" } [ "RIFF" size "AVIX" { LIST "movi" ... } ... ]
constexpr std::uint32_t FourCC(const char (&s)[5]) {
    // The casts to uint8_t keep a signed char from spreading its sign bit over the higher bytes.
    // The first letter lands in the lowest byte, which matches what Le32 reads from the file:
    // "RIFF" gives 0x46464952.
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kRiff = FourCC("RIFF");
constexpr std::uint32_t kList = FourCC("LIST");
constexpr std::uint32_t kAvi = FourCC("AVI ");
constexpr std::uint32_t kAvix = FourCC("AVIX");
constexpr std::uint32_t kHdrl = FourCC("hdrl");
constexpr std::uint32_t kStrl = FourCC("strl");
constexpr std::uint32_t kStrh = FourCC("strh");
constexpr std::uint32_t kStrf = FourCC("strf");
constexpr std::uint32_t kMovi = FourCC("movi");
constexpr std::uint32_t kRec = FourCC("rec ");
constexpr std::uint32_t kVids = FourCC("vids");
constexpr std::uint32_t kMjpg = FourCC("MJPG");
constexpr std::uint32_t kMjpgLower = FourCC("mjpg");
constexpr std::uint32_t kBiRgb = 0;

// strh: type 0 | handler 4 | flags 8 | priority 12 | language 14 | initial frames 16 |
// scale 20 | rate 24 | start 28 | length 32 | ...
constexpr std::uint32_t kStreamHeaderMin = 36;
// strf of a video stream: BITMAPINFOHEADER (40 bytes), then the palette.
//   size 0 | width 4 | height 8 | planes 12 | bit count 14 | compression 16 |
//   image size 20 | x ppm 24 | y ppm 28 | colours used 32 | colours important 36
constexpr std::uint32_t kBitmapHeaderSize = 40;

// Building the value byte by byte works at odd addresses and on hosts of either byte order.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// One entry of the frame list. The offset points past the 8-byte chunk header, and a size of 0 is
// kept in the list because it means a repeated frame.
struct FrameChunk {
    std::uint64_t offset; // of the chunk's data
    std::uint32_t size;
};

} // namespace

struct AviReader::State {
    // Owned by the State and closed with it; stays -1 for a memory source.
    int fd = -1;
    // Borrowed from the caller. A non-null value is what makes ReadAt copy from memory instead of
    // reading the file.
    const std::uint8_t* memory = nullptr;
    // Length of the whole source, taken once on opening; every read is checked against it.
    std::uint64_t size = 0;

    std::uint32_t streamIndex = 0;
    std::uint32_t compression = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // as stored: negative for rows top first
    std::int32_t bits = 0;
    // Filled only for uncompressed 8-bit streams, and copied into each frame.
    std::vector<std::uint32_t> palette;
    // One frame lasts scale / rate seconds.
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::vector<FrameChunk> frames;
    std::vector<std::uint8_t> chunk; // scratch for compressed frames

    // Also covers an OpenFile that gives up before its State is handed to the reader.
    ~State() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Reads exactly n bytes at `offset`; false when they are not all there.
    bool ReadAt(std::uint64_t offset, void* dest, std::size_t n) const {
        // Testing the offset first keeps the subtraction from wrapping, and comparing with the
        // remainder avoids an offset + n that could overflow.
        if (offset > size || n > size - offset) {
            return false;
        }
        if (memory != nullptr) {
            std::memcpy(dest, memory + offset, n);
            return true;
        }
        auto* out = static_cast<std::uint8_t*>(dest);
        while (n > 0) {
            // pread takes its own offset, so no file position is kept between calls. It may
            // deliver fewer bytes than asked for or be interrupted by a signal, hence the loop.
            const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file now ends before the size noted on opening; that counts as a
            // failure, just as a read error does.
            if (got <= 0) {
                return false;
            }
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
};

AviReader::AviReader() = default;

// The frame list grows with the file, so Parse can run out of memory. The State may then be half
// filled, and both open functions discard it on false.
bool AviReader::ParseGuarded() {
    try {
        return Parse();
    } catch (const std::bad_alloc&) {
        return false;
    }
}
AviReader::~AviReader() = default;

bool AviReader::OpenFile(const char* path) {
    // Closing comes before the argument check, so even a failed open leaves no earlier file
    // behind.
    Close();
    if (path == nullptr) {
        return false;
    }
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (state == nullptr) {
        return false;
    }
    state->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Only regular files pass: the size from fstat bounds every later read, and pread needs a
    // source that can be read at any offset. On this return the local pointer closes the
    // descriptor.
    if (state->fd < 0 || ::fstat(state->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    state->size = static_cast<std::uint64_t>(info.st_size);
    // Parse works on state_, so the State has to be handed over before it runs.
    state_ = std::move(state);
    if (!ParseGuarded()) {
        Close();
        return false;
    }
    return true;
}

bool AviReader::OpenMemory(const void* data, std::size_t size) {
    Close();
    if (data == nullptr) {
        return false;
    }
    state_.reset(new (std::nothrow) State);
    if (state_ == nullptr) {
        return false;
    }
    // Only the pointer is kept, and GetFrame reads through it long after this call returns.
    state_->memory = static_cast<const std::uint8_t*>(data);
    state_->size = size;
    if (!ParseGuarded()) {
        Close();
        return false;
    }
    return true;
}

void AviReader::Close() {
    state_.reset();
}

std::uint32_t AviReader::GetFrameCount() const {
    return state_ ? static_cast<std::uint32_t>(state_->frames.size()) : 0;
}

std::uint32_t AviReader::GetTotalTime() const {
    if (!state_ || state_->rate == 0) {
        return 0;
    }
    // At most 2^20 frames times a 32-bit scale times 1000 stays below 2^62, so the product fits.
    // For example, 300 frames with scale 1001 and rate 30000 give 10010 ms.
    const std::uint64_t ms =
        static_cast<std::uint64_t>(state_->frames.size()) * state_->scale * 1000 / state_->rate;
    return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

std::int32_t AviReader::GetFrameWidth() const {
    return state_ ? state_->width : 0;
}

std::int32_t AviReader::GetFrameHeight() const {
    return state_ ? (state_->height < 0 ? -state_->height : state_->height) : 0;
}

namespace {

// A chunk inside [at, end): its id and data range, the data cut at `end` when the
// file ends early. Every step of a walk moves on by at least the 8-byte header.
struct Chunk {
    // `size` is what can really be read, while `next` follows the stated size and may therefore
    // lie beyond the parent's end.
    std::uint32_t id = 0;
    std::uint64_t data = 0;
    std::uint64_t size = 0;
    std::uint64_t next = 0;
};

template <class ReadFn>
bool NextChunk(ReadFn&& read, std::uint64_t at, std::uint64_t end, Chunk* c) {
    std::uint8_t header[8];
    // `at` can be past `end` when the chunk before claimed more than its parent holds; this test
    // ends the walk there and keeps end - at from wrapping.
    if (at > end || end - at < 8 || !read(at, header, 8)) {
        return false;
    }
    c->id = Le32(header);
    c->data = at + 8;
    // A chunk at 100 stating 5 bytes has its data at 108 and its successor at 114, after one pad
    // byte. If the parent ends at 111, size is cut to 3 and the next call stops, since 114 lies
    // past the end.
    const std::uint64_t stated = Le32(header + 4);
    c->size = stated < end - c->data ? stated : end - c->data;
    c->next = c->data + stated + (stated & 1);
    return true;
}

} // namespace

// Works in two stages: first it notes the movie lists and reads the stream header, then it scans
// those lists for frames. The scan must wait because frame chunks are recognised by a stream
// number that only the header gives.
bool AviReader::Parse() {
    State& s = *state_;
    auto read = [&s](std::uint64_t at, void* dest, std::size_t n) { return s.ReadAt(at, dest, n); };
    std::uint8_t head[12];
    if (!s.ReadAt(0, head, 12) || Le32(head) != kRiff || Le32(head + 8) != kAvi) {
        return false;
    }
    bool chosen = false;
    bool headerSeen = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> movies;
    // The file's RIFF lists: "AVI " first, then any "AVIX" extensions.
    for (std::uint64_t riff = 0; riff < s.size;) {
        Chunk top;
        std::uint8_t type[4];
        // The list at offset 0 must be "AVI " and later ones "AVIX". Anything else ends the walk
        // without failing, so trailing foreign data does not spoil what was found before it.
        if (!NextChunk(read, riff, s.size, &top) || top.id != kRiff || top.size < 4 ||
            !s.ReadAt(top.data, type, 4) || (Le32(type) != (riff == 0 ? kAvi : kAvix))) {
            break;
        }
        const std::uint64_t end = top.data + top.size;
        Chunk c;
        // Starting 4 bytes in skips the list type, which comes before the first child chunk. The
        // same step is taken at each nested list below.
        for (std::uint64_t at = top.data + 4; NextChunk(read, at, end, &c); at = c.next) {
            if (c.id != kList || c.size < 4 || !s.ReadAt(c.data, type, 4)) {
                continue;
            }
            if (Le32(type) == kMovi) {
                movies.emplace_back(c.data + 4, c.data + c.size);
            } else if (Le32(type) == kHdrl && !headerSeen) {
                headerSeen = true;
                // The stream lists, numbered in order; the first video stream counts.
                std::uint32_t number = 0;
                Chunk l;
                for (std::uint64_t h = c.data + 4;
                     !chosen && NextChunk(read, h, c.data + c.size, &l); h = l.next) {
                    // Skipping here also skips the increment of `number`, so padding or other
                    // chunks between the stream lists do not shift the stream numbers.
                    if (l.id != kList || l.size < 4 || !s.ReadAt(l.data, type, 4) ||
                        Le32(type) != kStrl) {
                        continue;
                    }
                    std::uint8_t strh[kStreamHeaderMin] = {};
                    bool video = false;
                    Chunk f;
                    Chunk format{};
                    // Both chunks are gathered before either is judged, so their order within the
                    // stream list does not matter.
                    for (std::uint64_t k = l.data + 4; NextChunk(read, k, l.data + l.size, &f);
                         k = f.next) {
                        if (f.id == kStrh && f.size >= kStreamHeaderMin &&
                            s.ReadAt(f.data, strh, kStreamHeaderMin)) {
                            video = Le32(strh) == kVids;
                        } else if (f.id == kStrf) {
                            format = f;
                        }
                    }
                    if (video) {
                        // Only the first video stream is ever tried.
                        if (format.size < kBitmapHeaderSize) {
                            return false;
                        }
                        std::uint8_t bih[kBitmapHeaderSize];
                        if (!s.ReadAt(format.data, bih, kBitmapHeaderSize)) {
                            return false;
                        }
                        // The palette starts after the header's own stated length, which may
                        // exceed 40. The check below keeps that length inside the chunk, so the
                        // later format.size - headerSize cannot wrap.
                        const std::uint32_t headerSize = Le32(bih);
                        s.width = static_cast<std::int32_t>(Le32(bih + 4));
                        s.height = static_cast<std::int32_t>(Le32(bih + 8));
                        s.bits = Le16(bih + 14);
                        s.compression = Le32(bih + 16);
                        const std::uint32_t used = Le32(bih + 32);
                        // Widening before the negation matters: the lowest 32-bit value has no
                        // positive counterpart in 32 bits.
                        const std::uint64_t rows =
                            s.height < 0 ? -static_cast<std::int64_t>(s.height) : s.height;
                        if (headerSize < kBitmapHeaderSize || headerSize > format.size ||
                            s.width <= 0 || s.height == 0 ||
                            !detail::PictureSizeAllowed(static_cast<std::uint64_t>(s.width),
                                                        rows)) {
                            return false;
                        }
                        if (s.compression == kBiRgb) {
                            if (s.bits != 8 && s.bits != 16 && s.bits != 24 && s.bits != 32) {
                                return false;
                            }
                        } else if (s.compression != kMjpg && s.compression != kMjpgLower) {
                            return false;
                        }
                        if (s.compression == kBiRgb && s.bits == 8) {
                            if (used > 256) {
                                return false;
                            }
                            // Zero colours used stands for the full table of 256, which takes 1024
                            // bytes.
                            const std::uint32_t entries = used != 0 ? used : 256;
                            if (format.size - headerSize < entries * 4u) {
                                return false;
                            }
                            s.palette.resize(entries);
                            std::vector<std::uint8_t> bytes(entries * 4u);
                            if (!s.ReadAt(format.data + headerSize, bytes.data(), bytes.size())) {
                                return false;
                            }
                            for (std::uint32_t i = 0; i < entries; ++i) {
                                // The fourth byte of an entry is cleared whatever the file holds,
                                // leaving 0x00RRGGBB.
                                s.palette[i] = Le32(bytes.data() + i * 4) & 0x00FFFFFFu;
                            }
                        }
                        s.streamIndex = number;
                        s.scale = Le32(strh + 20);
                        s.rate = Le32(strh + 24);
                        chosen = true;
                    }
                    ++number;
                }
            }
        }
        riff = top.next;
    }
    // Chunk ids have room for two decimal digits, so a higher stream number could not be matched.
    if (!chosen || s.streamIndex > 99) {
        return false;
    }
    // Stream 3 gives '0' and '3', so its chunks are "03db" or "03dc".
    const std::uint8_t tens = static_cast<std::uint8_t>('0' + s.streamIndex / 10);
    const std::uint8_t units = static_cast<std::uint8_t>('0' + s.streamIndex % 10);
    for (const auto& [begin, end] : movies) {
        Chunk c;
        std::uint8_t type[4];
        for (std::uint64_t at = begin; NextChunk(read, at, end, &c); at = c.next) {
            if (c.id == kList) {
                // Records ('rec ') group chunks; their chunks are walked in place.
                if (c.size >= 4 && s.ReadAt(c.data, type, 4) && Le32(type) == kRec) {
                    // Moving to just behind the list type steps into the record without recursion:
                    // with data at 1008 the walk goes on at 1012. After the record's last chunk it
                    // arrives at whatever follows the record.
                    c.next = c.data + 4;
                }
                continue;
            }
            const std::uint8_t id[4] = {
                static_cast<std::uint8_t>(c.id), static_cast<std::uint8_t>(c.id >> 8),
                static_cast<std::uint8_t>(c.id >> 16), static_cast<std::uint8_t>(c.id >> 24)};
            if (id[0] != tens || id[1] != units || id[2] != 'd' || (id[3] != 'b' && id[3] != 'c')) {
                continue;
            }
            if (s.frames.size() >= kMaxAviFrames) {
                return false;
            }
            // The cast loses nothing, since NextChunk never gives a size above the stated 32-bit
            // one.
            s.frames.push_back(FrameChunk{c.data, static_cast<std::uint32_t>(c.size)});
        }
    }
    return !s.frames.empty();
}

bool AviReader::GetFrame(std::uint32_t index, AviFrame* frame) {
    if (!state_ || frame == nullptr || index >= state_->frames.size()) {
        return false;
    }
    State& s = *state_;
    // An empty chunk shows the frame before it again.
    std::uint32_t source = index;
    // With sizes 900, 0, 0, frame 2 is taken from chunk 0. Empty chunks at the very start have
    // nothing to repeat, so those frames fail.
    while (s.frames[source].size == 0) {
        if (source == 0) {
            return false;
        }
        --source;
    }
    const FrameChunk& chunk = s.frames[source];
    const std::uint64_t width = static_cast<std::uint64_t>(s.width);
    const std::uint64_t rows =
        static_cast<std::uint64_t>(s.height < 0 ? -static_cast<std::int64_t>(s.height) : s.height);
    *frame = AviFrame{};
    try {
        if (s.compression == kBiRgb) {
            // Rows are padded to 4 bytes: a width of 5 at 24 bits is 120 bits, and (120 + 31) / 32
            // * 4 gives 16 bytes for 15 bytes of pixels.
            const std::uint64_t stride = (width * static_cast<std::uint64_t>(s.bits) + 31) / 32 * 4;
            // Comparing before the resize ties the allocation to bytes the file really has.
            // Surplus bytes in the chunk are ignored.
            if (stride * rows > chunk.size) {
                return false;
            }
            frame->pixels.resize(stride * rows);
            if (!s.ReadAt(chunk.offset, frame->pixels.data(), frame->pixels.size())) {
                return false;
            }
            if (s.height < 0) {
                // Rows stored top first become a bottom-up bitmap.
                std::vector<std::uint8_t> swap(stride);
                // Going halfway swaps each pair once; of 5 rows, 0 and 4 then 1 and 3 change
                // places and row 2 stays.
                for (std::uint64_t y = 0; y < rows / 2; ++y) {
                    std::uint8_t* a = frame->pixels.data() + y * stride;
                    std::uint8_t* b = frame->pixels.data() + (rows - 1 - y) * stride;
                    std::memcpy(swap.data(), a, stride);
                    std::memcpy(a, b, stride);
                    std::memcpy(b, swap.data(), stride);
                }
            }
            frame->bitsPerPixel = s.bits;
            frame->stride = static_cast<std::int32_t>(stride);
            frame->palette = s.palette;
        } else {
            if (chunk.size > kMaxPictureFileBytes) {
                return false;
            }
            s.chunk.resize(chunk.size);
            detail::DecodedPicture picture;
            // The decoded size must equal the stream's, because the copy below indexes the decoded
            // pixels by the stream's width and rows.
            if (!s.ReadAt(chunk.offset, s.chunk.data(), s.chunk.size()) ||
                !detail::DecodeJpeg(s.chunk.data(), s.chunk.size(), &picture) ||
                static_cast<std::uint64_t>(picture.width) != width ||
                static_cast<std::uint64_t>(picture.height) != rows) {
                return false;
            }
            const std::uint64_t stride = (width * 24 + 31) / 32 * 4;
            // The zero fill also sets the padding at the row ends, which the copy never touches.
            frame->pixels.assign(stride * rows, 0);
            for (std::uint64_t y = 0; y < rows; ++y) {
                // The decoder delivers 4-byte pixels with the top row first. Of 3 rows, source row
                // 0 goes to output row 2, and the fourth byte of each pixel is dropped.
                const std::uint8_t* in = picture.pixels.data() + y * width * 4;
                std::uint8_t* out = frame->pixels.data() + (rows - 1 - y) * stride;
                for (std::uint64_t x = 0; x < width; ++x, in += 4, out += 3) {
                    out[0] = in[0];
                    out[1] = in[1];
                    out[2] = in[2];
                }
            }
            frame->bitsPerPixel = 24;
            frame->stride = static_cast<std::int32_t>(stride);
        }
    } catch (const std::bad_alloc&) {
        *frame = AviFrame{};
        return false;
    }
    // Set last: after a failure beyond the reset above, both sizes are still 0 even if pixels were
    // already filled.
    frame->width = s.width;
    frame->height = static_cast<std::int32_t>(rows);
    return true;
}

} // namespace platform
