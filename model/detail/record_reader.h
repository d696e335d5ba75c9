#pragma once
// RecordReader: reads the rest of a record through a window of bytes, so a record
// of a million small entries costs a few hundred file calls instead of several per
// entry. The window only ever holds bytes the file actually delivered; it grows
// beyond its usual size only for an entry larger than that, and then only as fast
// as the bytes arrive, so a hostile length cannot make it allocate more than about
// twice what the record really holds.
#include "foundation/file_object.h"
#include "foundation/heap.h"

#include <cstdint>
#include <cstring>

namespace model_detail {

class RecordReader {
public:
    // Reads from the file's current position; the file is borrowed. Bytes read
    // ahead are consumed from the file: a caller goes on behind the record (the
    // container's LeaveRecord), never behind the last entry taken.
    explicit RecordReader(KBXFileObject* file) : file_(file) {}
    ~RecordReader() { kbxHeapFree(nullptr, data_, 0); }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    enum class Result { kReady, kShort, kOutOfMemory };

    // Makes the next n bytes contiguous at Peek(). kShort when the file ends first
    // (what was delivered stays available), kOutOfMemory when the window cannot grow.
    Result Need(std::uint32_t n) {
        if (end_ - begin_ >= n) {
            return Result::kReady;
        }
        // Keep the unconsumed bytes, moved to the front.
        if (begin_ != 0) {
            std::memmove(data_, data_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        while (end_ < n) {
            if (end_ == capacity_ && !Grow(n)) {
                return Result::kOutOfMemory;
            }
            const std::uint32_t got = file_->Read(data_ + end_, capacity_ - end_);
            if (got == 0 || got > capacity_ - end_) {
                return Result::kShort;
            }
            end_ += got;
        }
        return Result::kReady;
    }
    // Reads a little-endian word; false when fewer than 4 bytes are left (or memory
    // ran out, which *outOfMemory tells when given).
    bool ReadWord(std::uint32_t& value, bool* outOfMemory = nullptr) {
        const Result r = Need(4);
        if (outOfMemory != nullptr) {
            *outOfMemory = r == Result::kOutOfMemory;
        }
        if (r != Result::kReady) {
            return false;
        }
        std::memcpy(&value, data_ + begin_, 4);
        Skip(4);
        return true;
    }
    // The bytes made available by Need; valid until the next Need.
    const std::uint8_t* Peek() const { return data_ + begin_; }
    // Consumes n of the bytes Need made available.
    void Skip(std::uint32_t n) {
        begin_ += n;
        consumed_ += n;
    }
    // Bytes consumed since construction (words included).
    std::uint64_t Consumed() const { return consumed_; }

private:
    // The usual window: large enough that the file calls vanish from the profile,
    // small enough to stay in the cache.
    static constexpr std::uint32_t kWindow = 256u << 10;

    // Enlarges a full window: the usual size first, then doubling, never past
    // `want` once beyond the usual size.
    bool Grow(std::uint32_t want) {
        std::uint64_t size = capacity_ == 0 ? kWindow : std::uint64_t{capacity_} * 2;
        if (size > want && want > capacity_) {
            size = want < kWindow ? kWindow : want;
        }
        if (size > 0xFFFFFFF0u) {
            size = 0xFFFFFFF0u;
        }
        if (size <= capacity_) {
            return false;
        }
        void* block = data_ == nullptr
                          ? kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(size), 0)
                          : kbxHeapReallocate(nullptr, data_, static_cast<std::uint32_t>(size), 0);
        if (block == nullptr) {
            return false;
        }
        data_ = static_cast<std::uint8_t*>(block);
        capacity_ = static_cast<std::uint32_t>(size);
        return true;
    }

    KBXFileObject* file_;
    std::uint8_t* data_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t begin_ = 0; // first unconsumed byte
    std::uint32_t end_ = 0;   // behind the last byte delivered
    std::uint64_t consumed_ = 0;
};

} // namespace model_detail
