#include "runner/session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/isolate.h"
#include "base/utf.h"
#include "locking/keys_ahead.h"
#include "locking/known_answers.h"
#include "locking/process_and_lock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/instance_lock.h"
#include "platform/stop_request.h"
#include "runner/catalogue.h"
#include "runner/event_log.h"
#include "runner/exit_codes.h"
#include "runner/status.h"
#include "runner/task_file.h"
#include "runner/watch_cycle.h"

namespace zarvane::runner {

int runSession(const SessionSettings& settings) {
  const std::string_view lang = settings.lang;
  const bool console = settings.kind != SessionKind::kService;
  std::optional<platform::InstanceLock> lock;
  bool anotherRuns = false;
  // Out of memory at the very start: the cycles go on with what there is.
  (void)isolated([&] {
    Result<platform::InstanceLock> taken = platform::InstanceLock::take(kLockFileName);
    if (taken) {
      lock.emplace(std::move(*taken));
    } else if (taken.error().kind() == ErrorKind::kBusy) {
      platform::writeStderr(std::string(kProgramName) + ": " + std::string(lookup(lang, "already-running")) + "\n");
      anotherRuns = true;
      return;
    } else {
      platform::writeStderr(formatMessage(lookup(lang, "lock-failed"), {kProgramName, taken.error().message()}) + "\n");
    }
    if (console) platform::writeStdout(bannerLine(lang));
    if (settings.kind != SessionKind::kOnce) ensureConfig(lang);
  });
  if (anotherRuns) return kExitFailed;

  // The record of the run; it never stops or slows the program. Out of memory
  // at the very start: the workbooks are still locked.
  std::optional<EventLog> log;
  (void)isolated([&] {
    log.emplace(EventLog::Settings{.lang = lang, .system = settings.systemLog});
    log->started(kVersion, platform::currentFolder(), parseTasks(kTaskFileName).tasks.size());
  });
  if (settings.started) settings.started();

  StatusText status;
  std::optional<StatusPrinter> printer;
  const bool redrawn = console && platform::stdoutIsConsole();
  if (console) {
    // No thread for the status line: the workbooks are still locked.
    (void)isolated([&] {
      printer.emplace(status, platform::writeStdout, redrawn ? StatusOutput::kRedrawn : StatusOutput::kLines);
    });
  }
  // What the log hears of a task's source folder that cannot be read also
  // goes to standard error: for --once once its status line is ended, for a
  // run with no console (a service's journal) as it happens. A console shows
  // the status line alone.
  std::vector<std::string> asideForOnce;
  std::function<void(const std::string&)> aside;
  if (settings.kind == SessionKind::kOnce) {
    aside = [&asideForOnce](const std::string& line) { asideForOnce.push_back(line); };
  } else if (console && !redrawn) {
    aside = [](const std::string& line) { platform::writeStderr(printableLine(line) + "\n"); };
  }
  // What the reader of a legacy source says of its sheets goes to standard
  // output, through the status printer where there is one, between its looks.
  const auto diagnostic = [&printer](std::string_view line) {
    const std::string text = std::string(line) + "\n";
    if (printer) {
      printer->write(text);
    } else {
      platform::writeStdout(text);
    }
  };
  // Every engine the outputs depend on answers fixed questions first; with one
  // that answers wrongly, nothing is locked.
  std::string halted;
  const Status checked = isolated([&] {
    if (const auto wrong = locking::wrongEngine()) {
      halted = formatMessage(lookup(lang, "engine-failed"), {*wrong});
      if (log) log->noted(halted, Severity::kError);
    }
  });
  if (!checked) halted = "out of memory";
  int exitCode = kExitDone;
  {
    // Each output's key is made while the workbook before it is written, on
    // every core for Agile keys.
    locking::KeysAhead keys;
    const CycleSetup setup{.lang = lang,
                           .taskFile = kTaskFileName,
                           .lock =
                               [&keys, &halted](std::string_view src, std::string_view destDir,
                                                std::string_view password, crypt::Encryption encryption) {
                                 if (!halted.empty()) return locking::notLocked(src, destDir, fail(halted));
                                 return locking::processAndLock(src, destDir, password, encryption, &keys);
                               },
                           .log = log ? &*log : nullptr,
                           .aside = aside,
                           .diagnostic = diagnostic,
                           .halted = halted,
                           .waitForStop = platform::waitForStop};
    if (settings.kind == SessionKind::kOnce) {
      const CycleReport report = runOnce(setup, status);
      exitCode = onceExitCode(report);
    } else {
      runUntilStopped(setup, status);
    }
  }
  if (printer) printer->finish();
  if (log) log->stopped();
  // Out of memory: the exit code tells it alone.
  (void)isolated([&] {
    for (const std::string& line : asideForOnce) platform::writeStderr(printableLine(line) + "\n");
    if (exitCode == kExitNoTask) {
      platform::writeStderr(formatMessage(lookup(lang, "no-task"), {kProgramName, kTaskFileName}) + "\n");
    }
  });
  return exitCode;
}

}  // namespace zarvane::runner
