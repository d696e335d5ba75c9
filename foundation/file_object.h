#pragma once
// KBXFileObject: the one interface of every file access. Parsers and writers take
// a KBXFileObject and work the same on an operating-system file (ERawFile) and on
// a block of memory (EMemoryFile).
//
// Every operation of the subclasses holds the object's recursive lock for its
// whole duration, so one object may be shared between threads. A sequence of
// calls (seek, then read) is atomic only when the caller holds the lock around it
// with Lock/Unlock.
#include "foundation/error.h"
#include "foundation/object.h"
#include "platform/critical_section.h"

#include <cstdint>

class KBXFileObject : public KBXObject {
    KBX_DECLARE_CLASS("KBXFileObject", KBXObject)

public:
    // Seek methods.
    enum : std::int32_t {
        kSeekBegin = 0,   // from the start
        kSeekCurrent = 1, // from the current position
        kSeekEnd = 2,     // from the end
    };

    KBXFileObject() = default;
    ~KBXFileObject() override;
    KBXFileObject(const KBXFileObject&) = delete;
    KBXFileObject& operator=(const KBXFileObject&) = delete;

    // Slot 4: a new object of the same class on the same data, owned by the caller
    // (delete it); nullptr when that fails.
    virtual KBXFileObject* Duplicate() = 0;
    // Slot 5: reads up to n bytes to `dest`; returns the bytes read (0 at the end
    // or on failure).
    virtual std::uint32_t Read(void* dest, std::uint32_t n) = 0;
    // Slot 6: writes n bytes from `src`; returns the bytes written (0 on failure).
    virtual std::uint32_t Write(const void* src, std::uint32_t n) = 0;
    // Slot 7: the length in bytes (low 32 bits).
    virtual std::uint32_t GetLength() = 0;
    // Slot 8: moves the position by a signed 32-bit distance from the start, the
    // current position or the end (kSeek*); returns the new position.
    virtual std::uint32_t Seek(std::int32_t distance, std::int32_t method) = 0;
    // Slot 9: the current position.
    virtual std::uint32_t GetPosition() = 0;
    // Slot 10: cuts the data at the current position. The base cannot: 1.
    [[nodiscard]] virtual KBXError SetEndOfFile() { return kbxErrorGeneral; }

    // The open mode; 0 when closed.
    std::uint32_t GetAccessFlags() const { return accessFlags_; }

    // Take and release the object's recursive lock around a sequence of calls.
    void Lock() { lock_.Enter(); }
    void Unlock() { lock_.Leave(); }

protected:
    std::uint32_t accessFlags_ = 0;
    platform::CriticalSection lock_;
};

// Holds a file object's lock for a scope.
class KBXFileLock {
public:
    explicit KBXFileLock(KBXFileObject& file) : file_(file) { file_.Lock(); }
    ~KBXFileLock() { file_.Unlock(); }
    KBXFileLock(const KBXFileLock&) = delete;
    KBXFileLock& operator=(const KBXFileLock&) = delete;

private:
    KBXFileObject& file_;
};
