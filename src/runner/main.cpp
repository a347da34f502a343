// zarvane: keeps the workbooks of the task file's source folders locked in their
// destination folders. Without arguments it runs until it is asked to stop;
// `zarvane --help` lists the flags.
#include <expected>
#include <string_view>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/stop_request.h"
#include "runner/catalogue.h"
#include "runner/options.h"
#include "runner/service_commands.h"
#include "runner/session.h"
#include "runner/task_check.h"

namespace {

using namespace zarvane;

int act(const runner::Options& options, std::string_view lang) {
  if (!options.folder.empty()) {
    if (Status entered = platform::enterFolder(options.folder); !entered) {
      platform::writeStderr(std::string(runner::kProgramName) + ": " + entered.error().message() + "\n");
      return runner::kExitFailed;
    }
  }
  switch (options.request) {
    case runner::Request::kCheck: {
      const runner::CheckResult checked = runner::checkTasks(lang);
      platform::writeStdout(checked.report);
      return checked.usable ? runner::kExitDone : runner::kExitFailed;
    }
    case runner::Request::kInstallService:
      return runner::installService(lang);
    case runner::Request::kUninstallService:
      return runner::uninstallService(lang);
    case runner::Request::kService:
      // Before any thread: the service manager's stop ends the pauses.
      (void)platform::catchStopRequests(platform::StopSources::kService);
      return runner::runAsService(lang);
    default:
      break;
  }
  // Before any thread starts. Without it a stop ends the process where it
  // stands, which an output written whole or not at all survives too.
  (void)platform::catchStopRequests(platform::StopSources::kConsole);
  return runner::runSession(
      {.kind = options.request == runner::Request::kOnce ? runner::SessionKind::kOnce
                                                          : runner::SessionKind::kUntilStopped,
       .lang = lang});
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepFreedHeapMemory();
  const std::expected<runner::Options, int> options = runner::readCommandLine(argc, argv, runner::kVersion);
  if (!options) return options.error();
  try {
    return act(*options, runner::chooseLanguage(platform::getEnv("LANG")));
  } catch (...) {
    // Out of memory before the work began (the cycles hold their own).
    platform::writeStderr("zarvane: out of memory\n");
    return runner::kExitFailed;
  }
}
