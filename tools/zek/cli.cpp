/*
 * Turns command-line words into options and numbers, and problems into a message with an exit
 * status. Arguments sorts all words in its constructor and stops at the first mistake, so a
 * command checks ok() before it uses the words or options. Option values stay text until the
 * command interprets them, with ParseInt and ParseReal for numbers. Fail and UsageFailure return
 * the status they stand for, which lets a command report and leave in one return statement.
 */
#include "tools/zek/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zekcli {

// The defaults quoted here are plain text, so a default changed in a command has to be changed
// here as well.
const char* UsageText() {
    return "usage:\n"
           "  zek render MODEL -o OUT.png [--size WxH] [--rotate X,Y,Z] [--flags N]\n"
           "                              [--threads N] [--no-sse] [--frames N] [--x-frames]\n"
           "  zek convert IN OUT [--entropy gamma|huffman|arith] [--x-frames]\n"
           "  zek info FILE [--json] [--x-frames]\n"
           "  zek --help | --version\n"
           "\n"
           "render   opens MODEL (.mdf, .txt, .x) as the viewer does and writes one frame\n"
           "         of its default view as PNG. --size: drawing area (640x480).\n"
           "         --rotate: turns about x, then y, then z, in degrees, as object\n"
           "         rotation drags do. --flags: rendering flags (3: bit 0 edge\n"
           "         antialiasing, bit 1 texture smoothing). --threads: 0 automatic,\n"
           "         1 one thread, 2 two threads. --no-sse: plain routines only.\n"
           "         --frames N: renders N frames and prints the median ms per frame.\n"
           "convert  a model (.mdf, .txt, .x) into a model file (.mdf), or a picture\n"
           "         (anything the media loader reads) into .vqb, .png or .bmp.\n"
           "         --entropy: the raster image code of a .vqb (gamma).\n"
           "info     counts, textures, surfaces, bones and parts of a model, or the\n"
           "         header records and frames of a picture. --json: as JSON.\n"
           "--x-frames  also imports meshes nested in \"Frame\" objects of .x files.\n"
           "\n"
           "exit status: 0 success, 1 failure (the message on stderr), 2 bad usage.\n";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitFailure;
}

int UsageFailure(const std::string& problem) {
    std::fprintf(stderr, "zek: %s\n%s", problem.c_str(), UsageText());
    return kExitUsage;
}

Arguments::Arguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                     const std::vector<std::string>& flags) {
    auto listed = [](const std::vector<std::string>& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    for (std::size_t i = 0; i < args.size() && error_.empty(); ++i) {
        const std::string& word = args[i];
        // An empty word and a lone "-" count as positional; anything longer that starts with "-"
        // must be a listed option.
        if (word.size() < 2 || word[0] != '-') {
            positional_.push_back(word);
            continue;
        }
        if (Has(word)) {
            error_ = "option " + word + " given twice";
        } else if (listed(valued, word)) {
            if (i + 1 >= args.size()) {
                error_ = "option " + word + " needs a value";
            } else {
                // The next word is taken whatever it looks like, so a value may start with a minus
                // sign, as in "--rotate -90,0,0".
                options_.emplace_back(word, args[++i]);
            }
        } else if (listed(flags, word)) {
            // A flag is stored with an empty value, so Value() gives an empty string for it rather
            // than nothing.
            options_.emplace_back(word, std::string());
        } else {
            error_ = "unknown option " + word;
        }
    }
}

bool Arguments::Has(const std::string& option) const {
    return std::any_of(options_.begin(), options_.end(),
                       [&](const auto& o) { return o.first == option; });
}

std::optional<std::string> Arguments::Value(const std::string& option) const {
    for (const auto& o : options_) {
        if (o.first == option) {
            return o.second;
        }
    }
    return std::nullopt;
}

bool ParseInt(const std::string& text, std::int64_t* value) {
    // Without this test an empty text would pass as 0, because strtoll would stop at once on the
    // terminator.
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. "12px" stops at the "p" and is
    // refused; `value` is then left untouched.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

bool ParseReal(const std::string& text, double* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Only NaN differs from itself, so "nan" is refused here while "inf" passes.
    if (errno != 0 || *end != '\0' || v != v) {
        return false;
    }
    *value = v;
    return true;
}

} // namespace zekcli
