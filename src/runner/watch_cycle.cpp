#include "runner/watch_cycle.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

#include "base/isolate.h"
#include "platform/file_snapshot.h"
#include "platform/fs.h"
#include "platform/output_file.h"
#include "platform/path.h"
#include "runner/catalogue.h"
#include "runner/exit_codes.h"

namespace zarvane::runner {
namespace {

// The cycle goes in pieces (isolated): the task file, a task's folders, one
// file, the closing status. Nothing below throws but for memory (and a locking
// function that breaks its word): whatever a piece throws ends that piece
// alone and comes back as its error.

// A failure's text in the catalogue's language where it has one.
std::string failureText(std::string_view lang, const Error& error) {
  if (error.reason() == ErrorReason::kReadBack) return std::string(lookup(lang, "readback")).append(error.message());
  if (error.message() == locking::kOtherPasswordFailure) return std::string(lookup(lang, "other-password"));
  return error.message();
}

// Whether a stop was asked for.
bool stopAsked(const CycleSetup& setup) {
  return setup.waitForStop && setup.waitForStop(std::chrono::milliseconds::zero());
}

class CandidateRun {
 public:
  CandidateRun(const CycleSetup& setup, const Task& task, StatusText& status, FileHistory& history, CycleReport& report)
      : setup_(setup), task_(task), status_(status), history_(history), report_(report) {}

  // Hands the file `name` of the source folder to the locking function if it
  // is a candidate, unless it is still arriving, or failed for its content and
  // has not changed since; either way its status texts are shown as when it is
  // handed over. One whose output was written but which could not be renamed,
  // and which has not changed since, is only renamed while its output is
  // there. A cycle that waits for arrivals looks again at one still arriving
  // or held by a writer until it can be handed over. Returns whether it was.
  bool handle(std::string_view name) {
    const std::string src = platform::joinPath({task_.srcDir, name});
    if (!isCandidate(src)) return false;
    bool handed = false;
    while (const std::optional<std::uint64_t> size = waitUntilReady(src, name)) {
      handed = true;
      if (lockOnce(src, name, *size) || !lookAgain()) break;
    }
    return handed;
  }

  // The file `name` failed before the locking function could tell about it
  // (out of memory around it).
  void reportFailure(std::string_view name, const Error& error) {
    refuse(platform::joinPath({task_.srcDir, name}), name, 0, error);
  }

 private:
  // What one look at a candidate found: whether it is to be locked now, and
  // its size (0 when its status cannot be read).
  enum class Found : std::uint8_t {
    kReady,     // to be locked now
    kArriving,  // still arriving: looked at again in a cycle that waits for arrivals
    kDone,      // nothing more in this cycle: refused, shown as failed again, or only renamed
  };
  struct Look {
    Found found;
    std::uint64_t size = 0;
  };

  // Looks at the candidate until it is ready to be locked, and gives its size
  // then; nothing when it is not to be locked in this cycle.
  std::optional<std::uint64_t> waitUntilReady(const std::string& src, std::string_view name) {
    Look look = lookAt(src, name);
    while (look.found == Found::kArriving && lookAgain()) look = lookAt(src, name);
    if (look.found != Found::kReady) return std::nullopt;
    return look.size;
  }

  // One look at the candidate, as its history judges it; a candidate that is
  // not to be locked is dealt with here.
  Look lookAt(const std::string& src, std::string_view name) {
    Result<platform::FileSnapshot> snapshot = platform::fileSnapshot(src);
    const auto seen = snapshot ? std::optional(*snapshot) : std::nullopt;
    const std::uint64_t size = seen ? seen->size : 0;
    // A pipe or a device named like a workbook is not handed over: opening it
    // could block the loop. Whatever cannot be examined is left to the locking
    // function, which reports why it cannot open it.
    if (seen && !seen->regular) {
      showAttempt(src, name);
      refuse(src, name, size, Error("open " + src + ": not a regular file"));
      return {.found = Found::kDone, .size = size};
    }
    switch (history_.look(historyKey(src), seen, currentTime())) {
      case FileHistory::Verdict::kArriving: return {.found = Found::kArriving, .size = size};
      case FileHistory::Verdict::kUnchangedFailure: {
        const Error* failure = history_.failure(historyKey(src));
        assert(failure != nullptr);
        showAttempt(src, name);
        showFailure(name, failureText(setup_.lang, *failure), false);
        ++report_.failed;
        return {.found = Found::kDone, .size = size};
      }
      case FileHistory::Verdict::kNotRenamed:
        // Its output gone, it is locked anew.
        if (platform::pathState(outputOf(src)) != platform::PathState::kExists) break;
        renameOnly(src, name, size);
        return {.found = Found::kDone, .size = size};
      case FileHistory::Verdict::kReady: break;
    }
    return {.found = Found::kReady, .size = size};
  }

