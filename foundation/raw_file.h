#pragma once
// ERawFile: a KBXFileObject on an operating-system file (a POSIX descriptor).
#include "foundation/file_object.h"
#include "foundation/string.h"

#include <cstdint>

class ERawFile : public KBXFileObject {
    KBX_DECLARE_CLASS("ERawFile", KBXFileObject)

public:
    // Open mode bits (the access flags of an open file).
    enum : std::uint32_t {
        modeCreate = 0x01, // create, replacing an existing file; without it the file must exist
        modeRead = 0x02,   // read access
        modeWrite = 0x04,  // write access
        shareRead = 0x10,  // others may read (POSIX files are always shared)
        shareWrite = 0x20, // others may write (POSIX files are always shared)
    };

    ERawFile() = default;
    // Closes the file.
    ~ERawFile() override;

    // Closes any open file, then opens `path` with the mode bits. Returns 0, or 1
    // (flags 0, closed) when the file cannot be opened or is a directory. The
    // full path and its file-name part are kept.
    [[nodiscard]] KBXError Open(const char* path, std::uint32_t mode);
    // Closes the descriptor if one is open; the access flags become 0.
    void Close();

    // A new ERawFile on the same file: reopened by path (with its own position)
    // when this one was opened for reading, else on a duplicate of the descriptor
    // (sharing the position). nullptr when that fails. The caller owns it.
    KBXFileObject* Duplicate() override;
    // One read(2) or write(2) (retried only when interrupted); the bytes the
    // system reports, 0 on failure or when closed.
    std::uint32_t Read(void* dest, std::uint32_t n) override;
    std::uint32_t Write(const void* src, std::uint32_t n) override;
    // The file size (low 32 bits), 0 when closed.
    std::uint32_t GetLength() override;
    // Moves the position; returns it (low 32 bits), or 0xFFFFFFFF on failure.
    std::uint32_t Seek(std::int32_t distance, std::int32_t method) override;
    std::uint32_t GetPosition() override;
    // Cuts the file at the position: 0, or 1 on failure.
    [[nodiscard]] KBXError SetEndOfFile() override;

    bool IsOpen() const { return descriptor_ >= 0; }
    // The absolute path given to the last successful Open (empty before).
    const EString& GetPath() const { return path_; }
    // The file-name part of that path (inside GetPath()).
    const char* GetFileName() const { return path_.GetText() + fileNameOffset_; }

private:
    int descriptor_ = -1;
    EString path_;
    std::uint32_t fileNameOffset_ = 0;
};

// The absolute form of a path: a relative path is put behind the working folder,
// "." components and repeated '/' are dropped. ".." stays (the system resolves it
// through links correctly), so the result always names the same file.
EString kbxGetFullPath(const char* path);
