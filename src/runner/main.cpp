// zarvane: keeps the workbooks of the task file's source folders locked in their
// destination folders. Without arguments it runs until it is ended from outside;
// `zarvane --help` lists the flags.
#include <optional>

#include "locking/keys_ahead.h"
#include "locking/known_answers.h"
#include "locking/process_and_lock.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "runner/catalogue.h"
#include "runner/event_log.h"
#include "runner/options.h"
#include "runner/status.h"
#include "runner/task_file.h"
#include "runner/watch_cycle.h"

int main(int argc, char** argv) {
  using namespace zarvane;
  platform::keepFreedHeapMemory();
  if (const std::optional<int> exitCode = runner::answerCommandLine(argc, argv, runner::kVersion)) return *exitCode;
  std::string_view lang = "en";
  try {
    lang = runner::chooseLanguage(platform::getEnv("LANG"));
    platform::writeStdout(runner::bannerLine(lang));
    runner::ensureConfig(lang);
  } catch (...) {
    // Out of memory at the very start: the cycles go on with what there is.
  }

  // The record of the run; it never stops or slows the program.
  std::optional<runner::EventLog> log;
  try {
    log.emplace(runner::EventLog::Settings{.lang = lang});
    log->started(runner::kVersion, platform::currentFolder(), runner::parseTasks(runner::kTaskFileName).tasks.size());
  } catch (...) {
    // Out of memory at the very start: the workbooks are still locked.
  }

  runner::StatusText status;
  std::optional<runner::StatusPrinter> printer;
  try {
    printer.emplace(status, platform::writeStdout);
  } catch (...) {
    // No thread for the status line: the workbooks are still locked.
  }
  // Every engine the outputs depend on answers fixed questions first; with one
  // that answers wrongly, nothing is locked.
  std::string halted;
  try {
    if (const auto wrong = locking::wrongEngine()) {
      halted = runner::formatMessage(runner::lookup(lang, "engine-failed"), {*wrong});
      if (log) log->halted(halted);
    }
  } catch (...) {
    halted = "out of memory";
  }
  // Each output's key is made while the workbook before it is written, on
  // every core for Agile keys.
  locking::KeysAhead keys;
  runner::runForever({.lang = lang,
                      .taskFile = runner::kTaskFileName,
                      .lock =
                          [&keys, &halted](std::string_view src, std::string_view destDir, std::string_view password,
                                           locking::Encryption encryption) {
                            if (!halted.empty()) return locking::notLocked(src, destDir, fail(halted));
                            return locking::processAndLock(src, destDir, password, encryption, &keys);
                          },
                      .log = log ? &*log : nullptr,
                      .halted = halted},
                     status);
}
