/*
 * Wraps a POSIX descriptor as a file object and builds the absolute path it remembers. Open
 * replaces whatever was open and sets descriptor, mode and path only once the system has accepted
 * the file; the read, write and position calls then work on that descriptor and report failure
 * while it is -1. These methods run under lock_, and Open calls Close while holding it, so the
 * lock must be re-entrant.
 */
#include "foundation/raw_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenFlags(std::uint32_t mode) {
    int flags = O_CLOEXEC;
    const bool read = (mode & ERawFile::modeRead) != 0;
    const bool write = (mode & ERawFile::modeWrite) != 0;
    // With neither access bit the file opens read-only; the share bits have no effect here.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if ((mode & ERawFile::modeCreate) != 0) {
        flags |= O_CREAT | O_TRUNC;
    }
    return flags;
}

} // namespace

EString kbxGetFullPath(const char* path) {
    EString full;
    if (path == nullptr || *path == 0) {
        return full;
    }
    if (*path != '/') {
        char stack[257];
        char* cwd = getcwd(stack, sizeof(stack));
        // ERANGE means the folder's path does not fit 257 bytes with its NUL; only then is the
        // allocating call used.
        if (cwd == nullptr && errno == ERANGE) {
            cwd = get_current_dir_name();
            full = cwd;
            free(cwd); // get_current_dir_name allocates with malloc
        } else if (cwd != nullptr) {
            full = cwd;
        }
    }
    // Append the components, dropping empty ones and ".".
    const char* p = path;
    // With /home as the working folder, "a//./b/" becomes "/home/a/b", while "../c" becomes
    // "/home/../c".
    while (*p != 0) {
        while (*p == '/') {
            ++p;
        }
        const char* start = p;
        while (*p != 0 && *p != '/') {
            ++p;
        }
        const auto n = static_cast<std::uint32_t>(p - start);
        if (n == 0 || (n == 1 && *start == '.')) {
            continue;
        }
        full += '/';
        full.Append(start, n);
    }
    // A path such as "/" or "/." has no components to append.
    if (full.IsEmpty()) {
        full = "/";
    }
    return full;
}

ERawFile::~ERawFile() {
    Close();
}

KBXError ERawFile::Open(const char* path, std::uint32_t mode) {
    platform::CriticalSectionGuard guard(lock_);
    // Closing comes before the path check, so a failed Open also leaves the object closed; path_
    // keeps its earlier value.
    Close();
    if (path == nullptr || *path == 0) {
        return kbxErrorGeneral;
    }
    int fd;
    do {
        fd = ::open(path, OpenFlags(mode), 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat info {};
    // A directory can be opened read-only, so a successful open alone does not rule one out.
    if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
        // A folder is not a file to read or write.
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        return kbxErrorGeneral;
    }
    descriptor_ = fd;
    accessFlags_ = mode;
    path_ = kbxGetFullPath(path);
    // Kept as an offset because a pointer would go stale when the text moves and could not be
    // copied to a duplicate.
    fileNameOffset_ = static_cast<std::uint32_t>(path_.GetFileName() - path_.GetText());
    return kbxErrorSuccess;
}

void ERawFile::Close() {
    platform::CriticalSectionGuard guard(lock_);
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    accessFlags_ = 0;
}

KBXFileObject* ERawFile::Duplicate() {
    platform::CriticalSectionGuard guard(lock_);
    auto* copy = new ERawFile;
    if (copy == nullptr) {
        return nullptr;
    }
    copy->path_ = path_;
    copy->fileNameOffset_ = fileNameOffset_;
    copy->accessFlags_ = accessFlags_;
    if ((accessFlags_ & modeRead) != 0 && !path_.IsEmpty()) {
        // modeCreate is left out, since reopening with it would truncate the file being
        // duplicated.
        const std::uint32_t mode = modeRead | (accessFlags_ & (modeWrite | shareRead | shareWrite));
        do {
            copy->descriptor_ = ::open(path_.GetText(), OpenFlags(mode));
        } while (copy->descriptor_ < 0 && errno == EINTR);
    } else if (descriptor_ >= 0) {
        // Like an inheritable duplicate handle: shares the position.
        copy->descriptor_ = ::dup(descriptor_);
    }
    // A closed source also ends here, as its flags are 0 and its descriptor is -1.
    if (copy->descriptor_ < 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

std::uint32_t ERawFile::Read(void* dest, std::uint32_t n) {
    platform::CriticalSectionGuard guard(lock_);
    if (descriptor_ < 0) {
        return 0;
    }
    ssize_t got;
    do {
        got = ::read(descriptor_, dest, n);
    } while (got < 0 && errno == EINTR);
    // End of file and failure both come back as 0, and a short count is possible, so a caller that
    // needs all n bytes must loop.
    return got > 0 ? static_cast<std::uint32_t>(got) : 0;
}

std::uint32_t ERawFile::Write(const void* src, std::uint32_t n) {
    platform::CriticalSectionGuard guard(lock_);
    if (descriptor_ < 0) {
        return 0;
    }
    ssize_t put;
    do {
        put = ::write(descriptor_, src, n);
    } while (put < 0 && errno == EINTR);
    return put > 0 ? static_cast<std::uint32_t>(put) : 0;
}

std::uint32_t ERawFile::GetLength() {
    platform::CriticalSectionGuard guard(lock_);
    struct stat info {};
    if (descriptor_ < 0 || fstat(descriptor_, &info) != 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(info.st_size);
}

std::uint32_t ERawFile::Seek(std::int32_t distance, std::int32_t method) {
    platform::CriticalSectionGuard guard(lock_);
    const int whence = method == kSeekBegin     ? SEEK_SET
                       : method == kSeekCurrent ? SEEK_CUR
                       : method == kSeekEnd     ? SEEK_END
                                                : -1;
    // An unknown method has become -1 and is refused before lseek sees it.
    if (descriptor_ < 0 || whence < 0) {
        return 0xFFFFFFFFu;
    }
    const off_t position = ::lseek(descriptor_, distance, whence);
    return position < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
}

std::uint32_t ERawFile::GetPosition() {
    platform::CriticalSectionGuard guard(lock_);
    if (descriptor_ < 0) {
        return 0xFFFFFFFFu;
    }
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    return position < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
}

KBXError ERawFile::SetEndOfFile() {
    platform::CriticalSectionGuard guard(lock_);
    if (descriptor_ < 0) {
        return kbxErrorGeneral;
    }
    // Takes the full off_t rather than GetPosition(), whose 32-bit result would cut the file at
    // the wrong place beyond 4 GiB. A position past the end makes ftruncate extend the file with
    // zeros.
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    return position >= 0 && ::ftruncate(descriptor_, position) == 0 ? kbxErrorSuccess
                                                                    : kbxErrorGeneral;
}
