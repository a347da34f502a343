// The command line. Without an argument the program runs its cycles in the
// working folder; a flag that asks only for a text (the version, the usage) is
// answered before anything is printed, written or started.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "runner/exit_codes.h"

namespace zarvane::runner {

// What the command line asks for.
enum class Request : std::uint8_t {
  kRun,               // no argument: the cycles until a stop
  kOnce,              // --once: one cycle, then exit
  kCheck,             // --check: the task file examined, nothing changed
  kService,           // --service: the cycles as the Windows service manager's service
  kInstallService,    // --install-service
  kUninstallService,  // --uninstall-service
  kVersion,           // --version
  kHelp,              // --help
  kMisuse,            // anything else: the usage on standard error
};

enum class Misuse : std::uint8_t {
  kNone,
  kUnknown,   // `argument` is not an option
  kNoFolder,  // --folder ends the line
  kLanguage,  // --lang ends the line, or `argument` (after it) is neither en nor zh
  kConflict,  // `argument` and `other` ask for different things
};

struct Options {
  Request request = Request::kRun;
  std::string folder = {};  // --folder: the working folder to enter first; empty: the current one
  std::string lang = {};    // --lang: "en" or "zh"; empty: not given
  Misuse misuse = Misuse::kNone;
  std::string argument = {};  // kMisuse: the argument at fault
  std::string other = {};     // kConflict: the earlier argument it conflicts with
};

// The language of the texts: --lang's, or else the one LANG chooses.
std::string_view chosenLanguage(const Options& options);

// Parses the arguments after the program's name. One argument not understood
// makes the whole line a misuse, whatever else it holds; otherwise the first
// of --help and --version decides; otherwise at most one of --once, --check,
// --service, --install-service and --uninstall-service may be given (each as
// often as one likes). "--folder FOLDER" goes with any of them; the last one
// counts. Options are matched exactly (case and all).
Options parseOptions(std::span<const std::string> arguments);

// "zarvane <version>\n".
std::string versionLine(std::string_view version);

// The usage in `lang`, ending with "\n".
std::string usageText(std::string_view lang);

// What a misuse prints on standard error: what is wrong (arguments made
// printable) and the usage.
std::string misuseText(std::string_view lang, const Options& options);

// Reads the process's command line and answers a request that needs no more
// than a text: prints the version, the usage or the misuse, in the language
// chosenLanguage gives, and gives the exit code as the unexpected value.
// Otherwise the options to act on.
std::expected<Options, int> readCommandLine(int argc, char** argv, std::string_view version) noexcept;

}  // namespace zarvane::runner
