/*
 * Carries out the three service commands and turns the platform's answer into one line of text and
 * an exit code. Installing and removing hand their answer straight to tell, which picks the output
 * stream. Running as a service works differently: the session runs as a callback inside the
 * platform call and its exit code is the result, so tell is used there only for an answer other
 * than kDone.
 */
#include "runner/service_commands.h"

#include "base/utf.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/stop_request.h"
#include "runner/catalogue.h"
#include "runner/exit_codes.h"
#include "runner/session.h"

namespace zarvane::runner {
namespace {

// Prints the answer's text where it belongs and gives the exit code.
int tell(std::string_view lang, std::string_view flag, const Result<platform::ServiceAnswer>& answer,
         std::string_view folder) {
  const bool done = answer && *answer == platform::ServiceAnswer::kDone;
  const std::string text = serviceAnswerText(lang, flag, answer, folder) + "\n";
  if (done) {
    platform::writeStdout(text);
    return kExitDone;
  }
  platform::writeStderr(text);
  return kExitFailed;
}

}  // namespace

// An error is settled first, because only a Result that holds a value may be dereferenced by the
// switch. The text comes without a line end; tell adds it.
std::string serviceAnswerText(std::string_view lang, std::string_view flag,
                              const Result<platform::ServiceAnswer>& answer, std::string_view folder) {
  if (!answer) return std::string(kProgramName) + ": " + std::string(flag) + ": " + answer.error().message();
  const std::string shownFolder = printableLine(folder);
  auto say = [&](std::string_view key, std::initializer_list<std::string_view> args) {
    return formatMessage(lookup(lang, key), args);
  };
  switch (*answer) {
    case platform::ServiceAnswer::kDone:
      return flag == "--uninstall-service" ? say("service-removed", {kServiceName})
                                           : say("service-installed", {kServiceName, shownFolder, kServiceName});
    case platform::ServiceAnswer::kNotOnThisSystem: return say("service-unsupported", {kProgramName, flag});
    case platform::ServiceAnswer::kNotAdministrator: return say("service-admin", {kProgramName, flag});
    case platform::ServiceAnswer::kAlreadyInstalled: return say("service-exists", {kProgramName, kServiceName});
    case platform::ServiceAnswer::kNotInstalled: return say("service-missing", {kProgramName, kServiceName});
    case platform::ServiceAnswer::kNotServiceManager: return say("service-not-manager", {kProgramName});
  }
  return {};
}

int installService(std::string_view lang, const Options& options) {
  const std::string folder = platform::currentFolder();
  // Only the default is refused: act has already entered a folder given with --folder, so one
  // named there is accepted even if it is the system's.
  if (options.folder.empty() && platform::isSystemFolder(folder)) {
    platform::writeStderr(formatMessage(lookup(lang, "service-system-folder"), {kProgramName, printableLine(folder)}) +
                          "\n");
    return kExitFailed;
  }
  platform::ServiceDefinition definition{
      .name = std::string(kServiceName),
      .description = formatMessage(lookup(lang, "service-description"), {printableLine(folder)}),
      .folder = folder};
  // Stored only if given; otherwise LANG decides the language when the service starts.
  if (!options.lang.empty()) definition.arguments = {"--lang", options.lang};
  return tell(lang, "--install-service", platform::installService(definition), folder);
}

int uninstallService(std::string_view lang) {
  return tell(lang, "--uninstall-service", platform::uninstallService(kServiceName), {});
}

int runAsService(std::string_view lang) {
  int exitCode = kExitDone;
  platform::SystemEventLog events(kServiceName);
  // Holds a reference to events, which must therefore outlive the session that reports through it.
  const auto report = [&events](Severity severity, std::string_view text) { events.report(severity, text); };
  const Result<platform::ServiceAnswer> answer =
      platform::runService(kServiceName, [&](const platform::ServiceStarted& started) {
        // started is passed on, not called here: runSession calls it once past the lock, and not
        // at all if another program holds the folder.
        exitCode = runSession({.kind = SessionKind::kService, .lang = lang, .started = started, .systemLog = report});
        return exitCode;
      });
  if (answer && *answer == platform::ServiceAnswer::kDone) return exitCode;
  return tell(lang, "--service", answer, {});
}

}  // namespace zarvane::runner
