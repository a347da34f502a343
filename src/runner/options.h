// The command line. Without an argument the program runs its cycles in the
// working folder; a flag that asks only for a text (the version, the usage) is
// answered before anything is printed, written or started.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvane::runner {

// Exit codes of a command line that runs no cycle.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the command line could not be read
inline constexpr int kExitMisuse = 2;  // an argument not understood

// What the command line asks for.
enum class Request : std::uint8_t {
  kRun,      // no argument: the cycles
  kVersion,  // --version
  kHelp,     // --help
  kMisuse,   // anything else: the usage on standard error
};

struct Options {
  Request request = Request::kRun;
  std::string unknown;  // kMisuse: the first argument not understood
};

// Parses the arguments after the program's name. One argument not understood
// makes the whole line a misuse, whatever else it holds; otherwise the first
// of --help and --version decides. Options are matched exactly (case and all).
Options parseOptions(std::span<const std::string> arguments);

// "zarvane <version>\n".
std::string versionLine(std::string_view version);

// The usage in `lang`, ending with "\n".
std::string usageText(std::string_view lang);

// What a misuse prints on standard error: the argument (made printable) and
// the usage.
std::string misuseText(std::string_view lang, std::string_view argument);

// Reads the process's command line and answers a request that runs no cycle:
// prints the version or the usage, in the language LANG chooses, and gives the
// exit code. std::nullopt: no argument, run the cycles.
std::optional<int> answerCommandLine(int argc, char** argv, std::string_view version) noexcept;

}  // namespace zarvane::runner