  // Renames a source whose output was written before, and shows what became of it.
  void renameOnly(const std::string& src, std::string_view name, std::uint64_t size) {
    showAttempt(src, name);
    const auto start = std::chrono::steady_clock::now();
    conclude(src, name, size, start, setup_.rename(src, task_.destDir), true);
  }

  // Hands the candidate to the locking function once and shows what became of
  // it. Returns false, the status put back as it was, when another program
  // still writes it: no word about it until it is done.
  bool lockOnce(const std::string& src, std::string_view name, std::uint64_t size) {
    std::string before = status_.get();
    showAttempt(src, name);
    const auto start = std::chrono::steady_clock::now();
    const locking::LockOutcome outcome = setup_.lock(src, task_.destDir, task_.password, task_.encryption);
    showDiagnostics(outcome);
    if (!outcome.locked && outcome.locked.error().kind() == ErrorKind::kBusy) {
      status_.repeat(std::move(before));
      return false;
    }
    conclude(src, name, size, start, outcome, false);
    return true;
  }

  // In a cycle that waits for arrivals, waits to look at a candidate again,
  // and tells whether to (no stop came meanwhile).
  bool lookAgain() const {
    if (!setup_.waitForArrivals) return false;
    if (!setup_.waitForStop) {
      std::this_thread::sleep_for(kArrivalRecheck);
      return true;
    }
    return !setup_.waitForStop(kArrivalRecheck);
  }

  // What the history knows a source by: its path under the task's password,
  // so that a content failure that lies in the password (an encrypted source
  // that it does not open) is tried again once the task file gives another.
  std::string historyKey(const std::string& src) const {
    return src + '\0' + std::to_string(std::hash<std::string>{}(task_.password));
  }

  // The output of a source, named as the locking function names it.
  std::string outputOf(const std::string& src) const {
    return platform::joinPath({task_.destDir, locking::newFileNameFor(src)});
  }

  // The lines of the outcome for standard output. Out of memory: they are
  // lost, and what became of the source is shown all the same.
  void showDiagnostics(const locking::LockOutcome& outcome) const {
    if (!setup_.diagnostic) return;
    (void)isolated([&] {
      for (const std::string& line : outcome.diagnostics) setup_.diagnostic(line);
    });
  }

  // Reports what became of a source handed to the locking function (or, with
  // `renameOnly`, to the rename of an output written before).
  void conclude(const std::string& src, std::string_view name, std::uint64_t size,
                std::chrono::steady_clock::time_point start, const locking::LockOutcome& outcome, bool renameOnly) {
    const FileEvent event{.task = task_.name,
                          .source = src,
                          .output = outcome.output,
                          .sourceSize = size,
                          .taken = std::chrono::steady_clock::now() - start};
    if (!outcome.locked) {
      report(src, name, event, outcome.locked.error(), outcome.written);
      return;
    }
    const std::optional<FailedAttempts> failedBefore = history_.recordSuccess(historyKey(src));
    status_.set(text("success", {name, platform::baseName(outcome.output)}));
    ++report_.locked;
    if (!setup_.log) return;
    if (renameOnly) {
      setup_.log->renamed(event, outcome.renamedTo, failedBefore);
    } else {
      setup_.log->locked(event, outcome.converted, outcome.renamedTo, failedBefore);
    }
  }

  // A candidate that the locking function did not see.
  void refuse(const std::string& src, std::string_view name, std::uint64_t size, const Error& error) {
    report(src, name, {.task = task_.name, .source = src, .output = outputOf(src), .sourceSize = size}, error, false);
  }

