// zek: renders, converts and describes models and pictures with the viewer's own
// library, for scripts and tests. The interface (commands, options, exit statuses)
// is stable: scripts outside the project call it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/processor.h"
#include "platform/user_interface.h"
#include "tools/zek/cli.h"

namespace {

constexpr char kVersionText[] = "zek (ZEKModelViewer for Linux) 0.1.0\n";

// Library questions get the answer that loses nothing (Cancel for the X importer's
// Retry/Cancel); their text goes to stderr so the user sees why.
platform::MessageAnswer AnswerOnStderr(void*, const platform::MessageRequest& request) {
    std::fprintf(stderr, "%s\n", request.text.c_str());
    return platform::SafeDefaultAnswer(request.buttons);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        return zekcli::UsageFailure("no command");
    }
    const std::string command = words.front();
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(zekcli::UsageText(), stdout);
        return zekcli::kExitSuccess;
    }
    if (command == "--version") {
        std::fputs(kVersionText, stdout);
        return zekcli::kExitSuccess;
    }

    rtwInitializeLibrary();
    platform::SetMessageHandler(AnswerOnStderr, nullptr);
    words.erase(words.begin());
    // The library stays started until the process ends, as in the viewer.
    if (command == "render") {
        return zekcli::RunRender(words);
    }
    if (command == "convert") {
        return zekcli::RunConvert(words);
    }
    if (command == "info") {
        return zekcli::RunInfo(words);
    }
    return zekcli::UsageFailure("unknown command '" + command + "'");
}
