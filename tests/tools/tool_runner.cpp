/*
 * Runs the tool through the shell, returns its exit status and output, and decodes the PNG files
 * it leaves. RunZek quotes each argument, sends both output streams to files in a temporary folder
 * and reads them before the folder goes. ReadPng turns a picture into RGBA bytes, which CountLit
 * scans.
 */
#include "tests/tools/tool_runner.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/picture_files.h"

namespace tooltest {
namespace {

std::string Quote(const std::string& word) {
    std::string q = "'";
    for (const char c : word) {
        // A quote cannot stand inside single quotes, so close, escape and reopen: it's becomes
        // 'it'\''s'.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

RunResult RunZek(const std::vector<std::string>& args) {
    zektest::TempDir dir;
    std::string command = Quote(ZEK_TOOL_PATH);
    for (const std::string& a : args) {
        command += " " + Quote(a);
    }
    command += " </dev/null >" + Quote(dir.Path("out")) + " 2>" + Quote(dir.Path("err"));
    const int raw = std::system(command.c_str());
    RunResult r;
    // Only a normal exit of the shell sets the status; otherwise it stays -1.
    if (raw != -1 && WIFEXITED(raw)) {
        r.status = WEXITSTATUS(raw);
    }
    r.out = Slurp(dir.Path("out"));
    r.err = Slurp(dir.Path("err"));
    return r;
}

std::size_t PngPicture::CountLit() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Alpha is ignored: opaque black counts as unlit.
        n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 ? 1 : 0;
    }
    return n;
}

PngPicture ReadPng(const std::string& path) {
    PngPicture p;
    png_image image{};
    // libpng requires the version to be set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return p;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return p;
    }
    p.width = image.width;
    p.height = image.height;
    p.rgba = std::move(pixels);
    return p;
}

std::string Sample(const std::string& name) {
    return std::string(ZEK_SAMPLES_DIR) + "/" + name;
}

} // namespace tooltest
