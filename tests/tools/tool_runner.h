#pragma once
// Runs the built `zek` tool as a user does and reads back what it printed and
// the PNG files it wrote.
#include <cstdint>
#include <string>
#include <vector>

namespace tooltest {

struct RunResult {
    int status = -1; // exit status, -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs zek with `args` (each passed as one word), standard input closed.
RunResult RunZek(const std::vector<std::string>& args);

// A PNG read as 8-bit RGBA rows, top first; width 0 when it cannot be read.
struct PngPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    // Pixels whose colour is not black.
    std::size_t CountLit() const;
};
PngPicture ReadPng(const std::string& path);

// A sample model made at build time.
std::string Sample(const std::string& name);

} // namespace tooltest
