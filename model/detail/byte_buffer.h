#pragma once
// A growable byte block in the global heap for building and holding record data.
// Appends report running out of memory instead of throwing.
#include "foundation/heap.h"

#include <cstdint>
#include <cstring>

namespace model_detail {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { kbxHeapFree(nullptr, data_, 0); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Makes the buffer n bytes long; new bytes are zero. False when memory runs
    // out or n would not fit 32 bits.
    bool Resize(std::uint64_t n) {
        if (n > 0xFFFFFFF0u) {
            return false;
        }
        if (n > capacity_) {
            // Grow by half again so appends stay linear.
            std::uint64_t want = n + n / 2 + 16;
            if (want > 0xFFFFFFF0u) {
                want = n;
            }
            void* block =
                data_ == nullptr
                    ? kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(want), 0)
                    : kbxHeapReallocate(nullptr, data_, static_cast<std::uint32_t>(want), 0);
            if (block == nullptr) {
                return false;
            }
            data_ = static_cast<std::uint8_t*>(block);
            capacity_ = static_cast<std::uint32_t>(want);
        }
        if (n > size_) {
            std::memset(data_ + size_, 0, static_cast<std::size_t>(n - size_));
        }
        size_ = static_cast<std::uint32_t>(n);
        return true;
    }
    bool Append(const void* bytes, std::uint32_t n) {
        const std::uint32_t at = size_;
        if (!Resize(std::uint64_t{size_} + n)) {
            return false;
        }
        if (n > 0) {
            std::memcpy(data_ + at, bytes, n);
        }
        return true;
    }
    bool AppendWord(std::uint32_t value) { return Append(&value, 4); }
    void PutWord(std::uint32_t offset, std::uint32_t value) {
        std::memcpy(data_ + offset, &value, 4);
    }
    std::uint32_t Word(std::uint32_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, data_ + offset, 4);
        return value;
    }

    std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

} // namespace model_detail
