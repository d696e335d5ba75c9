/*
 * Bytes enter at last_ and leave at first_, the two ends of a singly linked list of chunks whose
 * held bytes start at their read offset. Writing takes two steps in order, GetWriteBuffer and then
 * CommitWrite; Write wraps both around one copy. Between calls total_ equals the sum of the
 * chunks' held counts, so code that adds or consumes bytes must change both. Peek and GetPointer
 * rearrange chunks to make bytes contiguous but keep their order and the total. first_ and last_
 * are null together when the list is empty.
 */
#include "foundation/stream_buffer.h"

#include "foundation/heap.h"

#include <cstring>

namespace {

constexpr std::uint32_t kChunkStep = 4096;

// n rounded up to a multiple of 4,096 (at least one step); 0 when that overflows.
std::uint32_t RoundUp(std::uint64_t n) {
    if (n == 0) {
        n = 1;
    }
    // 4,097 gives (4,097 + 4,095) / 4,096 = 2 steps, so 8,192. The sum is 64-bit because a request
    // above 4,294,963,200 rounds up to 2^32, which a 32-bit capacity can't hold.
    const std::uint64_t rounded = (n + kChunkStep - 1) / kChunkStep * kChunkStep;
    return rounded > UINT32_MAX ? 0 : static_cast<std::uint32_t>(rounded);
}

} // namespace

EStreamBuffer::~EStreamBuffer() {
    Clear();
}

