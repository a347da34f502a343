#include "runner/options.h"

#include "base/error.h"
#include "base/utf.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/env.h"
#include "runner/catalogue.h"

namespace zarvane::runner {

Options parseOptions(std::span<const std::string> arguments) {
  Options options;
  for (const std::string& argument : arguments) {
    Request request = Request::kMisuse;
    if (argument == "--version") request = Request::kVersion;
    if (argument == "--help") request = Request::kHelp;
    if (request == Request::kMisuse) return {.request = Request::kMisuse, .unknown = argument};
    if (options.request == Request::kRun) options.request = request;
  }
  return options;
}

std::string versionLine(std::string_view version) {
  return std::string(kProgramName) + " " + std::string(version) + "\n";
}

std::string usageText(std::string_view lang) { return std::string(lookup(lang, "usage")); }

std::string misuseText(std::string_view lang, std::string_view argument) {
  return formatMessage(lookup(lang, "unknown-option"), {kProgramName, printableLine(argument)}) + "\n\n" +
         usageText(lang);
}

std::optional<int> answerCommandLine(int argc, char** argv, std::string_view version) noexcept {
  try {
    const Result<std::vector<std::string>> arguments = platform::commandLineArguments(argc, argv);
    if (!arguments) {
      platform::writeStderr(std::string(kProgramName) + ": " + arguments.error().message() + "\n");
      return kExitFailed;
    }
    const Options options = parseOptions(*arguments);
    if (options.request == Request::kRun) return std::nullopt;
    const std::string_view lang = chooseLanguage(platform::getEnv("LANG"));
    switch (options.request) {
      case Request::kVersion:
        platform::writeStdout(versionLine(version));
        return kExitDone;
      case Request::kHelp:
        platform::writeStdout(usageText(lang));
        return kExitDone;
      default:
        platform::writeStderr(misuseText(lang, options.unknown));
        return kExitMisuse;
    }
  } catch (...) {
    // Out of memory with a few short strings: nothing else can be done.
    platform::writeStderr("zarvane: out of memory\n");
    return kExitFailed;
  }
}

}  // namespace zarvane::runner