  // Shows the failure (`written`: the output is in place, only the source's
  // rename failed); the log hears of it, and the status takes it as a change,
  // when the history calls it news.
  void report(const std::string& src, std::string_view name, const FileEvent& event, const Error& error, bool written) {
    ++report_.failed;
    const std::string shown = written
                                  ? formatMessage(lookup(setup_.lang, "not-renamed"), {event.output, error.message()})
                                  : failureText(setup_.lang, error);
    const auto when = std::chrono::system_clock::now();
    const std::string key = historyKey(src);
    const bool news = written ? history_.recordNotRenamed(key, error, when) : history_.recordFailure(key, error, when);
    showFailure(name, shown, news);
    if (news && setup_.log) setup_.log->failed(event, shown);
  }

  // The "proc" text; a repeat for a file that failed before.
  void showAttempt(const std::string& src, std::string_view name) {
    show(text("proc", {name}), history_.failure(historyKey(src)) == nullptr);
  }
  void showFailure(std::string_view name, std::string_view shown, bool news) {
    show(text("fail", {name, shown}), news);
  }
  void show(std::string statusText, bool news) {
    if (news) {
      status_.set(std::move(statusText));
    } else {
      status_.repeat(std::move(statusText));
    }
  }

  std::string text(std::string_view key, std::initializer_list<std::string_view> args) const {
    return formatMessage(lookup(setup_.lang, key), args);
  }

