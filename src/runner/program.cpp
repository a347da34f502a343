#include "runner/program.h"

#include <expected>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/stop_request.h"
#include "runner/catalogue.h"
#include "runner/exit_codes.h"
#include "runner/options.h"
#include "runner/service_commands.h"
#include "runner/session.h"
#include "runner/task_check.h"

namespace zarvane::runner {
namespace {

int act(const Options& options, std::string_view lang) {
  if (!options.folder.empty()) {
    if (Status entered = platform::enterFolder(options.folder); !entered) {
      platform::writeStderr(std::string(kProgramName) + ": " + entered.error().message() + "\n");
      return kExitFailed;
    }
  }
  switch (options.request) {
    case Request::kCheck: {
      const CheckResult checked = checkTasks(lang);
      platform::writeStdout(checked.report);
      return checked.usable ? kExitDone : kExitFailed;
    }
    case Request::kInstallService: return installService(lang, options);
    case Request::kUninstallService: return uninstallService(lang);
    case Request::kService:
      // Before any thread: the service manager's stop ends the pauses.
      (void)platform::catchStopRequests(platform::StopSources::kService);
      return runAsService(lang);
    default: break;
  }
  // Before any thread starts. Without it a stop ends the process where it
  // stands, which an output written whole or not at all survives too.
  (void)platform::catchStopRequests(platform::StopSources::kConsole);
  return runSession(
      {.kind = options.request == Request::kOnce ? SessionKind::kOnce : SessionKind::kUntilStopped, .lang = lang});
}

}  // namespace

int runProgram(int argc, char** argv) {
  platform::keepFreedHeapMemory();
  const std::expected<Options, int> options = readCommandLine(argc, argv, kVersion);
  if (!options) return options.error();
  try {
    return act(*options, chosenLanguage(*options));
  } catch (...) {
    // Out of memory before the work began (the cycles hold their own).
    platform::writeStderr("zarvane: out of memory\n");
    return kExitFailed;
  }
}

}  // namespace zarvane::runner
