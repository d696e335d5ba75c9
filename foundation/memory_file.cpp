/*
 * Serves file-style reads, writes and seeks from one memory block, with accessFlags_ deciding
 * whether that block may be written, grown and freed. Create and Attach both start by closing the
 * previous block, and Write and Seek obtain space through Reserve. The public operations here hold
 * lock_, and some call each other while holding it, so the lock must allow re-entry by the same
 * thread. Throughout, position_ stays at or below length_, and length_ at or below capacity_.
 */
#include "foundation/memory_file.h"

#include <algorithm>

#include "foundation/heap.h"

#include <cstring>

EMemoryFile::~EMemoryFile() {
    Close();
}

KBXError EMemoryFile::Create(std::uint32_t size) {
    platform::CriticalSectionGuard guard(lock_);
    Close();
    if (size != 0) {
        data_ = static_cast<unsigned char*>(kbxHeapAllocate(nullptr, size, 0));
        // Close has already cleared the flags, so after this failure the file is not owned and
        // Write returns 0.
        if (data_ == nullptr) {
            return kbxErrorGeneral;
        }
    }
    length_ = 0;
    position_ = 0;
    capacity_ = size;
    accessFlags_ = kOwnedFlags;
    return kbxErrorSuccess;
}

void EMemoryFile::Attach(const void* address, std::uint32_t length) {
    platform::CriticalSectionGuard guard(lock_);
    Close();
    // The block is only ever read; the cast keeps one data member for both kinds.
    data_ = static_cast<unsigned char*>(const_cast<void*>(address));
    length_ = address != nullptr ? length : 0;
    capacity_ = length_;
    position_ = 0;
    accessFlags_ = kAttachedFlags;
}

void EMemoryFile::Close() {
    platform::CriticalSectionGuard guard(lock_);
    // Ownership is read from the flags, so this test must come before they are cleared; an
    // attached block is merely dropped.
    if (IsOwned() && data_ != nullptr) {
        kbxHeapFree(nullptr, data_, 0);
    }
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    capacity_ = 0;
    accessFlags_ = 0;
}

// Called with lock_ held and only for an owned file, since it may reallocate data_. For example,
// with capacity 4096, writing 100 bytes at 4090 gives end 4190; least is the larger of 4290 and
// 6144, which rounds up to 8192.
bool EMemoryFile::Reserve(std::uint64_t end, std::uint64_t extra) {
    if (end <= capacity_) {
        return true;
    }
    if (end > UINT32_MAX) {
        return false;
    }
    // Growing by little more than each write would copy the whole block again for
    // every small record: a file written in many small pieces would cost quadratic
    // time. Growing by at least half the capacity keeps that linear.
    const std::uint64_t least = std::max<std::uint64_t>(end + extra, capacity_ + capacity_ / 2u);
    std::uint64_t want = (least + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
    if (want > UINT32_MAX) {
        // The generous size does not fit 32 bits; the exact one may.
        want = end;
    }
    const auto size = static_cast<std::uint32_t>(want);
    void* block = data_ == nullptr ? kbxHeapAllocate(nullptr, size, 0)
                                   : kbxHeapReallocate(nullptr, data_, size, 0);
    // The members change only after success, so a refused growth leaves the old block and its
    // contents in use.
    if (block == nullptr) {
        return false;
    }
    data_ = static_cast<unsigned char*>(block);
    capacity_ = size;
    return true;
}

KBXFileObject* EMemoryFile::Duplicate() {
    platform::CriticalSectionGuard guard(lock_);
    auto* copy = new EMemoryFile;
    if (copy == nullptr) {
        return nullptr;
    }
    // Writing through the copy makes it an owned, writable file even when this one is attached.
    // For an empty file both calls handle zero bytes, and Write's 0 equals length_.
    if (copy->Create(length_) != kbxErrorSuccess || copy->Write(data_, length_) != length_) {
        delete copy;
        return nullptr;
    }
    copy->position_ = 0;
    return copy;
}

std::uint32_t EMemoryFile::Read(void* dest, std::uint32_t n) {
    platform::CriticalSectionGuard guard(lock_);
    if (data_ == nullptr || position_ >= length_) {
        return 0;
    }
    // Comparing with the remainder avoids the overflow that position_ + n could have; the check
    // above keeps the subtraction from wrapping.
    if (n > length_ - position_) {
        n = length_ - position_;
    }
    std::memcpy(dest, data_ + position_, n);
    position_ += n;
    return n;
}

std::uint32_t EMemoryFile::Write(const void* src, std::uint32_t n) {
    platform::CriticalSectionGuard guard(lock_);
    if (!IsOwned() || n == 0) {
        return 0;
    }
    const std::uint64_t end = std::uint64_t{position_} + n;
    if (!Reserve(end, n)) {
        return 0;
    }
    std::memcpy(data_ + position_, src, n);
    position_ = static_cast<std::uint32_t>(end);
    // Overwriting bytes inside the file leaves its length alone.
    if (position_ > length_) {
        length_ = position_;
    }
    return n;
}

std::uint32_t EMemoryFile::GetLength() {
    platform::CriticalSectionGuard guard(lock_);
    return length_;
}

std::uint32_t EMemoryFile::Seek(std::int32_t distance, std::int32_t method) {
    platform::CriticalSectionGuard guard(lock_);
    std::int64_t target;
    switch (method) {
    case kSeekBegin:
        target = distance;
        break;
    case kSeekCurrent:
        target = std::int64_t{position_} + distance;
        break;
    case kSeekEnd:
        target = std::int64_t{length_} + distance;
        break;
    default:
        return position_;
    }
    if (target < 0) {
        target = 0;
    }
    if (target > length_) {
        // Only an owned block grows; the new bytes read as zero.
        if (IsOwned() && Reserve(static_cast<std::uint64_t>(target), 0)) {
            // The gap must be cleared because it can hold old data: SetEndOfFile shortens the file
            // without wiping what lies beyond.
            std::memset(data_ + length_, 0, static_cast<std::size_t>(target - length_));
            length_ = static_cast<std::uint32_t>(target);
        } else {
            target = length_;
        }
    }
    position_ = static_cast<std::uint32_t>(target);
    return position_;
}

std::uint32_t EMemoryFile::GetPosition() {
    platform::CriticalSectionGuard guard(lock_);
    return position_;
}

KBXError EMemoryFile::SetEndOfFile() {
    platform::CriticalSectionGuard guard(lock_);
    // Only the length drops; the block and its capacity stay, so later writes can reuse the space.
    if (position_ < length_) {
        length_ = position_;
    }
    return kbxErrorSuccess;
}
