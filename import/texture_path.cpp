#include "import/texture_path.h"

#include "foundation/wide_string.h"

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The name with '/' separators, runs of separators made one (some exporters
// double every backslash).
std::string ToSlashes(const char* name) {
    std::string path;
    for (const char* p = name != nullptr ? name : ""; *p != 0; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        if (c != '/' || path.empty() || path.back() != '/') {
            path += c;
        }
    }
    return path;
}

bool HasDrive(const std::string& path) {
    return path.find(':') != std::string::npos;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// `folder` + `name`, with one separator between them.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + '/' + name;
}

// The entry of `folder` whose name equals `name` ignoring the case of A-Z, both
// taken as text (UTF-8, or Shift_JIS bytes decoded); the bytewise smallest when
// several match. Empty when none does or the folder cannot be read.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return {};
    }
    const EWideString wanted(name.c_str());
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") {
            continue;
        }
        if (EWideString(candidate.c_str()).CompareNoCase(wanted.GetText()) != 0) {
            continue;
        }
        if (best.empty() || candidate < best) {
            best = candidate;
        }
    }
    closedir(dir);
    return best;
}

// Follows `components` from `base`, each taken exactly when it exists and
// otherwise matched ignoring case. Empty when a component is not found.
std::string ResolveNoCase(std::string base, const std::vector<std::string>& components) {
    for (const std::string& component : components) {
        std::string next = Join(base, component);
        if (component != ".." && !Exists(next)) {
            const std::string match = FindNoCase(base, component);
            if (match.empty()) {
                return {};
            }
            next = Join(base, match);
        }
        base = std::move(next);
    }
    return base;
}

// The components of a '/' path, without empty ones and ".".
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

EString MakeTexturePath(const char* directory, const char* name) {
    const std::string path = ToSlashes(name);
    if (HasDrive(path) || (!path.empty() && path[0] == '/')) {
        return EString(path.c_str());
    }
    return EString(directory) + path.c_str();
}

bool FindTextureFile(const char* directory, const char* name, EString& found) {
    const std::string path = ToSlashes(name);
    const std::string folder = directory != nullptr ? directory : "";
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> components = Split(path);
    if (components.empty()) {
        return false;
    }
    if (!HasDrive(path)) {
        const std::string exact = absolute ? path : folder + path;
        if (IsRegularFile(exact)) {
            found = exact.c_str();
            return true;
        }
        const std::string matched = ResolveNoCase(absolute ? "/" : folder, components);
        if (IsRegularFile(matched)) {
            found = matched.c_str();
            return true;
        }
    }
    // Files made elsewhere usually travel with their pictures beside them.
    const std::string& last = components.back();
    std::string beside = Join(folder, last);
    if (last != ".." && !IsRegularFile(beside)) {
        const std::string match = FindNoCase(folder, last);
        beside = match.empty() ? std::string() : Join(folder, match);
    }
    if (last == ".." || !IsRegularFile(beside)) {
        return false;
    }
    found = beside.c_str();
    return true;
}
