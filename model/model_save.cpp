// Saving a model over an existing file without losing it when the writer fails.
#include "foundation/memory_file.h"
#include "foundation/raw_file.h"
#include "foundation/string.h"
#include "model/model_file.h"
#include "model/polygon_model.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a new empty file beside `path` with a unique name; its path goes to
// `temporary`. False when the folder refuses it.
bool MakeTemporaryBeside(const char* path, std::string& temporary) {
    temporary = std::string(path) + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        return false;
    }
    // The new file takes the old one's permissions, or the usual ones for a new
    // file, rather than the private mode of a temporary file.
    struct stat status;
    mode_t mode;
    if (stat(path, &status) == 0) {
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(descriptor, mode);
    close(descriptor);
    return true;
}

// Writes all `n` bytes to a new file at `path`; false when any byte does not go out.
bool WriteWholeFile(const char* path, const unsigned char* bytes, std::uint32_t n) {
    ERawFile file;
    if (file.Open(path, ERawFile::modeCreate | ERawFile::modeWrite) != kbxErrorSuccess) {
        return false;
    }
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t wrote = file.Write(bytes + done, n - done);
        if (wrote == 0) {
            return false;
        }
        done += wrote;
    }
    file.Close();
    return true;
}

} // namespace

KBXError E3DSaveModelFile(E3DPolygonModel& model, const char* path) {
    if (path == nullptr || *path == '\0') {
        return kbxErrorInvalidParameter;
    }
    // The whole file is made in memory first, so the writer's own failures (which
    // leave partial data) never reach the disk.
    EMemoryFile memory;
    if (memory.Create(0) != kbxErrorSuccess) {
        return kbxErrorGeneral;
    }
    const KBXError written = model.WriteModelFile(&memory);
    if (written != kbxErrorSuccess) {
        return written;
    }
    std::string temporary;
    if (!MakeTemporaryBeside(path, temporary)) {
        return kbxErrorGeneral;
    }
    if (!WriteWholeFile(temporary.c_str(), memory.GetData(), memory.GetLength()) ||
        std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        return kbxErrorGeneral;
    }
    return kbxErrorSuccess;
}