EStreamBuffer::Chunk* EStreamBuffer::NewChunk(std::uint32_t capacity) {
    // Zero is RoundUp's overflow answer, so callers pass its result straight in and test for null
    // alone.
    if (capacity == 0) {
        return nullptr;
    }
    auto* chunk = static_cast<Chunk*>(kbxHeapAllocate(nullptr, sizeof(Chunk), 0));
    if (chunk == nullptr) {
        return nullptr;
    }
    chunk->data = static_cast<unsigned char*>(kbxHeapAllocate(nullptr, capacity, 0));
    if (chunk->data == nullptr) {
        kbxHeapFree(nullptr, chunk, 0);
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->offset = 0;
    chunk->held = 0;
    chunk->capacity = capacity;
    return chunk;
}

void EStreamBuffer::FreeChunk(Chunk* chunk) {
    if (chunk->data != nullptr) {
        kbxHeapFree(nullptr, chunk->data, 0);
    }
    kbxHeapFree(nullptr, chunk, 0);
}

bool EStreamBuffer::MakeRoom(Chunk* chunk, std::uint32_t n) {
    if (std::uint64_t{chunk->offset} + chunk->held + n <= chunk->capacity) {
        return true;
    }
    // The consumed bytes before the offset are not carried over, so the new size counts held and
    // new bytes alone: 4,000 held and 200 more make 4,200, rounded to 8,192.
    const std::uint32_t capacity = RoundUp(std::uint64_t{chunk->held} + n);
    if (capacity == 0) {
        return false;
    }
    auto* block = static_cast<unsigned char*>(kbxHeapAllocate(nullptr, capacity, 0));
    if (block == nullptr) {
        return false;
    }
    std::memcpy(block, chunk->data + chunk->offset, chunk->held);
    // The old block goes after the copy; the failure returns above leave the chunk as it was.
    kbxHeapFree(nullptr, chunk->data, 0);
    chunk->data = block;
    chunk->offset = 0;
    chunk->capacity = capacity;
    return true;
}

void EStreamBuffer::PopFront() {
    // Needs a non-empty list. total_ is not touched here: Read and Skip have already taken the
    // bytes off, and Clear sets it to 0 at the end.
    Chunk* chunk = first_;
    first_ = chunk->next;
    if (first_ == nullptr) {
        last_ = nullptr;
    }
    FreeChunk(chunk);
}

std::uint32_t EStreamBuffer::Write(const void* src, std::uint32_t n) {
    if (n == 0) {
        return 0;
    }
    void* p = GetWriteBuffer(n);
    if (p == nullptr) {
        return 0;
    }
    std::memcpy(p, src, n);
    CommitWrite(n);
    return n;
}

void* EStreamBuffer::GetWriteBuffer(std::uint32_t n) {
    // Keeps total_ within 32 bits once the n bytes are committed.
    if (std::uint64_t{total_} + n > UINT32_MAX) {
        return nullptr;
    }
    // Consumed bytes in front count as free, because the move below wins them back: capacity
    // 4,096, offset 3,000 and held 1,000 offer 3,096 bytes. Source and target may overlap, hence
    // memmove.
    if (last_ != nullptr && last_->capacity - last_->held >= n) {
        if (last_->offset != 0) {
            std::memmove(last_->data, last_->data + last_->offset, last_->held);
            last_->offset = 0;
        }
        return last_->data + last_->held;
    }
    Chunk* chunk = NewChunk(RoundUp(n));
    if (chunk == nullptr) {
        return nullptr;
    }
    // The chunk joins the list before it holds a byte, so readers must cope with a chunk whose
    // held count is 0.
    if (last_ == nullptr) {
        first_ = chunk;
    } else {
        last_->next = chunk;
    }
    last_ = chunk;
    return chunk->data;
}

void EStreamBuffer::CommitWrite(std::uint32_t n) {
    if (last_ == nullptr) {
        return;
    }
    const std::uint32_t room = last_->capacity - last_->offset - last_->held;
    if (n > room) {
        n = room;
    }
    last_->held += n;
    total_ += n;
}

std::uint32_t EStreamBuffer::Read(void* dest, std::uint32_t n) {
    auto* out = static_cast<unsigned char*>(dest);
    std::uint32_t done = 0;
    // An empty chunk yields a take of 0 and is popped, so the loop still advances.
    while (done < n && first_ != nullptr) {
        Chunk* chunk = first_;
        std::uint32_t take = chunk->held;
        if (take > n - done) {
            take = n - done;
        }
        if (out != nullptr && take != 0) {
            std::memcpy(out + done, chunk->data + chunk->offset, take);
        }
        chunk->offset += take;
        chunk->held -= take;
        total_ -= take;
        done += take;
        if (chunk->held == 0) {
            PopFront();
        }
    }
    return done;
}

const void* EStreamBuffer::Peek(std::uint32_t n, std::uint32_t* length) {
    *length = 0;
    if (total_ == 0) {
        return nullptr;
    }
    if (n == 0 || n > total_) {
        n = total_;
    }
    if (first_->held < n) {
        // Allocated before anything is consumed, so that running out of memory leaves the queue
        // untouched.
        Chunk* chunk = NewChunk(RoundUp(n));
        if (chunk == nullptr) {
            return nullptr;
        }
        // Read lowers total_ by n and frees the chunks it empties. The same bytes then return as
        // the new front chunk, and total_ is raised again below.
        Read(chunk->data, n);
        chunk->held = n;
        chunk->next = first_;
        first_ = chunk;
        // Read emptied the list, so the new chunk is both its front and its end.
        if (last_ == nullptr) {
            last_ = chunk;
        }
        total_ += n;
    }
    *length = n;
    return first_->data + first_->offset;
}

std::uint32_t EStreamBuffer::Skip(std::uint32_t n) {
    if (first_ == nullptr) {
        return 0;
    }
    // With chunks of 100 and 50 bytes, Skip(120) consumes 100 and returns 100; a caller that wants
    // more must call again.
    if (n > first_->held) {
        n = first_->held;
    }
    first_->offset += n;
    first_->held -= n;
    total_ -= n;
    if (first_->held == 0) {
        PopFront();
    }
    return n;
}

void* EStreamBuffer::GetPointer(std::uint32_t offset, std::uint32_t n) {
    if (offset >= total_ || n > total_ - offset) {
        return nullptr;
    }
    Chunk* chunk = first_;
    std::uint32_t local = offset;
    // Ends inside the list because offset is below total_. Empty chunks are passed over as well.
    while (local >= chunk->held) {
        local -= chunk->held;
        chunk = chunk->next;
    }
    if (std::uint64_t{local} + n > chunk->held) {
        // With chunks of 100 and 50 bytes, offset 90 and n 30 give local 90 and missing 20.
        // Afterwards the chunks hold 120 and 30, and total_ stays 150.
        const std::uint32_t missing = local + n - chunk->held;
        if (!MakeRoom(chunk, missing)) {
            return nullptr;
        }
        // Move the missing bytes up from the chunks behind, releasing those that
        // empty.
        std::uint32_t moved = 0;
        while (moved < missing) {
            Chunk* next = chunk->next;
            std::uint32_t take = next->held;
            if (take > missing - moved) {
                take = missing - moved;
            }
            std::memcpy(chunk->data + chunk->offset + chunk->held, next->data + next->offset, take);
            chunk->held += take;
            next->offset += take;
            next->held -= take;
            moved += take;
            // The emptied chunk is unlinked before it is freed, and last_ steps back if it pointed
            // there, or the next write would use freed memory.
            if (next->held == 0) {
                chunk->next = next->next;
                if (last_ == next) {
                    last_ = chunk;
                }
                FreeChunk(next);
            }
        }
    }
    return chunk->data + chunk->offset + local;
}

void EStreamBuffer::Clear() {
    while (first_ != nullptr) {
        PopFront();
    }
    total_ = 0;
}
