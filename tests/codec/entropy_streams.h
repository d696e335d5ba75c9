#pragma once
// Byte sources and sinks for the entropy context tests, and bit strings written as
// text ("1 01 00": blanks are ignored).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace codectest {

// Packs a bit string into bytes, most significant bit first, zero-padded.
inline std::vector<std::uint8_t> BitsToBytes(const std::string& bits) {
    std::vector<std::uint8_t> out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') {
            continue;
        }
        if (n % 8 == 0) {
            out.push_back(0);
        }
        if (c == '1') {
            out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        }
        ++n;
    }
    return out;
}

// The first `count` bits of `bytes` as a string of '0' and '1'.
inline std::string BytesToBits(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count && i / 8 < bytes.size(); ++i) {
        s += ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
    }
    return s;
}

inline std::string StripBlanks(const std::string& bits) {
    std::string s;
    for (char c : bits) {
        if (c == '0' || c == '1') {
            s += c;
        }
    }
    return s;
}

// A read source over a byte block, handing out at most `chunk` bytes per call. The
// block is copied into its own exact-size heap allocation, so a read past its end
// shows under AddressSanitizer.
class ByteSource {
public:
    explicit ByteSource(const std::vector<std::uint8_t>& bytes, std::uint32_t chunk = 0xFFFFFFFF)
        : data_(new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]), size_(bytes.size()),
          chunk_(chunk) {
        if (!bytes.empty()) {
            std::memcpy(data_, bytes.data(), bytes.size());
        }
    }
    ~ByteSource() { delete[] data_; }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    static std::uint32_t Read(void* user, void* buffer, std::uint32_t size) {
        auto* self = static_cast<ByteSource*>(user);
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size),
                                                     static_cast<std::size_t>(self->chunk_),
                                                     self->size_ - self->position_});
        std::memcpy(buffer, self->data_ + self->position_, n);
        self->position_ += n;
        ++self->calls_;
        return static_cast<std::uint32_t>(n);
    }

    std::size_t position() const { return position_; }
    int calls() const { return calls_; }

private:
    std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    std::uint32_t chunk_;
    int calls_ = 0;
};

// A write destination collecting bytes; it takes at most `limit` bytes in all.
class ByteSink {
public:
    explicit ByteSink(std::size_t limit = SIZE_MAX) : limit_(limit) {}

    static std::uint32_t Write(void* user, const void* buffer, std::uint32_t size) {
        auto* self = static_cast<ByteSink*>(user);
        const std::size_t n = std::min<std::size_t>(size, self->limit_ - self->bytes.size());
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        self->bytes.insert(self->bytes.end(), p, p + n);
        ++self->calls;
        return static_cast<std::uint32_t>(n);
    }

    std::vector<std::uint8_t> bytes;
    int calls = 0;

private:
    std::size_t limit_;
};

} // namespace codectest
