#pragma once
// Shared pieces of the `zek` command-line tool: exit statuses, the command entry
// points, the argument reader and how messages reach the user.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zekcli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1; // the system's message on stderr
inline constexpr int kExitUsage = 2;   // bad command line; usage on stderr

// The commands: `args` are the words after the command name. Each returns an exit
// status.
int RunRender(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);

// The usage text (also printed by --help).
const char* UsageText();

// Prints a failure message on stderr (one line) and returns kExitFailure.
int Fail(const std::string& message);
// Prints "zek: <problem>" and the usage on stderr and returns kExitUsage.
int UsageFailure(const std::string& problem);

// The words of a command line: positional words and options, some of which take
// the next word as their value.
class Arguments {
public:
    // `valued` lists the options that take a value, `flags` those that do not.
    // Unknown options, a valued option without its value and repeated options are
    // bad usage (error() tells which).
    Arguments(const std::vector<std::string>& args, const std::vector<std::string>& valued,
              const std::vector<std::string>& flags);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<std::string>& positional() const { return positional_; }
    bool Has(const std::string& option) const;
    // The option's value, or nothing when it was not given.
    std::optional<std::string> Value(const std::string& option) const;

private:
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> options_;
    std::string error_;
};

// Number readers for option values: false when the text is not entirely a number
// of the kind (or out of range).
bool ParseInt(const std::string& text, std::int64_t* value);
bool ParseReal(const std::string& text, double* value);

} // namespace zekcli