  const CycleSetup& setup_;
  const Task& task_;
  StatusText& status_;
  FileHistory& history_;
  CycleReport& report_;
};

// A task's source folder that cannot be read is said once, in the log and
// aside, and so is its coming back; nothing in between.
void noteFolder(const CycleSetup& setup, const Task& task, const std::optional<Error>& problem, FileHistory& history) {
  const FileHistory::FolderNews news = history.lookAtFolder(task.name, task.srcDir, !problem);
  if (news == FileHistory::FolderNews::kNone) return;
  const std::string line =
      problem ? formatMessage(lookup(setup.lang, "log-folder-unreadable"), {task.name, task.srcDir, problem->message()})
              : formatMessage(lookup(setup.lang, "log-folder-readable"), {task.name, task.srcDir});
  if (setup.log) setup.log->noted(line, problem ? Severity::kError : Severity::kInformation);
  if (setup.aside) setup.aside(line);
}

// Returns whether any candidate was handed to the locking function.
bool runTask(const CycleSetup& setup, const Task& task, StatusText& status, FileHistory& history, CycleReport& report) {
  bool handled = false;
  // Also tried for an empty destDir, where it fails; the failure is of no interest.
  (void)platform::createDirectories(task.destDir);
  // What a process killed while writing left behind.
  platform::removeAbandonedOutputFiles(task.destDir);

  // A folder that cannot be listed (or only in part) yields what was read.
  const platform::DirListing listing = platform::listDirectory(task.srcDir);
  if (!listing.error) ++report.tasksListed;
  noteFolder(setup, task, listing.error, history);
  CandidateRun run(setup, task, status, history, report);
  for (const platform::DirEntry& entry : listing.entries) {
    if (entry.isDirectory) continue;
    if (stopAsked(setup)) {
      report.stopped = true;
      break;
    }
    // Out of memory around this file (its path, its texts): its failure, and
    // on with the next one.
    if (Status done = isolated([&] { handled = run.handle(entry.name) || handled; }); !done) {
      (void)isolated([&] { run.reportFailure(entry.name, done.error()); });
    }
  }
  return handled;
}

// The status text for the first line of the task file that is not UTF-8, or
// nothing. The line's text never appears: it may hold a password.
std::string taskFileProblem(const CycleSetup& setup, const TaskList& list) {
  for (const UnusedLine& line : list.unused) {
    if (line.reason != UnusedReason::kNotUtf8) continue;
    return formatMessage(lookup(setup.lang, "notutf8"),
                         {platform::baseName(setup.taskFile), std::to_string(line.number)});
  }
  return {};
}

// Records the lines of the task file that give no task, and those whose fifth
// field was ignored (not named: it may be the tail of a password); each is
// written once while it stays as it is.
void logUnusedLines(const CycleSetup& setup, const TaskList& list) {
  if (!setup.log) return;
  for (const UnusedLine& line : list.unused) {
    setup.log->lineNotUsed(line.number, unusedReasonText(setup.lang, line.reason));
  }
  for (const std::size_t number : list.unknownEncryption) {
    setup.log->lineNote(number, lookup(setup.lang, "log-note-encryption"));
  }
  setup.log->taskFileRead();
}

// A change of the task file is logged with the number of tasks it now holds
// (the first reading's is in the start-up line), and every new reading (the
// first too) with the tasks that watch a source folder an earlier one watches.
void noteTaskFile(const CycleSetup& setup, const TaskList& list, FileHistory::TasksNews news) {
  if (!setup.log || news == FileHistory::TasksNews::kSame) return;
  if (news == FileHistory::TasksNews::kChanged) {
    setup.log->noted(formatMessage(lookup(setup.lang, "log-tasks-changed"), {std::to_string(list.tasks.size())}),
                     Severity::kInformation);
  }
  for (const auto& [earlier, later] : sharedSourceFolders(list.tasks)) {
    setup.log->noted(formatMessage(lookup(setup.lang, "log-shared-source"),
                                   {std::to_string(list.tasks[later].line), std::to_string(list.tasks[earlier].line),
                                    list.tasks[later].task.srcDir}),
                     Severity::kWarning);
  }
}

}  // namespace

bool isCandidate(std::string_view path) {
  if (platform::baseName(path).starts_with("~$")) return false;
  const std::string extension = platform::lowerExtension(path);
  return extension == ".xlsx" || extension == ".xls";
}

CycleReport runCycle(const CycleSetup& setup, StatusText& status, FileHistory& history) {
  CycleReport report;
  TaskList list;
  bool read = false;
  std::string problem;
  // Out of memory while reading: this cycle has what it got.
  (void)isolated([&] {
    list = parseTasks(setup.taskFile);
    read = true;
    const FileHistory::TasksNews news = history.readTasks(taskFileFingerprint(list));
    problem = setup.halted.empty() ? taskFileProblem(setup, list) : std::string(setup.halted);
    // Under the same task file, the same text as at the last cycle's start.
    if (!problem.empty() && news == FileHistory::TasksNews::kSame) {
      status.repeat(problem);
    } else if (!problem.empty()) {
      status.set(problem);
    }
    logUnusedLines(setup, list);
    noteTaskFile(setup, list, news);
  });
  report.tasks = list.tasks.size();
  bool handled = false;
  for (const ListedTask& listed : list.tasks) {
    if (report.stopped || stopAsked(setup)) {
      report.stopped = true;
      break;
    }
    // Out of memory in the listing: on with the next task.
    (void)isolated([&] { handled = runTask(setup, listed.task, status, history, report) || handled; });
  }
  // The buffers of the workbooks just done are kept while a cycle runs, for
  // the next workbook; between cycles they go back to the system.
  if (handled) locking::releaseKeptMemory();
  // A cycle cut short by a stop is the last: nothing more to remember or show.
  if (report.stopped) return report;
  // A cycle that could not read its tasks looked at nothing: keep what is known.
  if (read) history.endCycle();
  // Out of memory here: the status stays as it is until the next cycle.
  (void)isolated([&] {
    const std::string current = status.get();
    if (current.empty() || current.find("Success") != std::string::npos) {
      status.set(problem.empty() ? std::string(lookup(setup.lang, "scan")) : problem);
    }
  });
  return report;
}

void runUntilStopped(const CycleSetup& setup, StatusText& status) {
  FileHistory history;
  for (;;) {
    try {
      if (runCycle(setup, status, history).stopped) return;
    } catch (...) {
      // Each piece of the cycle holds what it throws; this keeps the loop
      // should the telling of a failure throw in turn.
    }
    if (!setup.waitForStop) {
      std::this_thread::sleep_for(kCyclePause);
    } else if (setup.waitForStop(kCyclePause)) {
      return;
    }
  }
}

CycleReport runOnce(const CycleSetup& setup, StatusText& status) {
  CycleSetup once = setup;
  once.waitForArrivals = true;
  FileHistory history;
  return runCycle(once, status, history);
}

int onceExitCode(const CycleReport& report) {
  if (report.stopped) return report.failed > 0 ? kExitFailed : kExitDone;
  if (report.tasksListed == 0) return kExitNoTask;
  if (report.failed > 0 || report.tasksListed < report.tasks) return kExitFailed;
  return kExitDone;
}

}  // namespace zarvane::runner
