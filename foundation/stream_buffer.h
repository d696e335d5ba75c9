#pragma once
// EStreamBuffer: a first-in first-out byte queue made of chunks, to collect byte
// data and hand it over. Chunk blocks come from the global heap in multiples of
// 4,096 bytes. One thread at a time.
#include "foundation/object.h"

#include <cstdint>

class EStreamBuffer : public KBXObject {
    KBX_DECLARE_CLASS("EStreamBuffer", KBXObject)

public:
    EStreamBuffer() = default;
    ~EStreamBuffer() override;
    EStreamBuffer(const EStreamBuffer&) = delete;
    EStreamBuffer& operator=(const EStreamBuffer&) = delete;

    // Total bytes held.
    std::uint32_t GetLength() const { return total_; }
    // Copies n bytes to the end. Returns n, or 0 when memory runs out.
    std::uint32_t Write(const void* src, std::uint32_t n);
    // Room for n bytes at the end: the last chunk's free space when it has n free
    // bytes (its held bytes moved to the start of its block first), else a new
    // chunk of n rounded up to 4,096. Valid until the next call; nullptr when
    // memory runs out. Follow with CommitWrite.
    void* GetWriteBuffer(std::uint32_t n);
    // Adds n bytes written at GetWriteBuffer's address (never more than the last
    // chunk's block holds).
    void CommitWrite(std::uint32_t n);
    // Copies up to n bytes from the front to `dest` (null: discards them),
    // consuming them. Returns the bytes taken.
    std::uint32_t Read(void* dest, std::uint32_t n);
    // The first n bytes (0 or more than held: all) as one contiguous run, moved
    // into one new front chunk when the first chunk holds fewer. Sets *length to
    // the run's length; nullptr and 0 when nothing is held or memory runs out.
    // The bytes stay in the queue; valid until the next call.
    const void* Peek(std::uint32_t n, std::uint32_t* length);
    // Consumes n bytes of the first chunk (cut to what it holds). Returns the
    // bytes consumed.
    std::uint32_t Skip(std::uint32_t n);
    // Address of the byte at `offset` with the n bytes from it contiguous (bytes
    // of later chunks are moved up into its chunk); nullptr when fewer than n
    // bytes exist there, or memory runs out. Valid until the next call.
    void* GetPointer(std::uint32_t offset, std::uint32_t n);
    // Releases every chunk.
    void Clear();

private:
    struct Chunk {
        Chunk* next;
        unsigned char* data;
        std::uint32_t offset;   // read offset into data
        std::uint32_t held;     // bytes held from the offset
        std::uint32_t capacity; // bytes the data block holds
    };

    Chunk* NewChunk(std::uint32_t capacity);
    static void FreeChunk(Chunk* chunk);
    // Grows a chunk's block so that n more bytes fit behind its held bytes.
    static bool MakeRoom(Chunk* chunk, std::uint32_t n);
    // Unlinks and frees the first chunk.
    void PopFront();

    Chunk* first_ = nullptr;
    Chunk* last_ = nullptr;
    std::uint32_t total_ = 0;
};
