#pragma once
// EMemoryFile: a KBXFileObject on a block of memory, either its own growable
// block from the global heap or a caller's block that it only reads.
#include "foundation/file_object.h"

#include <cstdint>

class EMemoryFile : public KBXFileObject {
    KBX_DECLARE_CLASS("EMemoryFile", KBXFileObject)

public:
    // Access flags of the two kinds.
    enum : std::uint32_t {
        kFlagRead = 0x02,  // readable
        kFlagOwned = 0x04, // the block is the file's own: writable, growable, freed on close
        kOwnedFlags = 0x07,
        kAttachedFlags = 0x02,
    };
    // Growth step of an owned block.
    static constexpr std::uint32_t kGrowthStep = 4096;

    EMemoryFile() = default;
    // Closes (freeing an owned block).
    ~EMemoryFile() override;

    // Closes, then makes an empty file (length 0, position 0) on an owned block of
    // `size` bytes (flags 7). Returns 0, or 1 when memory runs out (closed).
    [[nodiscard]] KBXError Create(std::uint32_t size);
    // Closes, then reads the caller's block of `length` bytes (flags 2): position
    // 0. The block stays the caller's and must outlive the file; it is never
    // written, grown or freed.
    void Attach(const void* address, std::uint32_t length);
    // Frees an owned block; no block, flags 0.
    void Close();

    // A new EMemoryFile with its own copy of the bytes, position 0; nullptr when
    // memory runs out. The caller owns it.
    KBXFileObject* Duplicate() override;
    // Copies up to length - position bytes; returns them.
    std::uint32_t Read(void* dest, std::uint32_t n) override;
    // Owned block: writes at the position, growing the block to (end + n) rounded
    // up to 4,096 when the end passes the capacity; returns n (0 when memory runs
    // out). A caller's block is never written: 0.
    std::uint32_t Write(const void* src, std::uint32_t n) override;
    std::uint32_t GetLength() override;
    // A negative result becomes 0. Beyond the end, an owned block is extended with
    // zero bytes to that length (position kept at the end when memory runs out);
    // a caller's block keeps the position at its end.
    std::uint32_t Seek(std::int32_t distance, std::int32_t method) override;
    std::uint32_t GetPosition() override;
    // Length = position; 0.
    [[nodiscard]] KBXError SetEndOfFile() override;

    // The bytes (null when closed); valid until the next write or close.
    const unsigned char* GetData() const { return data_; }
    std::uint32_t GetCapacity() const { return capacity_; }

private:
    bool IsOwned() const { return (accessFlags_ & kFlagOwned) != 0; }
    // Grows an owned block to hold `end` bytes, to (end + extra) rounded up.
    bool Reserve(std::uint64_t end, std::uint64_t extra);

    unsigned char* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t capacity_ = 0;
};
