#include "runner/options.h"

#include "base/error.h"
#include "base/utf.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/env.h"
#include "runner/catalogue.h"

namespace zarvane::runner {
namespace {

struct Flag {
  std::string_view name;
  Request request;
};

constexpr Flag kFlags[] = {
    {"--once", Request::kOnce},
    {"--check", Request::kCheck},
    {"--service", Request::kService},
    {"--install-service", Request::kInstallService},
    {"--uninstall-service", Request::kUninstallService},
    {"--version", Request::kVersion},
    {"--help", Request::kHelp},
};

Options misuse(Misuse kind, std::string argument, std::string other = {}) {
  return {.request = Request::kMisuse, .misuse = kind, .argument = std::move(argument), .other = std::move(other)};
}

}  // namespace

Options parseOptions(std::span<const std::string> arguments) {
  Options options;
  std::string_view action;       // the flag that chose an action other than the run
  Request text = Request::kRun;  // the first of --help and --version
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--folder") {
      if (++i == arguments.size()) return misuse(Misuse::kNoFolder, argument);
      options.folder = arguments[i];
      continue;
    }
    if (argument == "--lang") {
      if (++i == arguments.size()) return misuse(Misuse::kLanguage, argument);
      if (arguments[i] != "en" && arguments[i] != "zh") return misuse(Misuse::kLanguage, arguments[i]);
      options.lang = arguments[i];
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& known : kFlags) {
      if (known.name == argument) flag = &known;
    }
    if (flag == nullptr) return misuse(Misuse::kUnknown, argument);
    if (flag->request == Request::kVersion || flag->request == Request::kHelp) {
      if (text == Request::kRun) text = flag->request;
      continue;
    }
    if (!action.empty() && action != flag->name) {
      // Reported unless a text request comes along.
      if (options.request != Request::kMisuse) options = misuse(Misuse::kConflict, argument, std::string(action));
      continue;
    }
    action = flag->name;
    if (options.request != Request::kMisuse) options.request = flag->request;
  }
  if (text != Request::kRun) return {.request = text, .lang = options.lang};
  return options;
}

std::string_view chosenLanguage(const Options& options) {
  return options.lang.empty() ? chooseLanguage(platform::getEnv("LANG")) : std::string_view(options.lang);
}

std::string versionLine(std::string_view version) {
  return std::string(kProgramName) + " " + std::string(version) + "\n";
}

std::string usageText(std::string_view lang) { return std::string(lookup(lang, "usage")); }

std::string misuseText(std::string_view lang, const Options& options) {
  std::string what;
  switch (options.misuse) {
    case Misuse::kNoFolder: what = formatMessage(lookup(lang, "missing-folder"), {kProgramName}); break;
    case Misuse::kLanguage: what = formatMessage(lookup(lang, "bad-lang"), {kProgramName}); break;
    case Misuse::kConflict:
      what = formatMessage(lookup(lang, "conflict"),
                           {kProgramName, printableLine(options.argument), printableLine(options.other)});
      break;
    default:
      what = formatMessage(lookup(lang, "unknown-option"), {kProgramName, printableLine(options.argument)});
      break;
  }
  return what + "\n\n" + usageText(lang);
}

std::expected<Options, int> readCommandLine(int argc, char** argv, std::string_view version) noexcept {
  try {
    const Result<std::vector<std::string>> arguments = platform::commandLineArguments(argc, argv);
    if (!arguments) {
      platform::writeStderr(std::string(kProgramName) + ": " + arguments.error().message() + "\n");
      return std::unexpected(kExitFailed);
    }
    Options options = parseOptions(*arguments);
    const std::string_view lang = chosenLanguage(options);
    switch (options.request) {
      case Request::kVersion: platform::writeStdout(versionLine(version)); return std::unexpected(kExitDone);
      case Request::kHelp: platform::writeStdout(usageText(lang)); return std::unexpected(kExitDone);
      case Request::kMisuse: platform::writeStderr(misuseText(lang, options)); return std::unexpected(kExitMisuse);
      default: return options;
    }
  } catch (...) {
    // Out of memory with a few short strings: nothing else can be done.
    platform::writeStderr("zarvane: out of memory\n");
    return std::unexpected(kExitFailed);
  }
}

}  // namespace zarvane::runner
